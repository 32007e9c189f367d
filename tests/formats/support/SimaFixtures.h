#pragma once
// The SIMA files of tests/data/sima, stored as UTF-8 with line feeds.

#include <string>

#include "support/scratch_folder.h"

namespace formats::testing {

inline std::string SimaFixture(const std::string& name) {
  std::string path = TOVC_TEST_DATA_DIR;
  path += "/sima/";
  path += name;
  return support::testing::ReadBytes(path);
}

}  // namespace formats::testing
