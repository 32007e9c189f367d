/*
 * Reads GeoJSON text into features and writes conversion results as a FeatureCollection. Read
 * brings the bytes to UTF-8, tries the packed form and falls back to one record per vertex; both
 * forms share ReadFeatures and GeoJsonReader and differ in the sink that makes and stores each
 * geometry. The reader counts what it cannot use in SkippedCount and goes on, and a set left
 * without features ends in an exception. Write rounds each vertex first, builds the value tree of
 * one feature at a time and appends its text to the output.
 */
#include "formats/GeoJsonFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "formats/GeoJsonPacked.h"
#include "formats/ReaderSummary.h"
#include "geodata/GeoFileException.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace formats {

using geodata::GeoFileErrorKind;
using geodata::GeoFileException;
using geodata::GeometryKind;
using geodata::GeoPointRecord;
using support::JsonOutPtr;

namespace {

using Geo = geodata::Geometry<GeoPointRecord>;

// Handed to Split and to both Parse calls alike, so the packed and the records route work under
// the same nesting limit.
constexpr int kMaxDepth = 512;

// Decodes UTF-16 or UTF-32 code units after a byte-order mark into UTF-8;
// lone surrogates and values beyond U+10FFFF become U+FFFD.
support::Bytes Recode(support::BytesView body, int unitSize, bool bigEndian) {
  std::string out;
  out.reserve(body.size());
  auto unit = [&](std::size_t at) {
    // Collects the most significant byte first: in little-endian UTF-16 the bytes 41 00 are taken
    // as 00, then 41, giving U+0041.
    char32_t u = 0;
    for (int i = 0; i < unitSize; ++i) {
      const char32_t b = body[at + static_cast<std::size_t>(bigEndian ? i : unitSize - 1 - i)];
      u = (u << 8) | b;
    }
    return u;
  };
  const std::size_t count = body.size() / static_cast<std::size_t>(unitSize);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t u = unit(i * static_cast<std::size_t>(unitSize));
    // A high surrogate joins the next unit only when that is a low surrogate: D83D DE00 gives
    // 10000 + (3D << 10) + 200 = 1F600 in hexadecimal, and the extra step of i passes the second
    // half. An unpaired one falls through unchanged and is replaced below. UTF-32 units are not
    // joined.
    if (unitSize == 2 && u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = unit((i + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    support::AppendUtf8(out, u);  // surrogates and out-of-range values give U+FFFD
  }
  // Bytes left over at the end, too few for a whole unit, show up as one replacement character
  // instead of vanishing.
  if (body.size() % static_cast<std::size_t>(unitSize) != 0) support::AppendUtf8(out, 0xFFFD);
  return support::Bytes(out.begin(), out.end());
}

bool StartsWith(support::BytesView b, std::initializer_list<std::uint8_t> prefix) {
  // The length has to be tested first, because std::equal would read past the end of a shorter
  // buffer.
  if (b.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), b.begin());
}

// The rounded position of a vertex: longitude, latitude and, when known,
// the ellipsoidal height.
struct Position {
  double lon = 0;
  double lat = 0;
  std::optional<double> h;
  bool operator==(const Position&) const = default;
};

// Rounding happens here, before ring ends are compared, so ends that differ only beyond the ninth
// decimal count as one point: 139.1234567891 and 139.1234567889 both become 139.123456789. A
// missing longitude or latitude gives no position; a missing height only leaves the position
// two-dimensional.
std::optional<Position> PositionOf(const geodata::ConvertedPoint& p) {
  if (!p.Wgs84Longitude || !p.Wgs84Latitude) return std::nullopt;
  Position pos;
  pos.lon = GeoJsonFormat::Round(*p.Wgs84Longitude, 9);
  pos.lat = GeoJsonFormat::Round(*p.Wgs84Latitude, 9);
  if (p.EllipsoidalHeight) pos.h = GeoJsonFormat::Round(*p.EllipsoidalHeight, 3);
  return pos;
}

// The decimals must match those of PositionOf (9, 9 and 3), so that positions found equal are also
// written alike.
JsonOutPtr PositionJson(const Position& pos) {
  auto array = std::make_shared<support::JsonOutArray>();
  array->Items.reserve(pos.h ? 3 : 2);
  array->Items.push_back(std::make_shared<JsonDecimalNumber>(pos.lon, 9));
  array->Items.push_back(std::make_shared<JsonDecimalNumber>(pos.lat, 9));
  if (pos.h) array->Items.push_back(std::make_shared<JsonDecimalNumber>(*pos.h, 3));
  return array;
}

// One vertex without coordinates voids the whole list, so a line or ring is not written with a
// vertex silently left out. The spare slot in the reservation is for the closing vertex that
// RingJson may add.
std::optional<std::vector<Position>> Positions(const std::vector<geodata::ConvertedPoint>& vertices) {
  std::vector<Position> out;
  out.reserve(vertices.size() + 1);
  for (const auto& v : vertices) {
    auto pos = PositionOf(v);
    if (!pos) return std::nullopt;
    out.push_back(*pos);
  }
  return out;
}

JsonOutPtr PositionsJson(const std::vector<Position>& positions) {
  auto array = std::make_shared<support::JsonOutArray>();
  array->Items.reserve(positions.size());
  for (const auto& p : positions) array->Items.push_back(PositionJson(p));
  return array;
}

// A ring of at least three positions, closed when its ends differ.
JsonOutPtr RingJson(const std::vector<geodata::ConvertedPoint>& ring) {
  auto positions = Positions(ring);
  // The size is checked before closing: A, B, C passes with three positions and is written as A,
  // B, C, A. The comparison includes the height, so ends that differ in height alone also get a
  // closing vertex.
  if (!positions || positions->size() < 3) return nullptr;
  if (positions->front() != positions->back()) positions->push_back(positions->front());
  return PositionsJson(*positions);
}

// Without a usable outer ring there is no polygon, while an unusable hole is dropped and the rest
// kept.
JsonOutPtr PolygonJson(const geodata::PolygonRings<geodata::ConvertedPoint>& polygon) {
  JsonOutPtr outer = RingJson(polygon.Outer);
  if (!outer) return nullptr;
  auto rings = std::make_shared<support::JsonOutArray>();
  rings->Items.push_back(std::move(outer));
  for (const auto& hole : polygon.Holes) {
    if (JsonOutPtr h = RingJson(hole)) rings->Items.push_back(std::move(h));
  }
  return rings;
}

// Null coordinates come back as a null object, which lets MakeGeometryJson wrap the result of
// PolygonJson without a test of its own.
JsonOutPtr GeometryObject(std::string_view type, JsonOutPtr coordinates) {
  if (!coordinates) return nullptr;
  auto object = std::make_shared<JsonSerializationObject>();
  object->Set("type", std::string(type));
  object->Set("coordinates", std::move(coordinates));
  return object;
}

// Strips the leading zeros of a digit text, keeping what follows them.
std::string_view WithoutLeadingZeros(std::string_view s) {
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  return s;
}

// Rounds |value| to p significant digits, halves away from zero, from its
// exact decimal expansion. Fills digits (no trailing zeros) and returns the
// count; exponent is the decimal exponent of the first digit.
int RoundSignificant(double value, int p, char* digits, int& exponent) {
  // Enough digits beyond p decide the rounding unless they read "5000...";
  // only then is the exact expansion (at most 767 digits) needed. All on
  // the stack: this runs for every number written.
  std::array<char, 800> buf;
  std::array<char, 800> mantissa;
  // The returned view refers to the shared mantissa buffer, and the exponent is set as a side
  // effect, so a second call replaces both results of the first.
  auto format = [&](int precision) {
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::scientific, precision);
    const std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const std::size_t e = text.find('e');
    std::size_t n = 0;
    for (std::size_t i = 0; i < e; ++i) {
      if (text[i] != '.') mantissa[n++] = text[i];
    }
    int x = 0;
    // from_chars accepts a minus sign but no plus, so the plus of an exponent such as e+05 is
    // stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), x);
    exponent = x;
    return std::string_view(mantissa.data(), n);
  };
  // Precision p + 24 gives p + 25 digits, so the tail from index p has 25 of them. A tail of 5 and
  // zeros may itself be the product of rounding, from 4999... with more digits behind, so that
  // case is settled from the exact digits, which precision 770 covers in full.
  std::string_view m = format(p + 24);
  const std::string_view tail = m.substr(static_cast<std::size_t>(p));
  if (tail.front() == '5' && tail.find_first_not_of('0', 1) == std::string_view::npos) m = format(770);
  // The first digit dropped decides: 2.5 to one digit has a 5 at index 1 and becomes 3.
  const bool up = m[static_cast<std::size_t>(p)] >= '5';
  std::memcpy(digits, m.data(), static_cast<std::size_t>(p));
  int n = p;
  if (up) {
    // The carry runs left through nines. 9.96 to two digits keeps 99 and rounds up: both turn to 0
    // and i ends at -1, so the first digit becomes 1 and the exponent goes from 0 to 1. The
    // trailing zero is then cut, leaving digit 1 with exponent 1, that is 10.
    int i = p - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  return n;
}

}  // namespace

// ---- number text ----------------------------------------------------------

void JsonDecimalNumber::Write(std::string& out, int) const {
  // JSON has no notation for NaN or infinity, so the write fails instead of giving text that a
  // JSON parser refuses.
  if (!std::isfinite(Value)) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "GeoJSON の生成に失敗しました: 有限でない数値は書けません");
  }
  std::array<char, support::FixedTextCapacity(support::kMaxFixedDecimals)> buf;
  char* end = support::WriteFixed(buf.data(), buf.data() + buf.size(), Value, Decimals);
  std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  // Zeros are cut only when there is a decimal point, or 100 would shrink to 1; the point also
  // stops the loop. 35.500000000 becomes 35.5 and 139.000000000 becomes 139.
  if (text.find('.') != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  // If a tiny negative value has rounded to zero with its sign kept, the sign goes here.
  if (text == "-0") text = "0";
  out += text;
}

