#pragma once
// Readers of the members that results handed over by `tovc -open` share:
// a latitude/longitude pair, a reference in storage form, a positional
// argument of the handed-over request, the missing-information labels of a
// file entry, and the one rule by which any member becomes text in a title,
// summary or list line. Plain C++ over the JSON document model, so that the
// views and the dispatch read members alike. Nothing here reports: an
// unusable member reads as absent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/map/MapRecords.h"
#include "formats/JsonDocument.h"
#include "geodata/CoordRef.h"

namespace desktop {

struct HandoverMembers {
  // A string's characters; a number's or a boolean's token as written
  // ("0.10" stays "0.10"); an object or array as JSON indented by two
  // blanks, numbers as their tokens; nothing for a missing or null member.
  static std::string Text(const formats::JsonNode& node);
  // The member's value when it is a JSON number.
  static std::optional<double> Number(const formats::JsonNode& node);
  // The member's value when it is true or false.
  static std::optional<bool> Bool(const formats::JsonNode& node);
  // Present and not null.
  static bool Given(const formats::JsonNode& node) { return node.Exists() && !node.IsNull(); }

  // "lat" and "lon" of the node, both numbers; none otherwise.
  static std::optional<desktop::LatLon> LatLon(const formats::JsonNode& node);
  // "jgd2011|jp:9", " JGD2011:JP:9 ", "jgd2024b", "tokyo:utm:54"; none for
  // any other form.
  static std::optional<geodata::CoordRef> ParseCrs(std::string_view text);
  // The request's "positionals"[index] as text; none past the end, for a
  // null element, or without an array.
  static std::optional<std::string> Positional(const formats::JsonNode& request, std::size_t index);
  // The non-empty texts of "missing"[]."label", each once, in order of
  // first sight.
  static std::vector<std::string> MissingLabels(const formats::JsonNode& entry);
};

}  // namespace desktop
