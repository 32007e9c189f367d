#include "session/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <vector>

#include "support/HugePages.h"
#include "support/IOException.h"
#include "support/SideBySide.h"
#include "support/SmallFile.h"

namespace session {
namespace {

// Reads [0, size) of the file into data, a large file on a few threads at
// once, each its own stretch: copying a file of a gigabyte out of the
// system's cache otherwise takes half a second on one core. Gives how many
// bytes were read before the first stretch that ended early (the file
// shrank while it was read); the caller reads on from there. An error of
// reading raises.
std::size_t ReadStretches(int fd, std::uint8_t* data, std::size_t size, const std::string& path) {
  constexpr std::size_t kLeast = std::size_t{64} << 20;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  constexpr unsigned kMostThreads = 8;
  const std::size_t threads = size < kLeast ? 1 : support::CoresFor(kMostThreads);
  // Cuts on 2 MiB bounds, so that no two threads fault in one huge page.
  const auto cut = [&](std::size_t k) { return k == threads ? size : std::min(size, (size / threads * k + kHuge - 1) / kHuge * kHuge); };
  std::vector<std::size_t> got(threads, 0);
  support::RunSideBySide(threads, [&](std::size_t k) {
    const std::size_t from = cut(k);
    const std::size_t to = cut(k + 1);
    while (from + got[k] < to) {
      const std::size_t at = from + got[k];
      const ssize_t n = ::pread(fd, data + at, to - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), path);
      if (n == 0) return;
      got[k] += static_cast<std::size_t>(n);
    }
  });
  std::size_t total = 0;
  for (std::size_t k = 0; k < threads; ++k) {
    total += got[k];
    if (cut(k) + got[k] < cut(k + 1)) break;
  }
  return total;
}

}  // namespace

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
    support::PrefaultLarge(bytes.data(), first);  // so that resizing only writes zeros
    bytes.resize(first);
    used = ReadStretches(file.Get(), bytes.data(), first - 1, path);
    for (;;) {
      if (used == bytes.size()) bytes.resize(bytes.size() + std::max(kChunk, bytes.size() / 2));
      const ssize_t n = ::pread(file.Get(), bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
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
