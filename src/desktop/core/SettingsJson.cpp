/*
 * Turns JSON text into setter calls on AppSettings and writes the settings back as text assembled
 * by hand. Read parses the whole text into a tree first, then looks up each known name and
 * converts it through typed helpers that throw with the member's path on a mismatch. Write does
 * not use the JSON library: Line lays out one member, and Quote escapes text through NextCodePoint
 * and AppendEscape. The names in Read and Write must agree, or a saved value would be ignored on
 * the next load. Members that Read does not know are not kept, so the next Write drops them.
 */
#include "desktop/core/SettingsJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "desktop/core/AppSettings.h"

namespace desktop::SettingsJson {
namespace {

using Json = nlohmann::ordered_json;

// Int32 ends in this call without a return after it, which is why the function is marked
// [[noreturn]].
[[noreturn]] void WrongType(std::string_view path, std::string_view type) {
  throw std::runtime_error("The JSON value at $." + std::string(path) + " could not be converted to " +
                           std::string(type) + ".");
}

// The pointer leads into the parsed tree and is good only while that tree lives. An absent member
// gives nullptr, whereas a member set to null gives a pointer to a null value, and some callers
// treat the two differently.
const Json* Member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A text member; none for null.
std::optional<std::string> Text(const Json& value, std::string_view path) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) WrongType(path, "a text");
  return value.get<std::string>();
}

std::int32_t Int32(const Json& value, std::string_view path) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Unsigned is asked first because is_number_integer is also true for unsigned values. The parser
  // stores 5 as unsigned and -5 as signed; 5.0 is a float and takes neither branch, and 2147483648
  // is one above kMax and falls through to the error.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= kMin && number <= kMax) return static_cast<std::int32_t>(number);
  }
  WrongType(path, "a 32-bit integer");
}

bool Boolean(const Json& value, std::string_view path) {
  if (!value.is_boolean()) WrongType(path, "a truth value");
  return value.get<bool>();
}

// Null keeps the member's default (a text member never holds none).
void ReadText(const Json& object, const char* name, AppSettings& settings,
              void (AppSettings::*setter)(const std::string&)) {
  if (const Json* value = Member(object, name)) {
    if (auto text = Text(*value, name)) (settings.*setter)(*text);
  }
}

void ReadInt(const Json& object, const char* name, AppSettings& settings, void (AppSettings::*setter)(std::int32_t)) {
  // An absent member leaves the setting alone, but null is no integer and makes Int32 throw,
  // unlike in ReadText.
  if (const Json* value = Member(object, name)) (settings.*setter)(Int32(*value, name));
}

void ReadBool(const Json& object, const char* name, AppSettings& settings, void (AppSettings::*setter)(bool)) {
  if (const Json* value = Member(object, name)) (settings.*setter)(Boolean(*value, name));
}

// Starts from a default entry and overwrites only the texts that are present and not null. The
// path is carried along so that an error names the full place, down to the format's key and the
// field.
SidecarDefaults ReadEntry(const Json& object, const std::string& path) {
  SidecarDefaults entry;
  const auto text = [&](const char* name, std::string& field) {
    if (const Json* value = Member(object, name)) {
      if (auto read = Text(*value, path + "." + name)) field = *read;
    }
  };
  text("SurveyDate", entry.SurveyDate);
  text("HeightRev", entry.HeightRev);
  text("Note", entry.Note);
  // Null counts as absent here, because Boolean on its own would throw for it.
  if (const Json* value = Member(object, "WritesSidecar"); value != nullptr && !value->is_null()) {
    entry.WritesSidecar = Boolean(*value, path + ".WritesSidecar");
  }
  return entry;
}

