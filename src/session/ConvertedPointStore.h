#pragma once
// Converted points held compactly: what a run keeps of each converted
// vertex (its WGS84 state, correction quality and one value per output
// reference), without the vertex's source record, in plain numbers. Only
// the numbers a point has are kept, and a value's latitude, longitude and
// heights only where they differ from the point's WGS84 ones (a JGD2011
// value mostly has the same); the few distinct correction qualities
// and (reference, zone, geoid model) triples of a run are kept once and
// named by number. A point with one plane reference and no height takes
// some 45 bytes here, where a ConvertedPoint takes several hundred.
//
// Points are added in order and read back either one by one from a cursor
// (a feature's vertices) or at any index (a row).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geodata/Ccq.h"
#include "geodata/ConversionResult.h"
#include "geodata/CoordRef.h"

namespace session {

class ConvertedPointStore {
 public:
  explicit ConvertedPointStore(std::size_t referenceCount);

  // Room for n points (a hint: more may be added).
  void Reserve(std::size_t n);
  std::size_t Count() const { return flags_.size(); }
  std::size_t ReferenceCount() const { return referenceCount_; }

  // Keeps everything of point but its Source.
  void Add(const geodata::ConvertedPoint& point);

  // Point i has an ellipsoidal height; its value for reference k has a
  // passed orthometric height.
  bool HasEllipsoidalHeight(std::size_t i) const { return (flags_[i] & (1u << 2)) != 0; }
  bool HasPassedOrthometricHeight(std::size_t i, std::size_t k) const;

  // Where a point's entries stand.
  struct Cursor {
    std::size_t Point = 0;
    std::size_t Number = 0;
  };
  Cursor At(std::size_t i) const;
  // Sets everything of out but its Source from the point at the cursor, and
  // moves the cursor to the next point. out may hold an earlier point.
  void Read(Cursor& at, geodata::ConvertedPoint& out) const;

 private:
  // The numbers a point's flags say it has.
  std::size_t NumbersOf(std::size_t point) const;
  void Push(double value);
  double NumberAt(std::size_t n) const { return blocks_[n >> kBlockBits][n & (kBlockSize - 1)]; }

  // Numbers go in blocks that never move: a large run never copies them,
  // nor holds two copies while a vector grows.
  static constexpr std::size_t kBlockBits = 16;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  // A cursor is kept for every kEvery-th point, for reads at an index.
  static constexpr std::size_t kEvery = 16;

  struct Triple {
    geodata::CoordRef Ref;
    std::int32_t ZoneNumber = 0;
    std::uint8_t Model = 0;  // 0: none; else the geoid model + 1
    bool operator==(const Triple&) const = default;
  };

  std::size_t referenceCount_;
  // Per point: bit k (0-3) WGS84 latitude, longitude, ellipsoidal height,
  // geoid height present; bit 4: the point has its list of values.
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> ccqs_;  // per point: index into ccqPalette_
  // Per point and reference: bit k (0-6) latitude, longitude, X, Y,
  // ellipsoidal height, geoid height, passed orthometric height present;
  // bit 7: the value itself; bit 8 + k (k = 0, 1, 4, 5): number k present
  // and bit for bit the point's latitude, longitude, ellipsoidal or geoid
  // height, so not kept again.
  std::vector<std::uint16_t> valueFlags_;
  std::vector<std::uint32_t> triples_;  // per point and reference: index into triplePalette_
  std::vector<std::unique_ptr<double[]>> blocks_;
  std::size_t numbers_ = 0;
  std::vector<std::size_t> checkpoints_;  // number offset of every kEvery-th point
  std::vector<geodata::Ccq> ccqPalette_;
  std::vector<Triple> triplePalette_;
};

}  // namespace session
