// Loading a file with its sidecar and the user's additional information: the
// log of every decision, the encodings, the declared references, the CSV
// columns on a fresh load and a reload, and the failures that end a load.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeReaders.h"
#include "FakeTransformer.h"
#include "MemoryDefaultsStore.h"
#include "SessionFolder.h"
#include "session/FileConversionSession.h"
#include "support/FileAccessGuard.h"
#include "support/IOException.h"
#include "support/scratch_folder.h"

namespace session {
namespace {

using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::Zone;
using testing::FakeReaders;
using testing::FakeTransformer;
using testing::MemoryDefaultsStore;
using testing::SessionFolder;
using testing::WithoutTime;

// The same reference that kZone9Sidecar spells out in JSON, so a load with that sidecar can be
// compared directly with this value.
const CoordRef kJgd2011Zone9{Datum::Jgd2011, Zone::Jp(9)};
const CoordRef kWgs84Geo{Datum::Wgs84, Zone::Geographic};
const char* const kZone9Sidecar =
    R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9}})";
// Three columns and three rows, which is where the "3列, 3行" in the expected completion lines comes
// from. The file has no zone of its own, so a reference has to come from a sidecar or the draft.
const char* const kPtsCsv = "点名,X,Y\nP1,-35000,5000\nP2,-35010,5010\nP3,-35020,5020\n";

// Copies the log with the time removed from each line, so that tests can compare complete
// messages.
std::vector<std::string> Log(const FileConversionSession& s) {
  std::vector<std::string> lines;
  for (const auto& line : s.LogMessages) lines.push_back(WithoutTime(line));
  return lines;
}

