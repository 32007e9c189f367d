/*
 * Turns the raw texts of a sidecar into typed references, datums, encodings and flags, and turns a
 * typed reference back into texts. Derived values are worked out from the stored texts on each
 * call, and no method here changes the sidecar it is called on. Reading runs from DatumFrom
 * through CoordRef to ResolvedCoordRef, which refines a plain JGD2024 with the variant named in
 * the note. Writing runs through CrsFields and WithVariantNote, whose wording has to stay within
 * what the two note patterns accept, or the variant is lost on the next read.
 */
#include "geodata/CrsSidecar.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "geodata/CrsWkt.h"
#include "geodata/GeoMath.h"
#include "support/Text.h"

namespace geodata {
namespace {

// Drops the ASCII space alone; a tab or a full-width space stays and makes the later name
// comparison fail.
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// Works byte by byte, which cannot split a UTF-8 character as long as both characters are ASCII.
std::string ReplaceAll(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

// Plain Jgd2024 is not a variant: it needs no note, because its own name says everything.
bool IsJgd2024Variant(Datum d) {
  return d == Datum::Jgd2024B || d == Datum::Jgd2024C || d == Datum::Jgd2024D || d == Datum::Jgd2024BC ||
         d == Datum::Jgd2024BD;
}

// The enumeration can hold any 32-bit number after a cast, so the range is tested before the
// switches. The upper bound 4 has to move with the last enumerator.
void CheckItem(AdditionalInfoItem item) {
  auto v = static_cast<std::int32_t>(item);
  if (v < 0 || v > 4) throw std::invalid_argument("additional information item out of range: " + std::to_string(v));
}

// The two variant-note patterns, compiled once; every call makes its own
// matcher, so any thread may use them.
constexpr char16_t kVariantPattern[] =
    u"(?:^|。)\\s*(?:(?:Tovrel|JP-Plenvar Pro)\\s*)?補正系[:：]\\s*(jgd2024(?:bc|bd|b|c|d))";
// Unlike the first pattern, this one looks back at the preceding "。" without consuming it and
// takes the rest of its own sentence, so removing the match turns "A。補正系: JGD2024B。C" into "A。C".
// In both patterns bc and bd stand before b, otherwise "jgd2024bc" would match as b. The ^ is the
// start of the whole note, not of each line.
constexpr char16_t kVariantSentencePattern[] =
    u"(?:^|(?<=。))\\s*(?:(?:Tovrel|JP-Plenvar Pro)\\s*)?補正系[:：]\\s*jgd2024(?:bc|bd|b|c|d)[^。]*。?";

// A failure here means a broken literal, not bad user input, hence logic_error. Thrown while a
// static below is being initialised, it leaves that static unset, and the next call tries again.
const icu::RegexPattern& Compiled(const char16_t* source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  icu::RegexPattern* p =
      icu::RegexPattern::compile(icu::UnicodeString(source), UREGEX_CASE_INSENSITIVE, parseError, status);
  if (U_FAILURE(status) || p == nullptr) throw std::logic_error("variant note pattern does not compile");
  return *p;  // lives for the whole run
}

const icu::RegexPattern& VariantPattern() {
  static const icu::RegexPattern& p = Compiled(kVariantPattern);
  return p;
}

const icu::RegexPattern& VariantSentencePattern() {
  static const icu::RegexPattern& p = Compiled(kVariantSentencePattern);
  return p;
}

// ICU replaces malformed UTF-8 with U+FFFD, so such bytes do not survive a trip through
// WithVariantNote.
icu::UnicodeString FromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

std::string ToUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Absent means no value at all: an empty string counts as present and is not filled.
template <class T>
void FillAbsent(std::optional<T>& mine, const std::optional<T>& theirs) {
  if (!mine) mine = theirs;
}

}  // namespace

// Written out because the offset is compared by GeoMath::SameNumber instead of the built-in ==.
// The defaulted comparison of CrsSidecar and SameItem both rely on it, so a new field must be
// added here by hand.
bool CrsSidecar::HeightSection::operator==(const HeightSection& o) const {
  return Datum == o.Datum && Geoid == o.Geoid && Column == o.Column && GeoMath::SameNumber(OffsetToTP, o.OffsetToTP);
}

bool CrsSidecar::KnownPoint::operator==(const KnownPoint& o) const {
  return name == o.name && GeoMath::SameNumber(x, o.x) && GeoMath::SameNumber(y, o.y) && GeoMath::SameNumber(lat, o.lat) &&
         GeoMath::SameNumber(lon, o.lon) && GeoMath::SameNumber(X_public, o.X_public) && GeoMath::SameNumber(Y_public, o.Y_public);
}

// Works on a copy; a null other returns that copy unchanged.
CrsSidecar CrsSidecar::Merging(const CrsSidecar* other) const {
  CrsSidecar m = Clone();
  if (other == nullptr) return m;
  FillAbsent(m.File, other->File);
  FillAbsent(m.Encoding, other->Encoding);
  FillAbsent(m.Note, other->Note);
  FillAbsent(m.KnownPoints, other->KnownPoints);
  // Axis and KnownPoints are taken whole or not at all, while Height and Epoch below are filled
  // field by field.
  FillAbsent(m.Axis, other->Axis);

  if (!m.Crs) {
    m.Crs = other->Crs;
  } else if (IsLocalCRS() && other->Crs &&
             support::ToLowerInvariant(other->Crs->System.value_or("")) != "local") {
    // A local grid gives way to the public reference it is aligned to.
    m.Crs = other->Crs;
  } else if (other->Crs && other->Crs->Datum == m.Crs->Datum) {
    // Gaps are filled just when both datum texts are identical, letter case included. Otherwise a
    // zone stated for Tokyo could end up beside JGD2011 and describe a place neither sidecar
    // meant.
    FillAbsent(m.Crs->System, other->Crs->System);
    FillAbsent(m.Crs->Zone, other->Crs->Zone);
    FillAbsent(m.Crs->Epsg, other->Crs->Epsg);
  }

  if (!m.Height) {
    m.Height = other->Height;
  } else if (other->Height) {
    FillAbsent(m.Height->Datum, other->Height->Datum);
    FillAbsent(m.Height->Geoid, other->Height->Geoid);
    FillAbsent(m.Height->Column, other->Height->Column);
    FillAbsent(m.Height->OffsetToTP, other->Height->OffsetToTP);
  }

  if (!m.Epoch) {
    m.Epoch = other->Epoch;
  } else if (other->Epoch) {
    FillAbsent(m.Epoch->GeodeticResults, other->Epoch->GeodeticResults);
    FillAbsent(m.Epoch->SurveyDate, other->Epoch->SurveyDate);
    FillAbsent(m.Epoch->HeightRev, other->Epoch->HeightRev);
    FillAbsent(m.Epoch->Pos2jgd, other->Epoch->Pos2jgd);
  }
  return m;
}

// Needs a known datum, a known system and a zone in range: "JGD2011" with "plane_rectangular" and
// 9 gives Jp zone 9, while 20 gives none. A geographic system ignores the zone, a local one gives
// none, and the stated Epsg is not consulted.
std::optional<geodata::CoordRef> CrsSidecar::CoordRef() const {
  if (!Crs) return std::nullopt;
  auto datum = DatumFrom(Crs->Datum);
  if (!datum) return std::nullopt;
  std::string system = support::ToLowerInvariant(Crs->System.value_or(""));
  std::optional<geodata::Zone> zone;
  if (system == "geographic") {
    zone = geodata::Zone{ZoneKind::Geographic, 0};
  } else if (system == "plane_rectangular") {
    if (Crs->Zone && *Crs->Zone >= 1 && *Crs->Zone <= 19) zone = geodata::Zone{ZoneKind::Jp, *Crs->Zone};
  } else if (system == "utm") {
    if (Crs->Zone && *Crs->Zone >= 51 && *Crs->Zone <= 56) zone = geodata::Zone{ZoneKind::Utm, *Crs->Zone};
  }
  if (!zone) return std::nullopt;
  geodata::CoordRef ref{*datum, *zone};
  if (!ref.IsValidCombination()) return std::nullopt;
  return ref;
}

// The note counts just for a plain JGD2024; beside any other datum a variant sentence is ignored.
std::optional<geodata::CoordRef> CrsSidecar::ResolvedCoordRef() const {
  auto ref = CoordRef();
  if (!ref || ref->Datum != Datum::Jgd2024) return ref;
  auto variant = VariantFromNote(Note);
  if (!variant) return ref;
  geodata::CoordRef replaced{*variant, ref->Zone};
  // A variant that does not go with this zone is dropped and the plain reference stays, so a note
  // cannot make a valid reference vanish.
  return replaced.IsValidCombination() ? replaced : *ref;
}

bool CrsSidecar::IsLocalCRS() const {
  return Crs && Crs->System && support::ToLowerInvariant(*Crs->System) == "local";
}

// Letter case and spaces do not matter: "North, East" gives true, "lon,lat" false, and an order
// such as "x,y" none.
std::optional<bool> CrsSidecar::AxisNorthFirst() const {
  if (!Axis || !Axis->Order) return std::nullopt;
  std::string order = support::ToLowerInvariant(RemoveBlanks(*Axis->Order));
  if (order == "north,east" || order == "lat,lon") return true;
  if (order == "east,north" || order == "lon,lat") return false;
  return std::nullopt;
}

// An unknown order on either side counts as no difference.
bool CrsSidecar::AxisOrderDiffers(std::optional<bool> nativeNorthFirst) const {
  auto stated = AxisNorthFirst();
  return nativeNorthFirst && stated && *nativeNorthFirst != *stated;
}

// Asks for no system or zone, so it still answers for a local grid where CoordRef gives none.
std::optional<geodata::Datum> CrsSidecar::DatumOnly() const {
  if (!Crs) return std::nullopt;
  return DatumFrom(Crs->Datum);
}

// Any text other than empty, "none" or "ellipsoidal" counts as orthometric, including names this
// code does not know.
std::optional<geodata::HeightDatum> CrsSidecar::HeightDatum() const {
  if (!Height || !Height->Datum) return std::nullopt;
  std::string d = support::ToUpperInvariant(*Height->Datum);
  if (d.empty() || d == "NONE") return std::nullopt;
  if (d == "ELLIPSOIDAL") return geodata::HeightDatum::Ellipsoidal;
  return geodata::HeightDatum::Orthometric;
}

// An offset stated beside TP, ellipsoidal or none is ignored, as is one without a datum text. For
// other datums a missing offset reads as 0.
double CrsSidecar::HeightOffsetToTP() const {
  if (!Height || !Height->Datum) return 0;
  std::string d = support::ToUpperInvariant(*Height->Datum);
  if (d == "TP" || d == "ELLIPSOIDAL" || d == "NONE") return 0;
  return Height->OffsetToTP.value_or(0);
}

std::optional<geodata::GeoidModel> CrsSidecar::GeoidModel() const {
  if (!Height || !Height->Geoid) return std::nullopt;
  if (*Height->Geoid == "2011") return geodata::GeoidModel::Geoid2011;
  if (*Height->Geoid == "2024") return geodata::GeoidModel::Geoid2024;
  return std::nullopt;
}

// Hyphens become underscores first, so "Shift-JIS" and "shift_jis" both compare as SHIFT_JIS. The
// names with BOM give the same encoding as plain UTF-8.
std::optional<support::TextEncoding> CrsSidecar::StringEncoding() const {
  if (!Encoding) return std::nullopt;
  std::string e = ReplaceAll(support::ToUpperInvariant(*Encoding), '-', '_');
  if (e == "SJIS" || e == "CP932" || e == "SHIFT_JIS" || e == "WINDOWS_31J") return support::TextEncodings::Cp932();
  if (e == "UTF8" || e == "UTF_8" || e == "UTF8_BOM" || e == "UTF_8_BOM") return support::TextEncodings::Utf8();
  return std::nullopt;
}

// Repeats the Shift_JIS names of StringEncoding; a name added to one list belongs in the other
// too.
bool CrsSidecar::EncodingIsShiftJis() const {
  if (!Encoding) return false;
  std::string e = ReplaceAll(support::ToUpperInvariant(*Encoding), '-', '_');
  return e == "SJIS" || e == "CP932" || e == "SHIFT_JIS" || e == "WINDOWS_31J";
}

// A section can be present and still not count: a height needs its datum and an epoch its geodetic
// results, so a height with just a column name is not held.
bool CrsSidecar::Holds(AdditionalInfoItem item) const {
  CheckItem(item);
  switch (item) {
    case AdditionalInfoItem::Crs: return Crs.has_value();
    case AdditionalInfoItem::Axis: return Axis.has_value();
    case AdditionalInfoItem::Height: return Height && Height->Datum;
    case AdditionalInfoItem::Epoch: return Epoch && Epoch->GeodeticResults;
    case AdditionalInfoItem::Encoding: return Encoding.has_value();
  }
  return false;
}

// Compares the stored texts, not their meaning: "JGD2011" and "jgd2011" differ. An item absent on
// both sides is the same, but a null other never is. The item is checked before the null test, so
// a bad one throws either way.
bool CrsSidecar::SameItem(const CrsSidecar* other, AdditionalInfoItem item) const {
  CheckItem(item);
  if (other == nullptr) return false;
  switch (item) {
    case AdditionalInfoItem::Crs: return Crs == other->Crs;
    case AdditionalInfoItem::Axis: return Axis == other->Axis;
    case AdditionalInfoItem::Height: return Height == other->Height;
    case AdditionalInfoItem::Epoch: return Epoch == other->Epoch;
    case AdditionalInfoItem::Encoding: return Encoding == other->Encoding;
  }
  return false;
}

// Accepts "jgd 2011" as JGD2011. Variant names such as "JGD2024B" are refused here; they are read
// from the note alone.
std::optional<geodata::Datum> CrsSidecar::DatumFrom(std::string_view text) {
  std::string t = RemoveBlanks(support::ToUpperInvariant(text));
  if (t == "WGS84" || t == "WGS_1984") return geodata::Datum::Wgs84;
  if (t == "JGD2024") return geodata::Datum::Jgd2024;
  if (t == "JGD2011") return geodata::Datum::Jgd2011;
  if (t == "JGD2000") return geodata::Datum::Jgd2000;
  if (t == "TOKYO" || t == "TOKYO97" || t == "旧日本測地系") return geodata::Datum::Tokyo;
  return std::nullopt;
}

// Takes the first variant sentence of the note. A failure inside ICU counts as no variant, not as
// an error.
std::optional<geodata::Datum> CrsSidecar::VariantFromNote(const std::optional<std::string>& note) {
  if (!note || note->empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString input = FromUtf8(*note);
  // The matcher keeps a reference to input, which therefore has to be a named variable that
  // outlives it.
  std::unique_ptr<icu::RegexMatcher> m(VariantPattern().matcher(input, status));
  if (U_FAILURE(status) || !m) return std::nullopt;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString captured = m->group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  // The pattern ignores letter case, so the captured name is lowered before the lookup.
  return DatumExtensions::FromRawValue(support::ToLowerInvariant(ToUtf8(captured)));
}

// Compares the system exactly as given, so callers pass it in lower case, as CrsFields does. Zones
// have the same limits as in CoordRef.
std::optional<std::int32_t> CrsSidecar::Epsg(geodata::Datum datum, std::string_view system,
                                             std::optional<std::int32_t> zone) {
  if (system == "geographic") return CrsWkt::Epsg(geodata::CoordRef{datum, geodata::Zone{ZoneKind::Geographic, 0}});
  if (!zone) return std::nullopt;
  if (system == "plane_rectangular") {
    if (*zone < 1 || *zone > 19) return std::nullopt;
    return CrsWkt::Epsg(geodata::CoordRef{datum, geodata::Zone{ZoneKind::Jp, *zone}});
  }
  if (system == "utm") {
    if (*zone < 51 || *zone > 56) return std::nullopt;
    return CrsWkt::Epsg(geodata::CoordRef{datum, geodata::Zone{ZoneKind::Utm, *zone}});
  }
  return std::nullopt;
}

// The caller's model counts for WGS84 alone; for other datums the datum itself decides.
geodata::GeoidModel CrsSidecar::OutputGeoidModel(geodata::Datum datum, geodata::GeoidModel model) {
  return datum == geodata::Datum::Wgs84 ? model : DatumExtensions::GeoidModel(datum);
}

// The reverse of CoordRef: its datum and system texts are ones that DatumFrom and CoordRef read
// back.
std::pair<CrsSidecar::CRS, std::optional<std::string>> CrsSidecar::CrsFields(
    const geodata::CoordRef& ref, std::optional<std::int32_t> resolvedZone) {
  CRS crs;
  std::optional<std::string> note;
  switch (ref.Datum) {
    case geodata::Datum::Wgs84: crs.Datum = "WGS84"; break;
    case geodata::Datum::Jgd2011: crs.Datum = "JGD2011"; break;
    case geodata::Datum::Jgd2000: crs.Datum = "JGD2000"; break;
    case geodata::Datum::Tokyo: crs.Datum = "Tokyo"; break;
    default:
      // A variant is stored as its parent datum, since DatumFrom knows no variant names; the note
      // carries the difference.
      crs.Datum = "JGD2024";
      if (IsJgd2024Variant(ref.Datum)) note = "Tovrel 補正系: " + std::string(DatumExtensions::DisplayName(ref.Datum));
      break;
  }
  switch (ref.Zone.Kind) {
    case ZoneKind::Geographic: crs.System = "geographic"; break;
    case ZoneKind::Jp: crs.System = "plane_rectangular"; crs.Zone = ref.Zone.Number; break;
    // An automatic kind has no number of its own. Without a resolved zone both Zone and Epsg stay
    // empty.
    case ZoneKind::JpAuto: crs.System = "plane_rectangular"; crs.Zone = resolvedZone; break;
    case ZoneKind::Utm: crs.System = "utm"; crs.Zone = ref.Zone.Number; break;
    case ZoneKind::UtmAuto: crs.System = "utm"; crs.Zone = resolvedZone; break;
    default:
      throw std::invalid_argument("zone kind out of range: " + std::to_string(static_cast<std::int32_t>(ref.Zone.Kind)));
  }
  // The datum is read back from the text just written, so Jgd2024B gets the code of plain JGD2024,
  // matching what the section says.
  if (auto datum = DatumFrom(crs.Datum)) crs.Epsg = Epsg(*datum, *crs.System, crs.Zone);
  return {crs, note};
}

// Removes old variant sentences before adding the new one, so repeated calls do not pile them up.
// For a datum that is no variant, "補正系: JGD2024B。現場A" becomes "現場A".
std::optional<std::string> CrsSidecar::WithVariantNote(const std::optional<std::string>& note,
                                                       geodata::Datum datum) {
  std::string rest;
  if (note && !note->empty()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = FromUtf8(*note);
    std::unique_ptr<icu::RegexMatcher> m(VariantSentencePattern().matcher(input, status));
    // Starts as the full note, so a failing ICU call keeps the user's text instead of losing it.
    icu::UnicodeString replaced = input;
    if (U_SUCCESS(status) && m) {
      icu::UnicodeString r = m->replaceAll(icu::UnicodeString(), status);
      if (U_SUCCESS(status)) replaced = r;
    }
    rest = std::string(support::TrimWhiteSpace(ToUtf8(replaced)));
  }
  if (IsJgd2024Variant(datum)) {
    std::string sentence = "補正系: " + std::string(DatumExtensions::DisplayName(datum));
    // The sentence goes first, where the ^ of the patterns finds it whatever punctuation the
    // user's text has.
    rest = rest.empty() ? sentence : sentence + "。" + rest;
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace geodata
