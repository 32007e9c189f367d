/*
 * Turns the command line into one command run and an exit code. Main wraps MainSteps, which
 * chooses between the desktop hand-over, the mcp server, the version or help text and an ordinary
 * command. An ordinary command goes through Init, which sets up the engine once per process, and
 * then Dispatch, which finds the handler in a table. Errors inside a command become a report and a
 * code in ReportFailure, while errors outside it are printed by Main. The Commands functions at
 * the end offer the same steps to other callers.
 */
#include "tovc/program/Program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "engine/ErrorText.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "formats/FormatNotes.h"
#include "packdata/PackedDataException.h"
#include "support/AggregateError.h"
#include "support/Log.h"
#include "tovc/Commands.h"
#include "tovc/Help.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/files/FileCommands.h"
#include "tovc/files/InfoCommand.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/program/OpenCommand.h"

namespace tovc {
namespace {

// Only the exact value "1" turns tracing on; unset, empty or "true" leaves it off. The null test
// must come first, since a string_view cannot be built from a null pointer.
bool TraceRequested() {
  const char* value = std::getenv("TOVC_TRACE");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

// Must be kept in step with the table in Commands(). A name without a table entry makes Dispatch
// raise logic_error, and an entry whose name is absent here is not reached, because Dispatch takes
// the word for a convert argument.
const std::vector<std::string_view>& Program::CommandNames() {
  static const std::vector<std::string_view> names{"convert", "point",    "check", "list",  "acrs",  "info",
                                                   "measure", "geometry", "diff",  "geoid", "quake", "inspect"};
  return names;
}

// The comparison is exact and case-sensitive. "mcp" and "open" are not in the list, so MainSteps
// handles those words itself.
bool Program::IsCommand(std::string_view name) {
  for (const auto command : CommandNames()) {
    if (command == name) return true;
  }
  return false;
}

// "convert" and "check" share RunConvert and differ only in its last argument. The transparent
// comparator std::less<> allows lookups by string_view without building a string.
std::map<std::string, Program::CommandEntry, std::less<>>& Program::Commands() {
  static std::map<std::string, CommandEntry, std::less<>> table{
      {"convert", [](const TovcArgs& a, const std::vector<std::string>& p) { return RunConvert(a, p, false, false); }},
      {"check", [](const TovcArgs& a, const std::vector<std::string>& p) { return RunConvert(a, p, false, true); }},
      {"list", ListCommand::Run},
      {"info", InfoCommand::Run},
      {"acrs", AcrsCommand::Run},
      {"point", PointCommand::Run},
      {"measure", MeasureCommand::Run},
      {"geometry", GeometryCommand::Run},
      {"diff", DiffCommand::Run},
      {"geoid", SpotCommands::RunGeoid},
      {"quake", SpotCommands::RunQuake},
      {"inspect", SpotCommands::RunInspect},
  };
  return table;
}

// Drops argv[0], so the other overload sees only the user's arguments.
int Program::Main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Main(args);
}

int Program::Main(const std::vector<std::string>& args) {
  int code = 1;
  try {
    code = MainSteps(args);
  } catch (const UsageException& e) {
    // Catches usage errors raised outside Dispatch, such as those of TovcOpen::Extract; Dispatch
    // reports those of the commands itself.
    TovcConsole::Error("tovc: " + std::string(e.what()) + "\n");
    code = 2;
  } catch (...) {
    // Building or printing the message can itself throw, for example when memory is short; that is
    // swallowed so that an exit code is still returned.
    try {
      TovcConsole::Error("tovc: " + MessageOf(std::current_exception()) + "\n");
    } catch (...) {
    }
    code = 1;
  }
  // A failed flush is ignored and does not change the code already chosen.
  try {
    TovcConsole::Out().flush();
  } catch (...) {
  }
  return code;
}

int Program::MainSteps(const std::vector<std::string>& args) {
  // Step 1, a UTF-8 console, is the default on this platform.
  if (const auto problem = engine::VelkorDesktop::AppDataProblem()) {
    TovcConsole::Error("tovc: " + *problem + "\n");
    return 1;
  }
  TovcConsole::Capture();

  // Taken out before TovcArgs::Parse, so the ordinary parser is not given the option.
  const TovcOpen::ExtractResult open = TovcOpen::Extract(args);
  if (open.Given) {
    const auto& rest = open.Args;
    if (!rest.empty() && rest.front() == "mcp") {
      throw UsageException("-open はこのコマンドでは使えません（mcp）");
    }
    // Looked for before Run, so asking for help neither runs a command nor opens the window.
    for (const auto& arg : rest) {
      if (arg == "--help" || arg == "-h") {
        TovcConsole::Out() << Help::For("open");
        return 0;
      }
    }
    return TovcOpen::Run(rest, false).Exit;
  }

  // Matched only as the very first word and before parsing, so the words after it reach the server
  // unchanged.
  if (!args.empty() && args.front() == "mcp") {
    return McpServer::Run(std::vector<std::string>(args.begin() + 1, args.end()));
  }

  const TovcArgs parsed = TovcArgs::Parse(args);
  // Wins over a command: "tovc check a.dxf --version" prints the version and checks nothing.
  if (parsed.HasFlag("--version")) {
    TovcConsole::Out() << "tovc " << InfoCommand::VersionLine() << "\n";
    return 0;
  }
  const bool help = parsed.HasFlag("--help");
  if (!parsed.Positionals.empty()) {
    // Init is called only when a command will really run; the help and version texts do without
    // the engine setup.
    if (!help) {
      Init();
      return Dispatch(parsed);
    }
    const std::string& first = parsed.Positionals.front();
    // "tovc open --help" is what the general text tells users to type.
    if (IsCommand(first) || first == "open") {
      TovcConsole::Out() << Help::For(first);
    } else {
      TovcConsole::Out() << Help::For();
    }
    return 0;
  }
  TovcConsole::Out() << Help::For();
  // The same text is printed either way, but a call with nothing to do counts as a usage error
  // (2), while a request for help succeeds (0).
  return help ? 0 : 2;
}

void Program::ConfigureEngine() {
  // The data pack becomes the engine's data provider; stale database copies
  // go. The pack itself is opened only when a data set is first asked for.
  engine::VelkorDesktop::Configure({}, {});
}

void Program::Init() {
  static std::mutex lock;
  static bool done = false;
  // Held through the whole setup, so a second thread waits until it is complete and does not start
  // a command on a half-configured engine.
  const std::lock_guard<std::mutex> guard(lock);
  if (done) return;
  ConfigureEngine();
  support::Log::Initialize("tovc", {&engine::VelkorDesktop::AppDataDirectory, &engine::VelkorContext::BuildNo});
  support::Log::SetLogLevel(support::LogLevel::Warning);
  // GeoPackage and the format note hooks, before any file is read.
  formats::FormatNotes::Register();
  // Set last: if a step above throws, the next call runs the setup again from the start.
  done = true;
}

// Does not call Init, so callers must do that first. {"list", "a.dxf"} runs the list handler with
// {"a.dxf"}; {"a.dxf"} names no command and goes to RunConvert in its short form with all
// positionals.
int Program::Dispatch(const TovcArgs& args) {
  std::string command = "convert";
  try {
    std::vector<std::string> rest = args.Positionals;
    if (!rest.empty() && IsCommand(rest.front())) {
      // Stored before the handler runs, so that a failure is reported under the right name;
      // without a command word it stays "convert".
      command = rest.front();
      rest.erase(rest.begin());
      const auto& table = Commands();
      const auto entry = table.find(command);
      if (entry == table.end() || !entry->second) throw std::logic_error(command + " コマンドがありません");
      return entry->second(args, rest);
    }
    return RunConvert(args, rest, true, false);
  } catch (...) {
    return ReportFailure(args, command, std::current_exception());
  }
}

// Rethrows the stored exception to sort it by type. Usage errors return 2 before any trace is
// printed; all others return through Fail with code 1.
int Program::ReportFailure(const TovcArgs& args, std::string_view command, const std::exception_ptr& error) {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const UsageException& e) {
      return JsonOut::Fail(args, command, 2, e.what());
    } catch (...) {
    }
    if (TraceRequested()) TovcConsole::Error(FullText(error));
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      // Its own sentence, without the kind's name: the one line says what
      // happened and what to do.
      return JsonOut::Fail(args, command, 1, kOutOfMemory);
    } catch (const support::AggregateError& aggregate) {
      // Equal messages are listed once, in order of first appearance: "A", "B", "A" gives "A / B".
      // An aggregate with no inner errors falls through to the general line below.
      std::vector<std::string> messages;
      for (const auto& inner : aggregate.Flatten()) {
        std::string message = MessageOf(inner);
        if (std::find(messages.begin(), messages.end(), message) == messages.end()) {
          messages.push_back(std::move(message));
        }
      }
      if (!messages.empty()) {
        std::string joined;
        for (const auto& message : messages) {
          if (!joined.empty()) joined += " / ";
          joined += message;
        }
        return JsonOut::Fail(args, command, 1, joined);
      }
    } catch (...) {
    }
    return JsonOut::Fail(args, command, 1, KindName(error) + ": " + MessageOf(error));
  } catch (...) {
    // Even the report failed (no memory, a broken output): the code stands.
    return 1;
  }
}

