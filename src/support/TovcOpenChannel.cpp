#include "support/TovcOpenChannel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/Hex.h"
#include "support/TemporaryFolder.h"
#include "support/Text.h"

namespace support {
namespace {

// How deep a chain of symbolic links is followed, as the kernel does.
constexpr int kMaxLinks = 40;
constexpr int kConnectLimitMs = 1000;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Milliseconds left until deadline, rounded up; 0 when it has passed.
int MillisecondsLeft(TovcOpenChannel::Clock::time_point deadline) {
  const auto left = deadline - TovcOpenChannel::Clock::now();
  if (left <= TovcOpenChannel::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// Waits for events on fd until deadline; false on time-out or error.
bool WaitFor(int fd, short events, TovcOpenChannel::Clock::time_point deadline) {
  for (;;) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    pollfd entry{fd, events, 0};
    const int n = ::poll(&entry, 1, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) continue;  // the loop ends on the deadline test
    // An error or hang-up still lets the following read or write report it.
    return true;
  }
}

std::string AbsoluteByText(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    const std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    if (cwd) p = std::filesystem::path(cwd.get()) / p;
  }
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Connects a non-blocking socket to address, waiting until connectDeadline.
bool Connect(int fd, const sockaddr_un& address, TovcOpenChannel::Clock::time_point connectDeadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {
      // The server's backlog is full: try again shortly, within the limit.
      if (MillisecondsLeft(connectDeadline) == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (error != EINPROGRESS) return false;
    if (!WaitFor(fd, POLLOUT, connectDeadline)) return false;
    int result = 0;
    socklen_t size = sizeof result;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) == 0 && result == 0;
  }
}

// True when the process at the other end runs under our effective uid.
bool PeerIsUs(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return false;
  }
  return credentials.uid == ::geteuid();
}

bool SendAll(int fd, std::string_view bytes, TovcOpenChannel::Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a server that went away must not end tovc with SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string DecodeUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  std::size_t pos = 0;
  while (pos < bytes.size()) AppendUtf8(text, NextCodePoint(bytes, pos));
  return text;
}

// Fills address with path; false when the path does not fit (it is never
// cut short: a shorter path would be another socket).
bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::string ErrorText(int error) { return std::error_code(error, std::system_category()).message(); }

// One serving channel: its listening socket, the pipe that wakes its accept
// loop for a stop, and the count of connections being handled.
struct Server {
  std::string socketPath;
  dev_t device = 0;
  ino_t inode = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  TovcOpenChannel::PathCallback onPath;
  TovcOpenChannel::LogCallback log;
  std::mutex lock;
  std::condition_variable changed;
  int active = 0;
  bool stopping = false;
  std::thread acceptThread;

