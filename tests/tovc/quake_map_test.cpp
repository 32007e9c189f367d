// tovc quake map in-process with a replaced image table: the image is written
// whole by exclusive create and never replaces or follows anything.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "tovc/CalcCommands.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

namespace fs = std::filesystem;

// Not a real picture: quake map writes the bytes unchanged, whatever they are.
const std::vector<std::uint8_t> kImage = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 1, 2};

// Replaces the program's image table for the length of one test. The table is handed over by
// address and its view points into kImage, so both must stay alive until TearDown takes the table
// out again.
class QuakeMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_["heatmaps/datum_jgd2011_yn7.png"] = support::BytesView(kImage);
    SpotCommands::testing::SetHeatmapTable(&table_);
  }
  // Passing null drops the pointer before table_ is destroyed with the fixture.
  void TearDown() override { SpotCommands::testing::SetHeatmapTable(nullptr); }
  static testing::RunResult Map(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"quake", "map", "--event", "jgd2011:7"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::DispatchInProcess(args);
  }
  std::map<std::string, support::BytesView, std::less<>> table_;
  support::testing::ScratchFolder folder_;
};

TEST_F(QuakeMapTest, WritesTheBytesOnceAndRefusesATakenName) {
  // The upper-case ending shows that the .png check ignores case.
  const std::string path = folder_ / "m.PNG";
  const auto r = Map({"--out", path});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "東北地方太平洋沖地震（jgd2011:7）のヒートマップ: datum_jgd2011_yn7.png（11 バイト）\n"
                   "保存しました: " + path + "\n");
  EXPECT_EQ(support::testing::ReadBytes(path), std::string(kImage.begin(), kImage.end()));

  // Different content makes an overwrite visible: had the second run written the image again,
  // "mine" would be gone.
  support::testing::WriteBytes(path, "mine");
  const auto again = Map({"--out", path});
  EXPECT_EQ(again.Exit, 2);
  EXPECT_EQ(again.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + path + "\n");
  EXPECT_EQ(support::testing::ReadBytes(path), "mine");
}

TEST_F(QuakeMapTest, ADanglingLinkIsRefusedAndItsTargetNotMade) {
  const std::string link = folder_ / "l.png";
  // An exists() test follows the link, finds no target and would call the name free. The refusal
  // has to come from the name itself being taken.
  fs::create_symlink(folder_ / "target.png", link);
  const auto r = Map({"--out", link});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: 出力のファイルが既にあります（上書きしません）: " + link + "\n");
  EXPECT_FALSE(fs::exists(folder_ / "target.png"));
}

TEST_F(QuakeMapTest, OutMustEndInPng) {
  const auto r = Map({"--out", folder_ / "m.jpg"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err, "tovc: --out は .png のファイルです\n");
  // The ending is judged before anything is created.
  EXPECT_FALSE(fs::exists(folder_ / "m.jpg"));
}

TEST_F(QuakeMapTest, JsonWithoutOut) {
  const auto r = Map({"--json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const Json json = Json::parse(r.Out);
  std::vector<std::string> keys;
  // Collects the keys in the order they are iterated, so the comparison covers their order as well
  // as their names.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "operation", "result", "status", "hint",
                                            "attribution"}));
  EXPECT_EQ(json["result"]["image"], "datum_jgd2011_yn7.png");
  // The size of kImage; without --out the image is only described and a hint tells how to see or
  // save it.
  EXPECT_EQ(json["result"]["bytes"], 11);
  EXPECT_EQ(json["hint"], "画面で見るなら -open、画像を保存するなら --out <file.png>");
}

}  // namespace
}  // namespace tovc
