/*
 * Exercises the JSON companion file that states the coordinate reference of a data file: finding
 * it, decoding and encoding it, building one for an output, and turning it into an editable draft
 * and back. Load goes through candidate paths in order, announces the chosen one to
 * FileAccessGuard, then reads and decodes it. Decode leaves its mixed-key warnings behind for
 * LastMixedKeyWarnings, so they must be read before the next decode. The guard's hook is likewise
 * shared between tests, and LoadTest clears it after each case.
 */
#include "geodata/CrsSidecarIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "geodata/AdditionalInfoDraft.h"
#include "geodata/GeoFileException.h"
#include "geodata/GeoFileFormat.h"
#include "support/FileAccessGuard.h"
#include "support/IOException.h"

namespace geodata {
namespace {

using support::testing::ScratchFolder;
using support::testing::WriteBytes;

// The common start of the decoding errors. It ends with an opened full-width bracket, so an
// expected message adds the detail and the closing one.
const std::string P = "ファイルの解析に失敗しました: 補足ファイル .acrs を読めません（";

CrsSidecar DecodeText(const std::string& text) { return CrsSidecarIO::Decode(support::AsBytes(text)); }

std::string EncodeText(const CrsSidecar& s) {
  const support::Bytes b = CrsSidecarIO::Encode(s);
  return std::string(b.begin(), b.end());
}

// Returns the text instead of failing when nothing is thrown, so that the caller's comparison
// reports which document was wrongly accepted. An exception of another type passes through and
// fails the test.
std::string DecodeError(const std::string& text) {
  try {
    DecodeText(text);
  } catch (const GeoFileException& e) {
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
    return e.what();
  }
  return "(no error)";
}

TEST(CrsSidecarIO, FileNames) {
  EXPECT_EQ(CrsSidecarIO::SidecarFileName("survey.csv"), "survey.csv.acrs");
  // The order is the precedence that Load applies: both .acrs names come before both .crs.json
  // names, and within a pair the full file name comes before the stem.
  EXPECT_EQ(CrsSidecarIO::CandidatePaths("/d/a.csv"),
            (std::vector<std::string>{"/d/a.csv.acrs", "/d/a.acrs", "/d/a.csv.crs.json", "/d/a.crs.json"}));
  // Without an extension the full name and the stem are the same, and the repeated paths are left
  // out.
  EXPECT_EQ(CrsSidecarIO::CandidatePaths("/d/README"),
            (std::vector<std::string>{"/d/README.acrs", "/d/README.crs.json"}));
  // A final dot does not start an extension, so it stays and the name gets two dots.
  EXPECT_EQ(CrsSidecarIO::CandidatePaths("/d/a."), (std::vector<std::string>{"/d/a..acrs", "/d/a..crs.json"}));
  // The dot belongs to the folder, so the file counts as having no extension.
  EXPECT_EQ(CrsSidecarIO::CandidatePaths("/d.x/f"), (std::vector<std::string>{"/d.x/f.acrs", "/d.x/f.crs.json"}));
  // The stem ends at the last dot: a.b.csv gives a.b, not a.
  EXPECT_EQ(CrsSidecarIO::CandidatePaths("a.b.csv"),
            (std::vector<std::string>{"a.b.csv.acrs", "a.b.acrs", "a.b.csv.crs.json", "a.b.crs.json"}));
}

class LoadTest : public ::testing::Test {
 protected:
  // The hook is set through a static call and would otherwise reach later tests. TearDown also
  // runs after a failed assertion, which a reset at the end of a test body would not.
  void TearDown() override { support::FileAccessGuard::SetHook({}); }
  ScratchFolder dir;
};

// With both names present the full one wins; the differing notes tell which file was read. The
// data file a.csv itself is not created, as the lookup works from its name.
TEST_F(LoadTest, FirstExistingCandidateWins) {
  WriteBytes(dir / "a.csv.acrs", R"({"note":"full"})");
  WriteBytes(dir / "a.acrs", R"({"note":"stem"})");
  auto r = CrsSidecarIO::Load(dir / "a.csv");
  EXPECT_TRUE(r.Found);
  ASSERT_TRUE(r.Sidecar.has_value());
  EXPECT_EQ(r.Sidecar->Note, std::optional<std::string>("full"));
  EXPECT_EQ(r.Path, std::optional<std::string>(dir / "a.csv.acrs"));
}

TEST_F(LoadTest, CrsJsonWhenAlone) {
  WriteBytes(dir / "a.crs.json", R"({"note":"json"})");
  auto r = CrsSidecarIO::Load(dir / "a.csv");
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Sidecar->Note, std::optional<std::string>("json"));
  EXPECT_EQ(r.Path, std::optional<std::string>(dir / "a.crs.json"));
}

// A missing sidecar is a normal result, not an error: Found is false and both optionals are empty.
TEST_F(LoadTest, NoneFound) {
  auto r = CrsSidecarIO::Load(dir / "a.csv");
  EXPECT_FALSE(r.Found);
  EXPECT_FALSE(r.Sidecar.has_value());
  EXPECT_FALSE(r.Path.has_value());
}

// The first candidate is a folder and the second a link to nothing. Neither may end the search, so
// the third is used. A bare check that the name exists would stop at the folder.
TEST_F(LoadTest, FolderIsPassedOverAndDanglingLinkIsMissing) {
  ASSERT_EQ(::mkdir((dir / "a.csv.acrs").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "a.acrs").c_str()), 0);
  WriteBytes(dir / "a.csv.crs.json", R"({"note":"third"})");
  auto r = CrsSidecarIO::Load(dir / "a.csv");
  EXPECT_EQ(r.Path, std::optional<std::string>(dir / "a.csv.crs.json"));
  EXPECT_EQ(r.Sidecar->Note, std::optional<std::string>("third"));
}

