// Converting a loaded input: the checks before a run, the CSV run and its
// closing lines, heights, cancelling, warnings, engine read failures, the
// in-place rewrite and copy routes and the commit of the outputs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "FakeReaders.h"
#include "FakeTransformer.h"
#include "support/FaultInjection.h"
#include "MemoryDefaultsStore.h"
#include "SessionFolder.h"
#include "formats/DxfFormat.h"
#include "formats/DxfPassthrough.h"
#include "formats/GeoFileIO.h"
#include "formats/InPlaceRewrite.h"
#include "formats/LandXmlFormat.h"
#include "formats/LandXmlPassthrough.h"
#include "formats/support/LandXmlResults.h"
#include "formats/SimaFormat.h"
#include "formats/SimaPassthrough.h"
#include "geodata/CrsSidecarIO.h"
#include "geodata/CrsWkt.h"
#include "geodata/FormatSettings.h"
#include "geodata/GaussKrugerProjection.h"
#include "geodata/GeoFileException.h"
#include "session/FileConversionSession.h"
#include "support/FileAccessGuard.h"
#include "support/scratch_folder.h"

namespace session {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::GeoPointRecord;
using geodata::Zone;
using testing::FakeTransformer;
using testing::MemoryDefaultsStore;
using testing::SessionFolder;
using testing::WithoutTime;

// Drives FileConversionSession with a fake engine, an in-memory store and scratch folders, and
// judges it by its log lines, error text, result fields and the files left on disk. A test loads
// an input, sets the outputs, changes the one thing it studies and calls ConvertFile. The route
// tests also replace the reader, writer or in-place rewriter of a format. Those replacements and
// the hooks are registered outside the session, so small objects set them when built and restore
// or clear them when destroyed, which keeps one test from affecting the next.
const CoordRef kJgd2011Zone9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kJgd2011Geo{Datum::Jgd2011, Zone::Geographic};
const CoordRef kWgs84Geo{Datum::Wgs84, Zone::Geographic};
const char* const kGeoSidecar = R"({"crs":{"datum":"JGD2011","system":"geographic"}})";
const char* const kZone9Sidecar = R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9}})";
const char* const kPtsCsv = "点名,lat,lon\nP1,35.1,139.1\nP2,35.2,139.2\n";

// Passes each line through WithoutTime, so that the tests can compare whole texts. The result is a
// copy; lines logged later are not in it.
std::vector<std::string> Log(const FileConversionSession& s) {
  std::vector<std::string> lines;
  for (const auto& line : s.LogMessages) lines.push_back(WithoutTime(line));
  return lines;
}

// Compares whole lines, including a leading mark such as ⚠️ or ❌. A text that is only part of a
// line is not found.
bool Logged(const FileConversionSession& s, const std::string& text) {
  const auto lines = Log(s);
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// True when the texts appear in the log in this order (others may lie between).
bool LoggedInOrder(const FileConversionSession& s, const std::vector<std::string>& texts) {
  const auto lines = Log(s);
  auto it = lines.begin();
  for (const auto& t : texts) {
    it = std::find(it, lines.end(), t);
    if (it == lines.end()) return false;
    // Moves past the match, so a text listed twice needs two lines in the log. An empty list of
    // texts is true for any log.
    ++it;
  }
  return true;
}

// For lines whose end is of no interest, and for showing that no line of a kind was logged,
// whatever numbers it would have held.
bool LoggedStartingWith(const FileConversionSession& s, const std::string& prefix) {
  const auto lines = Log(s);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// Lists hidden names and folders too, but does not descend. A temporary file left behind by a
// commit therefore shows up as an extra name in the exact comparisons.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Reader and writer doubles of one format, put back when the object ends.
class FormatDouble {
 public:
  // The reader ignores the bytes and hands out a copy of set, so the input file may hold anything.
  // The writer holds a pointer to this object, which is why copying is deleted and why the object
  // has to outlive every run that may write the format.
  FormatDouble(GeoFileFormat format, geodata::GeoFeatureSet set, std::string written = "WRITER")
      : format_(format) {
    saved_ = formats::GeoFileIO::RegisterExternal(
        format, [set](support::BytesView) { return set; },
        [this, written](const geodata::ConversionResultSet& r, const geodata::FileWriteOptions&) {
          ++Writes;
          Last = r;
          // Called after the count and results are stored and before the bytes are returned, so a
          // test can leave behind the write summary that a real writer would leave.
          if (OnWrite) OnWrite();
          return support::Bytes(written.begin(), written.end());
        });
  }
  // Puts back the entry found at construction. Two doubles of one format must therefore end in the
  // reverse order of their creation, as local objects do.
  ~FormatDouble() { formats::GeoFileIO::Restore(format_, saved_); }
  FormatDouble(const FormatDouble&) = delete;
  FormatDouble& operator=(const FormatDouble&) = delete;
  // Zero after a successful run shows that the output came from a rewrite or a copy and not from
  // the writer.
  int Writes = 0;
  std::optional<geodata::ConversionResultSet> Last;
  std::function<void()> OnWrite;

 private:
  GeoFileFormat format_;
  formats::GeoFileIO::Entry saved_;
};

// Registers a stand-in rewriter for the format and puts the previous one back.
class RegisteredRewriter {
 public:
  // Register returns the rewriter it displaces. It is kept in saved_ and registered again by the
  // destructor.
  RegisteredRewriter(GeoFileFormat format, formats::InPlaceRewrite::Rewriter rewriter)
      : format_(format), saved_(formats::InPlaceRewrite::Register(format, std::move(rewriter))) {}
  ~RegisteredRewriter() { formats::InPlaceRewrite::Register(format_, saved_); }
  RegisteredRewriter(const RegisteredRewriter&) = delete;
  RegisteredRewriter& operator=(const RegisteredRewriter&) = delete;

 private:
  GeoFileFormat format_;
  formats::InPlaceRewrite::Rewriter saved_;
};

// The format's own rewriter over stand-in plan and apply steps.
template <class P>
class RewriterDouble {
 public:
  // Tests that expect the run to end or turn to the writer before anything is applied leave Apply
  // empty.
  struct Steps {
    typename P::MakePlanStep MakePlan;
    typename P::ApplyStep Apply;
  };
  // Only the two steps are replaced. The log texts and the decision to turn a plan down, as for a
  // DXF with GEODATA, still come from what AsRewriter builds around them.
  explicit RewriterDouble(Steps steps) : registered_(FormatOf(), P::AsRewriter(steps.MakePlan, steps.Apply)) {}

 private:
  // Picks the format from P at compile time. A type that is neither the SIMA nor the LandXML one
  // falls through to DXF, so a further format needs a branch of its own here.
  static GeoFileFormat FormatOf() {
    if constexpr (std::is_same_v<P, formats::SimaPassthrough>) return GeoFileFormat::Sima;
    if constexpr (std::is_same_v<P, formats::LandXmlPassthrough>) return GeoFileFormat::Landxml;
    return GeoFileFormat::Dxf;
  }
  RegisteredRewriter registered_;
};

// The destructor sets an empty hook instead of restoring an earlier one, so two of these must not
// be alive together.
class GuardHook {
 public:
  explicit GuardHook(support::FileAccessGuard::HookFunction hook) { support::FileAccessGuard::SetHook(std::move(hook)); }
  ~GuardHook() { support::FileAccessGuard::SetHook({}); }
};

// As with GuardHook, nothing earlier is restored. RouteTest already holds one as a member, so its
// tests must not create a second.
class WriteNoteHook {
 public:
  explicit WriteNoteHook(geodata::FormatSettings::WriteNoteHook hook) {
    geodata::FormatSettings::SetWriteNoteHook(std::move(hook));
  }
  ~WriteNoteHook() { geodata::FormatSettings::SetWriteNoteHook({}); }
};

// Point i lies at X = -1000 * i and Y = 500 * i, so PlaneSet(3) ends with P3 at (-3000, 1500). The
// distinct values let a test tell which point reached the engine. All points share the one height,
// or have none.
geodata::GeoFeatureSet PlaneSet(int count, std::optional<double> height = std::nullopt) {
  geodata::GeoFeatureSet set;
  for (int i = 1; i <= count; ++i) {
    GeoPointRecord p;
    p.Name = "P" + std::to_string(i);
    p.X = -1000.0 * i;
    p.Y = 500.0 * i;
    p.Height = height;
    set.Features.emplace_back(p);
  }
  return set;
}

// The session is given the engine and the store by reference and pointer, so it is declared after
// them: members are built in this order and destroyed in reverse. Tests can change the engine's
// answers after the session exists.
class ConvertTest : public ::testing::Test {
 protected:
  SessionFolder in;
  SessionFolder out;
  FakeTransformer engine;
  MemoryDefaultsStore store;
  FileConversionSession session{engine, &store};

  // pts.csv beside a JGD2011 geographic sidecar, two output references, CSV
  // output into the output folder.
  void LoadPts(const std::string& csv = kPtsCsv, const std::string& sidecar = kGeoSidecar) {
    const std::string path = in.Write("pts.csv", csv);
    // An empty text means no sidecar at all. The file is written before LoadFile so that loading
    // finds it.
    if (!sidecar.empty()) in.Sidecar("pts.csv", sidecar);
    session.LoadFile(path, false);
    // A failed ASSERT leaves only this helper. The test body goes on, with the outputs not set.
    ASSERT_FALSE(session.ErrorMessage) << *session.ErrorMessage;
    Outputs(GeoFileFormat::Csv);
  }
  // Sets both the main and the additional references anew, so a test that wants a single reference
  // has to clear the additional ones after this call and not before it.
  void Outputs(GeoFileFormat format) {
    session.OutputFormat = format;
    session.MainOutputRef = kJgd2011Zone9;
    session.AdditionalOutputRefs = {kWgs84Geo};
    session.OutputFolder = out.Path();
    session.OutputFileName = "pts_out." + std::string(geodata::GeoFileFormatInfo::FileExtension(format));
    session.WritesSidecar = true;
  }
  // Only loads; the caller sets the outputs. The default bytes are no valid file of any format, so
  // a FormatDouble for the format must be registered before this is called with them.
  void LoadFormat(GeoFileFormat format, const std::string& name, const std::string& sidecar,
                  const std::string& bytes = "INPUT") {
    const std::string path = in.Write(name, bytes);
    if (!sidecar.empty()) in.Sidecar(name, sidecar);
    session.LoadFile(path, false);
    ASSERT_FALSE(session.ErrorMessage) << *session.ErrorMessage;
    ASSERT_EQ(session.InputFormat, format);
  }
};

// ---- Checks --------------------------------------------------------------------------

TEST_F(ConvertTest, NothingLoaded) {
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, "入力ファイルが選択されていません");
  // This refusal is shown through ErrorMessage alone. Nothing is logged, and the engine is not
  // asked for anything.
  EXPECT_TRUE(session.LogMessages.empty());
  EXPECT_EQ(engine.Counted().Total(), 0);
}

TEST_F(ConvertTest, FgdOutputIsRefused) {
  LoadPts();
  session.OutputFormat = GeoFileFormat::Fgd;
  // Counted after loading, so only a line added by ConvertFile itself could make the sizes differ.
  const auto before = session.LogMessages.size();
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, "基盤地図情報 GML は出力に対応していません");
  EXPECT_EQ(session.LogMessages.size(), before);
}

