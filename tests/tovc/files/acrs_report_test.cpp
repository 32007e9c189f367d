/*
 * Checks how an audit result is written to a report file. The extension picks the form: a CSV
 * table with one line per row, or the JSON text of the whole result. Rows supplies the sample rows
 * and Result wraps them as the audit command's output. In both forms an existing path is refused
 * with an IOException and left as it was.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/IOException.h"
#include "tovc/JsonOut.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/AcrsAudit.h"

namespace tovc {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Between them the rows reach the awkward cells: a comma in a path, several ids in one cell, a
// null acrsPath, a number as format, an object as inputCrs, and quotes in a message.
std::vector<Json> Rows() {
  return {
      Json::parse(R"({"file":"/w/a.csv","status":"ok","format":"csv","inputCrs":"jgd2011:jp:9","fileSha256":"00",)"
                  R"("acrsPath":"/w/a.csv.acrs","acrsSha256":"11","acrsCrs":"jgd2011:jp:9"})"),
      Json::parse(R"({"file":"/w/x,y.csv","status":"missing_parameters","format":"csv",)"
                  R"("missing":[{"id":"crs.datum","label":"測地系"},{"id":"crs.system","label":"座標の種類"},)"
                  R"({"id":"crs.zone","label":"系番号"}],"fileSha256":"22","acrsPath":null})"),
      Json::parse(R"({"file":"/w/c.csv","status":"invalid_input","format":"csv","declaredCrs":"jgd2011:jp:9",)"
                  R"("acrsPath":"/w/c.csv.acrs","conflicts":[{"id":"crs","file":"a","acrs":"b"}],)"
                  R"("invalid":[{"id":"crs.zone","value":"20","reason":"r"},{"id":"encoding","value":"X","reason":"r"}]})"),
      Json::parse(R"({"file":"/w/d.csv","status":"failed","format":7,"inputCrs":{"x":1},)"
                  R"("error":"読めませんでした（say \"no\"）"})"),
  };
}

// The rows go in one by one in the given order, and files is an empty array, not null, when there
// are none.
Json Result(const std::vector<Json>& rows) {
  Json result = JsonOut::Envelope("acrs", 5);
  result["operation"] = "audit";
  result["files"] = Json::array();
  for (const Json& row : rows) result["files"].push_back(row);
  return result;
}

TEST(AcrsReportTest, CsvWithByteOrderMarkAndOneLineFeedPerLine) {
  ScratchFolder folder;
  const std::string path = folder / "r.csv";
  AcrsAudit::WriteReport(path, Result(Rows()), Rows());
  // Ids are joined with a space, as in "crs.zone encoding", and labels and reasons are left out.
  // The number 7 prints as 7, while the null acrsPath and the object {"x":1} give empty cells.
  EXPECT_EQ(ReadBytes(path),
            "\xEF\xBB\xBF"
            "ファイル,結果,形式,入力座標系,本体の宣言,.acrs,.acrs の座標系,足りない項目,食い違い,値の誤り,メッセージ\n"
            "/w/a.csv,ok,csv,jgd2011:jp:9,,/w/a.csv.acrs,jgd2011:jp:9,,,,\n"
            "\"/w/x,y.csv\",missing_parameters,csv,,,,,crs.datum crs.system crs.zone,,,\n"
            "/w/c.csv,invalid_input,csv,,jgd2011:jp:9,/w/c.csv.acrs,,,crs,crs.zone encoding,\n"
            "/w/d.csv,failed,7,,,,,,,,\"読めませんでした（say \"\"no\"\"）\"\n");
}

TEST(AcrsReportTest, JsonIsTheResultText) {
  ScratchFolder folder;
  // The parent folders do not exist yet, so WriteReport has to create them. The upper-case
  // extension still selects JSON.
  const std::string path = folder / "sub/deeper/r.JSON";
  const Json result = Result(Rows());
  AcrsAudit::WriteReport(path, result, Rows());
  EXPECT_EQ(ReadBytes(path), JsonOut::Serialize(result));
}

TEST(AcrsReportTest, NeverReplacesAFile) {
  ScratchFolder folder;
  const std::string path = folder / "r.csv";
  WriteBytes(path, "mine");
  EXPECT_THROW(AcrsAudit::WriteReport(path, Result({}), {}), support::IOException);
  EXPECT_EQ(ReadBytes(path), "mine");

  // Not through a link either, even one that points nowhere.
  const std::string link = folder / "l.json";
  // An existence test that follows links reports false for this one, so the writer has to refuse
  // the link itself; otherwise target.json would appear.
  ASSERT_EQ(::symlink((folder / "target.json").c_str(), link.c_str()), 0);
  EXPECT_THROW(AcrsAudit::WriteReport(link, Result({}), {}), support::IOException);
  EXPECT_FALSE(std::filesystem::exists(folder / "target.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
}  // namespace tovc
