#pragma once
// The folder of the synthetic sample pack built with the tests, or none when
// this build has no sample pack (its tests then skip).

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engine/PackIdentity.h"

namespace engine::test_support {

inline std::optional<std::string> SamplePackFolder() {
#ifdef TOVC_SAMPLE_PACK_DIR
  const std::string id(engine::CompiledPackName());
  if (id.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(TOVC_SAMPLE_PACK_DIR) / id, ec))
    return std::nullopt;
  return std::string(TOVC_SAMPLE_PACK_DIR);
#else
  return std::nullopt;
#endif
}

}  // namespace engine::test_support