// The second candidate would decode, but the broken first one has to raise an error. Falling
// through would silently apply a file of lower precedence.
TEST_F(LoadTest, UndecodableFirstCandidateStopsTheLookup) {
  WriteBytes(dir / "a.csv.acrs", "[]");
  WriteBytes(dir / "a.acrs", "{}");
  EXPECT_THROW(CrsSidecarIO::Load(dir / "a.csv"), GeoFileException);
}

TEST_F(LoadTest, GuardSeesThePathBeforeItIsOpened) {
  WriteBytes(dir / "a.acrs", "{}");
  std::vector<std::string> seen;
  // The hook gets the path and whether the access is a write; a lookup has to announce itself as a
  // read.
  support::FileAccessGuard::SetHook([&seen](const std::string& path, bool isWrite) {
    EXPECT_FALSE(isWrite);
    seen.push_back(path);
  });
  EXPECT_TRUE(CrsSidecarIO::Load(dir / "a.csv").Found);
  // One entry is expected: looking for a.csv.acrs, which does not exist, is not reported to the
  // guard.
  EXPECT_EQ(seen, std::vector<std::string>{dir / "a.acrs"});

  // An exception from the hook has to reach the caller as it is. Comparing the whole text below
  // would reveal a wrapped or reworded one.
  support::FileAccessGuard::SetHook([](const std::string&, bool) { throw std::runtime_error("refused"); });
  try {
    CrsSidecarIO::Load(dir / "a.csv");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  // Without a sidecar there is nothing to open and nothing to refuse.
  EXPECT_FALSE(CrsSidecarIO::Load(dir / "b.csv").Found);
}

// Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
// plain open would hang the test run.
TEST_F(LoadTest, FifoIsNotWaitedOn) {
  const std::string fifo = dir / "a.csv.acrs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  try {
    CrsSidecarIO::Load(dir / "a.csv");
    ADD_FAILURE() << "no error";
  } catch (const support::IOException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read the file: " + fifo);
  }
  // The bound is loose so that a slow machine passes; it catches a wait that ends by itself. The
  // steady clock is not affected by changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(LoadTest, OversizedSidecarIsRefused) {
  const std::string path = dir / "a.acrs";
  {
    // The inner block closes the stream, so that "{}" is on disk before the file is resized.
    std::ofstream out(path, std::ios::binary);
    out << "{}";
  }
  // Grows the file to 16777217 bytes, one more than 16 MiB. Truncating upwards fills with zero
  // bytes, so there is no need to write 16 MiB.
  ASSERT_EQ(::truncate(path.c_str(), 16 * 1024 * 1024 + 1), 0);
  try {
    CrsSidecarIO::Load(dir / "a.csv");
    // A decoder meeting the zero bytes would raise GeoFileException; the IOException expected
    // below shows that the file is refused at the reading stage.
    ADD_FAILURE() << "no error";
  } catch (const support::IOException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read the file: " + path);
  }
}

