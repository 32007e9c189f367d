#include "tovc/TovcOpen.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "support/FilePath.h"
#include "support/FileWriter.h"
#include "support/Hex.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"
#include "support/TovcOpenChannel.h"
#include "tovc/FullPath.h"
#include "tovc/GuiLocator.h"
#include "tovc/TovcConsole.h"

extern char** environ;

namespace tovc::TovcOpen {
namespace {

constexpr std::string_view kNotFound =
    "Tovrel の画面が見つかりません（tovc と同じフォルダー・Tovrel.app（旧 Tovrel Pro.app）の中・/Applications "
    "を探しました）";
// The paths are arguments of the shell, never part of its script.
constexpr const char* kLaunchScript = "exec \"$0\" \"$@\" </dev/null >/dev/null 2>&1";

// tovc's environment with TOVC_LAUNCH_DIR set to the working folder, or left
// out when the folder cannot be determined.
std::vector<std::string> LaunchEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("TOVC_LAUNCH_DIR=")) continue;
    env.emplace_back(text);
  }
  if (const auto cwd = TryWorkingFolder()) env.push_back("TOVC_LAUNCH_DIR=" + *cwd);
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