std::string GeoJsonFormat::SignificantText(int precision, double value) {
  std::string out;
  AppendSignificantText(out, precision, value);
  return out;
}

void GeoJsonFormat::AppendSignificantText(std::string& out, int precision, double value) {
  if (!std::isfinite(value)) {
    out += value != value ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    return;
  }
  // Zero has no first significant digit to round from, so it is answered before RoundSignificant,
  // with its sign kept.
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";
    return;
  }
  // Seventeen significant digits are enough to tell any two doubles apart, and the digit buffer of
  // 20 has room for them.
  const int p = std::clamp(precision, 1, 17);
  char digits[20];
  int exponent = 0;
  const int n = RoundSignificant(value, p, digits, exponent);
  if (value < 0) out += '-';
  // Plain notation covers exponents from -5 to p - 1. 0.00001234 has digits 1234 and exponent -5,
  // so four zeros follow the point; 1200 has digits 12 and exponent 3, and the loop fills the two
  // places left with zeros.
  if (exponent >= -5 && exponent < p) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else {
      for (int i = 0; i <= exponent; ++i) out += i < n ? digits[i] : '0';
      if (n > exponent + 1) {
        out += '.';
        out.append(digits + exponent + 1, static_cast<std::size_t>(n - exponent - 1));
      }
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  // The exponent gets a sign and at least two digits: 1e-7 is written as 1e-07, and 1.5e20 at 16
  // digits as 1.5e+20.
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  char e[8];
  out.append(e, static_cast<std::size_t>(std::to_chars(e, e + sizeof e, magnitude).ptr - e));
}

