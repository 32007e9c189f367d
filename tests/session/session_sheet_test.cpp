// The information sheet, saving the draft as a sidecar (with the old sidecar
// kept), the preview of the output sidecar, the preview tables and the map
// set, and reading an input without waiting on pipes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "FakeReaders.h"
#include "FakeTransformer.h"
#include "SessionFolder.h"
#include "geodata/CrsSidecarIO.h"
#include "session/FileConversionSession.h"
#include "session/InputFile.h"
#include "support/FileAccessGuard.h"
#include "support/FaultInjection.h"
#include "support/IOException.h"
#include "support/scratch_folder.h"

namespace session {
namespace {

using geodata::AdditionalInfoItem;
using geodata::CoordRef;
using geodata::Datum;
using geodata::GeoFileFormat;
using geodata::SidecarStatusRow;
using geodata::Zone;
using testing::FakeReaders;
using testing::FakeTransformer;
using testing::SessionFolder;
using testing::WithoutTime;

// The same reference that kZone9Sidecar spells out, so results from the user's choice and from a
// sidecar can be compared.
const CoordRef kJgd2011Zone9{Datum::Jgd2011, Zone::Jp(9)};
const char* const kZone9Sidecar =
    R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9}})";
// The X and Y headers are recognised without help, so tests using this text need not set Columns.
// X is the northing in a Japanese plane system, so P1 lies 35 km south and 5 km east of the zone's
// origin.
const char* const kPtsCsv = "点名,X,Y\nP1,-35000,5000\nP2,-35010,5010\nP3,-35020,5020\n";

// Each test gets its own folder, engine and session, so files and state never pass from one test
// to the next.
class SessionSheetTest : public ::testing::Test {
 protected:
  SessionFolder dir;
  // Must stay above session: the session refers to this object, and members are destroyed in
  // reverse order, so the engine outlives it.
  FakeTransformer engine;
  FileConversionSession session{engine};
};

// With no input there is nothing to describe, so the lists are empty and the count is zero. The
// reference also does not count as unset, although no one has stated it.
TEST_F(SessionSheetTest, UnloadedSessionHasAnEmptySheet) {
  EXPECT_TRUE(session.InputSidecarStatus().empty());
  EXPECT_TRUE(session.InfoSheetItems().empty());
  EXPECT_TRUE(session.MissingInfoItems().empty());
  EXPECT_TRUE(session.RequiredInfoItems().empty());
  EXPECT_EQ(session.UnfilledInfoCount(), 0);
  EXPECT_FALSE(session.InputCRSIsUnset());
}

TEST_F(SessionSheetTest, CsvWithoutSidecarOrDraft) {
  // The user's reference does not fill the sheet: the first row still reads as unset and
  // InputCRSIsUnset stays true.
  session.UserInputRef = kJgd2011Zone9;
  session.LoadFile(dir.Write("pts.csv", kPtsCsv), false);
  // The last field of a row marks it as needing attention. The encoding row is left unmarked
  // although its source is also unset, because the value was detected, so four of the five rows
  // are marked and UnfilledInfoCount gives 4.
  EXPECT_EQ(session.InputSidecarStatus(),
            (std::vector<SidecarStatusRow>{
                {"座標参照系", "—", "未設定", true},
                {"軸の順序・単位", "—", "未設定", true},
                {"高さの基準", "—（形式の既定: 楕円体高）", "未設定", true},
                {"元期（成果の世代）", "—", "未設定", true},
                {"文字コード", "UTF-8（自動判定）", "未設定", false},
            }));
  EXPECT_EQ(session.UnfilledInfoCount(), 4);
  EXPECT_EQ(session.RequiredInfoItems(),
            (std::set<AdditionalInfoItem>{AdditionalInfoItem::Crs, AdditionalInfoItem::Axis,
                                          AdditionalInfoItem::Height, AdditionalInfoItem::Epoch}));
  EXPECT_EQ(session.MissingInfoItems().size(), 5u);  // the encoding too, but it is never required
  EXPECT_EQ(session.InfoSheetItems().size(), 5u);
  EXPECT_TRUE(session.InputCRSIsUnset());
  EXPECT_FALSE(session.DerivedEpoch());
  EXPECT_EQ(session.CsvColumnsMissingError(), std::nullopt);  // X and Y were found
}

