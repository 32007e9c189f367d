#pragma once
// The zone of a coordinate reference: geographic, one of the nineteen plane
// rectangular zones or a UTM zone 51 to 56; each projected kind also "auto",
// chosen per point.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace geodata {

enum class ZoneKind : std::int32_t {
  Geographic = 0,
  JpAuto = 1,
  Jp = 2,
  UtmAuto = 3,
  Utm = 4,
};

struct Zone {
  ZoneKind Kind = ZoneKind::Geographic;
  // 1 to 19 for Jp, 51 to 56 for Utm, 0 for the other kinds.
  std::int32_t Number = 0;

  bool operator==(const Zone&) const = default;

  static const Zone Geographic;
  static const Zone JpAuto;
  static const Zone UtmAuto;
  // A fixed zone; the number is not checked (see FromStorageString).
  static constexpr Zone Jp(std::int32_t number);
  static constexpr Zone Utm(std::int32_t number);

  constexpr bool IsProjected() const { return Kind != ZoneKind::Geographic; }
  constexpr bool IsUtm() const { return Kind == ZoneKind::UtmAuto || Kind == ZoneKind::Utm; }
  constexpr bool IsJp() const { return Kind == ZoneKind::JpAuto || Kind == ZoneKind::Jp; }
  constexpr bool IsAuto() const { return Kind == ZoneKind::JpAuto || Kind == ZoneKind::UtmAuto; }
  // Number for Jp and Utm, none for the other kinds.
  constexpr std::optional<std::int32_t> FixedNumber() const {
    if (Kind == ZoneKind::Jp || Kind == ZoneKind::Utm) return Number;
    return std::nullopt;
  }

  // "geographic", "jp:auto", "jp:9", "utm:auto", "utm:54". A Kind outside
  // 0 to 4 throws std::invalid_argument (also DisplayName).
  std::string StorageString() const;
  // "地理座標", "平面直角 Auto", "平面直角 9系", "UTM Auto", "UTM 54N".
  std::string DisplayName() const;

  // Reads a storage text exactly (case-sensitive); none for anything else,
  // including zone numbers without a projection (jp:0, utm:57).
  static std::optional<Zone> FromStorageString(std::string_view text);

  // An auto zone resolved at a position (decimal degrees): JpAuto always
  // becomes a Jp zone; UtmAuto becomes a Utm zone when the longitude lies in
  // zones 51 to 56 and stays UtmAuto otherwise. Other zones are unchanged.
  Zone Resolved(double latitude, double longitude) const;
};

inline constexpr Zone Zone::Geographic{ZoneKind::Geographic, 0};
inline constexpr Zone Zone::JpAuto{ZoneKind::JpAuto, 0};
inline constexpr Zone Zone::UtmAuto{ZoneKind::UtmAuto, 0};
constexpr Zone Zone::Jp(std::int32_t number) { return Zone{ZoneKind::Jp, number}; }
constexpr Zone Zone::Utm(std::int32_t number) { return Zone{ZoneKind::Utm, number}; }

}  // namespace geodata

template <>
struct std::hash<geodata::Zone> {
  std::size_t operator()(const geodata::Zone& zone) const noexcept {
    const auto kind = static_cast<std::uint32_t>(zone.Kind);
    const auto number = static_cast<std::uint32_t>(zone.Number);
    return std::hash<std::uint64_t>{}((std::uint64_t{kind} << 32) | number);
  }
};