TEST_F(ConvertTest, CsvWithoutReferenceOpensTheAdditionalInformation) {
  // Without a sidecar a CSV file has no reference, as nothing in its columns names one.
  LoadPts(kPtsCsv, "");
  EXPECT_FALSE(session.ConvertFile());
  const std::string text =
      "入力座標系が未設定です。補足ファイル .acrs を入力ファイルの隣に置くか、「追加情報を入力」で座標参照系を指定してください";
  EXPECT_EQ(session.ErrorMessage, text);
  EXPECT_TRUE(Logged(session, "❌ " + text));
  // The flag goes with refusals that the user can cure by entering the missing information. The
  // unreadable data sets further below leave it false.
  EXPECT_TRUE(session.ErrorOpensAdditionalInfo);
  // The missing reference is found before the engine is asked whether its data sets can be read.
  EXPECT_EQ(engine.Counted().DatabaseReadiness, 0);
}

TEST_F(ConvertTest, MissingColumnsByReferenceKind) {
  struct Case {
    const char* sidecar;
    const char* text;
  };
  for (const Case& c : {Case{kGeoSidecar, "緯度・経度の列を選択してください"},
                        Case{kZone9Sidecar, "X列・Y列を選択してください"}}) {
    SCOPED_TRACE(c.text);
    // Each case gets its own engine and session, so neither the counts nor an error from the first
    // case can reach the second.
    FakeTransformer e;
    FileConversionSession s{e};
    SessionFolder f;
    const std::string path = f.Write("pts.csv", kPtsCsv);
    f.Sidecar("pts.csv", c.sidecar);
    s.LoadFile(path, false);
    // Loading picks the columns from the headings, so one has to be taken away here. The mesh code
    // column is cleared as well because it could supply the coordinates in place of the pair.
    s.Columns.North.clear();
    s.Columns.MeshCode.clear();
    s.OutputFolder = out.Path();
    // The readiness check can be called before a run and must give the same text that ConvertFile
    // then refuses with.
    EXPECT_EQ(s.InputReadinessError(), c.text);
    const auto before = s.LogMessages.size();
    EXPECT_FALSE(s.ConvertFile());
    EXPECT_EQ(s.ErrorMessage, c.text);
    EXPECT_EQ(s.LogMessages.size(), before);
    EXPECT_EQ(e.Counted().Total(), 0);
  }
}

TEST_F(ConvertTest, MeshColumnNeedsAGeographicInput) {
  LoadPts("点名,mesh\nP1,53394611\n", kZone9Sidecar);
  // A mesh code stands for a latitude and longitude, which contradicts the zone 9 sidecar. The
  // message has to name the reference in force, here JGD2011 / 9系.
  session.Columns.MeshCode = "mesh";
  const std::string text =
      "メッシュコード列を座標にするときは、入力座標系を地理座標（緯度経度・JGD2011）にしてください。いまは JGD2011 / 9系 です";
  EXPECT_EQ(session.InputReadinessError(), text);
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, text);
  EXPECT_TRUE(Logged(session, "❌ " + text));
  EXPECT_TRUE(session.ErrorOpensAdditionalInfo);
}

TEST_F(ConvertTest, SimaOutputNeedsAPlaneReference) {
  LoadPts();
  session.OutputFormat = GeoFileFormat::Sima;
  // LoadPts had set zone 9 as the main reference, which would satisfy SIMA. Both references are
  // made geographic so that no plane one is left.
  session.MainOutputRef = kJgd2011Geo;
  session.AdditionalOutputRefs = {kWgs84Geo};
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, "SIMA出力には平面直角座標系（○系）の出力座標系が必要です。変換画面で系を追加してください。");
  EXPECT_EQ(engine.Counted().Total(), 0);
}

TEST_F(ConvertTest, UnreadableDataSetsStopTheRun) {
  LoadPts();
  // Two names are given so that the message has to join them with 、 and not just show the first.
  engine.Readiness = {{"TKY2JGD", "SemiDyna"}, false};
  EXPECT_FALSE(session.ConvertFile());
  const std::string text = "TKY2JGD、SemiDyna を読めないので変換を中止しました。アプリを終了して開き直してください。";
  EXPECT_EQ(session.ErrorMessage, text);
  EXPECT_TRUE(Logged(session, "❌ " + text));
  EXPECT_FALSE(session.ErrorOpensAdditionalInfo);
  // The run stops before the first point is handed over.
  EXPECT_EQ(engine.Counted().ToWgs84, 0);
}

TEST_F(ConvertTest, UnknownPos2JgdVersionStopsWithTheChoosersMessage) {
  LoadPts();
  session.MainOutputRef = {Datum::Jgd2024D, Zone::Jp(9)};
  session.Pos2JgdSetting = "999999";
  // The expected text is taken from the session's own resolving call, so the wording is not
  // repeated here. If that call does not throw, the text stays empty and the assertion below ends
  // the test, instead of comparing against nothing.
  std::string expected;
  try {
    (void)session.ResolvePos2JgdForConversion();
  } catch (const std::invalid_argument& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, expected);
  EXPECT_TRUE(Logged(session, "❌ " + expected));
  // The flag must not stay set after a refusal, or the session would go on looking busy with no
  // run in progress.
  EXPECT_FALSE(session.IsConverting);
}

// ---- A CSV run ---------------------------------------------------------------------------

TEST_F(ConvertTest, CsvAppendWritesTheOutputAndItsSidecar) {
  LoadPts();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  // The two references are zone 9 and WGS84 from Outputs. In append mode both go into the one CSV,
  // so the closing line counts 2 features times 2 references while a single file is written.
  EXPECT_TRUE(LoggedInOrder(session, {"変換開始: 2点, CSV → CSV, 出力座標系2系", "✅ 変換完了: pts_out.csv",
                                      "出力形式: CSV", "出力文字コード: UTF-8",
                                      "高さの基準: 入力=楕円体高 / 出力=楕円体高", "CSV出力方式: 列を追加",
                                      "補足ファイルを出力: pts_out.csv.acrs",
                                      "出力地物数: 2件（頂点 2）× 2座標系", "合計 CCQ -/-（補正なし）"}));
  // The exact set also shows that append mode writes no separate CCQ report, in agreement with the
  // empty CcqFilePath below.
  EXPECT_EQ(Listing(out.Path()), (std::set<std::string>{"pts_out.csv", "pts_out.csv.acrs"}));
  EXPECT_EQ(session.OutputFilePath, out / "pts_out.csv");
  EXPECT_EQ(session.SidecarFilePath, out / "pts_out.csv.acrs");
  EXPECT_FALSE(session.CcqFilePath);
  EXPECT_TRUE(session.ConversionCompleted);
  EXPECT_FALSE(session.IsConverting);
  ASSERT_TRUE(session.LastResults);
  EXPECT_EQ(session.LastResults->Features.size(), 2u);
}

TEST_F(ConvertTest, DirectModeWritesTheCcqReportAndRemovesTheOldSidecar) {
  LoadPts();
  session.CsvWriteMode = geodata::CsvWriteMode::Direct;
  // Direct mode writes one reference into the coordinate columns. Index 0 is the main one, so the
  // file is in zone 9 and WGS84 from Outputs is not used for it.
  session.TargetRefIndex = 0;
  // The commit leaves a sidecar of the older name alone when it writes a new one, so removing this
  // file is the session's own step. Its line comes after the one for the new sidecar.
  out.Write("pts_out.csv.crs.json", "{}");
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedInOrder(session, {"書き出し座標系: JGD2011 / 9系", "CSV出力方式: 直接書き換え",
                                      "CCQファイルを出力: pts_out_ccq.csv",
                                      "補足ファイルを出力: pts_out.csv.acrs",
                                      "旧版の補足ファイル pts_out.csv.crs.json を削除しました（拡張子は .acrs に変わりました）"}));
  EXPECT_EQ(Listing(out.Path()),
            (std::set<std::string>{"pts_out.csv", "pts_out.csv.acrs", "pts_out_ccq.csv"}));
  EXPECT_EQ(session.CcqFilePath, out / "pts_out_ccq.csv");
}

