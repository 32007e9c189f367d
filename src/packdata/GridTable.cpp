/*
 * Holds a rectangle of integers addressed by absolute row and column numbers, which need not start
 * at zero. The constructor ties the bounds to the number of values, and TryGet relies on that when
 * it indexes.
 */
#include "packdata/GridTable.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace packdata {

GridTable::GridTable(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                     std::int32_t lastColumn, std::int32_t scale, std::vector<std::int32_t> values)
    : firstRow_(firstRow),
      lastRow_(lastRow),
      firstColumn_(firstColumn),
      lastColumn_(lastColumn),
      scale_(scale),
      values_(std::move(values)) {
  // Widened to 64 bits first, since the difference of two 32-bit bounds may not fit in 32 bits.
  const std::int64_t rows = static_cast<std::int64_t>(lastRow) - firstRow + 1;
  const std::int64_t cols = static_cast<std::int64_t>(lastColumn) - firstColumn + 1;
  // The division rules out overflow before rows * cols is formed. Rows 10 to 12 and columns 5 to 8
  // need 3 * 4 = 12 values.
  if (rows < 1 || cols < 1 || rows > INT64_MAX / cols ||
      static_cast<std::uint64_t>(rows * cols) != values_.size()) {
    throw std::invalid_argument("格子の大きさと値の数が合いません");
  }
  validCount_ = std::count_if(values_.begin(), values_.end(), [](std::int32_t v) { return v != kNoData; });
}

std::pair<bool, std::int32_t> GridTable::TryGet(std::int32_t row, std::int32_t column) const {
  if (row < firstRow_ || row > lastRow_ || column < firstColumn_ || column > lastColumn_) {
    return {false, kNoData};
  }
  const std::int64_t width = static_cast<std::int64_t>(lastColumn_) - firstColumn_ + 1;
  // With rows 10 to 12 and columns 5 to 8, row 11 and column 7 give 1 * 4 + 2 = 6.
  const std::int64_t index = (static_cast<std::int64_t>(row) - firstRow_) * width +
                             (static_cast<std::int64_t>(column) - firstColumn_);
  const std::int32_t v = values_[static_cast<std::size_t>(index)];
  return {v != kNoData, v};
}

}  // namespace packdata
