#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ToolTestSupport.h"
#include "packdata/Crypto.h"

namespace {

using namespace packtool_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

const fs::path kMini = fs::path(TOVC_TEST_DATA_DIR) / "packs" / "mini";
const std::string kId = "0123456789abcdef";

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  const std::string s = ReadText(p);
  return {s.begin(), s.end()};
}

class PackTool : public ::testing::Test {
 protected:
  TempDir scratch_;  // the children's standard output and error
  TempDir work_;

  RunResult Run(const std::vector<std::string>& args) {
    RunResult r = RunTool(args, scratch_.path());
    // Nothing the tool prints may reveal the key.
    EXPECT_EQ(r.Out.find(ConfiguredKeyHex()), std::string::npos);
    EXPECT_EQ(r.Err.find(ConfiguredKeyHex()), std::string::npos);
    return r;
  }

  RunResult Build(const fs::path& manifest, const fs::path& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"build", "--manifest", manifest.string(), "--key-file", TOVC_PACK_KEY_FILE,
                                  "--pack-id", kId, "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  RunResult Dump(const fs::path& pack, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"dump", pack.string(), "--key-file", TOVC_PACK_KEY_FILE};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // The mini manifest with its paths made absolute, plus `faults`.
  fs::path MiniWithFaults(const Json& faults) {
    Json m = Json::parse(ReadText(kMini / "manifest.json"));
    for (auto& s : m["sections"]) {
      if (s.contains("file")) s["file"] = (kMini / s["file"].get<std::string>()).string();
      if (s.contains("tagFiles")) {
        for (auto& [k, v] : s["tagFiles"].items()) v = (kMini / v.get<std::string>()).string();
      }
      if (s.contains("layers")) {
        for (auto& l : s["layers"]) {
          for (auto& f : l["files"]) f = (kMini / f.get<std::string>()).string();
        }
      }
    }
    m["faults"] = faults;
    const fs::path p = work_.path() / "faulty.json";
    WriteText(p, m.dump());
    return p;
  }
};

std::vector<fs::path> Listing(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  return out;
}

TEST_F(PackTool, BuildsAReproduciblePack) {
  const fs::path out = work_.path() / "out";
  const fs::path digestFile = work_.path() / "digest.txt";
  const RunResult r = Build(kMini / "manifest.json", out, {"--digest-file", digestFile.string()});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Listing(out), std::vector<fs::path>{kId});
  const auto bytes = ReadBytes(out / kId);
  EXPECT_EQ(bytes.size() % 262144, 0u);
  EXPECT_EQ(r.Out, packdata::Sha256Hex(bytes) + "\n");
  EXPECT_EQ(ReadText(digestFile), r.Out);

  const fs::path again = work_.path() / "again";
  ASSERT_EQ(Build(kMini / "manifest.json", again).Exit, 0);
  EXPECT_EQ(ReadBytes(again / kId), bytes);
}

// The outputs are replaced only where a regular file or a link stands: a
// link gives way itself, never written through; a FIFO at the digest's path
// is refused and nothing of the tool's is left beside it.
TEST_F(PackTool, OutputsReplaceOnlyFilesAndLinks) {
  const fs::path out = work_.path() / "out";
  const fs::path theirs = work_.path() / "theirs";
  WriteText(theirs, "theirs");
  const fs::path digestLink = work_.path() / "digest.txt";
  fs::create_symlink(theirs, digestLink);
  const RunResult r = Build(kMini / "manifest.json", out, {"--digest-file", digestLink.string()});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_FALSE(fs::is_symlink(digestLink));
  EXPECT_EQ(ReadText(digestLink), r.Out);
  EXPECT_EQ(ReadText(theirs), "theirs");

  const fs::path fifo = work_.path() / "digest.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const RunResult refused = Build(kMini / "manifest.json", out, {"--digest-file", fifo.string()});
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_NE(refused.Err.find("ファイルではありません: " + fifo.string()), std::string::npos) << refused.Err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Listing(out), std::vector<fs::path>{kId});
  std::vector<fs::path> names = Listing(work_.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<fs::path>{"digest.fifo", "digest.txt", "out", "theirs"}));
}

