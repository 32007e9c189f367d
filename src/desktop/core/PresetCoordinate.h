#pragma once
// The built-in test positions the desktop program offers wherever a user picks
// one: the 47 prefectural capitals ("p1" to "p47") and 26 special points for
// checking earthquake corrections and correction quality ("s48" to "s73").
// The simulated current location is one of them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct PresetCoordinate {
  std::string Id;
  std::string Name;
  double Latitude = 0;   // degrees; taken as WGS84 by the simulated location
  double Longitude = 0;  // degrees
  double Height = 0;     // metres above the ellipsoid

  // Value equality over the five members; two NaNs count as equal.
  bool operator==(const PresetCoordinate& other) const;

  // The plane rectangular zone (1 to 19) whose origin is nearest; computed on
  // every call.
  int DetectedZone() const;
  // Name, then "（第", the zone and "系）".
  std::string DisplayNameWithZone() const;
  // The text form: DisplayNameWithZone.
  std::string ToString() const { return DisplayNameWithZone(); }

  // "p1" to "p47" in prefecture order.
  static const std::vector<PresetCoordinate>& PrefectureCapitals();
  // "s48" to "s73".
  static const std::vector<PresetCoordinate>& SpecialPoints();
  // A new list of all 73 on every call: the capitals, then the special points.
  static std::vector<PresetCoordinate> TestPoints();
  // The preset whose Id equals the id exactly (case-sensitive); none for none.
  static std::optional<PresetCoordinate> Find(std::optional<std::string_view> id);
};

}  // namespace desktop

template <>
struct std::hash<desktop::PresetCoordinate> {
  // Consistent with operator==: every NaN and -0.0 hash as one value.
  std::size_t operator()(const desktop::PresetCoordinate& preset) const noexcept;
};