// Without a new sidecar, an old one of the output's name (either name) would
// be read as the new file's: it goes with the old output, said in the log.
// The sidecar of the output's stem may be another file's and stays.
TEST_F(ConvertTest, OldSidecarsGoWithoutANewOne) {
  LoadPts();
  // Set after LoadPts, because Outputs turns the sidecar on.
  session.WritesSidecar = false;
  out.Write("pts_out.csv.crs.json", "{}");
  out.Write("pts_out.csv.acrs", "{}");
  out.Write("pts_out.acrs", "{}");
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_EQ(Listing(out.Path()), (std::set<std::string>{"pts_out.csv", "pts_out.acrs"}));
  EXPECT_FALSE(session.SidecarFilePath);
  const std::string why =
      " を消しました（今回は補足ファイルを書いていないので、別の変換の座標系が新しいファイルに付いたままにならないように）";
  // The two withdrawals are reported before the line that says the conversion is complete, with
  // the .acrs name first.
  EXPECT_TRUE(LoggedInOrder(session, {"⚠️ 前からあった補足ファイル pts_out.csv.acrs" + why,
                                      "⚠️ 前からあった補足ファイル pts_out.csv.crs.json" + why,
                                      "✅ 変換完了: pts_out.csv"}));
}

// A refusal of the guard at the old sidecar comes after every output is in
// place: it must not turn the finished run into a failure.
TEST_F(ConvertTest, GuardRefusingTheOldSidecarOnlyWarns) {
  LoadPts();
  const std::string old = out.Write("pts_out.csv.crs.json", "{}");
  // Throws for a write to this one path and lets everything else through. The exception is a plain
  // std::logic_error and no I/O error, so the session has to catch more than its file layer's own
  // type.
  GuardHook guard([old](const std::string& path, bool isWrite) {
    if (isWrite && path == old) throw std::logic_error("outside the allowed folders");
  });
  EXPECT_TRUE(session.ConvertFile());
  EXPECT_FALSE(session.ErrorMessage);
  EXPECT_TRUE(session.ConversionCompleted);
  EXPECT_TRUE(Logged(session, "⚠️ 旧版の補足ファイル pts_out.csv.crs.json を消せませんでした: outside the allowed folders"));
  // The warning is true to the disk: the old file is still there.
  EXPECT_TRUE(Listing(out.Path()).contains("pts_out.csv.crs.json"));
}

// ---- Heights -------------------------------------------------------------------------------

TEST_F(ConvertTest, EllipsoidalInputHeightIsSplitAtTheGeoid) {
  LoadPts("点名,lat,lon,h\nP1,35.1,139.1,50\n",
          R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"ellipsoidal"}})");
  session.Columns.Height = "h";
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  ASSERT_FALSE(engine.ToWgs84Received().empty());
  const auto& last = engine.ToWgs84Received().back();
  // The input height of 50 is ellipsoidal and the fake engine's geoid height is 36.5, so the
  // engine must receive 50 - 36.5 = 13.5 as the orthometric height, with 36.5 beside it.
  EXPECT_EQ(last.OrthometricHeight, 13.5);
  EXPECT_EQ(last.GeoidHeight, 36.5);
}

TEST_F(ConvertTest, OrthometricHeightWithoutGeoidIsDropped) {
  LoadPts("点名,lat,lon,h\nP1,35.1,139.1,50\n",
          R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"TP"}})");
  session.Columns.Height = "h";
  // The engine now has no geoid height to give, so the orthometric height of 50 cannot be related
  // to the ellipsoid. The point is still converted, but its height is left out and counted, not
  // passed on as it stands.
  engine.GeoidHeight.reset();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(Logged(session, "⚠️ ジオイド高を取得できず高さを空欄にした点: 1件（入力側）"));
  EXPECT_TRUE(Logged(session, "高さの基準: 入力=標高 / 出力=楕円体高"));
  EXPECT_FALSE(engine.ToWgs84Received().back().OrthometricHeight);
}

// The sidecar's "none" wins over a height column that the user has chosen. The value 50 in that
// column must not reach the engine.
TEST_F(ConvertTest, SidecarHeightNoneDropsEveryHeight) {
  LoadPts("点名,lat,lon,h\nP1,35.1,139.1,50\n",
          R"({"crs":{"datum":"JGD2011","system":"geographic"},"height":{"datum":"none"}})");
  session.Columns.Height = "h";
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(Logged(session, "補足ファイル: 高さ無し（height.datum: none）のため高さを使いません"));
  EXPECT_FALSE(engine.ToWgs84Received().back().OrthometricHeight);
}

TEST_F(ConvertTest, OutputHeightAddsTheGeoidExceptForTokyo) {
  LoadPts();
  session.MainOutputRef = kJgd2011Zone9;
  session.AdditionalOutputRefs = {{Datum::Tokyo, Zone::Jp(9)}};
  // Gives the same numbers for both references, so a difference between the two results can only
  // come from the session.
  engine.ConvertFromWgs84Answer = [](std::optional<double>, std::optional<double>, const CoordRef& t, double lat,
                                     double lon) {
    geodata::CoordinateValue v(t);
    v.Latitude = lat;
    v.Longitude = lon;
    v.X = 1;
    v.Y = 2;
    v.EllipsoidalHeight = 20;
    v.GeoidHeight = 36.5;
    return std::optional(v);
  };
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  const auto& values = session.LastResults->Features.front().Geometry.Coordinates.front().Values;
  ASSERT_EQ(values.size(), 2u);
  // For JGD2011 the geoid is added: 20 + 36.5 = 56.5. For the Tokyo datum the value of 20 is kept
  // as the engine gave it. The results follow the order main reference, then additional ones.
  EXPECT_EQ(values[0]->EllipsoidalHeight, 56.5);
  EXPECT_EQ(values[1]->EllipsoidalHeight, 20.0);
}

TEST_F(ConvertTest, HelmertMovesPointsBeforeTheEngine) {
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(2));
  LoadFormat(GeoFileFormat::Dxf, "a.dxf", kZone9Sidecar);
  Outputs(GeoFileFormat::Csv);
  geodata::Helmert2D fit;
  // A = 1 and B = 0 mean scale 1 and no rotation, which leaves a pure shift of (10, -5) that is
  // easy to follow through the engine.
  fit.A = 1;
  fit.B = 0;
  fit.Tx = 10;
  fit.Ty = -5;
  // A single residual of 0.06 lies above the 0.05 m named in the warning.
  fit.Residuals = {{"K1", 0.06, 0, 0.06}};
  session.Helmert = fit;
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedStartingWith(session,
                                 "位置合わせ（2D ヘルマート）: 縮尺 1.000000・回転 0.0000°・平行移動 (10.000, -5.000)"));
  EXPECT_TRUE(Logged(session, "⚠️ 位置合わせの残差が 0.05 m を超えています"));
  const auto& got = engine.ToWgs84Received();
  ASSERT_GE(got.size(), 2u);
  // P2 is read at (-2000, 1000) and must arrive at the engine as (-1990, 995).
  EXPECT_EQ(got.back().X, -2000.0 + 10);
  EXPECT_EQ(got.back().Y, 1000.0 - 5);
  // The loaded features stay as read.
  EXPECT_EQ(session.InputFeatures.Features.back().Geometry.Coordinates.front().X, -2000.0);
}

// ---- Cancelling ---------------------------------------------------------------------------

