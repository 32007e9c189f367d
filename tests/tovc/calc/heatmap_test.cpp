// The heat-map images: how the build's tool draws and encodes a layer, the
// images the build compiled into tovc, the tool run again on the same pack,
// and tovc quake map writing them (without an image: the quake map tests).

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Heatmap.h"
#include "engine/PackedDataSource.h"
#include "engine/QuakeLookup.h"
#include "packdata/MeshTable.h"
#include "support/scratch_folder.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/calc/CalcCommands.h"
#include "tovc/calc/EmbeddedHeatmaps.h"

namespace tovc {
namespace {

namespace fs = std::filesystem;
using Rgba = std::array<std::uint8_t, 4>;

// Checks the heat-map images from drawing to delivery. Small mesh tables are drawn by RenderLayer
// and encoded by EncodePng, and Decode takes the PNG apart again so that pixels and file structure
// can both be compared. The build tests hold the embedded images against this list, against fresh
// runs of the tool and against the files in the build's image folder; the last test follows one
// image out through tovc quake map. The list must stay in sorted order, since it is compared with
// a sorted directory listing and with the embedded table as iterated.
const std::vector<std::string> kImageNames = {
    "datum_jgd2011_yn0.png",  "datum_jgd2011_yn1.png",  "datum_jgd2011_yn2.png",  "datum_jgd2011_yn3.png",
    "datum_jgd2011_yn4.png",  "datum_jgd2011_yn5.png",  "datum_jgd2011_yn6.png",  "datum_jgd2011_yn7.png",
    "datum_jgd2024b_yn0.png", "datum_jgd2024b_yn1.png", "datum_jgd2024b_yn3.png", "datum_jgd2024b_yn4.png",
    "datum_jgd2024b_yn5.png"};

// The ramp's ends.
constexpr Rgba kSmallest = {30, 40, 140, 255};
constexpr Rgba kLargest = {210, 30, 30, 255};
// Alpha 0 marks a cell without a record. A record of zero shift is drawn in the opaque kSmallest
// instead, so the two can be told apart.
constexpr Rgba kClear = {0, 0, 0, 0};

// One event layer of dB and dL in seconds of arc (scale 1000).
packdata::MeshTable Layer(std::int32_t key, const std::vector<std::array<std::int32_t, 3>>& records) {
  // Values are stored by column: Values[0][i] and Values[1][i] belong to Codes[i], so the three
  // lists must grow together. With scale 1000 a stored 2000 means 2 seconds. The helper does not
  // sort; the tests list their codes in ascending order.
  packdata::MeshTable::Layer layer;
  layer.Key = key;
  layer.Values.resize(2);
  for (const auto& [code, dB, dL] : records) {
    layer.Codes.push_back(code);
    layer.Values[0].push_back(dB);
    layer.Values[1].push_back(dL);
  }
  return packdata::MeshTable(2, 1000, {layer});
}

Rgba Pixel(const heatmapgen::Image& image, int x, int y) {
  // Rows follow each other without padding, four bytes a pixel. In an image 2 wide, pixel (1,2)
  // starts at (2 * 2 + 1) * 4 = 20. The coordinates are not checked, so tests compare the size
  // before they read pixels near the edge.
  const std::size_t at = (static_cast<std::size_t>(y) * image.Width + x) * 4;
  return {image.Rgba[at], image.Rgba[at + 1], image.Rgba[at + 2], image.Rgba[at + 3]};
}

// Ok turns true only when libpng has read the whole image. Chunks, BitDepth and ColourType are
// filled before that and may be set even when Ok is false; ColourType -1 means that no header was
// read.
struct Decoded {
  bool Ok = false;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::vector<std::uint8_t> Rgba;
  std::vector<std::string> Chunks;  // in file order, a run of IDAT as one
  int BitDepth = 0;
  int ColourType = -1;
};

std::uint32_t BigEndian32(const std::uint8_t* p) {
  // PNG stores its numbers with the highest byte first: 00 00 00 0D is 13. The bytes are widened
  // before the shift because a byte promoted to int could overflow when shifted by 24.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Decoded by libpng; the chunk names and IHDR read from the bytes.
Decoded Decode(support::BytesView png) {
  Decoded d;
  // The first 8 bytes are the PNG signature. A chunk is a length, a four-letter type, the data and
  // a CRC, so it takes 12 bytes besides its data, and the walk ends when fewer than 12 are left.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian32(png.data() + at);
    const std::string type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    // libpng splits the data into IDAT chunks of 8 KiB: one entry for the run.
    if (d.Chunks.empty() || type != "IDAT" || d.Chunks.back() != "IDAT") d.Chunks.push_back(type);
    // Only the first chunk, IHDR, is read here. Its data starts 8 bytes into the chunk with width
    // and height of 4 bytes each, which puts the bit depth at 16 and the colour type at 17.
    if (d.Chunks.size() == 1 && length >= 10) {
      d.BitDepth = png[at + 16];
      d.ColourType = png[at + 17];
    }
    // The length counts the data alone. IHDR has 13 bytes of data, so the walk goes from 8 to 8 +
    // 12 + 13 = 33.
    at += 12 + static_cast<std::size_t>(length);
  }
  png_image image{};
  // libpng's simplified reader requires a zeroed struct with the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return d;
  // libpng converts to this format whatever the file holds, so the decoded pixels cannot tell how
  // the file stores them; that is why depth and colour type come from IHDR. The format must be set
  // before PNG_IMAGE_SIZE, which computes the buffer from it.
  image.format = PNG_FORMAT_RGBA;
  d.Rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, the layout of heatmapgen::Image, so the two
  // buffers can be compared directly.
  d.Ok = png_image_finish_read(&image, nullptr, d.Rgba.data(), 0, nullptr) != 0;
  d.Width = image.width;
  d.Height = image.height;
  return d;
}

// Copies the bytes into a string so that they can be compared with what ReadBytes returns.
std::string Text(support::BytesView bytes) { return std::string(support::AsChars(bytes)); }

support::BytesView Embedded(const std::string& name) {
  const auto& table = EmbeddedHeatmaps();
  const auto it = table.find("heatmaps/" + name);
  // An unknown name gives an empty view instead of a failure, so a test has to check for it or
  // compare it with real content.
  return it == table.end() ? support::BytesView() : it->second;
}

// --- drawing and encoding ---------------------------------------------------

TEST(HeatmapDrawTest, NorthUpOnePixelPerCellTransparentWithoutRecord) {
  // 53394611 (south-west), its east neighbour 53394612 with half its shift at
  // the same latitude, and 53394632 two rows up and one column right.
  const auto table = Layer(7, {{53394611, 2000, 0}, {53394612, 1000, 0}, {53394632, 0, 0}});
  // Colours follow a cell's share of the layer's largest shift, here 2000: 2000 gives 1.0, 1000
  // gives 0.5 and 0 gives 0.0. Row 0 is the north edge, so the southern pair lands in row 2.
  const auto image = heatmapgen::RenderLayer(table, 7);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width, 2);
  EXPECT_EQ(image->Height, 3);
  EXPECT_EQ(image->CellsPerPixel, 1);
  EXPECT_EQ(Pixel(*image, 0, 2), kLargest);
  EXPECT_EQ(Pixel(*image, 1, 2), (Rgba{60, 190, 80, 255}));  // the ramp's middle
  EXPECT_EQ(Pixel(*image, 1, 0), kSmallest);
  // The three remaining cells of the 2 x 3 grid have no record.
  for (const auto& [x, y] : {std::pair{0, 0}, {0, 1}, {1, 1}}) {
    EXPECT_EQ(Pixel(*image, x, y), kClear) << x << "," << y;
  }
}

TEST(HeatmapDrawTest, AWideLayerIsMergedKeepingTheLargest) {
  // Columns 2400, 2401 and 3500 of one row: 1101 cells, so 2 x 2 cells a pixel.
  const auto image =
      heatmapgen::RenderLayer(Layer(0, {{53300000, 0, 1000}, {53300001, 0, 3000}, {53430600, 0, 0}}), 0);
  ASSERT_TRUE(image);
  // Pixel 0 merges columns 2400 and 2401 and keeps 3000 over 1000, the layer's largest. Column
  // 3500 is 1100 cells from the west edge, so it falls in pixel 1100 / 2 = 550, and the width is
  // 1101 / 2 rounded up.
  EXPECT_EQ(image->CellsPerPixel, 2);
  EXPECT_EQ(image->Width, 551);
  EXPECT_EQ(image->Height, 1);
  EXPECT_EQ(Pixel(*image, 0, 0), kLargest);
  EXPECT_EQ(Pixel(*image, 1, 0), kClear);
  EXPECT_EQ(Pixel(*image, 550, 0), kSmallest);
}

TEST(HeatmapDrawTest, NoPictureWithoutRecordsAndAllZeroIsTheRampStart) {
  // Two ways to have nothing to draw: the key asked for is not in the table, or the layer is there
  // but has no records.
  EXPECT_FALSE(heatmapgen::RenderLayer(Layer(3, {{53394611, 1, 1}}), 4));
  EXPECT_FALSE(heatmapgen::RenderLayer(Layer(3, {}), 3));
  // The largest shift is 0 here, so a plain share would be 0 / 0; the cell must still come out as
  // the ramp's start.
  const auto still = heatmapgen::RenderLayer(Layer(3, {{53394611, 0, 0}}), 3);
  ASSERT_TRUE(still);
  EXPECT_EQ(Pixel(*still, 0, 0), kSmallest);
}

TEST(HeatmapDrawTest, RampAnchors) {
  const std::pair<double, std::array<std::uint8_t, 3>> cases[] = {
      {-1.0, {30, 40, 140}},  {0.0, {30, 40, 140}},  {0.25, {30, 140, 220}}, {0.5, {60, 190, 80}},
      {0.75, {250, 210, 40}}, {1.0, {210, 30, 30}},  {2.0, {210, 30, 30}},
      // Step 32, half way from the first anchor to the second.
      {0.125, {30, 90, 180}},
  };
  // Fractions outside 0 to 1 are held at the ends. The half-way colour is the mean of its
  // neighbours: green (40 + 140) / 2 = 90, blue (140 + 220) / 2 = 180.
  for (const auto& [fraction, colour] : cases) EXPECT_EQ(heatmapgen::RampColour(fraction), colour) << fraction;
}

TEST(HeatmapDrawTest, PngIsEightBitRgbaWithoutExtraChunksAndTheSameEachTime) {
  const auto image = heatmapgen::RenderLayer(Layer(7, {{53394611, 1000, 0}, {53394632, 2000, 0}}), 7);
  ASSERT_TRUE(image);
  const support::Bytes png = heatmapgen::EncodePng(*image);
  // The build test below compares whole files, which works only if encoding the same image twice
  // gives the same bytes.
  EXPECT_EQ(png, heatmapgen::EncodePng(*image));
  const Decoded d = Decode(png);
  ASSERT_TRUE(d.Ok);
  // The exact list also rules out chunks such as a time stamp, which would change the bytes from
  // run to run.
  EXPECT_EQ(d.Chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(d.BitDepth, 8);
  // In PNG, colour type 6 is RGB with alpha.
  EXPECT_EQ(d.ColourType, 6);
  EXPECT_EQ(d.Width, 2u);
  EXPECT_EQ(d.Height, 3u);
  EXPECT_EQ(d.Rgba, image->Rgba);
}

// --- the build's images -------------------------------------------------------

TEST(HeatmapBuildTest, ThirteenImagesThatDecode) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : EmbeddedHeatmaps()) {
    names.push_back(name.substr(std::string("heatmaps/").size()));
    const Decoded d = Decode(bytes);
    ASSERT_TRUE(d.Ok) << name;
    EXPECT_GE(d.Width, 1u) << name;
    EXPECT_GE(d.Height, 1u) << name;
    EXPECT_EQ(d.BitDepth, 8) << name;
    EXPECT_EQ(d.ColourType, 6) << name;
    EXPECT_EQ(d.Chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << name;
  }
  // Compared in the table's own order, so a missing, extra or misplaced image fails here.
  EXPECT_EQ(names, kImageNames);
  // Events and images must go together: a new event needs an image, a new name in kImageNames and
  // a new count here.
  ASSERT_EQ(engine::QuakeLookup::Events().size(), 13u);
  for (const auto& event : engine::QuakeLookup::Events()) EXPECT_TRUE(SpotCommands::HasHeatmap(event)) << event.Id;
}

TEST(HeatmapBuildTest, TheToolGivesTheSameBytesAgain) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  testing::CliEnvironment env;
  // Each run writes to a folder of its own, so the second cannot pass on files left by the first.
  for (int run = 0; run < 2; ++run) {
    const fs::path out = fs::path(env.Work()) / ("run" + std::to_string(run));
    const auto r = env.RunProgram(HEATMAPGEN_EXE, {"--data", TOVC_SAMPLE_PACK_DIR, "--out", out.string()});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kImageNames);
    for (const std::string& name : kImageNames) {
      const std::string embedded = Text(Embedded(name));
      EXPECT_EQ(support::testing::ReadBytes((out / name).string()), embedded) << name;
      // Three copies must agree byte for byte: the new run's file, the one in the build's image
      // folder and the one compiled into tovc.
      EXPECT_EQ(support::testing::ReadBytes((fs::path(TOVC_HEATMAP_DIR) / name).string()), embedded) << name;
    }
  }
}

