/*
 * The log runs against a scratch folder, a fixed clock and a console sink that collects lines, so
 * both outputs can be compared to the letter. The logger's level, the clock and the sink are
 * shared by the whole process: the fixture sets them before each test and puts them back
 * afterwards. The tests go from start-up and its header through level filtering and the removal of
 * old files to lost folders and many threads writing at once.
 */
#include "support/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "support/Clock.h"
#include "support/ConsoleSink.h"

namespace support {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

const std::string kBom = "\xEF\xBB\xBF";

// A final newline ends the last line and adds no empty one, while empty lines in between are kept:
// "\na\n" gives "" and "a". Text after the last newline counts as a line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Counts matches that do not overlap. The part must not be empty, as the search would then find
// the same position for ever.
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++count;
  return count;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(LocalDateTime{2026, 6, 3, 9, 5, 7, 123});
    SetConsoleSink([this](std::string_view line) {
      std::lock_guard guard(lock_);
      lines_.emplace_back(line);
    });
    Log::SetLogLevel(LogLevel::Information);
    // Setting the level can itself log a line, so the list is emptied last and a test starts with
    // no output.
    ClearConsole();
  }
  // The sink holds a pointer to this fixture, so it has to go before the members it writes to are
  // destroyed. The level is reset while the sink is still in place, which catches a line that this
  // may log.
  void TearDown() override {
    Log::SetLogLevel(LogLevel::Information);
    SetConsoleSink(nullptr);
    SetLocalClock(nullptr);
  }

  static void SetClock(LocalDateTime time) {
    SetLocalClock([time] { return time; });
  }
  std::vector<std::string> Console() {
    // Returns a copy made under the lock, so a test can look at the lines while a thread is still
    // logging.
    std::lock_guard guard(lock_);
    return lines_;
  }
  void ClearConsole() {
    std::lock_guard guard(lock_);
    lines_.clear();
  }
  std::string LogFolder() const { return folder_ / "Logs"; }

  // Stands before host_, whose callback reads it; members are destroyed in reverse order, so the
  // folder outlives the callback.
  ScratchFolder folder_;
  // The host's folder; no build text until a test gives one.
  LogHost host_{[this] { return folder_.Path(); }, {}};
  std::mutex lock_;
  std::vector<std::string> lines_;
};

TEST_F(LogTest, InitializeWritesHeaderIntoDailyFile) {
  Log::Initialize("", host_);
  const std::string file = LogFolder() + "/Velkor_2026-06-03.log";
  ASSERT_EQ(Log::LogFilePath(), file);
  const std::string content = ReadBytes(file);
  ASSERT_TRUE(content.starts_with(kBom));
  const auto lines = SplitLines(content.substr(kBom.size()));
  // Ten header lines, from the empty one to the empty one after the second rule, and then the
  // first ordinary line, which names the file.
  ASSERT_EQ(lines.size(), 11u);
  const std::string rule(65, '=');
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], rule);
  EXPECT_EQ(lines[2], "Velkor ログファイル");
  EXPECT_EQ(lines[3], "開始時刻: 2026-06-03 09:05:07");
  EXPECT_EQ(lines[4], "アプリバージョン: unknown");
  const std::string labels[] = {"プラットフォーム: ", "アーキテクチャ: ", "ランタイム: "};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[5 + i].starts_with(labels[i])) << lines[5 + i];
    EXPECT_GT(lines[5 + i].size(), labels[i].size()) << lines[5 + i];
  }
  EXPECT_EQ(lines[8], rule);
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "2026-06-03 09:05:07.123 [INFO] ログファイル: " + file);
  EXPECT_TRUE(content.ends_with("\n"));
  // The header goes to the file alone. The console gets the one ordinary line, without its time.
  EXPECT_EQ(Console(), std::vector<std::string>{"[INFO] ログファイル: " + file});
}

TEST_F(LogTest, NameGivesFileNameAndSecondStartAppendsHeader) {
  host_.BuildNo = [] { return std::string("9.8.7"); };
  Log::Initialize("tovc", host_);
  Log::Initialize("tovc", host_);
  const std::string file = LogFolder() + "/tovc_2026-06-03.log";
  EXPECT_EQ(testing::NamesIn(LogFolder()), std::vector<std::string>{"tovc_2026-06-03.log"});
  const std::string content = ReadBytes(file);
  EXPECT_TRUE(content.starts_with(kBom));
  // The second start finds a file with content, so it adds another header but no second mark.
  EXPECT_EQ(CountOf(content, kBom), 1u);
  EXPECT_EQ(CountOf(content, "tovc ログファイル\n"), 2u);
  EXPECT_EQ(CountOf(content, "アプリバージョン: 9.8.7\n"), 2u);
}

