// The index that finds a rewrite plan's points by the texts of their keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace
}  // namespace formats
