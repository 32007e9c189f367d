#include "support/TemporaryFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace support {

std::string TemporaryFolder() {
  const char* value = std::getenv("TMPDIR");
  std::string folder = value != nullptr && *value != '\0' ? std::string(value) : std::string("/tmp");
  if (folder.front() != '/') {
    // Both programs must name the same folder whatever their working folders.
    const std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    if (cwd) folder = (std::filesystem::path(cwd.get()) / folder).lexically_normal().string();
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace support
