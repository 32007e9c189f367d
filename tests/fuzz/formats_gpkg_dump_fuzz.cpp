// libFuzzer target: outside bytes written to a file of their own and shown
// by the GeoPackage text dump, which must never raise; the file is removed
// after each run.
// Built with -DTOVC_FUZZ=ON (see CMakeLists.txt in this folder).
// Seeds: the GeoPackages of tests/data/gpkg.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/GeoPackageFormat.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gpkgdump.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/input.gpkg";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0) std::abort();
  try {
    (void)formats::GeoPackageFormat::DumpText(path, 20);
  } catch (...) {
    std::abort();  // the dump never raises
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  return 0;
}
