#pragma once
// The converted points of a CSV run, held compactly: per point its WGS84
// state and correction quality, and per output reference its value, in
// plain numbers (128 bytes a point with one reference, where a
// ConvertedFeature takes several times that). A point's source record is
// made again from its row when asked for: the rows stay shared with the
// session's input, so nothing of the input is copied.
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

  std::size_t Count() const override { return points_.size(); }
  void Make(std::size_t i, geodata::ConvertedFeature& out) const override;

 private:
  struct Value {
    double Numbers[7];  // latitude, longitude, X, Y, ellipsoidal height, geoid height, passed orthometric height
    geodata::CoordRef Ref;
    std::int32_t ZoneNumber;
    std::uint8_t Present;  // bit k: Numbers[k]; bit 7: the value itself
    std::uint8_t Model;    // 0: none; else the geoid model + 1
  };
  struct Point {
    double Numbers[4];  // WGS84 latitude and longitude, ellipsoidal height, geoid height
    geodata::Ccq Ccq;
    std::uint8_t Present;  // bit k: Numbers[k]; bit 4: the point has its list of values
  };

  std::shared_ptr<const geodata::FieldTable> rows_;
  formats::CsvCoordinateResolver resolver_;
  bool dropHeights_;
  std::size_t referenceCount_;
  std::vector<Point> points_;
  std::vector<Value> values_;  // referenceCount_ per point
};

}  // namespace session
