/*
 * Drives the crash log through its static functions and reads the resulting crash.log back from
 * disk. The install state belongs to the whole process, so the fixture resets it before and after
 * each test. A typical test calls Install, causes an entry through Write, Run, Guard, RunDetached
 * or an uncaught exception, then cuts the text into entries with Entries and an entry into lines
 * with Lines. A whole entry has three lines: header, place and exception.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/CrashLog.h"
#include "support/IOException.h"
#include "support/env_guard.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using desktop::CrashLog;
using support::testing::EnvGuard;
using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;

class CrashLogTest : public ::testing::Test {
 protected:
  void SetUp() override { CrashLog::ResetForTesting(); }
  void TearDown() override { CrashLog::ResetForTesting(); }

  void Install() { CrashLog::Install(folder_, "Tovrel", "3.0.3（ビルド ）"); }
  std::string LogText() const { return ReadBytes(folder_ + "/crash.log"); }

  // The entries of a crash log: each ends in an empty line.
  static std::vector<std::string> Entries(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // The cut keeps the first of the two newlines, because Lines needs a newline after the last
    // line to return it. For "a\nb\n\n" the pair is found at 3, the entry is "a\nb\n" and start
    // moves to 5, the size of the text.
    for (std::size_t end; (end = text.find("\n\n", start)) != std::string::npos; start = end + 2) {
      entries.push_back(text.substr(start, end - start + 1));
    }
    // A torn or unfinished entry leaves start short of the end. This has to be an EXPECT, since an
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(start, text.size()) << "text after the last entry";
    return entries;
  }

  ScratchFolder scratch_;
  // Must stay below scratch_, whose path it uses while the members are initialised. The folder
  // itself is not created here, so the tests that only call Install rely on the log to create it.
  std::string folder_ = scratch_ / "L";
};

// The name and version are the literals passed by Install() above, so both places change together.
// The time has milliseconds and a signed UTC offset.
const std::regex kHeader(
    R"(^=== \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d Tovrel 3\.0\.3（ビルド ） \(Linux .+ (X64|Arm64|X86|Arm)\)$)");

std::vector<std::string> Lines(const std::string& entry) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last newline is dropped, so the number of lines equals the number of newlines.
  for (std::size_t end; (end = entry.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(entry.substr(start, end - start));
  }
  return lines;
}

TEST_F(CrashLogTest, WriteAppendsOneEntry) {
  Install();
  EXPECT_EQ(CrashLog::FilePath(), folder_ + "/crash.log");
  CrashLog::Write("画面のスレッド", std::make_exception_ptr(support::IOException("壊れたファイル")));
  // A null exception pointer still gives a full entry, with a set text in place of the type and
  // message.
  CrashLog::Write("終了の処理", nullptr);
  const auto entries = Entries(LogText());
  ASSERT_EQ(entries.size(), 2u);
  const auto first = Lines(entries[0]);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_TRUE(std::regex_match(first[0], kHeader)) << first[0];
  EXPECT_EQ(first[1], "場所: 画面のスレッド");
  EXPECT_EQ(first[2], "IOException: 壊れたファイル");
  const auto second = Lines(entries[1]);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1], "場所: 終了の処理");
  EXPECT_EQ(second[2], "(例外の中身なし)");
}

TEST_F(CrashLogTest, WriteBeforeInstallCreatesNothing) {
  EXPECT_FALSE(CrashLog::FilePath().has_value());
  CrashLog::Write("画面のスレッド", std::make_exception_ptr(std::runtime_error("x")));
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(CrashLogTest, ALargeLogMovesAsideFirst) {
  fs::create_directories(folder_);
  WriteBytes(folder_ + "/crash.log.1", "older");
  // One byte over the limit of 1000000: the next write moves this file to crash.log.1, replacing
  // "older", and starts a new log with its own entry.
  const std::string big(1000001, 'x');
  WriteBytes(folder_ + "/crash.log", big);
  Install();
  CrashLog::Write("画面のスレッド", nullptr);
  EXPECT_EQ(ReadBytes(folder_ + "/crash.log.1"), big);
  EXPECT_EQ(Entries(LogText()).size(), 1u);

  // Exactly 1000000 bytes is still within the limit, so the entry is appended and crash.log.1
  // keeps the earlier content.
  const std::string limit(1000000, 'y');
  WriteBytes(folder_ + "/crash.log", limit);
  CrashLog::Write("画面のスレッド", nullptr);
  EXPECT_EQ(ReadBytes(folder_ + "/crash.log.1"), big);
  const std::string text = LogText();
  EXPECT_EQ(text.substr(0, limit.size()), limit);
  EXPECT_EQ(Entries(text.substr(limit.size())).size(), 1u);
}

TEST_F(CrashLogTest, AnUnwritableFolderLosesTheEntrySilently) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  fs::create_directories(folder_);
  // Without the write bit no file can be created here. The execute bit stays because the exists
  // check below has to search the folder, and would throw if that were denied.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  Install();
  CrashLog::Write("画面のスレッド", nullptr);
  EXPECT_FALSE(fs::exists(folder_ + "/crash.log"));
}

// Eight threads write 100 entries each at the same time. Interleaved writes would show up as a
// wrong count of entries or lines. The 800 entries would have to average 1250 bytes before the log
// moved aside and upset the count.
TEST_F(CrashLogTest, EntriesOfManyThreadsStayWhole) {
  Install();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < 100; ++n) {
        CrashLog::Write("スレッド " + std::to_string(t),
                        std::make_exception_ptr(std::runtime_error("失敗 " + std::to_string(n))));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto entries = Entries(LogText());
  ASSERT_EQ(entries.size(), 800u);
  for (const std::string& entry : entries) {
    const auto lines = Lines(entry);
    ASSERT_EQ(lines.size(), 3u) << entry;
    EXPECT_TRUE(std::regex_match(lines[0], kHeader)) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("場所: スレッド ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("Exception: 失敗 ")) << lines[2];
  }
}

TEST_F(CrashLogTest, ASecondInstallReplacesTheValuesButNotTheHook) {
  Install();
  const std::terminate_handler handler = std::get_terminate();
  const std::string other = scratch_ / "M";
  CrashLog::Install(other, "Other", "9.9");
  // An unchanged handler shows that the second Install did not register again, while the path,
  // name and version all come from the newer call.
  EXPECT_EQ(std::get_terminate(), handler);
  EXPECT_EQ(CrashLog::FilePath(), other + "/crash.log");
  CrashLog::Write("p", nullptr);
  EXPECT_FALSE(fs::exists(folder_ + "/crash.log"));
  EXPECT_TRUE(ReadBytes(other + "/crash.log").find(" Other 9.9 (Linux ") != std::string::npos);
}

TEST_F(CrashLogTest, RunReturnsTheBodysResult) {
  Install();
  EXPECT_EQ(CrashLog::Run([] { return 7; }), 7);
  EXPECT_TRUE(CrashLog::Exiting());
  EXPECT_FALSE(fs::exists(folder_ + "/crash.log"));
}

TEST_F(CrashLogTest, RunRecordsTheTestFailureOnExitAndGivesZero) {
  Install();
  // With this variable set, the exit step after the body throws. Run records that under the exit
  // place and returns 0, so the body's 7 is lost.
  const EnvGuard throwOnExit("KVQX_TEST_THROW_ON_EXIT", "1");
  EXPECT_EQ(CrashLog::Run([] { return 7; }), 0);
  const auto entries = Entries(LogText());
  ASSERT_EQ(entries.size(), 1u);
  const auto lines = Lines(entries[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "場所: 終了の処理");
  EXPECT_EQ(lines[2], "InvalidOperationException: 試験用: 終了の処理で投げた例外（KVQX_TEST_THROW_ON_EXIT=1）");
}

TEST_F(CrashLogTest, RunRecordsAFailureWhileRunningAndLetsItGo) {
  Install();
  // Run records the exception and rethrows it, and Exiting stays false because the body never
  // returned normally.
  EXPECT_THROW(CrashLog::Run([]() -> int { throw std::runtime_error("壊れた"); }), std::runtime_error);
  const auto entries = Entries(LogText());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Lines(entries[0])[1], "場所: 画面の起動・実行中");
  EXPECT_FALSE(CrashLog::Exiting());
  // A display that cannot be opened goes on unrecorded.
  EXPECT_THROW(CrashLog::Run([]() -> int { throw std::runtime_error("XOpenDisplay failed"); }), std::runtime_error);
  EXPECT_EQ(Entries(LogText()).size(), 1u);
}

TEST_F(CrashLogTest, GuardRecordsAndReturns) {
  Install();
  // Unlike Run, Guard swallows the exception after recording it, and a body that does not throw
  // leaves no entry.
  CrashLog::Guard("終了の処理（設定の保存）", [] { throw std::invalid_argument("保存できない"); });
  CrashLog::Guard("何もなし", [] {});
  const auto entries = Entries(LogText());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Lines(entries[0])[1], "場所: 終了の処理（設定の保存）");
  EXPECT_EQ(Lines(entries[0])[2], "ArgumentException: 保存できない");
}

TEST_F(CrashLogTest, RunDetachedRecordsWhatItsTaskThrows) {
  Install();
  CrashLog::RunDetached([] { throw std::runtime_error("誰も待たない"); });
  // The process goes on; the entry appears once the task has ended.
  std::string text;
  // Polls for up to 6000 times 10 ms, one minute. The empty line at the end shows that the entry
  // has been written whole.
  for (int wait = 0; wait < 6000 && !text.ends_with("\n\n"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = LogText();
  }
  const auto entries = Entries(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Lines(entries[0])[1], "場所: TaskScheduler.UnobservedTaskException");
  EXPECT_EQ(Lines(entries[0])[2], "Exception: 誰も待たない");
}

using CrashLogDeathTest = CrashLogTest;

// The statement runs in a child process, so this process has nothing installed and learns the
// result from the file alone. The join keeps the child from finishing the statement before the
// thread has thrown.
TEST_F(CrashLogDeathTest, AnUncaughtFailureOnAThreadIsRecordedBeforeTheEnd) {
  EXPECT_DEATH(
      {
        Install();
        Install();  // the handler is installed once: one entry, no loop
        std::thread([] { throw support::IOException("スレッドで落ちた"); }).join();
      },
      "");
  const auto entries = Entries(LogText());
  ASSERT_EQ(entries.size(), 1u);
  const auto lines = Lines(entries[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "場所: AppDomain.UnhandledException（このあと落ちる）");
  EXPECT_EQ(lines[2], "IOException: スレッドで落ちた");
}

}  // namespace
