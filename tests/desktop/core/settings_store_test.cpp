/*
 * Tests loading and saving of settings.json against real files in a scratch folder. Load lays the
 * file over the defaults and remembers a failure, which LoadNotice and LoadError report. Save
 * writes the members out and, after a failed load, first copies the original aside. Because the
 * store is static, that memory passes from Load to the next Save, and the order of the two calls
 * matters. Changes in the save state arrive through the notifier, and TakeNotice gives the text
 * for the user.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QObject>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "desktop/core/AppSettings.h"
#include "desktop/core/SettingsStore.h"
#include "desktop/support/DesktopFolder.h"

namespace {

using desktop::AppSettings;
using desktop::SettingsStore;
using support::testing::ReadBytes;
using support::testing::WriteBytes;

// Compared byte for byte with what Save writes, so the order of members, the two-space indent and
// the lack of a final newline all count. LastFolder does not appear because it is unset by
// default. A new setting or a changed default has to be entered here too.
const char* const kDefaultFile =
    "{\n"
    "  \"CoordinateDisplayMode\": \"DMS\",\n"
    "  \"GeoidModel\": \"2024\",\n"
    "  \"Pos2JgdVersion\": \"\",\n"
    "  \"MapMode\": \"conversion\",\n"
    "  \"SimulationPresetId\": \"p13\",\n"
    "  \"MapSecondDatum\": \"jgd2011\",\n"
    "  \"MapSecondZone\": \"geographic\",\n"
    "  \"MapTrackingEnabled\": true,\n"
    "  \"MapStyleIndex\": 0,\n"
    "  \"MapMaxItems\": 512,\n"
    "  \"LatLonDecimals\": 8,\n"
    "  \"XyDecimals\": 3,\n"
    "  \"DefaultZone\": 12,\n"
    "  \"WriteSidecar\": true,\n"
    "  \"Theme\": \"Default\",\n"
    "  \"DxfXAxisNorth\": true,\n"
    "  \"OutputSidecarDefaults\": {}\n"
    "}";

const char* const kLoadErrorPrefix = "[ERROR] 設定の読み込みに失敗（既定の設定で始めます）: ";

// Adds to the folder fixture a count of the save state signals and helpers for the settings file
// and its set-aside copies.
class SettingsStoreTest : public desktop::testing::DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    connection_ = QObject::connect(&SettingsStore::Notifier(), &desktop::SettingsNotifier::SaveStateChanged,
                                   [this] { ++saveStateChanges_; });
  }
  void TearDown() override {
    // The lambda holds this and was connected without a context object, so Qt would not drop the
    // connection when the fixture goes away. Left connected, a later signal would write into a
    // destroyed object.
    QObject::disconnect(connection_);
    DesktopFolder::TearDown();
  }

  std::string File() const { return *this / "settings.json"; }
  std::string LoadNoticeFor(const std::string& reason) const {
    return "設定ファイルを読めなかったので、既定の設定で始めました（" + File() + ": " + reason +
           "）。元のファイルは、次に設定を保存するときに settings.json.corrupt-<日時> として同じフォルダに残します。";
  }
  // The copies carry a timestamp the tests cannot predict, so they are found by prefix. The
  // directory order is unspecified; use front() only when there is a single copy.
  std::vector<std::string> CorruptCopies() const {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(D())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("settings.json.corrupt-")) copies.push_back(entry.path().string());
    }
    return copies;
  }

  int saveStateChanges_ = 0;

 private:
  QMetaObject::Connection connection_;
};

TEST_F(SettingsStoreTest, FirstSaveWritesEveryMemberButLastFolder) {
  const auto settings = SettingsStore::Load();
  EXPECT_FALSE(SettingsStore::LoadNotice().has_value());
  EXPECT_TRUE(SettingsStore::Save(*settings));
  EXPECT_EQ(ReadBytes(File()), kDefaultFile);
  // A save that succeeds with no earlier failure changes nothing the user should hear about, so
  // there is no signal, notice or log line.
  EXPECT_EQ(saveStateChanges_, 0);
  EXPECT_FALSE(SettingsStore::TakeNotice().has_value());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(SettingsStoreTest, PartialFileLoadsOverDefaultsAndSavesInFull) {
  WriteBytes(File(), R"({"GeoidModel": "2011"})");
  const auto settings = SettingsStore::Load();
  EXPECT_EQ(settings->GeoidModel(), "2011");
  ASSERT_TRUE(SettingsStore::Save(*settings));
  std::string expected = kDefaultFile;
  // The six characters replaced are the four digits and their quotes. Members that the file did
  // not name are written with their defaults.
  expected.replace(expected.find("\"2024\""), 6, "\"2011\"");
  EXPECT_EQ(ReadBytes(File()), expected);
  EXPECT_TRUE(CorruptCopies().empty());
}

TEST_F(SettingsStoreTest, TextsAreEscapedToAsciiAndLoadBack) {
  AppSettings settings;
  settings.SetLastFolder("/tmp/日本<&>");
  ASSERT_TRUE(SettingsStore::Save(settings));
  const std::string withFolder = ReadBytes(File());
  EXPECT_NE(withFolder.find("  \"WriteSidecar\": true,\n"
                            "  \"LastFolder\": \"/tmp/\\u65E5\\u672C\\u003C\\u0026\\u003E\",\n"
                            "  \"Theme\": \"Default\",\n"),
            std::string::npos)
      << withFolder;

  // a"b'c+d`e\f, a tab, U+0001, U+007F and U+1F600.
  settings.SetTheme("a\"b'c+d`e\\f\t\x01\x7F\xF0\x9F\x98\x80");
  desktop::SidecarDefaults dxf;
  dxf.SurveyDate = "2024-01-01";
  dxf.WritesSidecar = false;
  desktop::SidecarDefaults csv;
  csv.Note = "メモ";
  settings.OutputSidecarDefaults.Set("dxf", dxf);
  settings.OutputSidecarDefaults.Set("csv", csv);
  ASSERT_TRUE(SettingsStore::Save(settings));
  const std::string text = ReadBytes(File());
  EXPECT_NE(text.find(R"(  "Theme": "a\u0022b\u0027c\u002Bd\u0060e\\f\t\u0001\u007F\uD83D\uDE00",)"), std::string::npos)
      << text;
  // Entries keep the order in which they were set, dxf before csv. Empty texts are written out,
  // but WritesSidecar appears only where it was given a value, so csv has none.
  EXPECT_NE(text.find("  \"OutputSidecarDefaults\": {\n"
                      "    \"dxf\": {\n"
                      "      \"SurveyDate\": \"2024-01-01\",\n"
                      "      \"HeightRev\": \"\",\n"
                      "      \"Note\": \"\",\n"
                      "      \"WritesSidecar\": false\n"
                      "    },\n"
                      "    \"csv\": {\n"
                      "      \"SurveyDate\": \"\",\n"
                      "      \"HeightRev\": \"\",\n"
                      "      \"Note\": \"\\u30E1\\u30E2\"\n"
                      "    }\n"
                      "  }\n"
                      "}"),
            std::string::npos)
      << text;
  for (const std::string& bytes : {withFolder, text}) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the comparison.
    for (const char c : bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
  const auto loaded = SettingsStore::Load();
  EXPECT_TRUE(loaded->SameValues(settings));
  EXPECT_FALSE(SettingsStore::LoadNotice().has_value());
}

// Files that do not load: defaults, one ERROR line and the load notice; the
// file stays as it was until the next save copies it aside.
TEST_F(SettingsStoreTest, BrokenFilesLoadDefaultsWithOneErrorAndANotice) {
  // Wrong types, broken syntax and wrong top-level values all count as failures. Whole numbers
  // must be written plainly, so 1.0 and 1e2 are refused, and they must fit 32 bits: -2147483649 is
  // one below the lowest value. The last text nests 100000 arrays and has to end in an ordinary
  // load error.
  const std::vector<std::string> contents = {
      R"({"MapMaxItems": "512"})", R"({"MapMaxItems": 1.0})", R"({"MapMaxItems": 1e2})",
      R"({"MapMaxItems": 4294967296})", R"({"MapMaxItems": -2147483649})", R"({"WriteSidecar": 1})",
      R"({"a":1,})", R"({/*c*/})", "", "[1]", R"({"OutputSidecarDefaults": {"dxf": {"WritesSidecar": "no"}}})",
      std::string(100000, '[')};
  const std::string prefix = "設定ファイルを読めなかったので、既定の設定で始めました（" + File() + ": ";
  const std::string suffix =
      "）。元のファイルは、次に設定を保存するときに settings.json.corrupt-<日時> として同じフォルダに残します。";
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 40));
    // The log grows over the whole loop, so each round compares with its own starting count.
    const std::size_t linesBefore = LogLines().size();
    WriteBytes(File(), content);
    const auto settings = SettingsStore::Load();
    EXPECT_TRUE(settings->SameValues(AppSettings()));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_TRUE(lines.back().starts_with(kLoadErrorPrefix)) << lines.back();
    const auto notice = SettingsStore::LoadNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->starts_with(prefix)) << *notice;
    EXPECT_TRUE(notice->ends_with(suffix)) << *notice;
    // The reason between prefix and suffix depends on the content. Its wording is left open, but
    // it must not be empty.
    EXPECT_GT(notice->size(), prefix.size() + suffix.size());
    EXPECT_EQ(ReadBytes(File()), content);
  }
}

