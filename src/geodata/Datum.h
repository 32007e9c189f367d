#pragma once
// The ten datums, the two geoid models and the two height datums. The stored
// texts here appear in sidecars, arguments, settings and column names, so
// they never change.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace geodata {

enum class Datum : std::int32_t {
  Wgs84 = 0,
  Jgd2024 = 1,
  Jgd2024B = 2,
  Jgd2024C = 3,
  Jgd2024D = 4,
  Jgd2024BC = 5,
  Jgd2024BD = 6,
  Jgd2011 = 7,
  Jgd2000 = 8,
  Tokyo = 9,
};

enum class GeoidModel : std::int32_t {
  Geoid2011 = 0,
  Geoid2024 = 1,
};

enum class HeightDatum : std::int32_t {
  Orthometric = 0,
  Ellipsoidal = 1,
};

struct DatumExtensions {
  // The texts of the table; a value outside 0 to 9 throws
  // std::invalid_argument.
  static std::string_view RawValue(Datum datum);
  static std::string_view DisplayName(Datum datum);
  static std::string_view ShortName(Datum datum);
  static geodata::GeoidModel GeoidModel(Datum datum);

  // The datum whose RawValue equals the text exactly (case-sensitive).
  static std::optional<Datum> FromRawValue(std::string_view text);

  // All ten datums in value order: the order of enumeration and search.
  static const std::array<Datum, 10> All;
};

inline constexpr std::array<Datum, 10> DatumExtensions::All{
    Datum::Wgs84,     Datum::Jgd2024,   Datum::Jgd2024B, Datum::Jgd2024C, Datum::Jgd2024D,
    Datum::Jgd2024BC, Datum::Jgd2024BD, Datum::Jgd2011,  Datum::Jgd2000,  Datum::Tokyo};

struct HeightDatumExtensions {
  // "標高" or "楕円体高"; any other value throws std::invalid_argument.
  static std::string_view DisplayName(HeightDatum datum);
};

}  // namespace geodata
