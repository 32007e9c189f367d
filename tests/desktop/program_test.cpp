// The real PlenvarJP as a child process: offscreen with software rendering,
// a private HOME and TMPDIR, XDG_* unset; checked through its standard
// error, exit code, log, files, signals and hand-over channel.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TovcOpenChannel.h"
#include "support/env_guard.h"
#include "support/scratch_folder.h"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using support::TovcOpenChannel;
using support::testing::EntryExists;
using support::testing::EnvGuard;
using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;
using Clock = std::chrono::steady_clock;


// One run of the program; killed at the end if it still runs.
class Child {
 public:
  // Starts the program with exactly the given arguments and environment; nothing of the test's own
  // environment is passed on. All strings and pointer lists are built before the fork, so the
  // child only has to make system calls before it becomes the program.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::string& errPath) {
    std::vector<std::string> argvText{program};
    // The program path comes first because argv[0] is by convention the program itself.
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = env;
    // These pointers refer into argvText, which must not grow or go away after this point. execve
    // needs both lists to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Truncating means that after a new start the file begins empty, so Err() is not mixed with
      // the output of an earlier, finished run.
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_RDWR);
      // Standard error goes to the file, standard input and output to /dev/null. Exit codes 126
      // for a failed redirection and 127 for a failed exec differ from the 0 and 1 the tests
      // expect, so a start that failed is not mistaken for the program's own exit.
      if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 0) < 0)
        ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    // Once status_ is set the process has been reaped and its number may belong to another
    // process, so no signal is sent then. Otherwise the kill is followed by a wait, which keeps a
    // zombie from staying behind.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would hold the same process number and kill or reap it a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Only sends the signal; Wait has to follow to learn how the program ended.
  void Signal(int signal) const { ::kill(pid_, signal); }
  // The exit code, or -signal; none when it still runs after limit.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    // Polls every 10 ms instead of blocking, since waitpid has no time limit of its own. The
    // process is checked before the clock, so even a limit of zero looks once. Later calls return
    // the stored status without asking the system again.
    const auto end = Clock::now() + limit;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // Exit code 1 gives 1, while death by SIGKILL gives -9, so one number tells a normal end
        // from a signal.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        break;
      }
      if (Clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  // Empty until the process has been reaped; both Wait and the destructor rely on that.
  std::optional<int> status_;
};

class ProgramTest : public ::testing::Test {
 protected:
  // The program is pointed at this folder through TMPDIR, so it must exist before the first start.
  // folder_ is already built when the constructor body runs.
  ProgramTest() { ::mkdir(Tmp().c_str(), 0700); }

  const std::string& T() const { return folder_.Path(); }
  std::string Tmp() const { return folder_ / "tmp"; }
  // The data folder that follows from HOME when no XDG variable is set.
  std::string D() const { return folder_ / ".local/share/PlenvarJP"; }
  std::string Err() const { return ReadBytes(folder_ / "stderr"); }

