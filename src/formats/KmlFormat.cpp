/*
 * Writes converted features as a KML document and reads KML placemarks back into features. On the
 * writing side MakeKml appends to one string; each Append function either adds a complete element
 * or restores the string and returns false, so a failure deep down removes just the element that
 * cannot stand. On the reading side KmlSaxParser gathers text and geometry between tags, and the
 * end of a Placemark turns what was gathered into one feature. Its state depends on document
 * order, with containers_ and keepsText_ following the open elements. Both directions report a
 * result without features by throwing.
 */
#include "formats/KmlFormat.h"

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
using ReadGeometry = geodata::Geometry<GeoPointRecord>;
using WrittenGeometry = geodata::Geometry<ConvertedPoint>;

// ---- Writing ---------------------------------------------------------------

// The vertex text "lon,lat[,height]" of a converted vertex's WGS84 values;
// false (nothing appended) when its position is unknown. The height is the
// orthometric one when the geoid is known, else the ellipsoidal one.
bool AppendVertex(std::string& out, const ConvertedPoint& p) {
  if (!p.Wgs84Latitude || !p.Wgs84Longitude) return false;
  support::AppendCoordinate(out, *p.Wgs84Longitude, 9);
  out.push_back(',');
  support::AppendCoordinate(out, *p.Wgs84Latitude, 9);
  if (p.EllipsoidalHeight) {
    out.push_back(',');
    // The ellipsoidal height less the geoid height: 80.5 with a geoid height of 36.5 gives 44.
    const double height = p.GeoidHeight ? *p.EllipsoidalHeight - *p.GeoidHeight : *p.EllipsoidalHeight;
    support::AppendCoordinate(out, height, 3);
  }
  return true;
}

// The vertex texts joined by a blank; a ring is closed by repeating its first
// text when the last differs. False, with out as it was, when the list is
// empty or a vertex has no text.
bool AppendList(std::string& out, const std::vector<ConvertedPoint>& list, bool ring) {
  if (list.empty()) return false;
  const std::size_t start = out.size();
  // Offsets and not pointers, because out may move its buffer while it grows.
  std::size_t firstEnd = start;
  std::size_t lastStart = start;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(' ');
    lastStart = out.size();
    if (!AppendVertex(out, list[i])) {
      // One vertex without a position fails the whole list, so a line is not quietly drawn past
      // the gap.
      out.resize(start);
      return false;
    }
    if (i == 0) firstEnd = out.size();
  }
  if (ring) {
    // Compares the written texts, not the numbers: two ends that differ by less than the written
    // digits already close the ring.
    const std::string_view first(out.data() + start, firstEnd - start);
    const std::string_view last(out.data() + lastStart, out.size() - lastStart);
    if (first != last) {
      // The views point into out, whose buffer the next append may move, hence the copy. The view
      // last must not be used after this either.
      const std::string copy(first);
      out.push_back(' ');
      out.append(copy);
    }
  }
  return true;
}

// Each Append* writes one geometry element, every line starting with indent
// and ending in a line feed; false, with out as it was, when it cannot be
// written.
bool AppendPoint(std::string& out, const ConvertedPoint& p, std::string_view indent) {
  const std::size_t start = out.size();
  out.append(indent).append("<Point>\n").append(indent).append("  <coordinates>");
  if (!AppendVertex(out, p)) {
    out.resize(start);
    return false;
  }
  out.append("</coordinates>\n").append(indent).append("</Point>\n");
  return true;
}

bool AppendLine(std::string& out, const std::vector<ConvertedPoint>& line, std::string_view indent) {
  // A line needs two vertices; a shorter one is refused before anything is appended.
  if (line.size() < 2) return false;
  const std::size_t start = out.size();
  out.append(indent).append("<LineString>\n");
  out.append(indent).append("  <tessellate>1</tessellate>\n");
  out.append(indent).append("  <coordinates>");
  if (!AppendList(out, line, false)) {
    out.resize(start);
    return false;
  }
  out.append("</coordinates>\n").append(indent).append("</LineString>\n");
  return true;
}