TEST_F(SessionSheetTest, CsvWithTheSidecarAndADraft) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  // The sidecar has to be in place before LoadFile, which picks it up from beside the input.
  dir.Sidecar("pts.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  const auto rows = session.InputSidecarStatus();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (SidecarStatusRow{"座標参照系", "JGD2011 / 9系", "補足ファイル", false}));
  // The sidecar states no epoch, so the source stays unset, but the row is not marked because the
  // epoch follows from the JGD2011 datum. Crs and epoch therefore drop out of the four open items,
  // leaving two.
  EXPECT_EQ(rows[3], (SidecarStatusRow{"元期（成果の世代）", "—（座標系から 測地成果2011）",
                                       "未設定", false}));
  EXPECT_EQ(session.DerivedEpoch(), "測地成果2011");
  EXPECT_EQ(session.UnfilledInfoCount(), 2);  // axis and height
  EXPECT_FALSE(session.RequiredInfoItems().contains(AdditionalInfoItem::Crs));

  // The user's differing value comes from "入力"; the sheet shows the combined one.
  session.Draft.Zone = 10;
  session.Draft.AxisOrder = "north,east";
  // Until this call the edits exist only in Draft. Afterwards the sheet shows zone 10 in place of
  // the sidecar's 9, and the source of both edited rows changes to the user's input.
  session.ApplyDraft();
  const auto edited = session.InputSidecarStatus();
  EXPECT_EQ(edited[0], (SidecarStatusRow{"座標参照系", "JGD2011 / 10系", "入力", false}));
  EXPECT_EQ(edited[1], (SidecarStatusRow{"軸の順序・単位", "north,east / m", "入力", false}));
  // The axis order is now given, so of the two open items only the height is left.
  EXPECT_EQ(session.UnfilledInfoCount(), 1);
  // Missing items are what the sidecar file lacks, whatever the draft says.
  EXPECT_TRUE(session.RequiredInfoItems().contains(AdditionalInfoItem::Axis));
}

TEST_F(SessionSheetTest, Wgs84FixedInputStatesItsOwnReference) {
  FakeReaders readers;
  // The features come from the fake reader registered for the format, not from the file's text, so
  // a bare pair of braces is enough as content.
  readers.Use(GeoFileFormat::Geojson, testing::PointSet(2));
  session.LoadFile(dir.Write("a.geojson", "{}"), false);
  const auto rows = session.InputSidecarStatus();
  ASSERT_FALSE(rows.empty());
  // The GeoJSON format fixes its own reference, so the row is filled with the format as its
  // source, and no sidecar or user choice is needed.
  EXPECT_EQ(rows[0],
            (SidecarStatusRow{"座標参照系", "WGS84 緯度経度（形式の規格）", "形式", false}));
  EXPECT_FALSE(session.RequiredInfoItems().contains(AdditionalInfoItem::Crs));
  EXPECT_FALSE(session.InputCRSIsUnset());
}

TEST_F(SessionSheetTest, FileDeclaredReferenceComesFromTheFormat) {
  FakeReaders readers;
  geodata::GeoFeatureSet set = testing::PointSet(1);
  // Here the reference belongs to this one file's content, unlike GeoJSON, where the format fixes
  // it for every file.
  set.DeclaredRef = kJgd2011Zone9;
  readers.Use(GeoFileFormat::Dxf, set);
  session.LoadFile(dir.Write("a.dxf", "0\nEOF\n"), false);
  const auto rows = session.InputSidecarStatus();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (SidecarStatusRow{"座標参照系", "JGD2011 / 9系", "形式", false}));
  // The status list still shows the reference, but the sheet does not offer it as an item to fill
  // in, since the file has already answered it.
  const auto items = session.InfoSheetItems();
  EXPECT_EQ(std::count(items.begin(), items.end(), AdditionalInfoItem::Crs), 0);
  EXPECT_FALSE(session.NeedsAlignment());
}

// ---- Saving the draft -------------------------------------------------------------

