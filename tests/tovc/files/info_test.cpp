/*
 * Checks the info command's text and JSON output, the version lookups of engine::NationalMax
 * behind it, and the command's help and refusals. Most tests run in-process, where the fixture
 * fixes the day and the build metadata and resets the engine before and after each test, because
 * this state is shared by the whole process. They read the sample pack beside the test program,
 * except where a test points the engine at an empty folder. The last test starts the built program
 * instead, which the fixture's settings do not reach.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ExpectedVersionLine.h"
#include "engine/EngineTesting.h"
#include "engine/GsiAttribution.h"
#include "engine/JapanToday.h"
#include "engine/NationalMax.h"
#include "engine/PackedDataSource.h"
#include "engine/VelkorDesktop.h"
#include "tovc/TovcConsole.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/InfoCommand.h"
#include "tovc/program/Program.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ScratchFolder;
using testing::StderrCatcher;

// Closes the text output whether or not the pack could be opened.
const std::string kSelectionNote =
    "  定常時補正（jgd2024d・bd）の版は --pos2jgd 202607 か jgd2024d@202607 で選べます（省略時は .acrs の記録 → "
    "観測日 → 今日）";
// The text output prints both sentences on one line; the JSON output gives them as two elements of
// gsi.notices.
const std::string kNotices = "本ソフトウェアの変換結果は公共測量には使用できません。変換結果の精度は保証されません。";
// The credit expected while the build metadata holds no approval entries, as SetUp arranges.
const std::string kCredit = "出典: 国土地理院（使用承認 申請中・社内試験用・配布不可）";

// A final newline adds no empty element, so the sizes asserted below are the numbers of printed
// lines; blank lines in between would be counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using Result = testing::RunResult;

// Runs info in-process with the sample pack beside the test program, today
// fixed at 2026-05-01 (default POS2JGD version 202604) and a build without
// approvals.
class InfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::testing::ResetEngineForTests();
    engine::testing::FixJapanToday(std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{5},
                                                               std::chrono::day{1}});
    // An empty list stands for a build that has metadata but no approvals. TearDown passes
    // std::nullopt instead, so that the list does not outlive the test.
    engine::testing::SetBuildMetadataForTests(std::vector<engine::BuildMetadataEntry>{});
  }
  void TearDown() override {
    engine::SetJapanTodayClock(nullptr);
    engine::testing::SetBuildMetadataForTests(std::nullopt);
    // Tests that override the package data folder do not undo it themselves and leave that to this
    // reset.
    engine::testing::ResetEngineForTests();
  }

  // Calls InfoCommand::Report directly, so that a test can choose the version and build texts;
  // DispatchInProcess takes no such values.
  static Result Report(const std::vector<std::string>& args, const InfoCommand::VersionValues& values) {
    Result result;
    std::ostringstream out;
    // Declared after out and therefore destroyed before it, so the redirection ends while the
    // stream still exists.
    auto restore = TovcConsole::Redirect(out);
    result.Exit = InfoCommand::Report(TovcArgs::Parse(args), values);
    result.Out = out.str();
    return result;
  }
};

TEST_F(InfoTest, LinesWithTheSamplePack) {
  const auto r = testing::DispatchInProcess({"info"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  const auto lines = Lines(r.Out);
  // Four heading lines, one line for each of the 11 sections, and the selection note make 16.
  ASSERT_EQ(lines.size(), 16u) << r.Out;
  EXPECT_EQ(lines[0], TOVC_EXPECTED_VERSION_LINE "（Tovrel のコマンドライン）");
  EXPECT_EQ(lines[1], kCredit);
  EXPECT_EQ(lines[2], kNotices);
  EXPECT_TRUE(lines[3].starts_with("同梱データ: 作成 ")) << lines[3];
  const auto directory = engine::PackedDataSource::ReadDirectory();
  ASSERT_EQ(directory.Sections.size(), 11u);
  int defaults = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    const auto& line = lines[4 + i];
    EXPECT_TRUE(line.starts_with("  ")) << line;
    const bool isDefault = line.ends_with("（既定＝今日が入る版）");
    defaults += isDefault ? 1 : 0;
    // Compared in both directions, so a missing mark on the 202604 section fails as well as a mark
    // on another one.
    EXPECT_EQ(isDefault, directory.Sections[i].Name == "pos2jgd_202604_ITRF2020") << line;
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(lines[4], "  tky2jgd   日本測地系→世界測地系の変換パラメータ（TKY2JGD）（2026-01）・TKY2JGD");
  EXPECT_EQ(lines[15], kSelectionNote);

  // Positionals after info are not examined.
  const auto extra = testing::DispatchInProcess({"info", "extra"});
  EXPECT_EQ(extra.Exit, 0);
  EXPECT_EQ(extra.Out, r.Out);
}

TEST_F(InfoTest, JsonWithTheSamplePack) {
  const auto r = testing::DispatchInProcess({"info", "--json"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Err, "");
  // ordered_json keeps the members in the order of the text. The plain json type sorts its keys,
  // and the order checks below would then prove nothing.
  const auto doc = nlohmann::ordered_json::parse(r.Out);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"tovc", "command", "exit", "version", "build", "commit", "gsi", "data"}));
  EXPECT_EQ(doc["command"], "info");
  EXPECT_EQ(doc["exit"], 0);
  EXPECT_EQ(doc["gsi"].dump(),
            nlohmann::ordered_json::parse(R"({"credit": ")" + kCredit +
                                          R"(", "approval": null, "notices": ["本ソフトウェアの変換結果は公共測量には)"
                                          R"(使用できません。", "変換結果の精度は保証されません。"]})")
                .dump());
  const auto& data = doc["data"];
  keys.clear();
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"created", "versions", "datasets", "pos2jgdVersions"}));
  EXPECT_EQ(data["datasets"].size(), 11u);
  EXPECT_EQ(data["versions"].size(), 11u);
  int defaults = 0;
  for (const auto& dataset : data["datasets"]) {
    // Only POS2JGD data sets have a default member, and operator[] on a const object must not be
    // given a missing key, so contains comes first.
    if (dataset.contains("default") && dataset["default"] == true) {
      ++defaults;
      EXPECT_EQ(dataset["pos2jgdVersion"], "202604");
    }
  }
  EXPECT_EQ(defaults, 1);
  // Newest version first. The periods join without a gap: 202601 ends on 2026-04-20 and 202604
  // starts on 2026-04-21, so 2026-05-01 falls in 202604 alone.
  EXPECT_EQ(data["pos2jgdVersions"].dump(),
            R"([{"version":"202610","validPeriod":"2026-12-01〜2027-03-31","releaseDate":"2026-11-30","default":false},)"
            R"({"version":"202607","validPeriod":"2026-10-01〜2026-11-30","releaseDate":"2026-09-30","default":false},)"
            R"({"version":"202605","validPeriod":"2026-07-01〜2026-09-30","releaseDate":"2026-06-29","default":false},)"
            R"({"version":"202604","validPeriod":"2026-04-21〜2026-06-30","releaseDate":"2026-05-15","default":true},)"
            R"({"version":"202601","validPeriod":"2026-04-01〜2026-04-20","releaseDate":"2026-05-15","default":false}])");
}

TEST_F(InfoTest, MissingPackDoesNotFailTheCommand) {
  ScratchFolder empty;
  engine::VelkorDesktop::SetPackageDataDirectoryOverride(empty.Path());
  std::string message;
  // The reader's own message is caught here and looked for in the output below, so the test does
  // not depend on its wording. The assertion that follows also proves that the read did throw.
  try {
    engine::PackedDataSource::ReadDirectory();
  } catch (const std::exception& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty());

  const auto r = testing::DispatchInProcess({"info"});
  EXPECT_EQ(r.Exit, 0);
  const auto lines = Lines(r.Out);
  // The 11 section lines are gone and the data line carries the error, which leaves four heading
  // lines and the note.
  ASSERT_EQ(lines.size(), 5u) << r.Out;
  EXPECT_EQ(lines[1], kCredit);
  EXPECT_EQ(lines[2], kNotices);
  EXPECT_EQ(lines[3], "同梱データ: 開けませんでした（" + message + "）");
  EXPECT_EQ(lines[4], kSelectionNote);

  const auto json = testing::DispatchInProcess({"info", "--json"});
  EXPECT_EQ(json.Exit, 0);
  const auto doc = nlohmann::ordered_json::parse(json.Out);
  // The data object holds the error and nothing else, so a consumer can tell this case by the
  // missing datasets member.
  EXPECT_EQ(doc["data"].dump(), nlohmann::ordered_json({{"error", message}}).dump());
}

// The first value is the version, with the commit after a plus sign if there is one; the second is
// the build. What is absent becomes null in JSON and is left out of the text line.
TEST_F(InfoTest, VersionValues) {
  const auto plain = Report({"info", "--json"}, {"1.2.3", ""});
  EXPECT_EQ(plain.Exit, 0);
  const auto doc = nlohmann::ordered_json::parse(plain.Out);
  EXPECT_EQ(doc["version"], "1.2.3");
  EXPECT_TRUE(doc["build"].is_null());
  EXPECT_TRUE(doc["commit"].is_null());
  EXPECT_TRUE(Report({"info"}, {"1.2.3", ""}).Out.starts_with("tovc 1.2.3（Tovrel のコマンドライン）\n"));

  // The commit is cut to its first eight characters, so both the 40 digits here and the 16 in the
  // text case below give 01234567.
  const auto full = Report({"info", "--json"}, {"1.2.3+0123456789abcdef0123456789abcdef01234567", "20261201"});
  const auto fullDoc = nlohmann::ordered_json::parse(full.Out);
  EXPECT_EQ(fullDoc["build"], "20261201");
  EXPECT_EQ(fullDoc["commit"], "01234567");
  EXPECT_TRUE(Report({"info"}, {"1.2.3+0123456789abcdef", "20261201"})
                  .Out.starts_with("tovc 1.2.3 (build 20261201) 01234567（Tovrel のコマンドライン）\n"));
}

// Replaces the empty list from SetUp before the command runs. The expected texts come from
// GsiAttribution itself, so this checks that info uses them, not how they are worded.
TEST_F(InfoTest, ApprovedBuildCitesTheApproval) {
  engine::testing::SetBuildMetadataForTests(std::vector<engine::BuildMetadataEntry>{
      {"GsiApprovalGeoid", "R 8JHs 1"}, {"GsiApprovalSemiDyna", "R 8JHs 1"}});
  const auto doc = nlohmann::ordered_json::parse(testing::DispatchInProcess({"info", "--json"}).Out);
  EXPECT_EQ(doc["gsi"]["credit"], engine::GsiAttribution::ShortCredit());
  // Asserted first because the next check dereferences the optional citation.
  ASSERT_TRUE(doc["gsi"]["approval"].is_string());
  EXPECT_EQ(doc["gsi"]["approval"], *engine::GsiAttribution::ApprovalCitation());
  EXPECT_EQ(Lines(testing::DispatchInProcess({"info"}).Out)[1], engine::GsiAttribution::ShortCredit());
}

TEST_F(InfoTest, VersionOfThePackedDataSets) {
  const auto versions = engine::NationalMax::Versions();
  ASSERT_EQ(versions.size(), 11u);
  EXPECT_EQ(versions.front().Id, "tky2jgd");

  const auto tky = engine::NationalMax::VersionOf("tky2jgd", std::nullopt);
  ASSERT_TRUE(tky.has_value());
  EXPECT_EQ(tky->Section, "TKY2JGD");
  const auto semi = engine::NationalMax::VersionOf("jgd2024c", std::nullopt);
  ASSERT_TRUE(semi.has_value());
  EXPECT_EQ(semi->Label, "SemiDyna2026（2026 年度）");
  // Without a version the lookup follows the fixed day, as the default mark does; with one, as in
  // 202607 below, the day plays no part.
  const auto byDefault = engine::NationalMax::VersionOf("jgd2024d", std::nullopt);
  ASSERT_TRUE(byDefault.has_value());
  EXPECT_EQ(byDefault->Section, "pos2jgd_202604_ITRF2020");
  const auto chosen = engine::NationalMax::VersionOf("jgd2024d", "202607");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Section, "pos2jgd_202607_ITRF2020");
  // An unknown version or id is an ordinary empty result here, not an exception.
  EXPECT_EQ(engine::NationalMax::VersionOf("jgd2024d", "999999"), std::nullopt);
  EXPECT_EQ(engine::NationalMax::VersionOf("nosuch", std::nullopt), std::nullopt);

  ScratchFolder empty;
  // The lookups above have already read the sample pack, so the engine is reset before it is
  // pointed at the empty folder. Without a pack VersionOf returns nothing, whereas Versions
  // throws.
  engine::testing::ResetEngineForTests();
  engine::VelkorDesktop::SetPackageDataDirectoryOverride(empty.Path());
  EXPECT_EQ(engine::NationalMax::VersionOf("tky2jgd", std::nullopt), std::nullopt);
  EXPECT_ANY_THROW(engine::NationalMax::Versions());
}

// The program runs as a separate process with its own clock and metadata, so only output that does
// not depend on the day is compared.
TEST(InfoCliTest, HelpAndRefusal) {
  CliEnvironment env;
  for (const auto& args : {std::vector<std::string>{"info", "--help"}, std::vector<std::string>{"info", "-h", "x"}}) {
    const auto r = env.Run(args);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_TRUE(r.Out.starts_with("tovc info\n\n")) << r.Out;
  }
  // An option that info does not take ends with exit code 2, and the message goes to stderr alone.
  const auto refused = env.Run({"info", "--from", "x"});
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err, "tovc: info では --from は使えません（tovc info --help）\n");

  // Needs no check for the sample pack, since info exits with 0 and prints the version line first
  // even without one.
  const auto run = env.Run({"info"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(run.Out.starts_with(TOVC_EXPECTED_VERSION_LINE "（Tovrel のコマンドライン）\n"));
}

}  // namespace
}  // namespace tovc
