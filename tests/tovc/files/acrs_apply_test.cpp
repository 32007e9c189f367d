/*
 * Checks how the acrs apply command turns an audit result and an answers file into .acrs sidecars,
 * judged by exit code, printed text or JSON, and the bytes left in the work folder. The fixture
 * lays out data files, records their hashes in audit.json, writes ans.json and runs the command.
 * The audit must be recorded once the files are in the state under test, because a later change to
 * a data file or sidecar makes its row be skipped. The last test calls the JSON loader directly
 * for its strictness and limits.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/UsageException.h"
#include "tovc/files/AcrsAudit.h"

namespace tovc {
namespace {

using testing::CliEnvironment;
using testing::ReadBytes;
using testing::RunResult;
using testing::ScratchFolder;
using testing::Sha256Hex;
using testing::WriteBytes;
using testing::Zone9Sidecar;

const std::string kCsv = testing::kPlaneCsv;

// The folder of the checks: a.csv with a zone-9 sidecar, b.csv without one,
// c.csv with a sidecar whose zone is out of range; audit results are made
// here from the files' own fingerprints, as an audit records them.
class AcrsApplyCli : public ::testing::Test {
 protected:
  // Zone 20 lies outside 1 to 19, so c.csv has a sidecar that is present but unusable. The data
  // files hold equal bytes, so their rows differ by path and sidecar alone.
  void SetUp() override {
    for (const char* name : {"a.csv", "b.csv", "c.csv"}) WriteBytes(W(name), kCsv);
    WriteBytes(W("a.csv.acrs"), Zone9Sidecar("a.csv"));
    WriteBytes(W("c.csv.acrs"), R"({"crs":{"datum":"JGD2011","system":"Plane_Rectangular","zone":20}})");
  }
  std::string W(const std::string& name) const { return env_.Work() + "/" + name; }
  RunResult Run(const std::vector<std::string>& args) const { return env_.Run(args); }

  // The row of one data file as the audit records it.
  Json Row(const std::string& name, const std::string& status) const {
    // Takes the first sidecar that exists out of four names: for e.csv these are e.csv.acrs,
    // e.acrs, e.csv.crs.json and e.crs.json. Hashes are read at the time of the call, while the
    // status is whatever the caller passes.
    Json row = Json::object();
    row["file"] = W(name);
    row["status"] = status;
    row["fileSha256"] = Sha256Hex(ReadBytes(W(name)));
    const std::string stem = name.substr(0, name.rfind('.'));
    for (const std::string& sidecar : {name + ".acrs", stem + ".acrs", name + ".crs.json", stem + ".crs.json"}) {
      if (std::filesystem::exists(W(sidecar))) {
        row["acrsPath"] = W(sidecar);
        row["acrsSha256"] = Sha256Hex(ReadBytes(W(sidecar)));
        return row;
      }
    }
    // A null path without acrsSha256 records that there was no sidecar, so one that turns up
    // before apply counts as a change.
    row["acrsPath"] = nullptr;
    return row;
  }

  // audit.json over the three files as they are now.
  void Audit() const {
    // Statuses are fixed, but paths and hashes are read afresh, so a test calls this again before
    // it changes the same sidecar a second time.
    Json audit = JsonOut::Envelope("acrs", 5);
    audit["operation"] = "audit";
    audit["files"] = Json::array({Row("a.csv", "ok"), Row("b.csv", "missing_parameters"),
                                  Row("c.csv", "invalid_input")});
    WriteBytes(W("audit.json"), JsonOut::Serialize(audit));
  }

  // Replaces ans.json on each call, so a run sees just these answers; audit.json must exist
  // already.
  RunResult Apply(const std::string& answers, std::vector<std::string> more = {}) const {
    WriteBytes(W("ans.json"), answers);
    std::vector<std::string> args{"acrs", "apply", "audit.json", "--answers", "ans.json"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  CliEnvironment env_;
};

// Of the three rows, b.csv alone lacks information, so the default answer reaches that one and the
// rows without an answer are not counted as skipped. No sidecar existed before, so there is
// nothing to back up.
TEST_F(AcrsApplyCli, DefaultAnswerWritesTheMissingSidecar) {
  Audit();
  const auto r = Apply(R"({"default":{"crs":"jgd2011:jp:9"}})");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "✓ " + W("b.csv.acrs") + " \n    crs: — → jgd2011:jp:9\n書いた 1・飛ばした 0\n");
  EXPECT_EQ(ReadBytes(W("b.csv.acrs")), Zone9Sidecar("b.csv"));
  EXPECT_FALSE(std::filesystem::exists(W("b.csv.acrs.bak")));

  // The same audit again: the sidecar is no longer the one the audit saw.
  const auto again = Apply(R"({"default":{"crs":"jgd2011:jp:9"}})");
  EXPECT_EQ(again.Exit, 1);
  EXPECT_EQ(again.Out, "✕ " + W("b.csv") + " audit のあとで .acrs が変わりました（audit をやり直してください）\n"
                       "書いた 0・飛ばした 1\n");
}

// The answer is spelled jgd2011:jp9 and shown as jgd2011:jp:9, so the short form is accepted and
// normalised.
TEST_F(AcrsApplyCli, DryRunWritesNothing) {
  Audit();
  const auto r = Apply(R"({"default":{"crs":"jgd2011:jp9"}})", {"--dry-run"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "✓ " + W("b.csv.acrs") + " （書く予定）\n    crs: — → jgd2011:jp:9\n"
                   "判定のみ（書いていません）: 書く予定 1・飛ばした 0\n");
  EXPECT_FALSE(std::filesystem::exists(W("b.csv.acrs")));

  const auto json = Apply(R"({"default":{"crs":"jgd2011:jp9"}})", {"--dry-run", "--json"});
  EXPECT_EQ(json.Exit, 0);
  const Json result = Json::parse(json.Out);
  EXPECT_EQ(result["operation"], "apply");
  EXPECT_EQ(result["dryRun"], true);
  EXPECT_EQ(result["summary"].dump(), R"({"files":1,"planned":1,"skipped":0})");
  // Comparing dumped text checks the order of the keys too; parsing the expected literal first
  // evens out its spacing.
  EXPECT_EQ(result["files"].dump(),
            Json::parse(R"([{"file":")" + W("b.csv") + R"(","acrsPath":")" + W("b.csv.acrs") +
                        R"(","changes":[{"id":"crs","before":null,"after":"jgd2011:jp:9"}],"status":"planned"}])")
                .dump());
  EXPECT_FALSE(std::filesystem::exists(W("b.csv.acrs")));
}

// Here .bak keeps the bytes from before the first change and .bak2 those from before the second.
// Answers are merged into the sidecar, so adding height.datum leaves zone 9 in place.
TEST_F(AcrsApplyCli, BackupsAreNumberedAndNeverReplaced) {
  Audit();
  const std::string original = ReadBytes(W("a.csv.acrs"));
  const auto first = Apply(R"({"files":[{"file":"a.csv","height.datum":"TP"}]})", {"--json"});
  EXPECT_EQ(first.Exit, 0) << first.Err;
  const Json result = Json::parse(first.Out);
  EXPECT_EQ(result["summary"].dump(), R"({"files":1,"written":1,"skipped":0})");
  EXPECT_EQ(result["files"][0]["backup"], W("a.csv.acrs.bak"));
  EXPECT_EQ(result["files"][0]["status"], "written");
  EXPECT_EQ(ReadBytes(W("a.csv.acrs.bak")), original);
  const Json written = Json::parse(ReadBytes(W("a.csv.acrs")));
  EXPECT_EQ(written["height"].dump(), R"({"datum":"TP"})");
  EXPECT_EQ(written["crs"]["zone"], 9);

  // The first run changed a.csv.acrs, so its recorded hash is out of date; without a new audit the
  // second change would be skipped.
  Audit();
  const std::string afterFirst = ReadBytes(W("a.csv.acrs"));
  const auto second = Apply(R"({"files":[{"file":"a.csv","height.datum":"ellipsoidal"}]})");
  EXPECT_EQ(second.Exit, 0) << second.Err;
  EXPECT_EQ(second.Out, "✓ " + W("a.csv.acrs") + " \n    height.datum: TP → ellipsoidal\n    控え: " +
                            W("a.csv.acrs.bak2") + "\n書いた 1・飛ばした 0\n");
  EXPECT_EQ(ReadBytes(W("a.csv.acrs.bak")), original);
  EXPECT_EQ(ReadBytes(W("a.csv.acrs.bak2")), afterFirst);
}

TEST_F(AcrsApplyCli, RowsThatAreSkipped) {
  Audit();
  struct Case {
    std::string Answers;
    std::string Line;
  };
  // Values must match in case as well: "North,East" and "tp" are refused, while "north,east" and
  // "TP" are accepted. The line names the sidecar that would have been written.
  const std::vector<Case> cases{
      {R"({"files":[{"file":"b.csv","axis":"north,east"}]})",
       "✕ " + W("b.csv.acrs") + " 知らない回答の項目です: axis（crs・axis.order・height.datum・height.geoid・encoding）"},
      {R"({"files":[{"file":"b.csv","crs":"tokyo:jp:auto"}]})",
       "✕ " + W("b.csv.acrs") + " 回答の座標系に auto は使えません"},
      {R"({"files":[{"file":"b.csv","crs":7}]})", "✕ " + W("b.csv.acrs") + " 回答 crs は文字列です"},
      {R"({"files":[{"file":"b.csv","axis.order":"North,East"}]})",
       "✕ " + W("b.csv.acrs") + " axis.order は north,east・east,north・lat,lon・lon,lat のどれかです"},
      {R"({"files":[{"file":"b.csv","height.datum":"tp"}]})",
       "✕ " + W("b.csv.acrs") + " height.datum は ellipsoidal・TP・none のどれかです"},
      {R"({"files":[{"file":"b.csv","height.geoid":"2000"}]})",
       "✕ " + W("b.csv.acrs") + " height.geoid は 2011 か 2024 です"},
      {R"({"files":[{"file":"b.csv","encoding":"EUC-JP"}]})",
       "✕ " + W("b.csv.acrs") + " 知らない文字コードです: EUC-JP（Shift_JIS・UTF-8）"},
      // The sidecar already says so: nothing to write.
      {R"({"files":[{"file":"a.csv","crs":"jgd2011:jp:9"}]})", "✕ " + W("a.csv.acrs") + " "},
  };
  // One audit serves all the cases because none of them writes. If one did, later rows for the
  // same file would be skipped for a changed sidecar instead of the expected reason.
  for (const Case& c : cases) {
    const auto r = Apply(c.Answers);
    EXPECT_EQ(r.Exit, 1) << c.Answers;
    EXPECT_EQ(r.Out, c.Line + "\n書いた 0・飛ばした 1\n") << c.Answers;
  }
  EXPECT_FALSE(std::filesystem::exists(W("b.csv.acrs")));
  EXPECT_EQ(ReadBytes(W("a.csv.acrs")), Zone9Sidecar("a.csv"));
  EXPECT_FALSE(std::filesystem::exists(W("a.csv.acrs.bak")));

  // An unchanged row has its own status but is counted under "skipped".
  const Json unchanged = Json::parse(Apply(R"({"files":[{"file":"a.csv","crs":"jgd2011:jp:9"}]})", {"--json"}).Out);
  EXPECT_EQ(unchanged["files"][0]["status"], "unchanged");
  EXPECT_EQ(unchanged["files"][0]["changes"].dump(), "[]");
  EXPECT_EQ(unchanged["summary"].dump(), R"({"files":1,"written":0,"skipped":1})");

  // The added line changes the hash of b.csv. The message then names the data file and not the
  // sidecar, and the JSON row has no acrsPath or changes.
  WriteBytes(W("b.csv"), kCsv + "P4,1,1\n");
  const auto edited = Apply(R"({"default":{"crs":"jgd2011:jp:9"}})");
  EXPECT_EQ(edited.Exit, 1);
  EXPECT_EQ(edited.Out, "✕ " + W("b.csv") + " audit のあとでファイルが変わりました（audit をやり直してください）\n"
                        "書いた 0・飛ばした 1\n");
  const Json skipped = Json::parse(Apply(R"({"default":{"crs":"jgd2011:jp:9"}})", {"--json"}).Out);
  EXPECT_EQ(skipped["files"][0].dump(),
            Json::parse(R"({"file":")" + W("b.csv") +
                        R"(","status":"skipped","error":"audit のあとでファイルが変わりました（audit をやり直してください）"})")
                .dump());
}

TEST_F(AcrsApplyCli, WrittenAndSkippedTogether) {
  Audit();
  // The entry wins over the default for b; c is answered by its entry; the
  // default reaches only rows that miss information.
  const auto r = Apply(R"({"default":{"crs":"jgd2011:jp:1"},)"
                       R"("files":[{"file":"b.csv","crs":"jgd2011:jp:9"},{"file":"c.csv","crs":"jgd2011:jp:9"},)"
                       R"({"file":"a.csv","crs":"jgd2011:jp:9"}]})",
                       {"--json"});
  // Two rows are written, and a.csv, which already has zone 9, counts as skipped. This mix gives
  // 5, where nothing skipped gives 0 and nothing written gives 1.
  EXPECT_EQ(r.Exit, 5) << r.Out;
  const Json result = Json::parse(r.Out);
  std::vector<std::string> statuses;
  for (const Json& row : result["files"]) statuses.push_back(row["status"]);
  // Results follow the order of the audit rows (a, b, c), not that of the answers (b, c, a).
  EXPECT_EQ(statuses, (std::vector<std::string>{"unchanged", "written", "written"}));
  EXPECT_EQ(ReadBytes(W("b.csv.acrs")), Zone9Sidecar("b.csv"));
  EXPECT_EQ(ReadBytes(W("c.csv.acrs.bak")), R"({"crs":{"datum":"JGD2011","system":"Plane_Rectangular","zone":20}})");
  // Zone 20 is no valid system, so the old value is reported as null although a sidecar was there
  // and was backed up.
  EXPECT_EQ(result["files"][2]["changes"].dump(), R"([{"id":"crs","before":null,"after":"jgd2011:jp:9"}])");
}

// The geoid is answered before the datum, yet both land in one height object, so neither item may
// overwrite the other. The axis order also brings the unit "m", which the answer does not mention.
TEST_F(AcrsApplyCli, HeightItemsBuildOnEachOtherAndVariantsGoToTheNote) {
  Audit();
  const auto r = Apply(R"({"files":[{"file":"b.csv","height.geoid":"2011","height.datum":"TP",)"
                       R"("crs":"jgd2024c:jp:9","axis.order":"east,north","encoding":"Shift_JIS"}]})");
  EXPECT_EQ(r.Exit, 0) << r.Out;
  const Json written = Json::parse(ReadBytes(W("b.csv.acrs")));
  EXPECT_EQ(written["height"].dump(), R"({"datum":"TP","geoid":"2011"})");
  EXPECT_EQ(written["axis"].dump(), R"({"order":"east,north","unit":"m"})");
  EXPECT_EQ(written["crs"].dump(), R"({"datum":"JGD2024","system":"plane_rectangular","zone":9})");
  // The datum field holds plain JGD2024, so the note is what lets the show command give jgd2024c
  // back.
  EXPECT_EQ(written["note"], "補正系: jgd2024c");
  EXPECT_EQ(written["encoding"], "Shift_JIS");
  EXPECT_EQ(written["file"], "b.csv");
  const auto show = Run({"acrs", "show", "b.csv"});
  EXPECT_NE(show.Out.find("座標系: jgd2024c:jp:9"), std::string::npos) << show.Out;
}

// The link points at a file that does not exist. A check that follows links, as
// std::filesystem::exists does, would call the .bak name free, and writing there would create the
// victim file. The name must count as taken.
TEST_F(AcrsApplyCli, ABackupNameHeldByALinkIsPassedOver) {
  Audit();
  ASSERT_EQ(::symlink(W("victim").c_str(), W("a.csv.acrs.bak").c_str()), 0);
  const std::string original = ReadBytes(W("a.csv.acrs"));
  const auto r = Apply(R"({"files":[{"file":"a.csv","encoding":"UTF-8"}]})");
  EXPECT_EQ(r.Exit, 0) << r.Out;
  EXPECT_NE(r.Out.find("    控え: " + W("a.csv.acrs.bak2") + "\n"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadBytes(W("a.csv.acrs.bak2")), original);
  EXPECT_FALSE(std::filesystem::exists(W("victim")));
  EXPECT_TRUE(std::filesystem::is_symlink(W("a.csv.acrs.bak")));
}

// The sidecar is e.crs.json, the last name that Row tries. Apply starts from its content, so the
// note "x" is carried over, but writes e.csv.acrs and leaves the old file alone. The audit is a
// bare object, so "files" is enough for apply.
TEST_F(AcrsApplyCli, CrsJsonSidecarGetsANewAcrs) {
  WriteBytes(W("e.csv"), kCsv);
  const std::string crsJson = R"({"crs":{"datum":"JGD2011","system":"geographic"},"note":"x"})";
  WriteBytes(W("e.crs.json"), crsJson);
  Json audit = Json::object();
  audit["files"] = Json::array({Row("e.csv", "ok")});
  WriteBytes(W("audit.json"), JsonOut::Serialize(audit));
  const auto r = Apply(R"({"files":[{"file":")" + W("e.csv") + R"(","crs":"jgd2011:jp:9"}]})");
  EXPECT_EQ(r.Exit, 0) << r.Out;
  EXPECT_EQ(r.Out, "✓ " + W("e.csv.acrs") + " \n    crs: jgd2011:geographic → jgd2011:jp:9\n書いた 1・飛ばした 0\n");
  EXPECT_EQ(ReadBytes(W("e.crs.json")), crsJson);
  EXPECT_FALSE(std::filesystem::exists(W("e.csv.acrs.bak")));
  const Json written = Json::parse(ReadBytes(W("e.csv.acrs")));
  EXPECT_EQ(written["file"], "e.csv");
  EXPECT_EQ(written["note"], "x");
}

// The audit row says b.csv and the answer says link.csv, so they match only once the link is
// resolved. The sidecar goes beside b.csv under that name.
TEST_F(AcrsApplyCli, AnswerKeysFollowLinks) {
  Audit();
  ASSERT_EQ(::symlink(W("b.csv").c_str(), W("link.csv").c_str()), 0);
  const auto r = Apply(R"({"files":[{"file":"link.csv","crs":"jgd2011:jp:9"}]})");
  EXPECT_EQ(r.Exit, 0) << r.Out;
  EXPECT_EQ(ReadBytes(W("b.csv.acrs")), Zone9Sidecar("b.csv"));
}

// Errors in the call or its input files give exit 2, an empty standard output and a message on
// standard error, unlike a skipped row, which is reported on standard output.
TEST_F(AcrsApplyCli, Refusals) {
  Audit();
  WriteBytes(W("nofiles.json"), R"({"operation":"audit"})");
  struct Case {
    std::vector<std::string> Args;
    std::string Answers;
    std::string Message;  // whole, or a beginning when it ends with "（"
  };
  // An entry without "file" and a default that is not an object count as no answer, so that case
  // ends like {}. Parsing is strict: a trailing comma or a comment makes the file unreadable.
  const std::vector<Case> cases{
      {{"acrs", "apply", "--answers", "ans.json"}, "{}",
       "tovc acrs apply <audit の結果.json> --answers <answers.json> [--dry-run]"},
      {{"acrs", "apply", "audit.json", "x", "--answers", "ans.json"}, "{}",
       "tovc acrs apply <audit の結果.json> --answers <answers.json> [--dry-run]"},
      {{"acrs", "apply", "audit.json"}, "{}", "--answers <answers.json> がありません"},
      {{"acrs", "apply", "nofiles.json", "--answers", "ans.json"}, R"({"default":{"crs":"jgd2011:jp:9"}})",
       "audit の結果に files がありません（tovc acrs audit … --report <file.json> で作ったファイルを渡してください）"},
      {{"acrs", "apply", "audit.json", "--answers", "ans.json"}, "{}",
       R"(回答がありません（{ "default": {…}, "files": [ { "file": …, "crs": … } ] }）)"},
      {{"acrs", "apply", "audit.json", "--answers", "ans.json"}, R"({"files":[{"crs":"jgd2011:jp:9"}],"default":1})",
       R"(回答がありません（{ "default": {…}, "files": [ { "file": …, "crs": … } ] }）)"},
      {{"acrs", "apply", "audit.json", "--answers", "ans.json"}, "[1]", "回答 が JSON のオブジェクトではありません: ans.json"},
      {{"acrs", "apply", "audit.json", "--answers", "ans.json"}, R"({"default":{"crs":"jgd2011:jp:9"},})",
       "回答 を読めません: ans.json（"},
      {{"acrs", "apply", "audit.json", "--answers", "ans.json"}, "{/* c */\"default\":{}}",
       "回答 を読めません: ans.json（"},
      {{"acrs", "apply", "audit.json", "--answers", "nosuch.json"}, "{}", "回答 を読めません: nosuch.json（"},
      {{"acrs", "apply", "audit.json", "--answers", "ans.json", "--crs", "x"}, "{}",
       "acrs apply では --crs は使えません（tovc acrs apply --help）"},
  };
  for (const Case& c : cases) {
    WriteBytes(W("ans.json"), c.Answers);
    const auto r = Run(c.Args);
    EXPECT_EQ(r.Exit, 2) << c.Message;
    EXPECT_EQ(r.Out, "");
    if (c.Message.ends_with("（")) {
      EXPECT_TRUE(r.Err.starts_with("tovc: " + c.Message)) << r.Err;
    } else {
      EXPECT_EQ(r.Err, "tovc: " + c.Message + "\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(W("b.csv.acrs")));
}

// The well-formed b.csv row stands first, so checking and writing row by row would create
// b.csv.acrs before the number in the second fileSha256 is met. Its absence shows that the types
// of all rows are checked before the first write.
TEST_F(AcrsApplyCli, ABadRowTypeStopsBeforeAnythingIsWritten) {
  Json audit = Json::object();
  Json second = Row("c.csv", "invalid_input");
  second["fileSha256"] = 12;
  audit["files"] = Json::array({Row("b.csv", "missing_parameters"), second});
  WriteBytes(W("audit.json"), JsonOut::Serialize(audit));
  const auto r = Apply(R"({"files":[{"file":"b.csv","crs":"jgd2011:jp:9"},{"file":"c.csv","crs":"jgd2011:jp:9"}]})");
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("fileSha256"), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(W("b.csv.acrs")));
  EXPECT_FALSE(std::filesystem::exists(W("c.csv.acrs.bak")));
}

TEST_F(AcrsApplyCli, AnAuditWrittenWithByteOrderMarkIsRead) {
  Audit();
  // The argument is evaluated before the call, so the file is read in full before it is
  // overwritten.
  WriteBytes(W("audit.json"), "\xEF\xBB\xBF" + ReadBytes(W("audit.json")));
  const auto r = Apply("\xEF\xBB\xBF" R"({"default":{"crs":"jgd2011:jp:9"}})");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(W("b.csv.acrs")));
}

