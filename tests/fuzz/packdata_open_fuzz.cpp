// libFuzzer target: PackReader::Open on arbitrary bytes, passing the input's
// own digest so that every later check is reached, then every section read.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder). A pack made
// by packtool with the key 5a5a…5a makes a useful seed: -max_len=270000.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packdata/Crypto.h"
#include "packdata/PackReader.h"
#include "packdata/PackedDataException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> key(32, 0x5A);
  std::vector<std::uint8_t> bytes(data, data + size);
  try {
    const std::string sha = packdata::Sha256Hex(bytes);
    const auto reader = packdata::PackReader::Open(std::move(bytes), key, "0123456789abcdef", sha);
    for (const auto& s : reader.Directory().Sections) {
      try {
        if (s.Kind == packdata::PackSectionKind::Mesh) {
          (void)reader.OpenMesh(s);
        } else {
          (void)reader.OpenGrid(s);
        }
      } catch (const packdata::PackedDataException&) {
      }
    }
  } catch (const packdata::PackedDataException&) {
  }
  return 0;
}