int Program::RunConvert(const TovcArgs& args, const std::vector<std::string>& positionals, bool shortForm,
                        bool check) {
  // Each command has its own list of options: --out, for example, is on the list for convert but
  // not on the one for check. The short form uses the convert list.
  if (check) {
    args.Allow("check", {"--from", "--in-acrs", "--log"});
  } else {
    args.Allow("convert", {"--to", "--out", "--crs", "--from", "--in-acrs", "--out-acrs", "--overwrite",
                           "--dry-run", "--log", "--jobs", "--no-out-acrs", "--merge", "--pos2jgd"});
  }
  return ConvertCommand::Run(args, positionals, shortForm, check);
}

std::string Program::KindName(const std::exception_ptr& error) { return engine::ErrorText::KindName(error); }

std::string Program::MessageOf(const std::exception_ptr& error) { return engine::ErrorText::MessageOf(error); }

std::string Program::FullText(const std::exception_ptr& error) { return engine::ErrorText::FullText(error); }

void Commands::Init() { Program::Init(); }

int Commands::Dispatch(const TovcArgs& args) { return Program::Dispatch(args); }

// Unlike Dispatch, this needs no Init beforehand, because TovcOpen::Run calls it before
// dispatching.
TovcOpen::RunResult Commands::Open(const std::vector<std::string>& args, bool quiet) {
  return TovcOpen::Run(args, quiet);
}

}  // namespace tovc