TEST(CrsSidecarIO, JapaneseKeys) {
  // The English key wins although it comes second in the text, so the choice does not depend on
  // the order in the document.
  auto s = DecodeText(R"({"crs":{"測地系":"JGD2011","datum":"Tokyo"}})");
  EXPECT_EQ(s.Crs->Datum, "Tokyo");
  EXPECT_EQ(CrsSidecarIO::LastMixedKeyWarnings(),
            std::vector<std::string>{"crs.datum（英語名を採用・「測地系」は無視）"});

  s = DecodeText(R"({"座標参照系":{"測地系":"JGD2011","基準":"Tokyo"}})");
  EXPECT_EQ(s.Crs->Datum, "Tokyo");  // "基準" sorts before "測地系"
  // The warning gives the path in English keys even though the section was written in Japanese.
  // Its wording is the same as when an English key wins, and it names the key that lost.
  EXPECT_EQ(CrsSidecarIO::LastMixedKeyWarnings(),
            std::vector<std::string>{"crs.datum（英語名を採用・「測地系」は無視）"});

  // The Japanese file uses capital X and Y for the fields x and y, while the prefixed names go to
  // X_public and Y_public. Integers such as 2 are accepted where a double is stored.
  s = DecodeText(R"({"known_points":[{"点名":"K1","X":1.5,"Y":2,"公共X":-35000.25,"公共Y":-6000}]})");
  EXPECT_TRUE(CrsSidecarIO::LastMixedKeyWarnings().empty());
  ASSERT_EQ(s.KnownPoints->size(), 1u);
  const auto& k = s.KnownPoints->front();
  EXPECT_EQ(k.name, std::optional<std::string>("K1"));
  EXPECT_EQ(k.x, std::optional<double>(1.5));
  EXPECT_EQ(k.y, std::optional<double>(2));
  EXPECT_EQ(k.X_public, std::optional<double>(-35000.25));
  EXPECT_EQ(k.Y_public, std::optional<double>(-6000));
  EXPECT_FALSE(k.lat.has_value());

  // A Japanese name beside the English key inside an array element.
  DecodeText(R"({"既知点":[{"name":"a","点名":"b"}]})");
  // The path has no array index, so it does not tell which element held both names.
  EXPECT_EQ(CrsSidecarIO::LastMixedKeyWarnings(),
            std::vector<std::string>{"known_points.name（英語名を採用・「点名」は無視）"});
  // A failed decode also starts with no warnings.
  EXPECT_THROW(DecodeText("[]"), GeoFileException);
  EXPECT_TRUE(CrsSidecarIO::LastMixedKeyWarnings().empty());
}

TEST(CrsSidecarIO, DecodingErrors) {
  // Missing fields are reported with their path, as in crs.datum, while type errors name the last
  // key alone, as in zone. A null counts as missing.
  const std::string notObject = P + "補足ファイルの先頭はオブジェクトではありません）";
  const std::string noDatum = P + "crs.datum がありません）";
  const std::string notInteger = P + "zone は整数ではありません）";
  struct Case {
    std::string document;
    std::string message;
  };
  // Numbers are not read out of strings, and an integer field must be whole and fit in 32 bits.
  // 3e9 is whole but above 2147483647. 18446744073709551615 is 2^64 - 1 and would turn into -1 in
  // a careless cast, so it has to be refused as well.
  const Case cases[] = {
      {"[]", notObject},
      {R"("x")", notObject},
      {"3", notObject},
      {R"({"crs":{}})", noDatum},
      {R"({"crs":{"datum":null}})", noDatum},
      {R"({"crs":{},"axis":{}})", noDatum},
      {R"({"axis":{}})", P + "axis.order がありません）"},
      {R"({"axis":{"order":"north,east"}})", P + "axis.unit がありません）"},
      {R"({"crs":{"datum":"a","zone":9.5}})", notInteger},
      {R"({"crs":{"datum":"a","zone":"9"}})", notInteger},
      {R"({"crs":{"datum":"a","zone":3e9}})", notInteger},
      {R"({"crs":{"datum":"a","zone":1e20}})", notInteger},
      {R"({"crs":{"datum":"a","zone":2147483648}})", notInteger},
      {R"({"crs":{"datum":"a","zone":-2147483649}})", notInteger},
      {R"({"crs":{"datum":"a","zone":18446744073709551615}})", notInteger},
      {R"({"crs":{"datum":"a","epsg":true}})", P + "epsg は整数ではありません）"},
      {R"({"crs":{"datum":1}})", P + "datum は文字列ではありません）"},
      {R"({"file":{}})", P + "file は文字列ではありません）"},
      {R"({"height":{"offset_to_TP":"1.1"}})", P + "offset_to_TP は数値ではありません）"},
      {R"({"known_points":[1]})", P + "known_points の要素が不正です）"},
      {R"({"known_points":[{"x":"1"}]})", P + "x は数値ではありません）"},
      // The first error in reading order is the one reported.
      {R"({"note":1,"crs":{}})", P + "note は文字列ではありません）"},
      {R"({"crs":{"datum":"a","zone":"x"},"axis":{}})", notInteger},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeError(c.document), c.message) << c.document;
}

