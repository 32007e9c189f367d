#pragma once
// One data set of the pack that a correction or a geoid model reads: loaded
// once from the data provider and read without a lock afterwards. When the
// provider lacks the set, the older per-file path is followed, which can
// never load anything in this system and only logs why.

#include <memory>
#include <string>

#include "engine/LoadOnce.h"
#include "engine/PackedDataSource.h"

namespace engine {

// The beginnings of the ERROR lines of a failed load; the failure's message
// follows.
struct LoadErrorLines {
  // A broken pack, and the database access that refuses the per-file copy:
  // "[TokyoManager] Initialize エラー: ".
  std::string Failed;
  // The package file of the per-file path that cannot be opened:
  // "[TokyoManager] DB準備失敗(Sync): ".
  std::string PackageFile;
};

// Source is PackedDataSource::MeshSource or PackedDataSource::GridSource.
template <class Source>
class PackDataSet {
 public:
  PackDataSet(std::string name, LoadErrorLines lines);

  // The data-set name the provider knows it by ("TKY2JGD.db", ...).
  const std::string& Name() const { return name_; }

  // The loaded data set, else null; takes no lock.
  const Source* Get() const noexcept { return slot_.Get(); }
  bool IsLoaded() const noexcept { return Get() != nullptr; }

  // Asks the provider (also when loaded) and keeps its answer unless a set
  // is already kept; false when it has no set of this name and kind. The
  // provider's failures propagate.
  bool TryLoadFromProvider();

  // True when loaded: at once, or from the provider. Otherwise the per-file
  // path and false, with its ERROR line. Never raises.
  bool Initialize();

  // Unloaded again. Tests only.
  void ResetForTests() { slot_.Reset(); }

 private:
  const std::string name_;
  const LoadErrorLines lines_;
  LoadOnce<Source> slot_;
};

extern template class PackDataSet<PackedDataSource::MeshSource>;
extern template class PackDataSet<PackedDataSource::GridSource>;

}  // namespace engine
