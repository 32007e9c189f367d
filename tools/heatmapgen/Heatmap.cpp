/*
 * Turns the earthquake layers of a data pack into PNG maps of horizontal shift, and into a C++
 * source that embeds those PNGs. Run reads the arguments and opens the pack; RenderPack then takes
 * each event's layer through RenderLayer, which maps cells to coloured pixels, and EncodePng,
 * which makes the bytes. WriteOutputs gets the finished list only after all rendering has
 * succeeded, so a bad layer cannot leave a half-updated folder. Nothing is kept between calls.
 * When the pack is missing or a step throws, RemoveOutputs deletes earlier results so that stale
 * maps are not taken for current ones.
 */
#include "Heatmap.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string_view>

#include "engine/MeshCodeUtility.h"
#include "engine/PackedDataSource.h"
#include "engine/QuakeLookup.h"
#include "packdata/DbProtection.h"
#include "packdata/MeshTable.h"
#include "packdata/PackReader.h"
#include "packdata/PackedDataException.h"
#include "support/FileWriter.h"

namespace heatmapgen {
namespace {

namespace fs = std::filesystem;

// Row and column of a third-level cell counted from 0° N and 100° E.
struct Cell {
  std::int32_t Row = 0;
  std::int32_t Column = 0;
};

// Splits an eight-digit code into its digit groups pp uu q v r w. A first-level square spans 80
// rows and 80 columns, a second-level one 10 of each. 53394611 gives row 53*80 + 4*10 + 1 = 4281
// and column 39*80 + 6*10 + 1 = 3181, that is 4281/120 = 35.675° N and 100 + 3181/80 = 139.7625°
// E.
Cell CellOf(std::int32_t code) {
  const std::int32_t pp = code / 1000000;
  const std::int32_t uu = code / 10000 % 100;
  const std::int32_t q = code / 1000 % 10;
  const std::int32_t v = code / 100 % 10;
  const std::int32_t r = code / 10 % 10;
  const std::int32_t w = code % 10;
  return {pp * 80 + q * 10 + r, uu * 80 + v * 10 + w};
}

// The horizontal shift at the cell's south-west corner, metres.
double HorizontalAt(std::int32_t code, double dLatSec, double dLonSec) {
  // The view below takes exactly eight characters, so the code is zero-padded to that width.
  char text[16];
  std::snprintf(text, sizeof text, "%08d", static_cast<int>(code));
  const double latitude = engine::MeshCodeUtility::MeshCodeToLatLon(std::string_view(text, 8)).first;
  // The latitude matters because a second of longitude gets shorter towards the poles. North 30.8
  // and east -25.1 combine to about 39.73 m.
  const auto metres = engine::QuakeLookup::Meters(latitude, dLatSec, dLonSec);
  return std::sqrt(metres.North * metres.North + metres.East * metres.East);
}

// The anchors sit on the steps nearest to 0, 1/4, 1/2, 3/4 and 1, so that
// those fractions give the anchor colours themselves.
struct Anchor {
  int Step;  // of 255
  std::uint8_t Red, Green, Blue;
};

// Steps must rise strictly from 0 to 255: RampColour searches them in order and divides by the gap
// between neighbours.
constexpr Anchor kRamp[] = {
    {.Step = 0, .Red = 30, .Green = 40, .Blue = 140},
    {.Step = 64, .Red = 30, .Green = 140, .Blue = 220},
    {.Step = 128, .Red = 60, .Green = 190, .Blue = 80},
    {.Step = 191, .Red = 250, .Green = 210, .Blue = 40},
    {.Step = 255, .Red = 210, .Green = 30, .Blue = 30},
};

// The difference is taken as int, so a falling channel works too: 250 to 210 at t = 0.5 gives 230.
std::uint8_t Between(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

// Appends each piece libpng hands over to the buffer that EncodePng registered as the io pointer.
void WritePngData(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<support::Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Does nothing, as the bytes are already in memory. It still has to be passed: with a null flush
// function libpng falls back to its own, which treats the io pointer as a FILE*.
void FlushPng(png_structp) {}

// libpng reports errors by longjmp; this keeps the jump out of code with
// objects to destroy. Returns false on a libpng error.
bool WritePngRows(png_structp png, png_infop info, const Image& image, png_bytep* rows) {
  // A later libpng error returns here a second time with a nonzero value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Fixed settings: the same pixels always give the same bytes.
  png_set_compression_level(png, 9);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  // libpng keeps this pointer rather than copying the rows, so the caller's row table and pixels
  // must outlive the write below.
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

// No value means the file could not be opened; an existing empty file gives an empty buffer
// instead.
std::optional<support::Bytes> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return support::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Leaves an identical file untouched, so its modification time does not trigger rebuilds. This
// relies on EncodePng giving equal bytes for equal pixels.
void ReplaceWhenChanged(const std::string& path, support::BytesView bytes) {
  const auto old = ReadWhole(path);
  // The four-iterator form also compares the lengths, so a file that is merely a prefix counts as
  // changed.
  if (old && std::equal(old->begin(), old->end(), bytes.begin(), bytes.end())) return;
  support::FileWriter::Replace(path, bytes);
}

// Decides what the clean-up loops may delete; other files in the output folder stay.
bool IsImageName(const std::string& name) { return name.starts_with("datum_") && name.ends_with(".png"); }

}  // namespace

// Clamps the fraction, rounds it to one of 256 steps and blends the two anchors around it. Step 32
// lies halfway between anchors 0 and 64, giving (30, 90, 180). Fraction 0.5 is 127.5, rounded to
// 128, which is an anchor's own colour.
std::array<std::uint8_t, 3> RampColour(double fraction) {
  if (!(fraction > 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  const int step = static_cast<int>(std::lround(fraction * 255));
  std::size_t i = 0;
  while (i + 2 < std::size(kRamp) && step > kRamp[i + 1].Step) ++i;
  const Anchor& a = kRamp[i];
  const Anchor& b = kRamp[i + 1];
  const double t = static_cast<double>(step - a.Step) / (b.Step - a.Step);
  return {Between(a.Red, b.Red, t), Between(a.Green, b.Green, t), Between(a.Blue, b.Blue, t)};
}

// Draws one layer in two passes: the first finds the bounding box of its cells, the second keeps
// the largest shift per pixel. Colours come last because they are relative to the layer's overall
// maximum. Returns nothing for a missing or empty layer, or for a table without two value columns
// and a positive scale.
std::optional<Image> RenderLayer(const packdata::MeshTable& table, std::int32_t key) {
  const packdata::MeshTable::Layer* layer = table.GetLayer(key);
  if (layer == nullptr || layer->Codes.empty() || table.ColumnCount() < 2 || table.Scale() <= 0) {
    return std::nullopt;
  }
  const std::vector<std::int32_t>& codes = layer->Codes;
  std::int32_t minRow = INT32_MAX, maxRow = INT32_MIN, minColumn = INT32_MAX, maxColumn = INT32_MIN;
  for (const std::int32_t code : codes) {
    const Cell cell = CellOf(code);
    minRow = std::min(minRow, cell.Row);
    maxRow = std::max(maxRow, cell.Row);
    minColumn = std::min(minColumn, cell.Column);
    maxColumn = std::max(maxColumn, cell.Column);
  }
  const std::int64_t rows = static_cast<std::int64_t>(maxRow) - minRow + 1;
  const std::int64_t columns = static_cast<std::int64_t>(maxColumn) - minColumn + 1;
  const std::int64_t side = std::max(rows, columns);
  // Cells per pixel side, rounded up: a side of kMaxSide gives 1, one cell more gives 2.
  const std::int64_t f = (side + kMaxSide - 1) / kMaxSide;

  Image image;
  image.CellsPerPixel = static_cast<std::int32_t>(f);
  // Rounded up so that a partial block gets its own pixel: 5 columns at f = 2 need 3 pixels, with
  // columns 0 to 4 falling on x = 0, 0, 1, 1, 2.
  image.Width = static_cast<std::int32_t>((columns + f - 1) / f);
  image.Height = static_cast<std::int32_t>((rows + f - 1) / f);
  // Each pixel's largest shift; -1 where no record lies.
  std::vector<double> largest(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height), -1.0);
  const double scale = table.Scale();
  const std::vector<std::int32_t>& dLat = layer->Values[0];
  const std::vector<std::int32_t>& dLon = layer->Values[1];
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const Cell cell = CellOf(codes[i]);
    // Stored integers become seconds; scale is a double, so 10000 at scale 100000 gives 0.1 and
    // not 0.
    const double shift = HorizontalAt(codes[i], dLat[i] / scale, dLon[i] / scale);
    const std::int64_t x = (cell.Column - minColumn) / f;
    const std::int64_t y = (maxRow - cell.Row) / f;  // north up
    double& pixel = largest[static_cast<std::size_t>(y * image.Width + x)];
    // Cells sharing a pixel keep the maximum, so a strong local shift is not averaged away when
    // the map is reduced.
    pixel = std::max(pixel, shift);
    image.LargestShift = std::max(image.LargestShift, shift);
  }

  // All zero is fully transparent, which is how pixels without a record stay.
  image.Rgba.assign(largest.size() * 4, 0);
  for (std::size_t p = 0; p < largest.size(); ++p) {
    if (largest[p] < 0) continue;
    // A layer whose shifts are all zero would otherwise divide 0 by 0; it gets the lowest colour,
    // opaque.
    const double fraction = image.LargestShift > 0 ? largest[p] / image.LargestShift : 0;
    const auto colour = RampColour(fraction);
    std::copy(colour.begin(), colour.end(), image.Rgba.begin() + static_cast<std::ptrdiff_t>(p * 4));
    image.Rgba[p * 4 + 3] = 255;
  }
  return image;
}

// Throws when the pixel buffer does not hold exactly four bytes per pixel, since the row pointers
// below would then run past it.
support::Bytes EncodePng(const Image& image) {
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Rgba.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4) {
    throw std::invalid_argument("EncodePng: the image's size and pixels disagree");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw std::runtime_error("PNG を作れません（libpng）");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("PNG を作れません（libpng）");
  }
  support::Bytes out;
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // libpng's row type is not const; the identity transform leaves the pixels as they are.
    rows[y] = const_cast<png_bytep>(image.Rgba.data() + y * static_cast<std::size_t>(image.Width) * 4);
  }
  png_set_write_fn(png, &out, &WritePngData, &FlushPng);
  const bool written = WritePngRows(png, info, image, rows.data());
  // Freed before the result is tested, so success and failure both release the structs.
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("PNG を作れません（libpng）");
  return out;
}

// Opens each dataset's table once and draws all its events from it. Datasets without a mesh
// section and events without a drawable layer are skipped. The resulting order also sets the array
// numbers in EmbeddedSource.
std::vector<Heatmap> RenderPack(const packdata::PackReader& reader) {
  std::vector<Heatmap> heatmaps;
  for (const std::string& dataset : engine::QuakeLookup::Datasets()) {
    const std::string name = engine::PackedDataSource::DataSetName(engine::QuakeLookup::DbFile(dataset));
    const packdata::PackSection* section = reader.Directory().Find(name);
    if (section == nullptr || section->Kind != packdata::PackSectionKind::Mesh) continue;
    const packdata::MeshTable table = reader.OpenMesh(*section);
    for (const engine::QuakeEvent& event : engine::QuakeLookup::Events()) {
      if (event.Dataset != dataset) continue;
      const std::optional<Image> image = RenderLayer(table, event.YearNo);
      if (image) heatmaps.push_back({event.HeatmapName(), EncodePng(*image)});
    }
  }
  return heatmaps;
}

// Writes the byte arrays first, then the table that refers to them by name, so entry 0 uses
// kImage0 and its sizeof.
std::string EmbeddedSource(const std::vector<Heatmap>& heatmaps) {
  std::string text =
      "// Generated by heatmapgen from the build's data pack; not edited by hand.\n"
      "#include \"tovc/calc/EmbeddedImages.h\"\n\nnamespace tovc {\nnamespace {\n";
  for (std::size_t i = 0; i < heatmaps.size(); ++i) {
    text += "const unsigned char kImage" + std::to_string(i) + "[] = {";
    const support::Bytes& png = heatmaps[i].Png;
    for (std::size_t b = 0; b < png.size(); ++b) {
      if (b % 24 == 0) text += "\n";
      text += std::to_string(png[b]);
      text += ',';
    }
    text += "\n};\n";
  }
  text += "}  // namespace\n\nconst EmbeddedImage kEmbeddedImages[] = {\n";
  for (std::size_t i = 0; i < heatmaps.size(); ++i) {
    const std::string array = "kImage" + std::to_string(i);
    text += "    {\"heatmaps/" + heatmaps[i].Name + "\", " + array + ", sizeof " + array + "},\n";
  }
  // The closing null row keeps the array valid C++ when there are no heatmaps; the count leaves it
  // out.
  text += "    {nullptr, nullptr, 0},\n};\nconst std::size_t kEmbeddedImageCount = " +
          std::to_string(heatmaps.size()) + ";\n\n}  // namespace tovc\n";
  return text;
}

void WriteOutputs(const std::vector<Heatmap>& heatmaps, const std::string& folder, const std::string& source) {
  fs::create_directories(folder);
  std::set<std::string> made;
  for (const Heatmap& heatmap : heatmaps) {
    ReplaceWhenChanged((fs::path(folder) / heatmap.Name).string(), heatmap.Png);
    made.insert(heatmap.Name);
  }
  // Removes images of events that are no longer drawn.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (IsImageName(name) && !made.contains(name)) fs::remove(entry.path());
  }
  if (!source.empty()) {
    fs::create_directories(fs::path(source).parent_path());
    ReplaceWhenChanged(source, support::AsBytes(EmbeddedSource(heatmaps)));
  }
}

// Also called while an exception is being handled, so deletion errors go to ec and are ignored,
// leaving the first failure to be reported.
void RemoveOutputs(const std::string& folder, const std::string& source) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (IsImageName(entry.path().filename().string())) fs::remove(entry.path(), ec);
    }
  }
  if (!source.empty()) fs::remove(source, ec);
}

