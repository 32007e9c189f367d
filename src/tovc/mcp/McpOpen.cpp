// The hand-over tool "tovc_open": a command's result shown in the desktop
// program, as "-open" shows it. Nothing it runs writes output files: options
// that write are refused and "convert" is always a dry run. The hand-over
// file itself is written outside the allowed folders on purpose: it lies in
// the temporary folder, private to the user.

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tovc/Commands.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcOpen.h"
#include "tovc/UsageException.h"
#include "tovc/mcp/McpServer.h"
#include "tovc/mcp/ThreadSettingsScope.h"

namespace tovc::McpServer {
namespace {

constexpr std::string_view kTool = "tovc_open";

// The commands and the words they begin the argument list with.
struct OpenCommand {
  std::string_view Name;
  std::vector<std::string> Prefix;
};

const std::vector<OpenCommand>& OpenCommands() {
  static const std::vector<OpenCommand> commands{
      {"check", {"check"}},
      {"point", {"point"}},
      {"measure", {"measure"}},
      {"geometry", {"geometry"}},
      {"diff", {"diff"}},
      {"info", {"info"}},
      {"geoid", {"geoid"}},
      {"inspect", {"inspect"}},
      {"convert", {"convert"}},
      {"acrs_show", {"acrs", "show"}},
      {"acrs_audit", {"acrs", "audit"}},
      {"quake_list", {"quake", "list"}},
      {"quake_at", {"quake", "at"}},
      {"quake_max", {"quake", "max"}},
      {"quake_map", {"quake", "map"}},
  };
  return commands;
}

bool Refused(std::string_view text) {
  static constexpr std::string_view kWhole[] = {"--log",  "--out",   "--open",   "-open",
                                                "--json", "--merge", "--report", "--overwrite"};
  return std::find(std::begin(kWhole), std::end(kWhole), text) != std::end(kWhole) ||
         text.starts_with("--out=") || text.starts_with("--report=");
}

// The command line of a call; ToolArgumentException for a refused one.
ArgList OpenArgs(const Json& arguments) {
  for (const auto& member : arguments.items()) {
    if (member.key() != "command" && member.key() != "args") {
      throw ToolArgumentException("知らない引数です: " + member.key() +
                                  "（使える引数: command・args）");
    }
  }
  const std::string command = *Str(arguments, "command", true);
  const std::vector<std::string> texts =
      StrList(arguments, "args", false).value_or(std::vector<std::string>{});
  for (const auto& text : texts) {
    if (Refused(text)) {
      throw ToolArgumentException("tovc_open では " + text +
                                  " は使えません（ファイルを書かない・-open は付けなくてよい）");
    }
  }
  const auto& commands = OpenCommands();
  const auto found = std::find_if(commands.begin(), commands.end(),
                                  [&](const OpenCommand& c) { return c.Name == command; });
  if (found == commands.end()) throw ToolArgumentException("知らない command です: " + command);
  ArgList list = found->Prefix;
  list.insert(list.end(), texts.begin(), texts.end());
  if (command == "convert") {
    // Before "--": after it the text would be one more input pattern and the
    // conversion would write.
    list.insert(std::find(list.begin(), list.end(), "--"), "--dry-run");
  }
  return list;
}

}  // namespace

Json CallOpen(const Json& arguments) {
  ArgList argv;
  try {
    argv = OpenArgs(arguments);
  } catch (const ToolArgumentException& e) {
    Json envelope = JsonOut::Envelope(kTool, 2);
    envelope["error"] = e.what();
    return ToolResult(kTool, std::move(envelope), 2);
  }

  const std::lock_guard<std::mutex> hold(Gate);
  TovcOpen::RunResult run;
  {
    std::ostringstream dropped;
    const TovcConsole::Restore restore = TovcConsole::Redirect(dropped);
    const ThreadSettingsScope settings;
    try {
      run = Commands::Open(argv, true);
    } catch (const UsageException& e) {
      run.Result = JsonOut::Envelope("open", 2);
      run.Result["opened"] = false;
      run.Result["error"] = e.what();
      run.Exit = 2;
    }
  }
  // The hand-over file belongs to the desktop program; its path is no
  // business of the assistant's.
  run.Result.erase("handoff");
  return ToolResult(kTool, std::move(run.Result), run.Exit);
}

}  // namespace tovc::McpServer
