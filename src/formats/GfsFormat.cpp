/*
 * Reads and writes GeoFeatureSet JSON: features, their coordinate reference system and the survey
 * details that go with them. Read checks the root, format and crs, builds a CrsSidecar, lets its
 * system decide between lat/lon and x/y, and then converts the features one at a time, counting
 * those it cannot decode. Write goes the other way from conversion results into one target
 * reference. It serialises the features before the surrounding members, because the field list,
 * the skipped count and the missing-height count are complete only then. LastReadNote and
 * LastWriteSummary carry what the return values do not.
 */
#include "formats/GfsFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "formats/GeoJsonFormat.h"
#include "formats/ReaderSummary.h"
#include "formats/UnicodeScalarComparer.h"
#include "geodata/GeoFileException.h"
#include "support/Text.h"
#include "support/TextEncodings.h"

namespace formats {

using geodata::CrsSidecar;
using geodata::Datum;
using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using support::JsonOutPtr;

namespace {

using Geo = geodata::Geometry<GeoPointRecord>;

constexpr int kMaxDepth = 64;
// Written into each file and used as the limit above which Read warns.
constexpr int kSupportedVersion = 1;
constexpr std::string_view kProgram = "Tovrel";
constexpr std::string_view kNonFinite = "GeoFeatureSet の生成に失敗しました: 有限でない数値は JSON に書けません";

GeoFileException ParseFailed(std::string detail) {
  return GeoFileException(GeoFileErrorKind::ParseFailed, std::move(detail));
}

// The skipped count never wraps: a file may state any value.
void AddSkipped(std::int32_t& count) {
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
}

}  // namespace

// ---- number readings and writing -------------------------------------------

double JsonNumberToken::Float() const {
  // Num lets booleans through as numbers, so each reading of the token gives true as 1 and false
  // as 0.
  if (node_.Kind() == JsonKind::True) return 1;
  if (node_.Kind() == JsonKind::False) return 0;
  return node_.Number();
}

// Keeps the low 32 bits instead of clamping: 4294967297 gives 1 and 4294967295 gives -1. Callers
// that need a range must apply it themselves, as Read does for the skipped count.
std::int32_t JsonNumberToken::Int32() const {
  if (node_.Kind() == JsonKind::True) return 1;
  if (node_.Kind() == JsonKind::False) return 0;
  auto low32 = [](std::uint64_t bits) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); };
  // The exact integer readings come before the double, which cannot hold every integer above 2^53.
  if (auto v = node_.Int64()) return low32(static_cast<std::uint64_t>(*v));
  if (auto v = node_.UInt64()) return low32(*v);
  const double f = node_.Number();
  // NaN and values outside the 64-bit range are settled before the cast, which would be undefined
  // for them. The results -1 and 0 are the low 32 bits of the largest and smallest 64-bit
  // integers.
  if (std::isnan(f)) return 0;
  if (f >= 9223372036854775808.0) return -1;
  if (f <= -9223372036854775808.0) return 0;
  return low32(static_cast<std::uint64_t>(static_cast<std::int64_t>(f)));
}

std::string JsonNumberToken::Text() const {
  if (node_.Kind() == JsonKind::True) return "1";
  if (node_.Kind() == JsonKind::False) return "0";
  // Integers keep all their digits; other numbers are written with 16 significant digits.
  if (auto v = node_.Int64()) return std::to_string(*v);
  if (auto v = node_.UInt64()) return std::to_string(*v);
  return GeoJsonFormat::SignificantText(16, node_.Number());
}

// The zeros need no rule of their own: the shared text writes them "0" and "-0".
std::string GfsFormat::SignificantText(int precision, double value) {
  // Infinity and NaN have no JSON form, so they are stopped here with a ParseFailed before any
  // text is made.
  if (!std::isfinite(value)) {
    throw ParseFailed(std::string(kNonFinite));
  }
  return GeoJsonFormat::SignificantText(precision, value);
}

void GfsJsonNumber::Write(std::string& out, int) const {
  if (!std::isfinite(Value)) throw ParseFailed(std::string(kNonFinite));
  // Seventeen significant digits are enough for a double to read back as the same value. The level
  // argument is unused because a number needs no indentation.
  GeoJsonFormat::AppendSignificantText(out, 17, Value);
}

void GfsJsonObject::Set(std::string_view name, std::optional<double> number) {
  // An empty optional leaves the member out altogether instead of writing null. The integer
  // overload follows the same rule.
  if (number) Set(name, std::make_shared<GfsJsonNumber>(*number));
}

void GfsJsonObject::Set(std::string_view name, std::optional<std::int32_t> integer) {
  if (integer) Set(name, std::make_shared<support::JsonOutInteger>(*integer));
}

// ---- value access ----------------------------------------------------------

JsonNode GfsFormat::Dict(const JsonNode& value) { return value.IsObject() ? value : JsonNode(); }