TEST(HeatmapBuildTest, APackThatCannotBeOpenedLeavesNoImage) {
  testing::CliEnvironment env;
  const fs::path data = fs::path(env.Work()) / "data";
  const fs::path out = fs::path(env.Work()) / "out";
  fs::create_directories(data);
  fs::create_directories(out);
  const std::string source = (out / "Embedded.cpp").string();
  const std::string id = engine::PackedDataSource::PackName();

  // Stand for the output of an earlier run. A failed run has to remove them, or a build could go
  // on with old images or an old source file.
  support::testing::WriteBytes((out / "datum_jgd2011_yn7.png").string(), "old");
  support::testing::WriteBytes(source, "old");
  auto r = env.RunProgram(HEATMAPGEN_EXE, {"--data", data.string(), "--out", out.string(), "--source", source});
  EXPECT_EQ(r.Exit, 1);
  // With no pack file at all the whole message is known, so it is compared in full.
  EXPECT_EQ(r.Err, "heatmapgen: 同梱データのパックがありません: " + id + "（" + (data / id).string() + "）\n");
  EXPECT_TRUE(fs::is_empty(out));

  // Now the file exists but cannot be read as a pack. The text after the path is the reader's own,
  // so only the start of the message is compared.
  support::testing::WriteBytes((data / id).string(), "not a pack");
  // The first run emptied the folder, so an old image is put back to give this run something to
  // remove.
  support::testing::WriteBytes((out / "datum_jgd2011_yn7.png").string(), "old");
  r = env.RunProgram(HEATMAPGEN_EXE, {"--data", data.string(), "--out", out.string(), "--source", source});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_TRUE(r.Err.starts_with("heatmapgen: " + id + "（" + (data / id).string() + "）: ")) << r.Err;
  EXPECT_TRUE(fs::is_empty(out));
}