// Returns 0 on success, 1 when the pack is missing or a step fails, and 2 for wrong arguments,
// which leave existing outputs alone.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  constexpr char kUsage[] = "使い方: heatmapgen --data DIR --out DIR [--source FILE]\n";
  std::string data, folder, source;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string* target = args[i] == "--data"     ? &data
                          : args[i] == "--out"    ? &folder
                          : args[i] == "--source" ? &source
                                                  : nullptr;
    // Rejects an unknown option, an option without a value, and one already given a non-empty
    // value.
    if (target == nullptr || i + 1 >= args.size() || !target->empty()) {
      err << kUsage;
      return 2;
    }
    *target = args[++i];
  }
  if (data.empty() || folder.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string id = engine::PackedDataSource::PackName();
  const fs::path pack = fs::path(data) / id;
  try {
    std::error_code ec;
    if (!fs::is_regular_file(pack, ec)) {
      RemoveOutputs(folder, source);
      err << "heatmapgen: 同梱データのパックがありません: " << id << "（" << pack.string() << "）\n";
      return 1;
    }
    const packdata::PackReader reader =
        packdata::DbProtection::OpenPack(pack, id, engine::PackedDataSource::PackSha256());
    const std::vector<Heatmap> heatmaps = RenderPack(reader);
    WriteOutputs(heatmaps, folder, source);
    out << "heatmapgen: " << heatmaps.size() << " 枚（" << folder << "）\n";
    return 0;
  } catch (const std::exception& e) {
    RemoveOutputs(folder, source);
    err << "heatmapgen: " << id << "（" << pack.string() << "）: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace heatmapgen