JsonNode GfsFormat::Get(const JsonNode& object, std::string_view name) {
  JsonNode m = object.Member(name);
  // An explicit null becomes a missing node, so callers treat "h": null and no "h" alike with a
  // single Exists test.
  return m.IsNull() ? JsonNode() : m;
}

// Returns a view, so callers that keep the text copy it into a std::string.
std::optional<std::string_view> GfsFormat::Str(const JsonNode& value) {
  if (!value.IsString()) return std::nullopt;
  return value.Text();
}

std::optional<JsonNumberToken> GfsFormat::Num(const JsonNode& value) {
  // Booleans are admitted here on purpose of JsonNumberToken, which reads them as 1 and 0. Code
  // that wants real numbers only must test IsNumber itself, as DecodeKnownPoints does.
  if (!value.IsNumber() && !value.IsBool()) return std::nullopt;
  return JsonNumberToken(value);
}

// Serves members that may be stated as text or number: "2011" and 2011 both give the text 2011.
// Arrays, objects and null give nothing.
std::optional<std::string> GfsFormat::StringValue(const JsonNode& value) {
  if (auto s = Str(value)) return std::string(*s);
  if (auto n = Num(value)) return n->Text();
  return std::nullopt;
}

// Used for error messages: strings appear without quotes, and arrays or objects in compact form.
std::string GfsFormat::Describe(const JsonNode& value) {
  if (!value.Exists() || value.IsNull()) return "無し";
  if (value.IsString() || value.IsNumber()) return std::string(value.Text());
  return value.Compact();
}

std::optional<std::vector<std::string>> GfsFormat::StringArray(const JsonNode& value) {
  if (!value.IsArray()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.Size());
  for (std::size_t i = 0; i < value.Size(); ++i) {
    const JsonNode e = value.At(i);
    // One element that is not a string voids the whole array. A partial field list could pass for
    // a complete one, so Read then keeps no headers.
    if (!e.IsString()) return std::nullopt;
    out.emplace_back(e.Text());
  }
  return out;
}

std::optional<std::vector<JsonNode>> GfsFormat::ObjectArray(const JsonNode& value) {
  if (!value.IsArray()) return std::nullopt;
  std::vector<JsonNode> out;
  out.reserve(value.Size());
  for (std::size_t i = 0; i < value.Size(); ++i) {
    const JsonNode e = value.At(i);
    // As with strings, one wrong element voids the list. An empty array is still a valid, empty
    // result, which callers can tell from nullopt.
    if (!e.IsObject()) return std::nullopt;
    out.push_back(e);
  }
  return out;
}

// All or nothing: a name that is not a string or a coordinate that is not a number discards every
// point. A key that is absent or null merely leaves its member empty.
std::optional<std::vector<CrsSidecar::KnownPoint>> GfsFormat::DecodeKnownPoints(const JsonNode& value) {
  const auto objects = ObjectArray(value);
  if (!objects) return std::nullopt;
  std::vector<CrsSidecar::KnownPoint> out;
  for (const JsonNode& o : *objects) {
    CrsSidecar::KnownPoint k;
    const JsonNode name = Get(o, "name");
    if (name.Exists()) {
      if (!name.IsString()) return std::nullopt;
      k.name = std::string(name.Text());
    }
    // Pairs each JSON key with the member it fills. A number added here also needs a Set in the
    // known_points part of Write, or it is lost on the way out.
    const std::pair<const char*, std::optional<double> CrsSidecar::KnownPoint::*> numbers[] = {
        {"x", &CrsSidecar::KnownPoint::x},     {"y", &CrsSidecar::KnownPoint::y},
        {"lat", &CrsSidecar::KnownPoint::lat}, {"lon", &CrsSidecar::KnownPoint::lon},
        {"X_public", &CrsSidecar::KnownPoint::X_public}, {"Y_public", &CrsSidecar::KnownPoint::Y_public}};
    for (const auto& [key, member] : numbers) {
      const JsonNode n = Get(o, key);
      if (!n.Exists()) continue;
      if (!n.IsNumber()) return std::nullopt;
      k.*member = n.Number();
    }
    out.push_back(std::move(k));
  }
  return out;
}

// ---- geometry reading ------------------------------------------------------

std::optional<GeoPointRecord> GfsFormat::MakeVertex(const JsonNode& vertex, bool geographic) {
  if (!vertex.IsObject()) return std::nullopt;
  // The flag selects both the keys read and the members filled. With geographic false, a vertex
  // holding only lat and lon yields nothing, because x and y are absent.
  const auto a = Num(Get(vertex, geographic ? "lat" : "x"));
  const auto b = Num(Get(vertex, geographic ? "lon" : "y"));
  if (!a || !b) return std::nullopt;
  GeoPointRecord v;
  (geographic ? v.Lat : v.X) = a->Float();
  (geographic ? v.Lon : v.Y) = b->Float();
  // Height is optional: an absent or unusable h leaves the vertex valid without one.
  if (const auto h = Num(Get(vertex, "h"))) v.Height = h->Float();
  return v;
}

