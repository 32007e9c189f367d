#pragma once
// The converted points of a CSV run, held compactly (ConvertedPointStore)
// where a ConvertedFeature per row takes several times that. A point's
// source record is made again from its row when asked for: the rows stay
// shared with the session's input, so nothing of the input is copied.
//
// The run adds the points in order; afterwards the table is only read, and
// the result set lists its points as ConvertedFeatures of kind Point, the
// same records the run would otherwise have kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/CsvFormat.h"
#include "geodata/ConversionResult.h"
#include "geodata/FieldTable.h"
#include "geodata/RecordList.h"
#include "session/ConvertedPointStore.h"

namespace session {

class CsvConvertedPoints final : public geodata::RecordTable<geodata::ConvertedFeature> {
 public:
  // rows: the CSV rows as read; resolver: the run's columns and reference;
  // dropHeights: the input sidecar says that the file has no heights.
  CsvConvertedPoints(std::shared_ptr<const geodata::FieldTable> rows, formats::CsvCoordinateResolver resolver,
                     bool dropHeights, std::size_t referenceCount);

  std::size_t RowCount() const { return rows_->RowCount(); }
  // The record of row i as the run converts it: name, coordinates, height.
  geodata::GeoPointRecord Source(std::size_t i) const;

  // The next point; its Values hold none or one entry per output reference.
  void Add(const geodata::ConvertedPoint& point);

  std::size_t Count() const override { return points_.Count(); }
  void Make(std::size_t i, geodata::ConvertedFeature& out) const override;

 private:
  std::shared_ptr<const geodata::FieldTable> rows_;
  formats::CsvCoordinateResolver resolver_;
  bool dropHeights_;
  ConvertedPointStore points_;
};

}  // namespace session
