// libFuzzer target: outside bytes through the GeoPackage reader, which copies
// them to a private temporary file and opens it with SQLite. The temporary
// folder is a fresh one of this process, and must be empty after every run.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
// Seeds: the GeoPackages of tests/data/gpkg.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/GeoPackageFormat.h"
#include "geodata/GeoFileException.h"

namespace {

const std::string& PrivateFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gpkgfuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = PrivateFolder();
  try {
    (void)formats::GeoPackageFormat::Read(support::BytesView(data, size));
  } catch (const geodata::GeoFileException&) {
  }
  if (!std::filesystem::is_empty(folder)) std::abort();  // a temporary file survived the read
  return 0;
}