class SaveDraftTest : public SessionSheetTest {
 protected:
  // Starts each test from a loaded CSV whose sidecar states only the reference. The ASSERT stops a
  // test here if the load failed, so that a later failure points at the save.
  void SetUp() override {
    input = dir.Write("pts.csv", kPtsCsv);
    dir.Sidecar("pts.csv", kZone9Sidecar);
    session.LoadFile(input, false);
    ASSERT_FALSE(session.ErrorMessage);
  }
  // Kept for tests that build a session of their own and set InputFilePath directly.
  std::string input;
};

// Saves twice in a row. The first save moves the user's sidecar text to .bak; the second must not
// overwrite that copy and takes .bak2 instead.
TEST_F(SaveDraftTest, WritesBesideTheInputAndKeepsTheOldSidecar) {
  const std::string old =
      R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9},"known_points":[{"name":"K1","x":1,"y":2,"X_public":3,"Y_public":4}],"note":"keep me"})";
  // Replaced after the load on purpose: the backup must hold what is on disk at the time of
  // saving, not what the session read earlier. The known points and the note survive in that copy.
  dir.Sidecar("pts.csv", old);
  std::vector<std::string> seen;
  // Records the paths for which write access is asked, in order; reads are ignored. The hook is
  // global and captures a local vector, so it has to be cleared before this test ends.
  support::FileAccessGuard::SetHook([&](const std::string& p, bool w) {
    if (w) seen.push_back(p);
  });
  session.Draft.Epoch = "2011";
  session.SaveDraftAsSidecar();
  const std::string target = dir / "pts.csv.acrs";
  EXPECT_EQ(session.SavedSidecarPath, target);
  EXPECT_EQ(dir.Read("pts.csv.acrs.bak"), old);
  EXPECT_EQ(WithoutTime(session.LogMessages.back()),
            "追加情報を補足ファイルとして保存: " + target +
                "（元の補足ファイルは pts.csv.acrs.bak に残しました）");
  // Decoding the file and comparing it with the draft's own sidecar shows that nothing is lost on
  // the way through the text form.
  const auto saved = geodata::CrsSidecarIO::Decode(support::AsBytes(dir.Read("pts.csv.acrs")));
  EXPECT_EQ(saved, session.Draft.MakeSidecar());

  // The draft has not changed, so the sidecar moved to .bak2 and the one newly written hold the
  // same bytes, while .bak still holds the user's original.
  session.SaveDraftAsSidecar();
  EXPECT_EQ(dir.Read("pts.csv.acrs.bak"), old);
  EXPECT_EQ(dir.Read("pts.csv.acrs.bak2"), dir.Read("pts.csv.acrs"));
  EXPECT_TRUE(WithoutTime(session.LogMessages.back())
                  .ends_with("（元の補足ファイルは pts.csv.acrs.bak2 に残しました）"));
  support::FileAccessGuard::SetHook({});
  // The first save asks for the target and .bak. The second asks for the target, then .bak, which
  // is taken, then .bak2. The guard is thus consulted for each backup name tried, not just the one
  // used.
  EXPECT_EQ(seen, (std::vector<std::string>{target, target + ".bak", target, target + ".bak",
                                            target + ".bak2"}));
  EXPECT_FALSE(session.ErrorMessage);
}

// The count-then-fail loop over the save: the old sidecar and its copy are
// whole or absent, the new one whole or absent, and no temporary is left.
TEST_F(SaveDraftTest, EveryStepFailedOrKilledLeavesOldOrNew) {
  support::testing::ScratchFolder scratch;
  // The first function prepares a folder with an input and an old sidecar; the second performs the
  // save through the given file system layer, where the steps are counted and made to fail.
  support::testing::CountThenFail(
      scratch / "w",
      [](const std::string& folder) {
        support::testing::WriteBytes(folder + "/pts.csv", kPtsCsv);
        support::testing::WriteBytes(folder + "/pts.csv.acrs", kZone9Sidecar);
      },
      [](const std::string& folder, support::FileSystem& layer) {
        // A new session for each run, so no draft, path or message is carried over from a run that
        // was cut short.
        FakeTransformer engine;
        FileConversionSession s(engine);
        // The path is set directly instead of calling LoadFile, which keeps reading the input out
        // of the steps being tested.
        s.InputFilePath = folder + "/pts.csv";
        s.Draft.Datum = "JGD2011";
        s.Draft.Epoch = "2011";
        // The layer has to be in place before the save, or the save would use the real file system
        // and no step could fail.
        s.SetFileSystem(layer);
        s.SaveDraftAsSidecar();
      });
}

