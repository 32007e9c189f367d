#include "tovc/TovcOpen.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/Hex.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"
#include "support/TovcOpenChannel.h"
#include "tovc/CalcCommands.h"
#include "tovc/CrsArg.h"
#include "tovc/FullPath.h"
#include "tovc/GuiLocator.h"
#include "tovc/Program.h"
#include "tovc/TovcArgs.h"
#include "tovc/TovcConsole.h"
#include "tovc/UsageException.h"

extern char** environ;

namespace tovc::TovcOpen {
namespace {

constexpr std::string_view kNotFound =
    "Tovrel の画面が見つかりません（tovc と同じフォルダー・Tovrel.app（旧 Tovrel Pro.app）の中・/Applications "
    "を探しました）";
// The paths are arguments of the shell, never part of its script.
constexpr const char* kLaunchScript = "exec \"$0\" \"$@\" </dev/null >/dev/null 2>&1";

// Running for the time of one dispatched command, cleared however it ends.
class RunningScope {
 public:
  RunningScope() { Running.store(true); }
  ~RunningScope() { Running.store(false); }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;
};

// The working folder, none when it cannot be determined.
std::optional<std::string> CurrentFolder() {
  try {
    return WorkingFolder();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The command key of the parsed positionals (command first).
std::string CommandKey(const std::vector<std::string>& positionals) {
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

bool ShowsFailures(std::string_view key) {
  return key == "check" || key == "convert" || key == "acrs_show" || key == "acrs_audit";
}

// The arguments of the hand-over as the parser stored them.
Json ArgsMember(const TovcArgs& parsed) {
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

// tovc's environment with TOVC_LAUNCH_DIR set to the working folder, or left
// out when the folder cannot be determined.
std::vector<std::string> LaunchEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("TOVC_LAUNCH_DIR=")) continue;
    env.emplace_back(text);
  }
  if (const auto cwd = CurrentFolder()) env.push_back("TOVC_LAUNCH_DIR=" + *cwd);
  return env;
}

// In a child after fork: only async-signal-safe calls below.
[[noreturn]] void ReportAndExit(int writeEnd, int error) {
  const char* bytes = reinterpret_cast<const char*>(&error);
  std::size_t left = sizeof error;
  while (left > 0) {
    const ssize_t n = ::write(writeEnd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  ::_exit(127);
}

void CloseAllBut(int keep, long openMax) {
  bool closed = true;
  if (keep > 3) closed = ::close_range(3, static_cast<unsigned>(keep - 1), 0) == 0;
  if (closed) {
    const unsigned from = keep >= 3 ? static_cast<unsigned>(keep + 1) : 3u;
    closed = ::close_range(from, ~0u, 0) == 0;
  }
  if (closed) return;
  for (long fd = 3; fd < openMax; ++fd) {
    if (fd != keep) ::close(static_cast<int>(fd));
  }
}

}  // namespace

ExtractResult Extract(const std::vector<std::string>& args) {
  ExtractResult result{args, false};
  const auto end = std::find(args.begin(), args.end(), "--");
  std::vector<std::size_t> found;
  for (auto it = args.begin(); it != end; ++it) {
    if (*it == "-open" || *it == "--open") found.push_back(static_cast<std::size_t>(it - args.begin()));
  }
  if (found.empty()) return result;
  if (found.size() > 1) throw UsageException("-open は 1 回だけ書いてください");
  const std::size_t at = found.front();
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
  if (args.empty()) {
    const LaunchResult launched = Launch(std::nullopt);
    if (launched.Delivered) return Finish(std::move(result), 0, "Tovrel の画面を開きました", true, std::nullopt, quiet);
    return Finish(std::move(result), 1, launched.Error.value_or(""), false, std::nullopt, quiet);
  }

  std::vector<std::string> commandArgs = args;
  TovcArgs parsed = TovcArgs::Parse(commandArgs);
  if (parsed.HasFlag("--json") || !parsed.Option("--log").value_or("").empty()) {
    throw UsageException("-open は --json・--log と一緒には使えません");
  }
  if (parsed.Positionals.empty()) {
    throw UsageException("-open のあとにコマンドかファイルを書いてください（例 tovc -open check a.dxf）");
  }
  if (!Program::IsCommand(parsed.Positionals.front())) {
    // tovc -open a.dxf means tovc -open check a.dxf.
    commandArgs.insert(commandArgs.begin(), "check");
    parsed = TovcArgs::Parse(commandArgs);
  }
  const std::string key = CommandKey(parsed.Positionals);
  if (key == "geoid" && parsed.Positionals.size() > 1 && parsed.Positionals[1] == "max") {
    throw UsageException(
        "-open は geoid max（ジオイドの新旧差の全国の最大）では使えません。その地点を tovc geoid <緯度> <経度> "
        "--from jgd2011 -open で開いてください");
  }
  if ((key == "geoid" || key == "inspect" || key == "quake_at") && !parsed.Option("--file").value_or("").empty()) {
    throw UsageException("-open は --file（多数点）と一緒には使えません（1 地点で使ってください）");
  }

  Json argsMember = ArgsMember(parsed);
  Json commandResult;
  int exitCode = 0;
  if (key == "point") {
    // The desktop program converts the point itself: only the request goes.
    const std::vector<std::string> rest(parsed.Positionals.begin() + 1, parsed.Positionals.end());
    const PointCommand::Input request = PointCommand::Parse(parsed, rest);
    commandResult = JsonOut::Envelope("point", 0);
    argsMember["from"] = CrsArg::Id(request.From);
    Json to = Json::array();
    for (const auto& ref : request.Targets) to.push_back(CrsArg::Id(ref));
    argsMember["to"] = std::move(to);
    argsMember["values"] = Json::array({request.V1, request.V2});
    argsMember["height"] = request.Height ? Json(*request.Height) : Json(nullptr);
    argsMember["heightKind"] = request.HeightKind == "tp" ? "TP" : "ellipsoidal";
  } else {
    Program::Init();
    std::vector<std::string> jsonArgs = commandArgs;
    jsonArgs.insert(std::find(jsonArgs.begin(), jsonArgs.end(), "--"), "--json");
    const TovcArgs jsonParsed = TovcArgs::Parse(jsonArgs);
    std::ostringstream captured;
    {
      const RunningScope running;
      const auto restore = TovcConsole::Redirect(captured);
      exitCode = Program::Dispatch(jsonParsed);
    }
    commandResult = ReadCaptured(captured.str(), parsed.Positionals.front(), exitCode);
  }

  const bool failed = exitCode == 2 || ((exitCode == 1 || exitCode == 3) && !ShowsFailures(key));
  if (failed) {
    std::string message;
    if (const auto error = commandResult.find("error"); error != commandResult.end() && error->is_string()) {
      message = error->get<std::string>();
    } else if (auto fileError = FirstFileError(commandResult)) {
      message = std::move(*fileError);
    } else {
      message = "終了コード " + std::to_string(exitCode);
    }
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
  open["cwd"] = CurrentFolder().value_or("");
  open["command"] = key;
  open["args"] = std::move(argsMember);
  commandResult.erase("open");  // "open" is always the last member
  commandResult["open"] = std::move(open);

  const std::string path = WriteHandoff(commandResult);
  LaunchResult launched;
  try {
    launched = Launch(path);
  } catch (...) {
    TryDelete(path);
    throw;
  }
  if (launched.Delivered) {
    const auto first = FirstFile(commandResult);
    const std::string shown = first ? std::string(support::FilePath::FileName(*first)) : key;
    result["handoff"] = path;
    return Finish(std::move(result), exitCode, "画面で開きました: " + shown, true, key, quiet);
  }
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

std::string WriteHandoff(const Json& commandResult) {
  const std::string text = JsonOut::Serialize(commandResult);
  const std::string name = "tovc-open-" + support::RandomHex(16) + ".json";
  const std::string path = support::FilePath::Join(support::TemporaryFolder(), name);
  WriteHandoffFile(path, text);
  return path;
}

void WriteHandoffFile(const std::string& path, std::string_view text) {
  // A new name, never replacing anything: the folder may be shared with
  // other users, and the file holds the user's results and working folder.
  // The mode is exact whatever the creation mask, so the desktop program can
  // rely on it.
  if (!support::FileWriter::CreateNew(path, support::AsBytes(text), 0600)) {
    throw std::system_error(EEXIST, std::generic_category(), path);
  }
}

void TryDelete(const std::string& path) noexcept { ::unlink(path.c_str()); }

LaunchResult Launch(const std::optional<std::string>& handoffPath) {
  const auto gui = GuiLocator::Find();
  if (!gui) return {std::string(kNotFound), false};
  if (support::TovcOpenChannel::TrySend(*gui, handoffPath.value_or(""), HandoffTimeoutMs)) return {std::nullopt, true};
  std::vector<std::string> args{"/bin/sh", "-c", kLaunchScript, *gui};
  if (handoffPath) {
    args.emplace_back("--tovc-open");
    args.push_back(*handoffPath);
  }
  const int error = StartDetached("/bin/sh", args, LaunchEnvironment());
  if (error != 0) {
    return {"Tovrel の画面を起動できませんでした（" + *gui + ": " + std::generic_category().message(error) + "）",
            false};
  }
  return {std::nullopt, true};
}

int StartDetached(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env) {
  // Everything the children use is made before fork: after it, only
  // async-signal-safe calls (the MCP server may run other threads).
  std::vector<std::string> argText = args;
  std::vector<std::string> envText = env;
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  long openMax = ::sysconf(_SC_OPEN_MAX);
  if (openMax < 0 || openMax > 65536) openMax = 65536;
  sigset_t none;
  ::sigemptyset(&none);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  ::sigemptyset(&defaultAction.sa_mask);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  const int readEnd = fds[0];
  const int writeEnd = fds[1];

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(readEnd);
    ::close(writeEnd);
    return error;
  }
  if (middle == 0) {
    ::setsid();
    const pid_t started = ::fork();
    if (started < 0) ReportAndExit(writeEnd, errno);
    if (started > 0) ::_exit(0);
    CloseAllBut(writeEnd, openMax);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ReportAndExit(writeEnd, errno);
  }

  ::close(writeEnd);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes on a successful execve: end of file means started.
  int childError = 0;
  char* bytes = reinterpret_cast<char*>(&childError);
  std::size_t got = 0;
  while (got < sizeof childError) {
    const ssize_t n = ::read(readEnd, bytes + got, sizeof childError - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(readEnd);
  if (got == sizeof childError) return childError != 0 ? childError : EIO;
  return 0;
}

}  // namespace tovc::TovcOpen