bool AppendPolygon(std::string& out, const geodata::PolygonRings<ConvertedPoint>& rings, std::string_view indent) {
  // Three vertices are the least for a ring, counted before AppendList adds the closing one. An
  // outer ring that fails takes the whole polygon with it, while a bad hole is dropped alone.
  if (rings.Outer.size() < 3) return false;
  const std::size_t start = out.size();
  out.append(indent).append("<Polygon>\n");
  out.append(indent).append("  <tessellate>1</tessellate>\n");
  out.append(indent).append("  <outerBoundaryIs><LinearRing><coordinates>");
  if (!AppendList(out, rings.Outer, true)) {
    out.resize(start);
    return false;
  }
  out.append("</coordinates></LinearRing></outerBoundaryIs>\n");
  for (const auto& hole : rings.Holes) {
    if (hole.size() < 3) continue;
    // Its own restore point: going back to start would also remove the outer ring and the holes
    // already written.
    const std::size_t holeStart = out.size();
    out.append(indent).append("  <innerBoundaryIs><LinearRing><coordinates>");
    if (!AppendList(out, hole, true)) {
      out.resize(holeStart);  // a hole that cannot be written is left out
      continue;
    }
    out.append("</coordinates></LinearRing></innerBoundaryIs>\n");
  }
  out.append(indent).append("</Polygon>\n");
  return true;
}

// The members that can be written, between the MultiGeometry lines.
template <class List, class AppendMember>
bool AppendMulti(std::string& out, const List& members, std::string_view indent, AppendMember append) {
  const std::size_t start = out.size();
  out.append(indent).append("<MultiGeometry>\n");
  bool any = false;
  // The call stands before any: the other way round, the short circuit would stop writing after
  // the first member that succeeded.
  for (const auto& member : members) any = append(out, member, indent) || any;
  if (!any) {
    out.resize(start);
    return false;
  }
  out.append(indent).append("</MultiGeometry>\n");
  return true;
}

// The single kinds write the first vertex or polygon and ignore further ones; the Multi kinds go
// through AppendMulti, which succeeds when at least one member could be written. An empty geometry
// yields false.
bool AppendGeometry(std::string& out, const WrittenGeometry& g, std::string_view indent) {
  switch (g.Kind) {
    case GeometryKind::Point:
      return !g.Coordinates.empty() && AppendPoint(out, g.Coordinates.front(), indent);
    case GeometryKind::Line:
      return AppendLine(out, g.Coordinates, indent);
    case GeometryKind::Polygon:
      return !g.Polygons.empty() && AppendPolygon(out, g.Polygons.front(), indent);
    case GeometryKind::MultiPoint:
      return AppendMulti(out, g.Coordinates, indent, AppendPoint);
    case GeometryKind::MultiLine:
      return AppendMulti(out, g.Lines, indent, AppendLine);
    case GeometryKind::MultiPolygon:
      return AppendMulti(out, g.Polygons, indent, AppendPolygon);
  }
  return false;
}

// The annotations as "label: text" lines, inside a CDATA section: "]]>"
// would end it early and is written "]] >".
void AppendDescriptionText(std::string& out, const std::vector<geodata::Annotation>& annotations) {
  std::string text;
  for (const auto& [label, value] : annotations) {
    if (!text.empty()) text.push_back('\n');
    text.append(label).append(": ").append(value);
  }
  std::size_t from = 0;
  // For "a]]>b" the marker is found at 1: "a" is copied, "]] >" written, and from becomes 4, so
  // that the line after the loop adds "b". Text without a marker goes through that last line
  // whole.
  for (std::size_t at = text.find("]]>"); at != std::string::npos; at = text.find("]]>", from)) {
    XmlText::AppendAllowed(out, std::string_view(text).substr(from, at - from));
    out.append("]] >");
    from = at + 3;
  }
  XmlText::AppendAllowed(out, std::string_view(text).substr(from));
}

// Shared by the line and polygon styles. KML orders colours as alpha, blue, green, red, so
// ff0000ff is opaque red.
constexpr std::string_view kLineStyle = "      <LineStyle><color>ff0000ff</color><width>2</width></LineStyle>\n";

// ---- Reading ---------------------------------------------------------------

bool IsContainer(std::string_view local) { return local == "Document" || local == "Folder"; }