TEST_F(SaveDraftTest, NoOldSidecarNoBackup) {
  ::unlink((dir / "pts.csv.acrs").c_str());
  // With the old sidecar removed, the save has nothing to keep, so the message ends at the path
  // without naming a backup.
  session.SaveDraftAsSidecar();
  // The slash binds tighter than the plus, so the folder and name are joined into a path first and
  // then appended to the text.
  EXPECT_EQ(WithoutTime(session.LogMessages.back()),
            "追加情報を補足ファイルとして保存: " + dir / "pts.csv.acrs");
  // Just the CSV and the new sidecar: a backup or a leftover temporary would make it three.
  EXPECT_EQ(support::testing::NamesIn(dir.Path()).size(), 2u);
}

// The chosen JGD2024 variant is written into the sidecar's note, so the choice can still be read
// from the file.
TEST_F(SaveDraftTest, VariantNoteOfJgd2024) {
  session.Draft.Datum = "JGD2024";
  session.Draft.Variant = "jgd2024c";
  session.SaveDraftAsSidecar();
  const auto saved = geodata::CrsSidecarIO::Decode(support::AsBytes(dir.Read("pts.csv.acrs")));
  EXPECT_EQ(saved.Note, "Tovrel 補正系: jgd2024c");

  // Saving again must also drop the note written a moment ago: the new sidecar is made from the
  // draft, not merged with the file it replaces.
  session.Draft.Variant = "jgd2024";  // the base datum itself carries no note
  session.SaveDraftAsSidecar();
  EXPECT_FALSE(geodata::CrsSidecarIO::Decode(support::AsBytes(dir.Read("pts.csv.acrs"))).Note);
}

// Checks the order of fallbacks when the input's folder cannot be written: the output folder is
// used if it is writable, and with no writable folder at all the save ends in an error message.
TEST_F(SaveDraftTest, ReadOnlyFoldersAreSkipped) {
  SessionFolder out;
  SessionFolder extra;
  // The input and extra folders become read-only. The output folder is opened to everyone, because
  // the code below runs without privileges and may not own it; the sidecar stays readable for the
  // same reason.
  const std::string inputFolder = dir.Path();
  ::chmod(inputFolder.c_str(), 0555);
  ::chmod(out.Path().c_str(), 0777);
  ::chmod(extra.Path().c_str(), 0555);
  ::chmod((dir / "pts.csv.acrs").c_str(), 0644);
  // A privileged user may write to folders whatever their mode, so the saves have to run
  // unprivileged. The checks inside return a different number for each failure, which the
  // EXPECT_EQ after the run reports; 0 means all held.
  const auto result = support::testing::RunUnprivileged([&]() -> int {
    FakeTransformer e;
    FileConversionSession s(e);
    s.InputFilePath = input;
    s.Draft.Datum = "JGD2011";
    s.OutputFolder = out.Path();
    s.SaveDraftAsSidecar();
    // The input's folder refuses the write, so the sidecar lands in the output folder under the
    // same name.
    if (s.SavedSidecarPath != out / "pts.csv.acrs") return 1;
    // No backup is mentioned: the output folder had no sidecar of that name, and the one beside
    // the input is left alone.
    if (WithoutTime(s.LogMessages.back()) !=
        "追加情報を補足ファイルとして保存: " + out / "pts.csv.acrs")
      return 2;
    if (::access((out / "pts.csv.acrs").c_str(), F_OK) != 0) return 3;

    // All three places are closed to this session: the input's folder, the same folder given as
    // output, and the extra folder passed as an argument.
    FileConversionSession none(e);
    none.InputFilePath = input;
    none.Draft.Datum = "JGD2011";
    none.OutputFolder = inputFolder;
    // A failed save must leave the user's entries as they were, so they can be saved again
    // elsewhere.
    const auto draft = none.Draft;
    none.SaveDraftAsSidecar(extra.Path());
    if (none.ErrorMessage != "補足ファイルを保存できませんでした（書き込める場所がありません）")
      return 4;
    if (none.SavedSidecarPath) return 5;
    if (!(none.Draft == draft)) return 6;
    return 0;
  });
  ::chmod(inputFolder.c_str(), 0700);
  // The folder's mode is restored before this point, so it can be emptied again even when the test
  // is skipped. An empty result means the checks never ran, which is a skip and not a failure.
  if (!result) GTEST_SKIP() << "privileges cannot be dropped";
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(dir.Read("pts.csv.acrs"),
            kZone9Sidecar);  // the read-only folder's sidecar is untouched
}

