#pragma once

#include <cstdint>

namespace geodata {

// The four text forms of angles in CSV coordinates: compact DDDMMSS.ss,
// blank-separated, with the marks ° ' ", and NMEA degrees and minutes.
enum class DmsSubFormat : std::int32_t { Compact = 0, Spaced = 1, Symbols = 2, Nmea = 3 };

}  // namespace geodata
