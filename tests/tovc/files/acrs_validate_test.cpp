/*
 * Checks the pieces the audit is built from, then Examine, which combines them. Validate lists the
 * bad values of a decoded sidecar, while the comparison helpers decide whether two references
 * agree. Examine takes the row of an earlier check and adds file hashes, the sidecar's reference,
 * conflicts, invalid items and suggestions, changing the status where the sidecar calls for it.
 * Member order is part of what is checked, so the order in which Examine adds keys matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <vector>

#include "geodata/CrsSidecar.h"
#include "geodata/CrsSidecarIO.h"
#include "tovc/TovcTestSupport.h"
#include "tovc/files/AcrsAudit.h"
#include "tovc/files/AcrsAuditRows.h"

namespace tovc {
namespace {

using geodata::CoordRef;
using geodata::CrsSidecar;
using geodata::Datum;
using geodata::Zone;
using testing::ScratchFolder;
using testing::Sha256Hex;
using testing::WriteBytes;

// Goes through the real decoder, which keeps unknown values such as the datum ITRF, so that
// Validate can report them.
CrsSidecar Decode(const std::string& json) {
  return geodata::CrsSidecarIO::Decode(support::AsBytes(json));
}

// Returns the keys in insertion order, so comparing the list checks order as well as presence.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(AcrsValidateTest, OneItemEach) {
  struct Case {
    std::string Sidecar;
    std::string Expected;  // the items as compact JSON
  };
  // Each faulty sidecar breaks one rule and must give exactly one item. Zone 50 lies just below
  // the UTM range and 20 just above the plane range; numbers are reported as text, and a missing
  // zone as null. EPSG 6677 stands for zone 9, so with zone 10 the epsg is blamed, not the zone.
  // An unknown height datum passes once offset_to_TP is given.
  const std::vector<Case> cases{
      {R"({"crs":{"datum":"JGD2011","system":"utm","zone":50}})",
       R"([{"id":"crs.zone","value":"50","reason":"UTM の帯は 51〜56 です"}])"},
      {R"({"crs":{"datum":"JGD2011","system":"plane_rectangular"}})",
       R"([{"id":"crs.zone","value":null,"reason":"平面直角座標の系番号は 1〜19 です"}])"},
      {R"({"crs":{"datum":"JGD2011","system":"Plane_Rectangular","zone":20}})",
       R"([{"id":"crs.zone","value":"20","reason":"平面直角座標の系番号は 1〜19 です"}])"},
      {R"({"crs":{"datum":"ITRF","system":"geographic"}})",
       R"([{"id":"crs.datum","value":"ITRF","reason":"知らない測地系です（Tokyo・JGD2000・JGD2011・JGD2024・WGS84）"}])"},
      {R"({"crs":{"datum":"JGD2011","system":"polar"}})",
       R"([{"id":"crs.system","value":"polar","reason":"geographic・plane_rectangular・utm・local のどれかです"}])"},
      {R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":10,"epsg":6677}})",
       R"([{"id":"crs.epsg","value":"6677","reason":"EPSG 6677 は jgd2011:jp:9 で、datum・system・zone（jgd2011:jp:10）と合いません"}])"},
      {R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9,"epsg":1234}})",
       R"([{"id":"crs.epsg","value":"1234","reason":"知らない EPSG 番号です"}])"},
      {R"({"axis":{"order":"north,east","unit":"km"}})",
       R"([{"id":"axis.unit","value":"km","reason":"m か deg です"}])"},
      {R"({"axis":{"order":"North,East","unit":"m"}})",
       R"([{"id":"axis.order","value":"North,East","reason":"north,east・east,north・lat,lon・lon,lat のどれかです"}])"},
      {R"({"height":{"datum":"AP"}})",
       R"([{"id":"height.datum","value":"AP","reason":"ellipsoidal・TP・none のどれかです（特殊基準面なら offset_to_TP が要ります）"}])"},
      {R"({"height":{"datum":"TP","geoid":"2000"}})",
       R"([{"id":"height.geoid","value":"2000","reason":"2011 か 2024 です"}])"},
      {R"({"encoding":"EUC-JP"})",
       R"([{"id":"encoding","value":"EUC-JP","reason":"知らない文字コードです（Shift_JIS・UTF-8）"}])"},
      // Valid sidecars.
      {R"({"height":{"datum":"AP","offset_to_TP":1.5}})", "[]"},
      {R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9,"epsg":6677},)"
       R"("axis":{"order":"lat,lon","unit":"deg"},"height":{"datum":"none"},"encoding":"Shift_JIS"})",
       "[]"},
      {R"({"crs":{"datum":"JGD2024","system":"plane_rectangular","zone":9},"note":"補正系: jgd2024c"})", "[]"},
      {R"({"crs":{"datum":"jgd2011","system":"UTM","zone":54},"encoding":"utf8"})", "[]"},
  };
  for (const Case& c : cases) {
    // The expected text is parsed and dumped again, so its spacing does not matter but the member
    // order does.
    EXPECT_EQ(AcrsAudit::Validate(Decode(c.Sidecar)).dump(), Json::parse(c.Expected).dump()) << c.Sidecar;
  }
}

TEST(AcrsValidateTest, ItemsInTheirFixedOrder) {
  // The input lists its members in another order than the expected ids, which shows that the order
  // comes from Validate. crs.system is absent from the result because utm is a known system; zone
  // 1 fails since UTM zones start at 51 here.
  const Json items = AcrsAudit::Validate(Decode(
      R"({"encoding":"X","height":{"datum":"Q","geoid":"1"},"axis":{"order":"x","unit":"y"},)"
      R"("crs":{"datum":"Q","system":"utm","zone":1,"epsg":1}})"));
  std::vector<std::string> ids;
  for (const Json& item : items) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"crs.datum", "crs.zone", "crs.epsg", "axis.order", "axis.unit",
                                           "height.datum", "height.geoid", "encoding"}));
}

TEST(AcrsValidateTest, SameCrsByDatumFamilyAndZone) {
  // The variants of JGD2024 count as one datum, because a sidecar's datum member cannot tell them
  // apart.
  EXPECT_TRUE(AcrsAudit::SameCrs(CoordRef(Datum::Jgd2024, Zone::Jp(9)), CoordRef(Datum::Jgd2024C, Zone::Jp(9))));
  EXPECT_FALSE(AcrsAudit::SameCrs(CoordRef(Datum::Jgd2011, Zone::Jp(9)), CoordRef(Datum::Jgd2011, Zone::Jp(10))));
  EXPECT_FALSE(AcrsAudit::SameCrs(CoordRef(Datum::Jgd2011, Zone::Jp(9)), CoordRef(Datum::Jgd2000, Zone::Jp(9))));
  EXPECT_FALSE(AcrsAudit::SameCrs(CoordRef(Datum::Jgd2011, Zone::Geographic), CoordRef(Datum::Jgd2011, Zone::Jp(9))));
  // An automatic zone is not a wildcard: it does not match a concrete zone.
  EXPECT_FALSE(AcrsAudit::SameCrs(CoordRef(Datum::Jgd2011, Zone::JpAuto), CoordRef(Datum::Jgd2011, Zone::Jp(9))));
  EXPECT_TRUE(AcrsAudit::SameCrs(CoordRef(Datum::Wgs84, Zone::Utm(54)), CoordRef(Datum::Wgs84, Zone::Utm(54))));
  // The family is the lower-case datum name with the variant letters removed, so Jgd2024BD and
  // Jgd2024 both give jgd2024.
  EXPECT_EQ(AcrsAudit::Family(Datum::Jgd2024BD), "jgd2024");
  EXPECT_EQ(AcrsAudit::Family(Datum::Jgd2024), "jgd2024");
  EXPECT_EQ(AcrsAudit::Family(Datum::Jgd2011), "jgd2011");
  EXPECT_EQ(AcrsAudit::Family(Datum::Tokyo), "tokyo");
  EXPECT_TRUE(AcrsAudit::SameDatum(Datum::Jgd2024B, Datum::Jgd2024D));
  EXPECT_FALSE(AcrsAudit::SameDatum(Datum::Jgd2011, Datum::Jgd2000));
}

// A comma, a quote or a line feed forces quoting; a tab does not. For say "hi", 8 characters, the
// two inner quotes are doubled to make 10 and the outer pair makes 12.
TEST(AcrsValidateTest, CsvField) {
  EXPECT_EQ(AcrsAudit::Csv(""), "");
  EXPECT_EQ(AcrsAudit::Csv("/w/a.csv"), "/w/a.csv");
  EXPECT_EQ(AcrsAudit::Csv("/w/x,y.csv"), "\"/w/x,y.csv\"");
  EXPECT_EQ(AcrsAudit::Csv("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(AcrsAudit::Csv("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(AcrsAudit::Csv("tab\there"), "tab\there");
}

TEST(AcrsValidateTest, Sha256OfWholeFiles) {
  ScratchFolder folder;
  WriteBytes(folder / "abc", "abc");
  // This and the digest of the empty file are the well-known SHA-256 results for those inputs, so
  // they do not rest on the helper used for the large file.
  EXPECT_EQ(AcrsAudit::Sha256(folder / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  WriteBytes(folder / "empty", "");
  EXPECT_EQ(AcrsAudit::Sha256(folder / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Longer than one piece of reading, ending inside the third.
  std::string big(2 * 1024 * 1024 + 12345, '\0');
  // The pattern repeats every 251 bytes. As 251 is an odd prime, no power of two is a multiple of
  // it, so pieces of such a size differ from each other and reading one twice or out of order
  // changes the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  WriteBytes(folder / "big", big);
  EXPECT_EQ(AcrsAudit::Sha256(folder / "big"), Sha256Hex(big));
  EXPECT_THROW(AcrsAudit::Sha256(folder / "nosuch"), std::system_error);
  // On POSIX systems a folder can be opened for reading although reading it fails, so an error
  // from the read must be reported too, not taken for an empty file.
  EXPECT_THROW(AcrsAudit::Sha256(folder.Path()), std::system_error);
}

TEST(AcrsValidateTest, StatusText) {
  // A status that is not a string, or is absent, gives an empty string instead of an exception.
  EXPECT_EQ(AcrsAudit::S(Json::parse(R"({"status":"ok"})")), "ok");
  EXPECT_EQ(AcrsAudit::S(Json::parse(R"({"status":3})")), "");
  EXPECT_EQ(AcrsAudit::S(Json::parse(R"({})")), "");
}

class AcrsExamine : public ::testing::Test {
 protected:
  // The content is the same for each name, so tests can state the expected hash and rely on the
  // single pair 1, 2.
  std::string Data(const std::string& name) {
    const std::string path = folder_ / name;
    WriteBytes(path, "name,X,Y\nP1,1,2\n");
    return path;
  }
  // Stands in for the row of the earlier check. Examine appends to it, so these three keys come
  // first in its result.
  static Json CheckRow(const std::string& path, const std::string& status) {
    Json row = Json::object();
    row["file"] = path;
    row["status"] = status;
    row["format"] = "csv";
    return row;
  }
  ScratchFolder folder_;
};

TEST_F(AcrsExamine, DeclaredReferenceAgainstTheSidecar) {
  const std::string a = Data("a.csv");
  const std::string sidecar = R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":10}})";
  WriteBytes(a + ".acrs", sidecar);
  // The arguments after the path are the reference declared by the data file, the coordinate pairs
  // kept from the check, and whether to look for suggestions. The file says zone 9 and the sidecar
  // zone 10, which turns ok into invalid_input.
  const Json row = AcrsAudit::Examine(CheckRow(a, "ok"), a, CoordRef(Datum::Jgd2011, Zone::Jp(9)), {}, false);
  EXPECT_EQ(Keys(row), (std::vector<std::string>{"file", "status", "format", "fileSha256", "declaredCrs", "acrsPath",
                                                 "acrsSha256", "acrsCrs", "conflicts"}));
  EXPECT_EQ(row["status"], "invalid_input");
  EXPECT_EQ(row["fileSha256"], Sha256Hex("name,X,Y\nP1,1,2\n"));
  EXPECT_EQ(row["declaredCrs"], "jgd2011:jp:9");
  EXPECT_EQ(row["acrsPath"], a + ".acrs");
  EXPECT_EQ(row["acrsSha256"], Sha256Hex(sidecar));
  EXPECT_EQ(row["acrsCrs"], "jgd2011:jp:10");
  EXPECT_EQ(row["conflicts"].dump(), R"([{"id":"crs","file":"jgd2011:jp:9","acrs":"jgd2011:jp:10"}])");
}

TEST_F(AcrsExamine, DatumAloneAgainstTheDeclaredDatum) {
  const std::string a = Data("a.csv");
  // A datum alone makes no full reference, so there is no acrsCrs and the datums are compared by
  // themselves. The conflict is then named crs.datum rather than crs.
  WriteBytes(a + ".acrs", R"({"crs":{"datum":"JGD2011"}})");
  const Json row = AcrsAudit::Examine(CheckRow(a, "missing_parameters"), a, CoordRef(Datum::Tokyo, Zone::Jp(9)), {},
                                      false);
  EXPECT_EQ(row["status"], "invalid_input");
  EXPECT_EQ(row["conflicts"].dump(), R"([{"id":"crs.datum","file":"tokyo","acrs":"jgd2011"}])");
  EXPECT_FALSE(row.contains("acrsCrs"));
}

TEST_F(AcrsExamine, VariantsOfJgd2024AreNoConflict) {
  const std::string a = Data("a.csv");
  WriteBytes(a + ".acrs",
             R"({"crs":{"datum":"JGD2024","system":"plane_rectangular","zone":9},"note":"補正系: jgd2024c"})");
  // The note makes the sidecar's reference jgd2024c while the file declares plain jgd2024. They
  // share a family, so the status stays ok although the two texts differ.
  const Json row = AcrsAudit::Examine(CheckRow(a, "ok"), a, CoordRef(Datum::Jgd2024, Zone::Jp(9)), {}, false);
  EXPECT_EQ(row["status"], "ok");
  EXPECT_EQ(row["acrsCrs"], "jgd2024c:jp:9");
  EXPECT_FALSE(row.contains("conflicts"));
}

TEST_F(AcrsExamine, FailedStaysFailed) {
  const std::string a = Data("a.csv");
  WriteBytes(a + ".acrs", R"({"crs":{"datum":"JGD2011","system":"utm","zone":50}})");
  Json check = CheckRow(a, "failed");
  check["error"] = "読めませんでした";
  // The sidecar's bad zone is still listed under invalid, but it must not turn failed into
  // invalid_input, which would hide that the data file could not be read.
  const Json row = AcrsAudit::Examine(check, a, std::nullopt, {}, false);
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["invalid"].size(), 1u);
}

TEST_F(AcrsExamine, UndecodableSidecar) {
  const std::string a = Data("a.csv");
  // Valid JSON, but not an object, so decoding fails. Here failed does become invalid_input,
  // unlike with a sidecar that decodes but holds a bad value.
  WriteBytes(a + ".acrs", "[]");
  const Json row = AcrsAudit::Examine(CheckRow(a, "failed"), a, std::nullopt, {}, false);
  EXPECT_EQ(Keys(row),
            (std::vector<std::string>{"file", "status", "format", "fileSha256", "invalid", "acrsPath"}));
  EXPECT_EQ(row["status"], "invalid_input");
  EXPECT_EQ(row["invalid"].dump(),
            Json::parse(R"([{"id":"acrs","reason":".acrs を読めません（ファイルの解析に失敗しました: 補足ファイル .acrs を読めません（補足ファイルの先頭はオブジェクトではありません））"}])")
                .dump());
  // The path is null although the file exists, because no usable sidecar was obtained; its hash is
  // left out as well. The reason text is what tells this from a missing sidecar.
  EXPECT_TRUE(row["acrsPath"].is_null());
}

TEST_F(AcrsExamine, ASidecarThatCannotBeReadIsNotPassedOver) {
  const std::string a = Data("a.csv");
  // A FIFO exists under the sidecar's name but is no regular file. A plain blocking open for
  // reading would wait for a writer and hang the test, so the reader has to reject it first.
  ASSERT_EQ(::mkfifo((a + ".acrs").c_str(), 0600), 0);
  const Json row = AcrsAudit::Examine(CheckRow(a, "ok"), a, std::nullopt, {}, false);
  // Treating the sidecar as absent would have left the status ok.
  EXPECT_EQ(row["status"], "invalid_input");
  EXPECT_EQ(row["invalid"].dump(),
            Json::parse(R"([{"id":"acrs","reason":".acrs を読めません（Cannot read the file: )" + a + R"(.acrs）"}])")
                .dump());
  EXPECT_TRUE(row["acrsPath"].is_null());
}

TEST_F(AcrsExamine, NoSidecarAndSuggestions) {
  const std::string a = Data("a.csv");
  Data("b.csv");
  // The neighbour b.csv has a usable sidecar, which is the source of the suggestion for a.csv.
  WriteBytes(folder_ / "b.csv.acrs", R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9}})");
  // With suggestions off the neighbour is ignored, and the missing sidecar shows only as a null
  // acrsPath.
  const Json plain = AcrsAudit::Examine(CheckRow(a, "missing_parameters"), a, std::nullopt, {}, false);
  EXPECT_EQ(Keys(plain), (std::vector<std::string>{"file", "status", "format", "fileSha256", "acrsPath"}));
  EXPECT_TRUE(plain["acrsPath"].is_null());

  // No pairs kept: the values come from the file's text.
  const Json suggested = AcrsAudit::Examine(CheckRow(a, "missing_parameters"), a, std::nullopt, {}, true);
  // The slash binds tighter than the plus, so the path is built first and then joined into the
  // JSON text.
  EXPECT_EQ(suggested["suggestions"].dump(),
            Json::parse(R"([{"crs":"jgd2011:jp:9","source":"acrs","from":")" + folder_ / "b.csv.acrs" + R"("}])")
                .dump());
  // Degrees are not plausible in a plane zone.
  const Json dropped = AcrsAudit::Examine(CheckRow(a, "missing_parameters"), a, std::nullopt,
                                          {{35.0, 139.0}, {2000000.0, 1.0}}, true);
  // The one candidate from b.csv is counted as dropped, and the suggestions key is left out rather
  // than set to an empty array.
  EXPECT_EQ(dropped["suggestionsDropped"], 1);
  EXPECT_FALSE(dropped.contains("suggestions"));
  // An ok row gets none.
  const Json ok = AcrsAudit::Examine(CheckRow(a, "ok"), a, std::nullopt, {}, true);
  // The neighbour's sidecar is still there, so it is the status that prevents the suggestion.
  EXPECT_FALSE(ok.contains("suggestions"));
}

}  // namespace
}  // namespace tovc