TEST(CrsSidecarIO, MalformedJsonCarriesTheReadersMessage) {
  // One level more than the 64 that are accepted further down.
  const std::string nested65 = std::string(65, '[') + std::string(65, ']');
  // The documents cover a byte order mark, a trailing comma, both comment styles, excess depth,
  // empty input, invalid UTF-8, a second document after the first, and a number too large for a
  // double.
  for (const std::string& doc : {std::string("\xEF\xBB\xBF{}"), std::string(R"({"a":1,})"),
                                 std::string("{/*c*/}"), std::string("{} // c"), nested65, std::string(""),
                                 std::string("{\"a\":\"\xFF\"}"), std::string("{} {}"), std::string("{\"a\":1e999}")}) {
    const std::string m = DecodeError(doc);
    // The JSON reader's own wording is not pinned. The checks ask for the known start, some text
    // after it and the closing bracket, so a reworded reader message does not break the test.
    EXPECT_EQ(m.rfind(P, 0), 0u) << doc << " -> " << m;
    // The closing full-width bracket takes 3 bytes in UTF-8, so a longer message has a detail that
    // is not empty.
    EXPECT_GT(m.size(), P.size() + 3) << doc;
    EXPECT_EQ(m.substr(m.size() - 3), "）") << doc;
  }
  // 64 levels are fine (and then not an object).
  const std::string nested64 = std::string(64, '[') + std::string(64, ']');
  // Getting the "not an object" error proves that the depth check let 64 levels through.
  EXPECT_EQ(DecodeError(nested64), P + "補足ファイルの先頭はオブジェクトではありません）");
  // The outer object counts as a level: 1 + 63 = 64.
  std::string deepInObject = R"({"note":"n","x":)" + std::string(63, '[') + std::string(63, ']') + "}";
  EXPECT_EQ(DecodeText(deepInObject).Note, std::optional<std::string>("n"));
}

// A reader that recursed without a limit would run out of stack here. The first text is balanced
// and the second leaves its objects open, so the depth has to be checked on the way in and not at
// the end.
TEST(CrsSidecarIO, HugeNestingDoesNotCrash) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  EXPECT_THROW(DecodeText(deep), GeoFileException);
  std::string deepObjects;
  for (int i = 0; i < 200000; ++i) deepObjects += "{\"a\":";
  EXPECT_THROW(DecodeText(deepObjects), GeoFileException);
}

TEST(CrsSidecarIO, LenientForms) {
  // A whole number written with a decimal point or exponent is accepted: 9.0 is 9 and 6.677e3 is
  // 6677.
  EXPECT_EQ(DecodeText(R"({"crs":{"datum":"a","zone":9.0}})").Crs->Zone, std::optional<std::int32_t>(9));
  // The lowest 32-bit value still fits; one lower is refused in DecodingErrors.
  EXPECT_EQ(DecodeText(R"({"crs":{"datum":"a","zone":-2147483648}})").Crs->Zone,
            std::optional<std::int32_t>(-2147483648));
  EXPECT_EQ(DecodeText(R"({"crs":{"datum":"a","epsg":6.677e3}})").Crs->Epsg, std::optional<std::int32_t>(6677));
  // A section of the wrong type is treated as absent, unlike a single value of the wrong type,
  // which is an error.
  EXPECT_FALSE(DecodeText(R"({"crs":"x"})").Crs.has_value());
  EXPECT_FALSE(DecodeText(R"({"known_points":{}})").KnownPoints.has_value());
  // Of duplicate keys the last one counts.
  EXPECT_EQ(DecodeText(R"({"note":"a","note":"b"})").Note, std::optional<std::string>("b"));
  EXPECT_EQ(DecodeText(R"({"height":{"offset_to_TP":2}})").Height->OffsetToTP, std::optional<double>(2));
  // Unknown keys are skipped and null equals absence, so this document decodes to an empty
  // sidecar.
  EXPECT_EQ(DecodeText(R"({"unknown":[1,{"x":2}],"note":null})"), CrsSidecar());
  // An empty list is kept as a present value, distinct from no list.
  EXPECT_TRUE(DecodeText(R"({"known_points":[]})").KnownPoints->empty());
}

TEST(CrsSidecarIO, EncodeWritesEnglishKeysInOrdinalOrder) {
  const auto s = DecodeText(
      R"({"座標参照系": {"測地系": "JGD2011", "座標系": "plane_rectangular", "系番号": 9}, "高さ": {"基準": "TP", "ジオイド": "2011"}, "既知点": [{"点名": "K1", "X": 1.5, "Y": 2, "公共X": -35000.25, "公共Y": -6000}]})");
  // Ordinal order puts capitals before small letters, hence X_public and Y_public come before
  // name, x and y. The comparison is byte for byte, so spacing and number forms such as -6000
  // without a decimal point are pinned as well.
  EXPECT_EQ(EncodeText(s),
            "{\n  \"crs\" : {\n    \"datum\" : \"JGD2011\",\n    \"system\" : \"plane_rectangular\",\n    \"zone\" : 9\n"
            "  },\n  \"height\" : {\n    \"datum\" : \"TP\",\n    \"geoid\" : \"2011\"\n  },\n"
            "  \"known_points\" : [\n    {\n      \"X_public\" : -35000.25,\n      \"Y_public\" : -6000,\n"
            "      \"name\" : \"K1\",\n      \"x\" : 1.5,\n      \"y\" : 2\n    }\n  ]\n}");
  EXPECT_EQ(DecodeText(EncodeText(s)), s);

  CrsSidecar emptyHeight;
  emptyHeight.Height = CrsSidecar::HeightSection{};
  // A section that is present but holds nothing is still written, with a blank line between its
  // braces.
  EXPECT_EQ(EncodeText(emptyHeight), "{\n  \"height\" : {\n\n  }\n}");
  CrsSidecar emptyTexts;
  // Empty text and an empty list are values, not absence, and must come back as such.
  emptyTexts.Note = "";
  emptyTexts.KnownPoints = std::vector<CrsSidecar::KnownPoint>{};
  EXPECT_EQ(DecodeText(EncodeText(emptyTexts)), emptyTexts);
}

