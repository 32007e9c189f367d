// Planning helpers of convert and check: companion names, input expansion,
// path identity, the common folder and the safe replacement of one file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/Bytes.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/FileCommands.h"

namespace tovc {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::StderrCatcher;
using testing::WriteBytes;

// ---- IsCompanionFile ----

TEST(ConvertPlanTest, CompanionFileNames) {
  // No file is made for these names, so the answer comes from the text alone. Only the last path
  // part counts, which is why "dir.acrs/a.csv" is an ordinary input. Letter case is ignored, and
  // after ".bak" only digits may follow: "a.acrs.bak12" is a companion, "a.acrs.bakx" is not.
  struct Case {
    const char* path;
    bool companion;
  };
  const Case cases[] = {
      {"a.csv.acrs", true},      {"a.acrs.bak2", true},      {"x.ACRS.BAK", true},
      {"a.acrs.bak12", true},    {"a.crs.json", true},       {"/w/x.Crs.Json", true},
      {"a_ccq.csv", true},       {"A_CCQ.CSV", true},        {"d/a.csv.acrs", true},
      {"a.csv", false},          {"a.acrs.bakx", false},     {"a.acrsx", false},
      {"a.acrs.bak2.csv", false}, {"dir.acrs/a.csv", false}, {"ccq.csv", false},
      {"a.json", false},         {"acrs", false},            {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertCommand::IsCompanionFile(c.path), c.companion) << c.path;
  }
}

// ---- ExpandInputs ----

class ExpandInputsTest : public ::testing::Test {
 protected:
  // Returns the full path because ExpandInputs hands back full paths, and the tests compare the
  // two directly.
  std::string Make(const std::string& name, const std::string& content = "x") {
    const std::string path = folder_ / name;
    WriteBytes(path, content);
    return path;
  }
  // With false the errors go to stderr as text. The command name shows up only in the JSON form,
  // which JsonReportIsTheErrorEnvelope tests by calling ExpandInputs itself.
  std::optional<std::vector<std::string>> Expand(const std::vector<std::string>& patterns) {
    return ConvertCommand::ExpandInputs(patterns, false, "check");
  }

