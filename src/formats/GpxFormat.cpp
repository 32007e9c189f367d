/*
 * Writes conversion results as a GPX document and reads GPX back into features. Writing puts
 * waypoints straight into the output and gathers tracks in a second string joined on at the end;
 * lines and polygons' outer rings share one path, from SegmentsOf into AppendTrack. Reading is a
 * SAX parse whose callbacks fill the parser's state: a start tag opens a point or container, text
 * collects in one buffer, and the end tag moves the finished point into its route, its segment or
 * the feature list. That state covers one document, so Read makes a new parser for each call.
 */
#include "formats/GpxFormat.h"

#include <utility>

#include "formats/XmlText.h"
#include "geodata/GeoFileException.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {
namespace {

using geodata::ConvertedPoint;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::GeoPointRecord;

constexpr std::string_view kPolygonNote = "（面の外周を軌跡として書き出し）";

// ---- Writing ---------------------------------------------------------------

// One segment to write: its vertices, and whether the first vertex is
// written once more at the end (a polygon's outer ring, Closed).
struct Segment {
  // Borrowed from the caller's geometry, which must outlive the segment list.
  const std::vector<ConvertedPoint>* Points;
  bool Close;
};

// The comparison is exact, and two unknown values compare equal. A ring of one vertex equals
// itself, so it counts as closed, gets no repeated vertex and falls below AppendTrack's minimum of
// two.
bool IsClosed(const std::vector<ConvertedPoint>& ring) {
  return ring.empty() || (ring.front().Wgs84Latitude == ring.back().Wgs84Latitude &&
                          ring.front().Wgs84Longitude == ring.back().Wgs84Longitude);
}

void AppendElevation(std::string& out, const ConvertedPoint& p) {
  // The orthometric height is the ellipsoidal height minus the geoid height: 75.5 and 36.5 give
  // 39. With either one missing nothing is written, rather than a height of another kind.
  if (!p.EllipsoidalHeight || !p.GeoidHeight) return;
  out.append("<ele>");
  support::AppendCoordinate(out, *p.EllipsoidalHeight - *p.GeoidHeight, 3);
  out.append("</ele>");
}

// ' lat="…" lon="…"' of a vertex with a known position.
void AppendPosition(std::string& out, const ConvertedPoint& p) {
  out.append(" lat=\"");
  support::AppendCoordinate(out, *p.Wgs84Latitude, 9);
  out.append("\" lon=\"");
  support::AppendCoordinate(out, *p.Wgs84Longitude, 9);
  out.push_back('"');
}

// The position is tested before anything is appended, so a false result leaves out untouched;
// AppendPosition relies on this test, as it dereferences both coordinates unchecked.
bool AppendWaypoint(std::string& out, const ConvertedPoint& p, std::string_view name, std::string_view description) {
  if (!p.Wgs84Latitude || !p.Wgs84Longitude) return false;
  out.append("  <wpt");
  AppendPosition(out, p);
  out.append(">\n");
  if (p.EllipsoidalHeight && p.GeoidHeight) {
    out.append("    ");
    AppendElevation(out, p);
    out.push_back('\n');
  }
  out.append("    <name>");
  XmlText::AppendEscaped(out, name);
  out.append("</name>\n");
  if (!description.empty()) {
    out.append("    <desc>");
    XmlText::AppendEscaped(out, description);
    out.append("</desc>\n");
  }
  out.append("  </wpt>\n");
  return true;
}

// A segment is written when every vertex has a position and there are 2 or
// more; the track when at least one segment is.
bool AppendTrack(std::string& out, const std::vector<Segment>& segments, std::string_view name,
                 std::string_view description) {
  const std::size_t start = out.size();
  out.append("  <trk>\n    <name>");
  XmlText::AppendEscaped(out, name);
  out.append("</name>\n");
  if (!description.empty()) {
    out.append("    <desc>");
    XmlText::AppendEscaped(out, description);
    out.append("</desc>\n");
  }
  bool any = false;
  for (const Segment& segment : segments) {
    const auto& points = *segment.Points;
    // The repeated vertex counts toward the minimum of two. An open ring of 3 vertices gives 4
    // points, and index 3, past the end, falls back to vertex 0 below.
    const std::size_t count = points.size() + (segment.Close ? 1 : 0);
    if (count < 2) continue;
    const std::size_t segmentStart = out.size();
    out.append("    <trkseg>\n");
    bool complete = true;
    for (std::size_t i = 0; i < count && complete; ++i) {
      const ConvertedPoint& p = points[i < points.size() ? i : 0];
      complete = p.Wgs84Latitude && p.Wgs84Longitude;
      if (!complete) break;
      out.append("      <trkpt");
      AppendPosition(out, p);
      out.push_back('>');
      AppendElevation(out, p);
      out.append("</trkpt>\n");
    }
    if (!complete) {
      // One unknown vertex drops the whole segment, since leaving out just that vertex would join
      // its neighbours by a line the source does not have.
      out.resize(segmentStart);
      continue;
    }
    out.append("    </trkseg>\n");
    any = true;
  }
  if (!any) {
    // Takes back the opening tag, name and description too, so the caller's text is as it was
    // before the call.
    out.resize(start);
    return false;
  }
  out.append("  </trk>\n");
  return true;
}

// One "label: value" line per annotation; with none the result is empty, and a writer given an
// empty description omits the desc element.
std::string Description(const std::vector<geodata::Annotation>& annotations) {
  std::string text;
  for (const auto& [label, value] : annotations) {
    if (!text.empty()) text.push_back('\n');
    text.append(label).append(": ").append(value);
  }
  return text;
}

// The segments of a feature's lines or polygons' outer rings.
std::vector<Segment> SegmentsOf(const geodata::Geometry<ConvertedPoint>& g) {
  std::vector<Segment> segments;
  switch (g.Kind) {
    case GeometryKind::Line:
      segments.push_back({&g.Coordinates, false});
      break;
    case GeometryKind::MultiLine:
      for (const auto& line : g.Lines) segments.push_back({&line, false});
      break;
    case GeometryKind::Polygon:
    case GeometryKind::MultiPolygon:
      // Inner rings are not written. A ring already ending on its first vertex is not closed
      // again, which would duplicate that vertex.
      for (const auto& rings : g.Polygons) segments.push_back({&rings.Outer, !IsClosed(rings.Outer)});
      break;
    case GeometryKind::Point:
    case GeometryKind::MultiPoint:
      break;
  }
  return segments;
}

}  // namespace