// Takes one of three ways: whole numbers go through a 64-bit integer, decimals of up to 17 digits
// and tokens with an exponent go through a double at 16 significant digits, and longer decimals
// stay text so that no digit is lost. 0.30000000000000004 has 17 digits and becomes 0.3.
std::string GeoJsonFormat::NumericTokenText(std::string_view token) {
  if (token.find_first_of(".eE") == std::string_view::npos) {
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && !digits.empty() && digits.front() != '+') {
      return std::to_string(v);
    }
    // A whole number too large for 64 bits ends up here and keeps its digits as written, without a
    // leading plus.
    std::string_view rest = token;
    while (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    return std::string(rest);
  }
  // The count leaves out the sign and the leading zeros: 0.25 counts as two digits. Zeros after
  // the point do count.
  std::string_view body = token;
  while (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  body = WithoutLeadingZeros(body);
  const auto digitCount = std::count_if(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (token.find_first_of("eE") != std::string_view::npos || digitCount <= 17) {
    std::string_view text = token;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto value = support::StrictDouble::Parse(text);
    // Only decimal text counts here: the hexadecimal and named forms of
    // the strict parser are no JSON numbers.
    if (!value || !std::isfinite(*value) || text.find_first_of("xXnNiI") != std::string_view::npos) {
      // A token beyond the range of a double, such as 1e400, is returned untouched.
      return std::string(token);
    }
    return SignificantText(16, *value);
  }
  std::string_view t = token;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  std::string s(t);
  // Works on the text alone: from -0.1234567890123456789000 the minus is already off, the three
  // last zeros and the leading 0 go, then the 0 and the minus are put back, giving
  // -0.1234567890123456789. A value that comes down to 0 gets no minus.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  s = std::string(WithoutLeadingZeros(s));
  if (s.empty() || s.front() == '.') s.insert(0, "0");
  if (negative && s != "0") s.insert(0, "-");
  return s;
}

// ---- reading --------------------------------------------------------------

namespace {

// The UTF-8 text of the bytes: a view into them, or the re-encoded text held
// in storage (only UTF-32 and UTF-16 need a copy).
support::BytesView Utf8Text(support::BytesView b, support::Bytes& storage) {
  if (StartsWith(b, {0xEF, 0xBB, 0xBF})) return b.subspan(3);
  // The UTF-32 little-endian mark begins with the two bytes of the UTF-16 one, so it has to be
  // tested first. The returned view refers to b or to storage, and whichever it is must outlive
  // the view.
  if (StartsWith(b, {0xFF, 0xFE, 0x00, 0x00})) return storage = Recode(b.subspan(4), 4, false);
  if (StartsWith(b, {0x00, 0x00, 0xFE, 0xFF})) return storage = Recode(b.subspan(4), 4, true);
  if (StartsWith(b, {0xFF, 0xFE})) return storage = Recode(b.subspan(2), 2, false);
  if (StartsWith(b, {0xFE, 0xFF})) return storage = Recode(b.subspan(2), 2, true);
  return b;
}

}  // namespace

support::Bytes GeoJsonFormat::StripBom(support::BytesView b) {
  // The result is a copy, so it does not depend on the local storage or on the caller's bytes.
  support::Bytes storage;
  const support::BytesView text = Utf8Text(b, storage);
  return support::Bytes(text.begin(), text.end());
}

JsonNode GeoJsonFormat::Member(const JsonNode& value, std::string_view name) { return value.Member(name); }

// A member of any other kind, null included, comes back as a default node, so callers have one
// case to test.
JsonNode GeoJsonFormat::ObjectMember(const JsonNode& value, std::string_view name) {
  JsonNode m = value.Member(name);
  return m.IsObject() ? m : JsonNode();
}

// One element that is no object empties the whole result; the elements before it are not kept
// either.
std::vector<JsonNode> GeoJsonFormat::ObjectArray(const JsonNode& value) {
  std::vector<JsonNode> out;
  if (!value.IsArray()) return out;
  out.reserve(value.Size());
  for (std::size_t i = 0; i < value.Size(); ++i) {
    JsonNode e = value.At(i);
    if (!e.IsObject()) return {};
    out.push_back(e);
  }
  return out;
}

std::vector<JsonNode> GeoJsonFormat::ExpandGeometryCollection(const JsonNode& geometry) {
  std::vector<JsonNode> out;
  // Depth-first over collections with an explicit stack (last pushed is
  // taken first, so children are pushed in reverse).
  std::vector<JsonNode> stack{geometry};
  while (!stack.empty()) {
    JsonNode g = stack.back();
    stack.pop_back();
    const JsonNode type = g.Member("type");
    // A collection of A, a collection of B and C, and D comes out as A, B, C, D. Nodes of other
    // types, even unknown ones, are passed on for the sink to refuse, while an empty collection
    // adds nothing.
    if (type.IsString() && type.Text() == "GeometryCollection") {
      const std::vector<JsonNode> parts = ObjectArray(g.Member("geometries"));
      stack.insert(stack.end(), parts.rbegin(), parts.rend());
    } else {
      out.push_back(g);
    }
  }
  return out;
}

// The depth is the number of array levels checked: 1 asks only that the value is an array, 2 that
// its elements are arrays too. An empty array passes at every depth, so callers still have to
// count what they get out of it.
bool GeoJsonFormat::NestedArray(const JsonNode& value, int depth) {
  if (!value.IsArray()) return false;
  if (depth <= 1) return true;
  for (std::size_t i = 0; i < value.Size(); ++i) {
    if (!NestedArray(value.At(i), depth - 1)) return false;  // depth is at most 4
  }
  return true;
}

std::optional<double> GeoJsonFormat::NumberValue(const JsonNode& value) {
  // true and false count as 1 and 0, as they do among the attributes; null and text give no
  // number.
  if (value.IsNumber()) return value.Number();
  if (value.IsBool()) return value.Kind() == JsonKind::True ? 1.0 : 0.0;
  return std::nullopt;
}

std::optional<GeoPointRecord> GeoJsonFormat::MakeVertex(const JsonNode& position) {
  if (!position.IsArray() || position.Size() < 2) return std::nullopt;
  const auto lon = NumberValue(position.At(0));
  const auto lat = NumberValue(position.At(1));
  if (!lon || !lat) return std::nullopt;
  GeoPointRecord v;
  v.Lon = lon;
  v.Lat = lat;
  // A third element that is no number leaves the height unset and keeps the vertex, whereas a bad
  // longitude or latitude has already dropped it. Elements past the third are not read.
  if (position.Size() >= 3) v.Height = NumberValue(position.At(2));
  return v;
}

namespace {

// Positions that make no vertex are left out without failing the array, so callers measure the
// result and not the array.
std::vector<GeoPointRecord> ValidVertices(const JsonNode& array) {
  std::vector<GeoPointRecord> out;
  out.reserve(array.Size());
  for (std::size_t i = 0; i < array.Size(); ++i) {
    if (auto v = GeoJsonFormat::MakeVertex(array.At(i))) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace

std::optional<geodata::PolygonRings<GeoPointRecord>> GeoJsonFormat::MakePolygon(const JsonNode& rings) {
  std::vector<std::vector<GeoPointRecord>> kept;
  for (std::size_t i = 0; i < rings.Size(); ++i) {
    auto ring = ValidVertices(rings.At(i));
    // Three usable vertices are the least a ring needs. The first ring kept becomes the outer one
    // and the others its holes.
    if (ring.size() >= 3) kept.push_back(std::move(ring));
  }
  if (kept.empty()) return std::nullopt;
  geodata::PolygonRings<GeoPointRecord> polygon;
  polygon.Outer = std::move(kept.front());
  polygon.Holes.assign(std::make_move_iterator(kept.begin() + 1), std::make_move_iterator(kept.end()));
  return polygon;
}

// GeometryCollection gives nothing here, because ExpandGeometryCollection has already taken
// collections apart. The nesting is checked over the whole coordinate array, so one element nested
// too shallowly refuses the geometry, whereas a position in a line with a bad number costs only
// that vertex.
std::optional<Geo> GeoJsonFormat::MakeGeometry(const JsonNode& geometry) {
  const JsonNode typeNode = geometry.Member("type");
  if (!typeNode.IsString()) return std::nullopt;
  const std::string_view type = typeNode.Text();
  const JsonNode coords = geometry.Member("coordinates");
  if (type == "Point") {
    auto v = MakeVertex(coords);
    if (!v) return std::nullopt;
    return Geo::Point(std::move(*v));
  }
  if (type == "MultiPoint") {
    auto vertices = NestedArray(coords, 2) ? ValidVertices(coords) : std::vector<GeoPointRecord>{};
    if (vertices.empty()) return std::nullopt;
    return Geo::MultiPoint(std::move(vertices));
  }
  if (type == "LineString") {
    if (!NestedArray(coords, 2)) return std::nullopt;
    auto vertices = ValidVertices(coords);
    // Counted after bad positions are gone: a line of [139, 35] and [140, null] is left with one
    // vertex and gives no geometry.
    if (vertices.size() < 2) return std::nullopt;
    return Geo::Line(std::move(vertices));
  }
  if (type == "MultiLineString") {
    std::vector<std::vector<GeoPointRecord>> lines;
    if (NestedArray(coords, 3)) {
      for (std::size_t i = 0; i < coords.Size(); ++i) {
        auto line = ValidVertices(coords.At(i));
        if (line.size() >= 2) lines.push_back(std::move(line));
      }
    }
    if (lines.empty()) return std::nullopt;
    return Geo::MultiLine(std::move(lines));
  }
  if (type == "Polygon") {
    if (!NestedArray(coords, 3)) return std::nullopt;
    auto polygon = MakePolygon(coords);
    if (!polygon) return std::nullopt;
    return Geo::Polygon(std::move(polygon->Outer), std::move(polygon->Holes));
  }
  if (type == "MultiPolygon") {
    std::vector<geodata::PolygonRings<GeoPointRecord>> polygons;
    if (NestedArray(coords, 4)) {
      for (std::size_t i = 0; i < coords.Size(); ++i) {
        if (auto polygon = MakePolygon(coords.At(i))) polygons.push_back(std::move(*polygon));
      }
    }
    if (polygons.empty()) return std::nullopt;
    return Geo::MultiPolygon(std::move(polygons));
  }
  return std::nullopt;
}

geodata::AttributeMap GeoJsonFormat::StringAttributes(const JsonNode& properties) {
  geodata::AttributeMap out;
  for (std::size_t i = 0; i < properties.Size(); ++i) {
    const JsonNode m = properties.At(i);
    switch (m.Kind()) {
      case JsonKind::String: out.Set(std::string(m.Key()), std::string(m.Text())); break;
      // The number is passed on as its token and not as a double, so a long identifier keeps all
      // its digits.
      case JsonKind::Number: out.Set(std::string(m.Key()), NumericTokenText(m.Text())); break;
      case JsonKind::True: out.Set(std::string(m.Key()), "1"); break;
      case JsonKind::False: out.Set(std::string(m.Key()), "0"); break;
      default: break;  // null, objects and arrays give no attribute
    }
  }
  return out;
}

// The order of this list decides, not the order in the feature, and an empty value is passed over:
// an empty name with id 7 gives 7.
std::string GeoJsonFormat::PickName(const geodata::AttributeMap& attributes) {
  static constexpr std::string_view kKeys[] = {"name", "Name", "NAME", "点名", "名称", "title", "id", "ID"};
  for (std::string_view key : kKeys) {
    const std::string* value = attributes.Find(key);
    if (value && !value->empty()) return *value;
  }
  return {};
}

std::string GeoJsonFormat::DefaultName(GeometryKind kind, std::size_t number) {
  // Points and multipoints match neither test below and keep P. The number is appended as given: a
  // polygon with number 3 is called A3.
  const char* prefix = "P";
  if (kind == GeometryKind::Line || kind == GeometryKind::MultiLine) prefix = "L";
  if (kind == GeometryKind::Polygon || kind == GeometryKind::MultiPolygon) prefix = "A";
  return prefix + std::to_string(number);
}

namespace {

// The records form: one record per feature, every vertex a record.
struct GeoJsonRecordSink {
  geodata::GeoFeatureSet& set;
  // Make parks the geometry here and Add moves it out, so Add may be called once after each Make
  // that returned a kind.
  std::optional<Geo> made;

  std::optional<GeometryKind> Make(const JsonNode& part) {
    made = GeoJsonFormat::MakeGeometry(part);
    return made ? std::optional(made->Kind) : std::nullopt;
  }
  std::size_t Count() const { return set.Features.size(); }
  void Add(std::string name, const geodata::AttributeMap& attributes) {
    // The vertex gets its copies first, because the geometry and the name are both moved into the
    // record below.
    if (made->Kind == GeometryKind::Point) {
      GeoPointRecord& v = made->Coordinates.front();
      v.Name = name;
      v.Attributes = attributes;  // shared with the feature
    }
    set.Features.push_back(geodata::GeoFeatureRecord(std::move(*made), std::move(name), attributes));
  }
};

// The packed form: the vertices stay numbers of the coordinate arrays.
struct GeoJsonPackedSink {
  // Only a reference: the sink may be moved into the reader while the features gather in the
  // document on which Read later calls Finish.
  GeoJsonPackedDocument& doc;

  std::optional<GeometryKind> Make(const JsonNode& part) { return doc.MakeGeometry(part); }
  std::size_t Count() const { return doc.FeatureCount(); }
  void Add(std::string name, const geodata::AttributeMap& attributes) { doc.AddFeature(std::move(name), attributes); }
};

template <class Sink>
struct GeoJsonReader {
  geodata::GeoFeatureSet& set;
  Sink sink;
  geodata::AttributeMap previous;  // the last feature's attributes, whose names the next may share

  void Geometry(const JsonNode& geometry, geodata::AttributeMap attributes) {
    const std::vector<JsonNode> parts = GeoJsonFormat::ExpandGeometryCollection(geometry);
    // A collection that yields no parts counts as one skipped item; otherwise each part that fails
    // counts by itself, and each one that succeeds becomes a feature of its own with the same
    // attributes.
    if (parts.empty()) ++set.SkippedCount;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::optional<GeometryKind> kind = sink.Make(parts[i]);
      if (!kind) {
        ++set.SkippedCount;
        continue;
      }
      std::string name = GeoJsonFormat::PickName(attributes);
      // The number is the place the feature takes in the result: named features use up numbers,
      // skipped ones do not.
      if (name.empty()) name = GeoJsonFormat::DefaultName(*kind, sink.Count() + 1);
      sink.Add(std::move(name), attributes);
    }
  }

  void Feature(const JsonNode& feature) {
    const JsonNode geometry = GeoJsonFormat::ObjectMember(feature, "geometry");
    // A null geometry comes out of ObjectMember just like a missing one, and either is counted as
    // skipped.
    if (!geometry.Exists()) {
      ++set.SkippedCount;
      return;
    }
    const JsonNode properties = GeoJsonFormat::ObjectMember(feature, "properties");
    geodata::AttributeMap attributes = GeoJsonFormat::StringAttributes(properties);
    // The names are matched with the last feature before previous is overwritten, and previous
    // takes its copy before the attributes are moved away.
    attributes.ShareKeysWith(previous);
    previous = attributes;
    Geometry(geometry, std::move(attributes));
  }
};

// The array's elements when every one is an object (as ObjectArray), walked
// in place: a collection of a million features needs no list of them.
template <class F>
void ForEachObject(const JsonNode& array, F&& f) {
  if (!array.IsArray()) return;
  const std::size_t n = array.Size();
  // All elements are checked before the first call of f, so a list with one stray element gives no
  // features at all, not just those before it.
  for (std::size_t i = 0; i < n; ++i) {
    if (!array.At(i).IsObject()) return;
  }
  for (std::size_t i = 0; i < n; ++i) f(array.At(i));
}

JsonDocument ParseGeoJson(support::BytesView text) {
  // Callers see the one exception type of the formats, with the parser's own message kept inside
  // the text.
  try {
    return JsonDocument::Parse(text, kMaxDepth);
  } catch (const JsonSyntaxError& e) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, std::string("JSON として読み取れません（") + e.what() + "）");
  }
}

// The features of a parsed document into the set, by the sink's form; the
// notes of the summary.
template <class Sink>
std::vector<std::string> ReadFeatures(const JsonNode& root, geodata::GeoFeatureSet& set, Sink sink) {
  if (!root.IsObject()) {
    throw GeoFileException(GeoFileErrorKind::ParseFailed, "GeoJSON のルートがオブジェクトではありません");
  }
  std::vector<std::string> notes;
  const JsonNode crs = GeoJsonFormat::Member(root, "crs");
  if (crs.Exists() && !crs.IsNull()) notes.emplace_back("旧 crs メンバは無視（RFC 7946）");

  GeoJsonReader<Sink> reader{set, std::move(sink), {}};
  set.EncodingLabel = "UTF-8";
  const JsonNode typeNode = GeoJsonFormat::Member(root, "type");
  const std::string_view type = typeNode.IsString() ? typeNode.Text() : std::string_view();
  if (type == "FeatureCollection") {
    const JsonNode features = GeoJsonFormat::Member(root, "features");
    // Only the records form fills set.Features during reading; in the packed form it stays empty
    // until Read assigns the finished table.
    if constexpr (std::is_same_v<Sink, GeoJsonRecordSink>) set.Features.reserve(features.Size());
    ForEachObject(features, [&reader](const JsonNode& f) { reader.Feature(f); });
  } else if (type == "Feature") {
    reader.Feature(root);
  } else {
    // Any other root is tried as a bare geometry without attributes. An unknown type is counted as
    // skipped there, and Finished then raises NoPoints.
    reader.Geometry(root, {});
  }
  return notes;
}

geodata::GeoFeatureSet Finished(geodata::GeoFeatureSet set, const std::vector<std::string>& notes) {
  // The packed route has to put its table into set.Features before calling this, or a good
  // document would be taken for an empty one.
  if (set.Features.empty()) throw GeoFileException(GeoFileErrorKind::NoPoints, "");
  set.Summary = ReaderSummary(set, notes);
  return set;
}

}  // namespace

geodata::GeoFeatureSet GeoJsonFormat::Read(support::BytesView bytes) {
  // Declared outside the view because the view may refer to it; it has to live until reading is
  // over.
  support::Bytes recoded;
  const support::BytesView text = Utf8Text(bytes, recoded);
  geodata::GeoFeatureSet set;
  // The packed form first; a document it cannot take, or one whose skeleton
  // does not parse, is read again in the records form, which also gives the
  // error message with its place in the original text.
  if (std::optional<GeoJsonPackedDocument> packed = GeoJsonPackedDocument::Split(support::AsChars(text), kMaxDepth)) {
    std::optional<JsonDocument> doc;
    // A syntax error leaves doc empty and the set untouched, so the second reading below starts
    // from a fresh set.
    try {
      doc.emplace(JsonDocument::Parse(support::AsBytes(packed->Skeleton()), kMaxDepth));
    } catch (const JsonSyntaxError&) {
    }
    if (doc) {
      packed->DropSkeleton();
      const std::vector<std::string> notes = ReadFeatures(doc->Root(), set, GeoJsonPackedSink{*packed});
      doc.reset();
      set.Features = geodata::FeatureList(std::shared_ptr<const geodata::RecordTable<geodata::GeoFeatureRecord>>(packed->Finish()));
      return Finished(std::move(set), notes);
    }
  }
  std::optional<JsonDocument> doc(ParseGeoJson(text));
  const std::vector<std::string> notes = ReadFeatures(doc->Root(), set, GeoJsonRecordSink{set, std::nullopt});
  doc.reset();  // the records hold no part of the document
  return Finished(std::move(set), notes);
}

// ---- writing --------------------------------------------------------------

double GeoJsonFormat::Round(double value, int decimals) {
  // Goes through the same fixed-decimal text that JsonDecimalNumber writes, so the result is the
  // double nearest to the decimals that will be printed.
  std::array<char, support::FixedTextCapacity(support::kMaxFixedDecimals)> buf;
  char* end = support::WriteFixed(buf.data(), buf.data() + buf.size(), value, decimals);
  double out = value;
  std::from_chars(buf.data(), end, out);  // non-finite text leaves the value as it was
  return out;
}

// Null means that there is nothing to write. One vertex without coordinates voids a multipoint or
// a single line; a multiline loses only the affected line, and a multipolygon only the polygons
// whose outer ring fails.
JsonOutPtr GeoJsonFormat::MakeGeometryJson(const geodata::Geometry<geodata::ConvertedPoint>& g) {
  switch (g.Kind) {
    case GeometryKind::Point: {
      if (g.Coordinates.empty()) return nullptr;
      auto pos = PositionOf(g.Coordinates.front());
      return pos ? GeometryObject("Point", PositionJson(*pos)) : nullptr;
    }
    case GeometryKind::MultiPoint: {
      auto positions = Positions(g.Coordinates);
      return positions ? GeometryObject("MultiPoint", PositionsJson(*positions)) : nullptr;
    }
    case GeometryKind::Line: {
      auto positions = Positions(g.Coordinates);
      if (!positions || positions->size() < 2) return nullptr;
      return GeometryObject("LineString", PositionsJson(*positions));
    }
    case GeometryKind::MultiLine: {
      auto lines = std::make_shared<support::JsonOutArray>();
      for (const auto& line : g.Lines) {
        auto positions = Positions(line);
        if (positions && positions->size() >= 2) lines->Items.push_back(PositionsJson(*positions));
      }
      if (lines->Items.empty()) return nullptr;
      return GeometryObject("MultiLineString", lines);
    }
    case GeometryKind::Polygon:
      return g.Polygons.empty() ? nullptr : GeometryObject("Polygon", PolygonJson(g.Polygons.front()));
    case GeometryKind::MultiPolygon: {
      auto polygons = std::make_shared<support::JsonOutArray>();
      for (const auto& polygon : g.Polygons) {
        if (JsonOutPtr p = PolygonJson(polygon)) polygons->Items.push_back(std::move(p));
      }
      if (polygons->Items.empty()) return nullptr;
      return GeometryObject("MultiPolygon", polygons);
    }
  }
  return nullptr;
}

support::Bytes GeoJsonFormat::Write(const geodata::ConversionResultSet& results, const geodata::FileWriteOptions&) {
  // The root's two members, "features" and "type", are written by hand in
  // their collation order, and each feature is serialised as soon as it is
  // made, so the value tree never holds more than one feature.
  std::string out = "{\n  \"features\" : [\n";
  // Counts the features written, not those visited; it decides where a comma goes and whether the
  // output is empty.
  std::size_t written = 0;
  results.ForEachCompleteFeature([&](const geodata::ConvertedFeature& feature) {
    JsonOutPtr geometry = MakeGeometryJson(feature.Geometry);
    // Leaves before anything is appended, or a comma would stand without a feature after it.
    if (!geometry) return;
    auto properties = std::make_shared<JsonSerializationObject>();
    properties->Set("name", feature.Source.Name);
    if (feature.Source.Layer) properties->Set("layer", *feature.Source.Layer);
    for (auto& [label, text] : results.Annotations(feature)) {
      properties->Set(geodata::ConversionResultSet::GisFieldName(label), std::move(text));
    }
    JsonSerializationObject object;
    object.Set("type", "Feature");
    object.Set("geometry", std::move(geometry));
    object.Set("properties", std::move(properties));
    if (written++ > 0) out += ",\n";
    out += "    ";
    object.Write(out, 2);
  });
  // Known only after the walk, since a feature may be complete and still give no geometry; the
  // text begun above is then dropped.
  if (written == 0) throw GeoFileException(GeoFileErrorKind::NothingWritable, "");
  out += "\n  ],\n  \"type\" : \"FeatureCollection\"\n}";
  return support::Bytes(out.begin(), out.end());
}

}  // namespace formats
