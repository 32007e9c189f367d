#pragma once
// GPX 1.1: waypoints, routes and tracks in WGS84. The reader makes Point
// features of waypoints (and of routes and track segments of one point) and
// Line or MultiLine features of routes and tracks; the writer writes points
// as waypoints and lines as tracks, and a polygon's outer ring as a track,
// since GPX has no polygons.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geodata/ConversionResult.h"
#include "geodata/FileWriteOptions.h"
#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/XmlSax.h"

namespace formats {

struct GpxFormat {
  // Raises GeoFileException: ParseFailed (malformed XML, with the reader's
  // text), NoPoints (no feature).
  static geodata::GeoFeatureSet Read(support::BytesView bytes);
  // The document in strict UTF-8, named after the input stem ("Tovrel" when
  // empty). Raises GeoFileException: NothingWritable,
  // EncodingConversionFailed ("UTF-8").
  static support::Bytes Write(const geodata::ConversionResultSet& results,
                              const geodata::FileWriteOptions& options);

  // The wpt element of a vertex, none when its position is unknown.
  static std::optional<std::string> Waypoint(const geodata::ConvertedPoint& vertex, std::string_view name,
                                             std::string_view description);
  // The trk element of the lines that can be written (every vertex known, 2
  // or more), none when no line can.
  static std::optional<std::string> Track(const std::vector<std::vector<geodata::ConvertedPoint>>& lines,
                                          std::string_view name, std::string_view description);
  // "<ele>" and the orthometric height when both heights are known, else "".
  static std::string Elevation(const geodata::ConvertedPoint& vertex);
  // The ring ending on its first vertex (WGS84 latitude and longitude
  // compared exactly); an empty or closed ring as it is.
  static std::vector<geodata::ConvertedPoint> Closed(const std::vector<geodata::ConvertedPoint>& ring);
  static std::string Escape(std::string_view text);

  // Polygons the last Write on this thread wrote as tracks of their outer ring.
  static inline thread_local std::int32_t LastPolygonsAsTracks = 0;
};

// The reading state of one document.
class GpxParser final : public support::XmlSaxHandler {
 public:
  // The features of the document; ParseFailed on malformed XML.
  geodata::GeoFeatureSet Parse(support::BytesView bytes);

  // Names lower-cased as written ("gpx:wpt" stays prefixed).
  void DidStartElement(std::string_view name, std::optional<std::string_view> lat,
                       std::optional<std::string_view> lon);
  void DidEndElement(std::string_view name);
  void FinishContainer(std::string_view prefix, std::vector<std::vector<geodata::GeoPointRecord>> lines);

  void StartElement(std::string_view name, const support::XmlElementReader& reader) override;
  void EndElement(std::string_view name) override;
  std::string* Text() override;

 private:
  enum class PointKind { Wpt, Rtept, Trkpt };
  using Vertices = std::vector<geodata::GeoPointRecord>;

  // Name "<prefix><features so far + 1>" for a point without a name.
  void AddPoint(geodata::GeoPointRecord point, std::string_view prefix);

  std::vector<geodata::GeoFeatureRecord> features_;
  std::int32_t skipped_ = 0;
  std::optional<geodata::GeoPointRecord> point_;
  geodata::AttributeMap pointAttributes_;
  PointKind pointKind_ = PointKind::Wpt;
  bool inRoute_ = false;
  bool inTrack_ = false;
  std::string containerName_;
  std::string containerDescription_;
  Vertices route_;
  std::vector<Vertices> segments_;
  Vertices segment_;
  std::int64_t trackPoints_ = 0;
  std::string text_;
  std::string lowered_;
  // Per open element: whether its text is used (name, desc, cmt, ele).
  std::vector<bool> keepsText_;
};

}  // namespace formats
