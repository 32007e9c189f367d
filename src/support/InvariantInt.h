#pragma once
// Whole numbers typed by users (zone numbers, EPSG codes) are read by one
// rule everywhere, never by the locale.

#include <cstdint>
#include <optional>
#include <string_view>

namespace support {

// A decimal 32-bit integer: blanks (TAB to CR, space) around, one leading
// sign, ASCII digits. Anything else, or a value outside 32 bits, gives none.
std::optional<std::int32_t> ParseInvariantInt32(std::string_view text);

}  // namespace support