std::optional<std::vector<GeoPointRecord>> GfsFormat::MakeVertices(const JsonNode& list, bool geographic) {
  const auto objects = ObjectArray(list);
  if (!objects) return std::nullopt;
  std::vector<GeoPointRecord> out;
  out.reserve(objects->size());
  for (const JsonNode& o : *objects) {
    auto v = MakeVertex(o, geographic);
    // One bad vertex rejects the whole list, so a line or ring never loses a corner unnoticed.
    if (!v) return std::nullopt;
    out.push_back(std::move(*v));
  }
  return out;
}

std::optional<geodata::PolygonRings<GeoPointRecord>> GfsFormat::MakeRings(const JsonNode& coords, bool geographic) {
  if (!coords.IsObject()) return std::nullopt;
  auto outer = MakeVertices(Get(coords, "outer"), geographic);
  // A ring needs three vertices. Failing here costs the whole polygon, since holes mean nothing
  // without an outer ring.
  if (!outer || outer->size() < 3) return std::nullopt;
  geodata::PolygonRings<GeoPointRecord> rings;
  rings.Outer = std::move(*outer);
  const JsonNode holes = Get(coords, "holes");
  if (holes.IsArray()) {
    for (std::size_t i = 0; i < holes.Size(); ++i) {
      auto hole = MakeVertices(holes.At(i), geographic);
      // A hole that is unreadable or has fewer than three vertices is dropped alone and the
      // polygon stays.
      if (hole && hole->size() >= 3) rings.Holes.push_back(std::move(*hole));
    }
  }
  return rings;
}

// Kind names are matched exactly, including case. Nullopt covers an unknown kind as well as
// unusable coordinates, and Read counts either as one skipped feature.
std::optional<Geo> GfsFormat::MakeGeometry(const JsonNode& geometry, bool geographic) {
  const auto kind = Str(Get(geometry, "kind"));
  if (!kind) return std::nullopt;
  const JsonNode coords = Get(geometry, "coords");
  if (*kind == "point") {
    auto v = MakeVertex(coords, geographic);
    if (!v) return std::nullopt;
    return Geo::Point(std::move(*v));
  }
  if (*kind == "multipoint" || *kind == "line") {
    const bool line = *kind == "line";
    auto vertices = MakeVertices(coords, geographic);
    // A line needs two vertices and a multipoint one, so an empty list is refused for both.
    if (!vertices || vertices->size() < (line ? 2U : 1U)) return std::nullopt;
    return line ? Geo::Line(std::move(*vertices)) : Geo::MultiPoint(std::move(*vertices));
  }
  if (*kind == "multiline") {
    if (!coords.IsArray()) return std::nullopt;
    std::vector<std::vector<GeoPointRecord>> lines;
    for (std::size_t i = 0; i < coords.Size(); ++i) {
      auto line = MakeVertices(coords.At(i), geographic);
      // Parts are judged one by one: of three lines, one with a single vertex is dropped and two
      // remain. The feature fails only when no part is left; multipolygons work the same way.
      if (line && line->size() >= 2) lines.push_back(std::move(*line));
    }
    if (lines.empty()) return std::nullopt;
    return Geo::MultiLine(std::move(lines));
  }
  if (*kind == "polygon") {
    auto rings = MakeRings(coords, geographic);
    if (!rings) return std::nullopt;
    return Geo::Polygon(std::move(rings->Outer), std::move(rings->Holes));
  }
  if (*kind == "multipolygon") {
    if (!coords.IsArray()) return std::nullopt;
    std::vector<geodata::PolygonRings<GeoPointRecord>> polygons;
    for (std::size_t i = 0; i < coords.Size(); ++i) {
      if (auto rings = MakeRings(coords.At(i), geographic)) polygons.push_back(std::move(*rings));
    }
    if (polygons.empty()) return std::nullopt;
    return Geo::MultiPolygon(std::move(polygons));
  }
  return std::nullopt;
}

// Flattens values to text: null becomes an empty string, numbers and booleans go through
// JsonNumberToken::Text, and nested arrays and objects are left out.
geodata::AttributeMap GfsFormat::StringAttributes(const JsonNode& attributes) {
  geodata::AttributeMap out;
  for (std::size_t i = 0; i < attributes.Size(); ++i) {
    const JsonNode m = attributes.At(i);
    if (m.IsString()) {
      out.Set(std::string(m.Key()), std::string(m.Text()));
    } else if (m.IsNull()) {
      out.Set(std::string(m.Key()), "");
    } else if (auto n = Num(m)) {
      out.Set(std::string(m.Key()), n->Text());
    }
  }
  return out;
}

std::string GfsFormat::DefaultName(GeometryKind kind, std::size_t number) {
  return GeoJsonFormat::DefaultName(kind, number);
}

