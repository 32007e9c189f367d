#include "engine/PackDataSet.h"

#include <exception>
#include <type_traits>

#include "engine/SQLiteConnection.h"
#include "engine/VelkorContext.h"
#include "engine/VelkorDesktop.h"
#include "support/Log.h"

namespace engine {

template <class Source>
PackDataSet<Source>::PackDataSet(std::string name, LoadErrorLines lines)
    : name_(std::move(name)), lines_(std::move(lines)) {}

template <class Source>
bool PackDataSet<Source>::TryLoadFromProvider() {
  std::shared_ptr<const Source> source;
  if constexpr (std::is_same_v<Source, PackedDataSource::GridSource>) {
    source = VelkorContext::GridDataFor(name_);
  } else {
    source = VelkorContext::MeshDataFor(name_);
  }
  if (!source) return false;
  (void)slot_.Load([&source] { return std::move(source); });
  return true;
}

template <class Source>
bool PackDataSet<Source>::Initialize() {
  if (IsLoaded()) return true;
  try {
    if (TryLoadFromProvider()) return true;
  } catch (const std::exception& e) {
    // A broken pack: one line and no fallback.
    support::Log::Error(lines_.Failed + e.what());
    return false;
  }
  // The older per-file path. Nothing is copied: the copy could never be
  // opened, because the database access refuses every file.
  try {
    (void)VelkorDesktop::OpenPackageFileAsync(name_);
  } catch (const std::exception& e) {
    support::Log::Error(lines_.PackageFile + e.what());
    return false;
  }
  try {
    SQLiteConnection connection(name_);
  } catch (const std::exception& e) {
    support::Log::Error(lines_.Failed + e.what());
  }
  return false;
}

template class PackDataSet<PackedDataSource::MeshSource>;
template class PackDataSet<PackedDataSource::GridSource>;

}  // namespace engine