TEST_F(PackTool, DumpShowsSectionsTablesAndLookups) {
  const fs::path out = work_.path() / "out";
  ASSERT_EQ(Build(kMini / "manifest.json", out).Exit, 0);
  const fs::path pack = out / kId;

  RunResult r = Dump(pack, {"--open", "all", "--section", "tky2jgd", "--code", "53394525"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json doc = Json::parse(r.Out);
  EXPECT_EQ(doc["packId"], kId);
  EXPECT_EQ(doc["edition"], "test-mini");
  std::vector<std::string> names;
  for (const auto& s : doc["sections"]) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"TKY2JGD", "jgdMerge2011", "SemiDyna2026", "gsigeo2011_ver2_2", "JPGEO2024"}));
  const Json& events = doc["sections"][1]["table"]["layers"];
  EXPECT_EQ(events, Json::parse(R"([{"key":0,"count":1},{"key":7,"count":3}])"));
  EXPECT_EQ(doc["sections"][0]["table"]["layers"], Json::parse(R"([{"key":0,"count":3}])"));
  EXPECT_EQ(doc["sections"][2]["table"]["columnCount"], 3);
  EXPECT_EQ(doc["lookup"]["stored"], Json::parse("[1165143, -1161831]"));
  EXPECT_EQ(doc["lookup"]["values"], Json::parse("[11.65143, -11.61831]"));

  const Json& asc = doc["sections"][3]["table"];
  EXPECT_EQ(asc, Json::parse(R"({"firstRow":0,"lastRow":2,"firstColumn":0,"lastColumn":3,"scale":10000,"validCount":11})"));
  const Json& isg = doc["sections"][4]["table"];
  EXPECT_EQ(isg, Json::parse(R"({"firstRow":1200,"lastRow":1202,"firstColumn":760,"lastColumn":763,"scale":10000,"validCount":11})"));
  EXPECT_EQ(doc["sections"][4]["tags"], Json::parse(R"([["creation date","2024-04-01"]])"));

  struct Cell {
    const char* section;
    int row, column;
    std::optional<int> stored;
  };
  const Cell cells[] = {
      {"gsigeo2011_ver2_2", 0, 0, 361001},  // the file's first value
      {"gsigeo2011_ver2_2", 2, 3, 363004},  // its last
      {"gsigeo2011_ver2_2", 1, 1, std::nullopt},  // 999.0000
      {"gsigeo2011_ver2_2", 3, 0, std::nullopt},  // outside
      {"JPGEO2024", 1202, 760, 403001},  // the first data line is the northern row
      {"JPGEO2024", 1200, 763, 401004},
      {"JPGEO2024", 1201, 762, std::nullopt},  // -9999.0000
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.row) + "," + std::to_string(c.column));
    r = Dump(pack, {"--section", c.section, "--row", std::to_string(c.row), "--column", std::to_string(c.column)});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const Json lookup = Json::parse(r.Out)["lookup"];
    EXPECT_EQ(lookup["found"], c.stored.has_value());
    if (c.stored) {
      EXPECT_EQ(lookup["stored"], *c.stored);
    }
  }

  r = Dump(pack, {"--section", "jgdMerge2011", "--code", "53394526", "--key", "7"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Json::parse(r.Out)["lookup"]["stored"], Json::parse("[-30000, 40000]"));
  r = Dump(pack, {"--section", "jgdMerge2011", "--code", "53394526"});  // not in the key-0 layer
  EXPECT_EQ(Json::parse(r.Out)["lookup"]["found"], false);
}

TEST_F(PackTool, EventTagsAreCheckedAndComputed) {
  const fs::path out = work_.path() / "out";
  ASSERT_EQ(Build(kMini / "manifest.json", out).Exit, 0);
  const RunResult r = Dump(out / kId);
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json tags = Json::parse(r.Out)["sections"][1]["tags"];
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0][0], "event_holes");
  EXPECT_EQ(tags[0][1], R"([{"yearNo":7,"areas":[{"meshes":[53394600,53394601],"reason":"試験の区域"}]}])");
  EXPECT_EQ(tags[1][0], "event_max");
  const Json max = Json::parse(tags[1][1].get<std::string>());
  ASSERT_EQ(max.size(), 2u);
  const Json& e = max[1];
  EXPECT_EQ(e["yearNo"], 7);
  EXPECT_EQ(e["mesh"], "53394526");
  EXPECT_NEAR(e["lat"].get<double>(), 35.68333333333334, 1e-12);
  EXPECT_NEAR(e["lon"].get<double>(), 139.7, 1e-12);
  EXPECT_NEAR(e["north"].get<double>(), -9.2460951127, 1e-9);
  EXPECT_NEAR(e["east"].get<double>(), 10.0580854092, 1e-9);
  EXPECT_NEAR(e["horizontal"].get<double>(), 13.6621871211, 1e-9);
  EXPECT_EQ(e["points"], 3);
}