// Calls piece(text) for each run of text between white space.
template <class F>
void ForEachPiece(std::string_view text, F piece) {
  // Bytes above the blank and below 0x80 take the short way; the rest are decoded, so that white
  // space outside ASCII separates too. For "1,2  3,4" the first blank ends the piece "1,2"; at the
  // second, before equals start and no empty piece is passed on; the last piece is passed on after
  // the loop.
  std::size_t i = 0;
  std::size_t start = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c > 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    // NextCodePoint moves i past the character, so the piece must end at the position saved here,
    // and the next one starts at the new i.
    const std::size_t before = i;
    if (!support::IsWhiteSpace(support::NextCodePoint(text, i))) continue;
    if (before > start) piece(text.substr(start, before - start));
    start = i;
  }
  if (text.size() > start) piece(text.substr(start));
}

}  // namespace

// ---- KmlFormat -------------------------------------------------------------

std::string KmlFormat::Escape(std::string_view text) { return XmlText::Escape(text); }

std::string KmlFormat::Description(const std::vector<geodata::Annotation>& annotations) {
  std::string out;
  AppendDescriptionText(out, annotations);
  return out;
}

// Gives no value, rather than an empty string, when the geometry cannot be written.
std::optional<std::string> KmlFormat::MakeGeometryXml(const WrittenGeometry& geometry, std::string_view indent) {
  std::string out;
  if (!AppendGeometry(out, geometry, indent)) return std::nullopt;
  return out;
}

// Builds the document in one pass. Which styles are needed is known after the last feature, so
// their place is remembered and they are inserted there at the end.
std::string KmlFormat::MakeKml(const geodata::ConversionResultSet& results, std::string_view documentName) {
  std::string out;
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.append("<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n");
  out.append("  <Document>\n");
  out.append("    <name>");
  XmlText::AppendEscaped(out, documentName.empty() ? std::string_view("Tovrel") : documentName);
  out.append("</name>\n");
  // Stays valid to the end: later steps append behind it or cut back to a feature's start, which
  // is not before it.
  const std::size_t stylesAt = out.size();

  bool anyLine = false;
  bool anyPolygon = false;
  std::size_t written = 0;
  // One feature at a time: a large result is never held as records whole.
  results.Features.ForEach([&](const geodata::ConvertedFeature& feature) {
    // One failed vertex leaves out the whole feature, so no shape appears with vertices missing.
    if (feature.FailedVertexCount != 0) return;
    const std::size_t start = out.size();
    out.append("  <Placemark>\n    <name>");
    XmlText::AppendEscaped(out, feature.Source.Name);
    out.append("</name>\n    <description><![CDATA[");
    AppendDescriptionText(out, results.Annotations(feature));
    out.append("]]></description>\n");
    const GeometryKind kind = feature.Geometry.Kind;
    const bool line = kind == GeometryKind::Line || kind == GeometryKind::MultiLine;
    const bool polygon = kind == GeometryKind::Polygon || kind == GeometryKind::MultiPolygon;
    // Written before the geometry is known to succeed; the resize below removes it along with the
    // rest of the placemark. The id must match the Style element built after the loop.
    if (line) out.append("    <styleUrl>#qrnvLine</styleUrl>\n");
    if (polygon) out.append("    <styleUrl>#qrnvPoly</styleUrl>\n");
    if (!AppendGeometry(out, feature.Geometry, "    ")) {
      out.resize(start);
      return;
    }
    out.append("  </Placemark>\n");
    // Set after the feature is complete, so a dropped line or polygon does not bring in a style
    // that nothing refers to.
    anyLine = anyLine || line;
    anyPolygon = anyPolygon || polygon;
    ++written;
  });
  // Covers an empty result as well as one whose features were all left out.
  if (written == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");

  std::string styles;
  if (anyLine) {
    styles.append("    <Style id=\"qrnvLine\">\n").append(kLineStyle).append("    </Style>\n");
  }
  if (anyPolygon) {
    styles.append("    <Style id=\"qrnvPoly\">\n").append(kLineStyle);
    // The same red as the outline, with alpha 40 hexadecimal, about a quarter opaque, so the map
    // shows through.
    styles.append("      <PolyStyle><color>400000ff</color></PolyStyle>\n    </Style>\n");
  }
  // The text behind stylesAt moves back once, for both styles together.
  out.insert(stylesAt, styles);
  out.append("  </Document>\n</kml>");
  return out;
}

support::Bytes KmlFormat::Write(const geodata::ConversionResultSet& results,
                                const geodata::FileWriteOptions& options) {
  auto bytes = support::TextEncodings::Encode(MakeKml(results, options.SourceStem), support::TextEncodings::Utf8());
  // The encoder gives no value when it fails; that must be caught before the result is
  // dereferenced.
  if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, "UTF-8");
  return std::move(*bytes);
}