// Matches a whole line, including its leading symbol and punctuation, not a part of one. A small
// change in a message's wording is enough to make this false.
bool Logged(const FileConversionSession& s, const std::string& text) {
  const auto lines = Log(s);
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Used where repetition matters. Counting the "ファイル読み込み開始" line, for example, tells whether an
// action caused another load or left the first one standing.
int CountLogged(const FileConversionSession& s, const std::string& text) {
  const auto lines = Log(s);
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// Records every path that passes the file-access guard while it lives.
class RecordingGuard {
 public:
  // The hook keeps a pointer to this object, so it has to be removed before the object goes away;
  // the destructor does that.
  RecordingGuard() {
    support::FileAccessGuard::SetHook([this](const std::string& path, bool isWrite) {
      Seen.emplace_back((isWrite ? "W " : "R ") + path);
    });
  }
  // Installs an empty hook and does not bring back an earlier one. Two recorders therefore cannot
  // be nested: the end of the inner one would also stop the outer one.
  ~RecordingGuard() { support::FileAccessGuard::SetHook({}); }
  std::vector<std::string> Seen;
};

// Gives each test a new folder, engine and session. The session is built without a defaults store,
// and as the last member it is destroyed before the engine it was given. Tests that need a clean
// log or error state midway create a further session on the same engine.
class SessionLoadTest : public ::testing::Test {
 protected:
  SessionFolder dir;
  FakeTransformer engine;
  FileConversionSession session{engine};
};

// The extension alone decides the refusal. The recorder is already active when the file is
// written, so its empty list also shows that the folder helper does not go through the guard. The
// input format is set beforehand to prove that a refused load leaves it unchanged.
TEST_F(SessionLoadTest, UnknownExtensionIsAnErrorWithoutTouchingTheFile) {
  RecordingGuard guard;
  const std::string path = dir.Write("sample.xyz", "1,2\n");
  session.InputFormat = GeoFileFormat::Sima;  // must stay
  ASSERT_NO_THROW(session.LoadFile(path, false));
  ASSERT_TRUE(session.ErrorMessage);
  EXPECT_TRUE(
      session.ErrorMessage->starts_with("未対応のファイル形式です（.xyz）。対応形式: CSV・"))
      << *session.ErrorMessage;
  ASSERT_FALSE(session.LogMessages.empty());
  EXPECT_EQ(WithoutTime(session.LogMessages.back()), "❌ 未対応の拡張子: .xyz");
  EXPECT_EQ(session.InputFormat, GeoFileFormat::Sima);
  EXPECT_TRUE(guard.Seen.empty());
  EXPECT_FALSE(session.IsLoading());
}

TEST_F(SessionLoadTest, FreshCsvLoadLogsEveryDecision) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  dir.Sidecar("pts.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  EXPECT_FALSE(session.ErrorMessage);
  // The complete list is compared, so an extra, missing or reordered message fails the test. The
  // order shows the sequence of the load: format, encoding, sidecar, declared reference, columns,
  // completion.
  EXPECT_EQ(Log(session), (std::vector<std::string>{
                              "ファイル読み込み開始: pts.csv",
                              "入力形式: CSV",
                              "文字コード検出: UTF-8",
                              "補足ファイルを読み込み: pts.csv.acrs",
                              "補足ファイルの宣言: JGD2011 / 9系。入力座標系にします",
                              "列自動検出: 緯度=X, 経度=Y, 高さ=, 点名=点名",
                              "列を自動で割り当てました: "
                              "北＝列「X」・東＝列「Y」（平面直角座標なので X を北・Y を東に）",
                              "✅ 読み込み完了: 3列, 3行",
                          }));
  EXPECT_EQ(session.Columns.North, "X");
  EXPECT_EQ(session.Columns.East, "Y");
  EXPECT_EQ(session.Columns.Name, "点名");
  EXPECT_EQ(session.OutputFormat, GeoFileFormat::Csv);
  EXPECT_EQ(session.OutputFileName, "pts_out.csv");
  EXPECT_TRUE(session.XIsNorth());
  EXPECT_EQ(session.InputFormat, GeoFileFormat::Csv);
  EXPECT_EQ(session.InputFileName, "pts.csv");
  EXPECT_EQ(session.InputSidecarPath, dir / "pts.csv.acrs");
  EXPECT_EQ(session.DeclaredInputRef, kJgd2011Zone9);
  EXPECT_EQ(session.EffectiveInputRef(), kJgd2011Zone9);
  EXPECT_EQ(session.InputFeatures.DeclaredRefSource, "補足ファイル");
  EXPECT_EQ(session.InputFeatures.Sidecar, session.FileSidecar);
  EXPECT_EQ(session.AutoColumns, (AutoColumnsInfo{"X", "Y", true, true}));
  EXPECT_EQ(session.Draft.Datum, "JGD2011");  // the draft starts from the sidecar
  EXPECT_EQ(session.PointCount(), 3);
  EXPECT_FALSE(session.IsLoading());
  EXPECT_EQ(engine.Counted().Total(), 0);  // loading never asks the engine
}

// The current sidecar name appends to the full file name, as in pts.csv.acrs, while the old one
// replaces the extension: sample.csv goes with sample.crs.json. The old name still supplies the
// reference.
TEST_F(SessionLoadTest, OldSidecarExtensionIsReadWithAWarning) {
  const std::string path = dir.Write("sample.csv", kPtsCsv);
  dir.Write("sample.crs.json", kZone9Sidecar);
  session.LoadFile(path, false);
  EXPECT_TRUE(Logged(
      session,
      "⚠️ 旧拡張子の補足ファイル sample.crs.json を読みました。拡張子は "
      ".acrs "
      "に変わりました（名前を変えてください）"));
  EXPECT_EQ(session.DeclaredInputRef, kJgd2011Zone9);
}

// A declared encoding is tried first, and automatic detection takes over with a warning when the
// bytes do not fit it. The label reports the encoding that was really used, in one spelling, so
// "cp932" and "Shift_JIS" both give "Shift-JIS".
TEST_F(SessionLoadTest, SidecarEncodings) {
  struct Case {
    std::string Bytes;
    std::string Encoding;
    std::string Label;
    bool Warned;
  };
  // In the first row CP932 would pair E3 with 81, leaving 82 as a lead byte followed by a line
  // feed, which is no valid pair. In the last row 82 cannot start a UTF-8 character. The literal
  // with the byte-order mark is split because the "a" after \xBF would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {"a,b\n\xE3\x81\x82\n", "Shift_JIS", "UTF-8", true},  // UTF-8 "あ" is no valid CP932
      {"a,b\n1,2\n", "cp932", "Shift-JIS", false},
      {"a,b\n1,2\n", "UTF-8", "UTF-8", false},
      {"a,b\n\x82\xA0\n", "Shift_JIS", "Shift-JIS", false},  // CP932 "あ"
      {"\xEF\xBB\xBF"
       "a,b\n1,2\n",
       "UTF-8", "UTF-8", false},  // a byte-order mark is dropped
      // CP932 bytes are no UTF-8: detection reads them.
      {"a,b\n\x82\xA0\n", "UTF-8", "Shift-JIS", true},
  };
  for (const Case& c : cases) {
    // Each case writes the same file name, so it needs its own folder. The new session keeps a
    // warning logged by one case from satisfying the check of the next.
    SessionFolder folder;
    const std::string path = folder.Write("a.csv", c.Bytes);
    folder.Sidecar("a.csv", R"({"encoding":")" + c.Encoding + R"("})");
    FileConversionSession s(engine);
    s.LoadFile(path, false);
    EXPECT_FALSE(s.ErrorMessage) << c.Encoding << ": " << s.ErrorMessage.value_or("");
    EXPECT_EQ(s.InputEncodingLabel, c.Label) << c.Encoding;
    EXPECT_EQ(Logged(s, "⚠️ 指定の文字コード（" + c.Encoding +
                            "）で読めないため、自動判定にします"),
              c.Warned)
        << c.Encoding;
    // The first header must be exactly "a". A byte-order mark left in the text would become part
    // of it.
    ASSERT_FALSE(s.InputFeatures.Headers.empty());
    EXPECT_EQ(s.InputFeatures.Headers.front(), "a") << c.Encoding;
  }
}

// "[1]" is valid JSON but not an object, so it gets past the parser and fails on its structure.
// The load then goes on as if there were no sidecar: neither its content nor its path is kept, and
// the CSV is still read.
TEST_F(SessionLoadTest, UndecodableSidecarIsAWarningOnly) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  dir.Sidecar("pts.csv", "[1]");
  session.LoadFile(path, false);
  EXPECT_FALSE(session.ErrorMessage);
  EXPECT_TRUE(Logged(session,
                     "⚠️ 補足ファイル .acrs を読めませんでした: "
                     "ファイルの解析に失敗しました: "
                     "補足ファイル .acrs "
                     "を読めません（補足ファイルの先頭はオブジェクトではありません）"));
  EXPECT_FALSE(session.FileSidecar);
  EXPECT_FALSE(session.InputSidecarPath);
  EXPECT_EQ(WithoutTime(session.LogMessages.back()), "✅ 読み込み完了: 3列, 3行");
  EXPECT_EQ(session.InputFormat, GeoFileFormat::Csv);
}

