#pragma once
// A hand-over channel server for the tests: listens on a Unix socket path,
// takes one connection, collects what the client sends and answers as told.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace support::testing {

class ChannelTestServer {
 public:
  enum class Mode { Answer, Silent, CloseAtOnce };

  // Binds and listens at path; Ok() tells whether that worked.
  ChannelTestServer(const std::string& path, Mode mode, std::string answer = "")
      : path_(path), mode_(mode), answer_(std::move(answer)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener_ < 0 || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    if (::listen(listener_, 4) != 0) return;
    ok_ = true;
    thread_ = std::thread([this] { Serve(); });
  }
  ~ChannelTestServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    ::unlink(path_.c_str());
  }
  ChannelTestServer(const ChannelTestServer&) = delete;
  ChannelTestServer& operator=(const ChannelTestServer&) = delete;

  bool Ok() const { return ok_; }
  int Connections() const { return connections_.load(); }
  // Everything the client sent until it closed (call after it closed).
  // Waits up to 5 s for the connection to end.
  std::string Received() {
    for (int i = 0; i < 500 && !done_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  // Waits for fd to become readable, checking the stop flag every 50 ms.
  bool Readable(int fd) {
    while (!stop_.load()) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) return true;
    }
    return false;
  }

  void Serve() {
    ServeOne();
    done_.store(true);
  }

  void ServeOne() {
    if (!Readable(listener_)) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    connections_.fetch_add(1);
    if (mode_ == Mode::CloseAtOnce) {
      ::close(fd);
      return;
    }
    bool answered = false;
    std::string bytes;
    while (Readable(fd)) {
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (!answered && mode_ == Mode::Answer && bytes.find('\n') != std::string::npos) {
        answered = true;
        [[maybe_unused]] const ssize_t w = ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
    std::lock_guard guard(lock_);
    received_ = bytes;
  }

  std::string path_;
  Mode mode_;
  std::string answer_;
  int listener_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex lock_;
  std::string received_;
};

// A server of another user: the socket is bound here and listened to by a
// child running as uid 65534 (the client sees the listener's credentials),
// which answers "ok" to whatever comes. Needs root; Started() is false when
// the child could not switch users.
class ForeignUserServer {
 public:
  explicit ForeignUserServer(const std::string& path) : path_(path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener_ < 0 || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::alarm(10);
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
      if (::listen(listener_, 4) != 0) ::_exit(124);
      [[maybe_unused]] const ssize_t w = ::write(ready[1], "r", 1);
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) ::_exit(123);
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      [[maybe_unused]] const ssize_t a = ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
      ::_exit(n > 0 ? 1 : 0);  // 1: the client sent something
    }
    ::close(ready[1]);
    char byte = 0;
    started_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~ForeignUserServer() {
    if (child_ > 0 && !finished_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (listener_ >= 0) ::close(listener_);
    ::unlink(path_.c_str());
  }
  ForeignUserServer(const ForeignUserServer&) = delete;
  ForeignUserServer& operator=(const ForeignUserServer&) = delete;

  bool Started() const { return started_; }

  // Waits for the child: true when it ended without having received anything.
  bool ReceivedNothing() {
    int status = 0;
    finished_ = ::waitpid(child_, &status, 0) == child_;
    return finished_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::string path_;
  int listener_ = -1;
  pid_t child_ = -1;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace support::testing
