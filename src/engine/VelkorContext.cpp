/*
 * Keeps two process-wide hooks, one for the build text and one for data sets, each in an atomic
 * shared pointer. A setter swaps the pointer, while a reader loads its own copy before calling, so
 * a hook replaced meanwhile lives until that call returns. Look-ups by name go through Ask and are
 * then narrowed to a mesh or a grid source.
 */
#include "engine/VelkorContext.h"

#include <atomic>

namespace engine::VelkorContext {
namespace {

std::atomic<std::shared_ptr<const BuildNoFunction>>& InstalledBuildNo() {
  static std::atomic<std::shared_ptr<const BuildNoFunction>> provider;
  return provider;
}

std::atomic<std::shared_ptr<const DataProviderFunction>>& InstalledProvider() {
  static std::atomic<std::shared_ptr<const DataProviderFunction>> provider;
  return provider;
}

// Installs or (for an empty function) removes a hook.
template <typename Function>
void Install(std::atomic<std::shared_ptr<const Function>>& slot, Function hook) {
  // An empty function is stored as null, so the getters report no provider instead of handing out
  // one that would throw std::bad_function_call.
  if (hook) {
    slot.store(std::make_shared<const Function>(std::move(hook)));
  } else {
    slot.store(nullptr);
  }
}

std::shared_ptr<const DataSet> Ask(std::string_view name) {
  const auto provider = InstalledProvider().load();
  if (!provider || !*provider) return nullptr;
  return (*provider)(name);
}

}  // namespace

std::shared_ptr<const BuildNoFunction> BuildNoProvider() { return InstalledBuildNo().load(); }

void SetBuildNoProvider(BuildNoFunction provider) { Install(InstalledBuildNo(), std::move(provider)); }

std::string BuildNo() {
  const auto provider = InstalledBuildNo().load();
  if (provider && *provider) {
    if (auto text = (*provider)()) return *std::move(text);
  }
  return "unknown";
}

std::shared_ptr<const DataProviderFunction> DataProvider() { return InstalledProvider().load(); }

void SetDataProvider(DataProviderFunction provider) { Install(InstalledProvider(), std::move(provider)); }

// The cast shares ownership with the provider's pointer and gives null for another kind of data
// set.
std::shared_ptr<const PackedDataSource::MeshSource> MeshDataFor(std::string_view name) {
  return std::dynamic_pointer_cast<const PackedDataSource::MeshSource>(Ask(name));
}

std::shared_ptr<const PackedDataSource::GridSource> GridDataFor(std::string_view name) {
  return std::dynamic_pointer_cast<const PackedDataSource::GridSource>(Ask(name));
}

}  // namespace engine::VelkorContext
