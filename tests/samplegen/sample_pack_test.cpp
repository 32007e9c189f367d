// The sample pack the build put in the package data folder, read back with
// `packtool dump`. Expected values come from the test block's definition and
// from independent computations (PROJ's cct for TKY2JGD; the EGM96 node value
// for the geoids), never from the generator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "ToolTestSupport.h"
#include "packdata/Crypto.h"

namespace engine {
// Declared by hand instead of through a header, so name, parameters and return type must be kept
// equal to the definition that the test links.
std::string_view CompiledPackName();
std::string_view CompiledPackSha256();
}  // namespace engine

namespace {

using namespace packtool_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

const fs::path kDataDir = TOVC_SAMPLE_PACK_DIR;
const std::string kId = TOVC_SAMPLE_PACK_ID;
// Built from the two constants above, which must stay before it: namespace-scope objects of one
// source file are initialized in the order they are written.
const fs::path kPack = kDataDir / kId;

// Base of the tests that expect the synthetic pack's values. With a release pack the skip in SetUp
// keeps their bodies from running; PackIdentity does not use this fixture and so checks either
// pack.
class SamplePack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TOVC_SAMPLE_IS_SYNTHETIC) GTEST_SKIP() << "a release pack is configured";
  }

  // Runs `packtool dump` on the pack with the given arguments added and parses its output. A
  // failing exit is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value, and the caller then gets a null Json.
  Json Dump(std::vector<std::string> extra) {
    std::vector<std::string> args{"dump", kPack.string(), "--key-file", TOVC_SAMPLE_KEY_FILE};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = RunTool(args, scratch_.path());
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return r.Exit == 0 ? Json::parse(r.Out) : Json();
  }

  TempDir scratch_;
};

// The text is read in binary mode and each char becomes an unsigned byte, so values above 127
// reach the digest unchanged.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  const std::string s = ReadText(p);
  return {s.begin(), s.end()};
}

// The whole folder listing is compared, so a second file beside the pack, such as one left from an
// earlier build, fails the test even when the right pack is there.
TEST(PackIdentity, CompiledNameAndDigestAreThoseOfThePackInTheDataFolder) {
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(kDataDir)) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{kId});
  EXPECT_EQ(engine::CompiledPackName(), kId);
  EXPECT_EQ(engine::CompiledPackSha256(), packdata::Sha256Hex(ReadBytes(kPack)));
}

TEST_F(SamplePack, StaysUnder32MiB) { EXPECT_LT(fs::file_size(kPack), 32u << 20); }

