/*
 * Reads LandXML survey points and plan features into a feature set, and writes converted features
 * back as LandXML with one coordinate system per file. On reading, the SAX delegate collects point
 * texts, groups and numbers in parallel columns and plan features as segment lists; the reference
 * is then worked out from the CoordinateSystem attributes, and the vertices are built once it is
 * known whether they are geographic. Points stay in the columns and become records on demand. On
 * writing, a single-use job first settles the plane zone, then gathers points and plan features in
 * separate buffers and joins them. Each read resets LastReadNote, and a successful write leaves
 * its counts in LastWriteSummary.
 */
#include "formats/LandXmlFormat.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "formats/ReaderSummary.h"
#include "formats/XmlText.h"
#include "geodata/CrsWkt.h"
#include "geodata/Datum.h"
#include "geodata/GeoFileException.h"
#include "support/FixedDecimal.h"
#include "support/InvariantInt.h"
#include "support/StrictDouble.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {
namespace {

using geodata::AttributeMap;
using geodata::ConvertedFeature;
using geodata::ConvertedPoint;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFeatureRecord;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using Delegate = LandXmlFormat::LandXmlParserDelegate;

constexpr std::string_view kLandXmlUnknownReference =
    "<CoordinateSystem> から座標系を判定できません。入力座標系を選んでください";

// ---------------------------------------------------------------------------
// Reading

// The numbers of a text split at white space; pieces that are no strict
// number are left out.
LandXmlFormat::Numbers LandXmlNumbersOf(std::string_view text) {
  // Count goes on past three while Values keeps only the first three numbers, so callers may test
  // Count but must not index Values with it. For "1.5 abc 2.5" the middle piece is dropped, which
  // gives Count 2 with 1.5 and 2.5 side by side.
  LandXmlFormat::Numbers numbers;
  std::size_t i = 0, start = 0;
  // Takes the piece from start up to end; an empty piece, as between two adjacent spaces, is
  // ignored.
  const auto flush = [&](std::size_t end) {
    if (end <= start) return;
    const auto v = support::StrictDouble::Parse(text.substr(start, end - start));
    if (!v) return;
    if (numbers.Count < 3) numbers.Values[numbers.Count] = *v;
    ++numbers.Count;
  };
  while (i < text.size()) {
    // NextCodePoint moves i past the character it decodes, so the position before it is kept as
    // the end of the piece, and start then resumes after the white space.
    const std::size_t before = i;
    const auto c = static_cast<unsigned char>(text[i]);
    // ASCII other than the white space below needs no decoding.
    if (c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D)) {
      ++i;
      continue;
    }
    if (support::IsWhiteSpace(support::NextCodePoint(text, i))) {
      flush(before);
      start = i;
    }
  }
  // The last piece has no white space after it and would be lost without this call.
  flush(text.size());
  return numbers;
}

