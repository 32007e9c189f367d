/*
 * Packs converted points into parallel arrays and unpacks them again. Add writes a point's flags,
 * palette indexes and numbers, and Read takes the numbers back in exactly the order Add wrote
 * them: the four WGS84 ones, then reference by reference the parts that do not repeat those.
 * Numbers have no index of their own, so a reader must know where a point's run of them begins; At
 * finds that from a checkpoint by counting flag bits with NumbersOf. A change to the order or the
 * flags in one of Add, NumbersOf and Read needs the same change in the others.
 */
#include "session/ConvertedPointStore.h"

#include <bit>
#include <cstdint>
#include <optional>

#include "support/HugePages.h"

namespace session {
namespace {

using geodata::ConvertedPoint;
using geodata::CoordinateValue;

constexpr std::uint8_t kListed = 1u << 4;
constexpr std::uint16_t kValue = 1u << 7;
constexpr int kSameShift = 8;
// The point's number (0-3) a value's number (0-6) may repeat, or -1.
constexpr int kPointNumberOf[7] = {0, 1, -1, -1, 2, 3, -1};

// Compares bit patterns, not values: -0.0 and 0.0 differ here though == calls them equal, so the
// sign survives the round trip. An absent number matches nothing.
bool SameBits(const std::optional<double>& a, const std::optional<double>& b) {
  return a && b && std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

void Mark(const std::optional<double>& from, std::uint8_t& flags, int bit) {
  if (from) flags = static_cast<std::uint8_t>(flags | (1u << bit));
}

// The index of value in palette, added when new; the last one found is
// tried first, as a run's points mostly share theirs.
template <class T>
std::uint32_t IndexIn(std::vector<T>& palette, const T& value) {
  for (std::size_t k = palette.size(); k-- > 0;) {
    if (palette[k] == value) return static_cast<std::uint32_t>(k);
  }
  palette.push_back(value);
  return static_cast<std::uint32_t>(palette.size() - 1);
}

}  // namespace

ConvertedPointStore::ConvertedPointStore(std::size_t referenceCount) : referenceCount_(referenceCount) {}

void ConvertedPointStore::Reserve(std::size_t n) {
  support::ReserveLarge(flags_, n);
  support::ReserveLarge(ccqs_, n);
  support::ReserveLarge(valueFlags_, n * referenceCount_);
  support::ReserveLarge(triples_, n * referenceCount_);
  // Points 0, 16, 32 and so on get a checkpoint, so 40 points need 40 / 16 + 1 = 3.
  checkpoints_.reserve(n / kEvery + 1);
}

void ConvertedPointStore::Push(double value) {
  // A block is made when its first number arrives: number 65536 goes to block 1, slot 0. Its
  // memory starts uninitialised, so NumberAt may be asked only for numbers below numbers_.
  if ((numbers_ & (kBlockSize - 1)) == 0 && (numbers_ >> kBlockBits) == blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<double[]>(kBlockSize));
    support::AdviseHugePages(blocks_.back().get(), kBlockSize * sizeof(double));
  }
  blocks_[numbers_ >> kBlockBits][numbers_ & (kBlockSize - 1)] = value;
  ++numbers_;
}

void ConvertedPointStore::Add(const ConvertedPoint& point) {
  // Taken before this point's numbers are pushed, so the checkpoint is the offset of its first
  // number.
  if (flags_.size() % kEvery == 0) checkpoints_.push_back(numbers_);
  std::uint8_t flags = 0;
  const std::optional<double>* numbers[] = {&point.Wgs84Latitude, &point.Wgs84Longitude, &point.EllipsoidalHeight,
                                            &point.GeoidHeight};
  for (int k = 0; k < 4; ++k) {
    Mark(*numbers[k], flags, k);
    if (*numbers[k]) Push(**numbers[k]);
  }
  if (!point.Values.empty()) flags = static_cast<std::uint8_t>(flags | kListed);
  flags_.push_back(flags);
  ccqs_.push_back(IndexIn(ccqPalette_, point.Ccq));
  // Runs to referenceCount_ even for a short or empty list, since entries are found at i *
  // referenceCount_ + k. Values past referenceCount_ are dropped.
  for (std::size_t k = 0; k < referenceCount_; ++k) {
    const std::optional<CoordinateValue>* value = k < point.Values.size() ? &point.Values[k] : nullptr;
    std::uint16_t valueFlags = 0;
    std::uint32_t triple = 0;
    if (value != nullptr && *value) {
      const CoordinateValue& c = **value;
      valueFlags = kValue;
      const std::optional<double>* parts[] = {&c.Latitude, &c.Longitude,         &c.X,
                                              &c.Y,        &c.EllipsoidalHeight, &c.GeoidHeight,
                                              &c.PassedOrthometricHeight};
      for (int b = 0; b < 7; ++b) {
        if (!*parts[b]) continue;
        valueFlags = static_cast<std::uint16_t>(valueFlags | (1u << b));
        if (kPointNumberOf[b] >= 0 && SameBits(*parts[b], *numbers[kPointNumberOf[b]])) {
          valueFlags = static_cast<std::uint16_t>(valueFlags | (1u << (kSameShift + b)));
        } else {
          Push(**parts[b]);
        }
      }
      const std::uint8_t model = c.GeoidModel ? static_cast<std::uint8_t>(static_cast<int>(*c.GeoidModel) + 1) : 0;
      triple = IndexIn(triplePalette_, Triple{c.Ref, c.ZoneNumber, model});
    }
    valueFlags_.push_back(valueFlags);
    triples_.push_back(triple);
  }
}

bool ConvertedPointStore::HasPassedOrthometricHeight(std::size_t i, std::size_t k) const {
  if ((flags_[i] & kListed) == 0 || k >= referenceCount_) return false;
  const unsigned flags = valueFlags_[i * referenceCount_ + k];
  return (flags & kValue) != 0 && (flags & (1u << 6)) != 0;
}

std::size_t ConvertedPointStore::NumbersOf(std::size_t point) const {
  // Two WGS84 numbers and a value whose latitude and longitude repeat them (flags 0x383) give 2 +
  // (2 - 2) = 2; a value with X and Y instead (0x8c) gives 2 + 2 = 4.
  std::size_t n = static_cast<std::size_t>(std::popcount(static_cast<unsigned>(flags_[point] & 0x0f)));
  for (std::size_t k = 0; k < referenceCount_; ++k) {
    const unsigned flags = valueFlags_[point * referenceCount_ + k];
    n += static_cast<std::size_t>(std::popcount(flags & 0x7fu) - std::popcount(flags >> kSameShift));
  }
  return n;
}

ConvertedPointStore::Cursor ConvertedPointStore::At(std::size_t i) const {
  if (i >= flags_.size()) return Cursor{i, numbers_};
  // For i = 37 this starts at point 32 with checkpoint 2 and adds the counts of points 32 to 36,
  // so at most 15 points are walked.
  Cursor at{i / kEvery * kEvery, checkpoints_[i / kEvery]};
  for (; at.Point < i; ++at.Point) at.Number += NumbersOf(at.Point);
  return at;
}

void ConvertedPointStore::Read(Cursor& at, ConvertedPoint& out) const {
  const std::size_t i = at.Point;
  const std::uint8_t flags = flags_[i];
  std::optional<double>* const numbers[] = {&out.Wgs84Latitude, &out.Wgs84Longitude, &out.EllipsoidalHeight,
                                            &out.GeoidHeight};
  // These come first in storage, and the values below copy from them.
  for (int k = 0; k < 4; ++k) {
    if ((flags & (1u << k)) != 0) {
      *numbers[k] = NumberAt(at.Number++);
    } else {
      numbers[k]->reset();
    }
  }
  out.Ccq = ccqPalette_[ccqs_[i]];
  out.Values.resize((flags & kListed) != 0 ? referenceCount_ : 0);
  for (std::size_t k = 0; k < referenceCount_; ++k) {
    const unsigned valueFlags = valueFlags_[i * referenceCount_ + k];
    // An unlisted point has no numbers stored for its values, so skipping leaves the cursor right.
    if (k >= out.Values.size()) continue;
    std::optional<CoordinateValue>& value = out.Values[k];
    if ((valueFlags & kValue) == 0) {
      value.reset();
      continue;
    }
    const Triple& triple = triplePalette_[triples_[i * referenceCount_ + k]];
    if (!value) value.emplace(triple.Ref);
    value->Ref = triple.Ref;
    value->ZoneNumber = triple.ZoneNumber;
    value->GeoidModel = triple.Model == 0
                            ? std::nullopt
                            : std::optional<geodata::GeoidModel>(static_cast<geodata::GeoidModel>(triple.Model - 1));
    std::optional<double>* parts[] = {&value->Latitude, &value->Longitude,         &value->X,
                                      &value->Y,        &value->EllipsoidalHeight, &value->GeoidHeight,
                                      &value->PassedOrthometricHeight};
    for (int b = 0; b < 7; ++b) {
      // Tested before the presence bit, which is set for a repeated number too; the other order
      // would take a number Add did not push and shift those that follow.
      if ((valueFlags & (1u << (kSameShift + b))) != 0) {
        *parts[b] = *numbers[kPointNumberOf[b]];
      } else if ((valueFlags & (1u << b)) != 0) {
        *parts[b] = NumberAt(at.Number++);
      } else {
        parts[b]->reset();
      }
    }
  }
  ++at.Point;
}

}  // namespace session