TEST_F(ConvertTest, CancelBetweenFeatures) {
  std::string csv = "点名,lat,lon\n";
  for (int i = 0; i < 200; ++i) csv += "P" + std::to_string(i) + ",35.1,139.1\n";
  LoadPts(csv);
  std::vector<double> progress;
  session.Progress = [&progress](double f) { progress.push_back(f); };
  // The request is made inside call 50, so that point is still finished and the run has to stop
  // before the next one, which gives 50/200. The count in the log holds only if the flag is
  // noticed right after this call.
  engine.OnToWgs84 = [this](int call) {
    if (call == 50) {
      session.CancelRequested = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  };
  // A cancelled run also returns true and sets no error. What tells it from a finished one is
  // ConversionCompleted.
  EXPECT_TRUE(session.ConvertFile());
  EXPECT_FALSE(session.ConversionCompleted);
  EXPECT_FALSE(session.ErrorMessage);
  EXPECT_EQ(Log(session).back(), "⏹ 変換を中止しました（50/200 地物まで変換・ファイルは書き出していません）");
  // The request is used up, so the next run does not stop at once.
  EXPECT_FALSE(session.CancelRequested);
  ASSERT_FALSE(progress.empty());
  // The progress goes back to the start and does not stay at the point of the cancel.
  EXPECT_EQ(progress.back(), 0.0);
  EXPECT_TRUE(Listing(out.Path()).empty());
}

// ---- Warnings --------------------------------------------------------------------------------

TEST_F(ConvertTest, IsFarFromZoneAt250Km) {
  const double originLon = geodata::GaussKrugerProjection::Origin(9)->Longitude;
  // One degree of longitude is about 111.32 km on the equator. The checks use latitude 0, so no
  // shortening towards the pole enters: 251 km is about 2.255 degrees and 249 km about 2.237.
  const double degPerKm = 1.0 / 111.32;
  EXPECT_TRUE(FileConversionSession::IsFarFromZone(kJgd2011Zone9, 0, originLon + 251 * degPerKm));
  EXPECT_FALSE(FileConversionSession::IsFarFromZone(kJgd2011Zone9, 0, originLon + 249 * degPerKm));
  // Five degrees are about 557 km, well past the limit. An automatic zone and a geographic
  // reference have no fixed central meridian to be far from, so both answer false.
  EXPECT_FALSE(FileConversionSession::IsFarFromZone({Datum::Jgd2011, Zone::JpAuto}, 0, originLon + 5));
  EXPECT_FALSE(FileConversionSession::IsFarFromZone(kJgd2011Geo, 0, originLon + 5));
  // The central meridian of UTM zone 54 is 141 degrees east, so the same limit is checked for a
  // UTM zone.
  EXPECT_TRUE(FileConversionSession::IsFarFromZone({Datum::Wgs84, Zone::Utm(54)}, 0, 141 + 251 * degPerKm));
}

TEST_F(ConvertTest, FarPointWarnsForAFixedZoneOnly) {
  LoadPts("点名,lat,lon\nP1,35,143\n");
  // Zone 9 stays the main reference. At latitude 35, longitude 143 is about 289 km from its
  // meridian near 139.83, so it warns, while the automatic and geographic references add nothing.
  // The exact comparison of Warnings would show a second text.
  session.AdditionalOutputRefs = {{Datum::Jgd2011, Zone::JpAuto}, kJgd2011Geo};
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  const std::string text =
      "JGD2011 / 9系 の範囲から大きく外れた点が 1 点あります（中央の経線から東西に 250 km 超）。系の指定が合っているか確かめてください";
  EXPECT_EQ(session.Warnings, std::vector<std::string>{text});
  EXPECT_TRUE(Logged(session, "⚠️ " + text));
}

TEST_F(ConvertTest, FarPointDoesNotWarnForAWgs84Format) {
  // The set of features is empty because only the writer is needed; the input is still read as
  // CSV.
  FormatDouble geojson(GeoFileFormat::Geojson, {});
  LoadPts("点名,lat,lon\nP1,35,143\n");
  // The main reference is zone 9 again and the point just as far away, but GeoJSON is written in
  // WGS84, so the zone plays no part in the file.
  Outputs(GeoFileFormat::Geojson);
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(session.Warnings.empty());
}

TEST_F(ConvertTest, ExcludedGapComesBeforeThePartialOne) {
  LoadPts("点名,lat,lon\nP1,35.1,139.1\n");
  // One output reference is left, so each gap gives one warning and not one for each reference.
  session.AdditionalOutputRefs.clear();
  // Both gaps carry the same name and differ in the flag alone. They must not be merged under that
  // name, because the excluded area and the value for reference only are different messages.
  engine.Gaps = {{"地震A", false}, {"地震A", true}};
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  ASSERT_EQ(session.Warnings.size(), 2u);
  EXPECT_TRUE(session.Warnings[0].starts_with("JGD2011 / 9系 への変換: 「地震A」の補正の対象外の区域にある点が 1 点あります。"));
  EXPECT_EQ(session.Warnings[1],
            "JGD2011 / 9系 への変換: 「地震A」の補正が参考値の点が 1 点あります（4 隅の一部が補正の対象外の区域。その隅を 0 として補間）");
}

TEST_F(ConvertTest, EngineReadFailureStopsTheOutput) {
  LoadPts();
  // The engine still answers for the points here; only its failure count says that something could
  // not be read. The session has to look at that count, since the results alone show nothing.
  engine.ReadFailures = 1;
  engine.FirstFailure = "x";
  EXPECT_FALSE(session.ConvertFile());
  const std::string text =
      "変換の途中でデータベースを読めなくなったので、出力を中止しました。アプリを終了して開き直してください。（x）";
  EXPECT_EQ(session.ErrorMessage, text);
  EXPECT_TRUE(Logged(session, "❌ 書き込みエラー: " + text));
  EXPECT_TRUE(Listing(out.Path()).empty());
  // The results are there although no file is, so the check stands between the converting and the
  // commit.
  EXPECT_TRUE(session.LastResults);
  EXPECT_FALSE(session.ConversionCompleted);
}

// ---- Commit ------------------------------------------------------------------------------------

TEST_F(ConvertTest, OverwriteOffKeepsAnExistingOutput) {
  LoadPts();
  session.Overwrite = false;
  out.Write("pts_out.csv", "OLD");
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, "書き出しの間に同じ名前のファイルができたので書きませんでした: " + (out / "pts_out.csv"));
  EXPECT_EQ(out.Read("pts_out.csv"), "OLD");
  // The sidecar's own name was free, but it must not appear either: the outputs are placed all
  // together or not at all.
  EXPECT_EQ(Listing(out.Path()), std::set<std::string>{"pts_out.csv"});
}

// An output named like its input would replace the user's original.
TEST_F(ConvertTest, OutputThatIsTheInputIsRefused) {
  LoadPts();
  // The input's own folder and name, so the output path is the file that was read.
  session.OutputFolder = in.Path();
  session.OutputFileName = "pts.csv";
  EXPECT_FALSE(session.ConvertFile());
  const std::string text = "出力が入力と同じファイルになります。出力フォルダかファイル名を変えてください";
  EXPECT_EQ(session.ErrorMessage, text);
  EXPECT_TRUE(Logged(session, "❌ 書き込みエラー: " + text));
  EXPECT_EQ(in.Read("pts.csv"), kPtsCsv);
  // The exact list also shows that no temporary file was begun in the input folder and left there.
  EXPECT_EQ(Listing(in.Path()), (std::set<std::string>{"pts.csv", "pts.csv.acrs"}));
}

TEST_F(ConvertTest, OutputSidecarNamedLikeTheInputSidecarIsRefused) {
  LoadPts();
  session.OutputFolder = in.Path();
  session.OutputFileName = "pts.csv.acrs";  // its sidecar would be another file; the output is the sidecar read
  EXPECT_FALSE(session.ConvertFile());
  EXPECT_EQ(session.ErrorMessage, "出力が入力と同じファイルになります。出力フォルダかファイル名を変えてください");
  // The sidecar that was read is protected in the same way as the data file, and the message is
  // the same for both.
  EXPECT_EQ(in.Read("pts.csv.acrs"), kGeoSidecar);
}

TEST_F(ConvertTest, FailedPlacementKeepsThePreviousResults) {
  LoadPts();
  // The first run creates the files. The counted run below then replaces existing files, just as
  // the failing run will, so their operation numbers agree.
  ASSERT_TRUE(session.ConvertFile());
  const auto before = Listing(out.Path());
  const std::string first = out.Read("pts_out.csv");
  support::testing::FaultInjectingFileSystem counting;
  {
    // Count the operations of a clean second run with the same outputs.
    session.SetFileSystem(counting);
    ASSERT_TRUE(session.ConvertFile());
  }
  // Fail the second move into place of a run that replaces both files.
  int secondPlacement = 0, seen = 0;
  for (const auto& op : counting.Record()) {
    const bool move = op.Kind == support::testing::OpKind::MoveNoReplace || op.Kind == support::testing::OpKind::MoveReplace;
    // A move whose source ends in .tmp puts a finished file in place. Failing the second one means
    // that one output has already been replaced and has to be put back.
    if (move && op.Path.ends_with(".tmp") && ++seen == 2) {
      secondPlacement = op.Number;
      break;
    }
  }
  ASSERT_GT(secondPlacement, 0);
  support::testing::FaultInjectingFileSystem failing;
  failing.FailAt(secondPlacement, EIO);
  session.SetFileSystem(failing);
  // A marker that no run would set. It must still be there after the failure, which shows that the
  // fields for the output are filled only once the commit has succeeded.
  session.OutputFilePath = "previous";
  session.ErrorMessage.reset();
  EXPECT_FALSE(session.ConvertFile());
  ASSERT_TRUE(failing.LastInjected());
  // The text made for the injected error has to reach the user unchanged.
  EXPECT_EQ(session.ErrorMessage, *failing.LastInjected());
  EXPECT_TRUE(Logged(session, "❌ 書き込みエラー: " + *failing.LastInjected()));
  EXPECT_FALSE(session.ConversionCompleted);
  EXPECT_EQ(session.OutputFilePath, "previous");
  EXPECT_EQ(Listing(out.Path()), before);
  // Equal names alone would not show that the first file was restored, so its content is compared
  // too.
  EXPECT_EQ(out.Read("pts_out.csv"), first);
  // The layers are local and end before the fixture's session does, so the session must not be
  // left referring to one of them.
  session.SetFileSystem(support::RealFileSystem());
}

