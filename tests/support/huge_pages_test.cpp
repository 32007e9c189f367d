#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/HugePages.h"

namespace support {
namespace {

// Faulting pages in from several threads is advice to the kernel: whatever
// the buffer holds, and wherever it starts and ends, stays as it was.
TEST(HugePages, PrefaultKeepsTheContent) {
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{64} << 20) + 12345}) {
    std::vector<std::uint32_t> buffer;
    ReserveLarge(buffer, size / sizeof(std::uint32_t));
    const std::size_t filled = size / sizeof(std::uint32_t) / 2;
    buffer.resize(filled);
    for (std::size_t i = 0; i < filled; ++i) buffer[i] = static_cast<std::uint32_t>(i * 2654435761u);
    PrefaultLarge(buffer.data(), buffer.capacity() * sizeof(std::uint32_t));
    PrefaultLarge(reinterpret_cast<const char*>(buffer.data()) + 3, size / 3);
    buffer.resize(buffer.capacity());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::uint32_t expected = i < filled ? static_cast<std::uint32_t>(i * 2654435761u) : 0;
      if (buffer[i] != expected) {
        ADD_FAILURE() << "element " << i << " of " << buffer.size();
        break;
      }
    }
  }
}

}  // namespace
}  // namespace support