// ---- reading -----------------------------------------------------------------

namespace {

CrsSidecar SidecarOf(const JsonNode& root, const JsonNode& crs) {
  CrsSidecar sidecar;
  CrsSidecar::CRS section;
  // Dereferenced without a test, so the caller must have made sure that datum is a string. Read
  // does so just before the call.
  section.Datum = std::string(*GfsFormat::Str(GfsFormat::Get(crs, "datum")));
  const auto system = GfsFormat::Str(GfsFormat::Get(crs, "system"));
  // A missing system counts as geographic, which also makes Read expect lat and lon in the
  // vertices.
  section.System = system ? std::string(*system) : std::string("geographic");
  if (auto zone = GfsFormat::Num(GfsFormat::Get(crs, "zone"))) section.Zone = zone->Int32();
  if (auto epsg = GfsFormat::Num(GfsFormat::Get(crs, "epsg"))) section.Epsg = epsg->Int32();
  sidecar.Crs = std::move(section);

  const JsonNode height = GfsFormat::Dict(GfsFormat::Get(root, "height"));
  // An empty height object still creates the section with unset members; only an absent one, or
  // one that is not an object, leaves Height unset. Epoch is handled alike.
  if (height.Exists()) {
    CrsSidecar::HeightSection h;
    if (auto datum = GfsFormat::Str(GfsFormat::Get(height, "datum"))) h.Datum = std::string(*datum);
    h.Geoid = GfsFormat::StringValue(GfsFormat::Get(height, "geoid"));
    sidecar.Height = std::move(h);
  }
  const JsonNode epoch = GfsFormat::Dict(GfsFormat::Get(root, "epoch"));
  if (epoch.Exists()) {
    CrsSidecar::EpochSection e;
    e.GeodeticResults = GfsFormat::StringValue(GfsFormat::Get(epoch, "geodetic_results"));
    if (auto date = GfsFormat::Str(GfsFormat::Get(epoch, "survey_date"))) e.SurveyDate = std::string(*date);
    if (auto rev = GfsFormat::Str(GfsFormat::Get(epoch, "height_rev"))) e.HeightRev = std::string(*rev);
    sidecar.Epoch = std::move(e);
  }
  const JsonNode known = GfsFormat::Get(root, "known_points");
  // An empty array leaves KnownPoints unset, which matches Write: it puts out an empty array when
  // there are none.
  if (known.IsArray() && known.Size() > 0) {
    if (auto points = GfsFormat::DecodeKnownPoints(known)) sidecar.KnownPoints = std::move(*points);
  }
  if (auto note = GfsFormat::Str(GfsFormat::Get(root, "note")); note && !note->empty()) {
    sidecar.Note = std::string(*note);
  }
  return sidecar;
}

}  // namespace