TEST_F(ConvertTest, OutputSidecarOfACsvRun) {
  LoadPts(kPtsCsv,
          R"({"crs":{"datum":"JGD2011","system":"geographic"},"note":"n1","epoch":{"survey_date":"2024-04-01"}})");
  // The user's own note. It must come last in the composed note, after the parts that the session
  // adds.
  session.SidecarNote = "s";
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_GE(store.SaveCount, 1);
  const std::string text = out.Read("pts_out.csv.acrs");
  const geodata::CrsSidecar sc = geodata::CrsSidecarIO::Decode(support::Bytes(text.begin(), text.end()));
  // Append mode writes two references but the sidecar describes one, the main reference. EPSG 6677
  // is JGD2011 zone 9. The additional WGS84 columns are mentioned in the note instead.
  ASSERT_TRUE(sc.Crs);
  EXPECT_EQ(sc.Crs->Datum, "JGD2011");
  EXPECT_EQ(sc.Crs->System, "plane_rectangular");
  EXPECT_EQ(sc.Crs->Zone, 9);
  EXPECT_EQ(sc.Crs->Epsg, 6677);
  ASSERT_TRUE(sc.Epoch);
  EXPECT_EQ(sc.Epoch->SurveyDate, "2024-04-01");
  // Fixes the order of the parts: the write mode with its references, the input sidecar's note,
  // its survey date, the input reference and then the user's text.
  EXPECT_EQ(sc.Note,
            "Tovrel で書き出し。列追加方式: JGD2011 / 9系 / WGS84 を列で併記。入力の補足ファイル note: n1。入力の観測日: "
            "2024-04-01。入力座標系: JGD2011。s");
}

// The store sees the defaults before any file of the run exists.
class CheckingStore final : public IOutputSidecarDefaultsStore {
 public:
  explicit CheckingStore(std::string folder) : folder_(std::move(folder)) {}
  // Reports that nothing has been saved, so the values set by the test are not replaced by stored
  // ones.
  std::optional<geodata::OutputSidecarDefaults> Load(GeoFileFormat) override { return std::nullopt; }
  void Save(GeoFileFormat format, const geodata::OutputSidecarDefaults& value) override {
    Saved.push_back(format);
    Notes.push_back(value.Note);
    // Looks at the folder at the moment of the call. Any entry counts, so a temporary file begun
    // too early would be noticed as well.
    FolderEmptyAtSave.push_back(Listing(folder_).empty());
  }
  // The three lists grow together by one element for each save, so equal positions belong to the
  // same call.
  std::vector<GeoFileFormat> Saved;
  std::vector<std::string> Notes;
  std::vector<bool> FolderEmptyAtSave;

 private:
  std::string folder_;
};

TEST_F(ConvertTest, SidecarDefaultsAreSavedBeforeTheFilesAreWritten) {
  CheckingStore checking(out.Path());
  // The fixture's session is tied to its in-memory store, so this test needs a session of its own.
  FileConversionSession s{engine, &checking};
  const std::string path = in.Write("pts.csv", kPtsCsv);
  in.Sidecar("pts.csv", kGeoSidecar);
  s.LoadFile(path, false);
  s.OutputFormat = GeoFileFormat::Csv;
  s.MainOutputRef = kJgd2011Zone9;
  s.OutputFolder = out.Path();
  s.OutputFileName = "pts_out.csv";
  s.WritesSidecar = true;
  s.SidecarNote = "s";
  ASSERT_TRUE(s.ConvertFile()) << s.ErrorMessage.value_or("");
  EXPECT_EQ(checking.Saved, std::vector<GeoFileFormat>{GeoFileFormat::Csv});
  EXPECT_EQ(checking.Notes, std::vector<std::string>{"s"});
  // One element says that there was one save, and its value that the output folder was still empty
  // then.
  EXPECT_EQ(checking.FolderEmptyAtSave, std::vector<bool>{true});
}

TEST_F(ConvertTest, AutoZoneSidecarRecordsTheFirstResolvedZone) {
  struct Case {
    bool secondFails;
    std::optional<std::int32_t> zone;
  };
  // In the first case point 1 fails and point 2 resolves to zone 10, so the sidecar records 10. In
  // the second case both points fail, and the sidecar is still written but without a zone.
  for (const Case& c : {Case{false, 10}, Case{true, std::nullopt}}) {
    SCOPED_TRACE(c.secondFails);
    SessionFolder d;
    FakeTransformer e;
    FileConversionSession s{e};
    const std::string path = d.Write("pts.csv", kPtsCsv);
    d.Sidecar("pts.csv", kGeoSidecar);
    s.LoadFile(path, false);
    s.OutputFormat = GeoFileFormat::Csv;
    s.MainOutputRef = {Datum::Jgd2011, Zone::JpAuto};
    s.OutputFolder = out.Path();
    // Both cases write to the same folder, so the flag goes into the name: auto0.csv and
    // auto1.csv.
    s.OutputFileName = "auto" + std::to_string(c.secondFails) + ".csv";
    s.WritesSidecar = true;
    const bool secondFails = c.secondFails;
    e.ConvertFromWgs84Answer = [secondFails](std::optional<double>, std::optional<double>, const CoordRef& t,
                                             double lat, double) -> std::optional<geodata::CoordinateValue> {
      // The limit of 35.15 separates the two input latitudes, 35.1 and 35.2.
      if (lat < 35.15 || secondFails) return std::nullopt;  // the first point (35.1) fails
      geodata::CoordinateValue v({t.Datum, Zone::Jp(10)});
      v.X = 1;
      v.Y = 2;
      v.ZoneNumber = 10;
      return v;
    };
    ASSERT_TRUE(s.ConvertFile()) << s.ErrorMessage.value_or("");
    const std::string text = out.Read(s.OutputFileName + ".acrs");
    const geodata::CrsSidecar sc = geodata::CrsSidecarIO::Decode(support::Bytes(text.begin(), text.end()));
    ASSERT_TRUE(sc.Crs);
    EXPECT_EQ(sc.Crs->Zone, c.zone);
  }
}

// ---- Routes --------------------------------------------------------------------------------------

formats::DxfPassthrough::Plan DxfPlan(int points, int jobs) {
  formats::DxfPassthrough::Plan plan;
  // The same positions as PlaneSet gives, so the plan and the features of a test describe the same
  // points.
  for (int i = 1; i <= points; ++i) plan.Points.push_back({-1000.0 * i, 500.0 * i, std::nullopt});
  // Points and places to change are counted apart: DxfPlan(3, 2) is logged as 3 points in 2
  // places.
  plan.JobCount = jobs;
  return plan;
}

// Adds a record of the route each run took. The hook pushes true when the input was rewritten or
// copied and false when the writer made the file, so a list such as {false, true, true} tells of
// three runs in order. inPlaceSeen is declared before the hook that fills it, so it outlives the
// hook.
class RouteTest : public ConvertTest {
 protected:
  std::vector<bool> inPlaceSeen;
  WriteNoteHook notes{[this](GeoFileFormat, bool inPlace, const std::vector<CoordRef>&, std::int32_t, bool) {
    inPlaceSeen.push_back(inPlace);
    // A fixed note, so that a test can also check where the format's note lands in the log.
    return std::optional(std::vector<std::string>{"NOTE"});
  }};

  // A FormatDouble for DXF must be registered before this call, since loading hands the reader
  // bytes that are no DXF. One target is left, which a rewrite in place needs because it can hold
  // only a single set of coordinates.
  void DxfToDxf(const CoordRef& target) {
    LoadFormat(GeoFileFormat::Dxf, "a.dxf", kZone9Sidecar);
    Outputs(GeoFileFormat::Dxf);
    session.MainOutputRef = target;
    session.AdditionalOutputRefs.clear();
    session.TargetRefIndex = 0;
  }
};

TEST_F(RouteTest, DxfRewriteInPlace) {
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(3));
  std::vector<std::optional<formats::DxfPassthrough::Position>> applied;
  RewriterDouble<formats::DxfPassthrough> rewriter({[](support::BytesView) { return DxfPlan(3, 2); },
                                                    [&applied](const auto&, const auto& points) {
                                                      applied = points;
                                                      return formats::DxfPassthrough::ApplyResult{
                                                          support::Bytes{'R', 'W'}, 3, 0};
                                                    }});
  DxfToDxf(kJgd2011Zone9);
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(Logged(session, "DXF → DXF: 元のファイルの座標の値だけを書き換えます（3 点・2 か所）"));
  // The bytes returned by Apply go to the file as they are. The writer double would have left
  // WRITER, and its count of 0 confirms that it was not asked.
  EXPECT_EQ(out.Read("pts_out.dxf"), "RW");
  EXPECT_EQ(dxf.Writes, 0);
  // Apply receives one entry for each plan point, not one for each of the 2 places.
  EXPECT_EQ(applied.size(), 3u);
  EXPECT_EQ(inPlaceSeen, std::vector<bool>{true});
  EXPECT_TRUE(Logged(session, "NOTE"));
}

TEST_F(RouteTest, DxfRebuiltForAutoOrGeographicTargetsOrAHelmertFit) {
  // The first three targets are ruled out by their kind. The last one, a fixed zone, could be
  // rewritten and is ruled out only by the fit that is set for it below.
  for (const CoordRef& target : {CoordRef{Datum::Jgd2011, Zone::JpAuto}, CoordRef{Datum::Jgd2011, Zone::UtmAuto},
                                 kJgd2011Geo, kJgd2011Zone9}) {
    SCOPED_TRACE(target.DisplayName());
    FakeTransformer e;
    FileConversionSession s{e};
    FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(3));
    int plans = 0;
    RewriterDouble<formats::DxfPassthrough> rewriter({[&plans](support::BytesView) {
                                                        ++plans;
                                                        return DxfPlan(3, 2);
                                                      },
                                                      {}});
    SessionFolder f;
    // The file is loaded before its sidecar exists and again after it, so the second load is the
    // one that brings in zone 9.
    s.LoadFile(f.Write("a.dxf", "X"), false);
    f.Sidecar("a.dxf", kZone9Sidecar);
    s.LoadFile(f / "a.dxf", false);
    s.OutputFormat = GeoFileFormat::Dxf;
    s.MainOutputRef = target;
    s.OutputFolder = out.Path();
    s.OutputFileName = "o.dxf";
    if (target == kJgd2011Zone9) s.Helmert = geodata::Helmert2D{};
    if (s.Helmert) s.Helmert->A = 1;
    ASSERT_TRUE(s.ConvertFile()) << s.ErrorMessage.value_or("");
    // The planner is not even asked: the target or the fit settles the route before the file's
    // bytes are looked at.
    EXPECT_EQ(plans, 0);
    EXPECT_EQ(dxf.Writes, 1);
  }
}

