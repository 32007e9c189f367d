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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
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
    address.sun_family = AF_UNIX;
    // A path that does not fit cannot be served: the desktop program is
    // started instead.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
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

}  // namespace support