  ScratchFolder folder_;
};

TEST_F(ExpandInputsTest, WildcardsDropCompanionFiles) {
  const std::string a = Make("a.csv");
  // One name for each kind of companion, one of them in capitals. All of them match "*", so only
  // the companion filter can remove them and leave a.csv.
  for (const char* name : {"a.csv.acrs", "a.acrs.bak2", "x.ACRS.BAK", "a.crs.json", "a_ccq.csv"}) Make(name);
  const auto inputs = Expand({folder_ / "*"});
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(*inputs, std::vector<std::string>{a});
}

TEST_F(ExpandInputsTest, CompanionNamedWithoutWildcardIsAnInput) {
  const std::string report = Make("a_ccq.csv");
  // IsCompanionFile is true for this name too, yet it stays: the filter applies to what a wildcard
  // finds, not to a file the user names outright.
  const auto inputs = Expand({report});
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(*inputs, std::vector<std::string>{report});
}

TEST_F(ExpandInputsTest, FileFoundByTwoPatternsComesOnceAtItsFirstPlace) {
  const std::string a = Make("a.csv");
  const std::string b = Make("b.txt");
  // The result follows the order of the patterns, so b.txt comes before a.csv. "*.CSV" has to
  // match a.csv as well, because a pattern without a match would fail the whole call. Wildcards
  // therefore ignore letter case, and the second find of a.csv is dropped.
  const auto inputs = Expand({folder_ / "*.txt", folder_ / "*.csv", folder_ / "*.CSV"});
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(*inputs, (std::vector<std::string>{b, a}));
}

TEST_F(ExpandInputsTest, NamesDifferingOnlyInCaseAreTwoFiles) {
  const std::string upper = Make("A.csv", "upper");
  const std::string lower = Make("a.csv", "lower");
  // Each file is found once by the wildcard and once by its own name, so a size of 2 shows that
  // repeats are dropped while A.csv and a.csv stay apart. The order of the two is left open, hence
  // the searches below. The test needs a file system that tells letter case apart.
  const auto inputs = Expand({folder_ / "*.csv", upper, lower});
  ASSERT_TRUE(inputs.has_value());
  ASSERT_EQ(inputs->size(), 2u);
  EXPECT_NE(std::find(inputs->begin(), inputs->end(), upper), inputs->end());
  EXPECT_NE(std::find(inputs->begin(), inputs->end(), lower), inputs->end());
}

TEST_F(ExpandInputsTest, OneFileThroughALinkOrAHardLinkIsConvertedOnce) {
  const std::string a = Make("a.csv");
  ASSERT_EQ(::symlink(a.c_str(), (folder_ / "soft.csv").c_str()), 0);
  // A hard link is a full name of its own, so resolving links in the path cannot join it to a.csv.
  // Only the identity of the file itself shows that they are one.
  ASSERT_EQ(::link(a.c_str(), (folder_ / "hard.csv").c_str()), 0);
  const auto inputs = Expand({a, folder_ / "soft.csv", folder_ / "hard.csv"});
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(*inputs, std::vector<std::string>{a});
}

TEST_F(ExpandInputsTest, PatternWithoutMatchesIsReported) {
  Make("a.csv");
  const std::string pattern = folder_ / "nomatch/*.csv";
  StderrCatcher err;
  // The first pattern does match, but one pattern without a match is enough to give no list at
  // all. The message names just the pattern that failed.
  const auto inputs = Expand({folder_ / "a.csv", pattern});
  EXPECT_FALSE(inputs.has_value());
  EXPECT_EQ(err.Stop(), "tovc: 当たるファイルがありません: " + pattern + "\n");
}

// The wildcard does find a file here, but the companion filter runs before the check for an empty
// result, so the user gets the same message as for no match.
TEST_F(ExpandInputsTest, OnlyCompanionMatchesCountAsNoMatch) {
  Make("a.csv.acrs");
  StderrCatcher err;
  EXPECT_FALSE(Expand({folder_ / "*"}).has_value());
  EXPECT_EQ(err.Stop(), "tovc: 当たるファイルがありません: " + folder_ / "*" + "\n");
}

TEST_F(ExpandInputsTest, FolderWithoutWildcardGetsTheHint) {
  ASSERT_EQ(::mkdir((folder_ / "d").c_str(), 0700), 0);
  Make("d/a.csv");
  const std::string d = folder_ / "d";
  StderrCatcher err;
  // The message repeats the pattern as typed, with both slashes, while the two suggested patterns
  // are built from the folder name with its trailing slashes removed.
  EXPECT_FALSE(Expand({d + "//"}).has_value());
  EXPECT_EQ(err.Stop(), "tovc: 当たるファイルがありません: " + d + "//（フォルダです。中のファイルは \"" + d +
                            "/*\"、下のフォルダも含めるなら \"" + d + "/**\"）\n");
}

TEST_F(ExpandInputsTest, JsonReportIsTheErrorEnvelope) {
  const std::string pattern = folder_ / "*.csv";
  std::ostringstream out;
  {
    // The redirection lasts as long as this object, so the call has to stay inside the block. The
    // text is compared after the normal output is back.
    auto restore = TovcConsole::Redirect(out);
    EXPECT_FALSE(ConvertCommand::ExpandInputs({pattern}, true, "convert").has_value());
  }
  EXPECT_EQ(out.str(), "{\n  \"tovc\": \"1\",\n  \"command\": \"convert\",\n  \"exit\": 2,\n  \"error\": "
                       "\"当たるファイルがありません: " +
                           pattern + "\"\n}\n");
}

// ---- SamePath ----

TEST(ConvertPlanTest, SamePathFollowsLinksAndDotsButNotLetterCase) {
  ScratchFolder folder;
  const std::string a = folder / "a.csv";
  WriteBytes(a, "a");
  WriteBytes(folder / "A.csv", "A");
  ASSERT_EQ(::mkdir((folder / "d").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(a.c_str(), (folder / "link.csv").c_str()), 0);
  EXPECT_TRUE(ConvertCommand::SamePath(a, folder / "link.csv"));
  EXPECT_TRUE(ConvertCommand::SamePath(a, folder / "d/../a.csv"));
  EXPECT_FALSE(ConvertCommand::SamePath(a, folder / "A.csv"));
  // Neither new.log nor New.log exists, so there is no file identity to compare. The answer has to
  // come from the resolved folder and the name, and letter case still counts in the name.
  EXPECT_TRUE(ConvertCommand::SamePath(folder / "new.log", folder / "d/../new.log"));
  EXPECT_FALSE(ConvertCommand::SamePath(folder / "new.log", folder / "New.log"));
}

// ---- CommonDirectory ----

TEST(ConvertPlanTest, CommonDirectory) {
  struct Case {
    std::vector<std::string> inputs;
    std::string expected;
  };
  // No files are made, so the result rests on the path texts. Whole folder names are compared,
  // without regard to letter case, and the spelling of the first input is kept: "/w/X" and "/w/x"
  // give "/w/X". No input, or a bare file name, gives ".".
  const Case cases[] = {
      {{}, "."},
      {{"/w/x/a.csv"}, "/w/x"},
      {{"/w/x/a.csv", "/w/x/b.csv"}, "/w/x"},
      {{"/w/x/a.sim", "/w/y/a.sim"}, "/w"},
      {{"/w/X/a.csv", "/w/x/b.csv"}, "/w/X"},
      {{"/w/x/deep/a.csv", "/w/x/b.csv"}, "/w/x"},
      {{"/p/a.csv", "/q/b.csv"}, "/"},
      {{"/a.csv", "/w/b.csv"}, "/"},
      {{"a.csv"}, "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertCommand::CommonDirectory(c.inputs), c.expected) << ::testing::PrintToString(c.inputs);
  }
}

// ---- PlanOutputNames ----

std::vector<std::optional<std::string>> NamesOf(const ConvertCommand::OutputPlans& plans) {
  // Items without a name stay in the list as empty values, so positions still match the inputs.
  std::vector<std::optional<std::string>> names;
  for (const auto& plan : plans.Plans) names.push_back(plan.OutputName);
  return names;
}

TEST(PlanOutputNamesTest, CheckPlansNoNames) {
  // Without a target format there is nothing to name, but each input still gets a plan, in the
  // order given.
  const auto plans = ConvertCommand::PlanOutputNames({"/w/a.csv", "/w/b.sim"}, std::nullopt, std::nullopt, true);
  EXPECT_FALSE(plans.Error.has_value());
  EXPECT_EQ(plans.Plans, (std::vector<ConvertCommand::Plan>{{"/w/a.csv", std::nullopt}, {"/w/b.sim", std::nullopt}}));
}

TEST(PlanOutputNamesTest, NamesKeptApart) {
  using geodata::GeoFileFormat;
  struct Case {
    std::vector<std::string> inputs;
    GeoFileFormat format;
    std::optional<std::string> out;
    std::vector<std::string> expected;
  };
  // A name is lengthened only when it clashes. a.csv and a.shp would both become a.dxf, so the
  // source extension is added. Two a.sim files sent to one output folder also need their folders
  // below the common one: with "/w" in common, "/w/p/x/a.sim" becomes p_x_a_sim.csv. Without an
  // output folder each result stays beside its input, so the same name twice is no clash.
  const Case cases[] = {
      {{"/w/a.csv"}, GeoFileFormat::Dxf, std::nullopt, {"a.dxf"}},
      {{"/w/a.csv", "/w/a.shp"}, GeoFileFormat::Dxf, std::nullopt, {"a_csv.dxf", "a_shp.dxf"}},
      {{"/w/a.csv", "/w/a.txt"}, GeoFileFormat::Dxf, std::nullopt, {"a_csv.dxf", "a_txt.dxf"}},
      {{"/w/x/a.sim", "/w/y/a.sim"}, GeoFileFormat::Csv, std::string("/w/o"), {"x_a_sim.csv", "y_a_sim.csv"}},
      {{"/w/x/a.sim", "/w/y/a.sim"}, GeoFileFormat::Csv, std::nullopt, {"a.csv", "a.csv"}},
      {{"/w/p/x/a.sim", "/w/q/a.sim"}, GeoFileFormat::Csv, std::string("/o"), {"p_x_a_sim.csv", "q_a_sim.csv"}},
      // Keys differ only in letter case: source extension, folder tag, then a number.
      {{"/w/a.csv", "/w/a.CSV"}, GeoFileFormat::Dxf, std::nullopt, {"w_a_csv.dxf", "w_a_CSV_2.dxf"}},
      {{"/w/a.csv", "/w/b.csv"}, GeoFileFormat::Geojson, std::string("/o"), {"a.geojson", "b.geojson"}},
  };
  for (const Case& c : cases) {
    const auto plans = ConvertCommand::PlanOutputNames(c.inputs, c.format, c.out, true);
    EXPECT_FALSE(plans.Error.has_value()) << plans.Error.value_or("");
    std::vector<std::optional<std::string>> expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(NamesOf(plans), expected) << ::testing::PrintToString(c.inputs);
    for (std::size_t i = 0; i < plans.Plans.size(); ++i) EXPECT_EQ(plans.Plans[i].Input, c.inputs[i]);
  }
}

// ---- LogOverlap ----

TEST(LogOverlapTest, FirstClashIsNamed) {
  ScratchFolder folder;
  const std::string a = folder / "a.csv";
  WriteBytes(a, "name,X,Y\n");
  ASSERT_EQ(::symlink(a.c_str(), (folder / "link.csv").c_str()), 0);
  // The output has a bare name and no output folder is passed below, so it is expected beside the
  // input, in the scratch folder.
  const std::vector<ConvertCommand::Plan> plans{{a, std::string("a.dxf")}};
  const auto overlap = [&](const std::string& log, bool sidecars = true) {
    return ConvertCommand::LogOverlap(log, plans, geodata::GeoFileFormat::Dxf, std::nullopt, sidecars,
                                      folder / "in.acrs", folder / "out.acrs");
  };
  // Apart from a.csv and its link, none of the log paths tried here exist, so clashes are found
  // from planned names as well as from files on disk.
  EXPECT_EQ(overlap(folder / "in.acrs"), " --in-acrs ");
  EXPECT_EQ(overlap(folder / "out.acrs"), " --out-acrs ");
  EXPECT_EQ(overlap(a), "入力");
  EXPECT_EQ(overlap(folder / "link.csv"), "入力");
  // All three names at which a sidecar of a.csv may lie are protected, whether or not such a file
  // is there.
  EXPECT_EQ(overlap(folder / "a.csv.acrs"), "入力の補足ファイル");
  EXPECT_EQ(overlap(folder / "a.acrs"), "入力の補足ファイル");
  EXPECT_EQ(overlap(folder / "a.crs.json"), "入力の補足ファイル");
  EXPECT_EQ(overlap(folder / "a.dxf"), "出力");
  EXPECT_EQ(overlap(folder / "a_ccq.csv"), "出力");
  EXPECT_EQ(overlap(folder / "a.dxf.acrs"), "出力");
  // The sidecar of the output is a clash only when sidecars are to be written. With the flag off
  // the same path is free for the log.
  EXPECT_EQ(overlap(folder / "a.dxf.acrs", false), std::nullopt);
  EXPECT_EQ(overlap(folder / "run.csv"), std::nullopt);
  EXPECT_EQ(overlap(folder / "A.csv"), std::nullopt);
  // Check plans no output.
  EXPECT_EQ(ConvertCommand::LogOverlap(folder / "a.dxf", {{a, std::nullopt}}, std::nullopt, std::nullopt, true,
                                       std::nullopt, std::nullopt),
            std::nullopt);
  // With an output folder the outputs are there.
  EXPECT_EQ(ConvertCommand::LogOverlap(folder / "o/a.dxf", plans, geodata::GeoFileFormat::Dxf, folder / "o", true,
                                       std::nullopt, std::nullopt),
            "出力");
}

}  // namespace
}  // namespace tovc