// The first attribute of exactly that name, or null when there is none. The pointer leads into the
// given list, so it must not be used after the list is moved or changed.
const std::string* LandXmlAttribute(const LandXmlFormat::Attributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Names and values are copied into owned strings, so the result can be kept after the parser
// callback returns.
LandXmlFormat::Attributes LandXmlAttributesOf(const support::XmlElementReader& reader) {
  LandXmlFormat::Attributes attributes;
  attributes.reserve(reader.AttributeCount());
  for (std::size_t i = 0; i < reader.AttributeCount(); ++i) {
    attributes.emplace_back(std::string(reader.AttributeName(i)), std::string(reader.AttributeValue(i)));
  }
  return attributes;
}

// The attributes without "name", in ordinal order of their names.
LandXmlFormat::Attributes LandXmlOthersSorted(LandXmlFormat::Attributes attributes) {
  std::erase_if(attributes, [](const auto& a) { return a.first == "name"; });
  // Sorting makes the field order of a point independent of the order in which its attributes
  // stand in the document.
  std::sort(attributes.begin(), attributes.end(),
            [](const auto& a, const auto& b) { return support::OrdinalCompare(a.first, b.first) < 0; });
  return attributes;
}

// The JGD2024 variant named "(JGD2024BD" and so on in the upper-case text;
// the longer storage texts first, so that "(JGD2024B" does not take them.
Datum LandXmlJgd2024Variant(std::string_view upper) {
  static constexpr Datum kVariants[] = {Datum::Jgd2024BC, Datum::Jgd2024BD, Datum::Jgd2024B, Datum::Jgd2024C,
                                        Datum::Jgd2024D};
  for (const Datum d : kVariants) {
    const std::string sought = "(" + support::ToUpperInvariant(geodata::DatumExtensions::RawValue(d));
    if (upper.find(sought) != std::string_view::npos) return d;
  }
  return Datum::Jgd2024;
}

// Expects text already in upper case. The tests run in order and the first hit wins, so a text
// naming both JGD2011 and TOKYO yields Jgd2011.
std::optional<Datum> LandXmlDatumIn(std::string_view upper) {
  if (upper.find("JGD2024") != std::string_view::npos) return LandXmlJgd2024Variant(upper);
  if (upper.find("JGD2011") != std::string_view::npos) return Datum::Jgd2011;
  if (upper.find("JGD2000") != std::string_view::npos) return Datum::Jgd2000;
  if (upper.find("WGS") != std::string_view::npos) return Datum::Wgs84;
  if (upper.find("TOKYO") != std::string_view::npos) return Datum::Tokyo;
  return std::nullopt;
}

// The plane zone written as a Roman numeral after "CS " (or "CS_").
std::optional<std::int32_t> LandXmlRomanZone(std::string_view upper) {
  std::size_t at = upper.find("CS ");
  if (at == std::string_view::npos) at = upper.find("CS_");
  if (at == std::string_view::npos) return std::nullopt;
  // Both markers are three characters long, so the numeral starts at at + 3. In "JGD2011 / JAPAN
  // PLANE RECTANGULAR CS IX" the run of I, V and X is "IX", which matches zone 9.
  std::size_t end = at + 3;
  while (end < upper.size() && (upper[end] == 'I' || upper[end] == 'V' || upper[end] == 'X')) ++end;
  const std::string_view roman = upper.substr(at + 3, end - at - 3);
  if (roman.empty()) return std::nullopt;
  // The whole run must equal the numeral of a zone from 1 to 19; a run that spells none of them
  // gives no zone.
  for (std::int32_t zone = 1; zone <= 19; ++zone) {
    if (geodata::CrsWkt::ZoneRoman(zone) == roman) return zone;
  }
  return std::nullopt;
}

// The plane zone written as digits right before the first "系" ("9系",
// "第19系", full-width digits too).
std::optional<std::int32_t> LandXmlKeiZone(std::string_view upper) {
  const std::size_t kei = upper.find("系");
  if (kei == std::string_view::npos) return std::nullopt;
  // The text before the sign is decoded to code points because a full-width digit takes several
  // bytes, and stepping back by bytes could land inside one.
  std::vector<char32_t> before;
  for (std::size_t i = 0; i < kei;) before.push_back(support::NextCodePoint(upper, i));
  // Only the last two characters can belong to the zone, as it has at most two digits. "第19系"
  // gives 1 and 9, hence 19; in "第9系" the leading sign is no digit and is passed over, hence 9.
  const std::size_t from = before.size() > 2 ? before.size() - 2 : 0;
  std::int32_t value = 0;
  bool any = false;
  for (std::size_t k = from; k < before.size(); ++k) {
    const std::int32_t digit = u_charDigitValue(static_cast<UChar32>(before[k]));
    if (u_charType(static_cast<UChar32>(before[k])) != U_DECIMAL_DIGIT_NUMBER || digit < 0) continue;
    value = value * 10 + digit;
    any = true;
  }
  if (!any || value < 1 || value > 19) return std::nullopt;
  return value;
}

// A vertex of two or three numbers: latitude and longitude under a
// geographic reference, else X (north) and Y (east); then the height.
GeoPointRecord LandXmlVertex(const LandXmlFormat::Numbers& n, bool geographic) {
  // Needs at least two numbers, which both EndPoint and the segment loop of Read check before a
  // vertex gets here. Height is set only when a third number was present.
  GeoPointRecord p;
  if (geographic) {
    p.Lat = n.Values[0];
    p.Lon = n.Values[1];
  } else {
    p.X = n.Values[0];
    p.Y = n.Values[1];
  }
  if (n.Count >= 3) p.Height = n.Values[2];
  return p;
}

// The features of a read: the points, made on demand from the delegate's
// compact columns, then the plan features as records.
class LandXmlFeatures final : public geodata::RecordTable<GeoFeatureRecord> {
 public:
  // Moves the point columns out of the delegate, so whatever is still needed from them, such as
  // the point count, must be taken before this object is made.
  LandXmlFeatures(Delegate& d, bool geographic, std::vector<GeoFeatureRecord> plans)
      : texts_(d.PointTexts().Finish()),
        groups_(std::move(d.Groups())),
        pointGroups_(std::move(d.PointGroups())),
        numbers_(std::move(d.PointNumbers())),
        geographic_(geographic),
        plans_(std::move(plans)) {}

  // Indexes below numbers_.size() are points and the rest are plan features, the same split that
  // Make applies.
  std::size_t Count() const override { return numbers_.size() + plans_.size(); }

  // Fills a record the caller may be reusing, so each field a point does not use is cleared or
  // reset; otherwise lines, polygons or a layer of the previous record could show through.
  void Make(std::size_t i, GeoFeatureRecord& out) const override {
    if (i >= numbers_.size()) {
      out = plans_[i - numbers_.size()];
      return;
    }
    auto& g = out.Geometry;
    g.Kind = GeometryKind::Point;
    g.Lines.clear();
    g.Polygons.clear();
    g.Coordinates.resize(1);
    GeoPointRecord& p = g.Coordinates.front();
    p = LandXmlVertex(numbers_[i], geographic_);
    p.Name.assign(texts_->Field(i, 0));
    AttributeMap attributes;
    // Field 0 of a row is the name, followed by key and value pairs in the layout EndPoint writes.
    // A row with two attributes has five fields, and f takes the values 1 and 3.
    for (std::size_t f = 1; f + 1 < texts_->FieldCount(i); f += 2) {
      attributes.Set(std::string(texts_->Field(i, f)), std::string(texts_->Field(i, f + 1)));
    }
    // The point and its feature carry the same attributes: the point gets a copy first, then the
    // feature takes the original by move.
    p.Attributes = attributes;
    out.Name = p.Name;
    out.Attributes = std::move(attributes);
    const std::int32_t group = pointGroups_[i];
    // A group of -1 marks a point outside a named CgPoints, which has no layer.
    if (group >= 0) {
      out.Layer = groups_[static_cast<std::size_t>(group)];
    } else {
      out.Layer.reset();
    }
    out.SourceFields = {};
    out.VerticesArePoints = false;
  }

 private:
  std::shared_ptr<const geodata::FieldTable> texts_;
  std::vector<std::string> groups_;
  std::vector<std::int32_t> pointGroups_;
  std::vector<LandXmlFormat::Numbers> numbers_;
  bool geographic_;
  std::vector<GeoFeatureRecord> plans_;
};

// Compares exactly and leaves the height out, so a chain that returns to its starting position at
// another height still counts as closed.
bool LandXmlSamePlace(const GeoPointRecord& a, const GeoPointRecord& b) {
  return a.Lat == b.Lat && a.Lon == b.Lon && a.X == b.X && a.Y == b.Y;
}

// Limits only the upper end; the callers pass counts, which are not negative.
std::int32_t LandXmlClamped(std::int64_t n) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// ---------------------------------------------------------------------------
// Writing

void LandXmlEscaped(std::string& out, std::string_view text) { XmlText::AppendEscapedInDoubleQuotes(out, text); }

// The state of one write: the document up to its points in one buffer, the
// plan feature elements in another, every coordinate text written straight
// into them.
class LandXmlWriteJob {
 public:
  // The target must be a valid index of OutputRefs, which LandXmlFormat::Write ensures.
  // geographic_ is computed from ref_, so ref_ has to stay declared before it.
  LandXmlWriteJob(const geodata::ConversionResultSet& results, std::size_t target)
      : results_(results), target_(target), ref_(results.OutputRefs[target]), geographic_(!ref_.IsProjected()) {}

  support::Bytes Write(std::string_view stem) {
    // Must come before the head is written, because the name and the EPSG code of the coordinate
    // system both depend on the zone.
    ResolveZone();
    // The points are written straight after the head; the section's start
    // tag goes away again when none was written.
    std::string& text = points_;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\" language=\"Japanese\">\n";
    text += "<Units><Metric areaUnit=\"squareMeter\" linearUnit=\"meter\" volumeUnit=\"cubicMeter\" "
            "temperatureUnit=\"celsius\" pressureUnit=\"HPA\" angularUnit=\"decimal degrees\" "
            "directionUnit=\"decimal degrees\"/></Units>\n";
    text += "<CoordinateSystem name=\"";
    LandXmlEscaped(text, geodata::CrsWkt::Name(ref_, zone_));
    text += "\" horizontalDatum=\"";
    LandXmlEscaped(text, geodata::CrsWkt::DatumNames(ref_.Datum).first);
    text += '"';
    if (const auto epsg = geodata::CrsWkt::Epsg(ref_, zone_)) {
      text += " epsgCode=\"";
      text += std::to_string(*epsg);
      text += '"';
    }
    text += "/>\n<Application name=\"Tovrel\" desc=\"";
    LandXmlEscaped(text, stem);
    text += "\"/>\n";
    // Remembers where the section begins so that its start tag can be cut off again if no point
    // follows.
    const std::size_t pointsAt = text.size();
    text += "<CgPoints>\n";

    results_.ForEachCompleteFeature([&](const ConvertedFeature& feature) { WriteFeature(feature); });
    // Decided by what was really written: features whose vertices lack coordinates for the target
    // leave all three counts at zero.
    if (summary_.Points == 0 && summary_.Lines == 0 && summary_.Polygons == 0) {
      throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
    }
    if (summary_.Points > 0) {
      text += "</CgPoints>\n";
    } else {
      text.resize(pointsAt);
    }
    if (summary_.Lines > 0 || summary_.Polygons > 0) {
      text += "<PlanFeatures>\n";
      text += plans_;
      text += "</PlanFeatures>\n";
    }
    text += "</LandXML>\n";
    // Set after the empty check, so a write that ends in NothingWritable leaves the earlier
    // summary as it was.
    LandXmlFormat::LastWriteSummary = summary_;
    auto bytes = support::TextEncodings::Encode(text, support::TextEncodings::Utf8());
    if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, "UTF-8");
    return std::move(*bytes);
  }

 private:
  // An automatic zone becomes the one zone every written vertex fell in.
  void ResolveZone() {
    // With a fixed zone zone_ stays empty, and ref_ itself carries the zone.
    if (!ref_.Zone.IsAuto()) return;
    std::set<std::int32_t> zones;
    results_.ForEachCompleteFeature([&](const ConvertedFeature& feature) {
      feature.Geometry.ForEachVertex([&](const ConvertedPoint& p) {
        // Vertices without a value for the target, or without a positive zone number, have no say
        // in the choice.
        if (target_ < p.Values.size() && p.Values[target_] && p.Values[target_]->ZoneNumber > 0) {
          zones.insert(p.Values[target_]->ZoneNumber);
        }
      });
    });
    // One file can state only one reference, so vertices in zones 8 and 9 stop the write with the
    // list "8, 9" in the message. No zone at all also ends here, with an empty list.
    if (zones.size() != 1) {
      std::string list;
      for (const std::int32_t zone : zones) {
        if (!list.empty()) list += ", ";
        list += std::to_string(zone);
      }
      throw GeoFileException(GeoFileErrorKind::ParseFailed,
                             "LandXML は 1 ファイル 1 座標参照系です。系を固定してください（頂点ごとに系が変わる: [" +
                                 list + "]）");
    }
    zone_ = *zones.begin();
  }

  // Appends the vertex's coordinates for the target; false (nothing
  // appended) when it has none.
  bool AppendCoordinates(std::string& out, const ConvertedPoint& p) {
    if (target_ >= p.Values.size() || !p.Values[target_]) return false;
    const geodata::CoordinateValue& v = *p.Values[target_];
    const std::optional<double>& first = geographic_ ? v.Latitude : v.X;
    const std::optional<double>& second = geographic_ ? v.Longitude : v.Y;
    // Both values are checked before anything is appended, which keeps the promise that a false
    // result leaves the buffer untouched.
    if (!first || !second) return false;
    // Nine decimals of a degree and four of a metre both come to about 0.1 mm on the ground.
    const int decimals = geographic_ ? 9 : 4;
    support::AppendCoordinate(out, *first, decimals);
    out += ' ';
    support::AppendCoordinate(out, *second, decimals);
    if (const std::optional<double> height = v.OrthometricHeight()) {
      out += ' ';
      support::AppendCoordinate(out, *height, 3);
    } else if (p.Source.Height) {
      // Counts only heights that got lost: the source had one but the conversion gave none. A
      // vertex that never had a height is not counted.
      ++summary_.NoHeightVertices;
    }
    return true;
  }

  void WritePoint(const ConvertedPoint& p, std::string_view name, std::optional<std::size_t> number,
                  const std::string* desc) {
    // The start tag goes into the buffer before it is known whether the point has coordinates; on
    // failure the buffer is cut back to this length and no half-written element remains.
    const std::size_t rollback = points_.size();
    points_ += "<CgPoint name=\"";
    LandXmlEscaped(points_, name);
    if (number) {
      points_ += '#';
      points_ += std::to_string(*number);
    }
    points_ += '"';
    if (desc != nullptr) {
      points_ += " desc=\"";
      // Written as it is, because WriteFeature has already escaped it; escaping again would double
      // the entities.
      points_ += *desc;
      points_ += '"';
    }
    points_ += '>';
    if (!AppendCoordinates(points_, p)) {
      points_.resize(rollback);
      return;
    }
    points_ += "</CgPoint>\n";
    ++summary_.Points;
  }

  // One plan feature of straight segments through the vertices; a closed
  // part ends back at its first vertex.
  void WritePart(const std::vector<ConvertedPoint>& vertices, std::string_view name, bool closed) {
    coordinates_.clear();
    ends_.clear();
    bool complete = true;
    for (const ConvertedPoint& p : vertices) {
      if (!AppendCoordinates(coordinates_, p)) {
        complete = false;  // the rest is still computed for the height count
        continue;
      }
      ends_.push_back(coordinates_.size());
    }
    // A part is written whole or not at all, since leaving out one vertex would change its shape.
    // A single vertex makes no segment.
    if (!complete || ends_.size() < 2) return;
    // Cuts vertex k out of the joined text. With two texts of 13 characters each, ends_ is 13 and
    // 26, and vertex 1 is the range from 13 to 26. The views stay valid only while coordinates_ is
    // unchanged.
    const auto text = [&](std::size_t k) {
      const std::size_t start = k == 0 ? 0 : ends_[k - 1];
      return std::string_view(coordinates_).substr(start, ends_[k] - start);
    };
    const std::size_t n = ends_.size();
    // Compares the written texts, not the numbers, so two ends that agree after rounding count as
    // already closed and no segment of zero length is added.
    const bool closeRing = closed && text(n - 1) != text(0);
    plans_ += "<PlanFeature name=\"";
    LandXmlEscaped(plans_, name);
    plans_ += "\" desc=\"";
    plans_ += desc_;
    plans_ += "\"><CoordGeom>\n";
    // Three vertices give two segments as an open line. As a ring that still needs closing they
    // give three, the last running from vertex 2 back to vertex 0.
    for (std::size_t k = 0; k + 1 < n + (closeRing ? 1 : 0); ++k) {
      plans_ += "<Line><Start>";
      plans_ += text(k);
      plans_ += "</Start><End>";
      plans_ += text(k + 1 < n ? k + 1 : 0);
      plans_ += "</End></Line>\n";
    }
    plans_ += "</CoordGeom></PlanFeature>\n";
    ++(closed ? summary_.Polygons : summary_.Lines);
  }

  // The outer ring and each hole become plan features of their own, tied together only by name:
  // the first hole of the second part of "A" is called "A(2)(穴1)".
  void WritePolygon(const geodata::PolygonRings<ConvertedPoint>& polygon, const std::string& name) {
    WritePart(polygon.Outer, name, true);
    for (std::size_t k = 0; k < polygon.Holes.size(); ++k) {
      WritePart(polygon.Holes[k], name + "(穴" + std::to_string(k + 1) + ")", true);
    }
    summary_.Holes += LandXmlClamped(static_cast<std::int64_t>(polygon.Holes.size()));
  }

  void WriteFeature(const ConvertedFeature& feature) {
    const auto& g = feature.Geometry;
    const std::string& name = feature.Source.Name;
    // Handled before the description is built because these points are written without one; they
    // are told apart by number instead, as "A#1" and "A#2".
    if (g.Kind == GeometryKind::MultiPoint) {
      for (std::size_t i = 0; i < g.Coordinates.size(); ++i) WritePoint(g.Coordinates[i], name, i + 1, nullptr);
      return;
    }
    // Builds "label=value; label=value" once per feature, escaped here so that WritePoint and
    // WritePart can append it directly.
    desc_.clear();
    for (const auto& [label, value] : results_.Annotations(feature)) {
      if (!desc_.empty()) desc_ += "; ";
      LandXmlEscaped(desc_, label);
      desc_ += '=';
      LandXmlEscaped(desc_, value);
    }
    switch (g.Kind) {
      case GeometryKind::Point:
        if (!g.Coordinates.empty()) WritePoint(g.Coordinates.front(), name, std::nullopt, &desc_);
        break;
      case GeometryKind::MultiPoint:
        break;
      case GeometryKind::Line:
        WritePart(g.Coordinates, name, false);
        break;
      case GeometryKind::MultiLine:
        for (std::size_t m = 0; m < g.Lines.size(); ++m) {
          WritePart(g.Lines[m], name + "(" + std::to_string(m + 1) + ")", false);
        }
        break;
      case GeometryKind::Polygon:
        if (!g.Polygons.empty()) WritePolygon(g.Polygons.front(), name);
        break;
      case GeometryKind::MultiPolygon:
        for (std::size_t m = 0; m < g.Polygons.size(); ++m) {
          WritePolygon(g.Polygons[m], name + "(" + std::to_string(m + 1) + ")");
        }
        break;
    }
  }

  const geodata::ConversionResultSet& results_;
  std::size_t target_;
  CoordRef ref_;
  bool geographic_;
  std::optional<std::int32_t> zone_;
  LandXmlWriteSummary summary_;
  std::string points_;  // the document up to the end of the points
  std::string plans_;
  std::string desc_;  // the current feature's, escaped
  std::string coordinates_;  // the current part's vertex texts, one after another
  std::vector<std::size_t> ends_;  // where each vertex text ends in coordinates_
};

}  // namespace