TEST_F(SettingsStoreTest, NullFileGivesTheNoticeWithoutAnError) {
  WriteBytes(File(), " null ");
  EXPECT_TRUE(SettingsStore::Load()->SameValues(AppSettings()));
  // A file holding just null is valid JSON without any settings, so the user gets the notice but
  // the log gets no ERROR line.
  EXPECT_EQ(SettingsStore::LoadNotice(), LoadNoticeFor("null"));
  EXPECT_EQ(SettingsStore::LoadError(), "null");
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(SettingsStoreTest, UnknownAndMiscasedNamesAreIgnored) {
  // Names must match exactly: "geoidmodel" does not set GeoidModel. A UTF-8 byte order mark before
  // the object is accepted.
  for (const char* content : {R"({"IsDms": false, "geoidmodel": "2011", "Geoid": 1})", "{}", "\xEF\xBB\xBF{}"}) {
    WriteBytes(File(), content);
    EXPECT_TRUE(SettingsStore::Load()->SameValues(AppSettings())) << content;
    EXPECT_FALSE(SettingsStore::LoadNotice().has_value());
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(SettingsStoreTest, RepeatedMemberTakesTheLastValue) {
  // The second XyDecimals wins over the first. The MapStyleIndex value is the lowest a 32-bit
  // integer can hold and still loads.
  WriteBytes(File(), R"({"XyDecimals": 1, "XyDecimals": 4, "MapStyleIndex": -2147483648})");
  const auto settings = SettingsStore::Load();
  EXPECT_EQ(settings->XyDecimals(), 4);
  EXPECT_EQ(settings->MapStyleIndex(), -2147483648);
}

TEST_F(SettingsStoreTest, WhatIsNoRegularFileLoadsDefaultsSilently) {
  const auto expectSilentDefaults = [&] {
    EXPECT_TRUE(SettingsStore::Load()->SameValues(AppSettings()));
    EXPECT_FALSE(SettingsStore::LoadNotice().has_value());
    EXPECT_TRUE(LogLines().empty());
  };
  expectSilentDefaults();  // missing
  std::filesystem::create_directory(File());
  expectSilentDefaults();
  // Each kind of file takes the same path, so the previous one has to be removed first.
  std::filesystem::remove(File());
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);  // nobody writes: a read would block
  expectSilentDefaults();
  std::filesystem::remove(File());
  std::string big(16 * 1024 * 1024 + 1, ' ');
  big.front() = '{';
  big.back() = '}';
  WriteBytes(File(), big);
  expectSilentDefaults();
}

// Follows a broken file through its rescue: the failed load leaves it in place, the next save
// copies it aside with its bytes intact and then writes the new settings.
TEST_F(SettingsStoreTest, SaveAfterAFailedLoadKeepsTheOriginalAside) {
  const std::string original = R"({"MapMaxItems": "512"})";
  WriteBytes(File(), original);
  const auto settings = SettingsStore::Load();
  ASSERT_TRUE(SettingsStore::LoadNotice().has_value());

  ASSERT_TRUE(SettingsStore::Save(*settings));
  EXPECT_EQ(ReadBytes(File()), kDefaultFile);
  const auto copies = CorruptCopies();
  ASSERT_EQ(copies.size(), 1u);
  const std::string& copy = copies.front();
  EXPECT_TRUE(std::regex_match(copy, std::regex(".*/settings\\.json\\.corrupt-\\d{8}-\\d{6}"))) << copy;
  EXPECT_EQ(ReadBytes(copy), original);
  // The copy can be read and written by its owner alone.
  EXPECT_EQ(support::testing::ModeOf(copy), 0600u);
  EXPECT_EQ(LinesStartingWith("[WARN] "),
            std::vector<std::string>{"[WARN] 設定ファイルが壊れていたので、元のファイルを残してから保存しました: " + copy});
  // The save succeeded, but it produced a notice, and that counts as a change of the save state.
  EXPECT_EQ(saveStateChanges_, 1);
  EXPECT_EQ(SettingsStore::TakeNotice(), "設定ファイルが壊れていて読めなかったので、既定の設定で始めました（" + File() +
                                             "）。元のファイルは " + copy + " に残しました。");
  // This notice is handed out once; the first TakeNotice uses it up.
  EXPECT_FALSE(SettingsStore::TakeNotice().has_value());

  // The next save finds nothing to keep.
  ASSERT_TRUE(SettingsStore::Save(*settings));
  // The first save cleared the remembered load failure. Otherwise this save would set aside the
  // good file just written.
  EXPECT_EQ(CorruptCopies().size(), 1u);
  EXPECT_EQ(saveStateChanges_, 1);
}

TEST_F(SettingsStoreTest, FailedSavesNoticeUntilASaveSucceeds) {
  // A directory in the file's place makes the save fail even for root, whom permission bits would
  // not stop.
  std::filesystem::create_directory(File());
  const AppSettings settings;
  const std::string prefix = "設定を保存できませんでした（" + File() + ": ";
  const std::string suffix = "）。変えた設定はこの起動の間だけ使います。";
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_FALSE(SettingsStore::Save(settings));
    EXPECT_EQ(saveStateChanges_, attempt);
    ASSERT_TRUE(SettingsStore::LastSaveError().has_value());
    // A notice about a failed save is not used up by taking it; it stays until a save succeeds.
    for (int call = 0; call < 2; ++call) {
      const auto notice = SettingsStore::TakeNotice();
      ASSERT_TRUE(notice.has_value());
      EXPECT_EQ(*notice, prefix + *SettingsStore::LastSaveError() + suffix);
    }
  }
  EXPECT_EQ(LinesStartingWith("[ERROR] 設定の保存に失敗: ").size(), 2u);
  EXPECT_EQ(LogLines().size(), 2u);

  std::filesystem::remove(File());
  EXPECT_TRUE(SettingsStore::Save(settings));
  // Two failures gave two signals, and the recovery gives the third, so a listener can take its
  // message down.
  EXPECT_EQ(saveStateChanges_, 3);
  EXPECT_FALSE(SettingsStore::LastSaveError().has_value());
  EXPECT_FALSE(SettingsStore::TakeNotice().has_value());
  EXPECT_EQ(ReadBytes(File()), kDefaultFile);
}

TEST_F(SettingsStoreTest, NullMembersKeepUsableValues) {
  // Null is no error, unlike a value of the wrong type. The texts keep their defaults and
  // LastFolder stays unset. A null entry such as dxf is dropped, whereas csv is an object and
  // stays as an entry with default members.
  WriteBytes(File(), R"({"Pos2JgdVersion": null, "LastFolder": null, "MapSecondZone": null, "GeoidModel": null,
                        "OutputSidecarDefaults": {"dxf": null, "csv": {"Note": null, "WritesSidecar": null}}})");
  const auto settings = SettingsStore::Load();
  EXPECT_FALSE(SettingsStore::LoadNotice().has_value());
  EXPECT_EQ(settings->Pos2JgdVersion(), "");
  EXPECT_FALSE(settings->LastFolder().has_value());
  EXPECT_EQ(settings->MapSecondZone(), "geographic");
  EXPECT_EQ(settings->GeoidModel(), "2024");
  ASSERT_EQ(settings->OutputSidecarDefaults.Entries().size(), 1u);
  EXPECT_EQ(*settings->OutputSidecarDefaults.Find("csv"), desktop::SidecarDefaults{});

  WriteBytes(File(), R"({"OutputSidecarDefaults": null})");
  EXPECT_TRUE(SettingsStore::Load()->OutputSidecarDefaults.Empty());
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