  ~Server() {
    for (const int fd : {listener, wake[0], wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Log(const std::string& message) const {
    if (log) log(message);
  }
  bool Stopping() {
    const std::lock_guard guard(lock);
    return stopping;
  }
  // Sleeps up to ms, ending early on a stop.
  void Pause(int ms) {
    pollfd entry{wake[0], POLLIN, 0};
    ::poll(&entry, 1, ms);
  }
};

std::mutex serversLock;
std::vector<std::shared_ptr<Server>> servers;

// One connection: one line in, "ok" or "ng" out, then the callback. The
// whole exchange has one deadline; the reply goes out and the connection is
// closed before the callback runs, so a slow callback never holds a client.
void HandleConnection(Server& server, int fd) {
  Descriptor connection(fd);
  const auto deadline = TovcOpenChannel::Clock::now() + TovcOpenChannel::ConnectionTime;
  const auto line = TovcOpenChannel::ReadLine(fd, deadline);
  if (!line) return;
  std::optional<std::string> path;
  if (!line->empty()) path = *line;
  if (path && !TovcOpenChannel::IsHandoffPath(*path)) {
    SendAll(fd, "ng\n", deadline);
    return;
  }
  if (!SendAll(fd, "ok\n", deadline)) return;
  connection.Close();
  if (server.onPath) server.onPath(path);
}

void FinishConnection(Server& server) {
  const std::lock_guard guard(server.lock);
  --server.active;
  server.changed.notify_all();
}

void AcceptLoop(const std::shared_ptr<Server>& server) {
  for (;;) {
    {
      // More connections than the limit wait in the listening queue.
      std::unique_lock guard(server->lock);
      server->changed.wait(guard, [&] { return server->stopping || server->active < TovcOpenChannel::MaxConnections; });
      if (server->stopping) return;
    }
    pollfd entries[2] = {{server->listener, POLLIN, 0}, {server->wake[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      server->Log("tovc -open の受け口が閉じました（" + ErrorText(errno) + "）");
      return;
    }
    if (entries[1].revents != 0) return;
    const int fd = ::accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      switch (error) {
        case EINTR:
        case ECONNABORTED:
        case EAGAIN:  // the client left between poll and accept
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
          // Short of resources: they may come back; the client waits queued.
          server->Pause(100);
          continue;
        default:
          server->Log("tovc -open の受け口が閉じました（" + ErrorText(error) + "）");
          return;
      }
    }
    // The folder may be shared: a peer of another user gets nothing.
    if (!PeerIsUs(fd)) {
      ::close(fd);
      continue;
    }
    {
      const std::lock_guard guard(server->lock);
      ++server->active;
    }
    try {
      std::thread([server, fd] {
        try {
          HandleConnection(*server, fd);
        } catch (...) {
          // A failure ends this connection only.
        }
        FinishConnection(*server);
      }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      FinishConnection(*server);
      server->Pause(100);
    }
  }
}

}  // namespace

std::string TovcOpenChannel::AccountName() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0') {
      return found->pw_name;
    }
    return std::to_string(uid);
  }
}

std::string TovcOpenChannel::PipeName(const std::string& desktopExecutable) {
  return PipeName(AccountName(), desktopExecutable);
}

std::string TovcOpenChannel::PipeName(std::string_view account, const std::string& desktopExecutable) {
  std::string input(account);
  input += '\n';
  input += Resolve(desktopExecutable);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 8) {
    throw std::runtime_error("SHA-256 failed");
  }
  return "tovco-" + HexLower(BytesView(digest, 8));
}

std::string TovcOpenChannel::Resolve(const std::string& path) {
  const std::string absolute = AbsoluteByText(path);
  std::string current = absolute;
  for (int depth = 0; depth <= kMaxLinks; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) return absolute;
    const std::filesystem::path next =
        target.is_absolute() ? target : std::filesystem::path(current).parent_path() / target;
    current = AbsoluteByText(next.string());
  }
  return absolute;  // a loop or a chain too long to follow
}

std::string TovcOpenChannel::UnixSocketPath(std::string_view channelName) {
  return TemporaryFolder() + "/CoreFxPipe_" + std::string(channelName);
}

std::optional<std::string> TovcOpenChannel::ReadLine(int fd, Clock::time_point deadline) {
  std::string bytes;
  for (;;) {
    // Waiting first keeps a blocking descriptor within the deadline too.
    if (!WaitFor(fd, POLLIN, deadline)) return std::nullopt;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (n == 0) {
      if (bytes.empty()) return std::nullopt;
      return DecodeUtf8(bytes);
    }
    if (c == '\n') return DecodeUtf8(bytes);
    bytes.push_back(c);
    if (bytes.size() > MaxLineBytes) return std::nullopt;
  }
}

bool TovcOpenChannel::TrySend(const std::string& desktopExecutable, std::string_view line, int timeoutMs) noexcept {
  try {
    const std::string socketPath = UnixSocketPath(PipeName(desktopExecutable));
    sockaddr_un address{};
    // A path that does not fit cannot be served: the desktop program is
    // started instead.
    if (!SocketAddress(socketPath, address)) return false;
    // Only a socket counts: any other file there (a link included) is
    // nobody's channel.
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const Clock::time_point connectDeadline =
        start + std::chrono::milliseconds(std::clamp(timeoutMs, 0, kConnectLimitMs));

    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0) return false;
    if (!Connect(socket.Get(), address, connectDeadline)) return false;
    // The socket file lies in a folder that may be shared with other users:
    // a peer of another uid must not learn the path nor stop the start.
    if (!PeerIsUs(socket.Get())) return false;

    std::string request(line);
    request += '\n';
    if (!SendAll(socket.Get(), request, deadline)) return false;
    const auto answer = ReadLine(socket.Get(), deadline);
    return answer.has_value() && *answer == "ok";
  } catch (...) {
    return false;
  }
}

bool TovcOpenChannel::TrySendProbe(std::string_view channelName) {
  const std::string socketPath = UnixSocketPath(channelName);
  sockaddr_un address{};
  if (!SocketAddress(socketPath, address)) return false;
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.Get() < 0) return false;
  if (!Connect(socket.Get(), address, Clock::now() + ProbeTime)) return false;
  // Another user's listener is nobody's server for us.
  return PeerIsUs(socket.Get());
}