// ---------------------------------------------------------------------------
// The delegate

void Delegate::StartElement(std::string_view qualified, const support::XmlElementReader& reader) {
  const std::string_view name = support::XmlSax::Local(qualified);
  // The first element of the document decides the root. Under any other root all later elements
  // are ignored, and Read rejects the document after the parse.
  if (root_ == Root::NotYet) root_ = name == "LandXML" ? Root::LandXml : Root::Other;
  if (root_ != Root::LandXml) return;
  if (name == "CgPoint") {
    StartPoint(reader);
  } else if (name == "Start" || name == "End") {
    text_.clear();
    // Text is collected only inside an open segment, so a Start or End elsewhere in the document
    // is passed over.
    collecting_ = openSegment_.has_value();
  } else if (name == "Line" || name == "Curve" || name == "Spiral" || name == "IrregularLine") {
    // Segments count only inside a PlanFeature; the same elements under other parents, such as an
    // alignment, open nothing.
    if (openFeature_) openSegment_ = Segment{std::string(name), {}, {}};
  } else if (name == "PlanFeature") {
    PlanFeature feature;
    feature.Others = LandXmlAttributesOf(reader);
    for (const auto& [key, value] : feature.Others) {
      if (key == "name") feature.Name = value;
    }
    feature.Others = LandXmlOthersSorted(std::move(feature.Others));
    openFeature_ = std::move(feature);
  } else if (name == "CgPoints") {
    const auto groupName = reader.GetAttribute("name");
    if (!groupName) {
      group_ = -1;
    } else {
      // Adjacent sections of the same name share one entry, and points store just its index
      // instead of a copy of the name.
      if (groups_.empty() || groups_.back() != *groupName) groups_.emplace_back(*groupName);
      group_ = static_cast<std::int32_t>(std::min<std::size_t>(groups_.size() - 1, std::numeric_limits<std::int32_t>::max()));
    }
  } else if (name == "CoordinateSystem") {
    // A later CoordinateSystem replaces an earlier one, so the last in the document is used.
    coordinateSystem_ = LandXmlAttributesOf(reader);
  } else if (name == "Alignment") {
    ++alignments_;
  } else if (name == "Parcel") {
    ++parcels_;
  } else if (name == "Surface") {
    ++surfaces_;
  }
}

