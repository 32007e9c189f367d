/*
 * Keeps the names and geoid model of each datum in one table and looks them up by the
 * enumeration's numeric value. The datum accessors go through Row, which checks the range before
 * indexing; FromRawValue searches the same rows in the other direction. Height datum names come
 * from a separate switch.
 */
#include "geodata/Datum.h"

#include <stdexcept>
#include <string>

namespace geodata {
namespace {

struct DatumRow {
  std::string_view raw;
  std::string_view display;
  std::string_view shortName;
  GeoidModel geoid;
};

// Rows must stay in the order of the Datum values, because Row uses the value as the index. A new
// datum needs a row here, a larger array size and a higher limit in Row.
constexpr std::array<DatumRow, 10> kDatums{{
    {"wgs84", "WGS84", "WGS84", GeoidModel::Geoid2024},
    {"jgd2024", "JGD2024", "JGD2024", GeoidModel::Geoid2024},
    {"jgd2024b", "jgd2024b", "2024b", GeoidModel::Geoid2024},
    {"jgd2024c", "jgd2024c", "2024c", GeoidModel::Geoid2024},
    {"jgd2024d", "jgd2024d", "2024d", GeoidModel::Geoid2024},
    {"jgd2024bc", "jgd2024bc（地震→セミ）", "2024bc", GeoidModel::Geoid2024},
    {"jgd2024bd", "jgd2024bd（地震→定常）", "2024bd", GeoidModel::Geoid2024},
    {"jgd2011", "JGD2011", "JGD2011", GeoidModel::Geoid2011},
    {"jgd2000", "JGD2000", "JGD2000", GeoidModel::Geoid2011},
    {"tokyo", "東京測地系", "Tokyo", GeoidModel::Geoid2011},
}};

const DatumRow& Row(Datum datum) {
  const auto value = static_cast<std::int32_t>(datum);
  if (value < 0 || value > 9) {
    throw std::invalid_argument("Datum value out of range: " + std::to_string(value));
  }
  return kDatums[static_cast<std::size_t>(value)];
}

}  // namespace

std::string_view DatumExtensions::RawValue(Datum datum) { return Row(datum).raw; }
std::string_view DatumExtensions::DisplayName(Datum datum) { return Row(datum).display; }
std::string_view DatumExtensions::ShortName(Datum datum) { return Row(datum).shortName; }
GeoidModel DatumExtensions::GeoidModel(Datum datum) { return Row(datum).geoid; }

// The comparison is exact and minds case: "jgd2011" is found, "JGD2011" gives none.
std::optional<Datum> DatumExtensions::FromRawValue(std::string_view text) {
  for (Datum datum : All) {
    if (Row(datum).raw == text) return datum;
  }
  return std::nullopt;
}

std::string_view HeightDatumExtensions::DisplayName(HeightDatum datum) {
  switch (datum) {
    case HeightDatum::Orthometric:
      return "標高";
    case HeightDatum::Ellipsoidal:
      return "楕円体高";
  }
  throw std::invalid_argument("HeightDatum value out of range: " +
                              std::to_string(static_cast<std::int32_t>(datum)));
}

}  // namespace geodata
