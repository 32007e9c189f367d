#include "support/HugePages.h"

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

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

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace support