// Unlike a sidecar with bad content, one that exists but cannot be opened stops the load. Going on
// would silently ignore a declared reference.
TEST_F(SessionLoadTest, SidecarThatCannotBeOpenedEndsTheLoad) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  const std::string sidecar = dir.Sidecar("pts.csv", kZone9Sidecar);
  // Everything readable to the unprivileged child except the sidecar.
  ::chmod(dir.Path().c_str(), 0755);
  ::chmod(path.c_str(), 0644);
  ::chmod(sidecar.c_str(), 0);
  // Permission bits do not hold back root, so the load runs in a child without privileges. The
  // child reports through its return code: 1 for a message that lacks the sidecar path, 2 for a
  // last log line that differs from the message, 3 for an input format that was set despite the
  // failure.
  const auto status = support::testing::RunUnprivileged([&] {
    FakeTransformer e;
    FileConversionSession s(e);
    s.LoadFile(path, false);
    if (!s.ErrorMessage || s.ErrorMessage->find(sidecar) == std::string::npos) return 1;
    if (WithoutTime(s.LogMessages.back()) != "❌ 読み込みエラー: " + *s.ErrorMessage) return 2;
    if (s.InputFormat) return 3;
    return 0;
  });
  // No status means that the child could not be run without privileges, so the result would say
  // nothing about the load.
  if (!status) GTEST_SKIP() << "privileges cannot be dropped";
  EXPECT_EQ(*status, 0);
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here. Both the
// sidecar and the input must therefore be recognised as something other than a regular file and be
// reported as a load error that names the path.
TEST_F(SessionLoadTest, PipesNeverBlockALoad) {
  // A FIFO where the sidecar should be.
  {
    const std::string path = dir.Write("pts.csv", kPtsCsv);
    const std::string fifo = dir.Fifo("pts.csv.acrs");
    const auto start = std::chrono::steady_clock::now();
    session.LoadFile(path, false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(session.ErrorMessage);
    EXPECT_NE(session.ErrorMessage->find(fifo), std::string::npos) << *session.ErrorMessage;
    EXPECT_EQ(WithoutTime(session.LogMessages.back()),
              "❌ 読み込みエラー: " + *session.ErrorMessage);
  }
  // The input itself a FIFO.
  {
    SessionFolder other;
    const std::string fifo = other.Fifo("a.csv");
    FileConversionSession s(engine);
    s.LoadFile(fifo, false);
    ASSERT_TRUE(s.ErrorMessage);
    EXPECT_EQ(*s.ErrorMessage, "Cannot read the file: " + fifo);
    EXPECT_EQ(WithoutTime(s.LogMessages.back()), "❌ 読み込みエラー: Cannot read the file: " + fifo);
    EXPECT_FALSE(s.InputFormat);
  }
}

// Separates failures that belong to the file from programming errors. A missing file and a
// GeoFileException end up in ErrorMessage and the log, while a logic_error passes through LoadFile
// to the caller.
TEST_F(SessionLoadTest, MissingInputAndReaderFailuresAreLoadErrors) {
  session.LoadFile(dir / "none.csv", false);
  ASSERT_TRUE(session.ErrorMessage);
  EXPECT_EQ(WithoutTime(session.LogMessages.back()), "❌ 読み込みエラー: " + *session.ErrorMessage);

  // The fake takes the place of the SIMA reader, so the content "x" does not matter. Calling Use
  // again for the same format replaces the earlier behaviour.
  FakeReaders readers;
  readers.Use(GeoFileFormat::Sima, [](support::BytesView) -> geodata::GeoFeatureSet {
    throw geodata::GeoFileException(geodata::GeoFileErrorKind::NoPoints, "");
  });
  // A new session is needed because the first one already holds an error message, which could hide
  // a failure to set one here.
  FileConversionSession s(engine);
  s.LoadFile(dir.Write("a.sim", "x"), false);
  ASSERT_TRUE(s.ErrorMessage);
  EXPECT_EQ(WithoutTime(s.LogMessages.back()), "❌ 読み込みエラー: " + *s.ErrorMessage);
  EXPECT_FALSE(s.InputFormat);

  // Other errors are not the load's to report.
  readers.Use(GeoFileFormat::Sima,
              [](support::BytesView) -> geodata::GeoFeatureSet { throw std::logic_error("bug"); });
  FileConversionSession t(engine);
  // Uses the a.sim written above. Even when the exception leaves LoadFile, the loading flag has to
  // be reset, or the session would appear busy from then on.
  EXPECT_THROW(t.LoadFile(dir / "a.sim", false), std::logic_error);
  EXPECT_FALSE(t.IsLoading());
}

TEST_F(SessionLoadTest, GuardSeesTheInputAndItsRefusalEndsTheLoad) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  {
    // The block ends the recorder before the refusing hook is set, so its destructor cannot remove
    // that hook.
    RecordingGuard guard;
    session.LoadFile(path, false);
    ASSERT_FALSE(guard.Seen.empty());
    EXPECT_EQ(guard.Seen.front(), "R " + path);
  }
  support::FileAccessGuard::SetHook([](const std::string& p, bool) {
    throw support::IOException("outside the allowed folders: " + p);
  });
  FileConversionSession s(engine);
  s.LoadFile(path, false);
  // The hook is static state shared by the whole process. It is cleared before the checks so that
  // it cannot refuse files in later tests. This line is reached because LoadFile turns the
  // IOException into an error message and does not let it through.
  support::FileAccessGuard::SetHook({});
  EXPECT_EQ(s.ErrorMessage, "outside the allowed folders: " + path);
  EXPECT_FALSE(s.InputFormat);
}

// The two declarations share zone 9 and differ in datum alone, which is enough to count as a
// conflict. The reference inside the file wins, and the user learns of it both in LoadWarnings,
// without the symbol, and once in the log, with it.
TEST_F(SessionLoadTest, FileDeclarationWinsOverADifferingSidecar) {
  FakeReaders readers;
  geodata::GeoFeatureSet set = testing::PointSet(2);
  set.DeclaredRef = kJgd2011Zone9;
  readers.Use(GeoFileFormat::Dxf, set);
  const std::string path = dir.Write("a.dxf", "0\nEOF\n");
  dir.Sidecar("a.dxf", R"({"crs":{"datum":"JGD2000","system":"plane_rectangular","zone":9}})");
  session.LoadFile(path, false);
  EXPECT_FALSE(session.ErrorMessage);
  const std::string text =
      "ファイルの中の座標系の宣言（JGD2011 / 9系）と補足ファイル a.dxf.acrs（JGD2000 / "
      "9系）が違います。ファイルの中の宣言で読みます";
  EXPECT_EQ(session.LoadWarnings, (std::vector<std::string>{text}));
  EXPECT_EQ(CountLogged(session, "⚠️ " + text), 1);
  EXPECT_EQ(session.EffectiveInputRef(), kJgd2011Zone9);
  EXPECT_TRUE(
      Logged(session, "ファイルの宣言: JGD2011 / 9系（形式内より）。入力座標系の初期値にします"));
  EXPECT_EQ(session.Columns.North, "");
}

