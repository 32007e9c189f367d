// The pieces the rewrite plans share: the index that finds their points by
// the texts of their keys, their compact job lists, the bound of a new number.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/RewriteText.h"

namespace formats {
namespace {

TEST(RewriteKeyIndex, FindsEveryKeyAddedAcrossItsGrowth) {
  // Enough keys to grow the slots several times over.
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back(std::to_string(i * 7919 % 100003) + ".125");
  RewriteKeyIndex index;
  const auto find = [&](const std::string& key) {
    return index.Find(RewriteKeyIndex::Hash(key, "y", ""),
                      [&](std::int32_t point) { return keys[static_cast<std::size_t>(point)] == key; });
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(find(keys[i]), std::nullopt) << keys[i];
    index.Add(RewriteKeyIndex::Hash(keys[i], "y", ""));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(find(keys[i]), static_cast<std::int32_t>(i));
  EXPECT_EQ(find("10.0"), std::nullopt);
}

TEST(RewriteKeyIndex, KeysOfOneHashAreToldApartByTheirTexts) {
  const std::vector<std::string> texts = {"10.0", "10.00", "10"};
  RewriteKeyIndex index;
  constexpr std::uint64_t kSameHash = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < texts.size(); ++i) index.Add(kSameHash);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(index.Find(kSameHash, [&](std::int32_t p) { return texts[static_cast<std::size_t>(p)] == texts[i]; }),
              static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(index.Find(kSameHash, [](std::int32_t) { return false; }), std::nullopt);
  EXPECT_EQ(RewriteKeyIndex().Find(kSameHash, [](std::int32_t) { return true; }), std::nullopt);
}

TEST(RewriteJobs, GiveBackEveryOffsetAndPointInOrder) {
  // New points in turn, points seen before, an index out of turn, equal
  // offsets, and gaps beyond 32 bits.
  const std::vector<std::pair<std::size_t, std::int32_t>> added = {
      {0, 0}, {0, 1}, {5, 0}, {300, 2}, {std::size_t{1} << 40, 7}, {(std::size_t{1} << 40) + 1, 3}, {(std::size_t{1} << 41), 1}};
  RewriteJobs jobs;
  EXPECT_TRUE(jobs.empty());
  for (const auto& [offset, point] : added) jobs.Add(offset, point);
  EXPECT_EQ(jobs.size(), added.size());
  std::vector<std::pair<std::size_t, std::int32_t>> read;
  jobs.ForEach([&](std::size_t offset, std::int32_t point) { read.emplace_back(offset, point); });
  EXPECT_EQ(read, added);
}

TEST(NumberLikeBound, NoNewNumberIsLonger) {
  const double values[] = {0,       -0.0001, 9.99999999995, -99999.99999999999, 123.4567, -35012.345,
                           1e14 - 1, -1e15,  1e300,         -2.5e-8};
  for (const std::string_view old : {"1", "1.5", "1.234", "1.123456789012"}) {
    for (const double value : values) {
      char buffer[kNumberLikeCapacity];
      EXPECT_LE(WriteNumberLike(buffer, old, value).size(), NumberLikeBound(value)) << old << " " << value;
    }
  }
}

}  // namespace
}  // namespace formats
