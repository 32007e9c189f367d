#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "channel_test_server.h"
#include "env_guard.h"
#include "scratch_folder.h"
#include "support/TemporaryFolder.h"
#include "support/TovcOpenChannel.h"

namespace support {
namespace {

using testing::ChannelTestServer;
using testing::EnvGuard;
using testing::ScratchFolder;
using testing::WriteBytes;
using Clock = std::chrono::steady_clock;


std::string Cwd() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

TEST(TemporaryFolderTest, TmpdirOrTmp) {
  ScratchFolder folder;
  const std::string cwd = Cwd();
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
  ASSERT_EQ(::symlink("link1", (folder / "link2").c_str()), 0);
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("../link2", (folder / "sub/link3").c_str()), 0);
  EXPECT_EQ(TovcOpenChannel::Resolve(folder / "link1"), exe);
  EXPECT_EQ(TovcOpenChannel::Resolve(folder / "sub/link3"), exe);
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
  const std::string expected = entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
  EXPECT_EQ(TovcOpenChannel::AccountName(), expected);
}

TEST(TovcOpenChannelTest, SocketPathInTheTemporaryFolder) {
  ScratchFolder folder;
  const EnvGuard tmpdir("TMPDIR", folder.Path() + "/");
  EXPECT_EQ(TovcOpenChannel::UnixSocketPath("tovco-0123456789abcdef"), folder / "CoreFxPipe_tovco-0123456789abcdef");
}

// Reads what the other end of a socket pair wrote, then closed or not.
std::optional<std::string> ReadFromPair(const std::string& bytes, bool close, int deadlineMs = 2000) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "socketpair failed";
  if (!bytes.empty()) {
    [[maybe_unused]] const ssize_t n = ::write(pair[1], bytes.data(), bytes.size());
  }
  if (close) ::close(pair[1]);
  const auto line =
      TovcOpenChannel::ReadLine(pair[0], Clock::now() + std::chrono::milliseconds(deadlineMs));
  ::close(pair[0]);
  if (!close) ::close(pair[1]);
  return line;
}

TEST(TovcOpenChannelTest, ReadLine) {
  const std::string max(4095, 'a');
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
  TrySendTest() : tmpdir_("TMPDIR", folder_ / "tmp") {
    ::mkdir((folder_ / "tmp").c_str(), 0700);
    exe_ = folder_ / "PlenvarJP";
    WriteBytes(exe_, "#!/bin/sh\n");
    ::chmod(exe_.c_str(), 0755);
    socket_ = TovcOpenChannel::UnixSocketPath(TovcOpenChannel::PipeName(exe_));
  }

  ScratchFolder folder_;
  EnvGuard tmpdir_;
  std::string exe_;
  std::string socket_;
};

TEST_F(TrySendTest, SocketPathIsThePipeNameInTmpdir) {
  EXPECT_EQ(socket_, folder_ / "tmp/CoreFxPipe_" + TovcOpenChannel::PipeName(TovcOpenChannel::AccountName(), exe_));
}

TEST_F(TrySendTest, AcceptedOnlyOnOk) {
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
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 2000);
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
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, nobody listens
  const auto start = Clock::now();
  EXPECT_FALSE(TovcOpenChannel::TrySend(exe_, "/x", 3000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(TrySendTest, SocketPathTooLongCountsAsAbsent) {
  std::string deep = folder_ / "tmp";
  while (deep.size() < 120) {
    deep += "/dddddddddddddddddddd";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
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
  EXPECT_TRUE(server.ReceivedNothing()) << "the path reached a peer of another user";
}

}  // namespace
}  // namespace support