// The axis direction has to be known before the drawing is read. The first load has no sidecar and
// follows the setting, false. The second finds the new sidecar and reads with north,east, although
// the setting is still false.
TEST_F(SessionLoadTest, DxfReadsWithTheAxisOfTheSidecarOrTheSetting) {
  FakeReaders readers;
  readers.Use(GeoFileFormat::Dxf, testing::PointSet(1));
  const std::string path = dir.Write("a.dxf", "0\nEOF\n");
  session.DxfXAxisNorth = false;
  session.LoadFile(path, false);
  EXPECT_FALSE(readers.LastDxfXAxisNorth());
  EXPECT_FALSE(session.DxfAxisAsRead);

  dir.Sidecar("a.dxf", R"({"axis":{"order":"north,east","unit":"m"}})");
  session.LoadFile(path, false);
  EXPECT_TRUE(readers.LastDxfXAxisNorth());
  EXPECT_TRUE(session.DxfAxisAsRead);
  EXPECT_TRUE(
      Logged(session, "DXF の X 方向: 補足ファイルの軸 north,east を使います（設定より優先）"));

  // A change of the setting reloads the drawing, keeping the log.
  const auto before = session.LogMessages.size();
  const int reads = readers.ReadCount();
  // The setting itself is not altered here; the call alone triggers exactly one more read. The log
  // grows because this counts as a reload, whereas a fresh load starts the log again.
  session.DxfXAxisChanged();
  EXPECT_EQ(readers.ReadCount(), reads + 1);
  EXPECT_GT(session.LogMessages.size(), before);
}

// A GeoJSON load ignores the reference chosen by the user, here zone 9, and takes WGS84 longitude
// and latitude. A datum declared in the sidecar replaces WGS84, but the coordinates stay
// geographic: JGD2011 gives JGD2011 / Geographic, not a plane zone.
TEST_F(SessionLoadTest, Wgs84FixedFormatsAndTheirDeclaredDatum) {
  FakeReaders readers;
  readers.Use(GeoFileFormat::Geojson, testing::PointSet(3));
  const std::string path = dir.Write("a.geojson", "{}");
  session.UserInputRef = kJgd2011Zone9;
  session.LoadFile(path, false);
  EXPECT_EQ(session.EffectiveInputRef(), kWgs84Geo);
  EXPECT_TRUE(
      Logged(session, "この形式は WGS84 経緯度固定のため、入力座標系を WGS84 として扱います"));
  EXPECT_EQ(session.OutputFormat, GeoFileFormat::Geojson);
  EXPECT_EQ(session.OutputFileName, "a_out.geojson");

  dir.Sidecar("a.geojson", R"({"crs":{"datum":"JGD2011"}})");
  FileConversionSession s(engine);
  s.UserInputRef = kJgd2011Zone9;
  s.LoadFile(path, false);
  EXPECT_EQ(s.EffectiveInputRef(), (CoordRef{Datum::Jgd2011, Zone::Geographic}));
  EXPECT_TRUE(
      Logged(s,
             "この形式は WGS84 経緯度固定ですが、補足ファイル・追加情報の宣言により入力座標系を "
             "JGD2011 として扱います"));
}

// Covers remarks that a sidecar can cause without stopping the load. The first part uses a CSV
// with a local system, a height offset and a note under two names; the second uses SIMA with an
// incomplete reference and an unusual axis order.
TEST_F(SessionLoadTest, SidecarNotesOfALoad) {
  const std::string path = dir.Write("a.csv", "x,y\n1,2\n");
  // "note" and "備考" are two names for one item. The English one is kept, so the log shows 現場メモ and
  // not 二重. The offset -1.25 is logged with four decimals, as -1.2500.
  dir.Sidecar(
      "a.csv",
      R"({"crs":{"datum":"JGD2011","system":"local"},"height":{"datum":"AP","offset_to_TP":-1.25},)"
      R"("note":"現場メモ","備考":"二重"})");
  session.LoadFile(path, false);
  EXPECT_FALSE(session.ErrorMessage);
  EXPECT_TRUE(Logged(session,
                     "⚠️ 補足ファイルの項目名が英語・日本語で重複: "
                     "note（英語名を採用・「備考」は無視）"));
  EXPECT_TRUE(Logged(session,
                     "⚠️ "
                     "補足ファイルの座標系が任意座標（local）です。公共座標に合わせるには "
                     "2 "
                     "点以上の対応点が必要です"));
  EXPECT_TRUE(
      Logged(session, "補足ファイル: 高さの基準 標高（特殊基準面。T.P. への補正 -1.2500 m）"));
  EXPECT_TRUE(Logged(session, "補足ファイル note: 現場メモ"));
  // A local system has no place in the public coordinate systems, so the session asks for
  // alignment and declares no input reference, although the datum is known.
  EXPECT_TRUE(session.NeedsAlignment());
  EXPECT_FALSE(session.DeclaredInputRef);

  SessionFolder other;
  const std::string sima = other.Write("a.sim", "x");
  // A datum without a system is not enough for a reference, so the choice on the screen stays in
  // force. The axis order is independent of that and still overrides the SIMA default.
  other.Sidecar("a.sim", R"({"crs":{"datum":"JGD2011"},"axis":{"order":"east,north","unit":"m"}})");
  FakeReaders readers;
  readers.Use(GeoFileFormat::Sima, testing::PointSet(1));
  FileConversionSession s(engine);
  s.LoadFile(sima, false);
  EXPECT_TRUE(Logged(s,
                     "補足ファイル: 測地系 "
                     "JGD2011（座標系・系番号の記載なし。入力座標系は変換画面の選択に従います）"));
  EXPECT_TRUE(Logged(s,
                     "⚠️ 補足ファイルの軸 east,north が SIMA の既定 "
                     "north,east（X＝北・Y＝東） "
                     "と違います。補足ファイルを優先して並びを入れ替えます"));
}

