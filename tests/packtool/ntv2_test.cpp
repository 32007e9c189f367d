// `packtool export-ntv2`: the mini pack's TKY2JGD grid as an NTv2 file. The
// file is read back here by the NTv2 layout itself, and, when PROJ's cct is
// installed, PROJ interpolates it at a cell centre, where the engine's rule
// (the mean of the four corners, a corner without a value counting as 0)
// gives the expected shift by hand.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "ToolTestSupport.h"

namespace {

using namespace packtool_test;
namespace fs = std::filesystem;

const fs::path kMiniPackFolder = fs::path(TOVC_TEST_DATA_DIR) / "packs" / "mini";
const std::string kMiniPackId = "0123456789abcdef";

// The records of an NTv2 file: 16 bytes each, an 8-character label first.
class Ntv2File {
 public:
  explicit Ntv2File(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string Label(std::size_t record) const { return bytes_.substr(record * 16, 8); }
  std::string Text(std::size_t record) const { return bytes_.substr(record * 16 + 8, 8); }
  std::int32_t Int(std::size_t record) const {
    std::int32_t v = 0;
    std::memcpy(&v, bytes_.data() + record * 16 + 8, 4);
    return v;
  }
  double Double(std::size_t record) const {
    double v = 0;
    std::memcpy(&v, bytes_.data() + record * 16 + 8, 8);
    return v;
  }
  float Float(std::size_t record, int k) const {
    float v = 0;
    std::memcpy(&v, bytes_.data() + record * 16 + 4 * static_cast<std::size_t>(k), 4);
    return v;
  }
  std::size_t Records() const { return bytes_.size() / 16; }

 private:
  std::string bytes_;
};

// A program on PATH, or the empty text.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class Ntv2Export : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult built = RunTool({"build", "--manifest", (kMiniPackFolder / "manifest.json").string(), "--key-file",
                                     TOVC_PACK_KEY_FILE, "--pack-id", kMiniPackId, "--out", (work_.path() / "pack").string()},
                                    scratch_.path());
    ASSERT_EQ(built.Exit, 0) << built.Err;
  }
  RunResult Export(std::vector<std::string> extra) {
    std::vector<std::string> args{"export-ntv2", (work_.path() / "pack" / kMiniPackId).string(), "--key-file",
                                  TOVC_PACK_KEY_FILE};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args, scratch_.path());
  }

  TempDir scratch_;
  TempDir work_;
};

TEST_F(Ntv2Export, NodesAreTheMeshCornersInSecondsPositiveWest) {
  const fs::path file = work_.path() / "tky2jgd.gsb";
  const RunResult r = Export({"--section", "TKY2JGD", "--out", file.string()});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Ntv2File f(ReadText(file));
  EXPECT_EQ(f.Label(0), "NUM_OREC");
  EXPECT_EQ(f.Int(0), 11);
  // The mini pack's three corners lie in mesh 5339; the meshes south, west
  // and south-west of it reach its nodes with their cells.
  ASSERT_EQ(f.Int(2), 4);
  EXPECT_EQ(f.Text(3), "SECONDS ");
  EXPECT_EQ(f.Text(5), "TOKYO   ");
  EXPECT_EQ(f.Text(6), "JGD2000 ");
  EXPECT_EQ(f.Double(7), 6377397.155);
  EXPECT_EQ(f.Double(9), 6378137.0);

  constexpr std::size_t kNodes = 81 * 81;
  std::map<std::string, std::size_t> subGrids;  // name -> first record of its header
  for (std::size_t at = 11; at + 11 <= f.Records() && f.Label(at) == "SUB_NAME"; at += 11 + kNodes) {
    subGrids[f.Text(at)] = at;
    EXPECT_EQ(f.Int(at + 10), static_cast<std::int32_t>(kNodes));
  }
  ASSERT_EQ(subGrids.size(), 4u);
  EXPECT_EQ(f.Label(f.Records() - 1), "END     ");
  const std::size_t h = subGrids.at("5339    ");
  EXPECT_EQ(f.Text(h + 1), "NONE    ");
  EXPECT_EQ(f.Double(h + 4), 53 * 2400.0);            // 35°20′ in seconds
  EXPECT_EQ(f.Double(h + 5), 53 * 2400.0 + 2400.0);   // 36°
  EXPECT_EQ(f.Double(h + 6), -140 * 3600.0);          // east edge, positive west
  EXPECT_EQ(f.Double(h + 7), -139 * 3600.0);          // west edge
  EXPECT_EQ(f.Double(h + 8), 30.0);
  EXPECT_EQ(f.Double(h + 9), 45.0);

  // Node of row i and column j (from the south-west): rows south to north,
  // each row east to west.
  const auto node = [&](int i, int j) { return h + 11 + static_cast<std::size_t>(i * 81 + (80 - j)); };
  // 53394525: q 4, r 2 (row 42); v 5, w 5 (column 55): (11.65143, -11.61831).
  EXPECT_FLOAT_EQ(f.Float(node(42, 55), 0), 11.65143f);
  EXPECT_FLOAT_EQ(f.Float(node(42, 55), 1), 11.61831f);
  EXPECT_FLOAT_EQ(f.Float(node(42, 56), 0), 11.65f);     // 53394526
  EXPECT_FLOAT_EQ(f.Float(node(43, 55), 1), 11.616f);    // 53394535
  EXPECT_EQ(f.Float(node(43, 56), 0), 0.0f);             // 53394536 has no value
  EXPECT_EQ(f.Float(node(0, 0), 1), 0.0f);
}