// --- tovc quake map -------------------------------------------------------------

TEST(HeatmapMapTest, WritesTheEmbeddedBytesOnceAndNeverReplaces) {
  if (!testing::HasSamplePack()) GTEST_SKIP() << "no sample pack beside the program";
  testing::CliEnvironment env;
  const support::BytesView image = Embedded("datum_jgd2011_yn7.png");
  ASSERT_FALSE(image.empty());
  // The extension is in capitals to show that the .png check ignores case.
  const auto r = env.Run({"quake", "map", "--event", "jgd2011:7", "--out", "m.PNG"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "東北地方太平洋沖地震（jgd2011:7）のヒートマップ: datum_jgd2011_yn7.png（" +
                       std::to_string(image.size()) + " バイト）\n保存しました: " + env.Work() + "/m.PNG\n");
  const std::string written = support::testing::ReadBytes(env.Work() + "/m.PNG");
  EXPECT_EQ(written, Text(image));
  EXPECT_TRUE(written.starts_with("\x89PNG\r\n\x1a\n"));

  // The same command again must be refused with exit 2 and leave the first file as it was.
  const auto again = env.Run({"quake", "map", "--event", "jgd2011:7", "--out", "m.PNG"});
  EXPECT_EQ(again.Exit, 2);
  EXPECT_EQ(again.Err, "tovc: 出力のファイルが既にあります（上書きしません）: m.PNG\n");
  EXPECT_EQ(support::testing::ReadBytes(env.Work() + "/m.PNG"), written);

  // The link points to a file that does not exist. An existence check that follows links would
  // find nothing and write through it, so the link itself has to count as an existing file.
  fs::create_symlink(env.Work() + "/target.png", env.Work() + "/l.png");
  const auto link = env.Run({"quake", "map", "--event", "jgd2011:7", "--out", "l.png"});
  EXPECT_EQ(link.Exit, 2);
  EXPECT_EQ(link.Err, "tovc: 出力のファイルが既にあります（上書きしません）: l.png\n");
  EXPECT_FALSE(fs::exists(env.Work() + "/target.png"));

  const auto jpg = env.Run({"quake", "map", "--event", "jgd2011:7", "--out", "m.jpg"});
  EXPECT_EQ(jpg.Exit, 2);
  EXPECT_EQ(jpg.Err, "tovc: --out は .png のファイルです\n");

  // Without --out the command only describes the image, and the hint names the options for viewing
  // or saving it.
  const auto json = env.Run({"quake", "map", "--event", "jgd2011:7", "--json"});
  ASSERT_EQ(json.Exit, 0) << json.Err;
  const Json envelope = Json::parse(json.Out);
  EXPECT_EQ(envelope["operation"], "map");
  EXPECT_EQ(envelope["status"], "ok");
  EXPECT_EQ(envelope["result"]["id"], "jgd2011:7");
  EXPECT_EQ(envelope["result"]["image"], "datum_jgd2011_yn7.png");
  EXPECT_EQ(envelope["result"]["bytes"], image.size());
  EXPECT_EQ(envelope["hint"], "画面で見るなら -open、画像を保存するなら --out <file.png>");
  EXPECT_EQ(envelope["attribution"], "出典: 国土地理院の地震時地殻変動補正パラメータ（PatchJGD）を加工して作成");
}

}  // namespace
}  // namespace tovc