// The sidecar names only JGD2024, and with this survey date it resolves to Jgd2024D. A variant in
// the draft takes precedence over that result once ApplyDraft has run, with the datum and system
// still coming from the file.
TEST_F(SessionLoadTest, Jgd2024VariantOfTheDeclaredReference) {
  const std::string path = dir.Write("a.csv", "lat,lon\n35,139\n");
  dir.Sidecar(
      "a.csv",
      R"({"crs":{"datum":"JGD2024","system":"geographic"},"epoch":{"survey_date":"2025-01-10"}})");
  session.LoadFile(path, false);
  EXPECT_EQ(session.DeclaredInputRef, (CoordRef{Datum::Jgd2024D, Zone::Geographic}));
  session.Draft.Variant = "jgd2024b";
  session.ApplyDraft();
  EXPECT_EQ(session.DeclaredInputRef, (CoordRef{Datum::Jgd2024B, Zone::Geographic}));
  EXPECT_TRUE(Logged(session, "追加情報を反映しました"));
}

// The second argument of LoadFile decides: true reloads and keeps the log, draft, Helmert values,
// columns and output name; false starts over from the file and its sidecar. The test changes each
// of these first, so a kept value can be told from a newly derived one.
TEST_F(SessionLoadTest, ReloadKeepsTheUsersChoicesAndAFreshLoadDropsThem) {
  const std::string path =
      dir.Write("pts.csv", "点名,X,Y,h\nP1,-35000,5000,10\nP2,-35010,5010,11\n");
  dir.Sidecar("pts.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  ASSERT_EQ(session.Columns.Height, "h");
  // An emptied column is a choice as well. A reload must not fill it again with the detected "h".
  session.Columns.Height = "";
  session.Draft.Epoch = "2011";
  session.Helmert = geodata::Helmert2D{};
  session.OutputFileName = "result.csv";
  const auto logSize = session.LogMessages.size();

  session.LoadFile(path, true);
  EXPECT_GT(session.LogMessages.size(), logSize);
  EXPECT_EQ(WithoutTime(session.LogMessages[0]), "ファイル読み込み開始: pts.csv");
  EXPECT_EQ(session.Draft.Epoch, "2011");
  EXPECT_TRUE(session.Helmert);
  EXPECT_EQ(session.Columns.Height, "");
  EXPECT_EQ(session.Columns.North, "X");
  EXPECT_EQ(session.OutputFileName, "result.csv");
  EXPECT_TRUE(Logged(session, "列の指定を引き継ぎ: 緯度=X, 経度=Y, 高さ=, 点名=点名"));

  // A north column that is no longer a header gives way to the detected one.
  session.Columns.North = "gone";
  // Kept columns are checked against the headers one by one. "gone" is not among them, so north
  // returns to the detected X.
  session.LoadFile(path, true);
  EXPECT_EQ(session.Columns.North, "X");

  session.LoadFile(path, false);
  EXPECT_EQ(WithoutTime(session.LogMessages[0]), "ファイル読み込み開始: pts.csv");
  // Three loads came before this one. A count of one shows that the fresh load emptied the log
  // before writing its first line.
  EXPECT_EQ(CountLogged(session, "ファイル読み込み開始: pts.csv"), 1);
  EXPECT_EQ(session.Draft, geodata::AdditionalInfoDraft::FromSidecar(*session.FileSidecar));
  EXPECT_FALSE(session.Helmert);
  EXPECT_EQ(session.Columns.Height, "h");
  EXPECT_EQ(session.OutputFileName, "pts_out.csv");
}

// The headers carry the reference in their prefix. Because JGD2011(9系) equals the reference
// declared by the sidecar, the columns with that prefix are taken as coordinates, and _ellH
// becomes the height.
TEST_F(SessionLoadTest, ColumnsThisProgramWrote) {
  const std::string path = dir.Write(
      "out.csv", "点名,JGD2011(9系)_X,JGD2011(9系)_Y,JGD2011(9系)_ellH\nP1,-35000,5000,40\n");
  dir.Sidecar("out.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  EXPECT_EQ(session.Columns.North, "JGD2011(9系)_X");
  EXPECT_EQ(session.Columns.East, "JGD2011(9系)_Y");
  EXPECT_EQ(session.Columns.Height, "JGD2011(9系)_ellH");
  EXPECT_TRUE(Logged(
      session,
      "座標系 JGD2011 / 9系 "
      "の列（JGD2011(9系)_X・JGD2011(9系)_Y）を座標に使います（列追加方式で書き出した CSV）"));
  EXPECT_FALSE(session.MixedZoneError());
}

// Columns written with the automatic zone can hold rows from several zones, but a file is read in
// one. With zone 9 declared, the row with 9 fits, the row without a number raises no complaint,
// and "10" and " 10 " are trimmed to the same zone, so the message lists 10 once.
TEST_F(SessionLoadTest, MixedZonesInColumnsWrittenWithTheAutoZone) {
  const std::string path =
      dir.Write("auto.csv",
                "点名,JGD2011(Auto系)_X,JGD2011(Auto系)_Y,JGD2011(Auto系)_系番号\n"
                "P1,-35000,5000,9\nP2,-35000,5000,10\nP3,-35000,5000, 10 \nP4,-35000,5000,\n");
  dir.Sidecar("auto.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  const std::string m =
      "自動系で書いた列（JGD2011(Auto系)_X・JGD2011(Auto系)_"
      "Y）に、宣言の系（9）と違う系番号（10）の行があります。"
      "系番号の列「JGD2011(Auto系)_系番号」で行を系ごとに分けてから読んでください（1 "
      "つのファイルは 1 つの座標系で読みます）";
  EXPECT_EQ(session.MixedZoneError(), m);
  EXPECT_EQ(std::count(session.LoadWarnings.begin(), session.LoadWarnings.end(), m), 1);
  EXPECT_TRUE(Logged(session, "❌ " + m));
  // The error depends on the columns in use at the moment. Once north no longer points at the
  // automatic zone column, it disappears without a reload.
  session.Columns.North = "点名";
  EXPECT_FALSE(session.MixedZoneError());
}

// The axis order describes the sequence of the coordinate columns and outranks their names. With
// "east, north" the first one, lat, becomes east and lon becomes north. The space after the comma
// is accepted, and the log repeats the order as it was written.
TEST_F(SessionLoadTest, SidecarAxisOrderReassignsTheColumns) {
  {
    const std::string path = dir.Write("a.csv", "点名,lat,lon\nP1,35,139\n");
    dir.Sidecar("a.csv", R"({"axis":{"order":"east, north","unit":"deg"}})");
    session.LoadFile(path, false);
    EXPECT_EQ(session.Columns.North, "lon");
    EXPECT_EQ(session.Columns.East, "lat");
    EXPECT_TRUE(Logged(
        session,
        "軸の順序 east, north に合わせて座標列を割り当て直しました: 緯度(北)=lon, 経度(東)=lat"));
  }
  {
    SessionFolder other;
    const std::string path = other.Write("a.csv", "点名,lat,lon\nP1,35,139\n");
    other.Sidecar("a.csv", R"({"axis":{"order":"north,east","unit":"deg"}})");
    FileConversionSession s(engine);
    s.LoadFile(path, false);
    EXPECT_EQ(s.Columns.North, "lat");
    // The order already agrees with the detected columns, so nothing is reassigned and no such
    // message may appear.
    for (const auto& line : Log(s)) EXPECT_FALSE(line.starts_with("軸の順序")) << line;
  }
}

// The headers x and y do not say which one is north, so the input reference decides: x in a plane
// rectangular system, y for UTM, for geographic coordinates or when nothing is declared.
// ApplyDraft assigns them again for as long as the user has not changed the columns.
TEST_F(SessionLoadTest, XyColumnsFollowTheInputReference) {
  const std::string path = dir.Write("a.csv", "x,y\n1,2\n");
  session.LoadFile(path, false);
  EXPECT_EQ(session.Columns.North, "y");
  EXPECT_EQ(session.Columns.East, "x");

  session.Draft.Datum = "JGD2011";
  session.Draft.System = "plane_rectangular";
  session.Draft.Zone = 9;
  session.ApplyDraft();
  EXPECT_EQ(session.Columns.North, "x");
  EXPECT_EQ(session.Columns.East, "y");
  EXPECT_TRUE(Logged(
      session,
      "列を自動で割り当てました: 北＝列「x」・東＝列「y」（平面直角座標なので X を北・Y を東に）"));

  session.Draft.System = "utm";
  session.Draft.Zone = 54;
  session.ApplyDraft();
  EXPECT_EQ(session.Columns.North, "y");
  // The last line is the confirmation from ApplyDraft, so the message about the columns is the one
  // before it.
  EXPECT_EQ(
      WithoutTime(session.LogMessages[session.LogMessages.size() - 2]),
      "列を自動で割り当てました: 北＝列「y」・東＝列「x」（UTM・緯度経度なので X を東・Y を北に）");

  // The swap turns north=y into north=x and marks the columns as chosen by the user. From here on,
  // a new reference may no longer turn them round.
  session.SwapLatLonColumns();
  EXPECT_TRUE(Logged(session, "緯度列と経度列を入れ替えました: 緯度=x, 経度=y"));
  EXPECT_TRUE(session.ColumnsChangedByUser);
  session.Draft.System = "plane_rectangular";
  session.Draft.Zone = 9;
  session.ApplyDraft();
  session.ReorientAutoXYColumns(false);
  session.ApplyOutputColumns();
  EXPECT_EQ(session.Columns.North, "x");
  EXPECT_EQ(session.Columns.East, "y");
  session.Draft.System = "utm";
  session.Draft.Zone = 54;
  session.ApplyDraft();
  // This is the telling check. In the plane system x would be north either way, but for UTM the
  // automatic choice would be y, so x shows that the user's swap was respected.
  EXPECT_EQ(session.Columns.North, "x");
}

// The bytes must be decoded again for a new encoding, while a new reference just changes how the
// numbers are understood. The count of start lines shows the difference: still 1 after the zone, 2
// after the encoding.
TEST_F(SessionLoadTest, ApplyDraftReloadsOnlyForANewEncoding) {
  const std::string path = dir.Write("a.csv", "a,b\n1,2\n");
  dir.Sidecar("a.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  EXPECT_EQ(session.InputEncodingLabel, "UTF-8");

  session.Draft.Zone = 10;  // only the reference changes
  session.ApplyDraft();
  EXPECT_EQ(CountLogged(session, "ファイル読み込み開始: a.csv"), 1);
  EXPECT_EQ(session.DeclaredInputRef, (CoordRef{Datum::Jgd2011, Zone::Jp(10)}));

  session.Draft.Encoding = "Shift_JIS";
  session.ApplyDraft();
  EXPECT_EQ(CountLogged(session, "ファイル読み込み開始: a.csv"), 2);
  EXPECT_EQ(session.InputEncodingLabel, "Shift-JIS");
  EXPECT_EQ(WithoutTime(session.LogMessages.back()), "追加情報を反映しました");
  // The sidecar says zone 9. The 10 entered earlier has to survive the reload that the encoding
  // caused.
  EXPECT_EQ(session.Draft.Zone, 10);
}

// The axis is applied while the drawing is being read, so a changed order needs a second read. A
// changed datum does not, and the read count stays at 1.
TEST_F(SessionLoadTest, ApplyDraftRereadsADrawingForANewAxis) {
  FakeReaders readers;
  readers.Use(GeoFileFormat::Dxf, testing::PointSet(1));
  const std::string path = dir.Write("a.dxf", "0\nEOF\n");
  session.LoadFile(path, false);
  ASSERT_EQ(readers.ReadCount(), 1);
  EXPECT_TRUE(readers.LastDxfXAxisNorth());

  session.Draft.Datum = "JGD2011";  // no axis change: no second read
  session.ApplyDraft();
  EXPECT_EQ(readers.ReadCount(), 1);

  session.Draft.AxisOrder = "east,north";
  session.ApplyDraft();
  EXPECT_EQ(readers.ReadCount(), 2);
  EXPECT_FALSE(readers.LastDxfXAxisNorth());
  EXPECT_FALSE(session.DxfAxisAsRead);
  EXPECT_EQ(session.Draft.AxisOrder, "east,north");  // a reload keeps the draft
  EXPECT_EQ(WithoutTime(session.LogMessages.back()), "追加情報を反映しました");
}

// The file's sidecar and the draft are merged item by item, with the draft winning where it is
// filled in. The result is a value of its own until RefreshEffectiveSidecar passes it on to the
// session's reference and features.
TEST_F(SessionLoadTest, CombinedSidecarLetsTheUserWin) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  dir.Sidecar("pts.csv",
              R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9},"note":"n"})");
  session.LoadFile(path, false);
  // A fresh load fills the draft from the sidecar, so it is emptied first. An empty draft must add
  // nothing, which makes the combination equal to the file's own sidecar.
  session.Draft = geodata::AdditionalInfoDraft{};
  EXPECT_EQ(session.CombinedSidecar(), session.FileSidecar);
  session.Draft.Datum = "JGD2000";
  session.Draft.System = "plane_rectangular";
  session.Draft.Zone = 10;
  const auto c = session.CombinedSidecar();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->CoordRef(), (CoordRef{Datum::Jgd2000, Zone::Jp(10)}));
  // The draft has no note, so the one from the file stays, even though the whole reference was
  // replaced.
  EXPECT_EQ(c->Note, "n");
  session.RefreshEffectiveSidecar();
  EXPECT_EQ(session.DeclaredInputRef, (CoordRef{Datum::Jgd2000, Zone::Jp(10)}));
  EXPECT_EQ(session.InputFeatures.Sidecar, c);
  // The source is still named as the sidecar, although the values in force came from the draft.
  EXPECT_EQ(session.InputFeatures.DeclaredRefSource, "補足ファイル");
}

