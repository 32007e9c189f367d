#pragma once
// Hooks through which the libraries reach the host program. Only the build text
// lives here; the engine adds the data provider and brings these members into
// engine::VelkorContext with using-declarations.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace geodata::VelkorContext {

// Gives the host's build text, or none.
using BuildNoFunction = std::function<std::optional<std::string>()>;

// The installed provider, or null when none is installed.
std::shared_ptr<const BuildNoFunction> BuildNoProvider();
// Installs a provider; an empty function removes it. Safe while other threads
// read the build text.
void SetBuildNoProvider(BuildNoFunction provider);

// The provider's text; "unknown" without a provider or when it gives none.
std::string BuildNo();

}  // namespace geodata::VelkorContext