void Delegate::StartPoint(const support::XmlElementReader& reader) {
  heldPoint_ = LandXmlAttributesOf(reader);
  text_.clear();
}

void Delegate::EndElement(std::string_view qualified) {
  if (root_ != Root::LandXml) return;
  const std::string_view name = support::XmlSax::Local(qualified);
  if (name == "CgPoint") {
    EndPoint();
  } else if (name == "Start" || name == "End") {
    if (collecting_ && openSegment_) (name == "Start" ? openSegment_->Start : openSegment_->End) = LandXmlNumbersOf(text_);
    collecting_ = false;
  } else if (name == "Line" || name == "Curve" || name == "Spiral" || name == "IrregularLine") {
    // A segment lacking its Start or End is still stored, with no numbers for that end; Read
    // leaves it out by its count.
    if (openSegment_ && openFeature_) openFeature_->Segments.push_back(std::move(*openSegment_));
    openSegment_.reset();
  } else if (name == "PlanFeature") {
    if (openFeature_) planFeatures_.push_back(std::move(*openFeature_));
    openFeature_.reset();
  } else if (name == "CgPoints") {
    group_ = -1;
  }
}

void Delegate::EndPoint() {
  if (!heldPoint_) return;
  // Counted before any test, so Read can derive the skipped points as elements minus stored rows.
  // The count also numbers nameless points: the third CgPoint becomes "P3" even if the second was
  // dropped.
  ++pointElements_;
  const Numbers numbers = LandXmlNumbersOf(text_);
  Attributes attributes = std::move(*heldPoint_);
  // Reset before the early return below, since Text keeps collecting for as long as a point is
  // held.
  heldPoint_.reset();
  if (numbers.Count < 2) return;
  // Points into attributes, so the name has to be written out before the list is moved from
  // further down. An empty name falls back to oID, and that to the numbered name.
  const std::string* name = LandXmlAttribute(attributes, "name");
  if (name == nullptr || name->empty()) name = LandXmlAttribute(attributes, "oID");
  if (name != nullptr && !name->empty()) {
    pointTexts_.Write(*name);
  } else {
    pointTexts_.Write("P" + std::to_string(pointElements_));
  }
  pointTexts_.EndField();
  for (auto& [key, value] : LandXmlOthersSorted(std::move(attributes))) {
    // Headers keep the order in which keys are first met, each listed once.
    if (headerSet_.insert(key).second) headers_.push_back(key);
    pointTexts_.Write(key);
    pointTexts_.EndField();
    pointTexts_.Write(value);
    pointTexts_.EndField();
  }
  pointTexts_.EndRow();
  // The row, the group and the numbers are added together or not at all; LandXmlFeatures relies on
  // index i meaning the same point in all three columns.
  pointGroups_.push_back(group_);
  numbers_.push_back(numbers);
}