// Without a sidecar, the draft can declare the reference by itself, and the source is then named
// as the user's input. No zone is set here, so the test relies on 9 being what a draft gives when
// its zone is left alone.
TEST_F(SessionLoadTest, DraftAloneDeclaresTheReference) {
  session.LoadFile(dir.Write("pts.csv", kPtsCsv), false);
  EXPECT_FALSE(session.DeclaredInputRef);
  session.Draft.Datum = "JGD2011";
  session.Draft.System = "plane_rectangular";
  session.ApplyDraft();
  EXPECT_EQ(session.DeclaredInputRef, kJgd2011Zone9);
  EXPECT_EQ(session.InputFeatures.DeclaredRefSource, "追加情報の入力");
  EXPECT_EQ(session.InputFeatures.DeclaredRef, kJgd2011Zone9);
  // The reload keeps the draft, so its declaration takes part in the load itself and is logged
  // there.
  session.LoadFile(dir / "pts.csv", true);
  EXPECT_TRUE(Logged(session, "追加情報の入力の宣言: JGD2011 / 9系。入力座標系にします"));
  // An emptied draft withdraws the declaration. The reference and the name of its source must both
  // disappear, or the features would still claim one.
  session.Draft = geodata::AdditionalInfoDraft{};
  session.ApplyDraft();
  EXPECT_FALSE(session.DeclaredInputRef);
  EXPECT_FALSE(session.InputFeatures.DeclaredRef);
  EXPECT_EQ(session.InputFeatures.DeclaredRefSource, "");
}

