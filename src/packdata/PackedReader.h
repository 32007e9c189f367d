#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "packdata/GridTable.h"
#include "packdata/MeshTable.h"

namespace packdata {

// Decompression and parsing of section bodies. Every failure is a
// PackedDataException with one of the fixed body messages.
class PackedReader {
 public:
  // Exactly `expectedLength` bytes, or "本体の長さが合いません" when the stream
  // ends early, holds more, or is followed by further input.
  static std::vector<std::uint8_t> Decompress(std::span<const std::uint8_t> compressed,
                                              std::int32_t expectedLength);

  static MeshTable ParseMeshBody(std::int32_t columnCount, std::int32_t scale, std::int64_t records,
                                 std::span<const std::uint8_t> body);
  static GridTable ParseGridBody(std::int32_t scale, std::int64_t records,
                                 std::span<const std::uint8_t> body);
};

}  // namespace packdata