// Reads white-space separated tuples of longitude, latitude and optional height. A tuple without a
// comma, or whose first two fields do not parse, is skipped, so the list can be shorter than the
// text suggests and callers check its size. For "139.7,35.6,12.5" the commas are at 5 and 10, and
// the latitude is the 4 characters from position 6.
std::vector<GeoPointRecord> KmlFormat::ParseCoordinates(std::string_view text) {
  std::vector<GeoPointRecord> coordinates;
  ForEachPiece(text, [&coordinates](std::string_view piece) {
    const std::size_t c1 = piece.find(',');
    if (c1 == std::string_view::npos) return;
    const std::size_t c2 = piece.find(',', c1 + 1);
    const auto lon = support::StrictDouble::Parse(piece.substr(0, c1));
    const auto lat = support::StrictDouble::Parse(
        piece.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    if (!lon || !lat) return;
    GeoPointRecord& p = coordinates.emplace_back();
    p.Lon = lon;
    p.Lat = lat;
    if (c2 != std::string_view::npos) {
      const std::size_t c3 = piece.find(',', c2 + 1);
      // A height that does not parse leaves the vertex without one but keeps its position. Fields
      // after a third comma are ignored.
      p.Height = support::StrictDouble::Parse(
          piece.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1));
    }
  });
  return coordinates;
}

// A new parser for each call, since the parser's state and its skipped count start from their
// initial values.
geodata::GeoFeatureSet KmlFormat::Read(support::BytesView bytes) { return KmlSaxParser().Parse(bytes); }

// ---- KmlSaxParser ----------------------------------------------------------

geodata::GeoFeatureSet KmlSaxParser::Parse(support::BytesView bytes) {
  std::string message;
  // The parser calls back into this object while it reads, so features_ and skipped_ are complete
  // once it returns.
  if (!support::XmlSax::ParseNamespaces(bytes, *this, &message)) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, message);
  }
  // Also thrown when placemarks were present but none gave a geometry; the skipped count is then
  // not reported.
  if (features_.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
  geodata::GeoFeatureSet set;
  set.Features = std::move(features_);
  set.SkippedCount = skipped_;
  set.EncodingLabel = "UTF-8";
  // Needs Features in place, because the summary is made from the set itself.
  set.Summary = set.GeometrySummary();
  return set;
}

void KmlSaxParser::StartElement(std::string_view name, const support::XmlElementReader&) {
  // Text is dropped at each start and end tag, so an element ends with just the text since the
  // last tag inside it.
  text_.clear();
  const std::string_view local = support::XmlSax::Local(name);
  // One flag per open element, pushed here and popped in EndElement, so that after a child closes
  // the parent's own flag applies again.
  keepsText_.push_back(local == "name" || local == "description" || local == "coordinates");
  DidStartElement(local);
}

void KmlSaxParser::EndElement(std::string_view name) {
  // Has to run before the clear, because it reads text_.
  DidEndElement(support::XmlSax::Local(name));
  text_.clear();
  if (!keepsText_.empty()) keepsText_.pop_back();
}

// Offers the buffer while the innermost open element is one whose text is used, and null
// otherwise.
std::string* KmlSaxParser::Text() { return !keepsText_.empty() && keepsText_.back() ? &text_ : nullptr; }