TEST(CrsSidecarIO, EncodeRefusesNumbersThatAreNotFinite) {
  CrsSidecar s;
  // The inner braces make one default element; the front() call on the next line relies on it.
  s.KnownPoints = std::vector<CrsSidecar::KnownPoint>{{}};
  // JSON has no notation for infinity, so Encode has to throw rather than write text that Decode
  // could not read. The error kind is ParseFailed although this is the writing side.
  s.KnownPoints->front().x = std::numeric_limits<double>::infinity();
  try {
    CrsSidecarIO::Encode(s);
    FAIL() << "no exception";
  } catch (const GeoFileException& e) {
    EXPECT_EQ(e.Kind(), GeoFileErrorKind::ParseFailed);
    EXPECT_STREQ(e.what(), "ファイルの解析に失敗しました: JSON に有限でない数値は書けません");
  }
}

TEST(CrsSidecarIO, EncodeOfOutputSidecar) {
  // Geoid2024 is passed in, yet "2011" is expected in the text, because the Tokyo datum goes with
  // the 2011 model. The EPSG code follows from datum and zone: the Tokyo plane series starts at
  // 30161 for zone 1, so zone 9 is 30169.
  const auto s = CrsSidecar::ForOutput("out.csv", GeoFileFormat::Csv, CoordRef(Datum::Tokyo, Zone::Jp(9)),
                                       std::nullopt, HeightDatum::Orthometric, GeoidModel::Geoid2024, "UTF-8",
                                       std::nullopt, true);
  EXPECT_EQ(EncodeText(s),
            "{\n  \"axis\" : {\n    \"order\" : \"north,east\",\n    \"unit\" : \"m\"\n  },\n"
            "  \"crs\" : {\n    \"datum\" : \"Tokyo\",\n    \"epsg\" : 30169,\n    \"system\" : \"plane_rectangular\",\n"
            "    \"zone\" : 9\n  },\n  \"encoding\" : \"UTF-8\",\n  \"epoch\" : {\n    \"geodetic_results\" : \"2000\"\n"
            "  },\n  \"file\" : \"out.csv\",\n  \"height\" : {\n    \"datum\" : \"TP\",\n    \"geoid\" : \"2011\"\n  },\n"
            "  \"note\" : \"Tovrel で書き出し。旧日本測地系（Tokyo）の成果。epoch.geodetic_results は便宜上 2000\"\n}");
}

// Shortens the calls below by fixing the file name, the 2024 geoid, no resolved zone number and no
// extra note. The last flag of ForOutput, passed as north, asks for north before east where the
// format leaves a choice.
CrsSidecar Out(GeoFileFormat f, CoordRef ref, std::optional<std::string> label = "UTF-8", bool north = true,
               std::optional<HeightDatum> height = HeightDatum::Orthometric) {
  return CrsSidecar::ForOutput("o", f, ref, std::nullopt, height, GeoidModel::Geoid2024, label, std::nullopt, north);
}