TEST_F(PackTool, OpeningFailures) {
  const fs::path out = work_.path() / "out";
  ASSERT_EQ(Build(kMini / "manifest.json", out).Exit, 0);
  const fs::path pack = out / kId;
  const std::string sha = packdata::Sha256Hex(ReadBytes(pack));

  const fs::path longer = work_.path() / "longer" / kId;
  fs::create_directories(longer.parent_path());
  fs::copy_file(pack, longer);
  { std::ofstream(longer, std::ios::app | std::ios::binary) << '\0'; }
  const fs::path otherKey = work_.path() / "other.key";
  WriteText(otherKey, std::string(64, '7') + "\n");
  const fs::path flipped = work_.path() / "flipped";
  ASSERT_EQ(Build(MiniWithFaults(Json::parse(R"({"flipSection": [{"section": 2, "at": 20}]})")), flipped).Exit, 0);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit;
    const char* firstLine;
  };
  const std::string kKey = TOVC_PACK_KEY_FILE;
  const Case cases[] = {
      {"digest of another file", {"dump", pack.string(), "--key-file", kKey, "--sha256", packdata::Sha256Hex(ReadBytes(longer))}, 1,
       "同梱データを開けません（パックが違います）"},
      {"one byte appended", {"dump", longer.string(), "--key-file", kKey, "--sha256", packdata::Sha256Hex(ReadBytes(longer))}, 1,
       "同梱データを開けません（パックの長さ）"},
      {"another key and id", {"dump", pack.string(), "--key-file", otherKey.string(), "--pack-id", "fedcba9876543210"}, 1,
       "同梱データを開けません（目次）"},
      {"no such file", {"dump", (work_.path() / "none").string(), "--key-file", kKey}, 1,
       "同梱データを開けません（パックが見つかりません）"},
      {"flipped section opened", {"dump", (flipped / kId).string(), "--key-file", kKey, "--open", "2"}, 1,
       "同梱データを開けません（区画 2）"},
      {"flipped section not opened", {"dump", (flipped / kId).string(), "--key-file", kKey}, 0, ""},
      {"other sections opened", {"dump", (flipped / kId).string(), "--key-file", kKey, "--open", "0,1"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.Exit, c.exit) << r.Err;
    EXPECT_EQ(r.FirstErrLine(), c.firstLine);
  }

  const RunResult flippedRun = Run({"dump", (flipped / kId).string(), "--key-file", kKey, "--open", "2"});
  EXPECT_NE(flippedRun.Err.find("\n  原因: "), std::string::npos) << flippedRun.Err;

  std::string upper = sha;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Dump(pack, {"--sha256", upper}).Exit, 0);

  const fs::path padded = work_.path() / "padded" / kId;
  fs::create_directories(padded.parent_path());
  fs::copy_file(pack, padded);
  { std::ofstream(padded, std::ios::app | std::ios::binary) << std::string(262144, '\0'); }
  EXPECT_EQ(Dump(padded, {"--open", "all"}).Exit, 0);
}

TEST_F(PackTool, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"build", "--manifest", "m.json"},
      {"build", "--manifest", "m.json", "--key-file", "k", "--pack-id", "0123456789ABCDEF", "--out", "o"},
      {"dump"},
      {"dump", "p", "--key-file", "k", "--code", "53394525"},
      {"dump", "p", "--key-file", "k", "--section", "s"},
      {"dump", "p", "--key-file", "k", "--open", "x"},
      {"dump", "p", "--key-file", "k", "--bogus", "1"},
  };
  for (const auto& args : cases) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.Exit, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.Err;
  }
}

// Asked for, the usage goes to standard output with success; the same text
// follows a usage error on standard error.
TEST_F(PackTool, HelpPrintsTheUsage) {
  const RunResult wrong = Run({"frobnicate"});
  ASSERT_EQ(wrong.Exit, 2);
  const std::string usage = wrong.Err.substr(wrong.Err.find("使い方:\n"));
  ASSERT_NE(usage.find("  packtool build --manifest"), std::string::npos) << wrong.Err;
  for (const std::string flag : {"--help", "-h"}) {
    const RunResult r = Run({flag});
    EXPECT_EQ(r.Exit, 0) << flag;
    EXPECT_EQ(r.Out, usage) << flag;
    EXPECT_EQ(r.Err, "") << flag;
  }
}