void KmlSaxParser::DidStartElement(std::string_view name) {
  if (IsContainer(name)) {
    containers_.emplace_back();
    // The next name outside a Placemark belongs to this innermost container. Its end, or a nested
    // container's, cancels the wait.
    awaitingContainerName_ = true;
  } else if (name == "Placemark") {
    inPlacemark_ = true;
    // Clears what the previous placemark left, which would otherwise show up in this one.
    name_.clear();
    description_.clear();
    geometries_.clear();
    current_ = Current::None;
    outer_.clear();
    holes_.clear();
    unreadable_ = false;
  } else if (!inPlacemark_) {
    if (name == "innerBoundaryIs") inInnerBoundary_ = true;
  } else if (name == "Point") {
    current_ = Current::Point;
  } else if (name == "LineString") {
    current_ = Current::LineString;
  } else if (name == "LinearRing") {
    // Inside a Polygon the ring leaves current_ alone, so that its coordinates go to the outer
    // ring or the holes; a ring on its own becomes a polygon by itself.
    if (current_ != Current::Polygon) current_ = Current::LinearRing;
  } else if (name == "Polygon") {
    current_ = Current::Polygon;
    outer_.clear();
    holes_.clear();
  } else if (name == "innerBoundaryIs") {
    inInnerBoundary_ = true;
  } else if (name == "Model" || name == "Track" || name == "MultiTrack") {
    // Geometry that is not read. It counts as skipped in FinishPlacemark if the placemark yields
    // nothing else.
    unreadable_ = true;
  }
}

void KmlSaxParser::DidEndElement(std::string_view name) {
  const std::string_view text = support::TrimWhiteSpace(text_);
  if (name == "name") {
    if (inPlacemark_) {
      // The first name with text wins, so a name nested deeper in the placemark does not replace
      // it.
      if (name_.empty()) name_ = text;
    } else if (awaitingContainerName_ && !containers_.empty()) {
      // Here the first name counts even when empty; FinishPlacemark then looks further out for the
      // layer.
      containers_.back() = text;
      awaitingContainerName_ = false;
    }
  } else if (name == "description") {
    if (inPlacemark_ && description_.empty()) description_ = text;
  } else if (name == "coordinates") {
    if (!inPlacemark_) return;
    std::vector<GeoPointRecord> coordinates = KmlFormat::ParseCoordinates(text);
    // current_ was set by the enclosing geometry's start tag and decides what the vertices become.
    // Too few for a point or line mark the placemark unreadable.
    switch (current_) {
      case Current::Point:
        if (coordinates.empty()) {
          unreadable_ = true;
        } else {
          geometries_.push_back(ReadGeometry::Point(std::move(coordinates.front())));
        }
        break;
      case Current::LineString:
        if (coordinates.size() < 2) {
          unreadable_ = true;
        } else {
          geometries_.push_back(ReadGeometry::Line(std::move(coordinates)));
        }
        break;
      case Current::Polygon:
        // A short ring is ignored here; if it was the outer one, the end of the Polygon finds
        // outer_ too small and marks the placemark.
        if (coordinates.size() >= 3) {
          if (inInnerBoundary_) {
            holes_.push_back(std::move(coordinates));
          } else {
            outer_ = std::move(coordinates);
          }
        }
        break;
      case Current::LinearRing:
        // A short ring outside a Polygon is dropped without marking the placemark unreadable.
        if (coordinates.size() >= 3) geometries_.push_back(ReadGeometry::Polygon(std::move(coordinates)));
        break;
      case Current::None:
        break;
    }
  } else if (name == "Point" || name == "LineString" || name == "LinearRing") {
    const Current kind = name == "Point" ? Current::Point
                         : name == "LineString" ? Current::LineString
                                                : Current::LinearRing;
    // Resets just its own kind: the end of a LinearRing inside a Polygon must leave current_ at
    // Polygon, or the rings after it would be lost.
    if (current_ == kind) current_ = Current::None;
  } else if (name == "Polygon") {
    if (!inPlacemark_) return;
    if (outer_.size() >= 3) {
      geometries_.push_back(ReadGeometry::Polygon(std::move(outer_), std::move(holes_)));
    } else {
      unreadable_ = true;
    }
    // The vectors may have been moved from; clearing gives them a known state again.
    outer_.clear();
    holes_.clear();
    current_ = Current::None;
  } else if (name == "innerBoundaryIs") {
    inInnerBoundary_ = false;
  } else if (name == "Placemark") {
    FinishPlacemark();
    inPlacemark_ = false;
  } else if (IsContainer(name)) {
    if (!containers_.empty()) containers_.pop_back();
    awaitingContainerName_ = false;
  }
}