// ---- GpxFormat -------------------------------------------------------------

std::string GpxFormat::Escape(std::string_view text) { return XmlText::Escape(text); }

std::string GpxFormat::Elevation(const ConvertedPoint& vertex) {
  std::string out;
  AppendElevation(out, vertex);
  return out;
}

std::vector<ConvertedPoint> GpxFormat::Closed(const std::vector<ConvertedPoint>& ring) {
  std::vector<ConvertedPoint> closed = ring;
  // An empty ring counts as closed, so front() is not called on one.
  if (!IsClosed(ring)) closed.push_back(ring.front());
  return closed;
}

std::optional<std::string> GpxFormat::Waypoint(const ConvertedPoint& vertex, std::string_view name,
                                               std::string_view description) {
  std::string out;
  if (!AppendWaypoint(out, vertex, name, description)) return std::nullopt;
  return out;
}

std::optional<std::string> GpxFormat::Track(const std::vector<std::vector<ConvertedPoint>>& lines,
                                            std::string_view name, std::string_view description) {
  std::vector<Segment> segments;
  for (const auto& line : lines) segments.push_back({&line, false});
  std::string out;
  if (!AppendTrack(out, segments, name, description)) return std::nullopt;
  return out;
}

support::Bytes GpxFormat::Write(const geodata::ConversionResultSet& results,
                                const geodata::FileWriteOptions& options) {
  std::string out;
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.append("<gpx version=\"1.1\" creator=\"Tovrel\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
  out.append("  <metadata>\n    <name>");
  XmlText::AppendEscaped(out, options.SourceStem.empty() ? std::string_view("Tovrel") : options.SourceStem);
  out.append("</name>\n  </metadata>\n");

  std::string tracks;  // after every waypoint, whatever the feature order
  std::int32_t polygons = 0;
  std::size_t written = 0;
  std::string name;
  for (const geodata::ConvertedFeature& feature : results.Features) {
    // One failed vertex leaves out the whole feature, even a MultiPoint whose other points were
    // converted.
    if (feature.FailedVertexCount != 0) continue;
    const auto& g = feature.Geometry;
    std::string description = Description(results.Annotations(feature));
    if (g.Kind == GeometryKind::Point) {
      if (!g.Coordinates.empty() && AppendWaypoint(out, g.Coordinates.front(), feature.Source.Name, description)) {
        ++written;
      }
    } else if (g.Kind == GeometryKind::MultiPoint) {
      bool any = false;
      for (std::size_t i = 0; i < g.Coordinates.size(); ++i) {
        // The number is the vertex's place in the source, not a count of those written: if the
        // second of three has no position, the names end in #1 and #3.
        name.assign(feature.Source.Name).append("#").append(std::to_string(i + 1));
        // The call stands left of || so that it runs for each vertex; the other way round, the
        // first success would keep later points from being written.
        any = AppendWaypoint(out, g.Coordinates[i], name, description) || any;
      }
      if (any) ++written;
    } else {
      const bool polygon = g.Kind == GeometryKind::Polygon || g.Kind == GeometryKind::MultiPolygon;
      if (polygon) description.append("\n").append(kPolygonNote);
      if (AppendTrack(tracks, SegmentsOf(g), feature.Source.Name, description)) {
        ++written;
        // Counts features, so a MultiPolygon of three parts adds 1.
        if (polygon) ++polygons;
      }
    }
  }
  if (written == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  // GPX 1.1 puts wpt elements before trk elements, which is why the tracks waited in their own
  // string.
  out.append(tracks);
  out.append("</gpx>");
  auto bytes = support::TextEncodings::Encode(out, support::TextEncodings::Utf8());
  if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, "UTF-8");
  // Set after the last throw here, so a failed Write leaves the earlier count standing.
  LastPolygonsAsTracks = polygons;
  return std::move(*bytes);
}

geodata::GeoFeatureSet GpxFormat::Read(support::BytesView bytes) { return GpxParser().Parse(bytes); }

// ---- GpxParser -------------------------------------------------------------

geodata::GeoFeatureSet GpxParser::Parse(support::BytesView bytes) {
  std::string message;
  if (!support::XmlSax::ParseNamespaces(bytes, *this, &message)) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, message);
  }
  if (features_.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
  geodata::GeoFeatureSet set;
  set.Features = std::move(features_);
  set.SkippedCount = skipped_;
  set.EncodingLabel = "UTF-8";
  set.Summary = set.GeometrySummary();
  if (trackPoints_ > 0) set.Summary += "（トラック点 " + std::to_string(trackPoints_) + "）";
  return set;
}