TEST_F(RouteTest, DxfWithGeodataIsRebuilt) {
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(3));
  RewriterDouble<formats::DxfPassthrough> rewriter({[](support::BytesView) {
                                                      auto p = DxfPlan(3, 2);
                                                      // Unlike the target or the fit, this can be known
                                                      // only from the plan, so here the planner runs and
                                                      // its plan is then turned down. The empty Apply step
                                                      // is not reached.
                                                      p.HasGeodata = true;
                                                      return p;
                                                    },
                                                    {}});
  DxfToDxf(kJgd2011Zone9);
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(Logged(session, "DXF に座標系の宣言（GEODATA）があるため、直接書き換えはせず作り直します"));
  EXPECT_EQ(out.Read("pts_out.dxf"), "WRITER");
  EXPECT_EQ(inPlaceSeen, std::vector<bool>{false});
}

TEST_F(RouteTest, DxfReadWithXEastSwapsThePlanPoints) {
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(1));
  std::vector<std::optional<formats::DxfPassthrough::Position>> applied;
  RewriterDouble<formats::DxfPassthrough> rewriter({[](support::BytesView) {
                                                      formats::DxfPassthrough::Plan p;
                                                      // With X read as east, the pair (100, -200) has to
                                                      // reach the engine swapped, as X = -200 and Y = 100.
                                                      // The engine answers (7, 8), which must be swapped
                                                      // back to (8, 7) before it is applied. Swapping on
                                                      // one side only would turn the drawing over.
                                                      p.Points = {{100, -200, std::nullopt}};
                                                      p.JobCount = 1;
                                                      // Kinds of elements that the plan leaves where they
                                                      // were. The user has to be told, since they no
                                                      // longer fit the moved points.
                                                      p.Untouched = {{"TEXT", 1}, {"HATCH", 2}};
                                                      return p;
                                                    },
                                                    [&applied](const auto&, const auto& points) {
                                                      applied = points;
                                                      return formats::DxfPassthrough::ApplyResult{{}, 1, 0};
                                                    }});
  DxfToDxf(kJgd2011Zone9);
  session.DxfAxisAsRead = false;
  engine.ConvertFromWgs84Answer = [](std::optional<double>, std::optional<double>, const CoordRef& t, double,
                                     double) {
    geodata::CoordinateValue v(t);
    v.X = 7;
    v.Y = 8;
    return std::optional(v);
  };
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  const auto& got = engine.ToWgs84Received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().X, -200.0);
  EXPECT_EQ(got.back().Y, 100.0);
  ASSERT_EQ(applied.size(), 1u);
  ASSERT_TRUE(applied[0]);
  EXPECT_EQ(applied[0]->X, 8.0);
  EXPECT_EQ(applied[0]->Y, 7.0);
  EXPECT_TRUE(Logged(session, "⚠️ 座標を書き換えていない要素（元の位置のまま）: HATCH 2, TEXT 1"));
}

TEST_F(RouteTest, SimaRewriteCountsUnconvertedPoints) {
  FormatDouble sima(GeoFileFormat::Sima, PlaneSet(3));
  RewriterDouble<formats::SimaPassthrough> rewriter(
      {[](support::BytesView) {
         formats::SimaPassthrough::Plan p;
         p.Points = {{-1000, 500, std::nullopt}, {-2000, 1000, std::nullopt}, {-3000, 1500, std::nullopt}};
         return p;
       },
       [](const auto&, const auto& points) {
         std::int32_t ok = 0, failed = 0;
         // Counts the points by their Converted mark, so the figures in the log rest on what the
         // session passed in.
         for (const auto& p : points) (p.Converted ? ok : failed)++;
         return formats::SimaPassthrough::ApplyResult{support::Bytes{'S'}, ok, failed};
       }});
  LoadFormat(GeoFileFormat::Sima, "a.sim", kZone9Sidecar);
  Outputs(GeoFileFormat::Sima);
  session.AdditionalOutputRefs.clear();
  // Refuses the second of the three positions. PlaneSet(3) holds a feature at the same place, so
  // that one fails too. The run as a whole still succeeds, and the point keeps its old coordinates
  // in the file.
  engine.FailToWgs84 = [](double x, double) { return x == -2000; };
  engine.ConvertFromWgs84Answer = [](std::optional<double>, std::optional<double>, const CoordRef& t, double lat,
                                     double) -> std::optional<geodata::CoordinateValue> {
    if (lat == -2000) return std::nullopt;  // the pair stood in for the position
    geodata::CoordinateValue v(t);
    v.X = 1;
    v.Y = 2;
    return v;
  };
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedInOrder(session, {"SIMA → SIMA: 元のファイルの座標（A01 の X・Y・Z）だけを書き換えます（3 点）",
                                      "⚠️ 座標を変換できず元のままにした点: 1 件"}));
  // A SIMA run also writes the CCQ report, since the format has no columns for it.
  EXPECT_EQ(Listing(out.Path()), (std::set<std::string>{"pts_out.sim", "pts_out_ccq.csv", "pts_out.sim.acrs"}));
}

TEST_F(RouteTest, SimaRebuiltForAGeographicInputOrAnAxisSwap) {
  struct Case {
    const char* sidecar;
    bool swapLogged;
  };
  // The first case is ruled out by its geographic input, the second by the axis order of its
  // sidecar. Only the second one swaps north and east, and only there may the log say so.
  for (const Case& c :
       {Case{kGeoSidecar, false},
        Case{R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9},"axis":{"order":"east,north","unit":"m"}})",
             true}}) {
    SCOPED_TRACE(c.sidecar);
    FakeTransformer e;
    FileConversionSession s{e};
    SessionFolder f;
    FormatDouble sima(GeoFileFormat::Sima, PlaneSet(2));
    int plans = 0;
    RewriterDouble<formats::SimaPassthrough> rewriter({[&plans](support::BytesView) {
                                                         ++plans;
                                                         return formats::SimaPassthrough::Plan{};
                                                       },
                                                       {}});
    const std::string path = f.Write("a.sim", "X");
    f.Sidecar("a.sim", c.sidecar);
    s.LoadFile(path, false);
    ASSERT_FALSE(s.ErrorMessage) << *s.ErrorMessage;
    s.OutputFormat = GeoFileFormat::Sima;
    s.MainOutputRef = kJgd2011Zone9;
    s.OutputFolder = out.Path();
    s.OutputFileName = "o.sim";
    ASSERT_TRUE(s.ConvertFile()) << s.ErrorMessage.value_or("");
    // As for DXF, the route is settled without asking the planner, and the writer makes the file
    // once.
    EXPECT_EQ(plans, 0);
    EXPECT_EQ(sima.Writes, 1);
    EXPECT_EQ(Logged(s, "軸の順序 east,north に合わせて北・東を入れ替えました"), c.swapLogged);
  }
}

TEST_F(RouteTest, LandXmlPlanNoneOrGiven) {
  FormatDouble landxml(GeoFileFormat::Landxml, PlaneSet(1));
  bool givePlan = false;
  std::string crsName, datumName;
  std::optional<std::int32_t> epsg;
  RewriterDouble<formats::LandXmlPassthrough> rewriter(
      {[&givePlan](support::BytesView) -> std::optional<formats::LandXmlPassthrough::Plan> {
         // No plan at all stands for a file that the rewriter cannot read. The run goes on with
         // the writer instead of failing.
         if (!givePlan) return std::nullopt;
         formats::LandXmlPassthrough::Plan p;
         p.ElementCount = 1;
         p.Points = {{-1000, 500, std::nullopt}};
         return p;
       },
       [&](const auto&, const auto&, const std::string& c, const std::string& d, std::optional<std::int32_t> e) {
         crsName = c;
         datumName = d;
         epsg = e;
         return formats::LandXmlPassthrough::ApplyResult{support::Bytes{'L'}, 1, 0};
       }});
  LoadFormat(GeoFileFormat::Landxml, "a.xml", kZone9Sidecar, "<LandXML/>");
  ASSERT_EQ(session.InputFormat, GeoFileFormat::Landxml);
  Outputs(GeoFileFormat::Landxml);
  session.AdditionalOutputRefs.clear();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(Logged(session, "LandXML が UTF-8 で読めないため、直接書き換えはせず作り直します"));
  EXPECT_EQ(landxml.Writes, 1);
  // The same session converts again. The step reads the flag by reference, so this run gets a plan
  // and replaces the file of the first one.
  givePlan = true;
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_EQ(out.Read("pts_out.xml"), "L");
  EXPECT_EQ(crsName, geodata::CrsWkt::Name(kJgd2011Zone9));
  EXPECT_EQ(datumName, geodata::CrsWkt::DatumNames(Datum::Jgd2011).first);
  EXPECT_EQ(epsg, 6677);
}

