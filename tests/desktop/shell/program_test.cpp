// The real PlenvarJP as a child process: offscreen with software rendering,
// a private HOME and TMPDIR, XDG_* unset; checked through its standard
// error, exit code, log, files, signals and hand-over channel.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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


// The exit code of a child, or -signal; none when it still runs after limit.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  // waitpid has no time limit of its own, so the child is polled every 10 ms against a deadline on
  // the steady clock, which a change of the system time does not move. The poll comes before the
  // clock is read, so even a limit of zero looks at the child once.
  const auto end = Clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // The sign keeps the two endings apart: a child that exits with 3 gives 3, one killed by
    // SIGKILL (9) gives -9.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // An error from waitpid, such as for a child that was reaped before, also gives no value, so
    // an empty result alone does not prove that the process still runs.
    if (done < 0 || Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// One run of a program; killed at the end if it still runs.
class Child {
 public:
  // Standard output goes to outPath (or nowhere); the child starts in cwd
  // when one is given.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::string& errPath,
        const std::string& outPath = "/dev/null", const std::string& cwd = "") {
    // execve takes arrays of writable char pointers, so the texts are copied first. Both text
    // vectors are complete before the first data() is taken; growing one afterwards could move its
    // strings and leave the pointers dangling.
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = env;
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    // execve finds the end of each array by its null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    // Between fork and execve the child makes system calls on memory prepared above; it builds no
    // strings there, as another thread's lock on the heap could be left held in the copy.
    if (pid_ == 0) {
      // Opened before the chdir below, so a relative path counts from the test's folder and not
      // from cwd. O_TRUNC drops the text of an earlier run that used the same file.
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = ::open("/dev/null", O_RDWR);
      // 126 stands for a failed set-up and 127 for a failed execve, neither of which the tests
      // expect. _exit ends the child without running the test process's exit handlers or writing
      // out its copied stdio buffers.
      if (err < 0 || out < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(null, 0) < 0 || (!cwd.empty() && ::chdir(cwd.c_str()) != 0))
        ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  // A process that became this one's child (through the subreaper).
  explicit Child(pid_t adopted) : pid_(adopted) {}
  ~Child() {
    // After a failed fork pid_ is -1, and kill(-1) would signal every process it may reach. Once a
    // status is known the child is reaped and its number may belong to someone else, so nothing is
    // sent then either.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Two owners of one pid would both kill and reap it.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Meant for a child that has not been reaped yet: once Wait has returned a value, the pid may
  // name another process.
  void Signal(int signal) const { ::kill(pid_, signal); }
  // The exit code, or -signal; none when it still runs after limit.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    // A child can be reaped once, so its status is kept for later calls and for the destructor.
    // After a timeout the status stays empty and Wait may be called again.
    if (!status_) status_ = WaitForExit(pid_, limit);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs started in one test share one HOME, and so one log: the helpers that search or count see
// the lines of all runs together, and tests with several runs compare counts.
class ProgramTest : public ::testing::Test {
 protected:
  // The folder has to exist before a child starts, since it is handed over as TMPDIR and holds the
  // hand-over files and the socket.
  ProgramTest() { ::mkdir(Tmp().c_str(), 0700); }

  const std::string& T() const { return folder_.Path(); }
  std::string Tmp() const { return folder_ / "tmp"; }
  // The place follows from HOME alone because the children get no XDG_DATA_HOME; .local/share is
  // the standard's default.
  std::string D() const { return folder_ / ".local/share/PlenvarJP"; }
  std::string Err() const { return ReadBytes(folder_ / "stderr"); }

  // The child's whole environment: nothing of the test's own is passed on. With offscreen false no
  // Qt platform is chosen, so the program has to find a display through what extra names.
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
    // An empty env means the standard environment, so a test that wants less has to pass at least
    // one entry.
    return std::make_unique<Child>(program, args, env.empty() ? Environment() : env,
                                   folder_ / "stderr");
  }

  // The daily log's text, empty when there is none.
  std::string LogText() const {
    const std::string logs = D() + "/Logs";
    // The program creates this folder itself, and the iterator below would throw while it is still
    // absent.
    if (!EntryExists(logs)) return "";
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      const std::string name = entry.path().filename().string();
      // crash.log lies in the same folder and is left out, so tests read it on its own. Several
      // daily files are joined in the order the folder lists them.
      if (name.starts_with("PlenvarJP_") && name.ends_with(".log"))
        text += ReadBytes(entry.path().string());
    }
    return text;
  }
  // The search covers the log from its start, so a line written before the call satisfies it at
  // once. To wait for a repeated line use WaitForLogCount.
  bool WaitForLog(const std::string& piece, std::chrono::milliseconds limit = 5s) const {
    const auto end = Clock::now() + limit;
    while (LogText().find(piece) == std::string::npos) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::string SocketPath(const std::string& program = PLENVARJP_EXE) const {
    // The socket's path depends on TMPDIR, so the test process takes on the child's value while it
    // works the path out; otherwise both would look in different folders.
    const EnvGuard tmpdir("TMPDIR", Tmp());
    return TovcOpenChannel::UnixSocketPath(TovcOpenChannel::PipeName(program));
  }
  bool Send(const std::string& line, const std::string& program = PLENVARJP_EXE) const {
    const EnvGuard tmpdir("TMPDIR", Tmp());
    // The result tells whether a server took the line within 3000 ms, not whether the file was
    // dispatched; tests wait for the log for that. An empty line serves as a plain probe.
    return TovcOpenChannel::TrySend(program, line, 3000);
  }
  // The process that serves the program's channel, as a client sees it;
  // none when nobody listens.
  std::optional<pid_t> ServerPid(const std::string& program = PLENVARJP_EXE) const {
    const std::string path = SocketPath(program);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array that must also hold the final NUL: with 108 bytes, a path of 107
    // characters fits and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<pid_t> pid;
    ucred peer{};
    socklen_t length = sizeof peer;
    // For a client, SO_PEERCRED names the process that called listen on the socket, which shows
    // which of several running copies owns the channel. A stale socket file refuses the connection
    // and leaves the result empty.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0)
      pid = peer.pid;
    ::close(fd);
    return pid;
  }
  // How often the log holds the piece.
  std::size_t LogCount(const std::string& piece) const {
    const std::string log = LogText();
    std::size_t count = 0;
    // The search resumes one byte after each hit, so overlapping hits count too: "aa" is found
    // twice in "aaa".
    for (std::size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1)) ++count;
    return count;
  }
  bool WaitForLogCount(const std::string& piece, std::size_t count,
                       std::chrono::milliseconds limit = 15s) const {
    const auto end = Clock::now() + limit;
    // At least count is enough; a test that needs an exact number checks LogCount afterwards.
    while (LogCount(piece) < count) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // Waits until the program serves its channel.
  bool WaitServing(const std::string& program = PLENVARJP_EXE) const {
    const auto end = Clock::now() + 5s;
    // Probing with an empty line proves that the server answers, where the socket file alone could
    // be left from a killed run. The deadline is looked at between probes, so one slow probe can
    // exceed it.
    while (!Send("", program)) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Built before the constructor's body, which already needs its path. Children are locals of the
  // test bodies, so they are gone before the folder is.
  ScratchFolder folder_;
};

TEST_F(ProgramTest, NoHomeFolderIsOneLineAndExitOne) {
  const std::string line =
      "Tovrel: 設定の置き場所（ホームフォルダ）が決められません。環境変数 HOME "
      "を絶対パスで設定してください。\n";
  // A relative HOME counts as none. Both environments also lack a display, so getting this message
  // shows that the folder is settled before the screen is looked for.
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{"PATH=/usr/bin:/bin"},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=rel"}}) {
    auto child = Start({}, env);
    EXPECT_EQ(child->Wait(10s), 1);
    EXPECT_EQ(Err(), line);
  }
  // The two names are the test's own: the redirected standard error and the TMPDIR made by the
  // fixture.
  EXPECT_EQ(support::testing::NamesIn(T()), std::vector<std::string>({"stderr", "tmp"}))
      << "nothing else is written";
}

TEST_F(ProgramTest, NoDisplayDeletesTheHandoffAndSaysWhy) {
  const std::string line =
      "Tovrel: 画面を出す先（DISPLAY）がありません。画面の無い所ではコマンドの tovc "
      "を使ってください。\n";
  ::mkdir((Tmp() + "/sub").c_str(), 0700);
  // The three names differ in one point each: sixteen lower-case hex digits directly in TMPDIR
  // make a hand-over, upper-case digits or a subfolder do not, and such a file must stay.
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
    // Written anew for each case, because the first case has the program delete it and the last
    // one needs it again.
    WriteBytes(handoff, "{}");
    auto child = Start({"--tovc-open", c.path}, Environment(c.display, false));
    EXPECT_EQ(child->Wait(20s), 1) << c.path;
    // Compared as a whole, so Qt's own complaint about the display that cannot be reached must not
    // show up beside the line.
    EXPECT_EQ(Err(), line) << c.path;
    EXPECT_EQ(EntryExists(c.path), !c.deleted) << c.path;
  }
  EXPECT_EQ(support::testing::NamesIn(T()), std::vector<std::string>({"stderr", "tmp"}))
      << "no log, no crash log, not even the application data folder";
}

TEST_F(ProgramTest, StartsServesAndEndsOnSigterm) {
  auto child = Start();
  // The approval number is awaited first; the copy of the log taken after it must already hold the
  // start lines checked below.
  ASSERT_TRUE(WaitForLog("[INFO] 承認番号: ")) << Err();
  const std::string log = LogText();
  const std::string data = (std::filesystem::path(PLENVARJP_EXE).parent_path() / "Data").string();
  EXPECT_NE(log.find("[INFO] 起動: Tovrel "), std::string::npos);
  EXPECT_NE(log.find(" / Data=" + data + "\n"), std::string::npos);
  EXPECT_NE(log.find(" / 同梱データ: パック あり\n"), std::string::npos);

  // The channel: a socket of ours, mode 0600, that answers.
  ASSERT_TRUE(WaitServing());
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a socket would fail the type check.
  ASSERT_EQ(::lstat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, all of
  // which must match.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // Hand-overs through the channel are read, deleted and dispatched.
  const std::string handoff = Tmp() + "/tovc-open-00000000000000aa.json";
  WriteBytes(handoff, R"({"open":{"version":1,"command":"foo"}})");
  ASSERT_TRUE(Send(handoff));
  EXPECT_TRUE(WaitForLog("[INFO] tovc -open: foo\n", 15s));
  // Checked without waiting: the file has to be gone by the time its command is logged.
  EXPECT_FALSE(EntryExists(handoff));
  // JSON cut off in the middle. The same name can be used again because the first file was
  // deleted, and a file that cannot be read is deleted as well.
  WriteBytes(handoff, R"({"open":)");
  ASSERT_TRUE(Send(handoff));
  EXPECT_TRUE(WaitForLog("[WARN] tovc -open の引き渡しを読めません: " + handoff + "（", 15s));
  EXPECT_FALSE(EntryExists(handoff));

  child->Signal(SIGTERM);
  // An exit code of 0 shows that the signal was handled; the default action would give -15.
  EXPECT_EQ(child->Wait(5s), 0);
  const std::string end = LogText();
  // Nothing may be logged after this line. On failure the last 300 bytes of the log are shown.
  EXPECT_TRUE(end.ends_with("[INFO] 終了\n"))
      << end.substr(end.size() > 300 ? end.size() - 300 : 0);
  EXPECT_TRUE(EntryExists(D() + "/settings.json"));
  EXPECT_FALSE(EntryExists(D() + "/Logs/crash.log"));
}

TEST_F(ProgramTest, SecondInstanceDoesNotServeAndAStaleSocketIsReplaced) {
  const std::string handoff = Tmp() + "/tovc-open-00000000000000bb.json";
  WriteBytes(handoff, R"({"open":{"version":1,"command":"once"}})");
  auto first = Start({"--tovc-open", handoff});
  ASSERT_TRUE(WaitServing());
  // The first copy must have consumed the file before the second starts, or either of them could
  // dispatch it.
  ASSERT_TRUE(WaitForLog("[INFO] tovc -open: once\n", 15s));
  // A second copy, given the same hand-over again: it runs (its own window)
  // without taking the channel, and does not read what is gone.
  auto second = Start({"--tovc-open", handoff});
  // Both copies write to the same log, so the second line of this kind means the second copy is
  // up.
  EXPECT_TRUE(WaitForLogCount("[INFO] 承認番号", 2, 20s));
  EXPECT_TRUE(WaitForLog(
      "[WARN] tovc -open の引き渡しではないので読みません（消しません）: " + handoff + "\n"));
  // No value after 500 ms means it is still running.
  EXPECT_FALSE(second->Wait(500ms).has_value());
  EXPECT_EQ(ServerPid(), first->Pid());
  EXPECT_TRUE(Send(""));
  EXPECT_EQ(LogCount("tovc -open: once"), 1u);
  // SIGKILL leaves no chance to tidy up, so the socket file stays with nobody listening. The
  // second copy then ends normally and must neither remove it nor have taken the channel over.
  first->Signal(SIGKILL);
  first->Wait(5s);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(5s), 0);
  EXPECT_TRUE(EntryExists(SocketPath())) << "the killed one left its socket";
  EXPECT_FALSE(Send(""));
  // A new start finds the dead socket, replaces it and serves under its own pid.
  auto third = Start();
  EXPECT_TRUE(WaitServing());
  EXPECT_EQ(ServerPid(), third->Pid());
  third->Signal(SIGTERM);
  EXPECT_EQ(third->Wait(5s), 0);
}

// Every kind of hand-over file through the channel, then the program still
// answers at once and has recorded no failure.
TEST_F(ProgramTest, HandoffFilesOfEveryKindThroughTheChannel) {
  auto child = Start();
  ASSERT_TRUE(WaitServing());
  // Lies outside TMPDIR and is reached through the symbolic link alone; its command would show up
  // in the log if the link were followed.
  const std::string target = T() + "/target.json";
  WriteBytes(target, R"({"open":{"version":1,"command":"target"}})");
  const std::string cannotRead = "[WARN] tovc -open の引き渡しを読めません: ";
  enum class Make { Text, Fifo, Link, Sparse, OtherUser };
  // "$P" stands for the case's path, which is made up in the loop. JSON that parses but holds no
  // usable request logs nothing, yet its file must go too.
  const struct {
    Make make;
    std::string text;
    std::string log;  // "" when nothing is logged
  } cases[] = {
      {Make::Text, R"({"open":{"version":1,"command":""}})", "[INFO] tovc -open: \n"},
      {Make::Text, R"({"open":{"version":1,"command":"foo"}})", "[INFO] tovc -open: foo\n"},
      {Make::Text, R"({"open":)", cannotRead + "$P（"},
      {Make::Text, "[]", ""},
      {Make::Text, "{}", ""},
      {Make::Text, R"({"open":{"version":2}})", ""},
      {Make::Text, R"({"open":{"version":"1"}})", ""},
      {Make::Fifo, "", cannotRead + "$P（通常のファイルではありません）\n"},
      {Make::Link, "", cannotRead + "$P（シンボリックリンクです）\n"},
      {Make::Sparse, "", cannotRead + "$P（64 MiB を超えています）\n"},
      {Make::Text, std::string(100000, '['), cannotRead + "$P（入れ子が 512 段を超えています）\n"},
      {Make::OtherUser, "{}", cannotRead + "$P（ほかのユーザーのファイルです）\n"},
  };
  int index = 0;
  for (const auto& c : cases) {
    if (c.make == Make::OtherUser && ::geteuid() != 0) continue;  // needs root to give it away
    char hex[17];
    // Gives 00000000000000a0, then a1 and so on: sixteen digits, which with the NUL fill the
    // buffer of 17. A name of its own keeps each case's log line distinct.
    std::snprintf(hex, sizeof hex, "%016x", 0xa0 + index++);
    const std::string path = Tmp() + "/tovc-open-" + hex + ".json";
    switch (c.make) {
      case Make::Text:
      case Make::OtherUser:
        WriteBytes(path, c.text);
        // Handed to another user after it is written, which needs the root rights checked above.
        if (c.make == Make::OtherUser) {
          ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        break;
      case Make::Fifo:
        // Opening a FIFO for reading blocks until a writer comes, and none does here, so a program
        // that opened it plainly would hang and miss the deadline.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case Make::Link:
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        break;
      case Make::Sparse: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // One MiB above the limit of 64. ftruncate leaves a hole, so the size is real but takes
        // next to no disk space.
        ASSERT_EQ(::ftruncate(fd, off_t{65} << 20), 0);
        ::close(fd);
        break;
      }
    }
    ASSERT_TRUE(Send(path)) << path;
    std::string log = c.log;
    if (const std::size_t at = log.find("$P"); at != std::string::npos) log.replace(at, 2, path);
    if (!log.empty()) {
      EXPECT_TRUE(WaitForLog(log, 15s)) << log;
    }
    // Polled because the cases without a log line give no other sign that the file was handled.
    const auto end = Clock::now() + 15s;
    while (EntryExists(path) && Clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(EntryExists(path)) << path;
  }
  EXPECT_EQ(ReadBytes(target), R"({"open":{"version":1,"command":"target"}})")
      << "a link's target is never touched";
  // The empty command and "foo"; a third line would mean that the link's target was dispatched.
  EXPECT_EQ(LogCount("[INFO] tovc -open: "), 2u);

  // Received in order, read in order: dispatched in that order.
  const std::string first = Tmp() + "/tovc-open-00000000000000f1.json";
  const std::string second = Tmp() + "/tovc-open-00000000000000f2.json";
  WriteBytes(first, R"({"open":{"version":1,"command":"first"}})");
  WriteBytes(second, R"({"open":{"version":1,"command":"second"}})");
  ASSERT_TRUE(Send(first));
  // The second path is sent after the first file has vanished, so the order of reading is settled
  // before the order of dispatch is compared.
  const auto read = Clock::now() + 15s;
  while (EntryExists(first) && Clock::now() < read) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(Send(second));
  ASSERT_TRUE(WaitForLog("[INFO] tovc -open: second\n", 15s));
  ASSERT_TRUE(WaitForLog("[INFO] tovc -open: first\n", 15s));
  const std::string log = LogText();
  EXPECT_LT(log.find("[INFO] tovc -open: first\n"), log.find("[INFO] tovc -open: second\n"));
  // The same path again: it is gone, so it is no hand-over.
  EXPECT_FALSE(Send(first));

  {
    // Calls the channel directly for a limit shorter than the 3000 ms in Send, and so has to set
    // TMPDIR itself.
    const EnvGuard tmpdir("TMPDIR", Tmp());
    EXPECT_TRUE(TovcOpenChannel::TrySend(PLENVARJP_EXE, "", 1000)) << "answers within 1 s";
  }
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(5s), 0);
  EXPECT_FALSE(EntryExists(D() + "/Logs/crash.log"));
  // The repeated path was turned down on the channel without this warning, unlike a path given on
  // the command line, which logs it.
  EXPECT_EQ(LogCount("[WARN] tovc -open の引き渡しではないので"), 0u);
}

// The automation hook needs a file: an empty ZOVA_AUTO_FILE starts nothing,
// where a named file (even a missing one) is tried once the engine is ready.
TEST_F(ProgramTest, AnEmptyAutoFileStartsNothing) {
  const std::string handoff = Tmp() + "/tovc-open-00000000000000cc.json";
  const auto run = [&](const std::string& autoFile) {
    WriteBytes(handoff, R"({"open":{"version":1,"command":"ready"}})");
    auto child = Start({"--tovc-open", handoff}, Environment({"ZOVA_AUTO_FILE=" + autoFile}));
    // The hand-over waits for the engine as the hook does.
    const std::size_t readies = LogCount("[INFO] tovc -open: ready\n");
    EXPECT_TRUE(WaitForLogCount("[INFO] tovc -open: ready\n", readies + 1, 20s));
    return child;
  };
  auto named = run(T() + "/none.dxf");
  EXPECT_TRUE(WaitForLog("[AUTO] ", 10s));
  named->Signal(SIGTERM);
  EXPECT_EQ(named->Wait(5s), 0);
  // Both runs write to one log, so the first run's count is the baseline. It must be at least 1,
  // or the comparison at the end would prove nothing about the hook.
  const std::size_t hooks = LogCount("[AUTO] ");
  ASSERT_GE(hooks, 1u);

  auto empty = run("");
  // Twice the hook's delay after the engine was ready.
  std::this_thread::sleep_for(1s);
  empty->Signal(SIGTERM);
  EXPECT_EQ(empty->Wait(5s), 0);
  EXPECT_EQ(LogCount("[AUTO] "), hooks);
}

TEST_F(ProgramTest, AFailureWhileExitingIsRecordedAndTheExitIsClean) {
  auto child = Start({}, Environment({"KVQX_TEST_THROW_ON_EXIT=1"}));
  ASSERT_TRUE(WaitServing());
  child->Signal(SIGTERM);
  // The exception thrown on the way out changes neither the exit code nor the time allowed.
  EXPECT_EQ(child->Wait(5s), 0);
  const std::string crash = ReadBytes(D() + "/Logs/crash.log");
  EXPECT_NE(crash.find("場所: 終了の処理\n"), std::string::npos) << crash;
  EXPECT_NE(crash.find("試験用: 終了の処理で投げた例外（KVQX_TEST_THROW_ON_EXIT=1）"),
            std::string::npos)
      << crash;
  // Searches for a second entry from one byte past the first; finding none means exactly one was
  // written.
  EXPECT_EQ(crash.find("場所: ", crash.find("場所: ") + 1), std::string::npos) << "one entry";
}

TEST_F(ProgramTest, ForbiddenDataFilesAreLoggedAndNotRead) {
  // A copy of the program whose Data/ holds an unencrypted database and a
  // file that no package carries, and no pack.
  const std::string bin = T() + "/bin";
  std::filesystem::create_directories(bin + "/Data");
  std::filesystem::copy_file(PLENVARJP_EXE, bin + "/PlenvarJP");
  // The NUL is added apart because a string built from a literal would stop there. With it the
  // text makes up the 16 bytes that open a plain SQLite file.
  WriteBytes(bin + "/Data/x.db", std::string("SQLite format 3") + '\0' + "rest");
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
  const std::string outside = T() + "/tovc-open-0123456789abcdef.json";
  const std::string inside = Tmp() + "/tovc-open-0123456789abcdef.json";
  WriteBytes(outside, R"({"open":{"version":1,"command":"a"}})");
  WriteBytes(inside, R"({"open":{"version":1,"command":"b"}})");
  // The first "--tovc-open" counts.
  auto child = Start({"--tovc-open", outside, "--tovc-open", inside});
  EXPECT_TRUE(WaitForLog("[WARN] tovc -open の引き渡しではないので読みません（消しません）: " + outside + "\n"));
  ASSERT_TRUE(WaitServing());
  EXPECT_TRUE(EntryExists(outside));
  // The second argument is not used as a fallback when the first is refused, so this file stays
  // unread.
  EXPECT_TRUE(EntryExists(inside));
  child->Signal(SIGTERM);
  EXPECT_EQ(child->Wait(5s), 0);
  // The colon makes this match the dispatch lines and not the warning above, whose text goes on
  // differently after "-open".
  EXPECT_EQ(LogText().find("tovc -open: "), std::string::npos);
}

// 5 s, three times that under the address sanitizer, which slows the
// program about so much.
#ifdef __SANITIZE_ADDRESS__
constexpr std::chrono::milliseconds kWithin5s = 15s;
#else
constexpr std::chrono::milliseconds kWithin5s = 5s;
#endif

// The command-line program hands a result over: first by starting the
// desktop program, then over the channel of the one that runs.
TEST_F(ProgramTest, TovcOpenStartsTheProgramThenUsesItsChannel) {
  // tovc starts the program detached; as subreaper this test becomes its
  // parent, so it can signal it and read its exit code.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1UL), 0);
  // Gives the role back even when an ASSERT leaves the test early; otherwise later tests would
  // inherit orphaned processes.
  struct Unreap {
    ~Unreap() { ::prctl(PR_SET_CHILD_SUBREAPER, 0UL); }
  } unreap;
  const std::string work = T() + "/w";
  ::mkdir(work.c_str(), 0700);
  for (const char* name : {"a.csv", "b.csv", "c.csv"}) WriteBytes(work + "/" + name, "name,x,y\nA,1,2\n");
  const std::vector<std::string> env = Environment({std::string("TOVC_GUI=") + PLENVARJP_EXE});
  // Runs in the folder of the CSV files, so their relative names resolve there. The call returns
  // when tovc itself ends, while the desktop program it started lives on.
  const auto tovc = [&](const std::vector<std::string>& args) {
    Child run(TOVC_EXE, args, env, folder_ / "tovc.err", folder_ / "tovc.out", work);
    EXPECT_TRUE(run.Wait(60s).has_value()) << "tovc ended";
    return ReadBytes(folder_ / "tovc.out");
  };

  EXPECT_EQ(tovc({"-open", "check", "a.csv", "b.csv", "c.csv"}), "画面で開きました: a.csv\n")
      << ReadBytes(folder_ / "tovc.err");
  EXPECT_TRUE(WaitForLog("[INFO] tovc -open: check\n", kWithin5s)) << Err();
  // tovc does not tell the test which process it started, so the pid is asked of the channel.
  const std::optional<pid_t> pid = ServerPid();
  ASSERT_TRUE(pid.has_value());
  // Takes the process over for Signal and Wait, which works because the subreaper made it a child
  // of the test. It is also killed if a check ends the test early, before the subreaper role is
  // given back.
  Child program(*pid);
  for (const std::string& name : support::testing::NamesIn(Tmp())) {
    EXPECT_FALSE(name.starts_with("tovc-open-")) << name << " left behind";
  }

  EXPECT_EQ(tovc({"-open", "check", "a.csv"}), "画面で開きました: a.csv\n")
      << ReadBytes(folder_ / "tovc.err");
  EXPECT_TRUE(WaitForLogCount("[INFO] tovc -open: check\n", 2, kWithin5s));
  // Still one start line after two hand-overs, so the second did not launch another copy.
  EXPECT_EQ(LogCount("[INFO] 起動: "), 1u) << "the running program took it";
  EXPECT_EQ(ServerPid(), pid);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(5s), 0);
}

}  // namespace
}  // namespace desktop