void GpxParser::StartElement(std::string_view name, const support::XmlElementReader& reader) {
  text_.clear();
  lowered_ = support::ToLowerInvariant(name);
  // One entry per open element, popped in EndElement, so that Text answers for the innermost
  // element and the parent's answer returns when a child ends.
  keepsText_.push_back(lowered_ == "name" || lowered_ == "desc" || lowered_ == "cmt" || lowered_ == "ele");
  DidStartElement(lowered_, reader.GetAttribute("lat"), reader.GetAttribute("lon"));
}

void GpxParser::EndElement(std::string_view name) {
  lowered_ = support::ToLowerInvariant(name);
  // Must run before the clear, because it takes the element's value from text_.
  DidEndElement(lowered_);
  text_.clear();
  if (!keepsText_.empty()) keepsText_.pop_back();
}

std::string* GpxParser::Text() { return !keepsText_.empty() && keepsText_.back() ? &text_ : nullptr; }

void GpxParser::DidStartElement(std::string_view name, std::optional<std::string_view> lat,
                                std::optional<std::string_view> lon) {
  if (name == "rte") {
    inRoute_ = true;
    containerName_.clear();
    containerDescription_.clear();
    route_.clear();
  } else if (name == "trk") {
    inTrack_ = true;
    containerName_.clear();
    containerDescription_.clear();
    segments_.clear();
  } else if (name == "trkseg") {
    segment_.clear();
  } else if (name == "wpt" || name == "rtept" || name == "trkpt") {
    const auto latitude = support::StrictDouble::Parse(lat);
    const auto longitude = support::StrictDouble::Parse(lon);
    if (!latitude || !longitude) {
      // point_ is not set here, so the matching end tag has no point to add; the count ends up in
      // SkippedCount.
      ++skipped_;
      return;
    }
    point_.emplace();
    point_->Lat = latitude;
    point_->Lon = longitude;
    // Without this the previous point's desc and cmt would carry over.
    pointAttributes_.Clear();
    pointKind_ = name == "wpt" ? PointKind::Wpt : name == "rtept" ? PointKind::Rtept : PointKind::Trkpt;
  }
}