// Collects the entries in a local map and assigns it last, so a wrong type in one entry throws
// before the settings' map is touched. An absent or null member keeps the present map, while an
// empty object replaces it.
void ReadSidecarDefaults(const Json& object, AppSettings& settings) {
  const Json* value = Member(object, "OutputSidecarDefaults");
  if (value == nullptr || value->is_null()) return;
  if (!value->is_object()) WrongType("OutputSidecarDefaults", "a map");
  SidecarDefaultsMap map;
  for (const auto& [key, entry] : value->items()) {
    const std::string path = "OutputSidecarDefaults." + key;
    if (entry.is_null()) continue;  // no remembered values for that format
    if (!entry.is_object()) WrongType(path, "SidecarDefaults");
    map.Set(key, ReadEntry(entry, path));
  }
  settings.OutputSidecarDefaults = std::move(map);
}

// --- Writing -------------------------------------------------------------

void AppendEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The next code point of the UTF-8 text at i (advanced); U+FFFD for a byte
// that starts no valid sequence.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // The lead byte fixes the length, the first payload bits and the smallest value that length may
  // encode. 80 to C1 and F5 to FF match no branch and leave length at 0.
  const unsigned char lead = byte(i);
  int length = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  }
  // Checked before the loop, so a sequence cut off by the end of the text is not read beyond it.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // Each continuation byte adds six bits: for E6 9E 9A, cp starts at 0x6, becomes 0x19E and ends
  // as 0x679A.
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Only the lead is skipped, as the offending byte may begin a character of its own: E3 41
      // gives U+FFFD and then A.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // min catches overlong forms: E0 80 AF would decode to 0x2F, below 0x800. An encoded surrogate
  // such as ED A0 80 gives three U+FFFD, since the scan resumes right after the lead and the other
  // two bytes start nothing.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

// The value goes out as it stands, so it must already be JSON text; callers quote strings first. A
// value that spans lines must bring the indent of its inner lines itself.
void Line(std::string& out, int level, std::string_view name, std::string_view value, bool last) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out += Quote(name);
  out += ": ";
  out += value;
  if (!last) out += ',';
  out += '\n';
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// Each entry's body is built first and then handed to Line as a value at level 2. The closing
// braces are indented by hand, four and two spaces, so they must change together with the levels.
std::string SidecarDefaultsObject(const SidecarDefaultsMap& map) {
  if (map.Empty()) return "{}";
  std::string out = "{\n";
  const auto& entries = map.Entries();
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const SidecarDefaults& entry = entries[n].second;
    std::string body = "{\n";
    Line(body, 3, "SurveyDate", Quote(entry.SurveyDate), false);
    Line(body, 3, "HeightRev", Quote(entry.HeightRev), false);
    // Note ends the object, without a comma, when WritesSidecar holds no value; that member is
    // then left out rather than written as null.
    Line(body, 3, "Note", Quote(entry.Note), !entry.WritesSidecar.has_value());
    if (entry.WritesSidecar) Line(body, 3, "WritesSidecar", Bool(*entry.WritesSidecar), true);
    body += "    }";
    Line(out, 2, entries[n].first, body, n + 1 == entries.size());
  }
  out += "  }";
  return out;
}

}  // namespace

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    // Advances i by at least one byte per call, so the loop also ends on malformed input.
    const std::uint32_t cp = NextCodePoint(utf8, i);
    switch (cp) {
      // These continue statements belong to the for loop and skip the range test below, which
      // would let a bare backslash through as printable ASCII.
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '"': case '&': case '\'': case '+': case '<': case '>': case '`':
        AppendEscape(out, cp);
        continue;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      AppendEscape(out, cp);
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its low ten bits,
      // 0x200, give DE00.
      AppendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  out += '"';
  return out;
}

