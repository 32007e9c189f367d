#include "session/CsvConvertedPoints.h"

#include <optional>
#include <utility>

#include "support/HugePages.h"

namespace session {
namespace {

using geodata::ConvertedPoint;
using geodata::CoordinateValue;

void Put(const std::optional<double>& from, double& number, std::uint8_t& present, int bit) {
  number = from.value_or(0);
  if (from) present = static_cast<std::uint8_t>(present | (1u << bit));
}

std::optional<double> Get(double number, std::uint8_t present, int bit) {
  if ((present & (1u << bit)) == 0) return std::nullopt;
  return number;
}

}  // namespace

CsvConvertedPoints::CsvConvertedPoints(std::shared_ptr<const geodata::FieldTable> rows,
                                       formats::CsvCoordinateResolver resolver, bool dropHeights,
                                       std::size_t referenceCount)
    : rows_(std::move(rows)),
      resolver_(std::move(resolver)),
      dropHeights_(dropHeights),
      referenceCount_(referenceCount) {
  support::ReserveLarge(points_, rows_->RowCount());
  support::ReserveLarge(values_, rows_->RowCount() * referenceCount_);
}

geodata::GeoPointRecord CsvConvertedPoints::Source(std::size_t i) const {
  geodata::GeoPointRecord row;
  row.SourceFields = geodata::FieldRow(rows_, i);
  geodata::GeoPointRecord record = resolver_.Resolve(row, i);
  if (dropHeights_) record.Height.reset();
  return record;
}

void CsvConvertedPoints::Add(const ConvertedPoint& point) {
  Point p{};
  Put(point.Wgs84Latitude, p.Numbers[0], p.Present, 0);
  Put(point.Wgs84Longitude, p.Numbers[1], p.Present, 1);
  Put(point.EllipsoidalHeight, p.Numbers[2], p.Present, 2);
  Put(point.GeoidHeight, p.Numbers[3], p.Present, 3);
  p.Ccq = point.Ccq;
  if (!point.Values.empty()) p.Present = static_cast<std::uint8_t>(p.Present | (1u << 4));
  points_.push_back(p);
  for (std::size_t k = 0; k < referenceCount_; ++k) {
    Value v{};
    const std::optional<CoordinateValue>* value = k < point.Values.size() ? &point.Values[k] : nullptr;
    if (value != nullptr && *value) {
      const CoordinateValue& c = **value;
      v.Present = 1u << 7;
      Put(c.Latitude, v.Numbers[0], v.Present, 0);
      Put(c.Longitude, v.Numbers[1], v.Present, 1);
      Put(c.X, v.Numbers[2], v.Present, 2);
      Put(c.Y, v.Numbers[3], v.Present, 3);
      Put(c.EllipsoidalHeight, v.Numbers[4], v.Present, 4);
      Put(c.GeoidHeight, v.Numbers[5], v.Present, 5);
      Put(c.PassedOrthometricHeight, v.Numbers[6], v.Present, 6);
      v.Ref = c.Ref;
      v.ZoneNumber = c.ZoneNumber;
      v.Model = c.GeoidModel ? static_cast<std::uint8_t>(static_cast<int>(*c.GeoidModel) + 1) : 0;
    }
    values_.push_back(v);
  }
}

void CsvConvertedPoints::Make(std::size_t i, geodata::ConvertedFeature& out) const {
  geodata::GeoPointRecord source = Source(i);
  const Point& p = points_[i];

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
    out.Geometry = geodata::Geometry<ConvertedPoint>::Point(ConvertedPoint());
  }
  ConvertedPoint& point = out.Geometry.Coordinates.front();
  point.Source = std::move(source);
  point.Wgs84Latitude = Get(p.Numbers[0], p.Present, 0);
  point.Wgs84Longitude = Get(p.Numbers[1], p.Present, 1);
  point.EllipsoidalHeight = Get(p.Numbers[2], p.Present, 2);
  point.GeoidHeight = Get(p.Numbers[3], p.Present, 3);
  point.Ccq = p.Ccq;
  const bool listed = (p.Present & (1u << 4)) != 0;
  point.Values.resize(listed ? referenceCount_ : 0);
  for (std::size_t k = 0; k < point.Values.size(); ++k) {
    const Value& v = values_[i * referenceCount_ + k];
    std::optional<CoordinateValue>& value = point.Values[k];
    if ((v.Present & (1u << 7)) == 0) {
      value.reset();
      continue;
    }
    if (!value) value.emplace(v.Ref);
    value->Ref = v.Ref;
    value->Latitude = Get(v.Numbers[0], v.Present, 0);
    value->Longitude = Get(v.Numbers[1], v.Present, 1);
    value->X = Get(v.Numbers[2], v.Present, 2);
    value->Y = Get(v.Numbers[3], v.Present, 3);
    value->EllipsoidalHeight = Get(v.Numbers[4], v.Present, 4);
    value->GeoidHeight = Get(v.Numbers[5], v.Present, 5);
    value->PassedOrthometricHeight = Get(v.Numbers[6], v.Present, 6);
    value->ZoneNumber = v.ZoneNumber;
    value->GeoidModel = v.Model == 0 ? std::nullopt
                                     : std::optional<geodata::GeoidModel>(static_cast<geodata::GeoidModel>(v.Model - 1));
  }
  out.FailedVertexCount = point.Wgs84Latitude && point.Wgs84Longitude ? 0 : 1;
  out.Ccq = geodata::CcqExtensions::Worst({point.Ccq});
}

}  // namespace session
