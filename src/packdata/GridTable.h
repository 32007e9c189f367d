#pragma once

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace packdata {

// Row-and-column grid of one section, values row-major. Immutable once built.
class GridTable {
 public:
  static constexpr std::int32_t kNoData = INT32_MIN;

  // `values` must hold exactly (lastRow - firstRow + 1) x (lastColumn - firstColumn + 1) entries.
  GridTable(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
            std::int32_t lastColumn, std::int32_t scale, std::vector<std::int32_t> values);

  std::int32_t FirstRow() const { return firstRow_; }
  std::int32_t LastRow() const { return lastRow_; }
  std::int32_t FirstColumn() const { return firstColumn_; }
  std::int32_t LastColumn() const { return lastColumn_; }
  std::int32_t Scale() const { return scale_; }
  const std::vector<std::int32_t>& Values() const { return values_; }
  std::int64_t ValidCount() const { return validCount_; }

  // (found, stored integer); outside the grid (false, kNoData).
  std::pair<bool, std::int32_t> TryGet(std::int32_t row, std::int32_t column) const;

  friend bool operator==(const GridTable&, const GridTable&) = default;

 private:
  std::int32_t firstRow_;
  std::int32_t lastRow_;
  std::int32_t firstColumn_;
  std::int32_t lastColumn_;
  std::int32_t scale_;
  std::vector<std::int32_t> values_;
  std::int64_t validCount_ = 0;
};

}  // namespace packdata
