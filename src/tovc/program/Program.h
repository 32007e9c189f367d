#pragma once
// The entry of tovc: prepares the console, hands "-open" and "mcp" to their own
// entries, parses the command line, answers "--version" and "--help", wires the
// libraries once, runs one command and turns every failure into a message and
// an exit code (0 success, 1 failure, 2 usage error, 3 missing information,
// 5 success and failure mixed).

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ErrorText.h"
#include "tovc/TovcArgs.h"

namespace tovc {

class Program {
 public:
  // A command: the parsed arguments and the positionals after the command
  // name give the exit code.
  using CommandEntry = std::function<int(const TovcArgs& args, const std::vector<std::string>& positionals)>;

  // The process arguments without the program name; the exit code. Nothing
  // escapes.
  static int Main(const std::vector<std::string>& args);
  static int Main(int argc, char** argv);

  // The one-time wiring of the libraries; later calls do nothing.
  static void Init();

  // Runs the command of the parsed arguments and maps its failures to exit
  // codes. Nothing escapes.
  static int Dispatch(const TovcArgs& args);

  static int RunConvert(const TovcArgs& args, const std::vector<std::string>& positionals, bool shortForm,
                        bool check);

  // The command names in their fixed order.
  static const std::vector<std::string_view>& CommandNames();
  static bool IsCommand(std::string_view name);

  // The command table by name. Tests may replace entries (never while a
  // command runs).
  static std::map<std::string, CommandEntry, std::less<>>& Commands();

  // The name under which an error kind is reported ("GeoFileException",
  // "IOException", "ArgumentException", ...); engine::ErrorText's, shared
  // with the desktop program.
  static std::string KindName(const std::exception_ptr& error);
  // The message of an error (a fixed text for a thrown non-exception, and
  // kOutOfMemory for std::bad_alloc).
  static std::string MessageOf(const std::exception_ptr& error);
  // What a run that ran out of memory reports, in place of "std::bad_alloc".
  static constexpr std::string_view kOutOfMemory = engine::ErrorText::kOutOfMemory;
  // Kind, message and the errors inside it, one per line, for TOVC_TRACE.
  static std::string FullText(const std::exception_ptr& error);

 private:
  static int MainSteps(const std::vector<std::string>& args);
  static int ReportFailure(const TovcArgs& args, std::string_view command, const std::exception_ptr& error);
  static void ConfigureEngine();
};

}  // namespace tovc