void GpxParser::AddPoint(GeoPointRecord point, std::string_view prefix) {
  // Numbered by all features so far, not by points of this kind: an unnamed waypoint after two
  // features becomes WPT3.
  if (point.Name.empty()) point.Name = std::string(prefix) + std::to_string(features_.size() + 1);
  features_.emplace_back(point);
}

void GpxParser::DidEndElement(std::string_view name) {
  const std::string_view text = support::TrimWhiteSpace(text_);
  const bool inContainer = inRoute_ || inTrack_;
  if (name == "wpt" || name == "rtept" || name == "trkpt") {
    if (!point_) return;
    if (!pointAttributes_.empty()) point_->Attributes = pointAttributes_;
    switch (pointKind_) {
      case PointKind::Trkpt:
        segment_.push_back(std::move(*point_));
        ++trackPoints_;
        break;
      case PointKind::Rtept:
        route_.push_back(std::move(*point_));
        break;
      case PointKind::Wpt:
        AddPoint(std::move(*point_), "WPT");
        break;
    }
    // While point_ is set, name, desc and cmt go to the point; the reset hands them back to the
    // container.
    point_.reset();
  } else if (name == "ele") {
    if (point_) point_->Height = support::StrictDouble::Parse(text);
  } else if (name == "name") {
    // In a point a later name replaces an earlier one, while a container keeps its first nonempty
    // one.
    if (point_) {
      point_->Name = text;
    } else if (inContainer && containerName_.empty()) {
      containerName_ = text;
    }
  } else if (name == "desc" || name == "cmt") {
    // A point keeps desc and cmt apart under their own names; a container keeps the first nonempty
    // one of the two, stored later as desc.
    if (point_ && !text.empty()) {
      pointAttributes_.Set(std::string(name), std::string(text));
    } else if (!point_ && inContainer && containerDescription_.empty()) {
      containerDescription_ = text;
    }
  } else if (name == "trkseg") {
    // A line needs two vertices, so a lone one becomes a Point feature, added at once and thus
    // ahead of its track: in an otherwise empty document the unnamed point is TRK1 and the unnamed
    // track TRK2. An empty segment adds nothing.
    if (segment_.size() >= 2) {
      segments_.push_back(std::move(segment_));
    } else if (segment_.size() == 1) {
      AddPoint(std::move(segment_.front()), "TRK");
    }
    segment_.clear();
  } else if (name == "rte") {
    std::vector<Vertices> lines;
    if (route_.size() >= 2) lines.push_back(std::move(route_));
    // For a route of one point, lines is empty and this call adds nothing; the point is added
    // next, without the route's name.
    FinishContainer("RTE", std::move(lines));
    if (route_.size() == 1) AddPoint(std::move(route_.front()), "RTE");
    route_.clear();
    inRoute_ = false;
  } else if (name == "trk") {
    FinishContainer("TRK", std::move(segments_));
    segments_.clear();
    inTrack_ = false;
  }
}

void GpxParser::FinishContainer(std::string_view prefix, std::vector<Vertices> lines) {
  // Without a usable line there is no feature, and the container's name and description go unused.
  if (lines.empty()) return;
  std::string name = containerName_.empty() ? std::string(prefix) + std::to_string(features_.size() + 1)
                                             : containerName_;
  auto geometry = lines.size() == 1 ? geodata::Geometry<GeoPointRecord>::Line(std::move(lines.front()))
                                    : geodata::Geometry<GeoPointRecord>::MultiLine(std::move(lines));
  geodata::AttributeMap attributes;
  if (!containerDescription_.empty()) attributes.Set("desc", containerDescription_);
  std::string layer = name;
  // The layer repeats the name and is copied beforehand, because name is moved from here.
  features_.emplace_back(std::move(geometry), std::move(name), std::move(attributes), std::move(layer));
}

}  // namespace formats
