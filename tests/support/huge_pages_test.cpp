#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/HugePages.h"
#include "support/SideBySide.h"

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

// Every share runs once; when shares fail, the lowest one's failure is raised
// once all have ended, so no share still writes to what the caller frees.
TEST(SideBySide, EveryShareRunsOnceAndTheLowestFailureIsRaised) {
  for (const std::size_t count : {0u, 1u, 2u, 7u, 40u}) {
    std::vector<std::atomic<int>> runs(count);
    RunSideBySide(count, [&runs](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << k << " of " << count;
  }
  std::atomic<int> ended{0};
  try {
    RunSideBySide(6, [&ended](std::size_t k) {
      ++ended;
      if (k == 2 || k == 4) throw std::runtime_error("share " + std::to_string(k));
    });
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "share 2");
  }
  EXPECT_EQ(ended, 6);
  EXPECT_GE(CoresFor(8), 1u);
  EXPECT_LE(CoresFor(8), 8u);
  EXPECT_EQ(CoresFor(1), 1u);
}

}  // namespace
}  // namespace support
