/*
 * Holds one shared pointer to the current output stream, which Out reads and Capture and Redirect
 * replace. Capture moves the real output to a private descriptor behind an FdBuffer, whose write
 * failures are remembered for RealOutFailed instead of reaching the stream. Error bypasses all of
 * this and writes straight to descriptor 2.
 */
#include "tovc/TovcConsole.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <system_error>

#include "support/ConsoleSink.h"

namespace tovc {
namespace {

// False when the text could not all be written: a closed or full output
// loses it, as a console would.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A buffered writer on one file descriptor.
class FdBuffer final : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  // The buffer that Capture makes lives in State and is never destroyed, so its last text needs a
  // flush of Out.
  ~FdBuffer() override { sync(); }

 protected:
  int_type overflow(int_type ch) override {
    sync();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override {
    if (!WriteAll(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()))) failed_ = true;
    // The buffer is emptied even after a failure, so overflow always finds room for its character.
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n >= static_cast<std::streamsize>(sizeof buffer_)) {
      // Earlier buffered text must go out first to keep the order; 16384 bytes or more then skip
      // the buffer.
      sync();
      if (!WriteAll(fd_, s, static_cast<std::size_t>(n))) failed_ = true;
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

 public:
  bool Failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
  char buffer_[16384];
};

struct ConsoleState {
  std::ostream* out = &std::cout;
  std::unique_ptr<FdBuffer> realBuffer;
  std::unique_ptr<std::ostream> realOut;
};

ConsoleState& State() {
  // Never destroyed: commands may print from static destructors' time.
  static ConsoleState* state = new ConsoleState();
  return *state;
}

}  // namespace

std::ostream& TovcConsole::Out() { return *State().out; }

void TovcConsole::Capture() {
  ConsoleState& state = State();
  if (state.realOut) return;
  // Text still buffered here would otherwise be flushed to /dev/null after dup2.
  std::cout.flush();
  std::fflush(stdout);
  const int real = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (real < 0) throw std::system_error(errno, std::generic_category(), "standard output");
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(real);
    throw std::system_error(error, std::generic_category(), "/dev/null");
  }
  if (::dup2(null, 1) < 0) {
    const int error = errno;
    ::close(null);
    ::close(real);
    throw std::system_error(error, std::generic_category(), "standard output");
  }
  ::close(null);
  state.realBuffer = std::make_unique<FdBuffer>(real);
  state.realOut = std::make_unique<std::ostream>(state.realBuffer.get());
  state.out = state.realOut.get();
  support::SetConsoleSink([](std::string_view) {});
}

TovcConsole::Restore TovcConsole::Redirect(std::ostream& writer) {
  ConsoleState& state = State();
  std::ostream* previous = state.out;
  state.out = &writer;
  return Restore(previous);
}

TovcConsole::Restore::~Restore() {
  // Null marks a moved-from object, which must not restore anything.
  if (previous_ != nullptr) State().out = previous_;
}

bool TovcConsole::RealOutFailed() {
  const ConsoleState& state = State();
  // Buffered text has not been tried yet, so flush Out before asking.
  return state.realBuffer && state.realBuffer->Failed();
}

void TovcConsole::Error(std::string_view text) { WriteAll(2, text.data(), text.size()); }

}  // namespace tovc