TEST_F(LogTest, LevelsDecideWhatIsWrittenAndPrinted) {
  Log::Initialize("tovc", host_);
  const std::string file = LogFolder() + "/tovc_2026-06-03.log";
  ClearConsole();

  Log::Warn("w");
  EXPECT_EQ(Console(), std::vector<std::string>{"[WARN] w"});
  // The leading newline in the expected end shows that the entry starts a line of its own.
  EXPECT_TRUE(ReadBytes(file).ends_with("\n2026-06-03 09:05:07.123 [WARN] w\n"));

  ClearConsole();
  Log::Debug("d");
  EXPECT_TRUE(Console().empty());
  EXPECT_EQ(CountOf(ReadBytes(file), "[DEBUG]"), 0u);

  Log::SetLogLevel(LogLevel::Debug);
  Log::Debug("d");
  // The notice of the change is an information line judged by the new level, so going down to
  // Debug shows it.
  const std::vector<std::string> expected = {"[INFO] ログレベルをDebugに変更しました", "[DEBUG] d"};
  EXPECT_EQ(Console(), expected);
  EXPECT_TRUE(ReadBytes(file).ends_with(
      "2026-06-03 09:05:07.123 [INFO] ログレベルをDebugに変更しました\n2026-06-03 09:05:07.123 [DEBUG] d\n"));

  ClearConsole();
  const std::size_t before = ReadBytes(file).size();
  Log::SetLogLevel(LogLevel::Warning);
  EXPECT_TRUE(Console().empty());
  // Going up to Warning filters out its own notice, again because the new level already applies;
  // the file does not grow by a byte.
  EXPECT_EQ(ReadBytes(file).size(), before);
  Log::Info("i");
  EXPECT_TRUE(Console().empty());

  Log::Error("e");
  EXPECT_EQ(Console(), std::vector<std::string>{"[ERROR] e"});
  EXPECT_TRUE(ReadBytes(file).ends_with("\n2026-06-03 09:05:07.123 [ERROR] e\n"));
}

TEST_F(LogTest, InitializeUnderDebugReportsLevel) {
  Log::SetLogLevel(LogLevel::Debug);
  ClearConsole();
  Log::Initialize("tovc", host_);
  // The second line is the one naming the file. The notice from setting the level was cleared
  // before the start.
  ASSERT_EQ(Console().size(), 2u);
  EXPECT_EQ(Console()[0], "[DEBUG] LogService初期化完了 - LogLevel: Debug");
}

// std::tm counts years from 1900 and months from 0. The -1 leaves it to mktime to find out whether
// summer time applies on that day.
std::time_t LocalTimeT(int year, int month, int day, int hour) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

void SetModified(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(LogTest, CleanUpDeletesOnlyOwnFilesOlderThanThirtyDays) {
  SetClock(LocalDateTime{2026, 6, 3, 12, 0, 0, 0});
  ASSERT_EQ(::mkdir(LogFolder().c_str(), 0755), 0);
  struct Case {
    std::string name;
    std::time_t modified;
    bool stays;
  };
  // Age is taken from the modification time, not from the date in the name: the second file is
  // named for a day 62 days back but was changed 29 days ago, so it stays. The last two are 60
  // days old and stay because the prefix or the ending is not that of this log.
  const Case cases[] = {
      {"tovc_2026-04-01.log", LocalTimeT(2026, 5, 3, 12), false},  // 31 days
      {"tovc_2026-04-02.log", LocalTimeT(2026, 5, 5, 12), true},   // 29 days
      {"PlenvarJP_2026-01-01.log", LocalTimeT(2026, 4, 4, 12), true},
      {"tovc_notes.txt", LocalTimeT(2026, 4, 4, 12), true},
  };
  for (const auto& c : cases) {
    WriteBytes(LogFolder() + "/" + c.name, "old\n");
    // Has to follow the write, which sets the modification time to the real present.
    SetModified(LogFolder() + "/" + c.name, c.modified);
  }
  Log::Initialize("tovc", host_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(LogFolder() + "/" + c.name), c.stays);
  }
  EXPECT_TRUE(std::filesystem::exists(LogFolder() + "/tovc_2026-06-03.log"));
}

TEST_F(LogTest, FolderThatCannotBeCreatedLeavesConsoleLogging) {
  // Creating a folder fails on this for root as well, which taking away permissions would not
  // achieve.
  WriteBytes(LogFolder(), "");  // a file where the folder belongs
  Log::Initialize("tovc", host_);
  const auto console = Console();
  ASSERT_FALSE(console.empty());
  EXPECT_TRUE(console[0].starts_with("ファイルログ初期化エラー: ")) << console[0];
  ClearConsole();
  Log::Warn("w");
  // One line and no more: after the failed start there is no file to write to, so no write error
  // follows the warning.
  EXPECT_EQ(Console(), std::vector<std::string>{"[WARN] w"});
  EXPECT_EQ(ReadBytes(LogFolder()), "");
}

TEST_F(LogTest, LostFileReportsEachFailedLine) {
  Log::Initialize("tovc", host_);
  // Writing through a descriptor kept open would still succeed after this, so the expected error
  // requires the file to be reached by its path for the new line.
  std::filesystem::remove_all(LogFolder());
  WriteBytes(LogFolder(), "");
  ClearConsole();
  Log::Warn("w");
  const auto console = Console();
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0], "[WARN] w");
  EXPECT_TRUE(console[1].starts_with("ログファイル書き込みエラー: ")) << console[1];
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  Log::Initialize("tovc", host_);
  // Replaces the collecting sink, so the 80,000 lines are not all stored in the fixture as well.
  SetConsoleSink([](std::string_view) {});
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) Log::Warn("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();

  const auto lines = SplitLines(ReadBytes(LogFolder() + "/tovc_2026-06-03.log"));
  const std::regex pattern(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[WARN\] .+$)");
  std::set<std::string> messages;
  for (const auto& line : lines) {
    const auto at = line.find(" [WARN] ");
    // Skips the header and the line that names the file; the total at the end accounts for them.
    if (at == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(line, pattern)) << line;
    // 8 is the length of " [WARN] ", so what remains is the message, which is unique by thread and
    // line number.
    messages.insert(line.substr(at + 8));
  }
  // A lost or garbled message makes the set smaller. A line written twice would not, and that is
  // what the count of lines below catches.
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // Header (10 lines), the file line, then exactly the warnings.
  EXPECT_EQ(lines.size(), 11u + kThreads * kPerThread);
}

}  // namespace
}  // namespace support