TEST(CrsSidecarForOutput, ByFormat) {
  const CoordRef plane(Datum::Jgd2011, Zone::Jp(9));
  const CoordRef geographic(Datum::Jgd2011);
  using F = GeoFileFormat;

  // GeoJSON output gets file, height and note but no statement of reference, axes, epoch or
  // encoding.
  auto geojson = Out(F::Geojson, geographic);
  EXPECT_TRUE(geojson.File && geojson.Height && geojson.Note);
  EXPECT_FALSE(geojson.Crs || geojson.Axis || geojson.Epoch || geojson.Encoding || geojson.KnownPoints);

  // For SIMA, Shift_JIS is left unstated while UTF-8 is written out.
  auto sima = Out(F::Sima, plane, "Shift_JIS");
  EXPECT_FALSE(sima.Encoding.has_value());
  EXPECT_FALSE(sima.Axis.has_value());
  EXPECT_TRUE(sima.Crs && sima.Epoch);
  EXPECT_EQ(Out(F::Sima, plane, "UTF-8").Encoding, std::optional<std::string>("UTF-8"));

  // In DXF the axis order follows the north flag for plane coordinates, and the encoding is left
  // out even though a label is given.
  auto dxfEast = Out(F::Dxf, plane, "UTF-8", false);
  EXPECT_EQ(dxfEast.Axis, (CrsSidecar::AxisSection{"east,north", "m", std::nullopt}));
  EXPECT_FALSE(dxfEast.Crs || dxfEast.Encoding);
  EXPECT_TRUE(dxfEast.Epoch.has_value());
  EXPECT_EQ(Out(F::Dxf, plane, "UTF-8", true).Axis, (CrsSidecar::AxisSection{"north,east", "m", std::nullopt}));
  // For geographic coordinates the flag has no effect: it is true here by default, and the order
  // is still lon,lat.
  EXPECT_EQ(Out(F::Dxf, geographic).Axis, (CrsSidecar::AxisSection{"lon,lat", "deg", "dd"}));

  auto world = Out(F::Worldfile, plane);
  // A world file stays east,north although the flag defaults to true.
  EXPECT_EQ(world.Axis, (CrsSidecar::AxisSection{"east,north", "m", std::nullopt}));
  EXPECT_TRUE(world.Crs && world.Encoding && world.Epoch);
  EXPECT_EQ(Out(F::Worldfile, geographic).Axis, (CrsSidecar::AxisSection{"lon,lat", "deg", "dd"}));

  auto las = Out(F::Las, plane);
  EXPECT_FALSE(las.Crs || las.Encoding || las.Axis);
  // LAS states the epoch but leaves out reference, encoding and axes.
  EXPECT_TRUE(las.Epoch.has_value());

  auto dm = Out(F::Dm, plane);
  EXPECT_TRUE(dm.Crs && dm.Encoding && dm.Epoch);
  EXPECT_FALSE(dm.Axis.has_value());

  // CSV puts latitude first, unlike DXF and world files, so the order cannot be derived from the
  // zone alone.
  EXPECT_EQ(Out(F::Csv, geographic).Axis, (CrsSidecar::AxisSection{"lat,lon", "deg", "dd"}));
}

