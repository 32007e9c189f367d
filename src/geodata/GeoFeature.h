#pragma once
// The in-memory form of a data file as read: points, features and the set
// every reader returns.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "geodata/AttributeMap.h"
#include "geodata/CoordRef.h"
#include "geodata/CrsSidecar.h"
#include "geodata/FieldTable.h"
#include "geodata/Geometry.h"
#include "geodata/RecordList.h"

namespace geodata {

// One vertex as read. Immutable by use: copies share the attribute
// dictionary and the source fields (a row of the reader's field table); a
// point feature and its vertex share one dictionary.
struct GeoPointRecord {
  std::string Name;
  std::optional<double> Lat;
  std::optional<double> Lon;
  std::optional<double> X;  // plane or UTM coordinates as read, X north
  std::optional<double> Y;
  std::optional<double> Height;
  AttributeMap Attributes;
  FieldRow SourceFields;

  // Optional numbers are equal when both are absent, or both present and
  // equal, NaN counting as equal to NaN.
  bool operator==(const GeoPointRecord& other) const;

  // A copy in which each coordinate or height survives only when finite.
  GeoPointRecord WithoutNonFinite() const;

  // The pair to convert from: (X, Y) first for a projected reference,
  // (Lat, Lon) first for a geographic one, the other pair as fallback.
  std::optional<std::pair<double, double>> InputPair(const CoordRef& inputRef) const;
};

struct GeoFeatureRecord {
  std::string Name;
  geodata::Geometry<GeoPointRecord> Geometry;
  AttributeMap Attributes;
  std::optional<std::string> Layer;  // source layer, table or element
  FieldRow SourceFields;
  // Every vertex also stands as a point feature of the same set (SIMA
  // parcels built from numbered points).
  bool VerticesArePoints = false;

  GeoFeatureRecord() = default;
  GeoFeatureRecord(geodata::Geometry<GeoPointRecord> geometry, std::string name, AttributeMap attributes = {},
                   std::optional<std::string> layer = std::nullopt, FieldRow sourceFields = {});
  // A point feature of the record, sharing its attributes and its fields.
  explicit GeoFeatureRecord(const GeoPointRecord& point);

  bool operator==(const GeoFeatureRecord&) const = default;

  // The single vertex of a Point feature, named after the feature when it
  // has no name and carrying the feature's source fields when it has none.
  std::optional<GeoPointRecord> PointRecord() const;
};

// The features of a set: records, or a compact table (RecordList).
using FeatureList = RecordList<GeoFeatureRecord>;

// One point feature per row of a field table, the point carrying nothing but
// its row's fields: what the CSV reader gives, without a record per row.
class FieldRowPoints final : public RecordTable<GeoFeatureRecord> {
 public:
  explicit FieldRowPoints(std::shared_ptr<const FieldTable> rows) : rows_(std::move(rows)) {}
  std::size_t Count() const override { return rows_->RowCount(); }
  void Make(std::size_t i, GeoFeatureRecord& out) const override;
  const std::shared_ptr<const FieldTable>& Rows() const { return rows_; }

 private:
  std::shared_ptr<const FieldTable> rows_;
};

// Features of longitude/latitude vertices held as packed numbers: a reader
// of very many vertices (GeoJSON) gives this instead of a record per
// vertex, which costs several times the numbers. Records made from it carry
// only finite numbers.
class PackedFeatures : public RecordTable<GeoFeatureRecord> {
 public:
  // Where a run of vertices stands in its feature's geometry.
  enum class Part : std::uint8_t { Coordinates, Line, Outer, Hole };
  // Stride numbers per vertex: longitude, latitude and, with stride 3, the
  // height (NaN when the vertex has none). Numbers as read, not yet checked
  // for being finite.
  struct Run {
    Part Role = Part::Coordinates;
    std::size_t Stride = 2;
    std::span<const double> Values;
    std::size_t Count() const { return Values.size() / Stride; }
  };
  virtual GeometryKind KindOf(std::size_t i) const = 0;
  virtual const std::string& NameOf(std::size_t i) const = 0;
  // Feature i's runs in the order of Geometry::AllVertices: its coordinate
  // list, each line, or each polygon's outer ring followed by its holes.
  virtual void ForEachRun(std::size_t i, const std::function<void(const Run&)>& f) const = 0;
};

// What every reader returns.
struct GeoFeatureSet {
  FeatureList Features;
  std::vector<std::string> Headers;
  std::string EncodingLabel;
  std::string Summary;
  std::string DeclaredRefSource;
  std::optional<CrsSidecar> Sidecar;
  std::int32_t SkippedCount = 0;
  std::optional<CoordRef> DeclaredRef;

  GeoFeatureSet() = default;
  // One point feature per record.
  explicit GeoFeatureSet(const std::vector<GeoPointRecord>& points);

  std::vector<GeoPointRecord> Points() const;
  std::size_t VertexCount() const;
  // Some vertex has a height.
  bool AnyHeight() const;
  // "点 12・線 3", "0件" for no features.
  std::string GeometrySummary() const;
  bool HasNonPointFeatures() const;
};

}  // namespace geodata
