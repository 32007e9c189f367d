/*
 * Follows a hand-over file from the disk to the screen: ReadHandoffFile accepts or refuses the
 * entry, IsApplicableHandoff judges its JSON, and App::ApplyTovcOpenAsync reads, deletes and
 * dispatches it in a shell built over fake screens. The same shell also runs App::AutoFileAsync,
 * steered by environment variables. Both App calls finish later on the event loop, so a test
 * starts one and then turns the loop until a log line or a notice appears. Log lines add up over a
 * whole test, while the fake screens' call log is cleared between cases, so lines are counted
 * against an earlier number.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/App.h"
#include "desktop/shell/HandoffReader.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/support/DesktopFolder.h"
#include "desktop/support/EventLoop.h"
#include "desktop/support/FakeScreens.h"
#include "desktop/support/FakeTimers.h"
#include "formats/JsonDocument.h"
#include "support/Bytes.h"
#include "support/env_guard.h"
#include "support/scratch_folder.h"

namespace desktop {
namespace {

using support::testing::EntryExists;
using support::testing::EnvGuard;
using support::testing::ReadBytes;
using support::testing::RunUnprivileged;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;


// The reason a read gives, or "" when it reads.
std::string ReadFailure(const std::string& path) {
  // The prefix tells the two stages apart: a refusal of the file itself comes back bare, a refusal
  // by the parser starts with "JSON: ". Other exceptions pass through and fail the test.
  try {
    ReadHandoffFile(path);
    return "";
  } catch (const HandoffReadError& e) {
    return e.what();
  } catch (const formats::JsonSyntaxError& e) {
    return std::string("JSON: ") + e.what();
  }
}

TEST(HandoffReaderTest, RefusesWhatIsNotARegularFileOfOurs) {
  ScratchFolder folder;
  // Each case below puts another kind of entry under this one name. mkfifo and symlink fail on a
  // name that exists, hence the unlink after each.
  const std::string file = folder / "tovc-open-0123456789abcdef.json";
  const std::string target = folder / "target.json";
  // The target is a good hand-over, so the link is refused for being a link and not for what it
  // leads to.
  WriteBytes(target, R"({"open":{"version":1}})");

  // An ordinary blocking open of a FIFO for reading waits for a writer, and none ever comes here.
  // A reader that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(ReadFailure(file), "通常のファイルではありません");  // and it did not wait for a writer
  ::unlink(file.c_str());

  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  EXPECT_EQ(ReadFailure(file), "シンボリックリンクです");
  ::unlink(file.c_str());

  {
    // 65 MiB, sparse: refused by its size, before any byte is read.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 65 << 20 is 68157440 bytes, above the limit of 64 MiB, which is 67108864. ftruncate sets the
    // length without writing data.
    ASSERT_EQ(::ftruncate(fd, off_t{65} << 20), 0);
    ::close(fd);
  }
  EXPECT_EQ(ReadFailure(file), "64 MiB を超えています");

  // 100000 bytes pass the size check, so it is the parser that stops, at its limit of 512 levels.
  // Without a limit, such nesting could exhaust the stack of a recursive parser.
  WriteBytes(file, std::string(100000, '['));
  EXPECT_EQ(ReadFailure(file), "JSON: 入れ子が 512 段を超えています");

  // A byte-order mark is honoured.
  WriteBytes(file, "\xEF\xBB\xBF{\"open\":{\"version\":1}}");
  EXPECT_EQ(ReadFailure(file), "");
  EXPECT_EQ(ReadHandoffFile(file).Root().Member("open").Member("version").Text(), "1");
}

TEST(HandoffReaderTest, RefusesAFileOfAnotherUser) {
  // Only a privileged process can give a file away, so the case cannot be set up otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another uid";
  ScratchFolder folder;
  const std::string file = folder / "tovc-open-0123456789abcdef.json";
  // The content is valid JSON, which leaves the owner as the reason for the refusal.
  WriteBytes(file, "{}");
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ReadFailure(file), "ほかのユーザーのファイルです");
}

TEST(HandoffReaderTest, ApplicableObjects) {
  // The version counts by its numeric value, so 1, 1.0 and 1e0 pass and the string "1" does not.
  // command and cwd may be missing, but if present they must be strings: 5, null and an array are
  // refused. An unknown command such as "x" is still applicable, since it is turned down only at
  // the dispatch.
  const struct {
    std::string json;
    bool applicable;
  } cases[] = {
      {R"({"open":{"version":1,"command":""}})", true},
      {R"({"open":{"version":1.0,"command":"x","cwd":"/w"}})", true},
      {R"({"open":{"version":1e0}})", true},
      {R"([])", false},
      {R"({})", false},
      {R"({"open":[]})", false},
      {R"({"open":{}})", false},
      {R"({"open":{"version":2}})", false},
      {R"({"open":{"version":"1"}})", false},
      {R"({"open":{"version":1,"command":5}})", false},
      {R"({"open":{"version":1,"command":null}})", false},
      {R"({"open":{"version":1,"cwd":["/w"]}})", false},
  };
  for (const auto& c : cases) {
    // Every row is well-formed JSON, so a false comes from the shape of the object and not from
    // the parser.
    const auto document = formats::JsonDocument::Parse(support::AsBytes(c.json), 512);
    EXPECT_EQ(IsApplicableHandoff(document.Root()), c.applicable) << c.json;
  }
}

// The hand-over in the program's shell over fake screens, with a private
// temporary folder and the engine ready.
class ApplyTovcOpenTest : public testing::DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    testing::EnsureApplication();
    ::mkdir((*this / "tmp").c_str(), 0700);
    // Only files directly in the temporary folder count as hand-overs, so TMPDIR has to point at
    // the private folder before anything is applied.
    tmpdir_.emplace("TMPDIR", *this / "tmp");
    screens_ = std::make_unique<testing::FakeScreens>(false);
    vm_ = std::make_unique<MainWindowViewModel>(*screens_, timers_.Factory());
    // The dispatch waits for a ready conversion screen. Without this, Apply would run into its
    // time limit.
    screens_->conversion->ready = true;
    std::promise<void> ready;
    ready.set_value();
    // The promise is already fulfilled, and the shared future keeps the result after the local
    // promise is gone. One future can thus serve all the calls of a test.
    ready_ = ready.get_future().share();
  }
  void TearDown() override {
    // The shell refers to the screens and goes first. TMPDIR is restored before the base class
    // clears up the folder it points to.
    vm_.reset();
    tmpdir_.reset();
    DesktopFolder::TearDown();
  }

  // The accepted name is "tovc-open-", 16 lower-case hex digits and ".json".
  std::string Handoff(const std::string& hex = "0123456789abcdef") {
    return *this / ("tmp/tovc-open-" + hex + ".json");
  }

  // Applies path and waits until its dispatch or notice has run.
  void Apply(const std::string& path) {
    // Counted before the call, so a dispatch that ends quickly is not missed.
    const std::size_t before = Dispatched();
    App::ApplyTovcOpenAsync(*vm_, path, ready_);
    ASSERT_TRUE(
        testing::TurnLoopUntil([&] { return Dispatched() > before; }, std::chrono::seconds(10)));
  }
  // Each hand-over ends in one log line "tovc -open: ..." or one notice.
  std::size_t Dispatched() {
    // An unknown command gives a log line and a notice and so counts as two. Clearing the screens'
    // log lowers the sum, so two readings compare only when no clear lies between them.
    return LinesStartingWith("[INFO] tovc -open: ").size() + Notices().size();
  }
  std::vector<std::string> Notices() {
    std::vector<std::string> found;
    for (const std::string& call : screens_->log) {
      // Cuts off "ShowMessage(", 12 characters, and ", true)", 7 characters. "ShowMessage(x,
      // true)" has 20, which leaves 20 - 12 - 7 = 1, the "x". A message that is not an error ends
      // in ", false)" and would leave "x,", so it would not match an expected text.
      if (call.starts_with("ShowMessage(")) found.push_back(call.substr(12, call.size() - 12 - 7));
    }
    return found;
  }

  std::optional<EnvGuard> tmpdir_;
  testing::FakeTimers timers_;
  std::unique_ptr<testing::FakeScreens> screens_;
  std::unique_ptr<MainWindowViewModel> vm_;
  std::shared_future<void> ready_;
};

TEST_F(ApplyTovcOpenTest, ReadDeletedAndDispatched) {
  const std::string unreadable = "コマンドからの引き渡しを読めませんでした";
  // A missing command works like an empty one: logged, with no notice. An unknown command is
  // logged and then noticed by name. JSON that is not applicable gives only the general notice,
  // without an info line.
  const struct {
    std::string json;
    std::optional<std::string> info;  // after "[INFO] tovc -open: "
    std::optional<std::string> notice;
  } cases[] = {
      {R"({"open":{"version":1,"command":""}})", "", std::nullopt},
      {R"({"open":{"version":1}})", "", std::nullopt},
      {R"({"open":{"version":1,"command":"foo"}})", "foo",
       "コマンドからの引き渡しを読めませんでした（知らないコマンド: foo）"},
      {R"({"open":{"version":1,"command":"Info"}})", "Info",
       "コマンドからの引き渡しを読めませんでした（知らないコマンド: Info）"},
      {R"([])", std::nullopt, unreadable},
      {R"({})", std::nullopt, unreadable},
      {R"({"open":{"version":2}})", std::nullopt, unreadable},
      {R"({"open":{"version":"1"}})", std::nullopt, unreadable},
  };
  for (const auto& c : cases) {
    screens_->log.clear();
    const std::size_t infos = LinesStartingWith("[INFO] tovc -open: ").size();
    const std::string path = Handoff();
    WriteBytes(path, c.json);
    Apply(path);
    // The file goes away in every case, also when its content was not applicable.
    EXPECT_FALSE(EntryExists(path)) << c.json;
    const auto lines = LinesStartingWith("[INFO] tovc -open: ");
    if (c.info) {
      ASSERT_EQ(lines.size(), infos + 1) << c.json;
      EXPECT_EQ(lines.back(), "[INFO] tovc -open: " + *c.info);
    } else {
      EXPECT_EQ(lines.size(), infos) << c.json;
    }
    EXPECT_EQ(Notices(),
              c.notice ? std::vector<std::string>{*c.notice} : std::vector<std::string>{})
        << c.json;
    if (c.notice) {
      // A notice is shown in two places, on the map and as the conversion screen's status.
      EXPECT_EQ(screens_->conversion->Status(), *c.notice);
    }
  }
  // A file that could be read but does not apply is no warning; the notice is all there is.
  EXPECT_TRUE(LinesStartingWith("[WARN]").empty());
}

TEST_F(ApplyTovcOpenTest, RefusedEntriesAreRemovedAndReported) {
  const std::string target = *this / "target.json";
  WriteBytes(target, R"({"open":{"version":1}})");
  const std::string path = Handoff();
  // Puts a refused entry at path and returns how the reason in the log begins. The branches return
  // std::string throughout because a lambda without a stated return type needs the same type from
  // each return.
  const auto make = [&](int which) {
    switch (which) {
      case 0:
        WriteBytes(path, R"({"open":)");
        return std::string("（");  // the parser's own message follows
      case 1:
        ::mkfifo(path.c_str(), 0600);
        return std::string("（通常のファイルではありません）");
      case 2:
        ::symlink(target.c_str(), path.c_str());
        return std::string("（シンボリックリンクです）");
      case 3: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The result is kept only so that a compiler that warns about ignored results stays quiet.
        [[maybe_unused]] const int r = ::ftruncate(fd, off_t{65} << 20);
        ::close(fd);
        return std::string("（64 MiB を超えています）");
      }
      default:
        WriteBytes(path, std::string(100000, '['));
        return std::string("（入れ子が 512 段を超えています）");
    }
  };
  // The path can be used again because each Apply removes the entry. Case 0 has to run first: its
  // reason is just the opening bracket, which also begins the other four, so later it would match
  // more than one line.
  for (int which = 0; which < 5; ++which) {
    screens_->log.clear();
    const std::string reason = make(which);
    Apply(path);
    EXPECT_FALSE(EntryExists(path)) << which;
    const auto warnings =
        LinesStartingWith("[WARN] tovc -open の引き渡しを読めません: " + path + reason);
    EXPECT_EQ(warnings.size(), 1u) << which;
    // The user sees the general text only; path and reason are in the log.
    EXPECT_EQ(Notices(), std::vector<std::string>{"コマンドからの引き渡しを読めませんでした"})
        << which;
  }
  // Removing the link in case 2 must not follow it.
  EXPECT_EQ(ReadBytes(target), R"({"open":{"version":1}})") << "a link's target is never touched";
}

TEST_F(ApplyTovcOpenTest, NotAHandoffIsNeitherReadNorDeleted) {
  const std::string notice =
      "コマンドからの引き渡しではないファイルが渡されました（読まず・消さずにそのままにしました）";
  ::mkdir((*this / "tmp/sub").c_str(), 0700);
  // Three near misses: the right name in the wrong folder, the right name one folder too deep, and
  // the right folder with upper-case hex digits.
  const std::string outside = *this / "tovc-open-0123456789abcdef.json";
  const std::string sub = *this / "tmp/sub/tovc-open-0123456789abcdef.json";
  const std::string upper = *this / "tmp/tovc-open-0123456789ABCDEF.json";
  for (const std::string& path : {outside, sub, upper})
    WriteBytes(path, R"({"open":{"version":1}})");
  // The fourth path has a correct name but was never written. A missing file gets the same warning
  // and notice as a wrong name.
  for (const std::string& path : {outside, sub, upper, Handoff("fedcba9876543210")}) {
    screens_->log.clear();
    Apply(path);
    EXPECT_EQ(LinesStartingWith(
                  "[WARN] tovc -open の引き渡しではないので読みません（消しません）: " + path)
                  .size(),
              1u);
    EXPECT_EQ(Notices(), std::vector<std::string>{notice}) << path;
  }
  for (const std::string& path : {outside, sub, upper}) EXPECT_TRUE(EntryExists(path)) << path;

  // The same hand-over a second time: it is gone, so it is no hand-over.
  const std::string path = Handoff();
  WriteBytes(path, R"({"open":{"version":1}})");
  Apply(path);
  screens_->log.clear();
  Apply(path);
  EXPECT_EQ(Notices(), std::vector<std::string>{notice});
}

TEST_F(ApplyTovcOpenTest, WaitsForTheConversionScreen) {
  screens_->conversion->ready = false;
  const std::string path = Handoff();
  WriteBytes(path, R"({"open":{"version":1,"command":"foo"}})");
  App::ApplyTovcOpenAsync(*vm_, path, ready_);
  // Read and deleted at once; dispatched only once the screen is ready.
  ASSERT_TRUE(testing::TurnLoopUntil([&] { return !EntryExists(path); }, std::chrono::seconds(10)));
  // The condition never holds, so this turns the loop for the full 300 ms and gives a premature
  // dispatch the chance to show up.
  testing::TurnLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Dispatched(), 0u);
  screens_->conversion->ready = true;
  // Two, because "foo" is unknown: its log line and its notice.
  ASSERT_TRUE(testing::TurnLoopUntil([&] { return Dispatched() == 2; }, std::chrono::seconds(10)));
}

TEST_F(ApplyTovcOpenTest, DispatchedInTheOrderTheirWaitsEnd) {
  for (const bool laterEndsFirst : {false, true}) {
    std::promise<void> waits[2];
    const std::string paths[2] = {Handoff("00000000000000a1"), Handoff("00000000000000a2")};
    WriteBytes(paths[0], R"({"open":{"version":1,"command":"a"}})");
    WriteBytes(paths[1], R"({"open":{"version":1,"command":"b"}})");
    // Each request gets a future of its own, so the test decides which wait ends first. The
    // requests themselves always start in the order a, b.
    for (int i = 0; i < 2; ++i) App::ApplyTovcOpenAsync(*vm_, paths[i], waits[i].get_future().share());
    // Both files are gone while neither wait has ended: reading and deleting do not depend on the
    // engine.
    ASSERT_TRUE(testing::TurnLoopUntil(
        [&] { return !EntryExists(paths[0]) && !EntryExists(paths[1]); }, std::chrono::seconds(10)));
    const std::size_t before = LinesStartingWith("[INFO] tovc -open: ").size();
    const std::vector<int> order = laterEndsFirst ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
    for (const int i : order) {
      waits[i].set_value();
      ASSERT_TRUE(testing::TurnLoopUntil(
          [&] { return LinesStartingWith("[INFO] tovc -open: ").size() > before + (i == order[0] ? 0 : 1); },
          std::chrono::seconds(10)));
    }
    const auto lines = LinesStartingWith("[INFO] tovc -open: ");
    ASSERT_EQ(lines.size(), before + 2);
    const std::string first = laterEndsFirst ? "b" : "a";
    const std::string second = laterEndsFirst ? "a" : "b";
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"[INFO] tovc -open: " + first, "[INFO] tovc -open: " + second}));
  }
}

TEST_F(ApplyTovcOpenTest, AFailedEngineIsLoggedAndTheRequestGoesOn) {
  std::promise<void> failed;
  failed.set_exception(std::make_exception_ptr(std::runtime_error("壊れたデータ")));
  const std::string path = Handoff();
  WriteBytes(path, R"({"open":{"version":1,"command":""}})");
  App::ApplyTovcOpenAsync(*vm_, path, failed.get_future().share());
  // One, the info line: an empty command raises no notice, and the warning checked below is not
  // counted by Dispatched.
  ASSERT_TRUE(testing::TurnLoopUntil([&] { return Dispatched() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(
      LinesStartingWith("[WARN] tovc -open: 変換データの準備を待てませんでした（壊れたデータ）")
          .size(),
      1u);
}

// The automation hook over the fake file conversion screen.
class AutoFileTest : public ApplyTovcOpenTest {
 protected:
  std::vector<std::string> Run(
      const std::vector<std::pair<const char*, std::optional<std::string>>>& env) {
    std::vector<std::unique_ptr<EnvGuard>> guards;
    // The guards live until Run returns, so the variables hold for the whole run and not just for
    // its start.
    for (const auto& [name, value] : env) guards.push_back(std::make_unique<EnvGuard>(name, value));
    std::promise<void> converted;
    // The fake conversion counts as finished from the start, so the run does not wait for it.
    converted.set_value();
    screens_->fileConversion->converted = converted.get_future().share();
    screens_->log.clear();
    const auto ended = [&] {
      return LinesStartingWith("[INFO] [AUTO]").size() + LinesStartingWith("[ERROR] [AUTO]").size();
    };
    // Both endings count, success and failure, so a failed run ends the wait too and does not use
    // up the time limit.
    const std::size_t before = ended();
    const auto start = std::chrono::steady_clock::now();
    App::AutoFileAsync(*vm_, "/x/a.dxf", ready_);
    EXPECT_TRUE(testing::TurnLoopUntil([&] { return ended() > before; }, std::chrono::seconds(10)));
    // Only a lower bound: the run must not end before its built-in delay, but a slow machine may
    // take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(App::kAutoFileDelayMs));
    return screens_->log;
  }
  // The order is part of the check: the axis setting comes before the file is loaded, and the
  // draft is complete before it is applied and converted.
  static std::vector<std::string> Calls(bool north, int zone, const std::string& datum = "Tokyo") {
    return {std::string("DxfXAxisNorth=") + (north ? "true" : "false"),
            "LoadFile(/x/a.dxf)",
            "DraftDatum=" + datum,
            "DraftSystem=plane_rectangular",
            "DraftZone=" + std::to_string(zone),
            "ApplyDraft",
            "Convert",
            "ShowResultOnMap"};
  }
};

TEST_F(AutoFileTest, ConvertsWithTheAddedInformationOfTheEnvironment) {
  // " 12 " is trimmed to 12, and -3 is passed on without a range check. Text, a missing value and
  // 99999999999, which is beyond a 32-bit int, fall back to zone 9. North is on only for exactly
  // "1", so "true" and " 1" leave it off. An empty or missing datum becomes Tokyo.
  const struct {
    std::optional<std::string> zone, north, datum;
    std::vector<std::string> calls;
  } cases[] = {
      {" 12 ", std::nullopt, std::nullopt, Calls(false, 12)},
      {"-3", "1", "", Calls(true, -3)},
      {"abc", "true", "JGD2011", Calls(false, 9, "JGD2011")},
      {std::nullopt, " 1", std::nullopt, Calls(false, 9)},
      {"99999999999", std::nullopt, std::nullopt, Calls(false, 9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({{"ZOVA_AUTO_ZONE", c.zone},
                   {"ZOVA_AUTO_XNORTH", c.north},
                   {"ZOVA_AUTO_DATUM", c.datum}}),
              c.calls);
  }
  EXPECT_EQ(LinesStartingWith("[INFO] [AUTO] ファイル変換→地図表示: /x/a.dxf").size(),
            std::size(cases));
}

TEST_F(AutoFileTest, AFailureIsLoggedWithItsFullText) {
  screens_->fileConversion->convertFails = true;
  const auto calls = Run({{"ZOVA_AUTO_ZONE", std::nullopt}});
  // The calls stop at Convert: after a failure nothing is shown on the map.
  EXPECT_EQ(calls.back(), "Convert");
  const auto errors = LinesStartingWith("[ERROR] [AUTO] 失敗: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("変換できません"), std::string::npos);
  // A failed run leaves no success line beside its error.
  EXPECT_TRUE(LinesStartingWith("[INFO] [AUTO]").empty());
}

}  // namespace
}  // namespace desktop