TEST(CrsSidecarForOutput, EncodingLabels) {
  const CoordRef plane(Datum::Jgd2011, Zone::Jp(9));
  struct Case {
    std::optional<std::string> label;
    std::optional<std::string> encoding;
  };
  // Display labels are reduced to the names stored in the file: both wordings of the BOM label
  // give UTF-8-BOM, and the CP932 label gives Shift_JIS. An empty label counts like a missing one.
  for (const Case& c : {Case{"UTF-8 (BOM 付き)", "UTF-8-BOM"}, Case{"UTF-8 (BOM あり)", "UTF-8-BOM"},
                        Case{"UTF-8", "UTF-8"}, Case{"UTF-16", "UTF-8"},
                        Case{"CP932 (Windows Shift-JIS)", "Shift_JIS"}, Case{"Shift_JIS", "Shift_JIS"},
                        Case{"", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
    EXPECT_EQ(Out(GeoFileFormat::Csv, plane, c.label).Encoding, c.encoding) << c.label.value_or("none");
  }
}

TEST(CrsSidecarForOutput, VariantNoteAndHeights) {
  const auto s = CrsSidecar::ForOutput("o.csv", GeoFileFormat::Csv, CoordRef(Datum::Jgd2024BC, Zone::UtmAuto), 53,
                                       HeightDatum::Ellipsoidal, GeoidModel::Geoid2011, "UTF-8", "u", true);
  // The variant is written as plain JGD2024, and its exact name goes into the note. The automatic
  // zone takes the resolved number 53 passed to ForOutput.
  EXPECT_EQ(s.Crs, (CrsSidecar::CRS{"JGD2024", "utm", 53, std::nullopt}));
  EXPECT_EQ(s.Epoch->GeodeticResults, std::optional<std::string>("2024"));
  // The parts come in a fixed order: the standard sentence, the variant, then the caller's text.
  // The draft later finds the variant through this note, so a change of wording affects reading
  // too.
  EXPECT_EQ(s.Note, std::optional<std::string>("Tovrel で書き出し。Tovrel 補正系: jgd2024bc（地震→セミ）。u"));
  // Ellipsoidal heights do not refer to a geoid, so the model passed in is dropped.
  EXPECT_EQ(s.Height, (CrsSidecar::HeightSection{"ellipsoidal", std::nullopt, std::nullopt, std::nullopt}));

  const CoordRef wgs(Datum::Wgs84);
  // Output without heights says "none" explicitly instead of leaving the section out.
  EXPECT_EQ(Out(GeoFileFormat::Csv, wgs, "UTF-8", true, std::nullopt).Height,
            (CrsSidecar::HeightSection{"none", std::nullopt, std::nullopt, std::nullopt}));
  // For WGS84 the passed model is used: 2011 is written although the datum's own default is 2024.
  // JGD2011 below goes the other way and keeps 2011 when 2024 is passed.
  EXPECT_EQ(CrsSidecar::ForOutput("o", GeoFileFormat::Csv, wgs, std::nullopt, HeightDatum::Orthometric,
                                  GeoidModel::Geoid2011, std::nullopt, std::nullopt, true)
                .Height->Geoid,
            std::optional<std::string>("2011"));
  EXPECT_EQ(Out(GeoFileFormat::Csv, CoordRef(Datum::Jgd2000)).Epoch->GeodeticResults,
            std::optional<std::string>("2000"));
  // With nothing to add, the note is the bare sentence without the full stop that separates the
  // parts.
  EXPECT_EQ(Out(GeoFileFormat::Csv, CoordRef(Datum::Jgd2000)).Note, std::optional<std::string>("Tovrel で書き出し"));
  EXPECT_EQ(Out(GeoFileFormat::Csv, CoordRef(Datum::Jgd2011)).Height->Geoid, std::optional<std::string>("2011"));
}

TEST(AdditionalInfoDraft, FromSidecar) {
  EXPECT_EQ(AdditionalInfoDraft::FromSidecar(CrsSidecar()), AdditionalInfoDraft());
  // The draft starts with zone 9 even when no reference is given, so a zone number in a draft does
  // not by itself mean that one was stated.
  EXPECT_EQ(AdditionalInfoDraft().Zone, 9);

  struct Case {
    double offset;
    const char* text;
  };
  // The offset is shown with up to three decimals and trailing zeros removed: 1.23456 becomes
  // 1.235 and 1.0004 becomes 1. Rounding uses the binary value, which is why 0.0005, stored
  // slightly above the half, goes up.
  for (const Case& c : {Case{1.23456, "1.235"}, Case{1.5, "1.5"}, Case{2, "2"}, Case{0.0005, "0.001"},
                        Case{-1.23456, "-1.235"},
                        Case{-1.0005, "-1"} /* binary value lies below the half */, Case{1.0004, "1"}, Case{0, "0"}}) {
    CrsSidecar s;
    s.Height = CrsSidecar::HeightSection{"AP", std::nullopt, std::nullopt, c.offset};
    EXPECT_EQ(AdditionalInfoDraft::FromSidecar(s).OffsetToTP, c.text) << c.offset;
  }

  CrsSidecar v;
  v.Crs = CrsSidecar::CRS{"JGD2024", "geographic", std::nullopt, std::nullopt};
  v.Note = "Tovrel 補正系: jgd2024c";
  // The crs section holds the plain datum, so the variant has to be recovered from the note.
  EXPECT_EQ(AdditionalInfoDraft::FromSidecar(v).Variant, "jgd2024c");
  v.Crs->System.reset();  // the datum alone states no reference
  EXPECT_EQ(AdditionalInfoDraft::FromSidecar(v).Variant, "");

  CrsSidecar full;
  full.Crs = CrsSidecar::CRS{"JGD2011", "utm", 54, 6691};
  full.Axis = CrsSidecar::AxisSection{"north,east", "m", std::nullopt};
  full.Height = CrsSidecar::HeightSection{"TP", "2024", "H", std::nullopt};
  full.Epoch = CrsSidecar::EpochSection{"2011", "2020-01-01", "R1", "202601"};
  full.Encoding = "Shift_JIS";
  full.Note = "n";
  // The EPSG code, the third height text, the last epoch text and the note are not carried into
  // the draft, as the expected value below leaves them at their defaults. A sidecar rebuilt from a
  // draft therefore lacks them.
  const auto d = AdditionalInfoDraft::FromSidecar(full);
  AdditionalInfoDraft expected;
  expected.Datum = "JGD2011";
  expected.System = "utm";
  expected.Zone = 54;
  expected.AxisOrder = "north,east";
  expected.HeightDatum = "TP";
  expected.Geoid = "2024";
  expected.Epoch = "2011";
  expected.SurveyDate = "2020-01-01";
  expected.HeightRev = "R1";
  expected.Encoding = "Shift_JIS";
  EXPECT_EQ(d, expected);
}

TEST(AdditionalInfoDraft, MakeSidecar) {
  AdditionalInfoDraft d;
  // The default zone 9 must not produce a crs section by itself.
  EXPECT_EQ(d.MakeSidecar(), CrsSidecar());

  d.Datum = "JGD2011";
  d.System = "geographic";
  // The zone is still 9 in the draft but is left out for a geographic system; with utm the chosen
  // 54 is written.
  EXPECT_EQ(d.MakeSidecar().Crs, (CrsSidecar::CRS{"JGD2011", "geographic", std::nullopt, std::nullopt}));
  d.System = "utm";
  d.Zone = 54;
  EXPECT_EQ(d.MakeSidecar().Crs->Zone, std::optional<std::int32_t>(54));
  d.System = "";
  // An empty draft text becomes an absent value, not an empty string in the file.
  EXPECT_EQ(d.MakeSidecar().Crs, (CrsSidecar::CRS{"JGD2011", std::nullopt, std::nullopt, std::nullopt}));

  AdditionalInfoDraft a;
  a.AxisOrder = "lat,lon";
  // The unit and the angle format are derived from the axis order: lat,lon gives deg and dd,
  // north,east gives m and no angle format.
  EXPECT_EQ(a.MakeSidecar().Axis, (CrsSidecar::AxisSection{"lat,lon", "deg", "dd"}));
  a.AxisOrder = "north,east";
  EXPECT_EQ(a.MakeSidecar().Axis, (CrsSidecar::AxisSection{"north,east", "m", std::nullopt}));

  struct Case {
    const char* datum;
    const char* offset;
    const char* geoid;
    std::optional<double> expectedOffset;
    std::optional<std::string> expectedGeoid;
  };
  // The offset text has to be a number as a whole: " 1.1" with its leading space gives none. TP is
  // the reference level itself, so its offset is dropped. Ellipsoidal and "none" drop the geoid,
  // while AP and YP keep an offset, and YP shows a geoid beside it.
  for (const Case& c : {Case{"AP", "1.1344", "", 1.1344, std::nullopt}, Case{"AP", " 1.1", "", std::nullopt, std::nullopt},
                        Case{"TP", "1.1", "2011", std::nullopt, "2011"},
                        Case{"ellipsoidal", "", "2011", std::nullopt, std::nullopt},
                        Case{"none", "", "2024", std::nullopt, std::nullopt},
                        Case{"YP", "-0.8", "2024", -0.8, "2024"}}) {
    AdditionalInfoDraft h;
    h.HeightDatum = c.datum;
    h.OffsetToTP = c.offset;
    h.Geoid = c.geoid;
    const auto s = h.MakeSidecar();
    ASSERT_TRUE(s.Height.has_value());
    EXPECT_EQ(s.Height->Datum, std::optional<std::string>(c.datum));
    EXPECT_EQ(s.Height->OffsetToTP, c.expectedOffset) << c.datum << c.offset;
    EXPECT_EQ(s.Height->Geoid, c.expectedGeoid) << c.datum;
  }

  AdditionalInfoDraft e;
  e.SurveyDate = "2024-01-01";
  e.Encoding = "UTF-8";
  const auto s = e.MakeSidecar();
  // One filled field is enough to create the section; its other fields stay absent.
  EXPECT_EQ(s.Epoch, (CrsSidecar::EpochSection{std::nullopt, "2024-01-01", std::nullopt, std::nullopt}));
  EXPECT_EQ(s.Encoding, std::optional<std::string>("UTF-8"));
}

TEST(AdditionalInfoDraft, VariantDatum) {
  AdditionalInfoDraft d;
  d.Variant = "jgd2024bd";
  EXPECT_EQ(d.VariantDatum(), std::optional<Datum>(Datum::Jgd2024BD));
  d.Variant = "jgd2024";
  EXPECT_EQ(d.VariantDatum(), std::optional<Datum>(Datum::Jgd2024));
  // The match is case-sensitive, as for the raw datum names.
  d.Variant = "JGD2024B";
  EXPECT_EQ(d.VariantDatum(), std::nullopt);
  // A valid raw name, but not one of the JGD2024 family, so it is not taken as a variant.
  d.Variant = "jgd2011";
  EXPECT_EQ(d.VariantDatum(), std::nullopt);
}

TEST(SidecarRecords, ValueEquality) {
  EXPECT_EQ((SidecarStatusRow{"座標参照系", "JGD2011", "補足ファイル", false}),
            (SidecarStatusRow{"座標参照系", "JGD2011", "補足ファイル", false}));
  EXPECT_NE((SidecarStatusRow{"a", "b", "c", false}), (SidecarStatusRow{"a", "b", "c", true}));
  EXPECT_EQ((OutputSidecarDefaults{"d", "h", "n", std::nullopt}), (OutputSidecarDefaults{"d", "h", "n", std::nullopt}));
  // The last field has three states: not set differs from false.
  EXPECT_NE((OutputSidecarDefaults{"d", "h", "n", std::nullopt}), (OutputSidecarDefaults{"d", "h", "n", false}));
}

}  // namespace
}  // namespace geodata