TEST_F(SamplePack, SectionsKindsColumnsLayersAndTags) {
  const Json doc = Dump({"--open", "all"});
  // Stops here when Dump failed and returned null, before the sections are indexed.
  ASSERT_TRUE(doc.is_object());
  struct Expected {
    const char* name;
    const char* kind;
    int columns;
    std::vector<const char*> tags;
  };
  const std::vector<const char*> pos2jgdTags{"updated_date", "source_file", "version_of_parameter", "release_date",
                                             "applicable_period_start", "applicable_period_end", "epoch",
                                             "positioning_datum"};
  // The order is part of the check, and the code below addresses sections by their position here:
  // 0 is TKY2JGD, 1 and 2 the jgdMerge sections, 4 to 8 the pos2jgd ones from 202610 back to
  // 202601, 9 and 10 the grids. Inserting a section means renumbering those uses.
  const Expected expected[] = {
      {"TKY2JGD", "mesh", 2, {"updated_date", "source_file"}},
      {"jgdMerge2011", "mesh", 2, {"updated_date", "source_file", "event_holes", "event_max"}},
      {"jgdMerge2024", "mesh", 2, {"updated_date", "source_file", "year_no_5_source", "event_holes", "event_max"}},
      {"SemiDyna2026", "mesh", 3, {"updated_date", "source_file"}},
      {"pos2jgd_202610_ITRF2020", "mesh", 3, pos2jgdTags},
      {"pos2jgd_202607_ITRF2020", "mesh", 3, pos2jgdTags},
      {"pos2jgd_202605_ITRF2020", "mesh", 3, pos2jgdTags},
      {"pos2jgd_202604_ITRF2020", "mesh", 3, pos2jgdTags},
      {"pos2jgd_202601_ITRF2020", "mesh", 3, pos2jgdTags},
      {"JPGEO2024", "grid", 1, {"updated_date", "source_file", "creation date"}},
      {"gsigeo2011_ver2_2", "grid", 1, {"updated_date", "source_file"}},
  };
  const Json& sections = doc["sections"];
  // Must be fatal: the loop indexes expected with the same counter and would run past its end if
  // the pack had more sections.
  ASSERT_EQ(sections.size(), std::size(expected));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Json& s = sections[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(s["name"], e.name);
    EXPECT_EQ(s["kind"], e.kind);
    EXPECT_EQ(s["columnCount"], e.columns);
    std::vector<std::string> keys;
    // Each tag is a pair of key and value. Values must not be empty; keys beyond the expected ones
    // are accepted.
    for (const Json& t : s["tags"]) {
      keys.push_back(t[0]);
      EXPECT_FALSE(t[1].get<std::string>().empty()) << t[0];
    }
    for (const char* tag : e.tags) EXPECT_NE(std::find(keys.begin(), keys.end(), tag), keys.end()) << tag;
  }

  // Keeps the layers in stored order, so the comparisons check order as well as content.
  // jgdMerge2024 has no layer 2.
  const auto layerKeys = [&](int i) {
    std::vector<int> keys;
    for (const Json& l : sections[i]["table"]["layers"]) keys.push_back(l["key"]);
    return keys;
  };
  EXPECT_EQ(layerKeys(0), (std::vector<int>{0}));
  EXPECT_EQ(layerKeys(1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(layerKeys(2), (std::vector<int>{0, 1, 3, 4, 5}));
  for (int i = 3; i < 9; ++i) EXPECT_EQ(layerKeys(i), (std::vector<int>{0}));

  const Json& jp = sections[9]["table"];
  EXPECT_EQ(jp["firstRow"], 0);
  EXPECT_EQ(jp["lastRow"], 2100);
  EXPECT_EQ(jp["firstColumn"], 0);
  EXPECT_EQ(jp["lastColumn"], 1600);
  // First and last indexes are inclusive, so rows 0 to 2100 make 2101 and the count is 3363701 - 1
  // = 3363700. kGridCases looks up the empty node at row 1080, column 700.
  EXPECT_EQ(jp["validCount"], 2101 * 1601 - 1);  // one node without data
  const Json& gsi = sections[10]["table"];
  EXPECT_EQ(gsi["firstRow"], 0);
  EXPECT_EQ(gsi["lastRow"], 1800);
  EXPECT_EQ(gsi["firstColumn"], 0);
  EXPECT_EQ(gsi["lastColumn"], 1200);
  EXPECT_EQ(gsi["validCount"], 1801 * 1201 - 1);

  // Returns the empty text for an absent key, which then fails the comparisons with expected
  // values.
  const auto tag = [&](int i, std::string_view key) {
    for (const Json& t : sections[i]["tags"]) {
      if (t[0] == key) return t[1].get<std::string>();
    }
    return std::string();
  };
  // Compared as parsed JSON, so spacing and the order of object keys do not matter, while the
  // order of areas and meshes does. kMeshCases looks up some of these cells: 49372255 and 49372455
  // have no value in layer 7, but 49372465, next to the second area, has one.
  EXPECT_EQ(Json::parse(tag(1, "event_holes")), Json::parse(R"([{"yearNo": 7, "areas": [
      {"meshes": [49372255, 49372256, 49372265, 49372266], "reason": "試験用の対象外区域"},
      {"meshes": [49372455, 49372456]}]}])"));
  EXPECT_EQ(Json::parse(tag(2, "event_holes")), Json::parse(R"([{"yearNo": 4, "areas": [
      {"meshes": [49372655, 49372656, 49372665, 49372666], "reason": "試験用の対象外区域", "source": "サンプル"}]}])"));
  EXPECT_EQ(tag(4, "release_date"), "20261130");
  EXPECT_EQ(tag(4, "applicable_period_start"), "20261201");
  EXPECT_EQ(tag(4, "applicable_period_end"), "20270331");
  EXPECT_EQ(tag(4, "version_of_parameter"), "Ver.1.0.0");
  EXPECT_EQ(tag(8, "release_date"), "20260515");
  EXPECT_EQ(tag(8, "applicable_period_start"), "20260401");
  EXPECT_EQ(tag(8, "applicable_period_end"), "20260420");
  EXPECT_EQ(tag(8, "version_of_parameter"), "Ver.1.0.1");
  EXPECT_EQ(tag(6, "positioning_datum"), "ITRF2020");
  for (int i = 0; i < 11; ++i) {
    const std::string updated = tag(i, "updated_date");
    // Checks only the shape of a date, ten characters with hyphens at 4 and 7. The length is
    // tested first so that the indexing stays inside the text.
    EXPECT_TRUE(updated.size() == 10 && updated[4] == '-' && updated[7] == '-') << updated;
  }
}