// A source or manifest fault stops the build with a message naming the file,
// and leaves nothing in the output folder.
TEST_F(PackTool, SourceErrorsLeaveNothingBehind) {
  const std::string parHead = "header\nMeshCode dB dL\n";
  struct Case {
    const char* what;
    std::string section;  // JSON of the one section
    std::vector<std::pair<std::string, std::string>> files;
    std::string mention;  // part of the first line of standard error
  };
  const std::string mesh = R"({"name": "M", "kind": "mesh", "scale": 100000, "columns": ["dB", "dL"], )";
  const std::string grid = R"({"name": "G", "kind": "grid", "scale": 10000, "columns": ["h"], "origin": [20, 120], "perDegree": [60, 40], )";
  const std::string isgHead = "begin_of_head\nlat min = 35\nlat max = 35.033333\nlon min = 139\nlon max = 139.075\n"
                              "delta lat = 0.016667\ndelta lon = 0.025\nncols = 4\nnodata = -9999\n";
  const Case cases[] = {
      {"7-digit code", mesh + R"("layers": [{"key": 0, "files": ["a.par"], "values": [1, 2]}]})",
       {{"a.par", parHead + "53394525 1.0 2.0\n5339452 1.0 2.0\n"}}, "a.par の 4 行目"},
      {"value outside 32 bits", mesh + R"("layers": [{"key": 0, "files": ["a.par"], "values": [1, 2]}]})",
       {{"a.par", parHead + "53394525 30000.00000 2.0\n"}}, "a.par の 3 行目"},
      {"code twice in a layer", mesh + R"("layers": [{"key": 0, "files": ["a.par", "b.par"], "values": [1, 2]}]})",
       {{"a.par", parHead + "53394525 1.0 2.0\n"}, {"b.par", parHead + "53394526 1.0 2.0\n53394525 1.0 2.0\n"}},
       "53394525"},
      {"asc one value short", grid + R"("file": "g.asc"})",
       {{"g.asc", "20.0 120.0 0.016667 0.025 2 2 1 x\n1.0 2.0\n3.0\n"}}, "g.asc"},
      {"isg without nrows", grid + R"("file": "g.isg"})",
       {{"g.isg", isgHead + "end_of_head\n1 2 3 4\n5 6 7 8\n9 10 11 12\n"}}, "nrows"},
      {"isg from the south", grid + R"("file": "g.isg"})",
       {{"g.isg", isgHead + "nrows = 3\ndata ordering : S-to-N, W-to-E\nend_of_head\n1 2 3 4\n5 6 7 8\n9 10 11 12\n"}},
       "g.isg"},
      {"a third of a row off the lattice", grid + R"("file": "g.asc"})",
       {{"g.asc", "20.005556 120.0 0.016667 0.025 1 2\n1.0 2.0\n"}}, "g.asc"},
      {"event_holes element without areas",
       mesh + R"("tagFiles": {"event_holes": "h.json"}, "layers": [{"key": 0, "files": ["a.par"], "values": [1, 2]}]})",
       {{"a.par", parHead + "53394525 1.0 2.0\n"}, {"h.json", R"([{"yearNo": 7}])"}}, "h.json"},
      {"section name with a colon", R"({"name": "A:B", "kind": "mesh", "scale": 1, "columns": ["a"], "layers": []})", {},
       "manifest.json"},
      {"layer keys not ascending",
       mesh + R"("layers": [{"key": 1, "files": ["a.par"], "values": [1, 2]}, {"key": 1, "files": ["a.par"], "values": [1, 2]}]})",
       {{"a.par", parHead + "53394525 1.0 2.0\n"}}, "manifest.json"},
      {"scale 0", R"({"name": "M", "kind": "mesh", "scale": 0, "columns": ["a"], "layers": []})", {}, "manifest.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, text] : c.files) WriteText(dir.path() / name, text);
    WriteText(dir.path() / "manifest.json",
              R"({"edition": "e", "created": "c", "sections": [)" + c.section + "]}");
    const fs::path out = dir.path() / "out";
    const RunResult r = Build(dir.path() / "manifest.json", out);
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_NE(r.FirstErrLine().find(c.mention), std::string::npos) << r.Err;
    EXPECT_TRUE(Listing(out).empty());
  }
}

TEST_F(PackTool, KeyFileMustBe64HexDigits) {
  for (const std::string& text : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
    const fs::path key = work_.path() / "bad.key";
    WriteText(key, text);
    const fs::path out = work_.path() / "out";
    const RunResult r = Run({"build", "--manifest", (kMini / "manifest.json").string(), "--key-file", key.string(),
                             "--pack-id", kId, "--out", out.string()});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.FirstErrLine().find("bad.key"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(text.empty() ? "\x01" : text), std::string::npos);
    EXPECT_TRUE(Listing(out).empty());
  }
}

}  // namespace
