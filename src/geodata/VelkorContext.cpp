/*
 * Keeps the host's build-text callback in one process-wide atomic shared pointer, which readers
 * load and writers replace whole, without a lock.
 */
#include "geodata/VelkorContext.h"

#include <atomic>

namespace geodata::VelkorContext {
namespace {

std::atomic<std::shared_ptr<const BuildNoFunction>>& InstalledProvider() {
  static std::atomic<std::shared_ptr<const BuildNoFunction>> provider;
  return provider;
}

}  // namespace

std::shared_ptr<const BuildNoFunction> BuildNoProvider() { return InstalledProvider().load(); }

void SetBuildNoProvider(BuildNoFunction provider) {
  if (provider) {
    InstalledProvider().store(std::make_shared<const BuildNoFunction>(std::move(provider)));
  } else {
    InstalledProvider().store(nullptr);
  }
}

std::string BuildNo() {
  // This local copy keeps the callback alive through the call, even if another thread replaces it
  // meanwhile.
  const auto provider = InstalledProvider().load();
  if (provider && *provider) {
    if (auto text = (*provider)()) return *std::move(text);
  }
  return "unknown";
}

}  // namespace geodata::VelkorContext