// The folder passed in is writable, yet nothing is saved, because the sidecar's name comes from
// the input. The call is silent: no path, no error and no log line.
TEST_F(SaveDraftTest, WithoutAnInputNothingHappens) {
  FileConversionSession s(engine);
  s.SaveDraftAsSidecar(dir.Path());
  EXPECT_FALSE(s.SavedSidecarPath);
  EXPECT_FALSE(s.ErrorMessage);
  EXPECT_TRUE(s.LogMessages.empty());
}

TEST_F(SaveDraftTest, GuardRefusalOfAnotherKindReachesTheCaller) {
  // Throws only for writes, and with a type that does not stand for a file error.
  support::FileAccessGuard::SetHook([](const std::string&, bool w) {
    if (w) throw std::invalid_argument("not allowed");
  });
  // An unwritable folder is handled by trying the next one, but this exception must pass through
  // unchanged, not be turned into ErrorMessage.
  EXPECT_THROW(session.SaveDraftAsSidecar(), std::invalid_argument);
  support::FileAccessGuard::SetHook({});
  // The refusal comes before the old sidecar is moved or replaced, so it still has its first
  // content.
  EXPECT_EQ(dir.Read("pts.csv.acrs"), kZone9Sidecar);
}

// ---- Output sidecar preview ---------------------------------------------------------

TEST_F(SessionSheetTest, OutputSidecarPreviewOfACsvOutput) {
  const std::string path = dir.Write("pts.csv", kPtsCsv);
  dir.Sidecar("pts.csv", kZone9Sidecar);
  session.LoadFile(path, false);
  session.MainOutputRef = kJgd2011Zone9;
  // Each row names where its value comes from. The epoch follows from the output datum and the
  // height basis from the CSV format; neither is entered by the user. JGD2011 plane zone n has
  // EPSG code 6668 + n, hence 6677 for zone 9.
  EXPECT_EQ(
      session.OutputSidecarPreview(),
      (std::vector<SidecarStatusRow>{
          {"座標参照系", "JGD2011 / plane_rectangular / 9系（EPSG:6677）", "出力座標系", false},
          {"軸の順序・単位", "north,east / m", "書き出した並び", false},
          {"高さの基準", "ellipsoidal", "形式の規則（CSV は 楕円体高）", false},
          {"元期（成果の世代）", "測地成果 2011", "出力座標系の測地系から", false},
          {"文字コード", "UTF-8", "出力文字コード", false},
          {"備考（note）", "Tovrel で書き出し・入力座標系ほか（自動）", "自動", false},
      }));
  // The survey date and height revision get no rows of their own; they are appended to the epoch
  // row. A note typed by the user replaces the automatic text, and its source changes with it.
  session.SurveyDate = "2024-04-01";
  session.HeightRev = "2011";
  session.SidecarNote = "メモ";
  const auto rows = session.OutputSidecarPreview();
  EXPECT_EQ(rows[3].Value, "測地成果 2011・観測日 2024-04-01・標高成果 2011");
  EXPECT_EQ(rows.back(), (SidecarStatusRow{"備考（note）", "メモ", "入力", false}));
}

// ---- Previews ----------------------------------------------------------------------

