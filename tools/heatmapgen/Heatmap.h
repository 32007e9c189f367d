#pragma once
// Heat-map images of the earthquake corrections, drawn at build time from
// the data pack and carried by the command-line program.
//
// One picture per catalogue event whose layer holds records: north up, one
// pixel per third-level cell of the layer's extent (30" x 45"). When a side
// would exceed kMaxSide pixels, square blocks of f x f cells become one
// pixel (f the smallest that fits), keeping the block's largest shift. A
// pixel's colour is the horizontal shift at the cell's south-west corner
// (the grid point itself, no interpolation) on a fixed ramp from the
// smallest to the largest shift of the layer; cells without a record are
// transparent. The PNG is 8-bit RGBA with only the IHDR, IDAT and IEND
// chunks and fixed compression settings, so one pack always gives the same
// bytes.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/Bytes.h"

namespace packdata {
class MeshTable;
class PackReader;
}  // namespace packdata

namespace heatmapgen {

inline constexpr std::int32_t kMaxSide = 1024;

struct Image {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t CellsPerPixel = 1;  // f: each pixel covers f x f cells
  double LargestShift = 0;         // metres
  std::vector<std::uint8_t> Rgba;  // rows from the north, 4 bytes a pixel
};

// The ramp's colour for a fraction of the layer's largest shift, clamped to
// [0, 1] and taken to the nearest of 256 steps: dark blue, blue, green,
// yellow and red at steps 0, 64, 128, 191 and 255 (the fractions 0, 1/4,
// 1/2, 3/4 and 1), straight between them, rounded half away from zero.
std::array<std::uint8_t, 3> RampColour(double fraction);

// The layer's picture; none when the table has no layer of that key or the
// layer holds no record.
std::optional<Image> RenderLayer(const packdata::MeshTable& table, std::int32_t key);

// The PNG file of the image.
support::Bytes EncodePng(const Image& image);

struct Heatmap {
  std::string Name;  // QuakeEvent::HeatmapName, "datum_jgd2011_yn7.png"
  support::Bytes Png;
};

// The pictures of every catalogue event whose layer holds records, in
// catalogue order; each event data set's table is opened once and dropped
// before the next. Pack failures raise packdata::PackedDataException.
std::vector<Heatmap> RenderPack(const packdata::PackReader& reader);

// A C++ source that defines tovc::kEmbeddedImages (tovc/calc/EmbeddedImages.h):
// the images as byte arrays, named "heatmaps/" + name.
std::string EmbeddedSource(const std::vector<Heatmap>& heatmaps);

// Writes each image into the folder and, when `source` is not empty, the
// C++ source there, each through a safe replace and only when its content
// changed (an unchanged file keeps its time, so nothing is compiled again).
// Images of earlier runs that this run did not make are removed.
void WriteOutputs(const std::vector<Heatmap>& heatmaps, const std::string& folder,
                  const std::string& source);

// Removes every image of the folder and the source: after a failure nothing
// of an earlier run may be compiled in.
void RemoveOutputs(const std::string& folder, const std::string& source);

// The program: heatmapgen --data DIR --out DIR [--source FILE]. Opens the
// build's pack DIR/<pack id> with the build's key and identity, renders
// every image, then writes them. Any failure writes its message to `err`,
// leaves no image and returns 1 (2 for a usage error).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace heatmapgen
