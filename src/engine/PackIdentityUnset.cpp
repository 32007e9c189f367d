// Used only when the build provides no pack identity: every pack is refused.
#include "engine/PackIdentity.h"

namespace engine {

std::string_view CompiledPackName() { return {}; }
std::string_view CompiledPackSha256() { return {}; }

}  // namespace engine