  // The complete environment of the child, not an addition to the current one. Without offscreen
  // both Qt variables are left out, so the program has to look for a real display.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {},
                                       bool offscreen = true) const {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + T(), "TMPDIR=" + Tmp()};
    if (offscreen) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
      env.push_back("QT_QUICK_BACKEND=software");
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  std::unique_ptr<Child> Start(const std::vector<std::string>& args = {},
                               const std::vector<std::string>& env = {},
                               const std::string& program = PLENVARJP_EXE) {
    // An empty env stands for the default environment, so a truly empty one cannot be requested
    // here. Dropping the returned pointer kills a program that still runs.
    return std::make_unique<Child>(program, args, env.empty() ? Environment() : env,
                                   folder_ / "stderr");
  }

  // The daily log's text, empty when there is none.
  std::string LogText() const {
    const std::string logs = D() + "/Logs";
    if (!EntryExists(logs)) return "";
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      const std::string name = entry.path().filename().string();
      // The prefix keeps crash.log out. Several daily files are joined, so a run across midnight
      // is still covered, though directory order is not guaranteed to be date order.
      if (name.starts_with("PlenvarJP_") && name.ends_with(".log"))
        text += ReadBytes(entry.path().string());
    }
    return text;
  }
  // Reads the whole log again at each step. Text from an earlier start in the same test matches
  // too, so a wait for a second start has to count lines instead.
  bool WaitForLog(const std::string& piece, std::chrono::milliseconds limit = 5s) const {
    const auto end = Clock::now() + limit;
    while (LogText().find(piece) == std::string::npos) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::string SocketPath(const std::string& program = PLENVARJP_EXE) const {
    // The socket path depends on TMPDIR, so this process takes on the child's value while it works
    // the path out. Without it the test would look in a different place from the program.
    const EnvGuard tmpdir("TMPDIR", Tmp());
    return TovcOpenChannel::UnixSocketPath(TovcOpenChannel::PipeName(program));
  }
  bool Send(const std::string& line, const std::string& program = PLENVARJP_EXE) const {
    // Needed here for the same reason as in SocketPath: sender and program must arrive at the same
    // path.
    const EnvGuard tmpdir("TMPDIR", Tmp());
    return TovcOpenChannel::TrySend(program, line, 3000);
  }
  // Waits until the program serves its channel.
  bool WaitServing(const std::string& program = PLENVARJP_EXE) const {
    const auto end = Clock::now() + 5s;
    // An empty line serves as the probe. It names no hand-over, so repeating it until it is
    // accepted has no effect on what the tests look for.
    while (!Send("", program)) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  ScratchFolder folder_;
};

TEST_F(ProgramTest, NoHomeFolderIsOneLineAndExitOne) {
  const std::string line =
      "Tovrel: 設定の置き場所（ホームフォルダ）が決められません。環境変数 HOME "
      "を絶対パスで設定してください。\n";
  // A missing HOME and a relative one are refused alike, with the same line and exit code.
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{"PATH=/usr/bin:/bin"},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=rel"}}) {
    auto child = Start({}, env);
    EXPECT_EQ(child->Wait(10s), 1);
    EXPECT_EQ(Err(), line);
  }
  // The redirection made stderr and the fixture made tmp, so the program itself has left nothing
  // behind.
  EXPECT_EQ(support::testing::NamesIn(T()), std::vector<std::string>({"stderr", "tmp"}))
      << "nothing else is written";
}

TEST_F(ProgramTest, NoDisplayDeletesTheHandoffAndSaysWhy) {
  const std::string line =
      "Tovrel: 画面を出す先（DISPLAY）がありません。画面の無い所ではコマンドの tovc "
      "を使ってください。\n";
  ::mkdir((Tmp() + "/sub").c_str(), 0700);
  // Three paths that differ in one point each: lower-case hexadecimal digits directly in the
  // temporary folder, upper-case digits, and a subfolder. Only the first counts as a hand-over
  // that may be deleted.
  const std::string handoff = Tmp() + "/tovc-open-0123456789abcdef.json";
  const std::string upper = Tmp() + "/tovc-open-0123456789ABCDEF.json";
  const std::string sub = Tmp() + "/sub/tovc-open-0123456789abcdef.json";
  for (const std::string& path : {handoff, upper, sub}) WriteBytes(path, "{}");
  const struct {
    std::string path;
    std::vector<std::string> display;
    bool deleted;
  } cases[] = {
      {handoff, {}, true},
      {upper, {}, false},
      {sub, {}, false},
      // An X server that is not there: Qt's platform fails to start.
      {handoff, {"DISPLAY=:87"}, true},
  };
  for (const auto& c : cases) {
    // Written again for each case, because a case that uses this path ends with the file deleted.
    WriteBytes(handoff, "{}");
    // The false leaves out the offscreen platform; with it the program would start and never reach
    // the missing display.
    auto child = Start({"--tovc-open", c.path}, Environment(c.display, false));
    EXPECT_EQ(child->Wait(20s), 1) << c.path;
    EXPECT_EQ(Err(), line) << c.path;
    // The refused names must survive: a path from the command line is deleted only when it has the
    // form and place of a hand-over.
    EXPECT_EQ(EntryExists(c.path), !c.deleted) << c.path;
  }
  // The failure is reported on standard error alone, with neither a log entry nor a crash record.
  EXPECT_TRUE(LogText().empty());
  EXPECT_FALSE(EntryExists(D() + "/Logs/crash.log"));
}