std::string* Delegate::Text() {
  // Text matters only inside a point or a segment's start or end; the
  // buffer is cleared when one begins.
  return heldPoint_ || collecting_ ? &text_ : nullptr;
}

// ---------------------------------------------------------------------------
// LandXmlFormat

std::optional<CoordRef> LandXmlFormat::CoordRefFrom(const Attributes& attributes) {
  // A usable EPSG code takes precedence over the texts. One that does not parse or is not
  // recognised is no failure; the names are tried next.
  if (const std::string* code = LandXmlAttribute(attributes, "epsgCode")) {
    if (const auto number = support::ParseInvariantInt32(*code)) {
      if (auto ref = geodata::CrsWkt::CoordRefFromEpsg(*number)) return ref;
    }
  }
  std::string joined;
  for (const std::string_view key : {"name", "desc", "horizontalDatum", "datum"}) {
    if (const std::string* value = LandXmlAttribute(attributes, key)) {
      if (!joined.empty()) joined += ' ';
      joined += *value;
    }
  }
  // Both a datum and a zone must be found. "JGD2011 / Japan Plane Rectangular CS IX" gives Jgd2011
  // and zone 9, while a text with a datum but no zone gives nothing, so on this path the result is
  // always a plane reference.
  const std::string upper = support::ToUpperInvariant(joined);
  if (upper.empty()) return std::nullopt;
  const std::optional<Datum> datum = LandXmlDatumIn(upper);
  if (!datum) return std::nullopt;
  std::optional<std::int32_t> zone = LandXmlRomanZone(upper);
  if (!zone) zone = LandXmlKeiZone(upper);
  if (!zone) return std::nullopt;
  return CoordRef(*datum, geodata::Zone::Jp(*zone));
}

