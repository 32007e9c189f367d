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
// At least the length of any text WriteNumberLike gives for value, found
// without writing it: an output buffer sized by the input plus this for each
// number written is never outgrown.
std::size_t NumberLikeBound(double value);

// The jobs of a rewrite plan in file order, each the input offset where it
// starts and the index of its point, a byte or two each: the gap to the
// previous offset and whether the point is a new one (the next index) or one
// seen before, whose index follows. A dense file holds millions of jobs that
// stay through the conversion beside the converted points and the output.
class RewriteJobs {
 public:
  // Offsets in increasing order (equal allowed).
  void Add(std::size_t offset, std::int32_t point);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Room for a dense file of that many bytes, as ReserveRewriteEntries.
  void Reserve(std::size_t inputBytes);
  // f(offset, point) for each job in order.
  template <class F>
  void ForEach(const F& f) const {
    std::size_t offset = 0;
    std::int32_t next = 0;
    for (std::size_t i = 0; i < bytes_.size();) {
      const std::uint64_t head = Read(i);
      offset += static_cast<std::size_t>(head >> 1);
      if ((head & 1U) != 0) {
        f(offset, static_cast<std::int32_t>(Read(i)));
      } else {
        f(offset, next++);
      }
    }
  }

 private:
  void Write(std::uint64_t value);
  std::uint64_t Read(std::size_t& i) const {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = bytes_[i++];
      value |= static_cast<std::uint64_t>(b & 0x7FU) << shift;
      if ((b & 0x80U) == 0) return value;
    }
  }
  std::vector<std::uint8_t> bytes_;  // per job: gap * 2 + seen before, then the index when seen before
  std::size_t count_ = 0;
  std::size_t last_ = 0;   // offset of the last job
  std::int32_t next_ = 0;  // the index a new point takes
};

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
