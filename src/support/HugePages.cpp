#include "support/HugePages.h"

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>

#include "support/SideBySide.h"

namespace support {

void AdviseHugePages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (data == nullptr || bytes < kHuge) return;
  // Every page the buffer touches: a large block from malloc begins a few
  // bytes into a mapping that the kernel aligns to 2 MiB, so the page of
  // its header belongs to the first huge page too. Advice on a page shared
  // with other data changes nothing of that data.
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + kPage - 1) & ~(kPage - 1);
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void PrefaultLarge(const void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  constexpr std::size_t kLeast = std::size_t{64} << 20;
  constexpr unsigned kMostThreads = 8;
  if (data == nullptr || bytes < kLeast) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + kPage - 1) & ~(kPage - 1);
  const std::size_t threads = CoresFor(kMostThreads);
  const std::size_t share = (end - begin) / threads;
  // Cuts on huge page bounds, so that no two threads fault the same one.
  const auto cut = [&](std::size_t k) {
    if (k == 0 || k == threads) return k == 0 ? begin : end;
    return std::min<std::uintptr_t>(end, (begin + k * share + kHuge - 1) & ~(kHuge - 1));
  };
  RunSideBySide(threads, [&](std::size_t k) {
    const std::uintptr_t from = cut(k);
    const std::uintptr_t to = cut(k + 1);
    if (from < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace support