TEST(AcrsLoadJsonTest, StrictAndBounded) {
  ScratchFolder folder;
  const std::string path = folder / "x.json";
  const auto loadError = [](const std::string& file) {
    try {
      AcrsAudit::LoadJson(file, "回答");
    } catch (const UsageException& e) {
      return std::string(e.what());
    }
    return std::string("(none)");
  };
  // Rewrites the file on each call, so a case that prepares the file in another way has to use
  // loadError.
  const auto messageOf = [&](const std::string& bytes) {
    WriteBytes(path, bytes);
    return loadError(path);
  };
  WriteBytes(path, R"({"b":1,"a":2})");
  const Json value = AcrsAudit::LoadJson(path, "回答");
  EXPECT_EQ(value.dump(), R"({"b":1,"a":2})");
  // The outer object counts as a level: 1 + 64 arrays make 65 and are refused, while 1 + 63 make
  // 64 and load.
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += "[";
  for (int i = 0; i < 64; ++i) deep += "]";
  EXPECT_EQ(messageOf("{\"a\":" + deep + "}"), "回答 を読めません: " + path + "（入れ子が 64 段を超えています）");
  std::string fine;
  for (int i = 0; i < 63; ++i) fine += "[";
  for (int i = 0; i < 63; ++i) fine += "]";
  EXPECT_EQ(messageOf("{\"a\":" + fine + "}"), "(none)");
  EXPECT_TRUE(messageOf("{\"a\":1,}").starts_with("回答 を読めません: " + path + "（"));
  EXPECT_EQ(messageOf("\"text\""), "回答 が JSON のオブジェクトではありません: " + path);
  EXPECT_TRUE(messageOf("").starts_with("回答 を読めません: "));
  EXPECT_THROW(AcrsAudit::LoadJson(folder.Path(), "回答"), UsageException);
  // Too large to be an answer: refused without being read (a sparse file).
  WriteBytes(path, "{}");
  // This makes 268435457 bytes, one more than 256 MiB. Calling messageOf next would rewrite the
  // file and lose that size.
  ASSERT_EQ(::truncate(path.c_str(), 256LL * 1024 * 1024 + 1), 0);
  EXPECT_EQ(loadError(path), "回答 を読めません: " + path + "（256 MiB を超えています）");
}

}  // namespace
}  // namespace tovc
