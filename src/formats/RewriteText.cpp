/*
 * Formats replacement numbers, packs the places to rewrite into a byte stream and finds repeated
 * points by hash. The job list and the key index each number new points from 0, so their numbers
 * agree only when new points enter both in the same order. Jobs are stored as gaps, so they can be
 * read back only from the start. The length bound relies on the writer's limit of 10 decimals, and
 * the two must change together.
 */
#include "formats/RewriteText.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "support/FixedDecimal.h"
#include "support/HugePages.h"

namespace formats {

static_assert(kNumberLikeCapacity == support::FixedTextCapacity(10));

std::string_view WriteNumberLike(char* out, std::string_view oldNumber, double value) {
  int oldDecimals = 0;
  const std::size_t point = oldNumber.find('.');
  if (point != std::string_view::npos) {
    for (std::size_t i = point + 1; i < oldNumber.size() && oldNumber[i] >= '0' && oldNumber[i] <= '9'; ++i) {
      if (++oldDecimals > 10) break;
    }
  }
  const int decimals = oldDecimals < 3 ? 3 : std::min(oldDecimals, 10);
  const char* last = support::WriteFixed(out, out + kNumberLikeCapacity, value, decimals);
  std::string_view text(out, static_cast<std::size_t>(last - out));
  const std::size_t dot = text.find('.');
  // Old "7" with 5 goes from "5.000" to "5." here, then loses the bare point.
  if (oldDecimals < 3 && dot != std::string_view::npos) {
    while (text.size() - dot - 1 > static_cast<std::size_t>(oldDecimals) && text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  // Old "7" with -0.0001 is written "-0.000" and trimmed to "-0".
  if (text == "-0") text.remove_prefix(1);
  return text;
}

std::size_t NumberLikeBound(double value) {
  // Sign, integer digits, point and at most 10 decimals; above 1e15 (no
  // coordinate) the most any double takes.
  const double magnitude = std::fabs(value);
  // The negated test also sends NaN and infinity to the full capacity.
  if (!(magnitude < 1e15)) return kNumberLikeCapacity;
  std::size_t digits = 1;
  for (double limit = 10; limit <= magnitude; limit *= 10) ++digits;
  // Rounding to the decimals may carry into one more digit (9.9999999999 -> 10.000).
  return 1 + digits + 1 + 1 + 10;
}

void RewriteJobs::Add(std::size_t offset, std::int32_t point) {
  const bool seen = point != next_;
  // A first job at offset 70 with point 0 gives 140, stored as the bytes 0x8C 0x01; a smaller
  // offset than the last would wrap.
  Write(static_cast<std::uint64_t>(offset - last_) << 1 | (seen ? 1U : 0U));
  if (seen) {
    Write(static_cast<std::uint32_t>(point));
  } else {
    ++next_;
  }
  last_ = offset;
  ++count_;
}

void RewriteJobs::Reserve(std::size_t inputBytes) { ReserveRewriteEntries(bytes_, inputBytes); }

void RewriteJobs::Write(std::uint64_t value) {
  while (value >= 0x80U) {
    bytes_.push_back(static_cast<std::uint8_t>(value | 0x80U));
    value >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t RewriteKeyIndex::Hash(std::string_view a, std::string_view b, std::string_view c) {
  const std::hash<std::string_view> h;
  std::uint64_t value = h(a);
  // Multiplying between the texts makes their order count.
  value = value * 0x9E3779B97F4A7C15ULL ^ h(b);
  value = value * 0x9E3779B97F4A7C15ULL ^ h(c);
  return value ^ (value >> 29);
}

void RewriteKeyIndex::Add(std::uint64_t hash) {
  const Slot added{Tag(hash), count_++};
  // The count already includes the new key, so the 33rd key doubles 64 slots to 128. The free half
  // is what ends the probing in Find and Place.
  if (static_cast<std::size_t>(count_) * 2 > slots_.size()) {
    const std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    {
      std::vector<Slot> old;
      support::ReserveLarge(old, size);  // before the slots are written
      old.resize(size);
      old.swap(slots_);
      // A larger mask moves home slots: tag 70 sits at 6 of 64 but at 70 of 128.
      for (const Slot slot : old) {
        if (slot.Point >= 0) Place(slot);
      }
    }
    // The old slots may come from the heap, whose pages malloc keeps: the
    // next, larger slots could not reuse them, and they would add up.
    if (size * sizeof(Slot) >= (std::size_t{4} << 20)) support::ReturnFreedMemory();
  }
  Place(added);
}

void RewriteKeyIndex::Place(Slot slot) {
  const std::size_t mask = slots_.size() - 1;
  // Equal tags are kept side by side, each in the next free slot, wrapping at the end.
  std::size_t i = slot.Tag & mask;
  while (slots_[i].Point >= 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

}  // namespace formats
