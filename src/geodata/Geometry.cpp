/*
 * Gives each geometry kind its Japanese display name from a table indexed by the kind's number, so
 * table and enumeration must keep the same order.
 */
#include "geodata/Geometry.h"

#include <array>
#include <stdexcept>

namespace geodata {

const std::string& KindName(GeometryKind kind) {
  static const std::array<std::string, 6> kNames = {"点", "複数点", "線", "複数線", "面", "複数面"};
  auto k = static_cast<std::int32_t>(kind);
  if (k < 0 || k > 5) throw std::invalid_argument("geometry kind out of range: " + std::to_string(k));
  return kNames[static_cast<std::size_t>(k)];
}

}  // namespace geodata
