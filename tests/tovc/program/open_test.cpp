/*
 * Tests how a command's result reaches the desktop program: the command's JSON is captured,
 * written to a private file in the temporary folder, and that file's path is either sent over a
 * local socket or passed to a newly started program. The first tests call the single steps.
 * OpenRunTest then runs the whole path in-process with replaced commands, and OpenCliTest and the
 * fixtures derived from it run the built program. A fake desktop program writes a record of how it
 * was started. Because it is detached, tests poll for that record and delete it before expecting
 * another.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngineTesting.h"
#include "engine/VelkorDesktop.h"
#include "support/TovcOpenChannel.h"
#include "support/channel_test_server.h"
#include "support/env_guard.h"
#include "tovc/GuiLocator.h"
#include "tovc/Help.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"
#include "tovc/program/OpenCommand.h"
#include "tovc/program/Program.h"
#include "tovc/support/FakeDesktop.h"

namespace tovc {
namespace {

using support::testing::ChannelTestServer;
using support::testing::EnvGuard;
using testing::CliEnvironment;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::StderrCatcher;
using testing::WriteBytes;
using Clock = std::chrono::steady_clock;

// Compared whole by the launch, in-process and command-line tests, so a change of wording in the
// program needs only this one change here.
constexpr const char* kNotFound =
    "Tovrel の画面が見つかりません（tovc と同じフォルダー・Tovrel.app（旧 Tovrel Pro.app）の中・/Applications "
    "を探しました）";


bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling link counts as existing.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Cwd() {
  char buffer[4096];
  // An empty string stands for a working folder that cannot be read.
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

using testing::HandoffFiles;
using testing::InstallFake;
using testing::RecordArgs;
using testing::RecordValue;
using testing::WaitForRecord;

// ---------------------------------------------------------------------------
// Helpers of the result

TEST(TovcOpenTest, FirstFileAndFirstFileError) {
  // The two lookups differ. FirstFile looks at the first entry alone: in the second row that entry
  // has no file, and "b.csv" behind it is not used. FirstFileError takes the first error that is a
  // string, so it passes over a missing or null one and finds "e2" in the second entry.
  const struct {
    const char* json;
    std::optional<std::string> file;
    std::optional<std::string> error;
  } cases[] = {
      {R"({"files":[{"file":"d/a.csv"},{"file":"b.csv","error":"e2"}]})", "d/a.csv", "e2"},
      {R"({"files":[{"error":"e1"},{"file":"b.csv","error":"e2"}]})", std::nullopt, "e1"},
      {R"({"files":[{"file":7,"error":null},{"error":"e2"}]})", std::nullopt, "e2"},
      {R"({"files":[]})", std::nullopt, std::nullopt},
      {R"({"files":{"file":"a"}})", std::nullopt, std::nullopt},
      {R"({"files":["a.csv"]})", std::nullopt, std::nullopt},
      {R"({"file":"a.csv","error":"x"})", std::nullopt, std::nullopt},
      {R"([])", std::nullopt, std::nullopt},
  };
  // The rows with an unexpected shape, such as files as an object or a result that is an array,
  // must give no value and must not throw.
  for (const auto& c : cases) {
    const Json result = Json::parse(c.json);
    EXPECT_EQ(TovcOpen::FirstFile(result), c.file) << c.json;
    EXPECT_EQ(TovcOpen::FirstFileError(result), c.error) << c.json;
  }
}

TEST(TovcOpenTest, StripCoordinates) {
  // Only "old" and "new" in the objects of result.points go. The "old" beside points stays, as
  // does the bare 7 among the points, and points found anywhere else or of another type are left
  // alone.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {R"({"result":{"points":[{"key":"1","old":[1,2],"new":[3,4],"d":0.5},{"old":1},7,{"key":"3"}],"old":1}})",
       R"({"result":{"points":[{"key":"1","d":0.5},{},7,{"key":"3"}],"old":1}})"},
      {R"({"points":[{"old":1,"new":2}]})", R"({"points":[{"old":1,"new":2}]})"},
      {R"({"result":{"count":1}})", R"({"result":{"count":1}})"},
      {R"({"result":[{"points":[{"old":1}]}]})", R"({"result":[{"points":[{"old":1}]}]})"},
      {R"({"result":{"points":{"old":1}}})", R"({"result":{"points":{"old":1}}})"},
  };
  for (const auto& c : cases) {
    Json result = Json::parse(c.before);
    TovcOpen::StripCoordinates(result);
    // Comparing the dumps checks the order of the members too; parsing the expected text first
    // removes differences in spacing.
    EXPECT_EQ(result.dump(), Json::parse(c.after).dump()) << c.before;
  }
}

TEST(TovcOpenTest, FinishSetsTheMembers) {
  {
    std::ostringstream out;
    StderrCatcher err;
    TovcOpen::RunResult r;
    {
      const auto restore = TovcConsole::Redirect(out);
      // The envelope starts as command "open" with exit 0; Finish puts "check" and 3 in their
      // place. Being opened, not the exit code, decides between a message on standard output and
      // an error on standard error, so 3 still gives a message here.
      r = TovcOpen::Finish(JsonOut::Envelope("open", 0), 3, "画面で開きました: a.csv", true, "check", false);
    }
    EXPECT_EQ(r.Exit, 3);
    EXPECT_EQ(r.Result.dump(),
              R"({"tovc":"1","command":"check","exit":3,"opened":true,"message":"画面で開きました: a.csv"})");
    EXPECT_EQ(out.str(), "画面で開きました: a.csv\n");
    EXPECT_EQ(err.Stop(), "");
  }
  {
    std::ostringstream out;
    StderrCatcher err;
    TovcOpen::RunResult r;
    {
      const auto restore = TovcConsole::Redirect(out);
      // Without a command name the envelope keeps "open". As nothing was opened, the text becomes
      // the error member and is printed with the "tovc: " prefix.
      r = TovcOpen::Finish(JsonOut::Envelope("open", 0), 1, "だめ", false, std::nullopt, false);
    }
    EXPECT_EQ(r.Result.dump(), R"({"tovc":"1","command":"open","exit":1,"opened":false,"error":"だめ"})");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.Stop(), "tovc: だめ\n");
  }
  {
    std::ostringstream out;
    StderrCatcher err;
    {
      const auto restore = TovcConsole::Redirect(out);
      // The last argument silences both streams, for the failure as well as for the success.
      TovcOpen::Finish(JsonOut::Envelope("open", 0), 1, "だめ", false, std::nullopt, true);
      TovcOpen::Finish(JsonOut::Envelope("open", 0), 0, "よい", true, std::nullopt, true);
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.Stop(), "");
  }
}

// ---------------------------------------------------------------------------
// The hand-over file

TEST(TovcOpenTest, HandoffNameModeAndContent) {
  ScratchFolder folder;
  // The hand-over file goes into the folder named by TMPDIR, which keeps this test out of the real
  // temporary folder.
  const EnvGuard tmpdir("TMPDIR", folder.Path());
  const mode_t oldMask = ::umask(0277);  // would leave 0400 without fchmod
  Json result = JsonOut::Envelope("list", 0);
  // Text outside ASCII, so that the comparison of bytes below covers its encoding as well.
  result["name"] = "日本";
  const std::string path = TovcOpen::WriteHandoff(result);
  const std::string second = TovcOpen::WriteHandoff(result);
  ::umask(oldMask);
  EXPECT_TRUE(std::regex_match(path, std::regex("^" + folder.Path() + "/tovc-open-[0-9a-f]{16}\\.json$"))) << path;
  // Each call picks a new name, so two results waiting at once do not collide.
  EXPECT_NE(path, second);
  EXPECT_EQ(support::testing::ModeOf(path), 0600u);
  EXPECT_EQ(ReadBytes(path), JsonOut::Serialize(result));
  TovcOpen::TryDelete(path);
  EXPECT_FALSE(Exists(path));
  TovcOpen::TryDelete(path);  // a missing file is no error
}

TEST(TovcOpenTest, HandoffIsCreatedExclusivelyNeverThroughALink) {
  ScratchFolder folder;
  const std::string taken = folder / "tovc-open-0000000000000000.json";
  WriteBytes(taken, "theirs");
  try {
    TovcOpen::WriteHandoffFile(taken, "{}");
    // Reached only when no exception was thrown.
    ADD_FAILURE() << "an existing file was opened";
  } catch (const std::system_error& e) {
    // EEXIST shows that the file is created exclusively and not opened and then checked.
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  EXPECT_EQ(ReadBytes(taken), "theirs");  // not ours: left alone

  const std::string link = folder / "tovc-open-1111111111111111.json";
  ASSERT_EQ(::symlink((folder / "target").c_str(), link.c_str()), 0);
  // Exclusive creation fails on a link even when its target is missing. Opening in the ordinary
  // way would have created "target" through it.
  EXPECT_THROW(TovcOpen::WriteHandoffFile(link, "{}"), std::system_error);
  EXPECT_FALSE(Exists(folder / "target"));
  EXPECT_TRUE(support::testing::IsSymlink(link));

  // The parent folder is not made here, unlike with the "--out" file.
  EXPECT_THROW(TovcOpen::WriteHandoffFile(folder / "missing/tovc-open-2222222222222222.json", "{}"),
               std::system_error);
}

TEST(TovcOpenTest, FailedWriteRemovesThePartialFile) {
  ScratchFolder folder;
  const std::string path = folder / "tovc-open-3333333333333333.json";
  // The size limit applies to a whole process, so it is set in a child and leaves the test runner
  // alone.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit makes the writes stop part-way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    // Of the 100000 bytes only the first 100 fit; the next write fails with EFBIG. SIGXFSZ has to
    // be ignored, because by default it would kill the child before the error is returned.
    const rlimit limit{100, 100};
    // The child's codes: 0 for the expected EFBIG, 1 for no error, 2 for another error, 3 when the
    // limit could not be set. _exit skips the cleanup that belongs to the parent's test run.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    try {
      TovcOpen::WriteHandoffFile(path, std::string(100000, 'x'));
    } catch (const std::system_error& e) {
      ::_exit(e.code().value() == EFBIG ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The 100 bytes that did fit must not stay behind as a truncated hand-over.
  EXPECT_FALSE(Exists(path));
}

// ---------------------------------------------------------------------------
// Starting the desktop program

TEST(TovcOpenTest, StartDetachedReportsExecFailures) {
  ScratchFolder folder;
  // The errno of a failed exec comes back to the caller as the return value, with 0 for success,
  // although the exec happens in another process.
  EXPECT_EQ(TovcOpen::StartDetached(folder / "missing", {"missing"}, {}), ENOENT);
  WriteBytes(folder / "plain", "#!/bin/sh\n");
  ::chmod((folder / "plain").c_str(), 0644);
  // The file exists but has no execute permission.
  EXPECT_EQ(TovcOpen::StartDetached(folder / "plain", {"plain"}, {}), EACCES);
  // Neither start leaves a child of ours behind.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means that this process has no children at all, neither running nor waiting to be
  // reaped.
  EXPECT_EQ(errno, ECHILD);
}

TEST(TovcOpenTest, StartDetachedLeavesNoZombie) {
  ScratchFolder folder;
  const std::string marker = folder / "marker";
  // The list starts with argv[0]. After the script, sh takes the marker path as $0, and X arrives
  // through the extra environment. The sleep keeps the process alive while the checks below run.
  EXPECT_EQ(TovcOpen::StartDetached("/bin/sh", {"sh", "-c", "sleep 0.3; echo \"$X\" > \"$0\"", marker}, {"X=42"}), 0);
  // The intermediate process is reaped already; the started one is not ours.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The started process is not a child, so waitpid cannot wait for it; its marker file is polled
  // for up to 5 seconds.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (ReadBytes(marker) != "42\n" && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadBytes(marker), "42\n");
}

TEST(TovcOpenTest, LaunchStartsTheDesktopProgram) {
  ScratchFolder folder;
  const EnvGuard tmpdir("TMPDIR", folder.Path());
  const std::string fake = InstallFake(folder.Path());
  {
    const EnvGuard gui("TOVC_GUI", fake);
    // An old value inherited from the environment must be replaced by the current folder.
    const EnvGuard launchDir("TOVC_LAUNCH_DIR", "/stale");
    const std::string handoff = folder / "tovc-open-0123456789abcdef.json";
    WriteBytes(handoff, "{}");
    const auto launched = TovcOpen::Launch(handoff);
    EXPECT_TRUE(launched.Delivered);
    EXPECT_EQ(launched.Error, std::nullopt);
    const auto record = WaitForRecord(folder.Path());
    ASSERT_TRUE(record);
    // The path follows "--tovc-open" as an argument of its own.
    EXPECT_EQ(RecordArgs(*record), (std::vector<std::string>{"--tovc-open", handoff}));
    EXPECT_EQ(RecordValue(*record, "launchdir"), Cwd());
    // The program runs on after tovc has ended, so it keeps none of the caller's three streams.
    EXPECT_EQ(RecordValue(*record, "stdin"), "/dev/null");
    EXPECT_EQ(RecordValue(*record, "stdout"), "/dev/null");
    EXPECT_EQ(RecordValue(*record, "stderr"), "/dev/null");
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);

    ::unlink((folder / "fakegui.record").c_str());
    // Without a hand-over file there is no "--tovc-open" either; the program is started with no
    // arguments.
    EXPECT_TRUE(TovcOpen::Launch(std::nullopt).Delivered);
    const auto bare = WaitForRecord(folder.Path());
    ASSERT_TRUE(bare);
    EXPECT_EQ(RecordValue(*bare, "argc"), "0");
  }
  {
    // A path with shell characters stays one argument.
    const std::string odd = InstallFake(folder.Path(), "fake gui $(x) `y`;'z'");
    // The program's own path holds spaces, quotes and substitutions. It starts only if the path
    // goes to exec directly and not through a shell.
    const EnvGuard gui("TOVC_GUI", odd);
    ::unlink((folder / "fakegui.record").c_str());
    EXPECT_TRUE(TovcOpen::Launch(std::string("/a b/$(c)")).Delivered);
    const auto record = WaitForRecord(folder.Path());
    ASSERT_TRUE(record);
    EXPECT_EQ(RecordArgs(*record), (std::vector<std::string>{"--tovc-open", "/a b/$(c)"}));
  }
  {
    const EnvGuard gui("TOVC_GUI", folder / "missing");
    // The caller gets a reason as text and no exception, so it can still remove the hand-over
    // file.
    const auto launched = TovcOpen::Launch(std::nullopt);
    EXPECT_FALSE(launched.Delivered);
    EXPECT_EQ(launched.Error, kNotFound);
  }
}

TEST(TovcOpenTest, LaunchWithoutAWorkingFolderLeavesTheVariableOut) {
  ScratchFolder folder;
  const std::string fake = InstallFake(folder.Path());
  const std::string gone = folder / "gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  // Changing into a folder and deleting it would upset the other tests of this process, so a child
  // does it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TOVC_GUI", fake.c_str(), 1);
    ::setenv("TOVC_LAUNCH_DIR", "/stale", 1);
    // Once the current folder is removed, getcwd fails, which is the case under test.
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(3);
    ::_exit(TovcOpen::Launch(std::nullopt).Delivered ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto record = WaitForRecord(folder.Path());
  ASSERT_TRUE(record);
  // The old "/stale" is taken out as well; passing it on would point the desktop program at a
  // wrong folder.
  EXPECT_EQ(RecordValue(*record, "launchdir"), "<unset>");
}

// ---------------------------------------------------------------------------
// Finding the desktop program

TEST(GuiLocatorTest, SearchOrder) {
  ScratchFolder folder;
  // Creates a file with its parent folders and returns its path, so each call adds one candidate
  // to the search.
  const auto make = [&](const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(folder / relative).parent_path());
    WriteBytes(folder / relative, "x");
    return folder / relative;
  };
  const std::string self = make("bin/tovc");
  // TOVC_GUI, the path of tovc itself, and the home folder. Candidates are added from the last
  // choice to the first, so each new one must displace the one found before.
  GuiLocator::Places places{std::nullopt, self, folder / "home"};
  EXPECT_EQ(GuiLocator::Find(places), std::nullopt);

  const std::string bundle2 = make("home/Applications/Tovrel Pro.app/Contents/MacOS/PlenvarJP");
  EXPECT_EQ(GuiLocator::Find(places), bundle2);
  const std::string bundle1 = make("home/Applications/Tovrel.app/Contents/MacOS/PlenvarJP");
  EXPECT_EQ(GuiLocator::Find(places), bundle1);

  ::mkdir((folder / "bin/PlenvarJP").c_str(), 0700);  // a folder is no program
  // "PlenvarJP" comes first among the names beside tovc, but a folder of that name is skipped and
  // the search goes on to the bundles.
  EXPECT_EQ(GuiLocator::Find(places), bundle1);
  const std::string pro = make("bin/Tovrel Pro.exe");
  // A program beside tovc wins over both bundles in the home folder, even under one of the later
  // names.
  EXPECT_EQ(GuiLocator::Find(places), pro);
  const std::string tovrel = make("bin/Tovrel");
  EXPECT_EQ(GuiLocator::Find(places), tovrel);
  const std::string exe = make("bin/PlenvarJP.exe");
  EXPECT_EQ(GuiLocator::Find(places), exe);

  // Never tovc itself, should it carry one of the names.
  GuiLocator::Places selfNamed{std::nullopt, exe, std::nullopt};
  // Here tovc itself is "PlenvarJP.exe", so the search passes over it and takes the next name,
  // "Tovrel". Otherwise tovc would start itself.
  EXPECT_EQ(GuiLocator::Find(selfNamed), tovrel);

  // TOVC_GUI is the only place searched when set.
  places.Gui = folder / "elsewhere";
  // The file does not exist yet, and no other candidate is used in its place.
  EXPECT_EQ(GuiLocator::Find(places), std::nullopt);
  const std::string chosen = make("elsewhere");
  EXPECT_EQ(GuiLocator::Find(places), chosen);

  // The names beside tovc, in order.
  std::vector<std::string> names;
  // The list of names ends with a null pointer.
  for (const char* const* name = GuiLocator::ExecutableNames(); *name != nullptr; ++name) names.emplace_back(*name);
  EXPECT_EQ(names, (std::vector<std::string>{"PlenvarJP", "PlenvarJP.exe", "Tovrel", "Tovrel.exe", "Tovrel Pro",
                                             "Tovrel Pro.exe"}));
}

TEST(GuiLocatorTest, CurrentPlaces) {
  {
    const EnvGuard gui("TOVC_GUI", "");
    const auto places = GuiLocator::CurrentPlaces();
    EXPECT_EQ(places.Gui, std::nullopt);
    ASSERT_TRUE(places.Self);
    // Self is the running executable, here the test program, so renaming that program needs a
    // change here.
    EXPECT_TRUE(places.Self->ends_with("/tovc_tests")) << *places.Self;
  }
  const EnvGuard gui("TOVC_GUI", "/x/y");
  EXPECT_EQ(GuiLocator::CurrentPlaces().Gui, "/x/y");
}

// ---------------------------------------------------------------------------
// Run in-process, with commands replaced

class OpenRunTest : public ::testing::Test {
 protected:
  OpenRunTest()
      : tmpdir_("TMPDIR", folder_ / "tmp"), gui_("TOVC_GUI", folder_ / "fakegui") {
    ::mkdir((folder_ / "tmp").c_str(), 0700);
    // Installed under its default name, the one that gui_ already points to.
    InstallFake(folder_.Path());
  }
  void SetUp() override {
    // Tests overwrite entries of the process-wide command table; TearDown puts the copy back so
    // that later tests get the real commands.
    saved_ = Program::Commands();
    savedOverride_ = engine::VelkorDesktop::AppDataDirectoryOverride();
    // Keeps the tests away from the app data of the user who runs them.
    engine::VelkorDesktop::SetAppDataDirectoryOverride(folder_ / "appdata");
  }
  void TearDown() override {
    Program::Commands() = saved_;
    engine::VelkorDesktop::SetAppDataDirectoryOverride(savedOverride_);
  }

  struct Outcome {
    TovcOpen::RunResult Run;
    std::string Out;
    std::string Err;
    std::string Usage;  // the message of a refusal
  };

  // Runs the command in this process and gathers what a caller would see. A refusal leaves Run at
  // its default and fills Usage; another exception leaves through the caller.
  static Outcome RunOpen(const std::vector<std::string>& args, bool quiet = false) {
    Outcome outcome;
    std::ostringstream out;
    StderrCatcher err;
    try {
      // Declared inside the try block so that the console is put back on an exception too, before
      // the output is read.
      const auto restore = TovcConsole::Redirect(out);
      outcome.Run = TovcOpen::Run(args, quiet);
    } catch (const UsageException& e) {
      outcome.Usage = e.what();
    }
    outcome.Err = err.Stop();
    outcome.Out = out.str();
    return outcome;
  }

  // Makes command print text and end with code; records what it saw.
  void Replace(const std::string& command, std::string text, int code) {
    // The entry holds a pointer to the fixture, so it must not outlive the test; restoring the
    // table in TearDown sees to that.
    Program::Commands()[command] = [this, text, code](const TovcArgs& args, const std::vector<std::string>& p) {
      seenPositionals_ = p;
      seenJson_ = args.Json();
      // Read while the command runs, because the flag is cleared again by the time Run returns.
      seenRunning_ = TovcOpen::Running.load();
      TovcConsole::Out() << text;
      return code;
    };
  }

  std::string Tmp() const { return folder_ / "tmp"; }

  // Must stay above the two guards: members are built in the order of declaration, and both guards
  // take paths from folder_.
  ScratchFolder folder_;
  EnvGuard tmpdir_;
  EnvGuard gui_;
  std::map<std::string, Program::CommandEntry, std::less<>> saved_;
  std::optional<std::string> savedOverride_;
  std::vector<std::string> seenPositionals_;
  bool seenJson_ = false;
  bool seenRunning_ = false;
};

TEST_F(OpenRunTest, Refusals) {
  bool ran = false;
  for (const auto& name : Program::CommandNames()) {
    // Every command is replaced by one that only notes that it ran, so a refusal that comes too
    // late shows up in ran.
    Program::Commands()[std::string(name)] = [&ran](const TovcArgs&, const std::vector<std::string>&) {
      ran = true;
      return 0;
    };
  }
  const std::string json = "-open は --json・--log と一緒には使えません";
  const std::string file = "-open は --file（多数点）と一緒には使えません（1 地点で使ってください）";
  // A first word that is no command counts as a file, so "a.csv --json" is refused like a check.
  // The space behind "acrs" in its message is where the missing subcommand would stand.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"check", "a.csv", "--json"}, json},
      {{"check", "a.csv", "--log", "l.csv"}, json},
      {{"a.csv", "--json"}, json},
      {{"--dry-run"}, "-open のあとにコマンドかファイルを書いてください（例 tovc -open check a.dxf）"},
      {{"acrs"}, "-open はこのコマンドでは使えません（acrs ）"},
      {{"acrs", "set", "a.csv", "--crs", "jgd2011"}, "-open はこのコマンドでは使えません（acrs set）"},
      {{"acrs", "apply", "r.json"}, "-open はこのコマンドでは使えません（acrs apply）"},
      {{"quake"}, "tovc quake list|at|max|map"},
      {{"quake", "foo"}, "tovc quake list|at|max|map"},
      {{"geoid", "max"},
       "-open は geoid max（ジオイドの新旧差の全国の最大）では使えません。その地点を tovc geoid <緯度> <経度> "
       "--from jgd2011 -open で開いてください"},
      {{"inspect", "--file", "p.csv"}, file},
      {{"quake", "at", "--file", "p.csv"}, file},
      {{"geoid", "--file", "p.csv"}, file},
      {{"check", "--bogus"}, "知らないオプションです: --bogus（tovc --help）"},
  };
  for (const auto& c : cases) {
    const auto r = RunOpen(c.args);
    EXPECT_EQ(r.Usage, c.message) << c.args.front();
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(HandoffFiles(Tmp()).empty());
  // Nothing signals that a program was not started, so the test gives it 200 ms to appear.
  EXPECT_FALSE(WaitForRecord(folder_.Path(), 200));
  // An empty "--file" or "--log" is no request of them.
  EXPECT_EQ(RunOpen({"inspect", "--file", "", "--log", ""}, true).Usage, "");
  // The same fake does start for an accepted request, so the absence above means something.
  EXPECT_TRUE(WaitForRecord(folder_.Path()));
}

TEST_F(OpenRunTest, HandsOverTheResult) {
  // Holds coordinates that must be taken out and an "open" member that must be replaced.
  const std::string printed =
      R"({"tovc":"1","command":"check","exit":1,"dryRun":true,"files":[{"file":"sub/a.csv","status":"failed","error":"e"}],)"
      R"("result":{"points":[{"key":"p","old":[1],"new":[2],"d":1.5}]},"open":"mine"})"
      "\n";
  Replace("check", printed, 1);
  const auto r = RunOpen({"check", "sub/a.csv", "--from", "jgd2011:jp:9", "--", "-x"});
  EXPECT_EQ(r.Usage, "");
  // The request has no "--json"; Run sets it so that the command prints something that can be
  // handed over.
  EXPECT_TRUE(seenJson_);
  EXPECT_TRUE(seenRunning_);
  EXPECT_FALSE(TovcOpen::Running.load());
  // After "--", "-x" is a positional like the file name and not an unknown option.
  EXPECT_EQ(seenPositionals_, (std::vector<std::string>{"sub/a.csv", "-x"}));
  // A check that ended with 1 is still shown, since the file's failure is part of its result. The
  // same code from measure opens nothing in FailureMessages.
  EXPECT_EQ(r.Run.Exit, 1);
  // The message names the file without its folder: "sub/a.csv" becomes "a.csv".
  EXPECT_EQ(r.Out, "画面で開きました: a.csv\n");
  EXPECT_EQ(r.Err, "");
  const auto names = HandoffFiles(Tmp());
  ASSERT_EQ(names.size(), 1u);
  const std::string path = Tmp() + "/" + names.front();
  // The caller gets a short summary with the path of the hand-over; the full result is only in the
  // file.
  EXPECT_EQ(r.Run.Result.dump(),
            Json({{"tovc", "1"}, {"command", "check"}, {"exit", 1}, {"handoff", path}, {"opened", true},
                  {"message", "画面で開きました: a.csv"}})
                .dump());
  // The expected file is built from the printed text: coordinates out, the command's own "open"
  // out, and in its place the request with its working folder, positionals, options and flags.
  Json expected = Json::parse(printed);
  expected["result"]["points"][0].erase("old");
  expected["result"]["points"][0].erase("new");
  expected.erase("open");
  expected["open"] = Json::parse(R"({"version":1,"cwd":")" + Cwd() +
                                 R"(","command":"check","args":{"positionals":["sub/a.csv","-x"],)"
                                 R"("options":{"--from":"jgd2011:jp:9"},"flags":[]}})");
  EXPECT_EQ(ReadBytes(path), JsonOut::Serialize(expected));
  EXPECT_EQ(support::testing::ModeOf(path), 0600u);
  const auto record = WaitForRecord(folder_.Path());
  ASSERT_TRUE(record);
  EXPECT_EQ(RecordArgs(*record), (std::vector<std::string>{"--tovc-open", path}));
  EXPECT_EQ(RecordValue(*record, "mode"), "600");
}

TEST_F(OpenRunTest, AFileAloneIsChecked) {
  Replace("check", R"({"tovc":"1","command":"check","exit":0})", 0);
  // "--from" takes a value and lands in the options; "--dms" takes none and lands in the flags.
  const auto r = RunOpen({"a.csv", "--from", "jgd2011:jp:9", "--dms"}, true);
  EXPECT_EQ(seenPositionals_, std::vector<std::string>{"a.csv"});
  EXPECT_EQ(r.Out, "");
  // The replaced command names no file in its result, so the message falls back to the command's
  // key. It is in the result although quiet printed nothing.
  EXPECT_EQ(r.Run.Result["message"], "画面で開きました: check");
  const auto names = HandoffFiles(Tmp());
  ASSERT_EQ(names.size(), 1u);
  const Json handed = Json::parse(ReadBytes(Tmp() + "/" + names.front()));
  EXPECT_EQ(handed["open"]["command"], "check");
  EXPECT_EQ(handed["open"]["args"].dump(),
            R"({"positionals":["a.csv"],"options":{"--from":"jgd2011:jp:9"},"flags":["--dms"]})");
  EXPECT_TRUE(WaitForRecord(folder_.Path()));
}

TEST_F(OpenRunTest, CommandKeys) {
  // acrs and quake join their subcommand to the key, since each subcommand has a result of its
  // own. The word after "list" is only an argument, so the key stays "list".
  const struct {
    std::vector<std::string> args;
    std::string command;
    std::string key;
  } cases[] = {
      {{"acrs", "show", "a.csv"}, "acrs", "acrs_show"},
      {{"acrs", "audit", "*.csv"}, "acrs", "acrs_audit"},
      {{"quake", "list"}, "quake", "quake_list"},
      {{"quake", "map", "--event", "x"}, "quake", "quake_map"},
      {{"list", "formats"}, "list", "list"},
      {{"info"}, "info", "info"},
  };
  for (const auto& c : cases) {
    Replace(c.command, "{}", 0);
    const auto r = RunOpen(c.args, true);
    EXPECT_EQ(r.Run.Result["command"], c.key);
    EXPECT_EQ(r.Run.Result["message"], "画面で開きました: " + c.key);
    // The record is removed after each row; otherwise the next row would find the old one at once.
    EXPECT_TRUE(WaitForRecord(folder_.Path()));
    ::unlink((folder_ / "fakegui.record").c_str());
  }
}

TEST_F(OpenRunTest, RunningIsClearedWhenTheCommandThrows) {
  // The table holds functions that return int, so the return type is spelled out for a lambda that
  // only throws.
  Program::Commands()["measure"] = [](const TovcArgs&, const std::vector<std::string>&) -> int {
    EXPECT_TRUE(TovcOpen::Running.load());
    throw std::runtime_error("boom");
  };
  const auto r = RunOpen({"measure", "distance"});
  // A flag left set would make every later command of the process look as if it ran for "-open".
  EXPECT_FALSE(TovcOpen::Running.load());
  EXPECT_EQ(r.Run.Exit, 1);
  EXPECT_EQ(r.Run.Result.dump(),
            R"({"tovc":"1","command":"measure","exit":1,"opened":false,"error":"Exception: boom"})");
  // The remark that the screen was not opened is added to the printed line alone, not to the error
  // member of the result.
  EXPECT_EQ(r.Err, "tovc: Exception: boom（画面は開きませんでした）\n");
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(HandoffFiles(Tmp()).empty());
  EXPECT_FALSE(WaitForRecord(folder_.Path(), 200));
}

TEST_F(OpenRunTest, FailureMessages) {
  // The error text is the result's own "error", else the first error among its files, else the
  // exit code in words. Output that is not JSON serves as the text itself, with outer spaces
  // removed. A status is copied only when it is a string: "x" is kept and 7 is dropped.
  const struct {
    const char* command;
    std::string printed;
    int code;
    std::string result;
  } cases[] = {
      {"measure", R"({"tovc":"1","command":"measure","exit":1,"error":"e","status":"x"})", 1,
       R"({"tovc":"1","command":"measure","exit":1,"opened":false,"error":"e","status":"x"})"},
      {"measure", R"({"files":[{"file":"a"},{"error":"fe"}],"status":7})", 3,
       R"({"tovc":"1","command":"measure","exit":3,"opened":false,"error":"fe"})"},
      {"geometry", "null", 1, R"({"tovc":"1","command":"geometry","exit":1,"opened":false,"error":"終了コード 1"})"},
      {"diff", "  not json \n", 1, R"({"tovc":"1","command":"diff","exit":1,"opened":false,"error":"not json"})"},
      {"diff", "", 1, R"({"tovc":"1","command":"diff","exit":1,"opened":false,"error":""})"},
      {"check", R"({"error":"usage"})", 2, R"({"tovc":"1","command":"check","exit":2,"opened":false,"error":"usage"})"},
  };
  for (const auto& c : cases) {
    Replace(c.command, c.printed, c.code);
    const auto r = RunOpen({c.command, "x"}, true);
    EXPECT_EQ(r.Run.Exit, c.code);
    EXPECT_EQ(r.Run.Result.dump(), c.result);
    // The rows run quietly, so the failure is reported through the result alone.
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_TRUE(HandoffFiles(Tmp()).empty());
}

TEST_F(OpenRunTest, TextThatIsNotJsonIsHandedOverInAnEnvelope) {
  // Exit 0 with text that is not JSON still counts as a success: the trimmed text travels in an
  // envelope of its own as "error".
  Replace("check", "  oops \n", 0);
  const auto r = RunOpen({"check", "a.csv"}, true);
  EXPECT_EQ(r.Run.Exit, 0);
  const auto names = HandoffFiles(Tmp());
  ASSERT_EQ(names.size(), 1u);
  const Json handed = Json::parse(ReadBytes(Tmp() + "/" + names.front()));
  Json envelope = handed;
  envelope.erase("open");
  EXPECT_EQ(envelope.dump(), R"({"tovc":"1","command":"check","exit":0,"error":"oops"})");
  EXPECT_TRUE(WaitForRecord(folder_.Path()));
}

TEST_F(OpenRunTest, NotDeliveredRemovesTheFile) {
  // Overrides the fixture's guard for this test and is undone before it, in reverse order.
  const EnvGuard gui("TOVC_GUI", folder_ / "missing");
  Replace("check", "{}", 0);
  const auto r = RunOpen({"check", "a.csv"});
  // The command itself ended with 0; the failed delivery makes it 1.
  EXPECT_EQ(r.Run.Exit, 1);
  EXPECT_EQ(r.Run.Result.dump(), Json({{"tovc", "1"}, {"command", "check"}, {"exit", 1}, {"opened", false},
                                       {"error", kNotFound}})
                                     .dump());
  EXPECT_EQ(r.Err, std::string("tovc: ") + kNotFound + "\n");
  // Nobody will come to read the file, so leaving it would keep the user's data in the temporary
  // folder.
  EXPECT_TRUE(HandoffFiles(Tmp()).empty());
}

TEST_F(OpenRunTest, OpenAlone) {
  const auto r = RunOpen({});
  EXPECT_EQ(r.Run.Exit, 0);
  EXPECT_EQ(r.Run.Result.dump(),
            R"({"tovc":"1","command":"open","exit":0,"opened":true,"message":"Tovrel の画面を開きました"})");
  EXPECT_EQ(r.Out, "Tovrel の画面を開きました\n");
  const auto record = WaitForRecord(folder_.Path());
  ASSERT_TRUE(record);
  EXPECT_EQ(RecordValue(*record, "argc"), "0");
}

TEST_F(OpenRunTest, UnwritableTemporaryFolderIsRaised) {
  const EnvGuard tmpdir("TMPDIR", folder_ / "missing");
  Replace("check", "{}", 0);
  const auto start = [] {
    // Caught only so that the output stays out of the test log; the exception is what counts.
    std::ostringstream out;
    const auto restore = TovcConsole::Redirect(out);
    TovcOpen::Run({"check", "a.csv"}, true);
  };
  // An exception from the command becomes a result with exit 1, but one from writing the hand-over
  // reaches the caller of Run.
  EXPECT_THROW(start(), std::system_error);
  EXPECT_FALSE(WaitForRecord(folder_.Path(), 200));
}

TEST_F(OpenRunTest, PointHandsOverTheRequestAndComputesNothing) {
  // Sets the engine back so that the count of opened packs below starts at zero.
  engine::testing::ResetEngineForTests();
  const auto r = RunOpen({"point", "35.681236", "139.767125", "--from", "jgd2011", "--to", "jgd2011:jp:9"});
  EXPECT_EQ(r.Usage, "");
  EXPECT_EQ(r.Run.Exit, 0);
  const auto names = HandoffFiles(Tmp());
  ASSERT_EQ(names.size(), 1u);
  // The options keep what the user typed, while "from", "to" and "values" hold the parsed form:
  // "jgd2011" becomes "jgd2011:geographic" and the coordinates become numbers. A height that was
  // not given is null.
  const Json expected = Json::parse(
      R"({"tovc": "1", "command": "point", "exit": 0, "open": {"version": 1, "cwd": ")" + Cwd() +
      R"(", "command": "point", "args": {"positionals": ["35.681236", "139.767125"], )"
      R"("options": {"--from": "jgd2011", "--to": "jgd2011:jp:9"}, "flags": [], "from": "jgd2011:geographic", )"
      R"("to": ["jgd2011:jp:9"], "values": [35.681236, 139.767125], "height": null, "heightKind": "ellipsoidal"}}})");
  EXPECT_EQ(ReadBytes(Tmp() + "/" + names.front()), JsonOut::Serialize(expected));
  // No data pack was opened, so the point was not converted here; that is left to the desktop
  // program.
  EXPECT_EQ(engine::testing::PackOpenCount(), 0);
  EXPECT_TRUE(WaitForRecord(folder_.Path()));
}

TEST_F(OpenRunTest, PointRefusalStartsNothing) {
  // "--from" is missing. The request is checked in full before the hand-over is written, so no
  // file is left to remove.
  const auto r = RunOpen({"point", "1", "2", "--to", "jgd2011"});
  EXPECT_EQ(r.Usage,
            "入力の座標系 --from がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・"
            "jgd2011:utm:54・epsg:6677）");
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(HandoffFiles(Tmp()).empty());
  EXPECT_FALSE(WaitForRecord(folder_.Path(), 200));
}

// ---------------------------------------------------------------------------
// The program

class OpenCliTest : public ::testing::Test {
 protected:
  // The fake sits in the work folder, and that is where Record looks for what it wrote.
  OpenCliTest() { fake_ = InstallFake(env_.Work()); }

  testing::RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    // Goes in front so that a TOVC_GUI passed by the test comes later and takes effect, as the
    // tests with a missing program need.
    env.insert(env.begin(), "TOVC_GUI=" + fake_);
    return env_.Run(args, env);
  }
  // The long default covers a slow start; tests that expect no record pass a short time, because
  // they wait it out in full.
  std::optional<std::vector<std::string>> Record(int ms = 5000) { return WaitForRecord(env_.Work(), ms); }
  void ForgetRecord() { ::unlink((env_.Work() + "/fakegui.record").c_str()); }
  // The fake was started on a private hand-over file of the temporary folder.
  void ExpectHandedAFile(const std::vector<std::string>& record) const {
    const auto handed = RecordArgs(record);
    // Stops before the entries are read if the fake got no path. It leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], "--tovc-open");
    EXPECT_TRUE(std::regex_match(handed[1], std::regex("^" + env_.Tmp() + "/tovc-open-[0-9a-f]{16}\\.json$")))
        << handed[1];
    EXPECT_EQ(RecordValue(record, "mode"), "600");
  }

  CliEnvironment env_;
  std::string fake_;
};

TEST_F(OpenCliTest, OpenAlone) {
  const auto r = Run({"-open"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out, "Tovrel の画面を開きました\n");
  EXPECT_EQ(r.Err, "");
  const auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(RecordValue(*record, "argc"), "0");
  // The test process has another working folder; what counts is the one in which tovc was run.
  EXPECT_EQ(RecordValue(*record, "launchdir"), env_.Work());
}

TEST_F(OpenCliTest, HandsOverInEverySpelling) {
  const std::vector<std::vector<std::string>> spellings{
      {"-open", "list", "formats"}, {"list", "formats", "-open"}, {"--open", "list", "formats"}};
  for (const auto& args : spellings) {
    // Without this the second spelling would be judged by the record of the first.
    ForgetRecord();
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "画面で開きました: list\n");
    EXPECT_EQ(r.Err, "");
    const auto record = Record();
    ASSERT_TRUE(record);
    ExpectHandedAFile(*record);
    EXPECT_EQ(RecordValue(*record, "launchdir"), env_.Work());
    // The fake's own copy of the file it was given, so this is what the desktop program would have
    // read.
    const Json copy = Json::parse(ReadBytes(env_.Work() + "/fakegui.handed"));
    EXPECT_EQ(copy["command"], "list");
    EXPECT_EQ(copy["exit"], 0);
    EXPECT_TRUE(copy["formats"].is_array());
    EXPECT_EQ(copy.back().dump(), R"({"version":1,"cwd":")" + env_.Work() +
                                      R"(","command":"list","args":{"positionals":["formats"],"options":{},"flags":[]}})");
    // The request is appended behind the members of the command's own result.
    EXPECT_EQ(std::prev(copy.end()).key(), "open");
  }
}

TEST_F(OpenCliTest, DesktopProgramMissing) {
  const auto r = Run({"-open", "list", "formats"}, {"TOVC_GUI=" + env_.Work() + "/missing"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, std::string("tovc: ") + kNotFound + "\n");
  EXPECT_TRUE(HandoffFiles(env_.Tmp()).empty());
}

TEST_F(OpenCliTest, FoundBesideACopyOfTovc) {
  const std::string bin = env_.Work() + "/bin";
  ::mkdir(bin.c_str(), 0700);
  // The search looks beside the running executable, so tovc is copied next to a fake of its own.
  std::filesystem::copy_file(TOVC_EXE, bin + "/tovc");
  ::chmod((bin + "/tovc").c_str(), 0755);
  InstallFake(bin, "PlenvarJP");
  // Goes around Run, which would set TOVC_GUI and so rule out the search beside tovc.
  const auto r = env_.RunProgram(bin + "/tovc", {"-open"}, {"TOVC_GUI"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const auto record = WaitForRecord(bin);
  ASSERT_TRUE(record);
  EXPECT_EQ(RecordValue(*record, "argc"), "0");
}

TEST_F(OpenCliTest, Refusals) {
  const std::string json = "-open は --json・--log と一緒には使えません";
  const std::string file = "-open は --file（多数点）と一緒には使えません（1 地点で使ってください）";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-open", "check", "a.csv", "--json"}, json},
      {{"-open", "check", "a.csv", "--log", "l.csv"}, json},
      {{"-open", "--dry-run"}, "-open のあとにコマンドかファイルを書いてください（例 tovc -open check a.dxf）"},
      {{"-open", "acrs"}, "-open はこのコマンドでは使えません（acrs ）"},
      {{"-open", "acrs", "set", "a.csv", "--crs", "jgd2011"}, "-open はこのコマンドでは使えません（acrs set）"},
      {{"-open", "quake"}, "tovc quake list|at|max|map"},
      {{"-open", "quake", "foo"}, "tovc quake list|at|max|map"},
      {{"-open", "geoid", "max"},
       "-open は geoid max（ジオイドの新旧差の全国の最大）では使えません。その地点を tovc geoid <緯度> <経度> "
       "--from jgd2011 -open で開いてください"},
      {{"-open", "inspect", "--file", "p.csv"}, file},
      {{"-open", "quake", "at", "--file", "p.csv"}, file},
      {{"-open", "mcp"}, "-open はこのコマンドでは使えません（mcp）"},
  };
  for (const auto& c : cases) {
    const auto r = Run(c.args);
    // A refusal ends with 2 and one line on standard error, the message of the in-process test
    // behind "tovc: ".
    EXPECT_EQ(r.Exit, 2) << c.message;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tovc: " + c.message + "\n");
  }
  EXPECT_TRUE(HandoffFiles(env_.Tmp()).empty());
  // One wait after the loop covers every row, since nothing deletes the record in between.
  EXPECT_FALSE(Record(300));
}

TEST_F(OpenCliTest, FailedCommandIsNotShown) {
  const auto r = Run({"-open", "list", "nosuch"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Out, "");
  // The command's own error, followed by the remark that the screen was not opened.
  EXPECT_EQ(r.Err, "tovc: 知らない一覧です: nosuch（formats か crs）（画面は開きませんでした）\n");
  EXPECT_TRUE(HandoffFiles(env_.Tmp()).empty());
  EXPECT_FALSE(Record(300));
}

TEST_F(OpenCliTest, HelpOfOpen) {
  const std::string help = Help::For("open");
  EXPECT_TRUE(help.starts_with("tovc -open [<コマンド>…] ／ tovc <コマンド>… -open"));
  // A help option wins over the command beside it, wherever "-open" stands. The plain word "open"
  // is accepted too when help is asked for.
  for (const auto& args : {std::vector<std::string>{"-open", "list", "formats", "--help"},
                           std::vector<std::string>{"open", "--help"}, std::vector<std::string>{"-h", "--open"}}) {
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, help);
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_FALSE(Record(300));
}

TEST_F(OpenCliTest, TemporaryFolderMissing) {
  const std::string missing = env_.Work() + "/missing";
  const auto r = Run({"-open", "list", "formats"}, {"TMPDIR=" + missing});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  // The rest of the name is random, so only the beginning of the line can be compared.
  EXPECT_TRUE(r.Err.starts_with("tovc: " + missing + "/tovc-open-")) << r.Err;
  EXPECT_EQ(testing::CountLines(r.Err), 1);
  EXPECT_FALSE(Record(300));
}

// With the file commands themselves.
class OpenFileCliTest : public OpenCliTest {
 protected:
  // The fake is already installed by the base constructor, so this SetUp only has to add the input
  // file.
  void SetUp() override { WriteBytes(env_.Work() + "/a.csv", "name,X,Y\nP1,0,0\nP2,100.5,-200.25\n"); }
};

TEST_F(OpenFileCliTest, CheckIsHandedOverInEverySpelling) {
  // The last two spellings name no command: a file alone is checked, and the request they hand
  // over is the same as with "check" written out.
  const std::vector<std::vector<std::string>> spellings{
      {"-open", "check", "a.csv", "--from", "jgd2011:jp:9"},
      {"check", "a.csv", "--from", "jgd2011:jp:9", "-open"},
      {"--open", "a.csv", "--from", "jgd2011:jp:9"},
      {"-open", "a.csv", "--from", "jgd2011:jp:9"}};
  for (const auto& args : spellings) {
    ForgetRecord();
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "画面で開きました: a.csv\n");
    EXPECT_EQ(r.Err, "");
    const auto record = Record();
    ASSERT_TRUE(record);
    ExpectHandedAFile(*record);
    EXPECT_EQ(RecordValue(*record, "launchdir"), env_.Work());
    const Json copy = Json::parse(ReadBytes(env_.Work() + "/fakegui.handed"));
    std::vector<std::string> keys;
    for (auto it = copy.begin(); it != copy.end(); ++it) keys.push_back(it.key());
    // Also fixes the order of the members, with the request at the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "dryRun", "summary", "files", "open"}));
    EXPECT_EQ(copy["command"], "check");
    EXPECT_EQ(copy["exit"], 0);
    EXPECT_EQ(copy["open"].dump(), R"({"version":1,"cwd":")" + env_.Work() +
                                       R"(","command":"check","args":{"positionals":["a.csv"],)"
                                       R"("options":{"--from":"jgd2011:jp:9"},"flags":[]}})");
  }
}

TEST_F(OpenFileCliTest, Outcomes) {
  WriteBytes(env_.Work() + "/bad.xyz", "x");
  const auto missingGui = Run({"-open", "check", "a.csv"}, {"TOVC_GUI=" + env_.Work() + "/missing"});
  EXPECT_EQ(missingGui.Exit, 1);
  EXPECT_EQ(missingGui.Err, std::string("tovc: ") + kNotFound + "\n");
  EXPECT_TRUE(HandoffFiles(env_.Tmp()).empty());

  const auto convert = Run({"-open", "convert", "a.csv"});
  EXPECT_EQ(convert.Exit, 2);
  EXPECT_EQ(convert.Out, "");
  EXPECT_EQ(convert.Err, "tovc: 出力形式 --to がありません（形式は tovc list formats）（画面は開きませんでした）\n");

  // After "--", "-open" is a file name. This is an ordinary check that finds no such file, so the
  // remark about the screen is absent.
  const auto dashed = Run({"check", "--", "-open"});
  EXPECT_EQ(dashed.Exit, 2);
  EXPECT_EQ(dashed.Err, "tovc: 当たるファイルがありません: -open\n");
  EXPECT_TRUE(HandoffFiles(env_.Tmp()).empty());
  // Covers the three runs above and has to come before the next one, which does start the fake.
  EXPECT_FALSE(Record(300));

  const auto bad = Run({"-open", "check", "bad.xyz"});
  // The check's own code is passed on although the screen was opened: the unsupported file is
  // shown as a failed entry.
  EXPECT_EQ(bad.Exit, 1);
  EXPECT_EQ(bad.Out, "画面で開きました: bad.xyz\n");
  EXPECT_TRUE(Record());

  const auto help = Run({"-open", "check", "a.csv", "--help"});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(help.Out, Help::For("open"));
}

// An audit of more files than one page: the hand-over carries every row, not
// the first page of 20 that "--json" gives on its own.
TEST_F(OpenCliTest, AuditIsHandedOverWhole) {
  const std::string csv = testing::kPlaneCsv;
  std::vector<std::string> names;
  // Two digits throughout, "f01" to "f45", so that the order by name is also the order by number.
  // 45 files would take three pages of 20.
  for (int i = 1; i <= 45; ++i) names.push_back((i < 10 ? "f0" : "f") + std::to_string(i) + ".csv");
  for (const auto& name : names) WriteBytes(env_.Work() + "/" + name, csv);

  // No sidecar and no reference: every file lacks information, exit 3, which
  // an audit still hands over.
  const auto r = Run({"-open", "acrs", "audit", "f*.csv"});
  EXPECT_EQ(r.Exit, 3) << r.Err;
  EXPECT_EQ(r.Out, "画面で開きました: f01.csv\n");
  EXPECT_EQ(r.Err, "");
  const auto record = Record();
  ASSERT_TRUE(record);
  ExpectHandedAFile(*record);

  const Json copy = Json::parse(ReadBytes(env_.Work() + "/fakegui.handed"));
  std::vector<std::string> keys;
  for (auto it = copy.begin(); it != copy.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "operation", "summary", "files", "open"}));
  EXPECT_EQ(copy["command"], "acrs");
  EXPECT_EQ(copy["exit"], 3);
  EXPECT_EQ(copy["operation"], "audit");
  EXPECT_EQ(copy["summary"].dump(), R"({"files":45,"ok":0,"missing":45,"invalid":0,"failed":0})");
  const Json& files = copy["files"];
  ASSERT_EQ(files.size(), 45u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The rows carry full paths in order of name, while the request below keeps the pattern
    // "f*.csv" as it was typed.
    EXPECT_EQ(files[i]["file"], env_.Work() + "/" + names[i]);
    EXPECT_EQ(files[i]["status"], "missing_parameters");
  }
  EXPECT_EQ(copy["open"].dump(), R"({"version":1,"cwd":")" + env_.Work() +
                                     R"(","command":"acrs_audit","args":{"positionals":["audit","f*.csv"],)"
                                     R"("options":{},"flags":[]}})");
}

// The channel, served by the test on the name the desktop program would use.
class OpenChannelCliTest : public OpenCliTest {
 protected:
  std::string SocketPath() const {
    const passwd* entry = ::getpwuid(::geteuid());
    const std::string account = entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
    const std::string real = std::filesystem::canonical(fake_).string();
    // Has to match the name that tovc works out: the first 16 hex digits of a SHA-256 over the
    // account name, a newline and the resolved path of the desktop program. A user without an
    // account entry counts by number. Another user or another copy of the program therefore gets
    // another socket.
    return env_.Tmp() + "/CoreFxPipe_tovco-" + testing::Sha256Hex(account + "\n" + real).substr(0, 16);
  }
};

TEST_F(OpenChannelCliTest, AnsweredOk) {
  ChannelTestServer server(SocketPath(), ChannelTestServer::Mode::Answer, "ok\n");
  ASSERT_TRUE(server.Ok());
  const auto r = Run({"-open", "list", "formats"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out, "画面で開きました: list\n");
  const auto names = HandoffFiles(env_.Tmp());
  ASSERT_EQ(names.size(), 1u);  // the desktop program's now
  // The message is the path of the hand-over file and a newline; the content itself does not go
  // over the socket.
  EXPECT_EQ(server.Received(), env_.Tmp() + "/" + names.front() + "\n");
  // The running program took the file, so no second one may be started.
  EXPECT_FALSE(Record(500));
}

TEST_F(OpenChannelCliTest, OtherAnswersStartTheProgram) {
  // Only the exact bytes "ok" and a newline count as accepted; a carriage return in between is
  // enough to fall back to a start.
  for (const std::string answer : {"ng\n", "ok\r\n"}) {
    ForgetRecord();
    ChannelTestServer server(SocketPath(), ChannelTestServer::Mode::Answer, answer);
    ASSERT_TRUE(server.Ok());
    const auto r = Run({"-open", "list", "formats"});
    EXPECT_EQ(r.Exit, 0);
    const auto record = Record();
    ASSERT_TRUE(record);
    const auto handed = RecordArgs(*record);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], "--tovc-open");
    // The started program gets the same file that was offered on the socket, not a second copy.
    EXPECT_EQ(server.Received(), handed[1] + "\n");
  }
}

TEST_F(OpenChannelCliTest, SilentServerTimesOut) {
  ChannelTestServer server(SocketPath(), ChannelTestServer::Mode::Silent);
  ASSERT_TRUE(server.Ok());
  const auto start = Clock::now();
  const auto r = Run({"-open"});
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(r.Exit, 0);
  // tovc waits about 3 seconds for an answer and then starts the program. The wide upper limit
  // leaves room for a slow machine.
  EXPECT_GE(elapsed, 3000);
  EXPECT_LT(elapsed, 10000);
  EXPECT_TRUE(Record());
  // A timeout leads straight to the start, with no second try on the socket.
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(OpenChannelCliTest, RegularFileAtTheSocketPath) {
  // A regular file is no server: nothing is sent to it and the desktop
  // program is started instead.
  WriteBytes(SocketPath(), "ok\n");
  const auto r = Run({"-open"});
  EXPECT_EQ(r.Exit, 0);
  // The file holds the very bytes of an accepting answer, so reading it as one would have
  // prevented this start.
  EXPECT_TRUE(Record());
}

TEST_F(OpenChannelCliTest, ServerOfAnotherUserIsNotTrusted) {
  // Only root can start a process under another user, so elsewhere the case cannot be set up.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server under another uid";
  support::testing::ForeignUserServer server(SocketPath());
  if (!server.Started()) GTEST_SKIP() << "cannot switch to uid 65534 here";
  const auto r = Run({"-open", "list", "formats"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_TRUE(Record());
  // The peer's user has to be compared before anything is sent; a check made after the answer
  // would already have given away the path.
  EXPECT_TRUE(server.ReceivedNothing()) << "the path reached a peer of another user";
}

}  // namespace
}  // namespace tovc