geodata::GeoFeatureSet GfsFormat::Read(support::BytesView bytes) {
  LastReadNote.clear();
  // Skips the UTF-8 byte order mark so that the parser starts at the JSON text.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  std::optional<JsonDocument> doc;
  // Parser errors are turned into ParseFailed, so callers meet syntax faults and wrong content as
  // the same exception type.
  try {
    doc.emplace(JsonDocument::Parse(bytes, kMaxDepth));
  } catch (const JsonSyntaxError& e) {
    throw ParseFailed(std::string("JSON として読み取れません（") + e.what() + "）");
  }
  const JsonNode root = Dict(doc->Root());
  if (!root.Exists()) throw ParseFailed("GeoFeatureSet のルートがオブジェクトではありません");
  const JsonNode format = Get(root, "format");
  // A missing format, or one that is not a string, gives nullopt, which differs from the expected
  // text and is refused by the same comparison.
  if (Str(format) != std::optional<std::string_view>("GeoFeatureSet")) {
    throw ParseFailed("format が GeoFeatureSet ではありません（" + Describe(format) + "）");
  }
  // A newer version only sets a note and reading goes on. A missing version, or one that is not a
  // number, is accepted silently.
  if (auto version = Num(Get(root, "version")); version && version->Int32() > kSupportedVersion) {
    LastReadNote = "GeoFeatureSet の version " + std::to_string(version->Int32()) + " はこのアプリ（" +
                   std::to_string(kSupportedVersion) + "）より新しいので、読める範囲で読みます";
  }
  geodata::GeoFeatureSet set;
  set.EncodingLabel = "UTF-8";
  const JsonNode crs = Dict(Get(root, "crs"));
  // This check must precede SidecarOf, which relies on datum being a string.
  if (!crs.Exists() || !Str(Get(crs, "datum"))) throw ParseFailed("crs（座標参照系）がありません");
  CrsSidecar sidecar = SidecarOf(root, crs);
  // Case is ignored, so "Geographic" also selects lat and lon. Every other system, local included,
  // is read as x and y.
  const bool geographic = support::ToLowerInvariant(*sidecar.Crs->System) == "geographic";

  if (auto ref = sidecar.CoordRef()) {
    if (ref->Datum == Datum::Jgd2024) {
      // The crs section alone does not settle which JGD2024 variant is meant; the note does. Write
      // puts the variant's sentence into note, and this is where it is recovered.
      if (auto variant = CrsSidecar::VariantFromNote(sidecar.Note)) {
        const geodata::CoordRef candidate(*variant, ref->Zone);
        // The variant replaces the reference only when it goes together with the zone; otherwise
        // the plain JGD2024 reading stands.
        if (candidate.IsValidCombination()) *ref = candidate;
      }
    }
    set.DeclaredRef = *ref;
    set.DeclaredRefSource = "GeoFeatureSet の crs";
  } else if (sidecar.IsLocalCRS()) {
    LastReadNote = "座標参照系が任意座標（local）です。公共座標に合わせるには既知点が必要です";
  } else {
    // The crs could not be mapped, so DeclaredRef stays unset. The note quotes datum, system and
    // zone, with "-" for an absent zone, and asks for a choice.
    const auto& c = *sidecar.Crs;
    LastReadNote = "crs（" + c.Datum + "/" + c.System.value_or("") + "/" +
                   (c.Zone ? std::to_string(*c.Zone) : std::string("-")) + "）を座標参照系に写せません。画面で選んでください";
  }

  if (auto fields = StringArray(Get(root, "fields"))) set.Headers = std::move(*fields);
  // Counting starts from the number the file states, with a negative one raised to 0. A file
  // stating 3 with two more undecodable features ends at 5.
  if (auto skipped = Num(Get(root, "skipped"))) set.SkippedCount = std::max(0, skipped->Int32());

  // Must follow the assignment of Headers. It is built once and given to every feature and point
  // vertex.
  const geodata::FieldRow vertexFields(set.Headers);
  const JsonNode features = Get(root, "features");
  const auto objects = ObjectArray(features);
  geodata::AttributeMap previous;  // the last feature's attributes, whose names the next may share
  if (objects) {
    set.Features.reserve(objects->size());
    for (std::size_t i = 0; i < objects->size(); ++i) {
      const JsonNode f = (*objects)[i];
      auto geometry = MakeGeometry(Dict(Get(f, "geometry")), geographic);
      if (!geometry) {
        AddSkipped(set.SkippedCount);
        continue;
      }
      const auto nameText = Str(Get(f, "name"));
      std::string name = nameText ? std::string(*nameText) : std::string();
      // The number is the position in the file, counting skipped features too: if the first of
      // three fails, an unnamed third is still numbered 3.
      if (name.empty()) name = DefaultName(geometry->Kind, i + 1);
      std::optional<std::string> layer;
      if (auto l = Str(Get(f, "layer"))) layer = std::string(*l);
      geodata::AttributeMap attributes = StringAttributes(Dict(Get(f, "attributes")));
      // Sharing comes before the copies are made, so previous, the point vertex and the feature
      // all start from the shared form.
      attributes.ShareKeysWith(previous);
      previous = attributes;
      // A point's vertex also carries the name, attributes and fields. They are copied here
      // because the feature record below moves name and attributes away.
      if (geometry->Kind == GeometryKind::Point) {
        GeoPointRecord& v = geometry->Coordinates.front();
        v.Name = name;
        v.Attributes = attributes;  // shared with the feature
        v.SourceFields = vertexFields;
      }
      set.Features.push_back(
          geodata::GeoFeatureRecord(std::move(*geometry), std::move(name), std::move(attributes), std::move(layer),
                                    vertexFields));
    }
  }
  // Covers a missing or malformed features array as well as one in which no geometry could be
  // decoded.
  if (set.Features.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");

  std::vector<std::string> notes;
  const JsonNode source = Dict(Get(root, "source"));
  if (auto sourceFormat = Str(Get(source, "format")); sourceFormat && !sourceFormat->empty()) {
    std::string note = "元: " + std::string(*sourceFormat);
    if (auto file = Str(Get(source, "file"))) note += " " + std::string(*file);
    notes.push_back(std::move(note));
  }
  if (sidecar.Height && sidecar.Height->Datum) notes.push_back("高さ " + *sidecar.Height->Datum);
  // The summary is taken when features and skipped count are final. The sidecar is moved into the
  // set afterwards because the notes above still read its height datum.
  set.Summary = ReaderSummary(set, notes);
  set.Sidecar = std::move(sidecar);
  return set;
}

// ---- writing -----------------------------------------------------------------

namespace {

// Appends text already laid out for the level it stands at.
class PrewrittenJson final : public support::JsonOutValue {
 public:
  explicit PrewrittenJson(std::string text) : text_(std::move(text)) {}
  // The level is ignored: the text must already carry its own indentation, as the features text
  // built in Write does.
  void Write(std::string& out, int) const override { out += text_; }

 private:
  std::string text_;
};

// Turns converted geometry into JSON values. A nullptr from any method means the feature cannot be
// written, and it passes up to Write, which counts the feature as skipped. Unlike the reader, one
// failing part rejects the whole feature. A single instance serves all features so that noHeight
// adds up over the file.
struct GeometryWriter {
  std::size_t index;  // the target reference among the output references
  bool projected;
  std::int32_t noHeight = 0;

  JsonOutPtr Vertex(const geodata::ConvertedPoint& p) {
    // A vertex may have no value for the chosen reference, either because the list is too short or
    // because the slot is empty.
    if (index >= p.Values.size() || !p.Values[index]) return nullptr;
    const geodata::CoordinateValue& v = *p.Values[index];
    auto o = std::make_shared<GfsJsonObject>();
    if (projected) {
      if (!v.X || !v.Y) return nullptr;
      o->Set("x", v.X);
      o->Set("y", v.Y);
    } else {
      if (!v.Latitude || !v.Longitude) return nullptr;
      o->Set("lat", v.Latitude);
      o->Set("lon", v.Longitude);
    }
    // Only a height that the source had and the conversion could not give is counted. A vertex
    // that never had a height omits h without being counted.
    if (const auto h = v.OrthometricHeight()) {
      o->Set("h", h);
    } else if (p.Source.Height) {
      ++noHeight;
    }
    return o;
  }

  JsonOutPtr Vertices(const std::vector<geodata::ConvertedPoint>& list) {
    auto array = std::make_shared<support::JsonOutArray>();
    array->Items.reserve(list.size());
    for (const auto& p : list) {
      JsonOutPtr v = Vertex(p);
      if (!v) return nullptr;
      array->Items.push_back(std::move(v));
    }
    return array;
  }

  JsonOutPtr Rings(const geodata::PolygonRings<geodata::ConvertedPoint>& polygon) {
    JsonOutPtr outer = Vertices(polygon.Outer);
    if (!outer) return nullptr;
    auto holes = std::make_shared<support::JsonOutArray>();
    for (const auto& hole : polygon.Holes) {
      JsonOutPtr h = Vertices(hole);
      // A hole that cannot be written rejects the polygon, because leaving it out would fill the
      // area it cuts away.
      if (!h) return nullptr;
      holes->Items.push_back(std::move(h));
    }
    auto o = std::make_shared<GfsJsonObject>();
    o->Set("outer", std::move(outer));
    // Written even when there are no holes, as an empty array.
    o->Set("holes", std::move(holes));
    return o;
  }

  JsonOutPtr Geometry(const geodata::Geometry<geodata::ConvertedPoint>& g) {
    JsonOutPtr coords;
    const char* kind = "point";
    switch (g.Kind) {
      case GeometryKind::Point:
        // An empty coordinate list gives nullptr, so front is never called on it; the polygon case
        // guards its list in the same way.
        coords = g.Coordinates.empty() ? nullptr : Vertex(g.Coordinates.front());
        break;
      case GeometryKind::MultiPoint:
        kind = "multipoint";
        coords = Vertices(g.Coordinates);
        break;
      case GeometryKind::Line:
        kind = "line";
        coords = Vertices(g.Coordinates);
        break;
      case GeometryKind::MultiLine: {
        kind = "multiline";
        auto lines = std::make_shared<support::JsonOutArray>();
        for (const auto& line : g.Lines) {
          JsonOutPtr l = Vertices(line);
          if (!l) return nullptr;
          lines->Items.push_back(std::move(l));
        }
        coords = lines;
        break;
      }
      case GeometryKind::Polygon:
        kind = "polygon";
        coords = g.Polygons.empty() ? nullptr : Rings(g.Polygons.front());
        break;
      case GeometryKind::MultiPolygon: {
        kind = "multipolygon";
        auto polygons = std::make_shared<support::JsonOutArray>();
        for (const auto& polygon : g.Polygons) {
          JsonOutPtr p = Rings(polygon);
          if (!p) return nullptr;
          polygons->Items.push_back(std::move(p));
        }
        coords = polygons;
        break;
      }
    }
    if (!coords) return nullptr;
    auto o = std::make_shared<GfsJsonObject>();
    o->Set("coords", std::move(coords));
    o->Set("kind", std::string(kind));
    return o;
  }
};

std::string_view GeodeticResults(Datum datum) {
  switch (datum) {
    case Datum::Jgd2011: return "2011";
    case Datum::Jgd2000:
    // Tokyo shares the value of JGD2000. Write adds a sentence to note saying that this is a
    // convenience.
    case Datum::Tokyo: return "2000";
    default: return "2024";  // WGS84 and the JGD2024 family
  }
}

}  // namespace

support::Bytes GfsFormat::Write(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions& options) {
  if (results.OutputRefs.empty()) throw ParseFailed("出力座標系が指定されていません");
  // An index out of range is moved to the nearest reference: 5 with three references gives 2, and
  // -1 gives 0. The emptiness check above is what keeps the upper bound from falling below zero.
  const std::size_t index = static_cast<std::size_t>(
      std::clamp<std::int32_t>(options.TargetRefIndex, 0, static_cast<std::int32_t>(results.OutputRefs.size()) - 1));
  const geodata::CoordRef target = results.OutputRefs[index];

  std::optional<std::int32_t> resolvedZone;
  // A file states a single zone, but an automatic one is chosen per vertex. The zones in use are
  // collected over all complete features first, and writing goes on only if there is exactly one.
  // Zones 8 and 9 raise an error listing "8, 9"; no zone at all raises it with an empty list.
  if (target.Zone.IsAuto()) {
    std::set<std::int32_t> zones;
    results.ForEachCompleteFeature([&](const geodata::ConvertedFeature& feature) {
      feature.Geometry.ForEachVertex([&](const geodata::ConvertedPoint& p) {
        if (index < p.Values.size() && p.Values[index] && p.Values[index]->ZoneNumber > 0) {
          zones.insert(p.Values[index]->ZoneNumber);
        }
      });
    });
    if (zones.size() != 1) {
      std::string list;
      for (std::int32_t z : zones) list += (list.empty() ? "" : ", ") + std::to_string(z);
      throw ParseFailed("GeoFeatureSet は 1 ファイル 1 座標参照系です。系を自動にすると頂点ごとに系が変わる（[" + list +
                        "]）ので、系を固定してください");
    }
    resolvedZone = *zones.begin();
  }
  // For a reference with a fixed zone resolvedZone is empty. The variant note returned here goes
  // into note further down.
  const auto [crsFields, variantNote] = CrsSidecar::CrsFields(target, resolvedZone);
  const std::string label = target.DisplayName(resolvedZone);

  std::vector<std::string> fields = results.Headers;
  // The set answers whether a name is already listed, while the vector keeps the order of first
  // appearance. Headers A, B followed by an attribute C and an annotation B give A, B, C.
  std::set<std::string, std::less<>> known(fields.begin(), fields.end());
  auto addField = [&](const std::string& name) {
    if (known.insert(name).second) fields.push_back(name);
  };

  // Features are serialised one at a time into the text of the "features"
  // array (level 1), so the value tree never holds more than one feature.
  GeometryWriter geometryWriter{index, target.IsProjected()};
  std::string featuresText = "[\n";
  std::int32_t skipped = 0;
  std::size_t written = 0;
  std::size_t k = 0;
  results.ForEachCompleteFeature([&](const geodata::ConvertedFeature& feature) {
    // Counts every complete feature, written or not, so ids keep their gaps: if the second of
    // three fails, the ids are 1 and 3.
    ++k;
    JsonOutPtr geometry = geometryWriter.Geometry(feature.Geometry);
    // Tested before any text or field name is added, so a skipped feature leaves no trace in the
    // output except in the count.
    if (!geometry) {
      AddSkipped(skipped);
      return;
    }
    // Pointers are sorted instead of copies of the strings. They stay valid because the feature
    // outlives this callback.
    std::vector<std::pair<const std::string*, const std::string*>> sourceAttributes;
    sourceAttributes.reserve(feature.Source.Attributes.size());
    for (const auto& [name, value] : feature.Source.Attributes) sourceAttributes.emplace_back(&name, &value);
    // Sorting makes the output independent of the order in which the attribute map yields its
    // names. It also fixes the order in which new names join the field list.
    std::sort(sourceAttributes.begin(), sourceAttributes.end(),
              [](const auto& a, const auto& b) { return UnicodeScalarComparer::Compare(*a.first, *b.first) < 0; });
    auto attributes = std::make_shared<GfsJsonObject>();
    for (const auto& [name, value] : sourceAttributes) {
      attributes->Set(*name, *value);
      addField(*name);
    }
    // Annotations follow the sorted source attributes and add their names to the field list as
    // well.
    for (auto& [name, text] : results.Annotations(feature)) {
      addField(name);
      attributes->Set(name, std::move(text));
    }
    GfsJsonObject object;
    object.Set("id", std::to_string(k));
    object.Set("name", feature.Source.Name);
    object.Set("geometry", std::move(geometry));
    object.Set("attributes", std::move(attributes));
    if (feature.Source.Layer) object.Set("layer", *feature.Source.Layer);
    // The separator goes before every feature but the first, so a skipped last feature cannot
    // leave a trailing comma.
    if (written++ > 0) featuresText += ",\n";
    // The four spaces stand for level 2, the same level passed to Write, whose output starts at
    // the current position.
    featuresText += "    ";
    object.Write(featuresText, 2);
  });
  // Stops before the rest of the document is built, so a file without features is never produced.
  if (written == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  featuresText += "\n  ]";

  // Null when the input came without a sidecar; each later use tests it first.
  const CrsSidecar* inputSidecar = results.InputSidecar ? &*results.InputSidecar : nullptr;
  GfsJsonObject doc;
  doc.Set("format", "GeoFeatureSet");
  doc.Set("version", std::optional<std::int32_t>(kSupportedVersion));
  auto crs = std::make_shared<GfsJsonObject>();
  crs->Set("datum", crsFields.Datum);
  crs->Set("system", crsFields.System.value_or(""));
  crs->Set("zone", crsFields.Zone);
  crs->Set("epsg", crsFields.Epsg);
  doc.Set("crs", crs);
  auto height = std::make_shared<GfsJsonObject>();
  height->Set("datum", "TP");
  // The label depends on the target datum and the geoid model chosen for WGS84. Any model other
  // than Geoid2024 is written as 2011.
  const bool geoid2024 = CrsSidecar::OutputGeoidModel(target.Datum, results.Wgs84GeoidModel) ==
                         geodata::GeoidModel::Geoid2024;
  height->Set("geoid", geoid2024 ? "2024" : "2011");
  doc.Set("height", height);
  auto epoch = std::make_shared<GfsJsonObject>();
  epoch->Set("geodetic_results", std::string(GeodeticResults(target.Datum)));
  // The survey date cannot be derived from the results, so it is carried over from the input
  // sidecar and left out when absent or empty.
  if (inputSidecar && inputSidecar->Epoch && inputSidecar->Epoch->SurveyDate &&
      !inputSidecar->Epoch->SurveyDate->empty()) {
    epoch->Set("survey_date", *inputSidecar->Epoch->SurveyDate);
  }
  doc.Set("epoch", epoch);
  auto source = std::make_shared<GfsJsonObject>();
  source->Set("format", std::string(kProgram));
  source->Set("file", options.SourceStem);
  doc.Set("source", source);
  auto fieldArray = std::make_shared<support::JsonOutArray>();
  for (const auto& f : fields) fieldArray->Items.push_back(support::JsonOutValue::Str(f));
  doc.Set("fields", fieldArray);
  // Moves the finished text in under its key, so featuresText must not be used after this.
  doc.Set("features", std::make_shared<PrewrittenJson>(std::move(featuresText)));
  auto knownPoints = std::make_shared<support::JsonOutArray>();
  if (inputSidecar && inputSidecar->KnownPoints) {
    for (const auto& kp : *inputSidecar->KnownPoints) {
      auto o = std::make_shared<GfsJsonObject>();
      // Only values the point has are written: the name is tested here, and the numbers are left
      // out by Set when empty.
      if (kp.name) o->Set("name", *kp.name);
      o->Set("x", kp.x);
      o->Set("y", kp.y);
      o->Set("lat", kp.lat);
      o->Set("lon", kp.lon);
      o->Set("X_public", kp.X_public);
      o->Set("Y_public", kp.Y_public);
      knownPoints->Items.push_back(o);
    }
  }
  doc.Set("known_points", knownPoints);
  doc.Set("skipped", std::optional<std::int32_t>(skipped));
  auto log = std::make_shared<support::JsonOutArray>();
  if (geometryWriter.noHeight > 0) {
    log->Items.push_back(support::JsonOutValue::Str("標高に換算できず h を省いた頂点: " +
                                                    std::to_string(geometryWriter.noHeight)));
  }
  doc.Set("log", log);
  std::vector<std::string> notes{std::string(kProgram) + " で書き出し"};
  if (target.Datum == Datum::Tokyo) notes.emplace_back("旧日本測地系（Tokyo）の成果。epoch.geodetic_results は便宜上 2000");
  // This sentence has to stay in note, as Read looks there to tell the JGD2024 variants apart.
  if (variantNote) notes.push_back(*variantNote);
  notes.push_back("入力座標系: " + results.InputRef.DisplayName());
  if (inputSidecar && inputSidecar->Note && !inputSidecar->Note->empty()) {
    // The input's note is kept at the end behind a label, so it can be told from the sentences
    // added here.
    notes.push_back("入力の補足ファイル note: " + *inputSidecar->Note);
  }
  std::string note;
  // Sentences are joined with a full stop between them and none after the last.
  for (std::size_t i = 0; i < notes.size(); ++i) note += (i ? "。" : "") + notes[i];
  doc.Set("note", std::move(note));

  // Set once all counts are final. A Write that throws before this point leaves the summary of the
  // previous one in place.
  LastWriteSummary = GfsWriteSummary{label, geometryWriter.noHeight, skipped};
  std::string text;
  doc.Write(text, 0);
  auto bytes = support::TextEncodings::Utf8().Encode(text);
  // An empty result means that the text, which includes names and attributes from the input, could
  // not be encoded; no bytes are returned then.
  if (!bytes) throw GeoFileException(GeoFileErrorKind::EncodingConversionFailed, "UTF-8 にできない文字があります");
  return std::move(*bytes);
}

}  // namespace formats
