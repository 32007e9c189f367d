#pragma once
// Hooks through which the engine reaches its host program: the build text
// (the log writes it in its header) and the data provider that gives the
// engine its data sets by their historical file names.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/PackedDataSource.h"

namespace engine::VelkorContext {

// Gives the host's build text, or none.
using BuildNoFunction = std::function<std::optional<std::string>()>;

// The installed provider, or null when none is installed.
std::shared_ptr<const BuildNoFunction> BuildNoProvider();
// Installs a provider; an empty function removes it. Safe while other threads
// read the build text.
void SetBuildNoProvider(BuildNoFunction provider);

// The provider's text; "unknown" without a provider or when it gives none.
std::string BuildNo();

// From a data-set name ("TKY2JGD.db", ...) to its data set, or null.
using DataProviderFunction = std::function<std::shared_ptr<const DataSet>(std::string_view)>;

// The installed provider, or null when none is installed.
std::shared_ptr<const DataProviderFunction> DataProvider();
// Installs a provider; an empty function removes it. Safe while other
// threads ask for data sets.
void SetDataProvider(DataProviderFunction provider);

// The provider's data set for the name when it is of that kind; null without
// a provider, when it gives none or gives the other kind. Failures of the
// provider propagate.
std::shared_ptr<const PackedDataSource::MeshSource> MeshDataFor(std::string_view name);
std::shared_ptr<const PackedDataSource::GridSource> GridDataFor(std::string_view name);

}  // namespace engine::VelkorContext
