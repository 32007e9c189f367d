#pragma once

#include <filesystem>

namespace samplegen {

// Reads the sample's inputs in `inputFolder` and the EGM96 grid, and writes
// into `outFolder` the pack tool's sources in GSI's file forms (".par",
// ".asc", ".isg"), the "event_holes" files and, last, "manifest.json".
// The same inputs always give the same bytes. Throws SampleError; a failed
// run leaves no manifest behind.
void GenerateSample(const std::filesystem::path& inputFolder, const std::filesystem::path& egm96,
                    const std::filesystem::path& outFolder);

}  // namespace samplegen
