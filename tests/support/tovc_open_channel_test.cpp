/*
 * Tests a channel over a Unix domain socket through which one program hands a file path to a
 * running desktop program. The socket's name comes from the account and the executable's path, and
 * its folder from TMPDIR, so both ends find it without talking first. A client sends one line, and
 * TrySend reports success on the answer "ok"; the server answers "ok" or "ng" and then passes an
 * accepted request to a callback. TrySendTest sets up a private TMPDIR and runs the client against
 * fake servers, and ChannelServerTest builds on it to run the real server and record its
 * callbacks. TMPDIR has to be set before a socket path is worked out, because the path is derived
 * from it.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel_test_server.h"
#include "env_guard.h"
#include "scratch_folder.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"
#include "support/TovcOpenChannel.h"

namespace support {
namespace {

using testing::ChannelTestServer;
using testing::EnvGuard;
using testing::ScratchFolder;
using testing::IsSymlink;
using testing::NamesIn;
using testing::ReadBytes;
using testing::WriteBytes;
using Clock = std::chrono::steady_clock;


std::string Cwd() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

TEST(TemporaryFolderTest, TmpdirOrTmp) {
  ScratchFolder folder;
  const std::string cwd = Cwd();
  // An empty TMPDIR counts as unset. Final slashes are dropped, except that "/" itself stays, and
  // a relative value becomes absolute against the working folder.
  const struct {
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
      {folder.Path(), folder.Path()},
      {folder.Path() + "/", folder.Path()},
      {folder.Path() + "//", folder.Path()},
      {"/", "/"},
      {"rel/tmp", cwd + "/rel/tmp"},
  };
  for (const auto& c : cases) {
    const EnvGuard tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(TemporaryFolder(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST(TovcOpenChannelTest, PipeNameOfAccountAndPath) {
  // SHA-256 of "alice\n/opt/tovrel/PlenvarJP" begins ebaffd64ad9c3606.
  EXPECT_EQ(TovcOpenChannel::PipeName("alice", "/opt/tovrel/PlenvarJP"), "tovco-ebaffd64ad9c3606");
  // The account and the path both feed the hash, so changing either one gives another name.
  EXPECT_NE(TovcOpenChannel::PipeName("bob", "/opt/tovrel/PlenvarJP"), "tovco-ebaffd64ad9c3606");
  EXPECT_NE(TovcOpenChannel::PipeName("alice", "/opt/tovrel2/PlenvarJP"), "tovco-ebaffd64ad9c3606");
  // The absolute form is the text's: "." and ".." are removed.
  EXPECT_EQ(TovcOpenChannel::PipeName("alice", "/opt/./tovrel/x/../PlenvarJP"), "tovco-ebaffd64ad9c3606");
}

TEST(TovcOpenChannelTest, LinksResolveToTheExecutable) {
  ScratchFolder folder;
  const std::string exe = folder / "PlenvarJP";
  WriteBytes(exe, "#!/bin/sh\n");
  ::chmod(exe.c_str(), 0755);
  ASSERT_EQ(::symlink(exe.c_str(), (folder / "link1").c_str()), 0);
  // The chain is sub/link3 -> ../link2 -> link1 -> exe. Relative targets count from the folder of
  // the link that holds them, so "../link2" must be taken from sub and not from the working
  // folder.
  ASSERT_EQ(::symlink("link1", (folder / "link2").c_str()), 0);
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("../link2", (folder / "sub/link3").c_str()), 0);
  EXPECT_EQ(TovcOpenChannel::Resolve(folder / "link1"), exe);
  EXPECT_EQ(TovcOpenChannel::Resolve(folder / "sub/link3"), exe);
  // Client and server may start the program through different links. Unless the links are resolved
  // before hashing, the two would look for different sockets.
  EXPECT_EQ(TovcOpenChannel::PipeName("alice", folder / "sub/link3"), TovcOpenChannel::PipeName("alice", exe));
  EXPECT_EQ(TovcOpenChannel::PipeName(folder / "link2"), TovcOpenChannel::PipeName(exe));
  // A loop cannot be followed: the absolute form stays.
  ASSERT_EQ(::symlink("loopB", (folder / "loopA").c_str()), 0);
  ASSERT_EQ(::symlink("loopA", (folder / "loopB").c_str()), 0);
  EXPECT_EQ(TovcOpenChannel::Resolve(folder / "loopA"), folder / "loopA");
  // A relative path is taken against the working folder.
  EXPECT_EQ(TovcOpenChannel::Resolve("no/such/file"), Cwd() + "/no/such/file");
}

TEST(TovcOpenChannelTest, AccountNameFromTheUserDatabase) {
  const passwd* entry = ::getpwuid(::geteuid());
  // An account without an entry in the user database is named by its effective uid in decimal.
  const std::string expected = entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
  EXPECT_EQ(TovcOpenChannel::AccountName(), expected);
}

TEST(TovcOpenChannelTest, SocketPathInTheTemporaryFolder) {
  ScratchFolder folder;
  // The final slash must not show up as a double slash in the socket path.
  const EnvGuard tmpdir("TMPDIR", folder.Path() + "/");
  EXPECT_EQ(TovcOpenChannel::UnixSocketPath("tovco-0123456789abcdef"), folder / "CoreFxPipe_tovco-0123456789abcdef");
}

// Reads what the other end of a socket pair wrote, then closed or not.
std::optional<std::string> ReadFromPair(const std::string& bytes, bool close, int deadlineMs = 2000) {
  int pair[2];
  // This text equals none of the expected lines, so a failed setup shows up as a mismatch.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "socketpair failed";
  if (!bytes.empty()) {
    [[maybe_unused]] const ssize_t n = ::write(pair[1], bytes.data(), bytes.size());
  }
  // Closing before the read lets the reader meet the end of the stream after the bytes. Left open,
  // the stream has no end, and a reader without a newline can only give up at its limit or
  // deadline.
  if (close) ::close(pair[1]);
  const auto line =
      TovcOpenChannel::ReadLine(pair[0], Clock::now() + std::chrono::milliseconds(deadlineMs));
  ::close(pair[0]);
  if (!close) ::close(pair[1]);
  return line;
}

TEST(TovcOpenChannelTest, ReadLine) {
  const std::string max(4095, 'a');
  // A line ends at the first "\n" or at the end of the stream, and what follows the newline is
  // dropped. A "\r" stays in the line. A lone newline is an empty line, but a stream closed
  // without a byte is no line. The longest line is 4095 bytes: with 4096 there is no result. A
  // byte that is not UTF-8 becomes U+FFFD.
  const struct {
    std::string bytes;
    bool close;
    std::optional<std::string> line;
  } cases[] = {
      {"ok\n", false, "ok"},
      {"ok\nmore\n", false, "ok"},
      {"ok", true, "ok"},
      {"", true, std::nullopt},
      {"\n", false, ""},
      {"ok\r\n", false, "ok\r"},
      {std::string(4096, 'a'), false, std::nullopt},
      // append, not +: GCC 12 wrongly reports -Warray-bounds for string&& + literal here.
      {std::string(5000, 'a').append("\n"), false, std::nullopt},
      {max + "\n", false, max},
      {max, true, max},
      {"a\xff" "b\n", false, "a\xEF\xBF\xBD" "b"},
      {"/tmp/\xE6\x97\xA5.json\n", false, "/tmp/\xE6\x97\xA5.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadFromPair(c.bytes, c.close), c.line) << c.bytes.substr(0, 20);
  }
}

TEST(TovcOpenChannelTest, ReadLineEndsAtTheDeadline) {
  // A partial line at the deadline is discarded, unlike one ended by a close: "o" gives no result
  // here, while "ok" followed by a close gives "ok" above.
  for (const std::string partial : {"", "o"}) {
    const auto start = Clock::now();
    EXPECT_EQ(ReadFromPair(partial, false, 200), std::nullopt);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, 200);
    EXPECT_LT(elapsed, 2000);
  }
}

// A private temporary folder with a fake desktop executable, whose channel
// socket path the tests serve.
class TrySendTest : public ::testing::Test {
 protected:
  // TMPDIR is set here, before the body works out socket_. The folder it names is made as the
  // first step of the body.
  TrySendTest() : tmpdir_("TMPDIR", folder_ / "tmp") {
    ::mkdir((folder_ / "tmp").c_str(), 0700);
    exe_ = folder_ / "PlenvarJP";
    WriteBytes(exe_, "#!/bin/sh\n");
    ::chmod(exe_.c_str(), 0755);
    socket_ = TovcOpenChannel::UnixSocketPath(TovcOpenChannel::PipeName(exe_));
  }

  // The order of these members matters: tmpdir_ is initialized from folder_, so folder_ must come
  // first. They are destroyed in reverse, so the guard goes while the folder still exists.
  ScratchFolder folder_;
  EnvGuard tmpdir_;
  std::string exe_;
  std::string socket_;
};

TEST_F(TrySendTest, SocketPathIsThePipeNameInTmpdir) {
  // The form of PipeName without an account must use AccountName(), or a client and a server
  // naming the account differently would miss each other.
  EXPECT_EQ(socket_, folder_ / "tmp/CoreFxPipe_" + TovcOpenChannel::PipeName(TovcOpenChannel::AccountName(), exe_));
}

TEST_F(TrySendTest, AcceptedOnlyOnOk) {
  // The answer must equal "ok" exactly once the newline is removed. "ok\r\n" leaves "ok\r" and is
  // refused, and a longer word beginning with "ok" does not count either.
  const struct {
    std::string answer;
    bool accepted;
  } cases[] = {
      {"ok\n", true}, {"ng\n", false}, {"ok\r\n", false}, {"OK\n", false}, {"oknot\n", false}, {"\n", false},
  };
  const std::string path = folder_ / "tmp/tovc-open-0123456789abcdef.json";
  for (const auto& c : cases) {
    ChannelTestServer server(socket_, ChannelTestServer::Mode::Answer, c.answer);
    ASSERT_TRUE(server.Ok());
    EXPECT_EQ(TovcOpenChannel::TrySend(exe_, path, 3000), c.accepted) << c.answer;
    EXPECT_EQ(server.Received(), path + "\n") << c.answer;
  }
}

TEST_F(TrySendTest, EmptyLineAsksToShowTheProgram) {
  ChannelTestServer server(socket_, ChannelTestServer::Mode::Answer, "ok\n");
  ASSERT_TRUE(server.Ok());
  // An empty path is still sent as a line, a lone "\n", which the server reports to its callback
  // as a request without a path.
  EXPECT_TRUE(TovcOpenChannel::TrySend(exe_, "", 3000));
  EXPECT_EQ(server.Received(), "\n");
}

TEST_F(TrySendTest, ClosedWithoutAnswer) {
  ChannelTestServer server(socket_, ChannelTestServer::Mode::CloseAtOnce);
  ASSERT_TRUE(server.Ok());
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
}

TEST_F(TrySendTest, SilentServerEndsAtTheDeadline) {
  ChannelTestServer server(socket_, ChannelTestServer::Mode::Silent);
  ASSERT_TRUE(server.Ok());
  const auto start = Clock::now();
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 300));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The lower bound shows that the client really waited for the answer, and the upper one that it
  // kept to the 300 ms it was given.
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 2000);
  // One connection means the client did not connect again while it waited.
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(TrySendTest, NoSocketMeansNoServer) {
  // Nothing at the path; a regular file; a folder; a link to a live socket
  // elsewhere: none is a channel, and no connection is tried.
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));

  WriteBytes(socket_, "ok\n");
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
  ::unlink(socket_.c_str());

  ASSERT_EQ(::mkdir(socket_.c_str(), 0700), 0);
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
  ::rmdir(socket_.c_str());

  ChannelTestServer elsewhere(folder_ / "real.sock", ChannelTestServer::Mode::Answer, "ok\n");
  ASSERT_TRUE(elsewhere.Ok());
  // connect() follows links, so the client has to look at the entry itself first. The server
  // behind the link would answer "ok", and its count of 0 shows that it was not reached.
  ASSERT_EQ(::symlink((folder_ / "real.sock").c_str(), socket_.c_str()), 0);
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
  EXPECT_EQ(elsewhere.Connections(), 0);
  ::unlink(socket_.c_str());
}

TEST_F(TrySendTest, SocketLeftByAnEndedServer) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  // bind() creates the socket file, and closing the descriptor does not remove it. That is what a
  // server leaves behind when it ends without cleaning up.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens
  const auto start = Clock::now();
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
  // A connection to a socket without a listener is refused at once, so the client must return well
  // before its 3000 ms are used up.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(TrySendTest, SocketPathTooLongCountsAsAbsent) {
  std::string deep = folder_ / "tmp";
  // sun_path holds 108 bytes on Linux, so a folder of 120 characters or more is too long even
  // before the socket name is added. The levels are made one at a time because mkdir() does not
  // create missing parents.
  while (deep.size() < 120) {
    deep += "/dddddddddddddddddddd";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  // This replaces the fixture's TMPDIR for the rest of the test. TrySend works out the path when
  // called, so it sees the deep folder, while socket_ keeps the old value.
  const EnvGuard tmpdir("TMPDIR", deep);
  const auto start = Clock::now();
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(TrySendTest, PeerOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server under another uid";
  testing::ForeignUserServer server(socket_);
  if (!server.Started()) GTEST_SKIP() << "cannot switch to uid 65534 here";
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, folder_ / "tmp/tovc-open-0123456789abcdef.json", 3000));
  // A false result is not enough: the peer's user has to be checked before the path is written, or
  // the path would already have been given away.
  EXPECT_TRUE(server.ReceivedNothing()) << "the path reached a peer of another user";
}


TEST(HandoffNameTest, LowerHexOnly) {
  // The whole name must match: "tovc-open-", exactly 16 lower-case hexadecimal digits, then
  // ".json". The cases with 15 and 17 digits, and those with one extra character at either end,
  // mark the edges.
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"tovc-open-0123456789abcdef.json", true},
      {"tovc-open-0123456789ABCDEF.json", false},
      {"tovc-open-0123456789abcdeg.json", false},
      {"tovc-open-0123456789abcde.json", false},
      {"tovc-open-0123456789abcdef0.json", false},
      {"tovc-open-0123456789abcdef.JSON", false},
      {"tovc-open-0123456789abcdef.json ", false},
      {"xtovc-open-0123456789abcdef.json", false},
      {"Tovc-open-0123456789abcdef.json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TovcOpenChannel::HandoffName(c.name), c.ok) << c.name;
}

// A private temporary folder with a fake desktop executable; the server
// started in a test is stopped (and its threads joined) at the end.
class ChannelServerTest : public TrySendTest {
 protected:
  // The servers must be stopped here and not in the base class. The callbacks use lock_, calls_
  // and logs_, which are destroyed right after this body, and TMPDIR and the folder are still in
  // place while it runs.
  ~ChannelServerTest() override { TovcOpenChannel::StopServers(); }

  std::string Tmp(const std::string& name) const { return folder_ / ("tmp/" + name); }

  // Returns what StartServer returns: false when another server is already there or the socket
  // path cannot be used. The callbacks may run on the server's threads while the test reads the
  // results, so they record under lock_.
  bool Start() {
    return TovcOpenChannel::StartServer(
        exe_,
        [this](const std::optional<std::string>& path) {
          const std::lock_guard guard(lock_);
          calls_.push_back(path);
          changed_.notify_all();
        },
        [this](const std::string& message) {
          const std::lock_guard guard(lock_);
          logs_.push_back(message);
        });
  }

  // Waits up to 2 s for count callbacks; returns those seen.
  std::vector<std::optional<std::string>> Calls(std::size_t count = 1) {
    std::unique_lock guard(lock_);
    // The predicate is checked before waiting, so callbacks that came earlier are not missed.
    // After 2 s without enough of them the list is returned as it is, which is why tests check its
    // size.
    changed_.wait_for(guard, std::chrono::seconds(2), [&] { return calls_.size() >= count; });
    return calls_;
  }
  // The reply goes out before the callback: a callback that is coming
  // comes within moments of it.
  bool NoCalls() {
    // The wait comes before lock_ is taken, since a callback needs that lock to record itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::lock_guard guard(lock_);
    return calls_.empty();
  }
  std::vector<std::string> Logs() {
    const std::lock_guard guard(lock_);
    return logs_;
  }
  // Drops the callbacks of an earlier case, so that Calls() waits for a new one instead of
  // returning at once with the old.
  void Forget() {
    const std::lock_guard guard(lock_);
    calls_.clear();
  }

  // Guards calls_ and logs_. Only calls_ has a signal, changed_; Logs() does not wait and returns
  // what has been written so far.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::optional<std::string>> calls_;
  std::vector<std::string> logs_;
};

// Connects to path, sends bytes (if any), and collects what comes back until
// the server closes or 5 s pass.
std::string Exchange(const std::string& path, const std::string& bytes, bool sendNothing = false) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte less than the size of sun_path is copied, so the zeroed structure leaves a
  // final NUL.
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    // Kept distinct from an empty string, which means that the server took the connection and
    // closed it without a reply.
    return "(no connection)";
  }
  if (!sendNothing) {
    // The server may close before this is sent. Without MSG_NOSIGNAL, the resulting SIGPIPE would
    // end the whole test program.
    [[maybe_unused]] const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  std::string received;
  // Longer than the three seconds the server gives a silent client, so the tests see the server's
  // close and not this limit.
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return received;
}

// Linux keeps one entry per thread of the process in /proc/self/task.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST_F(ChannelServerTest, SocketOfOursWithMode0600) {
  ASSERT_TRUE(Start());
  struct stat st {};
  ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The name is the first 16 hexadecimal digits of SHA-256 over the account
  // and the executable's path.
  const std::string input = TovcOpenChannel::AccountName() + "\n" + exe_;
  const std::string h = Sha256::Hex(BytesView(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  EXPECT_EQ(socket_, Tmp("CoreFxPipe_tovco-" + h.substr(0, 16)));
  // The client side meets it.
  EXPECT_TRUE(TovcOpenChannel::TrySend(exe_, "", 3000));
  EXPECT_TRUE(Logs().empty());
}

TEST_F(ChannelServerTest, AcceptedRequests) {
  const std::string valid = Tmp("tovc-open-0123456789abcdef.json");
  WriteBytes(valid, "{}");
  ASSERT_TRUE(Start());
  const struct {
    std::string request;
    // An empty optional stands for the bare newline, the request to show the program.
    std::optional<std::string> path;
  } cases[] = {{"\n", std::nullopt}, {valid + "\n", valid}};
  for (const auto& c : cases) {
    Forget();
    EXPECT_EQ(Exchange(socket_, c.request), "ok\n") << c.request;
    // The reply is sent before the callback runs, so the call may not be recorded yet when
    // Exchange returns. Calls() waits for it.
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u) << c.request;
    EXPECT_EQ(calls[0], c.path);
  }
}

TEST_F(ChannelServerTest, RefusedPaths) {
  ASSERT_EQ(::mkdir(Tmp("sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(Tmp("tovc-open-00000000000000ff.json").c_str(), 0700), 0);
  WriteBytes(Tmp("tovc-open-0123456789ABCDEF.json"), "{}");
  WriteBytes(Tmp("sub/tovc-open-0123456789abcdef.json"), "{}");
  const std::string valid = Tmp("tovc-open-0123456789abcdef.json");
  WriteBytes(valid, "{}");
  ASSERT_TRUE(Start());
  // In order: upper-case digits, a good name in a subfolder, a file that does not exist, a folder
  // with a good name, and a good path with "\r" at its end. The last has 4095 characters, the
  // longest line that can be read, so it is still answered with "ng".
  const std::string requests[] = {
      Tmp("tovc-open-0123456789ABCDEF.json") + "\n",
      Tmp("sub/tovc-open-0123456789abcdef.json") + "\n",
      Tmp("tovc-open-fedcba9876543210.json") + "\n",
      Tmp("tovc-open-00000000000000ff.json") + "\n",
      valid + "\r\n",
      std::string(4095, 'a').append("\n"),
  };
  for (const auto& request : requests) EXPECT_EQ(Exchange(socket_, request), "ng\n") << request.substr(0, 80);
  EXPECT_TRUE(NoCalls());
}

TEST_F(ChannelServerTest, ClosedWithoutReply) {
  ASSERT_TRUE(Start());
  // One byte over the longest line and no newline: this is not a request, so the connection is
  // closed without even an "ng".
  EXPECT_EQ(Exchange(socket_, std::string(4096, 'a')), "");
  {
    // Connect and close at once, as the start-up probe does.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.data(), socket_.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // The probe reports whether a server listens there. Like the bare connection above, it must not
  // cause a callback.
  EXPECT_TRUE(TovcOpenChannel::TrySendProbe(TovcOpenChannel::PipeName(exe_)));
  EXPECT_TRUE(NoCalls());
  EXPECT_TRUE(TovcOpenChannel::TrySend(exe_, "", 3000)) << "the server goes on";
}

TEST_F(ChannelServerTest, SilentClientIsClosedAfterThreeSeconds) {
  ASSERT_TRUE(Start());
  const auto start = Clock::now();
  EXPECT_EQ(Exchange(socket_, "", true), "");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The range allows half a second either way around the server's limit of three seconds.
  EXPECT_GE(elapsed, 2500);
  EXPECT_LE(elapsed, 3500);
  EXPECT_TRUE(NoCalls());
}

TEST_F(ChannelServerTest, PeerOfAnotherUserGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect under another uid";
  ASSERT_TRUE(Start());
  // Let uid 65534 reach the socket; only its credentials keep it out then.
  ::chmod(folder_.Path().c_str(), 0711);
  ::chmod((folder_ / "tmp").c_str(), 0711);
  ::chmod(socket_.c_str(), 0666);
  const std::string socketPath = socket_;
  // The function's result comes back as a status, empty when the change of user was not possible.
  // A failed connection has its own number because it would prove nothing about the check of
  // credentials.
  const auto status = testing::RunUnprivileged([&] {
    const std::string received = Exchange(socketPath, "\n");
    if (received == "(no connection)") return 2;
    return received.empty() ? 0 : 1;
  });
  if (!status) GTEST_SKIP() << "cannot switch to uid 65534 here";
  EXPECT_EQ(*status, 0) << "1: a reply reached the foreign peer; 2: it could not connect";
  EXPECT_TRUE(NoCalls());
  EXPECT_TRUE(TovcOpenChannel::TrySend(exe_, "", 3000)) << "the loop goes on";
}

TEST_F(ChannelServerTest, ConcurrentClientsAllAnswered) {
  ASSERT_TRUE(Start());
  constexpr int kClients = 20;
  // Sized before the threads start, so the vector does not move and the threads write to separate
  // elements without a lock.
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { replies[static_cast<std::size_t>(i)] = Exchange(socket_, "\n"); });
  }
  for (auto& client : clients) client.join();
  for (const auto& reply : replies) EXPECT_EQ(reply, "ok\n");
  // All the replies may be in before the last callback has run, so this waits for 20 calls.
  EXPECT_EQ(Calls(kClients).size(), static_cast<std::size_t>(kClients));
}

TEST_F(ChannelServerTest, ThreadsEndWithTheirConnections) {
  ASSERT_TRUE(Start());
  // Taken after Start(), so the server's own standing threads are part of the baseline.
  const std::size_t idle = ThreadCount();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Exchange(socket_, "\n"), "ok\n") << i;
  std::size_t now = ThreadCount();
  // A connection's thread may still be ending when its client has seen the close, so the count
  // gets up to 200 * 10 ms = 2 s to fall back.
  for (int i = 0; i < 200 && now > idle; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ThreadCount();
  }
  EXPECT_EQ(now, idle);
}

TEST_F(ChannelServerTest, SecondServerFindsTheFirst) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Start());
  // A running server is a normal reason not to start and leaves no warning, unlike a foreign entry
  // at the socket path.
  EXPECT_TRUE(Logs().empty());
  EXPECT_TRUE(TovcOpenChannel::TrySend(exe_, "", 3000));
}

TEST_F(ChannelServerTest, StaleSocketOfOursIsReplaced) {
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.data(), socket_.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // bound, then its process gone
  }
  // Shows that nobody listens on the leftover socket. It belongs to this user, so Start() may
  // replace it without a warning.
  EXPECT_FALSE(TovcOpenChannel::TrySendProbe(TovcOpenChannel::PipeName(exe_)));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Logs().empty());
  EXPECT_EQ(Exchange(socket_, "\n"), "ok\n");
}

TEST_F(ChannelServerTest, ForeignEntryAtTheSocketPathStays) {
  const std::string warning = "tovc -open の受け口を開けません（" + socket_ + " はこのユーザーのソケットではありません）";
  // A regular file.
  WriteBytes(socket_, "x");
  EXPECT_FALSE(Start());
  // The unchanged content shows that the file was neither removed nor overwritten to make room for
  // the socket.
  EXPECT_EQ(ReadBytes(socket_), "x");
  ASSERT_EQ(::unlink(socket_.c_str()), 0);
  // A link, even to a socket of ours.
  ASSERT_EQ(::symlink(Tmp("elsewhere").c_str(), socket_.c_str()), 0);
  EXPECT_FALSE(Start());
  EXPECT_TRUE(IsSymlink(socket_));
  ASSERT_EQ(::unlink(socket_.c_str()), 0);
  // One warning from each of the two failed starts, with the same text for a file and a link.
  EXPECT_EQ(Logs(), std::vector<std::string>(2, warning));
}

TEST_F(ChannelServerTest, SocketOfAnotherUserStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another uid";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  // Nobody listens on this socket either, so the owner is what sets it apart from the stale one
  // that gets replaced. Root could remove it, but it must stay.
  ASSERT_EQ(::chown(socket_.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(Start());
  struct stat st {};
  ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(Logs(),
            std::vector<std::string>{"tovc -open の受け口を開けません（" + socket_ + " はこのユーザーのソケットではありません）"});
}

TEST_F(ChannelServerTest, SocketPathTooLongIsNotCut) {
  std::string deep = folder_ / "tmp";
  while (deep.size() < 100) deep += "/d";
  // The folder alone would fit in the 108 bytes of sun_path. "/CoreFxPipe_tovco-" and 16 digits
  // add 34 characters, which makes about 134.
  deep.resize(100);
  std::filesystem::create_directories(deep);
  const EnvGuard tmpdir("TMPDIR", deep);
  const std::string path = TovcOpenChannel::UnixSocketPath(TovcOpenChannel::PipeName(exe_));
  EXPECT_FALSE(Start());
  EXPECT_EQ(Logs(), std::vector<std::string>{"tovc -open の受け口を開けません（ソケットのパスが長すぎます: " + path + "）"});
  // A path cut to fit would still bind, as a socket with a shortened name in this folder that no
  // client would look for. The empty folder shows that none was made.
  EXPECT_TRUE(NamesIn(deep).empty());
}

TEST_F(ChannelServerTest, HandoffPathJudgesTheEntryItself) {
  const std::string name = "tovc-open-0123456789abcdef.json";
  const std::string file = Tmp(name);
  WriteBytes(file, "{}");
  EXPECT_EQ(TovcOpenChannel::HandoffFile(file), file);
  // The folder sub does not exist here, so ".." is removed from the text of the path and not
  // looked up on disk.
  EXPECT_EQ(TovcOpenChannel::HandoffFile(folder_ / "tmp/sub/../" + name), file);
  EXPECT_FALSE(TovcOpenChannel::IsHandoffPath(file + "/"));
  // System calls stop at the NUL and would find the valid file in front of it, so the full string
  // has to be judged.
  EXPECT_FALSE(TovcOpenChannel::IsHandoffPath(std::string(file).append(1, '\0').append("x")));
  EXPECT_FALSE(TovcOpenChannel::IsHandoffPath(""));
  {
    // A relative path is taken against the working folder.
    const std::string cwd = Cwd();
    ASSERT_EQ(::chdir((folder_ / "tmp").c_str()), 0);
    EXPECT_EQ(TovcOpenChannel::HandoffFile(name), file);
    // The working folder belongs to the whole process, so it is put back before the other checks.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
  }
  // A link or a FIFO of that name is an entry the reader refuses later;
  // a folder is none; a link to a file of that name elsewhere is judged by
  // its own name and place.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_FALSE(TovcOpenChannel::IsHandoffPath(file));
  ASSERT_EQ(::symlink("/nonexistent", file.c_str()), 0);
  // The link's target does not exist, so the entry is accepted without being followed.
  EXPECT_TRUE(TovcOpenChannel::IsHandoffPath(file));
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(TovcOpenChannel::IsHandoffPath(file));
  ASSERT_EQ(::unlink(file.c_str()), 0);
  WriteBytes(folder_ / name, "{}");
  // The name is good and the file exists, but it lies directly in folder_ while TMPDIR is
  // folder_/tmp. Once TMPDIR is changed below, the same path is accepted.
  EXPECT_FALSE(TovcOpenChannel::IsHandoffPath(folder_ / name));
  // TMPDIR given with a final "/" names the same folder.
  const EnvGuard tmpdir("TMPDIR", folder_.Path() + "/");
  EXPECT_TRUE(TovcOpenChannel::IsHandoffPath(folder_ / name));
}

}  // namespace
}  // namespace support
