// libFuzzer target: the pack directory's JSON text (read after deciphering,
// so the pack-open target seldom reaches it with arbitrary bytes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "packdata/PackDirectory.h"
#include "packdata/PackedDataException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto d = packdata::PackDirectory::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& s : d.Sections) {
      (void)d.Find(s.Name);
      (void)s.Tag("kind");
    }
  } catch (const packdata::PackedDataException&) {
  }
  return 0;
}
