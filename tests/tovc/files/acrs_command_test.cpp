/*
 * Runs the acrs command through the fixture's CLI environment and compares exit code, standard
 * output, standard error and the bytes left on disk. Work flows from set, which writes a sidecar
 * beside a data file, to show, which finds and prints it; several tests plant a sidecar by hand to
 * reach states that set would not produce. Success exits with 0, a sidecar that is already there
 * or cannot be found with 1, and refused arguments with 2. Messages are mostly compared in full,
 * so rewording one in the program means changing it here too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;
using testing::Zone9Sidecar;

const std::string kCsv = testing::kPlaneCsv;

// The folder of the command-line checks: a.csv and its copies b.csv, c.csv.
class AcrsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest builds a new fixture for each test, so a sidecar written in one test is not seen
    // by the next. No sidecar exists at the start.
    for (const char* name : {"a.csv", "b.csv", "c.csv"}) WriteBytes(W(name), kCsv);
  }
  // Commands are given bare names such as a.csv, but the program reports sidecars by their path
  // under the work folder, so expected texts are built with this.
  std::string W(const std::string& name) const { return env_.Work() + "/" + name; }
  RunResult Run(const std::vector<std::string>& args) const { return env_.Run(args); }
  // Throws on text that is not JSON, which fails the test at that point.
  static Json Parse(const std::string& text) { return Json::parse(text); }

  CliEnvironment env_;
};

TEST_F(AcrsCli, SetWritesTheSidecarAndRefusesASecondTime) {
  const auto first = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9"});
  EXPECT_EQ(first.Exit, 0) << first.Err;
  EXPECT_EQ(first.Out, "書きました: " + W("a.csv.acrs") + "（JGD2011 / 9系）\n");
  EXPECT_EQ(first.Err, "");
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), Zone9Sidecar("a.csv"));

  // The planted sidecar names another reference than the one on the command line. Had the first
  // result been left in place, an unwanted rewrite would produce the same bytes and go unnoticed.
  WriteBytes(W("a.csv.acrs"), "{\"crs\":{\"datum\":\"Tokyo\",\"system\":\"geographic\"}}");
  const std::string kept = ReadBytes(W("a.csv.acrs"));
  const auto again = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9"});
  EXPECT_EQ(again.Exit, 1);
  EXPECT_EQ(again.Out, "");
  EXPECT_EQ(again.Err, "tovc: 補足ファイルが既にあります: " + W("a.csv.acrs") + "（書き換えるときは --overwrite）\n");
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), kept);

  // With --json the refusal moves to standard output as an object. Its error member holds the bare
  // message, without the "tovc: " prefix and the line end used on standard error.
  const auto json = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9", "--json"});
  EXPECT_EQ(json.Exit, 1);
  const Json error = Parse(json.Out);
  EXPECT_EQ(error["command"], "acrs");
  EXPECT_EQ(error["exit"], 1);
  EXPECT_EQ(error["error"], "補足ファイルが既にあります: " + W("a.csv.acrs") + "（書き換えるときは --overwrite）");
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), kept);
}

TEST_F(AcrsCli, OverwriteReplacesWithoutBackupAndKeepsTheMode) {
  WriteBytes(W("a.csv.acrs"), "{}");
  // The mode is set explicitly so that the result does not depend on the umask. Replacing the file
  // has to carry 0640 over to the new one.
  ASSERT_EQ(::chmod(W("a.csv.acrs").c_str(), 0640), 0);
  const auto r = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9", "--overwrite"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), Zone9Sidecar("a.csv"));
  struct stat st {};
  ASSERT_EQ(::stat(W("a.csv.acrs").c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(W("a.csv.acrs.bak")));
  // Only the data files and the sidecar: no temporary was left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(env_.Work())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted before they are compared as a
  // list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.csv", "a.csv.acrs", "b.csv", "c.csv"}));
}

TEST_F(AcrsCli, NeverWritesThroughALink) {
  // The link dangles, since victim is never created. A check that follows links would take the
  // sidecar for absent and go on to write, creating victim; the refusal shows that the link itself
  // counts as an existing sidecar.
  ASSERT_EQ(::symlink(W("victim").c_str(), W("a.csv.acrs").c_str()), 0);
  const auto refused = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9"});
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_FALSE(std::filesystem::exists(W("victim")));
  // With --overwrite the link itself is replaced by the sidecar.
  const auto replaced = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9", "--overwrite"});
  EXPECT_EQ(replaced.Exit, 0) << replaced.Err;
  // is_symlink looks at the entry itself while exists follows it. Together these checks tell a
  // replaced link from one that was written through.
  EXPECT_FALSE(std::filesystem::is_symlink(W("a.csv.acrs")));
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), Zone9Sidecar("a.csv"));
  EXPECT_FALSE(std::filesystem::exists(W("victim")));
}

TEST_F(AcrsCli, SetJsonAndTheOtherItems) {
  // The short spelling jp9 is accepted, but the result reports the full form jgd2011:jp:9.
  const auto r = Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp9", "--json"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const Json result = Parse(r.Out);
  EXPECT_EQ(result["command"], "acrs");
  EXPECT_EQ(result["exit"], 0);
  EXPECT_EQ(result["path"], W("a.csv.acrs"));
  EXPECT_EQ(result["crs"], "jgd2011:jp:9");

  // A datum without a zone means geographic coordinates. The EPSG number 6668, the unit deg and
  // the format dd are not on the command line; set derives them and stores them.
  const auto c = Run({"acrs", "set", "c.csv", "--crs", "jgd2011", "--axis", "lat,lon", "--height", "TP", "--geoid",
                      "2024", "--encoding", "UTF-8"});
  EXPECT_EQ(c.Exit, 0) << c.Err;
  const Json written = Json::parse(ReadBytes(W("c.csv.acrs")));
  // Comparing the whole dump catches extra members and a changed order as well as wrong values.
  EXPECT_EQ(written.dump(),
            R"({"axis":{"format":"dd","order":"lat,lon","unit":"deg"},"crs":{"datum":"JGD2011","epsg":6668,)"
            R"("system":"geographic"},"encoding":"UTF-8","file":"c.csv","height":{"datum":"TP","geoid":"2024"}})");
}

TEST_F(AcrsCli, ShowPrintsTheSidecar) {
  // ASSERT stops the test here if set fails, as show would then have nothing to print.
  ASSERT_EQ(Run({"acrs", "set", "a.csv", "--crs", "jgd2011:jp:9"}).Exit, 0);
  const auto r = Run({"acrs", "show", "a.csv"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // Items that the sidecar lacks still get their line, with a dash as the value.
  EXPECT_EQ(r.Out, "補足ファイル: " + W("a.csv.acrs") +
                       "\n  座標系: jgd2011:jp:9（JGD2011 / 9系）\n  軸: —\n  高さ: —\n  文字コード: —\n");

  const auto json = Run({"acrs", "show", "a.csv", "--json"});
  EXPECT_EQ(json.Exit, 0);
  const Json result = Parse(json.Out);
  EXPECT_EQ(result["path"], W("a.csv.acrs"));
  EXPECT_EQ(result["crs"], "jgd2011:jp:9");
  // The sidecar's members in the file's own order, printed with ": ".
  EXPECT_NE(json.Out.find("\"acrs\": {\n    \"crs\": {\n      \"datum\": \"JGD2011\",\n      \"epsg\": 6677,\n"
                          "      \"system\": \"plane_rectangular\",\n      \"zone\": 9\n    },\n"
                          "    \"file\": \"a.csv\"\n  }"),
            std::string::npos)
      << json.Out;
  // Json iterates in insertion order, so this comparison fixes the order of the top-level members,
  // not just their presence.
  const std::vector<std::string> keys{"tovc", "command", "exit", "path", "acrs", "crs"};
  std::vector<std::string> got;
  for (auto it = result.begin(); it != result.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
}

TEST_F(AcrsCli, ShowFindsTheSidecarByItsOwnName) {
  // The argument may be the sidecar itself, and its extension is recognised in upper case too.
  WriteBytes(W("A.ACRS"), "{\"crs\":{\"datum\":\"JGD2011\",\"system\":\"geographic\"}}");
  const auto upper = Run({"acrs", "show", "A.ACRS"});
  EXPECT_EQ(upper.Exit, 0) << upper.Err;
  EXPECT_TRUE(upper.Out.starts_with("補足ファイル: " + W("A.ACRS") + "\n  座標系: jgd2011:geographic"));

  WriteBytes(W("d.csv"), kCsv);
  // The second naming scheme replaces the extension, d.csv to d.crs.json, where the first appends
  // to it, a.csv to a.csv.acrs. No d.csv.acrs exists here, so show has to reach the second name.
  WriteBytes(W("d.crs.json"), "{\"crs\":{\"datum\":\"JGD2011\",\"system\":\"geographic\"}}");
  const auto crsJson = Run({"acrs", "show", "d.csv"});
  EXPECT_EQ(crsJson.Exit, 0) << crsJson.Err;
  EXPECT_TRUE(crsJson.Out.starts_with("補足ファイル: " + W("d.crs.json") + "\n")) << crsJson.Out;
}

TEST_F(AcrsCli, ShowWithoutReference) {
  // A sidecar without crs is still valid to show. The note gets a line of its own, which is left
  // out when there is no note.
  WriteBytes(W("a.csv.acrs"),
             "{\"axis\":{\"order\":\"north,east\",\"unit\":\"m\"},\"height\":{\"datum\":\"TP\",\"geoid\":\"2011\"},"
             "\"encoding\":\"Shift_JIS\",\"note\":\"メモ\"}");
  const auto r = Run({"acrs", "show", "a.csv"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "補足ファイル: " + W("a.csv.acrs") +
                       "\n  座標系: —\n  軸: north,east / m\n  高さ: TP（ジオイド 2011）\n  文字コード: Shift_JIS\n"
                       "  備考: メモ\n");
  const Json json = Parse(Run({"acrs", "show", "a.csv", "--json"}).Out);
  // The top-level crs is absent rather than null when no reference is known, so readers must test
  // for the key.
  EXPECT_FALSE(json.contains("crs"));
  EXPECT_EQ(json["acrs"]["note"], "メモ");
}

TEST_F(AcrsCli, ShowWithoutSidecar) {
  // A missing data file, a missing sidecar named directly and a data file without a sidecar all
  // give the same message, with the name as typed rather than the full path.
  for (const std::string name : {"nosuch.csv", "nosuch.acrs", "b.csv"}) {
    const auto r = Run({"acrs", "show", name});
    EXPECT_EQ(r.Exit, 1) << name;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tovc: 補足ファイル .acrs がありません: " + name + "\n");
  }
  const auto json = Run({"acrs", "show", "nosuch.csv", "--json"});
  EXPECT_EQ(json.Exit, 1);
  EXPECT_EQ(Parse(json.Out)["error"], "補足ファイル .acrs がありません: nosuch.csv");
}

TEST_F(AcrsCli, Jgd2024VariantLivesInTheNote) {
  // The file's datum member says only JGD2024, so set records the variant in the note, and show
  // must read the note to get jgd2024c back. Dropping or changing the note text would lose the
  // variant.
  const auto r = Run({"acrs", "set", "b.csv", "--crs", "jgd2024c:jp:9"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "書きました: " + W("b.csv.acrs") + "（jgd2024c / 9系）\n");
  const Json written = Json::parse(ReadBytes(W("b.csv.acrs")));
  // No epsg member is written for this reference, unlike the JGD2011 ones.
  EXPECT_EQ(written["crs"].dump(), R"({"datum":"JGD2024","system":"plane_rectangular","zone":9})");
  EXPECT_EQ(written["note"], "補正系: jgd2024c");
  const auto show = Run({"acrs", "show", "b.csv"});
  EXPECT_NE(show.Out.find("\n  座標系: jgd2024c:jp:9（jgd2024c / 9系）\n"), std::string::npos) << show.Out;
}

TEST_F(AcrsCli, Refusals) {
  const std::string usage =
      "tovc acrs show <ファイル> か tovc acrs set <ファイル> --crs <座標系> [--axis …] [--height …] [--geoid …] "
      "[--encoding …]（ほかに acrs audit・acrs apply）";
  // Args follow the word acrs; Message omits the "tovc: " prefix and the line end, which the loop
  // adds.
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  // Values are matched with their exact case, so North,East and tp are refused. No subcommand, no
  // file and two files all fall back to the usage text. Each case has one fault, which keeps the
  // expected message independent of the order of the checks.
  const std::vector<Case> cases{
      {{"set", "a.csv", "--crs", "jgd2011", "--axis", "North,East"},
       "--axis は north,east・east,north・lat,lon・lon,lat のどれかです"},
      {{"set", "a.csv", "--crs", "jgd2011", "--height", "tp"}, "--height は ellipsoidal・TP・none のどれかです"},
      {{"set", "a.csv", "--crs", "jgd2011", "--geoid", "2000"}, "--geoid は 2011 か 2024 です"},
      {{"set", "a.csv", "--crs", "jgd2011:jp:auto"}, "補足ファイルの座標系に auto は使えません（系番号を指定してください）"},
      {{"set", "a.csv"},
       "--crs がありません（例 jgd2011:jp:9・jgd2011:jp9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・"
       "epsg:6677）"},
      {{"set", "nosuch.csv", "--crs", "jgd2011"}, "ファイルがありません: nosuch.csv"},
      {{"show", "a.csv", "--crs", "x"}, "acrs show では --crs は使えません（tovc acrs show --help）"},
      {{}, usage},
      {{"show"}, usage},
      {{"show", "a", "b"}, usage},
      {{"foo", "a.csv"}, "知らないサブコマンドです: acrs foo（show か set）"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"acrs"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto r = Run(args);
    EXPECT_EQ(r.Exit, 2) << c.Message;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "tovc: " + c.Message + "\n");
  }
  // Checked after the loop, so it covers all the cases: a refused set leaves no sidecar behind,
  // even when only a later option was wrong.
  EXPECT_FALSE(std::filesystem::exists(W("a.csv.acrs")));
  EXPECT_FALSE(std::filesystem::exists(W("nosuch.csv.acrs")));
}

TEST_F(AcrsCli, Help) {
  const auto r = Run({"acrs", "--help"});
  EXPECT_EQ(r.Exit, 0);
  // Only the beginning is compared, so explanations after the four usage lines can change freely.
  EXPECT_TRUE(r.Out.starts_with(
      "tovc acrs show <ファイル>\n"
      "tovc acrs set <ファイル> --crs <座標系> [--axis …] [--height …] [--geoid …] [--encoding …]\n"
      "tovc acrs audit \"<パターン>\"… [--report <file.json|csv>] [--suggest]\n"
      "tovc acrs apply <audit の結果.json> --answers <answers.json> [--dry-run]\n"))
      << r.Out;
}

}  // namespace
}  // namespace tovc
