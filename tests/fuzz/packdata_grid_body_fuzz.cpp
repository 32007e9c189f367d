// libFuzzer target: the grid body parser and Brotli decompression on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "packdata/PackedDataException.h"
#include "packdata/PackedReader.h"

// The first two bytes become the scale and record count, each 0 to 255, and both parsers get the
// remaining bytes, the second even when the first throws.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t scale = data[0];
  const std::int64_t records = data[1];
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  try {
    (void)packdata::PackedReader::ParseGridBody(scale, records, rest);
  } catch (const packdata::PackedDataException&) {
  }
  // The second argument counts the two leading bytes as well: 100 input bytes give 400.
  try {
    (void)packdata::PackedReader::Decompress(rest, static_cast<std::int32_t>(size * 4));
  } catch (const packdata::PackedDataException&) {
  }
  return 0;
}
