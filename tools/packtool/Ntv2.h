#pragma once
// A correction grid of the pack as an NTv2 file (the Canadian grid-shift
// format that PROJ and GDAL read), for checking the engine from outside.
//
// The pack's mesh sections give a shift in seconds at the south-west corner
// of each third-level mesh cell (30" of latitude by 45" of longitude), and
// the engine interpolates the four corners of a cell bilinearly, a corner
// without a value counting as 0. The same nodes in an NTv2 grid give PROJ's
// bilinear interpolation the same numbers: one sub-grid per first-level mesh
// (40' by 1 degree, 81 by 81 nodes on the cell corners, the last row and
// column being the first of the next meshes), shifts in seconds, the
// longitude positive west as NTv2 counts it, a node without a value 0. Each
// first-level mesh holding a value is written, with the meshes south, west
// and south-west of it, whose cells reach its nodes. NTv2 stores 32-bit
// floats: a shift keeps about 1e-6 seconds (0.03 mm).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packdata/MeshTable.h"

namespace packtool {

struct Ntv2Systems {
  std::string From;  // at most 8 characters
  std::string To;
  double MajorFrom = 0, MinorFrom = 0, MajorTo = 0, MinorTo = 0;  // semi-axes, metres
};

// The systems of a section that NTv2 can carry (TKY2JGD, jgdMerge2011,
// jgdMerge2024); false for any other.
bool Ntv2SystemsOf(const std::string& section, Ntv2Systems& out);

// The file's bytes. layerKey: the event of a layered section, none for the
// table's only layer (or its layer 0). meshes: the first-level meshes
// (4-digit codes) to write; empty for every mesh the layer reaches.
// created: up to 8 characters for the sub-grids' dates.
std::vector<std::uint8_t> WriteNtv2(const packdata::MeshTable& table, const std::optional<std::int32_t>& layerKey,
                                    std::set<std::int32_t> meshes, const Ntv2Systems& systems,
                                    const std::string& created);

}  // namespace packtool
