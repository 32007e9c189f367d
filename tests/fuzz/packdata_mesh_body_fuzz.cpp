// libFuzzer target: the mesh body parser on arbitrary bytes. The first bytes
// choose the directory's column count, scale and record count.
#include <cstddef>
#include <cstdint>
#include <span>

#include "packdata/PackedDataException.h"
#include "packdata/PackedReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::int32_t columns = data[0] % 5;
  const std::int32_t scale = data[1];
  const std::int64_t records = data[2];
  try {
    (void)packdata::PackedReader::ParseMeshBody(columns, scale, records, std::span(data + 3, size - 3));
  } catch (const packdata::PackedDataException&) {
  }
  return 0;
}
