/*
 * Converts coordinate references to EPSG codes, CRS names and WKT1 text, and recognises them again
 * from codes and texts. Wkt builds its text from Name, GeogcsWkt and Epsg, and an auto zone needs
 * a resolved number before it can be written. CoordRefFromWkt tries the last EPSG clause first,
 * then searches an upper-cased copy for the datum and the zone. Both directions share DatumNames,
 * ZoneRoman and the code functions, so a change to one of these also changes which texts are
 * recognised. Apart from constants, the one shared state is the datum name table, built on first
 * use.
 */
#include "geodata/CrsWkt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "geodata/GaussKrugerProjection.h"
#include "support/FixedDecimal.h"
#include "support/StrictDouble.h"
#include "support/Text.h"

namespace geodata {
namespace {

// Matched exactly, in this case and without spaces, so EpsgInWkt searches the text before it is
// upper-cased.
constexpr std::string_view kAuthority = "AUTHORITY[\"EPSG\",\"";

// Rejects a number cast to ZoneKind from outside the enumeration. Without this, Name would treat
// such a kind as UTM through its default branch.
void CheckKind(ZoneKind kind) {
  auto k = static_cast<std::int32_t>(kind);
  if (k < 0 || k > 4) throw std::invalid_argument("zone kind out of range: " + std::to_string(k));
}

// The zone number a reference stands for: its own for a fixed zone, the
// resolved one for an auto zone.
std::optional<std::int32_t> ZoneNumberOf(const CoordRef& ref, std::optional<std::int32_t> resolved) {
  switch (ref.Zone.Kind) {
    case ZoneKind::Jp:
    case ZoneKind::Utm:
      return ref.Zone.Number;
    case ZoneKind::JpAuto:
    case ZoneKind::UtmAuto:
      return resolved;
    default:
      // Geographic references have no zone number.
      return std::nullopt;
  }
}

bool IsJgd2024Family(Datum d) {
  return d == Datum::Jgd2024 || d == Datum::Jgd2024B || d == Datum::Jgd2024C || d == Datum::Jgd2024D ||
         d == Datum::Jgd2024BC || d == Datum::Jgd2024BD;
}

std::optional<std::int32_t> GeographicCode(Datum datum) {
  switch (datum) {
    case Datum::Wgs84: return 4326;
    case Datum::Jgd2011: return 6668;
    case Datum::Jgd2000: return 4612;
    case Datum::Tokyo: return 4301;
    // The JGD2024 family has no code here, so GeogcsWkt leaves out the closing AUTHORITY clause
    // for it.
    default: return std::nullopt;
  }
}

// Plane zones have consecutive codes, so the zone number is added to a base: JGD2011 zone 9 gives
// 6668 + 9 = 6677. WGS 84 has no plane codes.
std::optional<std::int32_t> PlaneCode(Datum datum, std::int32_t n) {
  if (n < 1 || n > 19) return std::nullopt;
  switch (datum) {
    case Datum::Jgd2011: return 6668 + n;
    case Datum::Jgd2000: return 2442 + n;
    case Datum::Tokyo: return 30160 + n;
    default: return std::nullopt;
  }
}

// Here n is the full UTM zone number, so the base is offset accordingly: WGS 84 zone 54 gives
// 32600 + 54 = 32654, and JGD2011 zone 54 gives 6637 + 54 = 6691.
std::optional<std::int32_t> UtmCode(Datum datum, std::int32_t n) {
  if (n < 51 || n > 56) return std::nullopt;
  switch (datum) {
    case Datum::Wgs84: return 32600 + n;
    case Datum::Jgd2011: return n <= 55 ? std::optional<std::int32_t>(6637 + n) : std::nullopt;
    // EPSG has JGD2000 and JGD2011 UTM only for 51N to 55N; 3102 is another
    // datum's code (American Samoa 1962).
    case Datum::Jgd2000: return n <= 55 ? std::optional<std::int32_t>(3046 + n) : std::nullopt;
    default: return std::nullopt;
  }
}

// Counts a Japanese character in a display name as one unit, where its UTF-8 form takes three
// bytes.
std::size_t Utf16Length(std::string_view s) { return support::Utf8ToUtf16(s).size(); }

// The ten datums ordered for recognition by their quoted short names:
// longest first, so "JGD2024 (jgd2024bc…)" is tried before "JGD2024".
const std::vector<std::pair<Datum, std::string>>& QuotedShortNames() {
  static const std::vector<std::pair<Datum, std::string>> table = [] {
    std::vector<std::pair<Datum, std::string>> t;
    for (Datum d : DatumExtensions::All) {
      // The opening quote ties the match to the start of a quoted name. There is no closing quote,
      // so "JGD2011 also matches a projected name such as "JGD2011 / Japan Plane Rectangular CS
      // IX".
      t.emplace_back(d, "\"" + support::ToUpperInvariant(CrsWkt::DatumNames(d).first));
    }
    // The stable sort keeps the order of DatumExtensions::All among names of equal length, such as
    // JGD2011 and JGD2000.
    std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
      return Utf16Length(a.second) > Utf16Length(b.second);
    });
    return t;
  }();
  return table;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string RemoveAll(std::string_view text, std::string_view part) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(part, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    pos = at + part.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Expects upper-cased text. Quoted short names go first because they alone tell the JGD2024
// variants apart: these share one WKT datum name. The looser searches below can give no more than
// plain JGD2024.
std::optional<Datum> DatumInWkt(std::string_view upper) {
  for (const auto& [datum, quoted] : QuotedShortNames()) {
    if (Contains(upper, quoted)) return datum;
  }
  // Dropping underscores lets one search cover several spellings: GCS_JGD_2011 becomes GCSJGD2011,
  // which contains JGD2011. The long datum names are searched in the text that still has its
  // underscores.
  std::string stripped = RemoveAll(upper, "_");
  if (Contains(stripped, "JGD2024") || Contains(upper, "JAPANESE_GEODETIC_DATUM_2024")) return Datum::Jgd2024;
  if (Contains(stripped, "JGD2011") || Contains(upper, "JAPANESE_GEODETIC_DATUM_2011")) return Datum::Jgd2011;
  if (Contains(stripped, "JGD2000") || Contains(upper, "JAPANESE_GEODETIC_DATUM_2000")) return Datum::Jgd2000;
  if (Contains(upper, "TOKYO")) return Datum::Tokyo;
  // A TOWGS84 shift clause names no datum: any datum can carry one.
  std::string withoutShift = RemoveAll(upper, "TOWGS84");
  if (Contains(withoutShift, "WGS 84") || Contains(withoutShift, "WGS_1984") || Contains(withoutShift, "WGS84")) {
    return Datum::Wgs84;
  }
  return std::nullopt;
}

// Leading white space and byte-order marks, as editors and other programs
// leave them in .prj files.
std::string_view TrimLeadingBlanksAndBom(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t cp = support::NextCodePoint(text, next);
    if (cp != U'\uFEFF' && !support::IsWhiteSpace(cp)) break;
    pos = next;
  }
  return text.substr(pos);
}

// Reads a whole text as a decimal number. std::from_chars takes a minus but no plus, so one plus
// is removed first, and a second sign after it is refused. Empty text, trailing characters such as
// the space in "6677 ", and values beyond 32 bits give none.
std::optional<std::int32_t> ReadInt32(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int32_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Parameter over texts already upper-cased: the name is compared ignoring
// case, and the number text reads the same in either case.
std::optional<double> ParameterInUpper(std::string_view upperName, std::string_view upperText) {
  std::string needle = "PARAMETER[\"" + std::string(upperName) + "\",";
  // The first clause with this name is used. The needle includes the comma, so a space before the
  // comma prevents a match, while spaces and tabs around the value are trimmed.
  std::size_t at = upperText.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t begin = at + needle.size();
  std::size_t end = upperText.find_first_of("],", begin);
  std::string_view value = upperText.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return support::StrictDouble::Parse(value);
}

// Tries three sources in order, from the explicit zone name to the bare parameters. A source that
// is present but gives no valid zone falls through to the next one.
std::optional<CoordRef> ProjectedZone(Datum datum, std::string_view upper) {
  // a. The conventional name's Roman numeral.
  constexpr std::string_view kPlaneName = "JAPAN PLANE RECTANGULAR CS ";
  if (std::size_t at = upper.find(kPlaneName); at != std::string_view::npos) {
    std::size_t begin = at + kPlaneName.size(), end = begin;
    while (end < upper.size() && (upper[end] == 'I' || upper[end] == 'V' || upper[end] == 'X')) ++end;
    // The whole run of I, V and X is compared, so XII is not taken for X. A name ending in "auto"
    // gives an empty numeral and matches no zone.
    std::string_view numeral = upper.substr(begin, end - begin);
    for (std::int32_t n = 1; n <= 19; ++n) {
      if (numeral == CrsWkt::ZoneRoman(n)) return CoordRef{datum, Zone{ZoneKind::Jp, n}};
    }
  }
  // b. ESRI's "Japan_Zone_<n>".
  constexpr std::string_view kEsriName = "JAPAN_ZONE_";
  if (std::size_t at = upper.find(kEsriName); at != std::string_view::npos) {
    std::size_t begin = at + kEsriName.size(), end = begin;
    while (end < upper.size() && upper[end] >= '0' && upper[end] <= '9') ++end;
    auto n = ReadInt32(upper.substr(begin, end - begin));
    if (n && *n >= 1 && *n <= 19) return CoordRef{datum, Zone{ZoneKind::Jp, *n}};
  }
  // c. The projection's parameters.
  auto c = ParameterInUpper("CENTRAL_MERIDIAN", upper);
  if (!c) return std::nullopt;
  auto lat0 = ParameterInUpper("LATITUDE_OF_ORIGIN", upper);
  // A nonzero origin latitude points to a plane zone, since the UTM text written by Wkt has
  // latitude 0. Both coordinates must agree within 1e-6 degrees, which absorbs the rounding of
  // decimals such as 139.833333333333.
  if (lat0 && *lat0 != 0) {
    for (std::int32_t n = 1; n <= 19; ++n) {
      auto origin = GaussKrugerProjection::Origin(n);
      if (origin && std::fabs(origin->Latitude - *lat0) <= 1e-6 && std::fabs(origin->Longitude - *c) <= 1e-6) {
        return CoordRef{datum, Zone{ZoneKind::Jp, n}};
      }
    }
  }
  auto falseEasting = ParameterInUpper("FALSE_EASTING", upper);
  // A central meridian alone would also fit other transverse Mercator systems, so the text must
  // mention UTM or have a false easting of exactly 500000.
  if (Contains(upper, "UTM") || (falseEasting && *falseEasting == 500000)) {
    // Zones are 6 degrees wide and counted from 180 degrees west: for meridian 141, (141 + 180) /
    // 6 = 53.5, floored to 53, plus 1 gives zone 54. The range is checked as a double, before the
    // cast, so a huge value cannot overflow the integer.
    double zone = std::floor((*c + 180) / 6) + 1;
    if (zone >= 51 && zone <= 56) return CoordRef{datum, Zone{ZoneKind::Utm, static_cast<std::int32_t>(zone)}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> CrsWkt::Epsg(const CoordRef& ref, std::optional<std::int32_t> resolvedZone) {
  CheckKind(ref.Zone.Kind);
  if (IsJgd2024Family(ref.Datum)) return std::nullopt;
  if (ref.Zone.Kind == ZoneKind::Geographic) return GeographicCode(ref.Datum);
  auto n = ZoneNumberOf(ref, resolvedZone);
  if (!n) return std::nullopt;
  if (ref.Zone.Kind == ZoneKind::Jp || ref.Zone.Kind == ZoneKind::JpAuto) return PlaneCode(ref.Datum, *n);
  return UtmCode(ref.Datum, *n);
}

// Searches the same functions that Epsg uses, so the two directions agree without a second table.
// The result is a fixed zone or a geographic reference, not an auto zone; an unlisted code gives
// none.
std::optional<CoordRef> CrsWkt::CoordRefFromEpsg(std::int32_t code) {
  for (Datum d : {Datum::Wgs84, Datum::Jgd2011, Datum::Jgd2000, Datum::Tokyo}) {
    if (GeographicCode(d) == code) return CoordRef{d, Zone{ZoneKind::Geographic, 0}};
    for (std::int32_t n = 1; n <= 19; ++n) {
      if (PlaneCode(d, n) == code) return CoordRef{d, Zone{ZoneKind::Jp, n}};
    }
    for (std::int32_t n = 51; n <= 56; ++n) {
      if (UtmCode(d, n) == code) return CoordRef{d, Zone{ZoneKind::Utm, n}};
    }
  }
  return std::nullopt;
}

// The last clause counts because WKT1 puts an object's own AUTHORITY at its end, after those of
// its parts. In the text Wkt writes for JGD2011 plane zone 9, 6668 and the metre's 9001 come
// before 6677. A clause that is no number is passed over, and an unclosed one ends the search.
std::optional<std::int32_t> CrsWkt::EpsgInWkt(std::string_view text) {
  std::optional<std::int32_t> last;
  std::size_t pos = 0;
  while ((pos = text.find(kAuthority, pos)) != std::string_view::npos) {
    std::size_t begin = pos + kAuthority.size();
    std::size_t end = text.find('"', begin);
    if (end == std::string_view::npos) break;
    if (auto v = ReadInt32(text.substr(begin, end - begin))) last = v;
    pos = end;
  }
  return last;
}

// The short name goes into CRS names and the second one into the DATUM clause. DatumInWkt relies
// on the short names being distinct. A value outside the enumeration throws std::invalid_argument.
std::pair<std::string, std::string> CrsWkt::DatumNames(Datum datum) {
  switch (datum) {
    case Datum::Wgs84: return {"WGS 84", "WGS_1984"};
    case Datum::Jgd2024: return {"JGD2024", "Japanese_Geodetic_Datum_2024"};
    case Datum::Jgd2024B:
    case Datum::Jgd2024C:
    case Datum::Jgd2024D:
    case Datum::Jgd2024BC:
    case Datum::Jgd2024BD:
      return {"JGD2024 (" + std::string(DatumExtensions::DisplayName(datum)) + ")", "Japanese_Geodetic_Datum_2024"};
    case Datum::Jgd2011: return {"JGD2011", "Japanese_Geodetic_Datum_2011"};
    case Datum::Jgd2000: return {"JGD2000", "Japanese_Geodetic_Datum_2000"};
    case Datum::Tokyo: return {"Tokyo", "Tokyo"};
  }
  throw std::invalid_argument("datum out of range: " + std::to_string(static_cast<std::int32_t>(datum)));
}

std::string CrsWkt::ZoneRoman(std::int32_t number) {
  static constexpr std::array<std::string_view, 19> kRoman = {
      "I",  "II",  "III",  "IV",  "V",  "VI",  "VII",  "VIII",  "IX",  "X",
      "XI", "XII", "XIII", "XIV", "XV", "XVI", "XVII", "XVIII", "XIX"};
  if (number >= 1 && number <= 19) return std::string(kRoman[static_cast<std::size_t>(number - 1)]);
  return std::to_string(number);
}

// An auto zone without a resolved number is named "auto", as in "JGD2011 / UTM zone auto". The
// resolved number is ignored for a fixed zone.
std::string CrsWkt::Name(const CoordRef& ref, std::optional<std::int32_t> resolvedZone) {
  CheckKind(ref.Zone.Kind);
  std::string name = DatumNames(ref.Datum).first;
  auto n = ZoneNumberOf(ref, resolvedZone);
  switch (ref.Zone.Kind) {
    case ZoneKind::Geographic:
      return name;
    case ZoneKind::Jp:
    case ZoneKind::JpAuto:
      return name + " / Japan Plane Rectangular CS " + (n ? ZoneRoman(*n) : std::string("auto"));
    default:
      return name + " / UTM zone " + (n ? std::to_string(*n) + "N" : std::string("auto"));
  }
}

// The code is that of the geographic reference itself; without one, the last EPSG clause is the
// degree unit's 9122.
std::string CrsWkt::GeogcsWkt(Datum datum, std::optional<std::int32_t> code) {
  auto [shortName, wktName] = DatumNames(datum);
  std::string s = "GEOGCS[\"" + shortName + "\",DATUM[\"" + wktName + "\",";
  if (datum == Datum::Tokyo) {
    s += "SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\",\"7004\"]]";
    s += ",TOWGS84[-146.414,507.337,680.507,0,0,0,0]";
  } else if (datum == Datum::Wgs84) {
    s += "SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]]";
  } else {
    s += "SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]]";
    s += ",TOWGS84[0,0,0,0,0,0,0]";
  }
  s += "],";
  s += "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],";
  s += "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]";
  if (code) s += ",AUTHORITY[\"EPSG\",\"" + std::to_string(*code) + "\"]";
  s += "]";
  return s;
}

std::string CrsWkt::Fmt(double value) {
  std::string s = support::FormatFixed(value, 12);
  // Zeros are removed only after a decimal point has been found, so the zeros of a whole number
  // stay: 36.000000000000 becomes 36.
  if (s.find('.') != std::string::npos) {
    while (s.ends_with('0')) s.pop_back();
    if (s.ends_with('.')) s.pop_back();
  }
  return s;
}

std::optional<std::string> CrsWkt::Wkt(const CoordRef& ref, std::optional<std::int32_t> resolvedZone) {
  CheckKind(ref.Zone.Kind);
  std::string g = GeogcsWkt(ref.Datum, GeographicCode(ref.Datum));
  if (ref.Zone.Kind == ZoneKind::Geographic) return g;
  auto n = ZoneNumberOf(ref, resolvedZone);
  if (!n) return std::nullopt;

  // Passing n gives Name a resolved zone, so "auto" does not get into the WKT text.
  std::string s = "PROJCS[\"" + Name(ref, n) + "\"," + g + ",PROJECTION[\"Transverse_Mercator\"],";
  if (ref.Zone.Kind == ZoneKind::Jp || ref.Zone.Kind == ZoneKind::JpAuto) {
    auto origin = GaussKrugerProjection::Origin(*n);
    if (!origin) return std::nullopt;
    s += "PARAMETER[\"latitude_of_origin\"," + Fmt(origin->Latitude) + "],";
    s += "PARAMETER[\"central_meridian\"," + Fmt(origin->Longitude) + "],";
    s += "PARAMETER[\"scale_factor\",0.9999],";
    s += "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],";
    s += "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"X\",NORTH],AXIS[\"Y\",EAST]";
  } else {
    s += "PARAMETER[\"latitude_of_origin\",0],";
    // The inverse of the zone formula in ProjectedZone: zone 54 gives 6 * 54 - 183 = 141.
    s += "PARAMETER[\"central_meridian\"," + Fmt(6.0 * *n - 183) + "],";
    s += "PARAMETER[\"scale_factor\",0.9996],";
    s += "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],";
    s += "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]";
  }
  // Must stay the last clause, because EpsgInWkt takes the last one as the code of the whole text.
  // Without a code the last is the metre's 9001, which CoordRefFromEpsg does not know, so reading
  // falls back to the names.
  if (auto code = Epsg(ref, resolvedZone)) s += ",AUTHORITY[\"EPSG\",\"" + std::to_string(*code) + "\"]";
  s += "]";
  return s;
}

std::optional<CoordRef> CrsWkt::CoordRefFromWkt(std::string_view text) {
  text = TrimLeadingBlanksAndBom(text);
  // A code that is absent or unknown is no failure; the names and parameters are tried next.
  if (auto code = EpsgInWkt(text)) {
    if (auto ref = CoordRefFromEpsg(*code)) return ref;
  }
  std::string upper = support::ToUpperInvariant(text);
  auto datum = DatumInWkt(upper);
  if (!datum) return std::nullopt;
  // Compound (COMPD_CS) and WKT2 texts hold their projected part further in;
  // only a text without any projected part is geographic.
  bool projected = Contains(upper, "PROJCS[") || Contains(upper, "PROJCRS[") || Contains(upper, "PROJECTEDCRS[");
  if (!projected) return CoordRef{*datum, Zone{ZoneKind::Geographic, 0}};
  return ProjectedZone(*datum, upper);
}

// Upper-cases both texts on each call. ProjectedZone, which reads several parameters from one
// text, calls ParameterInUpper directly instead.
std::optional<double> CrsWkt::Parameter(std::string_view name, std::string_view text) {
  return ParameterInUpper(support::ToUpperInvariant(name), support::ToUpperInvariant(text));
}

}  // namespace geodata
