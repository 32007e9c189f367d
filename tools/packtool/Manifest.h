#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PackWriter.h"

namespace packtool {

// A pack manifest read with every source it names: the sections ready for
// the writer. Paths in the manifest are relative to its folder.
struct Manifest {
  std::string Edition;
  std::string Created;
  std::vector<SectionInput> Sections;
  PackFaults Faults;  // "faults": tests only
};

// Throws ToolError naming the manifest or the source (and line) at fault.
Manifest LoadManifest(const std::filesystem::path& path);

}  // namespace packtool
