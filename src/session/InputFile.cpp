#include "session/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "support/HugePages.h"
#include "support/IOException.h"
#include "support/SmallFile.h"

namespace session {

support::Bytes ReadInputFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw support::IOException(std::string(support::SmallFile::kCannotRead) + path);
  }
  // O_NONBLOCK: opening a FIFO without a writer must not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  support::SmallFile::Handle file(fd);
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) throw std::system_error(errno, std::generic_category(), path);
  if (!S_ISREG(st.st_mode))
    throw support::IOException(std::string(support::SmallFile::kCannotRead) + path);

  // The file system's length is only a first guess: the file may change
  // while it is read, so reading goes on until the end is reached. One byte
  // more than the length lets the end be seen without growing the buffer.
  constexpr std::size_t kChunk = 1 << 16;
  support::Bytes bytes;
  std::size_t used = 0;
  try {
    const std::size_t first = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : kChunk;
    support::ReserveLarge(bytes, first);
    support::PrefaultLarge(bytes.data(), first);
    bytes.resize(first);
    for (;;) {
      if (used == bytes.size()) bytes.resize(bytes.size() + std::max(kChunk, bytes.size() / 2));
      const ssize_t n = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), path);
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    // A file larger than the memory (a sparse file, say) is an unreadable
    // file for the user, not a failure of the program.
    throw support::IOException(std::string(support::SmallFile::kCannotRead) + path);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace session
