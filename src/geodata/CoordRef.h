#pragma once
// A coordinate reference: the pair (datum, zone). Every subsystem passes
// coordinates as a CoordRef plus numbers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "geodata/Datum.h"
#include "geodata/Ellipsoid.h"
#include "geodata/Zone.h"

namespace geodata {

struct CoordRef {
  geodata::Datum Datum;
  geodata::Zone Zone;

  // WGS84 geographic, so that records holding a reference can be
  // default-constructed.
  constexpr CoordRef() : CoordRef(geodata::Datum::Wgs84) {}
  constexpr CoordRef(geodata::Datum datum, geodata::Zone zone) : Datum(datum), Zone(zone) {}
  // A datum alone: the geographic zone.
  constexpr explicit CoordRef(geodata::Datum datum) : Datum(datum), Zone(Zone::Geographic) {}

  bool operator==(const CoordRef&) const = default;

  // "jgd2011|jp:9"; an enumeration value out of range throws
  // std::invalid_argument (also DisplayName and ShortName).
  std::string Id() const;
  // The Tokyo datum never goes with a UTM zone; every other pair is valid.
  constexpr bool IsValidCombination() const {
    return !(Datum == geodata::Datum::Tokyo && Zone.IsUtm());
  }
  // Bessel for the Tokyo datum, GRS80 for every other.
  constexpr geodata::Ellipsoid Ellipsoid() const {
    return Datum == geodata::Datum::Tokyo ? Ellipsoid::Bessel : Ellipsoid::Grs80;
  }
  geodata::GeoidModel GeoidModel() const { return DatumExtensions::GeoidModel(Datum); }
  constexpr bool IsProjected() const { return Zone.IsProjected(); }
  // "JGD2011_9系", "2024bc_UTM53", "Tokyo_19" (every plane auto reference).
  std::string ShortName() const;
  // "WGS84 / UTM 54N"; an auto zone shows the resolved number when one
  // (>= 1) is given: "JGD2011 / 9系(auto)", otherwise "JGD2011 / 系auto".
  std::string DisplayName(std::optional<int> resolvedNumber = std::nullopt) const;
};

}  // namespace geodata

template <>
struct std::hash<geodata::CoordRef> {
  std::size_t operator()(const geodata::CoordRef& ref) const noexcept {
    const std::size_t zone = std::hash<geodata::Zone>{}(ref.Zone);
    return zone * 31 + static_cast<std::size_t>(static_cast<std::uint32_t>(ref.Datum));
  }
};
