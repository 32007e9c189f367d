/*
 * Reads a hand-over file into a JSON document and tells whether its form can be applied. The file
 * is opened first and then checked through its descriptor, so replacing the path meanwhile cannot
 * swap in an unchecked file. Refusals are thrown as HandoffReadError.
 */
#include "desktop/shell/HandoffReader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "support/Bytes.h"

namespace desktop {
namespace {

// Closes the descriptor on every way out, including the throws of Refuse.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Refuse(const std::string& reason) { throw HandoffReadError(reason); }

[[noreturn]] void RefuseErrno(int error) {
  Refuse(std::error_code(error, std::system_category()).message());
}

const char* const kTooLarge = "64 MiB を超えています";

}  // namespace

formats::JsonDocument ReadHandoffFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link.
    if (errno == ELOOP) Refuse("シンボリックリンクです");
    RefuseErrno(errno);
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) RefuseErrno(errno);
  if (!S_ISREG(st.st_mode)) Refuse("通常のファイルではありません");
  if (st.st_uid != ::geteuid()) Refuse("ほかのユーザーのファイルです");
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > HandoffLimits::MaxBytes)
    Refuse(kTooLarge);

  // The size may change while we read: the cap holds whatever comes.
  support::Bytes bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t length = 0;
  for (;;) {
    // The buffer starts one byte larger than the stated size: 10 bytes get room for 11, so the
    // read that finds the end needs no growth. Growth stops at MaxBytes + 1, enough to prove the
    // file too large.
    if (length == bytes.size()) {
      if (bytes.size() > HandoffLimits::MaxBytes) Refuse(kTooLarge);
      bytes.resize(std::min(bytes.size() * 2, HandoffLimits::MaxBytes + 1));
    }
    const ssize_t n = ::read(file.Get(), bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      RefuseErrno(errno);
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > HandoffLimits::MaxBytes) Refuse(kTooLarge);
  support::BytesView text(bytes.data(), length);
  // Skips a UTF-8 byte order mark before parsing.
  if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
    text = text.subspan(3);
  return formats::JsonDocument::Parse(text, HandoffLimits::MaxDepth);
}

bool IsApplicableHandoff(const formats::JsonNode& root) {
  if (!root.IsObject()) return false;
  const formats::JsonNode open = root.Member("open");
  if (!open.IsObject()) return false;
  const formats::JsonNode version = open.Member("version");
  if (!version.IsNumber() || version.Number() != 1.0) return false;
  for (const char* name : {"command", "cwd"}) {
    const formats::JsonNode member = open.Member(name);
    // Both members may be absent, but one that exists must be a string.
    if (member.Exists() && !member.IsString()) return false;
  }
  return true;
}

}  // namespace desktop