TEST_F(ProgramTest, StartsServesAndEndsOnSigterm) {
  auto child = Start();
  // Waiting for this line is enough to read the others below from one snapshot, because they are
  // written before it.
  ASSERT_TRUE(WaitForLog("[INFO] 承認番号: ")) << Err();
  const std::string log = LogText();
  // The program looks for its data beside its own executable, not in the working folder.
  const std::string data = (std::filesystem::path(PLENVARJP_EXE).parent_path() / "Data").string();
  EXPECT_NE(log.find("[INFO] 起動: Tovrel "), std::string::npos);
  EXPECT_NE(log.find(" / Data=" + data + "\n"), std::string::npos);
  EXPECT_NE(log.find(" / 同梱データ: パック あり\n"), std::string::npos);

  // The channel: a socket of ours, mode 0600, that answers.
  ASSERT_TRUE(WaitServing());
  struct stat st {};
  // lstat does not follow links, so a symbolic link that points to a socket would fail the next
  // check.
  ASSERT_EQ(::lstat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask includes the set-id and sticky bits, so nothing beyond read and write for the owner
  // may be set.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // Hand-overs through the channel are read, deleted and dispatched.
  const std::string handoff = Tmp() + "/tovc-open-00000000000000aa.json";
  // The command is unknown, yet it is logged by name and the file is removed, so reading and
  // deleting do not depend on knowing the command.
  WriteBytes(handoff, R"({"open":{"version":1,"command":"foo"}})");
  ASSERT_TRUE(Send(handoff));
  EXPECT_TRUE(WaitForLog("[INFO] tovc -open: foo\n", 15s));
  EXPECT_FALSE(EntryExists(handoff));
  // The JSON breaks off. The file is deleted all the same and a warning names it, so an unreadable
  // hand-over does not pile up.
  WriteBytes(handoff, R"({"open":)");
  ASSERT_TRUE(Send(handoff));
  EXPECT_TRUE(WaitForLog("[WARN] tovc -open の引き渡しを読めません: " + handoff + "（", 15s));
  EXPECT_FALSE(EntryExists(handoff));

  child->Signal(SIGTERM);
  // Zero means the program handled the signal and left by itself; death by the signal would give
  // -15.
  EXPECT_EQ(child->Wait(5s), 0);
  const std::string end = LogText();
  // The closing line has to be the very last one. On failure only the final 300 bytes are printed.
  EXPECT_TRUE(end.ends_with("[INFO] 終了\n"))
      << end.substr(end.size() > 300 ? end.size() - 300 : 0);
  EXPECT_TRUE(EntryExists(D() + "/settings.json"));
  EXPECT_FALSE(EntryExists(D() + "/Logs/crash.log"));
}

TEST_F(ProgramTest, SecondInstanceDoesNotServeAndAStaleSocketIsReplaced) {
  auto first = Start();
  ASSERT_TRUE(WaitServing());
  auto second = Start();
  // The second one runs (its own window) without taking the channel.
  const auto starts = [&] {
    // Both instances share one HOME and so one log, where each start adds one such line. Searching
    // again from at + 1 moves past the match just counted.
    const std::string log = LogText();
    std::size_t count = 0;
    for (std::size_t at = log.find("[INFO] 承認番号"); at != std::string::npos; at = log.find("[INFO] 承認番号", at + 1)) {
      ++count;
    }
    return count;
  };
  const auto end = Clock::now() + 20s;
  while (starts() < 2 && Clock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(starts(), 2u);
  // Still running after half a second: finding the channel taken does not make the second instance
  // quit.
  EXPECT_FALSE(second->Wait(500ms).has_value());
  EXPECT_TRUE(Send(""));
  // SIGKILL cannot be handled, so the first instance has no chance to remove its socket.
  first->Signal(SIGKILL);
  first->Wait(5s);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(5s), 0);
  // The second instance never owned the channel and must not remove the socket on its clean exit.
  // The file is therefore still there, although nobody answers on it.
  EXPECT_TRUE(EntryExists(SocketPath())) << "the killed one left its socket";
  EXPECT_FALSE(Send(""));
  auto third = Start();
  // The leftover file from the killed instance must not stop a new one from serving on the same
  // path.
  EXPECT_TRUE(WaitServing());
  third->Signal(SIGTERM);
  EXPECT_EQ(third->Wait(5s), 0);
}

TEST_F(ProgramTest, AFailureWhileExitingIsRecordedAndTheExitIsClean) {
  // The variable makes the program throw during its exit work, after the channel has been serving.
  auto child = Start({}, Environment({"KVQX_TEST_THROW_ON_EXIT=1"}));
  ASSERT_TRUE(WaitServing());
  child->Signal(SIGTERM);
  // The exception is caught and recorded, so the exit code stays 0.
  EXPECT_EQ(child->Wait(5s), 0);
  const std::string crash = ReadBytes(D() + "/Logs/crash.log");
  EXPECT_NE(crash.find("場所: 終了の処理\n"), std::string::npos) << crash;
  EXPECT_NE(crash.find("試験用: 終了の処理で投げた例外（KVQX_TEST_THROW_ON_EXIT=1）"),
            std::string::npos)
      << crash;
  // Searches for a second heading from just behind the first, so one failure must give exactly one
  // record.
  EXPECT_EQ(crash.find("場所: ", crash.find("場所: ") + 1), std::string::npos) << "one entry";
}

TEST_F(ProgramTest, ForbiddenDataFilesAreLoggedAndNotRead) {
  // A copy of the program whose Data/ holds an unencrypted database and a
  // file that no package carries, and no pack.
  const std::string bin = T() + "/bin";
  std::filesystem::create_directories(bin + "/Data");
  std::filesystem::copy_file(PLENVARJP_EXE, bin + "/PlenvarJP");
  // A plain SQLite file begins with this text and a NUL byte. The NUL is added as a character
  // because a string literal passed on as a C string would end there.
  WriteBytes(bin + "/Data/x.db", std::string("SQLite format 3") + '\0' + "rest");
  // Harmless content on purpose: the name alone makes the file unwelcome, and it earns a warning
  // where the plain database earns an error.
  WriteBytes(bin + "/Data/manifest.json", "{}");
  auto child = Start({}, {}, bin + "/PlenvarJP");
  ASSERT_TRUE(WaitForLog("同梱データ: パック なし\n")) << Err();
  EXPECT_TRUE(WaitForLog("[ERROR] 暗号化されていない DB が Data/ にあります（読みません）: " + bin + "/Data/x.db\n"));
  EXPECT_TRUE(WaitForLog("[WARN] 同梱物にあってはならないファイルが Data/ にあります（読みません）: manifest.json\n"));
  // It keeps serving, on a channel of its own path.
  EXPECT_NE(SocketPath(bin + "/PlenvarJP"), SocketPath());
  EXPECT_TRUE(WaitServing(bin + "/PlenvarJP"));
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(5s), 0);
}

TEST_F(ProgramTest, AHandoffNamedOutsideTheTemporaryFolderIsKept) {
  // The name has the right form, but the file lies in the home folder instead of the temporary
  // one.
  const std::string outside = T() + "/tovc-open-0123456789abcdef.json";
  const std::string inside = Tmp() + "/tovc-open-0123456789abcdef.json";
  WriteBytes(outside, R"({"open":{"version":1,"command":"a"}})");
  WriteBytes(inside, R"({"open":{"version":1,"command":"b"}})");
  // The first "--tovc-open" counts.
  auto child = Start({"--tovc-open", outside, "--tovc-open", inside});
  EXPECT_TRUE(WaitForLog("[WARN] tovc -open の引き渡しではないので読みません（消しません）: " + outside + "\n"));
  ASSERT_TRUE(WaitServing());
  EXPECT_TRUE(EntryExists(outside));
  // A valid hand-over, yet untouched, because the second option is not looked at even though the
  // first was refused.
  EXPECT_TRUE(EntryExists(inside));
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(5s), 0);
  // No command was dispatched. The warning about the refused file does not match, since its text
  // continues differently after "-open".
  EXPECT_EQ(LogText().find("tovc -open: "), std::string::npos);
}

}  // namespace
}  // namespace desktop
