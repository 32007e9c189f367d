#pragma once
// Translation between coordinate references and the outside vocabularies
// of data files: EPSG codes and WKT1 text (.prj files, DXF GEODATA, LAS
// records, GeoPackage).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "geodata/CoordRef.h"

namespace geodata {

struct CrsWkt {
  // The EPSG code of a reference; an auto zone uses the resolved number.
  // std::invalid_argument for a zone kind outside the enumeration.
  static std::optional<std::int32_t> Epsg(const CoordRef& ref,
                                          std::optional<std::int32_t> resolvedZone = std::nullopt);

  static std::optional<CoordRef> CoordRefFromEpsg(std::int32_t code);

  // The value of the last AUTHORITY["EPSG","..."] clause that reads.
  static std::optional<std::int32_t> EpsgInWkt(std::string_view text);

  // (short name, WKT datum name).
  static std::pair<std::string, std::string> DatumNames(Datum datum);

  // "I" to "XIX" for the plane zones, the decimal text of any other number.
  static std::string ZoneRoman(std::int32_t number);

  // Conventional CRS name, e.g. "JGD2011 / Japan Plane Rectangular CS IX".
  static std::string Name(const CoordRef& ref, std::optional<std::int32_t> resolvedZone = std::nullopt);

  static std::string GeogcsWkt(Datum datum, std::optional<std::int32_t> code);

  // Twelve decimals, then trailing zeros and a trailing point removed.
  static std::string Fmt(double value);

  // WKT1 text; none for a projected reference without a zone number or a
  // plane zone without an origin.
  static std::optional<std::string> Wkt(const CoordRef& ref,
                                        std::optional<std::int32_t> resolvedZone = std::nullopt);

  // The reference stated by WKT text written by this or other software;
  // none when it cannot be recognised.
  static std::optional<CoordRef> CoordRefFromWkt(std::string_view text);

  // The number of PARAMETER["name",value], name compared ignoring case.
  static std::optional<double> Parameter(std::string_view name, std::string_view text);
};

}  // namespace geodata