// Turns the gathered geometries into at most one feature. It runs while the enclosing containers
// are still on the stack, since the layer name comes from them.
void KmlSaxParser::FinishPlacemark() {
  if (geometries_.empty()) {
    // A placemark without any geometry element passes silently; one whose geometry could not be
    // read is counted.
    if (unreadable_) ++skipped_;
    return;
  }
  ReadGeometry geometry = geometries_.size() == 1 ? std::move(geometries_.front()) : Merge(std::move(geometries_));
  geometries_.clear();
  // Numbered by the feature's place in the result and not per kind: an unnamed line after one
  // point is "L2".
  std::string name = name_.empty() ? DefaultName(geometry, features_.size()) : name_;
  geodata::AttributeMap attributes;
  if (!description_.empty()) attributes.Set("description", description_);
  std::optional<std::string> layer;
  // From the innermost container outwards, so the nearest one with a name gives the layer; with
  // none, the layer stays unset.
  for (auto it = containers_.rbegin(); it != containers_.rend(); ++it) {
    if (!it->empty()) {
      layer = *it;
      break;
    }
  }
  // A single point carries the name and attributes on its vertex as well. They are copied here,
  // before the feature takes the originals by move.
  if (geometry.Kind == GeometryKind::Point) {
    GeoPointRecord& vertex = geometry.Coordinates.front();
    vertex.Name = name;
    vertex.Attributes = attributes;
  }
  features_.emplace_back(std::move(geometry), std::move(name), std::move(attributes), std::move(layer));
}

// Makes one geometry of one kind: polygons win over lines, and lines over points. Each kind left
// out adds one to skipped_, however many members it had: two polygons, a line and three points
// give a MultiPolygon and add 2. A kind left with one member gives the single form, so a polygon
// and a point become a Polygon.
ReadGeometry KmlSaxParser::Merge(std::vector<ReadGeometry> geometries) {
  std::vector<GeoPointRecord> points;
  std::vector<std::vector<GeoPointRecord>> lines;
  std::vector<geodata::PolygonRings<GeoPointRecord>> polygons;
  for (ReadGeometry& g : geometries) {
    switch (g.Kind) {
      case GeometryKind::Point:
      case GeometryKind::MultiPoint:
        for (auto& v : g.Coordinates) points.push_back(std::move(v));
        break;
      case GeometryKind::Line:
        lines.push_back(std::move(g.Coordinates));
        break;
      case GeometryKind::MultiLine:
        for (auto& line : g.Lines) lines.push_back(std::move(line));
        break;
      case GeometryKind::Polygon:
      case GeometryKind::MultiPolygon:
        // The rings keep their holes, and a multi-part geometry is flattened into the same list.
        for (auto& rings : g.Polygons) polygons.push_back(std::move(rings));
        break;
    }
  }
  if (!polygons.empty()) {
    if (!points.empty()) ++skipped_;
    if (!lines.empty()) ++skipped_;
    if (polygons.size() == 1) {
      return ReadGeometry::Polygon(std::move(polygons.front().Outer), std::move(polygons.front().Holes));
    }
    return ReadGeometry::MultiPolygon(std::move(polygons));
  }
  if (!lines.empty()) {
    if (!points.empty()) ++skipped_;
    return lines.size() == 1 ? ReadGeometry::Line(std::move(lines.front())) : ReadGeometry::MultiLine(std::move(lines));
  }
  return points.size() == 1 ? ReadGeometry::Point(std::move(points.front())) : ReadGeometry::MultiPoint(std::move(points));
}

// The count is that of the features before this one, so the numbers start at 1.
std::string KmlSaxParser::DefaultName(const ReadGeometry& geometry, std::size_t count) {
  const char* prefix = "P";
  switch (geometry.Kind) {
    case GeometryKind::Point:
    case GeometryKind::MultiPoint:
      prefix = "P";
      break;
    case GeometryKind::Line:
    case GeometryKind::MultiLine:
      prefix = "L";
      break;
    case GeometryKind::Polygon:
    case GeometryKind::MultiPolygon:
      prefix = "A";
      break;
  }
  return prefix + std::to_string(count + 1);
}

}  // namespace formats
