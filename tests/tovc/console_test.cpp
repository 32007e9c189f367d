/*
 * Checks how TovcConsole routes output: Redirect swaps the stream behind Out() until the returned
 * object is destroyed, and Capture keeps stray writes to standard output away from the real one.
 * The first two tests work in process on string streams, while the capture test forks a child and
 * judges it by its exit code, the bytes in a pipe and the log files it leaves.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "support/Log.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;

TEST(TovcConsoleTest, RedirectionsNestAndRestoreInReverseOrder) {
  std::ostream* original = &TovcConsole::Out();
  std::ostringstream a;
  std::ostringstream b;
  {
    // The returned object must stay in a named variable; a discarded temporary would restore at
    // once. Leaving the inner block brings back a, not the original, so a ends as "one three" and
    // b as "two".
    auto restoreA = TovcConsole::Redirect(a);
    TovcConsole::Out() << "one ";
    {
      auto restoreB = TovcConsole::Redirect(b);
      EXPECT_EQ(&TovcConsole::Out(), &b);
      TovcConsole::Out() << "two";
    }
    EXPECT_EQ(&TovcConsole::Out(), &a);
    TovcConsole::Out() << "three";
  }
  EXPECT_EQ(&TovcConsole::Out(), original);
  EXPECT_EQ(a.str(), "one three");
  EXPECT_EQ(b.str(), "two");
}

TEST(TovcConsoleTest, RestoreCanBeMoved) {
  std::ostream* original = &TovcConsole::Out();
  std::ostringstream a;
  {
    auto first = TovcConsole::Redirect(a);
    // Both objects die at the end of the block, moved first and then the emptied first, and the
    // original stream must be in place after both.
    auto moved = std::move(first);
    EXPECT_EQ(&TovcConsole::Out(), &a);
  }
  EXPECT_EQ(&TovcConsole::Out(), original);
}

// Capture changes descriptor 1 for the whole process, so it runs in a child
// whose standard output is a pipe the test reads.
TEST(TovcConsoleTest, CaptureKeepsLibraryOutputOutOfTheRealOutput) {
  ScratchFolder home;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // A failed expectation in the child would not reach the parent's results, so the child reports
    // by exit code: 100 for dup2, 101 for wrong buffer text, 102 for an exception.
    if (::dup2(pipeFds[1], 1) < 0) ::_exit(100);
    ::close(pipeFds[1]);
    ::setenv("HOME", home.Path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    engine::VelkorDesktop::SetAppDataDirectoryOverride(std::nullopt);
    int status = 0;
    try {
      // The program's order: capture first, then wire the log.
      TovcConsole::Capture();
      support::Log::Initialize("tovc", {&engine::VelkorDesktop::AppDataDirectory, &engine::VelkorContext::BuildNo});
      support::Log::SetLogLevel(support::LogLevel::Warning);
      std::ostringstream buffer;
      {
        auto restore = TovcConsole::Redirect(buffer);
        support::Log::Warn("captured-warning-line");
        std::printf("stray printf\n");
        // A pipe makes stdio buffer fully and _exit does not flush, so without this the stray text
        // would vanish and the test would prove nothing.
        std::fflush(stdout);
        TovcConsole::Out() << "into buffer";
      }
      if (buffer.str() != "into buffer") status = 101;
      support::Log::Warn("second-warning-line");
      std::printf("stray again\n");
      std::fflush(stdout);
      TovcConsole::Out() << "real output\n";
      TovcConsole::Out().flush();
    } catch (...) {
      status = 102;
    }
    ::_exit(status);
  }
  ::close(pipeFds[1]);
  // The parent has closed its write end, otherwise read would never report the end. It drains the
  // pipe before waitpid so that a child blocked on a full pipe cannot hang both.
  std::string received;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received, "real output\n");

  const std::string logs = home.Path() + "/.local/share/PlenvarJP/Logs";
  std::string logText;
  // All log files are joined, so the test does not depend on their names or number.
  for (const auto& entry : std::filesystem::directory_iterator(logs)) logText += ReadBytes(entry.path().string());
  EXPECT_NE(logText.find("captured-warning-line"), std::string::npos);
  EXPECT_NE(logText.find("second-warning-line"), std::string::npos);
}

}  // namespace
}  // namespace tovc