TEST_F(Ntv2Export, ProjInterpolatesAsTheEngineDoes) {
  const std::string cct = OnPath("cct");
  if (cct.empty()) GTEST_SKIP() << "PROJ's cct is not installed";
  const fs::path file = work_.path() / "5339.gsb";
  ASSERT_EQ(Export({"--section", "TKY2JGD", "--mesh", "5339", "--out", file.string()}).Exit, 0);

  // The centre of cell 53394525: its corners hold (11.65143, -11.61831),
  // (11.65, -11.617), (11.649, -11.616) and nothing (0, 0); the bilinear
  // value at the centre is their mean.
  const double latitude = 35.0 + 20.0 / 60 + 4 * 5.0 / 60 + 2 * 30.0 / 3600 + 15.0 / 3600;
  const double longitude = 139.0 + 5 * 7.5 / 60 + 5 * 45.0 / 3600 + 22.5 / 3600;
  const double dLat = (11.65143 + 11.65 + 11.649 + 0) / 4;
  const double dLon = (-11.61831 - 11.617 - 11.616 + 0) / 4;
  const fs::path input = work_.path() / "in.txt";
  std::ostringstream line;
  line.precision(17);
  line << longitude << ' ' << latitude << " 0 0\n";
  WriteText(input, line.str());
  const RunResult r = RunProgram(cct,
                                 {"-d", "12", "+proj=pipeline", "+step", "+proj=unitconvert", "+xy_in=deg",
                                  "+xy_out=rad", "+step", "+proj=hgridshift", "+grids=" + file.string(), "+step",
                                  "+proj=unitconvert", "+xy_in=rad", "+xy_out=deg", input.string()},
                                 scratch_.path());
  ASSERT_EQ(r.Exit, 0) << r.Err;
  std::istringstream out(r.Out);
  double lon = 0, lat = 0;
  out >> lon >> lat;
  // Float storage keeps a shift to about 1e-6″.
  EXPECT_NEAR((lat - latitude) * 3600, dLat, 2e-6) << r.Out;
  EXPECT_NEAR((lon - longitude) * 3600, dLon, 2e-6) << r.Out;
}

TEST_F(Ntv2Export, RefusesWhatNtv2CannotCarry) {
  const fs::path file = work_.path() / "x.gsb";
  RunResult r = Export({"--section", "SemiDyna2026", "--out", file.string()});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("NTv2 に書ける区画は"), std::string::npos) << r.Err;
  r = Export({"--section", "jgdMerge2011", "--key", "3", "--out", file.string()});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.FirstErrLine(), "その層がありません");
  r = Export({"--section", "TKY2JGD", "--mesh", "53394", "--out", file.string()});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
