/*
 * Converts a zone to and from its storage text, builds its display label and turns an auto zone
 * into a fixed one for a given point. Writing is more lenient than reading: Jp(20) is stored as
 * "jp:20", which FromStorageString then refuses. Resolved leaves the choice of zone to the two
 * projection classes.
 */
#include "geodata/Zone.h"

#include <stdexcept>

#include "geodata/GaussKrugerProjection.h"
#include "geodata/UtmProjection.h"
#include "support/InvariantInt.h"

namespace geodata {
namespace {

[[noreturn]] void ThrowKind(ZoneKind kind) {
  throw std::invalid_argument("ZoneKind value out of range: " +
                              std::to_string(static_cast<std::int32_t>(kind)));
}

}  // namespace

std::string Zone::StorageString() const {
  switch (Kind) {
    case ZoneKind::Geographic:
      return "geographic";
    case ZoneKind::JpAuto:
      return "jp:auto";
    case ZoneKind::Jp:
      return "jp:" + std::to_string(Number);
    case ZoneKind::UtmAuto:
      return "utm:auto";
    case ZoneKind::Utm:
      return "utm:" + std::to_string(Number);
  }
  // The switch has no default, so a Kind cast from a number such as 7 matches no case and ends up
  // here.
  ThrowKind(Kind);
}

std::string Zone::DisplayName() const {
  switch (Kind) {
    case ZoneKind::Geographic:
      return "地理座標";
    case ZoneKind::JpAuto:
      return "平面直角 Auto";
    case ZoneKind::Jp:
      return "平面直角 " + std::to_string(Number) + "系";
    case ZoneKind::UtmAuto:
      return "UTM Auto";
    case ZoneKind::Utm:
      return "UTM " + std::to_string(Number) + "N";
  }
  ThrowKind(Kind);
}

std::optional<Zone> Zone::FromStorageString(std::string_view text) {
  if (text == "geographic") return Geographic;
  if (text == "jp:auto") return JpAuto;
  if (text == "utm:auto") return UtmAuto;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view head = text.substr(0, colon);
  const std::string_view tail = text.substr(colon + 1);
  // find stopped at the first colon, so a second one, as in "jp:9:1", is refused here before the
  // number is parsed.
  if (tail.find(':') != std::string_view::npos) return std::nullopt;
  const std::optional<std::int32_t> number = support::ParseInvariantInt32(tail);
  if (!number) return std::nullopt;
  // Head and range must fit together: "jp:54" and "utm:9" both give none, although each number
  // would suit the other kind.
  if (head == "jp" && *number >= 1 && *number <= 19) return Jp(*number);
  if (head == "utm" && *number >= 51 && *number <= 56) return Utm(*number);
  return std::nullopt;
}

Zone Zone::Resolved(double latitude, double longitude) const {
  if (Kind == ZoneKind::JpAuto)
    return Jp(GaussKrugerProjection::AutoDetectZone(latitude, longitude));
  if (Kind == ZoneKind::UtmAuto) {
    // Without a zone for this longitude, control falls through to the last return, so callers must
    // be ready for a result that is still auto.
    if (const std::optional<int> zone = UtmProjection::AutoDetectZone(longitude)) return Utm(*zone);
  }
  return *this;
}

}  // namespace geodata