// A successful load does not clear ErrorMessage. Callers that judge a load by it have to reset it
// beforehand or use a new session.
TEST_F(SessionLoadTest, LoadLeavesAnEarlierErrorMessage) {
  session.ErrorMessage = "earlier";
  session.LoadFile(dir.Write("pts.csv", kPtsCsv), false);
  EXPECT_EQ(session.ErrorMessage, "earlier");
  EXPECT_EQ(session.InputFormat, GeoFileFormat::Csv);
}

// The extension .gfs.json counts as one unit: the base name is points, not points.gfs. After a
// change of the output format the name follows when UpdateOutputFileName is called.
TEST_F(SessionLoadTest, OutputNamesOfAGfsInput) {
  FakeReaders readers;
  readers.Use(GeoFileFormat::Gfs, testing::PointSet(2));
  session.LoadFile(dir.Write("points.gfs.json", "{}"), false);
  EXPECT_FALSE(session.ErrorMessage);
  EXPECT_EQ(session.OutputFormat, GeoFileFormat::Gfs);
  EXPECT_EQ(session.OutputFileName, "points_out.gfs.json");
  session.OutputFormat = GeoFileFormat::Geojson;
  session.UpdateOutputFileName();
  EXPECT_EQ(session.OutputFileName, "points_out.geojson");
}

