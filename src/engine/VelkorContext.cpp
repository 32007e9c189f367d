#include "engine/VelkorContext.h"

#include <atomic>

namespace engine::VelkorContext {
namespace {

std::atomic<std::shared_ptr<const DataProviderFunction>>& InstalledProvider() {
  static std::atomic<std::shared_ptr<const DataProviderFunction>> provider;
  return provider;
}

std::shared_ptr<const DataSet> Ask(std::string_view name) {
  const auto provider = InstalledProvider().load();
  if (!provider || !*provider) return nullptr;
  return (*provider)(name);
}

}  // namespace

std::shared_ptr<const DataProviderFunction> DataProvider() { return InstalledProvider().load(); }

void SetDataProvider(DataProviderFunction provider) {
  if (provider) {
    InstalledProvider().store(std::make_shared<const DataProviderFunction>(std::move(provider)));
  } else {
    InstalledProvider().store(nullptr);
  }
}

std::shared_ptr<const PackedDataSource::MeshSource> MeshDataFor(std::string_view name) {
  return std::dynamic_pointer_cast<const PackedDataSource::MeshSource>(Ask(name));
}

std::shared_ptr<const PackedDataSource::GridSource> GridDataFor(std::string_view name) {
  return std::dynamic_pointer_cast<const PackedDataSource::GridSource>(Ask(name));
}

}  // namespace engine::VelkorContext
