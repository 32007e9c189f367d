// libFuzzer target: MiniZip::Unzip on arbitrary archives, with a small inflate
// cap so that a deflate bomb is refused rather than filling memory; whatever
// is read must survive a stored round trip unchanged.
// The archives made by the tests (KMZ, zipped Shapefiles) make useful seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/MiniZip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using support::MiniZip;
  const support::BytesView archive(data, size);
  (void)MiniZip::Crc32(archive);
  (void)MiniZip::ReadUInt16(archive, static_cast<std::int64_t>(size) - 1);
  (void)MiniZip::ReadUInt32(archive, static_cast<std::int64_t>(size) - 3);
  std::vector<MiniZip::Entry> entries;
  try {
    entries = MiniZip::Unzip(archive, 1 << 20);
  } catch (const support::ZipException&) {
    return 0;
  }
  const support::Bytes again = MiniZip::Zip(entries);
  if (MiniZip::Unzip(again) != entries) std::abort();
  return 0;
}