TEST_F(SessionLoadTest, FreshLoadTakesTheRememberedOutputSidecarValues) {
  MemoryDefaultsStore store;
  // The values correspond, in this order, to SurveyDate, HeightRev, SidecarNote and WritesSidecar,
  // as the checks below show. They are stored under the CSV format, which is also the output
  // format that a CSV load selects.
  store.Save(GeoFileFormat::Csv, {"2024-04-01", "", "n", false});
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  FileConversionSession s(engine, &store);
  s.LoadFile(path, false);
  EXPECT_EQ(s.SurveyDate, "2024-04-01");
  EXPECT_EQ(s.HeightRev, "");
  EXPECT_EQ(s.SidecarNote, "n");
  EXPECT_FALSE(s.WritesSidecar);

  // The fixture's session has no store, so the same file gives the built-in values: a sidecar is
  // written and the date is empty.
  session.LoadFile(path, false);
  EXPECT_TRUE(session.WritesSidecar);
  EXPECT_EQ(session.SurveyDate, "");
}

// Formats other than CSV have no columns, so the value put into Columns.North beforehand must be
// cleared. The 13 vertices in the log are one from the point and 12 from the line. The completion
// line shows the reader's summary where a CSV load gives columns and rows.
TEST_F(SessionLoadTest, NonCsvLoadClearsColumnsAndSummarises) {
  FakeReaders readers;
  geodata::GeoFeatureSet set = testing::PointSet(1);
  set.Features.push_back(testing::LineFeature("道路", 12));
  set.Features.back().Geometry.Kind = geodata::GeometryKind::Line;
  set.SkippedCount = 2;
  set.Summary = "summary";
  readers.Use(GeoFileFormat::Sima, set);
  session.Columns.North = "X";
  session.LoadFile(dir.Write("a.sim", "x"), false);
  EXPECT_EQ(session.Columns.North, "");
  EXPECT_TRUE(Logged(session, "読み込んだ地物: " + set.GeometrySummary() + "（頂点 13）"));
  EXPECT_TRUE(Logged(session,
                     "⚠️ 読めなかった要素 "
                     "2件をスキップしました（未対応の幾何・座標の無い要素）"));
  EXPECT_TRUE(Logged(session, "✅ 読み込み完了: summary"));
  EXPECT_FALSE(session.InputHasHeight);
  EXPECT_TRUE(session.InputHasLines());
  EXPECT_EQ(session.OutputFormat, GeoFileFormat::Sima);
  EXPECT_EQ(session.OutputFileName, "a_out.sim");
}

// Loads of different CSV files on eight threads give what the same loads give
// one after another.
TEST(SessionThreadsTest, ParallelLoadsMatchSequentialOnes) {
  SessionFolder dir;
  struct Input {
    std::string Path;
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i) + ".csv";
    // Odd files are in CP932 and even ones in UTF-8, each with a matching declaration. Files 0, 3
    // and 6 have plane zones 9, 12 and 11, the others are geographic, and file i has i + 1 rows.
    // The outcomes thus differ, and a mix-up between threads would show.
    const bool sjis = i % 2 == 1;
    const std::string header = sjis ? "\x93\x5F\x96\xBC,X,Y\n" : "点名,X,Y\n";  // 点名 in CP932
    std::string rows;
    // The row number becomes the last digit of each value: r = 2 gives P2,-35002,5002. It stays
    // below 8, so one digit is enough.
    for (int r = 0; r <= i; ++r)
      rows += "P" + std::to_string(r) + ",-3500" + std::to_string(r) + ",500" + std::to_string(r) +
              "\n";
    paths.push_back(dir.Write(name, header + rows));
    const std::string crs =
        i % 3 == 0 ? R"("crs":{"datum":"JGD2011","system":"plane_rectangular","zone":)" +
                         std::to_string(9 + i % 4) + "}"
                   : R"("crs":{"datum":"JGD2011","system":"geographic"})";
    dir.Sidecar(name, "{" + crs + R"(,"encoding":")" + (sjis ? "Shift_JIS" : "UTF-8") + R"("})");
  }
  // The defaulted comparison covers the log too, which can match between runs because Log has
  // removed the times.
  struct Outcome {
    std::vector<std::string> Log;
    std::string Label;
    std::string North, East, Name;
    bool operator==(const Outcome&) const = default;
  };
  // Each call builds its own engine and session, so the threads share nothing from this test but
  // the list of paths, which they just read.
  const auto load = [&](int i) {
    FakeTransformer e;
    FileConversionSession s(e);
    s.LoadFile(paths[static_cast<std::size_t>(i)], false);
    return Outcome{Log(s), s.InputEncodingLabel, s.Columns.North, s.Columns.East, s.Columns.Name};
  };
  std::vector<Outcome> sequential;
  for (int i = 0; i < 8; ++i) sequential.push_back(load(i));
  for (int round = 0; round < 5; ++round) {
    // The vector has its full size before the threads start. Each one writes its own element, so
    // no lock is needed and nothing is moved while they run. The index is captured by value
    // because the loop goes on changing it.
    std::vector<Outcome> parallel(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { parallel[static_cast<std::size_t>(i)] = load(i); });
    // The results may be compared only after every thread has finished writing.
    for (auto& t : threads) t.join();
    EXPECT_EQ(parallel, sequential);
  }
  // Fixed expectations for one file of each encoding. Without them, the comparison would also pass
  // if both ways of loading gave the same wrong result.
  EXPECT_EQ(sequential[1].Label, "Shift-JIS");
  EXPECT_EQ(sequential[1].Name, "点名");
  EXPECT_EQ(sequential[0].Label, "UTF-8");
}

}  // namespace
}  // namespace session