struct MeshCase {
  const char* section;
  int code;
  // Empty when the lookup is to run without --key.
  std::optional<int> key;
  std::optional<std::vector<int>> stored;  // none: not found
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, so it must
// stay in the namespace of MeshCase.
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.section << " " << c.code; }

using V = std::vector<int>;
// In the last field {} means no value is found, while V{0, 0} means a stored zero; the two must
// not be confused. TKY2JGD values are seconds × 100000, so 11.65143″ is 1165143. The same cell is
// asked for in several layers where they differ: 49371366 has a value in layer 5 of jgdMerge2011
// but none in layer 7.
const MeshCase kMeshCases[] = {
      // cct: Bessel cart, helmert (-146.414, 507.337, 680.507), inverse GRS80 cart at the corner
      // (35.683333..., 139.6875) gives +11.65143″, -11.61831″.
      {"TKY2JGD", 53394525, {}, V{1165143, -1161831}},
      {"TKY2JGD", 49370055, {}, V{100000, -200000}},
      {"TKY2JGD", 49371000, {}, V{100000, -200000}},  // corner r = 10 of 493700
      {"TKY2JGD", 49370237, {}, V{200370, -299240}},  // 2 + 0.003 + 0.0007; -3 + 0.0006 + 0.007
      {"TKY2JGD", 49371300, {}, V{201100, -298800}},  // i = j = 10: 2.011, -2.988
      {"TKY2JGD", 49370422, {}, V{0, 0}},
      {"TKY2JGD", 49370466, {}, {}},
      {"TKY2JGD", 49370465, {}, V{100000, -200000}},
      {"TKY2JGD", 49370155, {}, {}},  // 493701 lies between the blocks
      {"jgdMerge2011", 49372000, 7, V{0, 0}},
      {"jgdMerge2011", 49372000, 5, {}},
      {"jgdMerge2011", 49371155, 5, V{10000, 20000}},
      {"jgdMerge2011", 49371155, 7, V{-30000, 40000}},
      {"jgdMerge2011", 49371366, 7, {}},
      {"jgdMerge2011", 49371366, 5, V{10000, 20000}},
      {"jgdMerge2011", 49371555, 1, V{1000, 1000}},
      {"jgdMerge2011", 49371555, 3, V{2000, -1000}},
      {"jgdMerge2011", 49372255, 7, {}},
      {"jgdMerge2011", 49372465, 7, V{-30000, 40000}},
      {"jgdMerge2011", 49372466, 7, V{-30000, 40000}},
      {"jgdMerge2011", 49372455, 7, {}},
      {"jgdMerge2024", 49371155, 0, V{5000, -5000}},
      {"jgdMerge2024", 49371366, 4, V{-2000, 3000}},
      {"jgdMerge2024", 49372655, 4, {}},
      {"SemiDyna2026", 49370055, {}, V{1000, -2000, 5000}},
      {"SemiDyna2026", 49377750, {}, V{1000, -2000, 5000}},
      {"SemiDyna2026", 49370051, {}, {}},  // not a 5x code
      {"pos2jgd_202601_ITRF2020", 49370055, {}, V{100, -100, 1000}},
      {"pos2jgd_202604_ITRF2020", 49370055, {}, V{200, -200, 2000}},
      {"pos2jgd_202605_ITRF2020", 49370055, {}, V{300, -300, 3000}},
      {"pos2jgd_202607_ITRF2020", 49370055, {}, V{400, -400, 4000}},
      {"pos2jgd_202610_ITRF2020", 49377755, {}, V{500, -500, 5000}},
};

