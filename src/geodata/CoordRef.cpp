/*
 * Builds the storage id, short name and display name of a reference from its datum and zone. Both
 * name methods switch over the zone kind, return from each case and reach ThrowKind only for a
 * value outside the enumeration.
 */
#include "geodata/CoordRef.h"

#include <stdexcept>

namespace geodata {
namespace {

// Being noreturn, it can end a function that returns a string without a return statement after it.
[[noreturn]] void ThrowKind(ZoneKind kind) {
  throw std::invalid_argument("ZoneKind value out of range: " +
                              std::to_string(static_cast<std::int32_t>(kind)));
}

}  // namespace

std::string CoordRef::Id() const {
  std::string id(DatumExtensions::RawValue(Datum));
  id += '|';
  id += Zone.StorageString();
  return id;
}

std::string CoordRef::ShortName() const {
  std::string name(DatumExtensions::ShortName(Datum));
  switch (Zone.Kind) {
    case ZoneKind::Geographic:
      return name;
    case ZoneKind::JpAuto:
      return name + "_19";
    case ZoneKind::Jp:
      return name + "_" + std::to_string(Zone.Number) + "系";
    case ZoneKind::UtmAuto:
      return name + "_UTM";
    case ZoneKind::Utm:
      return name + "_UTM" + std::to_string(Zone.Number);
  }
  ThrowKind(Zone.Kind);
}

std::string CoordRef::DisplayName(std::optional<int> resolvedNumber) const {
  std::string name(DatumExtensions::DisplayName(Datum));
  // A number below 1 counts as unresolved. Only the auto kinds look at it: a fixed plane zone 9
  // shows "9系" whatever number is passed.
  const bool resolved = resolvedNumber.has_value() && *resolvedNumber >= 1;
  switch (Zone.Kind) {
    case ZoneKind::Geographic:
      return name;
    case ZoneKind::JpAuto:
      if (!resolved) return name + " / 系auto";
      return name + " / " + std::to_string(*resolvedNumber) + "系(auto)";
    case ZoneKind::Jp:
      return name + " / " + std::to_string(Zone.Number) + "系";
    case ZoneKind::UtmAuto:
      if (!resolved) return name + " / UTM auto";
      return name + " / UTM " + std::to_string(*resolvedNumber) + "N(auto)";
    case ZoneKind::Utm:
      return name + " / UTM " + std::to_string(Zone.Number) + "N";
  }
  ThrowKind(Zone.Kind);
}

}  // namespace geodata