TEST_F(SessionSheetTest, PreviewOfAReaderInputShowsFiftyFeatures) {
  FakeReaders readers;
  geodata::GeoFeatureSet set = testing::PointSet(59);
  // The line goes in front of the 59 points, making 60 features. That is ten over the preview's
  // limit and puts the line in row 0 and P1 in row 1.
  set.Features.insert(set.Features.begin(), testing::LineFeature("道路", 12));
  set.Features[0].Layer = "roads";
  set.Features[0].Attributes.Set("種別", "国道");
  set.Headers = {"種別"};
  readers.Use(GeoFileFormat::Gfs, set);
  session.LoadFile(dir.Write("a.gfs.json", "{}"), false);
  ASSERT_FALSE(session.ErrorMessage);
  EXPECT_FALSE(session.PreviewUsesSourceFields());
  // The fixed columns come first, then the attribute headers of the set.
  EXPECT_EQ(session.PreviewHeaders(),
            (std::vector<std::string>{"点名", "緯度", "経度", "高さ", "レイヤ", "種別"}));
  const auto rows = session.PreviewRows();
  ASSERT_EQ(rows.size(), 50u);
  // A line takes a single row: its name carries the kind and the number of vertices, and one
  // position stands for the whole. Coordinates are written with nine decimals, and a missing
  // height stays empty.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"道路（線 12頂点）", "35.000000000", "139.000000000",
                                               "", "roads", "国道"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"P1", "35.001000000", "139.001000000", "", "", ""}));
  // The limit of 50 applies to the table alone; the map receives all 60 features.
  EXPECT_EQ(session.InputFeatureSetForMap().Features.size(), 60u);
}

// The 60 rows exceed the limit used for reader inputs, which shows that a CSV preview is not cut.
TEST_F(SessionSheetTest, PreviewOfACsvShowsEveryRowAsWritten) {
  std::string text = "点名,X,Y\n";
  for (int i = 0; i < 60; ++i)
    text += "P" + std::to_string(i) + ",-35000.50," + std::to_string(5000 + i) + "\n";
  dir.Sidecar("pts.csv", kZone9Sidecar);
  session.LoadFile(dir.Write("pts.csv", text), false);
  EXPECT_TRUE(session.PreviewUsesSourceFields());
  EXPECT_EQ(session.PreviewHeaders(), (std::vector<std::string>{"点名", "X", "Y"}));
  const auto rows = session.PreviewRows();
  ASSERT_EQ(rows.size(), 60u);
  // The preview keeps the text of the cell, so the trailing zero of -35000.50 remains. The map set
  // below holds the same cell as the number -35000.5.
  EXPECT_EQ(rows[59], (std::vector<std::string>{"P59", "-35000.50", "5059"}));
  const auto map = session.InputFeatureSetForMap();
  ASSERT_EQ(map.Features.size(), 60u);
  const auto point = map.Features[0].PointRecord();
  ASSERT_TRUE(point);
  EXPECT_EQ(point->X, -35000.5);
  EXPECT_EQ(point->Y, 5000.0);
  EXPECT_EQ(point->Name, "P0");
}

// No file is loaded: the labels depend on the reference alone. X is north in a Japanese plane
// system, whereas UTM conventionally puts the easting first, so its labels name the direction and
// avoid X and Y.
TEST_F(SessionSheetTest, ColumnLabelsFollowTheInputReference) {
  EXPECT_EQ(session.NorthColumnLabel(), "緯度列（北）");
  EXPECT_EQ(session.EastColumnLabel(), "経度列（東）");
  session.UserInputRef = kJgd2011Zone9;
  EXPECT_EQ(session.NorthColumnLabel(), "X列（北）");
  EXPECT_EQ(session.EastColumnLabel(), "Y列（東）");
  session.UserInputRef = {Datum::Wgs84, Zone::Utm(54)};
  EXPECT_EQ(session.NorthColumnLabel(), "北の列（northing）");
  EXPECT_EQ(session.EastColumnLabel(), "東の列（easting）");
}

TEST_F(SessionSheetTest, MissingColumnsAreNamedByTheReference) {
  // Headers a and b match no known column name, so nothing is chosen automatically.
  session.LoadFile(dir.Write("a.csv", "a,b\n1,2\n"), false);
  EXPECT_EQ(session.CsvColumnsMissingError(), "緯度・経度の列を選択してください");
  session.UserInputRef = kJgd2011Zone9;
  EXPECT_EQ(session.CsvColumnsMissingError(), "X列・Y列を選択してください");
  // A mesh code gives a position by itself, so one column replaces the pair. The message follows
  // the current state, without loading the file again.
  session.Columns.MeshCode = "a";
  EXPECT_EQ(session.CsvColumnsMissingError(), std::nullopt);
}