bool TovcOpenChannel::StartServer(const std::string& executable, PathCallback onPath, LogCallback log) {
  auto server = std::make_shared<Server>();
  server->onPath = std::move(onPath);
  server->log = std::move(log);
  const std::string name = PipeName(executable);
  const std::string path = UnixSocketPath(name);
  server->socketPath = path;
  sockaddr_un address{};
  if (!SocketAddress(path, address)) {
    server->Log("tovc -open の受け口を開けません（ソケットのパスが長すぎます: " + path + "）");
    return false;
  }
  if (TrySendProbe(name)) return false;

  // Only a socket of ours is taken for one left by an ended instance: the
  // path is predictable and the folder may be shared, so anything else
  // there stays, and the user learns why the hand-over does not work.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      server->Log("tovc -open の受け口を開けません（" + path + " はこのユーザーのソケットではありません）");
      return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  } else if (errno != ENOENT) {
    server->Log("tovc -open の受け口を開けません（" + ErrorText(errno) + "）");
    return false;
  }

  auto fail = [&](bool bound) {
    const int error = errno;
    if (bound) ::unlink(path.c_str());
    server->Log("tovc -open の受け口を開けません（" + ErrorText(error) + "）");
    return false;
  };
  server->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (server->listener < 0) return fail(false);
  if (::bind(server->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(false);
  // The umask is left alone (other threads create files); peers of other
  // users are refused by their credentials in any case.
  if (::chmod(path.c_str(), 0600) != 0) return fail(true);
  if (::lstat(path.c_str(), &st) != 0) return fail(true);
  server->device = st.st_dev;
  server->inode = st.st_ino;
  if (::listen(server->listener, SOMAXCONN) != 0) return fail(true);
  if (::pipe2(server->wake, O_CLOEXEC) != 0) return fail(true);
  try {
    server->acceptThread = std::thread([server] { AcceptLoop(server); });
  } catch (const std::system_error&) {
    errno = EAGAIN;
    return fail(true);
  }
  const std::lock_guard guard(serversLock);
  servers.push_back(std::move(server));
  return true;
}

void TovcOpenChannel::StopServers() {
  std::vector<std::shared_ptr<Server>> stopping;
  {
    const std::lock_guard guard(serversLock);
    stopping.swap(servers);
  }
  for (const auto& server : stopping) {
    {
      const std::lock_guard guard(server->lock);
      server->stopping = true;
      server->changed.notify_all();
    }
    [[maybe_unused]] const ssize_t n = ::write(server->wake[1], "x", 1);
    if (server->acceptThread.joinable()) server->acceptThread.join();
    std::unique_lock guard(server->lock);
    server->changed.wait(guard, [&] { return server->active == 0; });
    guard.unlock();
    // Remove the socket file only while it is still the one we bound.
    struct stat st {};
    if (::lstat(server->socketPath.c_str(), &st) == 0 && st.st_dev == server->device &&
        st.st_ino == server->inode) {
      ::unlink(server->socketPath.c_str());
    }
  }
}

bool TovcOpenChannel::HandoffName(std::string_view fileName) {
  constexpr std::string_view prefix = "tovc-open-";
  constexpr std::string_view suffix = ".json";
  constexpr std::size_t digits = 16;
  if (fileName.size() != prefix.size() + digits + suffix.size()) return false;
  if (fileName.substr(0, prefix.size()) != prefix) return false;
  if (fileName.substr(prefix.size() + digits) != suffix) return false;
  const std::string_view hex = fileName.substr(prefix.size(), digits);
  return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> TovcOpenChannel::HandoffFile(const std::string& path) {
  // A final "/" would name a folder; a zero byte would cut the name short.
  if (path.empty() || path.back() == '/' || path.find('\0') != std::string::npos) return std::nullopt;
  const std::string absolute = AbsoluteByText(path);
  const std::size_t slash = absolute.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  if (!HandoffName(std::string_view(absolute).substr(slash + 1))) return std::nullopt;
  const std::string folder = slash == 0 ? std::string("/") : absolute.substr(0, slash);
  if (folder != TemporaryFolder()) return std::nullopt;
  struct stat st {};
  if (::lstat(absolute.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return absolute;
}

}  // namespace support
