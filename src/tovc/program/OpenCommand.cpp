/*
 * Runs a command inside this process, captures its JSON output and passes it to the desktop
 * program through a hand-over file. Extract takes the option out of the arguments; Run then parses
 * the rest, refuses requests that cannot be shown, dispatches the command and adds an "open"
 * member that describes the request. A failed command returns early with its own message, and the
 * other outcomes leave through Finish. While a command is dispatched, the shared Running flag is
 * set and the console output is redirected.
 */
#include "tovc/program/OpenCommand.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/FilePath.h"
#include "support/Text.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/program/Program.h"

namespace tovc::TovcOpen {
namespace {

// Running for the time of one dispatched command, cleared however it ends.
class RunningScope {
 public:
  // Stores plain true and false, not the earlier value, so an inner scope would clear the flag
  // while an outer one is still active.
  RunningScope() { Running.store(true); }
  ~RunningScope() { Running.store(false); }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;
};

// The command key of the parsed positionals (command first).
std::string CommandKey(const std::vector<std::string>& positionals) {
  // Needs at least one positional, which Run checks first. The subcommand becomes part of the key:
  // {"quake", "at", ...} gives "quake_at" and {"acrs", "show", ...} gives "acrs_show", while other
  // commands keep their plain name.
  const std::string& command = positionals.front();
  const std::string sub = positionals.size() > 1 ? positionals[1] : std::string();
  if (command == "acrs") {
    if (positionals.size() > 1 && (sub == "show" || sub == "audit")) return "acrs_" + sub;
    throw UsageException("-open はこのコマンドでは使えません（acrs " + sub + "）");
  }
  if (command == "quake") {
    if (positionals.size() > 1 && (sub == "list" || sub == "at" || sub == "max" || sub == "map")) {
      return "quake_" + sub;
    }
    throw UsageException("tovc quake list|at|max|map");
  }
  return command;
}

// These keys still open the window on exit code 1 or 3. Exit code 2 counts as failed for every
// key.
bool ShowsFailures(std::string_view key) {
  return key == "check" || key == "convert" || key == "acrs_show" || key == "acrs_audit";
}

// The arguments of the hand-over as the parser stored them.
Json ArgsMember(const TovcArgs& parsed) {
  // Positionals start at index 1 because the command travels separately as "open"."command":
  // {"check", "a.dxf"} gives ["a.dxf"]. The members are created as object and array, so empty ones
  // are written as {} and [] and not as null.
  Json args = Json::object();
  Json positionals = Json::array();
  for (std::size_t i = 1; i < parsed.Positionals.size(); ++i) positionals.push_back(parsed.Positionals[i]);
  Json options = Json::object();
  for (const auto& [name, value] : parsed.Options) options[name] = value;
  Json flags = Json::array();
  for (const auto& flag : parsed.Flags) flags.push_back(flag);
  args["positionals"] = std::move(positionals);
  args["options"] = std::move(options);
  args["flags"] = std::move(flags);
  return args;
}

// The command's result read from its captured output.
Json ReadCaptured(const std::string& captured, const std::string& command, int exitCode) {
  // Output that is not JSON is kept, trimmed, as the "error" of a new envelope, where Run finds it
  // for its message. Valid JSON that is no object gives an envelope without that text. The caller
  // therefore gets an object on either path.
  const std::string text(support::TrimWhiteSpace(captured));
  try {
    Json parsed = Json::parse(text);
    if (parsed.is_object()) return parsed;
    return JsonOut::Envelope(command, exitCode);
  } catch (const nlohmann::json::exception&) {
    Json envelope = JsonOut::Envelope(command, exitCode);
    envelope["error"] = text;
    return envelope;
  }
}

}  // namespace

ExtractResult Extract(const std::vector<std::string>& args) {
  ExtractResult result{args, false};
  // Words from "--" on are not searched, so a file that is really named "-open" can still be given
  // there.
  const auto end = std::find(args.begin(), args.end(), "--");
  std::vector<std::size_t> found;
  for (auto it = args.begin(); it != end; ++it) {
    if (*it == "-open" || *it == "--open") found.push_back(static_cast<std::size_t>(it - args.begin()));
  }
  if (found.empty()) return result;
  if (found.size() > 1) throw UsageException("-open は 1 回だけ書いてください");
  const std::size_t at = found.front();
  // The position is judged in the full list, "--" included. {"check", "a.dxf", "-open"} has at = 2
  // and size 3 and passes; {"check", "-open", "--", "x"} has at = 1 and size 4 and is refused.
  if (at != 0 && at + 1 != args.size()) {
    throw UsageException(
        "-open は先頭か末尾に書いてください（例 tovc -open check a.dxf ／ tovc check a.dxf -open）");
  }
  result.Args.erase(result.Args.begin() + static_cast<std::ptrdiff_t>(at));
  result.Given = true;
  return result;
}

RunResult Run(const std::vector<std::string>& args, bool quiet) {
  Json result = JsonOut::Envelope("open", 0);
  // Without a command only the window is opened: no file is written, and the result gets no
  // "command" member.
  if (args.empty()) {
    const LaunchResult launched = Launch(std::nullopt);
    if (launched.Delivered) return Finish(std::move(result), 0, "Tovrel の画面を開きました", true, std::nullopt, quiet);
    return Finish(std::move(result), 1, launched.Error.value_or(""), false, std::nullopt, quiet);
  }

  std::vector<std::string> commandArgs = args;
  TovcArgs parsed = TovcArgs::Parse(commandArgs);
  // An empty --log value counts as not given. --json is refused from the user because Run adds it
  // itself for the captured run.
  if (parsed.HasFlag("--json") || !parsed.Option("--log").value_or("").empty()) {
    throw UsageException("-open は --json・--log と一緒には使えません");
  }
  if (parsed.Positionals.empty()) {
    throw UsageException("-open のあとにコマンドかファイルを書いてください（例 tovc -open check a.dxf）");
  }
  if (!Program::IsCommand(parsed.Positionals.front())) {
    // tovc -open a.dxf means tovc -open check a.dxf.
    commandArgs.insert(commandArgs.begin(), "check");
    // Parsed again so that the file moves to index 1 and "check" becomes the front, as CommandKey
    // and ArgsMember expect.
    parsed = TovcArgs::Parse(commandArgs);
  }
  // The key and the two refusals below come before any command runs, so a request that cannot be
  // shown costs no work.
  const std::string key = CommandKey(parsed.Positionals);
  if (key == "geoid" && parsed.Positionals.size() > 1 && parsed.Positionals[1] == "max") {
    throw UsageException(
        "-open は geoid max（ジオイドの新旧差の全国の最大）では使えません。その地点を tovc geoid <緯度> <経度> "
        "--from jgd2011 -open で開いてください");
  }
  if ((key == "geoid" || key == "inspect" || key == "quake_at") && !parsed.Option("--file").value_or("").empty()) {
    throw UsageException("-open は --file（多数点）と一緒には使えません（1 地点で使ってください）");
  }

  // Built from the first parse, before --json is added, so the hand-over holds only what the user
  // typed.
  Json argsMember = ArgsMember(parsed);
  Json commandResult;
  int exitCode = 0;
  if (key == "point") {
    // The desktop program converts the point itself: only the request goes.
    const std::vector<std::string> rest(parsed.Positionals.begin() + 1, parsed.Positionals.end());
    // A bad point request raises out of Run here. exitCode stays 0 on this branch, so it does not
    // reach the failure report below.
    const PointCommand::Input request = PointCommand::Parse(parsed, rest);
    commandResult = JsonOut::Envelope("point", 0);
    argsMember["from"] = CrsArg::Id(request.From);
    Json to = Json::array();
    for (const auto& ref : request.Targets) to.push_back(CrsArg::Id(ref));
    argsMember["to"] = std::move(to);
    argsMember["values"] = Json::array({request.V1, request.V2});
    // A missing height is sent as null, while "heightKind" is still written: "tp" becomes "TP" and
    // anything else "ellipsoidal".
    argsMember["height"] = request.Height ? Json(*request.Height) : Json(nullptr);
    argsMember["heightKind"] = request.HeightKind == "tp" ? "TP" : "ellipsoidal";
  } else {
    Program::Init();
    std::vector<std::string> jsonArgs = commandArgs;
    // The flag must stand before "--" to be read as an option: {"check", "--", "x"} becomes
    // {"check", "--json", "--", "x"}. Without "--", find returns the end and the flag is appended.
    jsonArgs.insert(std::find(jsonArgs.begin(), jsonArgs.end(), "--"), "--json");
    const TovcArgs jsonParsed = TovcArgs::Parse(jsonArgs);
    std::ostringstream captured;
    {
      // The block ends before the text is read and before Finish prints; otherwise the closing
      // message would land in the captured text too.
      const RunningScope running;
      const auto restore = TovcConsole::Redirect(captured);
      exitCode = Program::Dispatch(jsonParsed);
    }
    commandResult = ReadCaptured(captured.str(), parsed.Positionals.front(), exitCode);
  }

  // Exit code 1 from "check" is still opened, the same code from "list" is a failure, and 2 is a
  // failure for both.
  const bool failed = exitCode == 2 || ((exitCode == 1 || exitCode == 3) && !ShowsFailures(key));
  if (failed) {
    std::string message;
    // The message is the command's own "error", else the first error among its files, else the
    // bare exit code.
    if (const auto error = commandResult.find("error"); error != commandResult.end() && error->is_string()) {
      message = error->get<std::string>();
    } else if (auto fileError = FirstFileError(commandResult)) {
      message = std::move(*fileError);
    } else {
      message = "終了コード " + std::to_string(exitCode);
    }
    // This path skips Finish: it keeps the command's exit code, copies "status" and adds the note
    // about the unopened window to the console line only, not to "error".
    result["exit"] = exitCode;
    result["command"] = key;
    result["opened"] = false;
    result["error"] = message;
    if (const auto status = commandResult.find("status"); status != commandResult.end() && status->is_string()) {
      result["status"] = *status;
    }
    if (!quiet) TovcConsole::Error("tovc: " + message + "（画面は開きませんでした）\n");
    return {std::move(result), exitCode};
  }

  StripCoordinates(commandResult);
  Json open = Json::object();
  open["version"] = 1;
  // File arguments are passed on as typed and may be relative, so the folder goes with them; it is
  // empty when it cannot be found.
  open["cwd"] = TryWorkingFolder().value_or("");
  open["command"] = key;
  open["args"] = std::move(argsMember);
  commandResult.erase("open");  // "open" is always the last member
  commandResult["open"] = std::move(open);

  const std::string path = WriteHandoff(commandResult);
  LaunchResult launched;
  // From here the written file belongs to this function until it is delivered, so both an
  // exception and a refused launch delete it.
  try {
    launched = Launch(path);
  } catch (...) {
    TryDelete(path);
    throw;
  }
  // After delivery the file stays on disk and its path is reported. The exit code is the command's
  // own, so an opened "check" can still return 1.
  if (launched.Delivered) {
    const auto first = FirstFile(commandResult);
    const std::string shown = first ? std::string(support::FilePath::FileName(*first)) : key;
    result["handoff"] = path;
    return Finish(std::move(result), exitCode, "画面で開きました: " + shown, true, key, quiet);
  }
  // A launch that fails gives exit code 1 even when the command itself returned 0.
  TryDelete(path);
  return Finish(std::move(result), 1, launched.Error.value_or(""), false, key, quiet);
}

RunResult Finish(Json result, int exitCode, std::string_view text, bool opened, std::optional<std::string_view> key,
                 bool quiet) {
  result["exit"] = exitCode;
  if (key) result["command"] = std::string(*key);
  result["opened"] = opened;
  result[opened ? "message" : "error"] = std::string(text);
  if (!quiet) {
    if (opened) {
      TovcConsole::Out() << text << "\n";
      TovcConsole::Out().flush();
    } else {
      TovcConsole::Error("tovc: " + std::string(text) + "\n");
    }
  }
  return {std::move(result), exitCode};
}

// Only the first element counts: if it has no string "file", later elements are not tried. The
// type is checked before get, which throws on a value that is not a string.
std::optional<std::string> FirstFile(const Json& commandResult) {
  if (!commandResult.is_object()) return std::nullopt;
  const auto files = commandResult.find("files");
  if (files == commandResult.end() || !files->is_array() || files->empty()) return std::nullopt;
  const Json& first = files->front();
  if (!first.is_object()) return std::nullopt;
  const auto file = first.find("file");
  if (file == first.end() || !file->is_string()) return std::nullopt;
  return file->get<std::string>();
}

// Unlike FirstFile, this goes on past elements that do not fit: [{"file": "a"}, {"error": "x"}]
// gives "x".
std::optional<std::string> FirstFileError(const Json& commandResult) {
  if (!commandResult.is_object()) return std::nullopt;
  const auto files = commandResult.find("files");
  if (files == commandResult.end() || !files->is_array()) return std::nullopt;
  for (const Json& entry : *files) {
    if (!entry.is_object()) continue;
    const auto error = entry.find("error");
    if (error != entry.end() && error->is_string()) return error->get<std::string>();
  }
  return std::nullopt;
}

// Edits the result in place, before Run writes it to the hand-over file. Other members of a point
// stay, erasing an absent key does nothing, and a result of another shape is left as it is.
void StripCoordinates(Json& commandResult) {
  if (!commandResult.is_object()) return;
  const auto inner = commandResult.find("result");
  if (inner == commandResult.end() || !inner->is_object()) return;
  const auto points = inner->find("points");
  if (points == inner->end() || !points->is_array()) return;
  for (Json& point : *points) {
    if (!point.is_object()) continue;
    point.erase("old");
    point.erase("new");
  }
}

}  // namespace tovc::TovcOpen
