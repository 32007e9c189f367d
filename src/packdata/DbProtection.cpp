/*
 * Joins the built-in master key to the pack reader and, separately, tells whether a file starts
 * like a plain SQLite database. OpenPack rebuilds the key for each call and holds it only while
 * PackReader::Open runs.
 */
#include "packdata/DbProtection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace packdata {

namespace detail {
// Generated in the build tree from the PACK_KEY_FILE setting.
extern const std::uint8_t kMasterTableA[32];
extern const std::uint8_t kMasterTableB[32];
}  // namespace detail

SecureBuffer DbProtection::MasterKey() {
  SecureBuffer key(32);
  // volatile reads keep the compiler from folding the two tables into the key.
  const volatile std::uint8_t* a = detail::kMasterTableA;
  const volatile std::uint8_t* b = detail::kMasterTableB;
  for (std::size_t i = 0; i < 32; ++i) key.data()[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return key;
}

PackReader DbProtection::OpenPack(const std::filesystem::path& path, std::string_view packId,
                                  std::string_view expectedSha256) {
  const SecureBuffer key = MasterKey();
  return PackReader::Open(path, key.span(), packId, expectedSha256);
}

bool DbKeyDerivation::IsPlaintextSqlite(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the S_ISREG test then turns
  // such a file away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool result = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char head[16];
    std::size_t done = 0;
    // read may deliver fewer bytes than asked, so the loop runs until 16 are in or the file ends.
    // A 10-byte file leaves `done` at 10, and the result stays false.
    while (done < sizeof head) {
      const ssize_t n = ::read(fd, head + done, sizeof head - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    static const char kSignature[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    result = done == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
  }
  ::close(fd);
  return result;
}

}  // namespace packdata