// The text is parsed in full before a setter runs, so a syntax error changes nothing. Members are
// then applied one by one, so a wrong type further down throws with the earlier members already
// set.
bool Read(std::string_view text, AppSettings& settings) {
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  if (root.is_null()) return false;
  if (!root.is_object()) throw std::runtime_error("The JSON value could not be converted to AppSettings.");
  ReadText(root, "CoordinateDisplayMode", settings, &AppSettings::SetCoordinateDisplayMode);
  ReadText(root, "GeoidModel", settings, &AppSettings::SetGeoidModel);
  // Here and for LastFolder null is passed on to the setter as nullopt, where ReadText would skip
  // it.
  if (const Json* value = Member(root, "Pos2JgdVersion")) settings.SetPos2JgdVersion(Text(*value, "Pos2JgdVersion"));
  ReadText(root, "MapMode", settings, &AppSettings::SetMapMode);
  ReadText(root, "SimulationPresetId", settings, &AppSettings::SetSimulationPresetId);
  ReadText(root, "MapSecondDatum", settings, &AppSettings::SetMapSecondDatum);
  ReadText(root, "MapSecondZone", settings, &AppSettings::SetMapSecondZone);
  ReadBool(root, "MapTrackingEnabled", settings, &AppSettings::SetMapTrackingEnabled);
  ReadInt(root, "MapStyleIndex", settings, &AppSettings::SetMapStyleIndex);
  ReadInt(root, "MapMaxItems", settings, &AppSettings::SetMapMaxItems);
  ReadInt(root, "LatLonDecimals", settings, &AppSettings::SetLatLonDecimals);
  ReadInt(root, "XyDecimals", settings, &AppSettings::SetXyDecimals);
  ReadInt(root, "DefaultZone", settings, &AppSettings::SetDefaultZone);
  ReadBool(root, "WriteSidecar", settings, &AppSettings::SetWriteSidecar);
  if (const Json* value = Member(root, "LastFolder")) settings.SetLastFolder(Text(*value, "LastFolder"));
  ReadText(root, "Theme", settings, &AppSettings::SetTheme);
  ReadBool(root, "DxfXAxisNorth", settings, &AppSettings::SetDxfXAxisNorth);
  ReadSidecarDefaults(root, settings);
  return true;
}

std::string Write(const AppSettings& s) {
  std::string out = "{\n";
  Line(out, 1, "CoordinateDisplayMode", Quote(s.CoordinateDisplayMode()), false);
  Line(out, 1, "GeoidModel", Quote(s.GeoidModel()), false);
  Line(out, 1, "Pos2JgdVersion", Quote(s.Pos2JgdVersion()), false);
  Line(out, 1, "MapMode", Quote(s.MapMode()), false);
  Line(out, 1, "SimulationPresetId", Quote(s.SimulationPresetId()), false);
  Line(out, 1, "MapSecondDatum", Quote(s.MapSecondDatum()), false);
  Line(out, 1, "MapSecondZone", Quote(s.MapSecondZone()), false);
  Line(out, 1, "MapTrackingEnabled", Bool(s.MapTrackingEnabled()), false);
  Line(out, 1, "MapStyleIndex", std::to_string(s.MapStyleIndex()), false);
  Line(out, 1, "MapMaxItems", std::to_string(s.MapMaxItems()), false);
  Line(out, 1, "LatLonDecimals", std::to_string(s.LatLonDecimals()), false);
  Line(out, 1, "XyDecimals", std::to_string(s.XyDecimals()), false);
  Line(out, 1, "DefaultZone", std::to_string(s.DefaultZone()), false);
  Line(out, 1, "WriteSidecar", Bool(s.WriteSidecar()), false);
  // Left out when there is no folder. The commas still come out right because
  // OutputSidecarDefaults is written unconditionally as the last member; a new member belongs
  // before it.
  if (s.LastFolder()) Line(out, 1, "LastFolder", Quote(*s.LastFolder()), false);
  Line(out, 1, "Theme", Quote(s.Theme()), false);
  Line(out, 1, "DxfXAxisNorth", Bool(s.DxfXAxisNorth()), false);
  Line(out, 1, "OutputSidecarDefaults", SidecarDefaultsObject(s.OutputSidecarDefaults), true);
  out += '}';
  return out;
}

}  // namespace desktop::SettingsJson
