#pragma once
// Pieces shared by the in-place rewriters: the number text that follows the
// style of the number it replaces, and an index of plan points by the texts
// of their coordinates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/HugePages.h"

namespace formats {

// The new number in the style of the old one (trimmed): as many decimals as
// the old one had when that is 3 to 10, 10 when more; when it had fewer than
// 3, three decimals at most, trailing zeros dropped down to its own count
// ("100" and 123.4 give "123.4", "1.5" and 2 give "2.0"). Exactly "-0"
// becomes "0"; "-0.0" stays.
// Writes it into out, which holds kNumberLikeCapacity chars, and returns the
// text written there.
inline constexpr std::size_t kNumberLikeCapacity = 1 + 309 + 1 + 10;
std::string_view WriteNumberLike(char* out, std::string_view oldNumber, double value);

// Reserves room in a plan's jobs, points or index for a dense file of that
// many bytes (one entry per 40 bytes), advised for huge pages: only the pages
// written count as memory, while growing by copies costs time and a moment
// of twice the memory. A denser file grows on as usual.
template <class Vector>
void ReserveRewriteEntries(Vector& entries, std::size_t inputBytes) {
  support::ReserveLarge(entries, inputBytes / 40 + 16);
}

// Plan points found by a hash of their key texts: open addressing over one
// array of slots, each a point index beside 32 bits of its hash, so that
// millions of keys cost no string each and a lookup touches one slot (plus
// the caller's compare on a likely match). The caller compares keys itself
// (same(point) tells whether a point's key is the one looked up), since the
// texts stay in the input bytes.
class RewriteKeyIndex {
 public:
  static std::uint64_t Hash(std::string_view a, std::string_view b, std::string_view c);

  // The point whose key hashes to hash and for which same(point) holds; none
  // when there is none.
  template <class Same>
  std::optional<std::int32_t> Find(std::uint64_t hash, const Same& same) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t tag = Tag(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.Point < 0) return std::nullopt;
      if (slot.Tag == tag && same(slot.Point)) return slot.Point;
    }
  }
  // Adds the next point (numbered in order of adding) under hash.
  void Add(std::uint64_t hash);

 private:
  struct Slot {
    std::uint32_t Tag = 0;
    std::int32_t Point = -1;  // none when negative
  };
  static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)); }
  void Place(Slot slot);
  std::vector<Slot> slots_;  // a power of two long, at most half full
  std::int32_t count_ = 0;   // points added
};

}  // namespace formats