geodata::GeoFeatureSet LandXmlFormat::Read(support::BytesView bytes) {
  // Cleared first so that a note from an earlier read does not outlive it; it is set again only
  // when the reference cannot be determined.
  LastReadNote.clear();
  Delegate d;
  std::string message;
  if (!support::XmlSax::Parse(bytes, d, &message)) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "LandXML として読み取れません（" + message + "）");
  }
  if (!d.RootIsLandXml()) throw GeoFileException(GeoFileErrorKind::ParseFailed, "ルート要素が LandXML ではありません");

  geodata::GeoFeatureSet set;
  set.EncodingLabel = "UTF-8";
  std::vector<std::string> notes;
  const std::optional<CoordRef> ref = CoordRefFrom(d.CoordinateSystem());
  if (ref) {
    set.DeclaredRef = ref;
    set.DeclaredRefSource = "CoordinateSystem";
    notes.push_back("CoordinateSystem: " + ref->DisplayName());
  } else {
    LastReadNote = std::string(kLandXmlUnknownReference);
    if (const std::string* name = LandXmlAttribute(d.CoordinateSystem(), "name")) {
      notes.push_back("CoordinateSystem name=\"" + *name + "\"");
    }
  }
  // Without a known reference the numbers are taken as X and Y.
  const bool geographic = ref && !ref->IsProjected();

  std::int64_t skipped = d.PointElementCount() - static_cast<std::int64_t>(d.PointCount());
  // Numbering of nameless plan features continues after the point elements and includes the
  // skipped ones: after 10 points the first is "L11".
  std::int64_t n = d.PointElementCount();
  std::vector<GeoFeatureRecord> plans;
  std::vector<GeoPointRecord> vertices;
  for (const Delegate::PlanFeature& plan : d.PlanFeatures()) {
    vertices.clear();
    for (const Delegate::Segment& segment : plan.Segments) {
      // An end with fewer than two numbers gives no position. Such a segment is left out and the
      // chain joins its neighbours directly.
      if (segment.Start.Count < 2 || segment.End.Count < 2) continue;
      // The segments are taken as a chain: only the first one's start counts.
      if (vertices.empty()) vertices.push_back(LandXmlVertex(segment.Start, geographic));
      vertices.push_back(LandXmlVertex(segment.End, geographic));
      if (segment.Kind != "Line") notes.push_back("PlanFeature " + plan.Name + ": " + segment.Kind + " は始点・終点だけ");
    }
    ++n;
    std::string name = plan.Name.empty() ? "L" + std::to_string(n) : plan.Name;
    geodata::Geometry<GeoPointRecord> geometry;
    // Needs at least three different corners plus the closing vertex. A-B-C-A has four vertices
    // and becomes a polygon of A, B and C with the repeated end removed; A-B-A has three and stays
    // a line.
    if (vertices.size() > 3 && LandXmlSamePlace(vertices.front(), vertices.back())) {
      vertices.pop_back();
      geometry = geodata::Geometry<GeoPointRecord>::Polygon(vertices);
    } else if (vertices.size() >= 2) {
      geometry = geodata::Geometry<GeoPointRecord>::Line(vertices);
    } else {
      ++skipped;
      continue;
    }
    AttributeMap attributes;
    for (const auto& [key, value] : plan.Others) attributes.Set(key, value);
    plans.emplace_back(std::move(geometry), std::move(name), std::move(attributes));
  }
  for (const auto& [kind, count] : {std::pair<std::string_view, std::int64_t>{"Alignment", d.AlignmentCount()},
                                    {"Parcel", d.ParcelCount()},
                                    {"Surface", d.SurfaceCount()}}) {
    // These elements are only counted, so the summary can tell the user that they were not read.
    if (count >= 1) notes.push_back(std::string(kind) + " " + std::to_string(count) + " 件は読まない");
  }
  if (d.PointCount() == 0 && plans.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");

  set.Headers = d.Headers();
  set.SkippedCount = LandXmlClamped(skipped);
  // Comes after the last use of the point count, because building the table empties the delegate's
  // columns.
  set.Features = geodata::FeatureList(std::make_shared<LandXmlFeatures>(d, geographic, std::move(plans)));
  set.Summary = ReaderSummary(set, notes);
  return set;
}

support::Bytes LandXmlFormat::Write(const geodata::ConversionResultSet& results,
                                    const geodata::FileWriteOptions& options) {
  // Also guards the clamp below, whose upper bound would be -1 for an empty list.
  if (results.OutputRefs.empty()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "出力座標系が指定されていません");
  }
  const auto last = static_cast<std::int64_t>(results.OutputRefs.size()) - 1;
  // An index out of range is moved to the nearest output reference: with two references, 5 becomes
  // 1 and -1 becomes 0.
  const auto target = static_cast<std::size_t>(std::clamp<std::int64_t>(options.TargetRefIndex, 0, last));
  return LandXmlWriteJob(results, target).Write(options.SourceStem);
}

}  // namespace formats