// The column names are built from the datum and zone and then looked up in the headers. No
// reference, an automatic zone, or a zone the headers do not carry all give no result.
TEST(OutputColumnsForTest, FindsTheColumnsOfEachReferenceKind) {
  const std::vector<std::string> headers = {"p", "JGD2011(9系)_X", "JGD2011(9系)_Y"};
  const auto fixed = FileConversionSession::OutputColumnsFor(kJgd2011Zone9, headers);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(*fixed,
            (OutputColumns{"JGD2011(9系)_X", "JGD2011(9系)_Y", std::nullopt, std::nullopt}));
  EXPECT_FALSE(FileConversionSession::OutputColumnsFor(std::nullopt, headers));
  EXPECT_FALSE(
      FileConversionSession::OutputColumnsFor(CoordRef{Datum::Jgd2011, Zone::JpAuto}, headers));
  EXPECT_FALSE(
      FileConversionSession::OutputColumnsFor(CoordRef{Datum::Jgd2011, Zone::Jp(10)}, headers));
  // Auto-zone columns need their zone-number column.
  const std::vector<std::string> autoHeaders = {"JGD2011(Auto系)_X", "JGD2011(Auto系)_Y"};
  EXPECT_FALSE(FileConversionSession::OutputColumnsFor(kJgd2011Zone9, autoHeaders));
}

// ---- Reading an input ---------------------------------------------------------------

TEST(InputFileTest, ReadsRegularFilesWholeAndRefusesTheRest) {
  SessionFolder dir;
  // The letters placed every 97 bytes run through all 26 before repeating, so the pattern has a
  // period of 97 * 26 = 2522 bytes. A block lost, repeated or swapped at a power-of-two size would
  // not line up with it.
  std::string big(300000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  const std::string path = dir.Write("big.csv", big);
  const support::Bytes bytes = ReadInputFile(path);
  EXPECT_EQ(support::AsChars(bytes), big);
  // An empty regular file is a valid input and gives no bytes; it is not an error.
  EXPECT_TRUE(ReadInputFile(dir.Write("empty.csv", "")).empty());

  // Opening a pipe for reading normally waits until someone writes to it. The call has to refuse
  // it at once, or this test would hang.
  const std::string fifo = dir.Fifo("pipe.csv");
  try {
    ReadInputFile(fifo);
    ADD_FAILURE() << "a pipe was read";
  } catch (const support::IOException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read the file: " + fifo);
  }
  // Devices and folders are refused like the pipe, while a path that does not exist reports the
  // system's own error.
  EXPECT_THROW(ReadInputFile("/dev/null"), support::IOException);
  EXPECT_THROW(ReadInputFile(dir.Path()), support::IOException);
  EXPECT_THROW(ReadInputFile(dir / "missing.csv"), std::system_error);
}

// A file of more than 64 MiB is read in stretches side by side; each 8-byte
// word holds its own offset, so a stretch read to the wrong place shows.
TEST(InputFileTest, LargeFilesComeWholeAndInOrder) {
  SessionFolder dir;
  // Just over 66 MiB, and 12345 leaves a remainder of 1 when divided by 8, so the size is not a
  // whole number of words and the end of the last stretch is uneven.
  const std::size_t size = (std::size_t{64} << 20) + 2 * 1024 * 1024 + 12345;
  std::string text(size, '\0');
  // The condition keeps the last 8-byte copy inside the string; the single byte left over stays
  // zero.
  for (std::size_t at = 0; at + 8 <= size; at += 8) std::memcpy(text.data() + at, &at, 8);
  const std::string path = dir.Write("large.geojson", text);
  const support::Bytes bytes = ReadInputFile(path);
  // Stops here on a wrong size, so the comparison below deals only with content.
  ASSERT_EQ(bytes.size(), size);
  // Plain char may be signed, so a byte such as 0xFF could compare as -1 against 255; the cast
  // puts both sides in the same range.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), text.begin(), text.end(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

}  // namespace
}  // namespace session