// One dump per case: each reads the whole pack.
class SampleMeshValue : public SamplePack, public ::testing::WithParamInterface<MeshCase> {};

TEST_P(SampleMeshValue, Stored) {
  const MeshCase& c = GetParam();
  std::vector<std::string> args{"--section", c.section, "--code", std::to_string(c.code)};
  if (c.key) args.insert(args.end(), {"--key", std::to_string(*c.key)});
  // Copied, not bound by reference: the document Dump returns is a temporary that ends with this
  // statement.
  const Json lookup = Dump(args)["lookup"];
  EXPECT_EQ(lookup["found"], c.stored.has_value());
  if (c.stored) {
    // Compares the whole array, so a wrong number of columns fails too.
    EXPECT_EQ(lookup["stored"], Json(*c.stored));
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, SampleMeshValue, ::testing::ValuesIn(kMeshCases),
                         [](const ::testing::TestParamInfo<MeshCase>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. The key is needed because one cell is tested in several
                           // layers, as in jgdMerge2011_49371155_key5 and _key7. Two cases equal
                           // in section, code and key would clash.
                           return std::string(info.param.section) + "_" + std::to_string(info.param.code) +
                                  (info.param.key ? "_key" + std::to_string(*info.param.key) : std::string());
                         });

struct GridCase {
  const char* section;
  int row, column;
  // A single number, as the grid sections have one column; empty when the lookup must find
  // nothing.
  std::optional<int> stored;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.section << " " << c.row << "," << c.column; }

// Stored values are metres × 10000: 36.812466 gives 368125. Rounding the JPGEO2024 terms one by
// one would give 368125 + 2500 + 75 + 238 = 370938, one more than expected. The same node is row
// 945 in one grid and row 1245 in the other, so rows cannot be carried over between them. The last
// two cases lie one step past the last row and the last column; they must be reported as not
// found, with the tool still exiting with 0.
const GridCase kGridCases[] = {
      // 35.75° N, 139.75° E is an EGM96 node: 36.812466 m.
      {"gsigeo2011_ver2_2", 945, 790, 368125},
      // 36.812466 + 0.25 + 0.01 × 0.75 + 0.005 × 4.75 = 37.093716, rounded once.
      {"JPGEO2024", 1245, 790, 370937},
      {"JPGEO2024", 1080, 700, {}},
      {"gsigeo2011_ver2_2", 780, 700, {}},
      {"JPGEO2024", 1090, 710, 0},
      {"JPGEO2024", 1091, 711, 0},
      {"gsigeo2011_ver2_2", 790, 710, 0},
      {"gsigeo2011_ver2_2", 791, 711, 0},
      {"JPGEO2024", 2101, 0, {}},
      {"gsigeo2011_ver2_2", 0, 1201, {}},
};

class SampleGridValue : public SamplePack, public ::testing::WithParamInterface<GridCase> {};

TEST_P(SampleGridValue, Stored) {
  const GridCase& c = GetParam();
  const Json lookup =
      Dump({"--section", c.section, "--row", std::to_string(c.row), "--column", std::to_string(c.column)})["lookup"];
  EXPECT_EQ(lookup["found"], c.stored.has_value());
  if (c.stored) {
    // Here the stored value is compared as a plain number, not as an array like that of a mesh
    // lookup.
    EXPECT_EQ(lookup["stored"], *c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, SampleGridValue, ::testing::ValuesIn(kGridCases),
                         [](const ::testing::TestParamInfo<GridCase>& info) {
                           // The underscore between row and column keeps their digits apart, so
                           // different nodes cannot end up with the same name.
                           return std::string(info.param.section) + "_" + std::to_string(info.param.row) + "_" +
                                  std::to_string(info.param.column);
                         });

}  // namespace
