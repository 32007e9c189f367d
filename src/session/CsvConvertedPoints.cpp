/*
 * Turns row i of a CSV run into a ConvertedFeature on request, joining two halves: the source
 * record, resolved again from the shared rows, and the converted numbers from points_. Both are
 * found by the same index, so Add must be called once per row, in row order. Make fills a caller's
 * record and reuses what it holds.
 */
#include "session/CsvConvertedPoints.h"

#include <optional>
#include <utility>

namespace session {

CsvConvertedPoints::CsvConvertedPoints(std::shared_ptr<const geodata::FieldTable> rows,
                                       formats::CsvCoordinateResolver resolver, bool dropHeights,
                                       std::size_t referenceCount)
    : rows_(std::move(rows)),
      resolver_(std::move(resolver)),
      dropHeights_(dropHeights),
      points_(referenceCount) {
  // The count comes from the member, as the parameter has been moved from.
  points_.Reserve(rows_->RowCount());
}

geodata::GeoPointRecord CsvConvertedPoints::Source(std::size_t i) const {
  geodata::GeoPointRecord row;
  row.SourceFields = geodata::FieldRow(rows_, i);
  geodata::GeoPointRecord record = resolver_.Resolve(row, i);
  if (dropHeights_) record.Height.reset();
  return record;
}

void CsvConvertedPoints::Add(const geodata::ConvertedPoint& point) { points_.Add(point); }

void CsvConvertedPoints::Make(std::size_t i, geodata::ConvertedFeature& out) const {
  geodata::GeoPointRecord source = Source(i);

  // The feature's source, as GeoFeatureRecord(point) makes it; an earlier
  // record in out keeps its memory for this one.
  geodata::GeoFeatureRecord& feature = out.Source;
  feature.Name = source.Name;
  if (feature.Geometry.Kind == geodata::GeometryKind::Point && feature.Geometry.Coordinates.size() == 1) {
    feature.Geometry.Coordinates.front() = source;
  } else {
    feature.Geometry = geodata::Geometry<geodata::GeoPointRecord>::Point(source);
  }
  feature.Attributes = source.Attributes;
  feature.Layer.reset();
  feature.SourceFields = source.SourceFields;
  feature.VerticesArePoints = false;

  if (out.Geometry.Kind != geodata::GeometryKind::Point || out.Geometry.Coordinates.size() != 1) {
    out.Geometry = geodata::Geometry<geodata::ConvertedPoint>::Point(geodata::ConvertedPoint());
  }
  geodata::ConvertedPoint& point = out.Geometry.Coordinates.front();
  // Moved last, after the feature has copied its parts; Read below leaves Source as it is.
  point.Source = std::move(source);
  ConvertedPointStore::Cursor at = points_.At(i);
  points_.Read(at, point);
  // A point counts as failed when either WGS84 coordinate is absent, so the count is 0 or 1.
  out.FailedVertexCount = point.Wgs84Latitude && point.Wgs84Longitude ? 0 : 1;
  out.Ccq = geodata::CcqExtensions::Worst({point.Ccq});
}

}  // namespace session