// Any format's registered rewriter takes the route: no plan leaves the file
// to the writer; a plan is converted and applied, and the points that did
// not convert are counted in the rewriter's unit.
TEST_F(RouteTest, StandInRewriterPlanNoneRewrittenOrFailed) {
  FormatDouble sima(GeoFileFormat::Sima, PlaneSet(2));
  bool givePlan = false;
  // The engine fails this position, which no feature of the file holds.
  double secondX = -2000;
  // The position is chosen so that no feature is affected, which keeps the failure confined to the
  // plan's points.
  engine.FailToWgs84 = [](double x, double) { return x == -9999; };
  std::optional<formats::RewriteTarget> seen;
  std::vector<formats::ConvertedPlanePoint> converted;
  formats::InPlaceRewrite::Rewriter standIn;
  // The unit starts with a space because it is put straight after the number, as in "2 個".
  standIn.Unit = " 個";
  standIn.NoPlanNote = "NO PLAN";
  // Reads givePlan and secondX by reference, so the test steers each of its three runs by changing
  // them in between.
  standIn.MakePlan = [&](support::BytesView bytes,
                         const formats::RewriteTarget& target) -> std::optional<formats::RewritePlan> {
    seen = target;
    // Also checks that the planner gets the bytes of the input file. Other bytes would give no
    // plan, and the writer's output would then fail the later checks.
    if (!givePlan || support::AsChars(bytes) != "INPUT") return std::nullopt;
    formats::RewritePlan plan;
    plan.Points = {{-1000, 500, std::nullopt}, {secondX, 1000, 12.5}};
    plan.Summary = "PLAN 2";
    plan.Kept = "KEPT";
    plan.Warnings = {"WARN"};
    return plan;
  };
  standIn.Apply = [&](const formats::RewritePlan& plan, const std::vector<formats::ConvertedPlanePoint>& points) {
    // The plan must come back to Apply as MakePlan returned it.
    EXPECT_EQ(plan.Summary, "PLAN 2");
    converted = points;
    std::int32_t ok = 0, failed = 0;
    for (const auto& p : points) (p.Converted ? ok : failed)++;
    return formats::RewriteResult{support::Bytes{'R', 'W'}, ok, failed};
  };
  RegisteredRewriter registered(GeoFileFormat::Sima, standIn);
  LoadFormat(GeoFileFormat::Sima, "a.sim", kZone9Sidecar);
  Outputs(GeoFileFormat::Sima);
  session.AdditionalOutputRefs.clear();
  engine.ConvertFromWgs84Answer = [](std::optional<double>, std::optional<double>, const CoordRef& t, double lat,
                                     double) -> std::optional<geodata::CoordinateValue> {
    if (lat == -9999) return std::nullopt;  // the pair stood in for the failed position
    geodata::CoordinateValue v(t);
    v.X = 7;
    v.Y = 8;
    return v;
  };

  // The plan is none: the writer makes the file.
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Ref, kJgd2011Zone9);
  EXPECT_TRUE(Logged(session, "NO PLAN"));
  EXPECT_EQ(out.Read("pts_out.sim"), "WRITER");
  EXPECT_EQ(sima.Writes, 1);

  // Rewritten: every point converted.
  givePlan = true;
  // Cleared before each further run, since lines from the run before could satisfy the checks or
  // break the one for an absent warning.
  session.LogMessages.clear();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedInOrder(session, {"PLAN 2", "座標を書き換えた点 2 個。KEPT", "WARN"}));
  EXPECT_FALSE(LoggedStartingWith(session, "⚠️ 座標を変換できず"));
  EXPECT_EQ(out.Read("pts_out.sim"), "RW");
  // Still the one call from the first run.
  EXPECT_EQ(sima.Writes, 1);
  ASSERT_EQ(converted.size(), 2u);
  // The plan point had no height, so none may be made up for the converted one. The engine's 7 and
  // 8 are passed on as they are.
  EXPECT_EQ(converted[0], (formats::ConvertedPlanePoint{true, 7, 8, std::nullopt}));
  EXPECT_TRUE(converted[1].Converted);

  // Failed: the second point does not convert and stays as it was.
  secondX = -9999;
  session.LogMessages.clear();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedInOrder(session, {"PLAN 2", "座標を書き換えた点 1 個。KEPT",
                                      "⚠️ 座標を変換できず元のままにした点: 1 個", "WARN"}));
  ASSERT_EQ(converted.size(), 2u);
  // A failed point arrives as a default value, not converted and with no coordinates, so Apply
  // cannot mistake the position that stood in for it for a result.
  EXPECT_EQ(converted[1], formats::ConvertedPlanePoint{});
  EXPECT_EQ(inPlaceSeen, (std::vector<bool>{false, true, true}));
}

TEST_F(RouteTest, GeoJsonInWgs84IsCopied) {
  FormatDouble geojson(GeoFileFormat::Geojson, testing::PointSet(2));
  LoadFormat(GeoFileFormat::Geojson, "a.geojson", "", "{\"type\":\"FeatureCollection\",\"features\":[]}");
  // This sets zone 9 as the main reference, but GeoJSON is written in WGS84, and the input without
  // a sidecar is in WGS84 too. No coordinate changes, so the copy is taken.
  Outputs(GeoFileFormat::Geojson);
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  // Compared with the input byte for byte. The features from the double play no part in the file,
  // only in loading.
  EXPECT_EQ(out.Read("pts_out.geojson"), in.Read("a.geojson"));
  EXPECT_TRUE(Logged(session,
                     "GeoJSON → GeoJSON: 座標は WGS84 の緯度経度のまま変わらないので、元のファイルをそのまま書き出します"));
  EXPECT_EQ(geojson.Writes, 0);
  EXPECT_EQ(Listing(out.Path()), (std::set<std::string>{"pts_out.geojson", "pts_out.geojson.acrs"}));
  EXPECT_EQ(inPlaceSeen, std::vector<bool>{true});
}

TEST_F(RouteTest, GeoJsonWithAnotherInputReferenceIsWritten) {
  FormatDouble geojson(GeoFileFormat::Geojson, testing::PointSet(2));
  // The sidecar puts the input in JGD2011, so its coordinates have to be converted and a copy
  // would be wrong, although the format stays the same.
  LoadFormat(GeoFileFormat::Geojson, "a.geojson", kGeoSidecar, "{}");
  Outputs(GeoFileFormat::Geojson);
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_EQ(out.Read("pts_out.geojson"), "WRITER");
  EXPECT_EQ(inPlaceSeen, std::vector<bool>{false});
}

TEST_F(RouteTest, UnreadableInputFallsBackToTheWriter) {
  FormatDouble geojson(GeoFileFormat::Geojson, testing::PointSet(2));
  LoadFormat(GeoFileFormat::Geojson, "a.geojson", "", "{}");
  Outputs(GeoFileFormat::Geojson);
  ::chmod(in.Path().c_str(), 0755);
  ::chmod(out.Path().c_str(), 0777);
  // The file loses all permissions after it was loaded. The features are already in memory, so the
  // writer can still make the output when the copy cannot read its source. The modes set above let
  // another user enter the input folder and write to the output folder.
  ASSERT_EQ(::chmod((in / "a.geojson").c_str(), 0), 0);
  // Permission bits do not hold back root, so the run is made without privileges. The numbers tell
  // the causes apart: 1 for a failed conversion, 2 for an output that the writer did not make.
  const auto status = support::testing::RunUnprivileged([this] {
    if (!session.ConvertFile()) return 1;
    if (out.Read("pts_out.geojson") != "WRITER") return 2;
    return 0;
  });
  ::chmod((in / "a.geojson").c_str(), 0600);
  // No status means that the privileges could not be dropped, so the run proves nothing and the
  // test is skipped.
  if (!status) GTEST_SKIP() << "privileges cannot be dropped";
  EXPECT_EQ(*status, 0);
}

// A pipe put where the input was is never waited on: the writer is used.
TEST_F(RouteTest, PipeAsInputNeverBlocksTheCopy) {
  FormatDouble geojson(GeoFileFormat::Geojson, testing::PointSet(2));
  LoadFormat(GeoFileFormat::Geojson, "a.geojson", "", "{}");
  Outputs(GeoFileFormat::Geojson);
  // Swapped after loading, so the pipe is met only when the run goes back to the input for its
  // bytes.
  ASSERT_EQ(::unlink((in / "a.geojson").c_str()), 0);
  in.Fifo("a.geojson");
  // Opening a pipe for reading in the ordinary way waits until something opens it for writing. As
  // nothing does so here, a run that waited would hang and not fail.
  EXPECT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_EQ(out.Read("pts_out.geojson"), "WRITER");
}

TEST_F(RouteTest, PlaneHeightsNearZeroCountAsNone) {
  FormatDouble sima(GeoFileFormat::Sima, PlaneSet(2));
  std::vector<formats::SimaPassthrough::ConvertedPoint> applied;
  RewriterDouble<formats::SimaPassthrough> rewriter(
      {[](support::BytesView) {
         formats::SimaPassthrough::Plan p;
         // The two heights lie on either side of the limit: 0.0004 counts as no height, while
         // 0.001 is a real one and must be kept.
         p.Points = {{-1000, 500, 0.0004}, {-2000, 1000, 0.001}};
         return p;
       },
       [&applied](const auto&, const auto& points) {
         applied = points;
         return formats::SimaPassthrough::ApplyResult{support::Bytes{'S'}, 2, 0};
       }});
  LoadFormat(GeoFileFormat::Sima, "a.sim", kZone9Sidecar);
  Outputs(GeoFileFormat::Sima);
  session.AdditionalOutputRefs.clear();
  // Hands back the heights it was given, so what is applied in the end depends on the session's
  // own treatment of them.
  engine.ConvertFromWgs84Answer = [](std::optional<double> h, std::optional<double> n, const CoordRef& t, double,
                                     double) {
    geodata::CoordinateValue v(t);
    v.X = 1;
    v.Y = 2;
    v.EllipsoidalHeight = h;
    v.GeoidHeight = n;
    return std::optional(v);
  };
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_FALSE(applied[0].Height);
  ASSERT_TRUE(applied[1].Height);
  EXPECT_NEAR(*applied[1].Height, 0.001, 1e-12);
}

TEST_F(RouteTest, CancelDuringAPlaneRewrite) {
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(1));
  RewriterDouble<formats::DxfPassthrough> rewriter({[](support::BytesView) { return DxfPlan(1000, 1); }, {}});
  DxfToDxf(kJgd2011Zone9);
  std::vector<double> progress;
  session.Progress = [&progress](double f) { progress.push_back(f); };
  // One ToWgs84 for the single feature, then one per plane point.
  engine.OnToWgs84 = [this](int call) {
    // Call 1 is the feature, so calls 2 to 101 are plane points 1 to 100. A request at call 101
    // stops the run after point 100, which gives 100/1000 in the log.
    if (call == 1 + 100) {
      session.CancelRequested = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  };
  EXPECT_TRUE(session.ConvertFile());
  // The text differs from that of a cancel between features: it counts plan points, because the
  // features were already done.
  EXPECT_EQ(Log(session).back(), "⏹ 変換を中止しました（座標の書き換え 100/1000 点まで・ファイルは書き出していません）");
  EXPECT_FALSE(session.CancelRequested);
  EXPECT_EQ(progress.back(), 0.0);
  EXPECT_FALSE(session.ConversionCompleted);
  EXPECT_TRUE(Listing(out.Path()).empty());
}

// ---- Closing lines from the writers' summaries ------------------------------------------------------

TEST_F(RouteTest, LandXmlWriterSummary) {
  // The writer itself, over the results its own tests start from.
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(3));
  FormatDouble landxml(GeoFileFormat::Landxml, PlaneSet(1));
  // The real writer runs only for the summary it leaves behind. Its bytes are dropped, and the
  // file of the run gets the double's text.
  landxml.OnWrite = [] { formats::LandXmlFormat::Write(formats::testing::LandXmlWriteResults(), {}); };
  DxfToDxf(kJgd2011Zone9);
  // DxfToDxf had chosen DXF output. This switches to LandXML and brings WGS84 back as an
  // additional reference, which is why that is cleared once more.
  Outputs(GeoFileFormat::Landxml);
  session.AdditionalOutputRefs.clear();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_EQ(landxml.Writes, 1);
  EXPECT_TRUE(LoggedInOrder(session, {"LandXML: CgPoint 4・PlanFeature 線 1・面 2（穴 1 は別の PlanFeature）",
                                      "標高に換算できない頂点 1件は elev 無しで書き出しました"}));
}

TEST_F(RouteTest, DxfWriterSummaryAndItsAbsenceAfterARewrite) {
  FormatDouble dxf(GeoFileFormat::Dxf, PlaneSet(3));
  // The values turn up in the log in this order: 3 points, 1 line, 2 areas, no GEODATA and 4
  // points without an orthometric height.
  dxf.OnWrite = [] { formats::DxfFormat::LastWriteSummary = formats::DxfWriteSummary{3, 1, 2, false, 4}; };
  // An automatic zone keeps the run from rewriting in place, so the writer and its summary come
  // into play.
  DxfToDxf(CoordRef{Datum::Jgd2011, Zone::JpAuto});
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedInOrder(session, {"DXF: POINT 3・LWPOLYLINE 線 1・面 2（X 方向＝北・GEODATA なし）",
                                      "標高に換算できない点 4件は Z=0 で書き出しました"}));
  // A rewrite on the same thread does not report the summary still held.
  RewriterDouble<formats::DxfPassthrough> rewriter(
      {[](support::BytesView) { return DxfPlan(3, 2); },
       [](const auto&, const auto&) { return formats::DxfPassthrough::ApplyResult{{}, 3, 0}; }});
  // A fixed zone makes the rewrite possible. The writer is not called this time, so the summary of
  // the first run is still held and must not be logged again.
  session.MainOutputRef = kJgd2011Zone9;
  session.LogMessages.clear();
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_FALSE(LoggedStartingWith(session, "DXF: POINT"));
}

TEST_F(RouteTest, SimaWriterSummary) {
  FormatDouble sima(GeoFileFormat::Sima, PlaneSet(2));
  sima.OnWrite = [] {
    // Each value has its own line or place below: 2 areas and 1 line with 5 added points, 1 hole
    // written as a separate area, and 1 skipped for lack of points.
    formats::SimaFormat::LastWriteSummary =
        formats::SimaWriteSummary{.Polygons = 2, .Lines = 1, .Holes = 1, .AddedVertices = 5, .Skipped = 1};
    // Held apart from the summary. It gives the first of the expected lines, which comes before
    // the format's note.
    formats::SimaFormat::LastBlankedHeights = 2;
  };
  // The input is CSV, so no rewrite of a SIMA file is possible and the writer is used.
  LoadPts();
  Outputs(GeoFileFormat::Sima);
  ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
  EXPECT_TRUE(LoggedInOrder(
      session,
      {"⚠️ 標高に換算できず Z を空欄にした点: 2件（出力側）", "NOTE",
       "区画（画地データ D00〜D99）を書き出し: 面 2件・線 1件（構成点として追加した A01: 5点）",
       "面の穴 1件は別の区画「名前(穴n)」として書き出しました（SIMA の区画は穴を持てないため）",
       "線は始点と終点を結ばない点列の区画として書き出しました（閉じて表示する CAD があれば要報告）",
       "SIMA の区画は画地（面）のための形式で、線と面を区別できません。線も区画として書くので、この SIMA を読み直すと 3 点以上の線は面になります。",
       "⚠️ 構成点が足りない区画 1件は書き出していません"}));
  EXPECT_EQ(Listing(out.Path()), (std::set<std::string>{"pts_out.sim", "pts_out_ccq.csv", "pts_out.sim.acrs"}));
}


// The built-in rewriters: a file whose coordinates their byte planner cannot
// find (or, for LandXML, that is not UTF-8) is rebuilt by the writer, never
// copied unchanged under the new reference.
TEST_F(RouteTest, NothingToRewriteIsRebuiltByTheWriter) {
  // The byte order mark for UTF-16 with the low byte first. The loop then adds a zero after each
  // ASCII character, so the record is valid text, but its A01 and numbers are no longer runs of
  // plain bytes.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string_view("G00,03,x,\r\nA01,1,P1,-35000.000,-6600.000,1.000,\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  struct Case {
    GeoFileFormat Format;
    std::string Name, Bytes, Note;
  };
  // The SIMA case is the UTF-16 text. The DXF point has group codes 10 and 30 but no 20, so its
  // pair is incomplete. The first LandXML holds the text P1 where numbers belong, and the second
  // is refused for its encoding, although its point has numbers.
  for (const Case& c : {Case{GeoFileFormat::Sima, "a.sim", utf16,
                             "SIMA に書き換えられる座標が見つからないため、直接書き換えはせず作り直します"},
                        Case{GeoFileFormat::Dxf, "a.dxf", "0\nSECTION\n2\nENTITIES\n0\nPOINT\n10\n1.0\n30\n2.0\n0\nENDSEC\n0\nEOF",
                             "DXF に書き換えられる座標が見つからないため、直接書き換えはせず作り直します"},
                        Case{GeoFileFormat::Landxml, "a.xml", "<LandXML><CgPoints><CgPoint>P1</CgPoint></CgPoints></LandXML>",
                             "LandXML に書き換えられる座標が見つからないため、直接書き換えはせず作り直します"},
                        // Shift_JIS: the rewrite reads UTF-8 only.
                        Case{GeoFileFormat::Landxml, "b.xml", "<LandXML><CgPoint name=\"\x93\x8c\">1 2</CgPoint></LandXML>",
                             "LandXML が UTF-8 で読めないため、直接書き換えはせず作り直します"}}) {
    SCOPED_TRACE(c.Name);
    // The list is a member and grows over the whole loop, so it is emptied for the single entry
    // expected in each case.
    inPlaceSeen.clear();
    // Replaces the reader and the writer only. The built-in rewriters stay registered and look at
    // the real bytes of each case.
    FormatDouble format(c.Format, PlaneSet(1));
    LoadFormat(c.Format, c.Name, kZone9Sidecar, c.Bytes);
    Outputs(c.Format);
    session.AdditionalOutputRefs.clear();
    ASSERT_TRUE(session.ConvertFile()) << session.ErrorMessage.value_or("");
    EXPECT_TRUE(Logged(session, c.Note));
    EXPECT_EQ(format.Writes, 1);
    // WRITER shows that the file was rebuilt. An unchanged copy would have carried the old
    // coordinates under the new reference.
    EXPECT_EQ(out.Read(session.OutputFileName), "WRITER");
    EXPECT_EQ(inPlaceSeen, std::vector<bool>{false});
  }
}

}  // namespace
}  // namespace session
