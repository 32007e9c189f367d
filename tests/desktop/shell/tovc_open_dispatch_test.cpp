/*
 * Feeds hand-over JSON to the main window's view model and compares the recorded calls that
 * follow. Each Apply clears the fakes' log, builds a document around the command, dispatches it
 * and leaves the resulting calls in order. RoutingTest replaces the views with recorders to check
 * which view gets what, while HandlersTest runs the real views over fake screens. FileListTest
 * adds a callback that receives file lists. Work put off by the views runs when a test advances
 * the fake timers.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/results/HandoverMembers.h"
#include "desktop/results/TovcFileListViewModel.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/support/DesktopFolder.h"
#include "desktop/support/EventLoop.h"
#include "desktop/support/FakeScreens.h"
#include "desktop/support/FakeTimers.h"
#include "desktop/support/HandoverJson.h"
#include "support/scratch_folder.h"

namespace desktop {
namespace {

using formats::JsonNode;
using M = HandoverMembers;

// The shell with every view that the dispatch chooses replaced by a record
// of the call: the hand-over object and the request show up by their "tag".
class RecordingShell : public MainWindowViewModel {
 public:
  using MainWindowViewModel::MainWindowViewModel;

  void ShowSpot(const JsonNode& handover, const std::string& command, const JsonNode& request) override {
    Record("ShowSpot(" + Tag(handover) + "," + command + "," + Tag(request) + ")");
  }
  void ShowQuakeMax(const JsonNode& handover) override { Record("ShowQuakeMax(" + Tag(handover) + ")"); }
  void ShowHeatmap(const std::optional<std::string>& image) override {
    // A missing image is recorded as "none", which keeps it apart from an image with an empty
    // name.
    Record("ShowHeatmap(" + image.value_or("none") + ")");
  }
  void ShowMeasure(const JsonNode& handover) override { Record("ShowMeasure(" + Tag(handover) + ")"); }
  void ShowGeometry(const JsonNode& handover, const std::string& folder, const JsonNode& request) override {
    Record("ShowGeometry(" + Tag(handover) + "," + folder + "," + Tag(request) + ")");
  }
  void ShowDiff(const JsonNode& handover, const std::string& folder, const JsonNode& request) override {
    Record("ShowDiff(" + Tag(handover) + "," + folder + "," + Tag(request) + ")");
  }
  void OpenFiles(const JsonNode& handover, const std::string& folder, const JsonNode& request, bool convert) override {
    Record("OpenFiles(" + Tag(handover) + "," + folder + "," + Tag(request) + "," + (convert ? "convert" : "check") +
           ")");
  }
  void OpenList(const JsonNode& handover, const std::string& title, const std::string& folder) override {
    Record("OpenList(" + Tag(handover) + "," + title + "," + folder + ")");
  }
  bool LoadIntoFileConversion(const std::string& path, const std::vector<std::string>& labels, bool openEditor,
                              const std::optional<geodata::CoordRef>& inputRef) override {
    // The labels are recorded by their number alone, so a test cannot tell from this entry which
    // ones were passed.
    Record("LoadIntoFileConversion(" + path + "," + std::to_string(labels.size()) + " labels," +
           (openEditor ? "editor" : "no editor") + "," + (inputRef ? inputRef->Id() : "none") + ")");
    // Reports success, so the caller goes on as after a loaded file.
    return true;
  }
  void OpenPoint(const JsonNode& request) override { Record("OpenPoint(" + Tag(request) + ")"); }

  std::vector<std::string> calls;
  // What the next view raises instead of recording.
  std::optional<std::string> failure;

 private:
  // Objects are recognised by this member, since a JsonNode cannot be compared with an expected
  // text directly.
  static std::string Tag(const JsonNode& node) { return M::Text(node.Member("tag")); }
  void Record(std::string call) {
    // Thrown before the call is recorded, so a failing view leaves calls unchanged. The log names
    // this exception type ArgumentException.
    if (failure) throw std::invalid_argument(*failure);
    calls.push_back(std::move(call));
  }
};

// The shell over the recording fakes; the hand-over's "cwd" is a fresh
// folder $W. The main window's callbacks and the selected tab are recorded
// in the fakes' call log.
template <class Shell>
class DispatchTest : public testing::DesktopFolder {
 protected:
  void SetUp() override {
    DesktopFolder::SetUp();
    // The Qt application has to exist before the view model, which is a QObject, is built.
    testing::EnsureApplication();
    vm_ = std::make_unique<Shell>(screens_, timers_.Factory());
    // The conversion data counts as loaded unless a test says otherwise; without it a point is
    // refused.
    screens_.conversion->ready = true;
    vm_->OpenFileConversionWindow = [this] { screens_.log.push_back("OpenFileConversionWindow"); };
    // The signal reports a change, so selecting the tab that is already shown leaves no entry.
    // Tests therefore select another tab before they expect one.
    QObject::connect(vm_.get(), &MainWindowViewModel::SelectedTabChanged,
                     [this] { screens_.log.push_back("SelectedTab=" + std::to_string(vm_->SelectedTab())); });
  }

  const std::string& W() const { return work_.Path(); }
  // A file in $W, with its folders.
  void Touch(const std::string& name) {
    // Parent folders are made first, since an ofstream does not create them and would fail without
    // a word.
    std::filesystem::create_directories(std::filesystem::path(work_ / name).parent_path());
    std::ofstream(work_ / name) << "name,x,y\n";
  }

  // Dispatches the command with the result's members (JSON text without
  // braces) and the request's; the call log holds what followed.
  void Apply(const std::string& command, const std::string& members = "", const std::string& args = "{}") {
    // Cleared here, so Log() holds the calls of the latest Apply and what a test triggers after
    // it.
    screens_.log.clear();
    // With the members "tag":"H" and the command check this gives
    // {"tag":"H","open":{"version":1,"command":"check","cwd":"$W","args":{}}}. Without members the
    // comma is left out too, as JSON allows none there.
    const std::string json = "{" + members + (members.empty() ? "" : ",") + R"("open":{"version":1,"command":")" +
                             command + R"(","cwd":")" + W() + R"(","args":)" + args + "}}";
    // The document dies when Apply returns, so whatever a view keeps for later, such as a file
    // list or a timer's callback, must not refer into it.
    const auto document = testing::ParseJson(json);
    vm_->ApplyTovcOpen(document.Root());
  }
  std::vector<std::string>& Log() { return screens_.log; }
  // Formats a message to the user as the fake screens log it.
  static std::string Notice(const std::string& text) { return "ShowMessage(" + text + ", true)"; }

  support::testing::ScratchFolder work_;
  testing::FakeScreens screens_;
  testing::FakeTimers timers_;
  // Declared last and so destroyed first: the screens and timers it was given, and the log its
  // callbacks write to, outlive it.
  std::unique_ptr<Shell> vm_;
};

using RoutingTest = DispatchTest<RecordingShell>;

TEST_F(RoutingTest, EachCommandReachesItsView) {
  // One result and one request serve all commands, each view picking what it needs: "H" marks the
  // whole hand-over and "A" the request's arguments.
  const std::string result = R"("tag":"H","result":{"image":"m.png"})";
  const std::string args = R"({"tag":"A","positionals":["show","/d/A.csv.acrs"]})";
  const struct {
    std::string command;
    std::vector<std::string> calls;
  } cases[] = {
      {"check", {"OpenFiles(H," + W() + ",A,check)"}},
      {"convert", {"OpenFiles(H," + W() + ",A,convert)"}},
      {"point", {"OpenPoint(A)"}},
      {"geoid", {"ShowSpot(H,geoid,A)"}},
      {"inspect", {"ShowSpot(H,inspect,A)"}},
      {"quake_at", {"ShowSpot(H,quake_at,A)"}},
      {"quake_max", {"ShowQuakeMax(H)"}},
      {"quake_map", {"ShowHeatmap(m.png)"}},
      {"quake_list", {"ShowHeatmap(none)"}},
      {"measure", {"ShowMeasure(H)"}},
      {"geometry", {"ShowGeometry(H," + W() + ",A)"}},
      {"diff", {"ShowDiff(H," + W() + ",A)"}},
      {"acrs_show", {"LoadIntoFileConversion(/d/A.csv,0 labels,editor,none)"}},
      {"acrs_audit", {"OpenList(H,acrs audit の結果," + W() + ")"}},
      {"", {}},
      {"info", {}},
      {"list", {}},
  };
  for (const auto& c : cases) {
    // Starting from tab 0 makes the switch to tab 2 a change that is signalled, and lets an
    // unwanted switch show up for the other commands.
    vm_->SetSelectedTab(0);
    vm_->calls.clear();
    Apply(c.command, result, args);
    EXPECT_EQ(vm_->calls, c.calls) << c.command;
    const bool informationTab = c.command == "info" || c.command == "list";
    // info and list have no view of their own and just select a tab. The empty command does
    // nothing but is logged like the rest.
    EXPECT_EQ(Log(), informationTab ? std::vector<std::string>{"SelectedTab=2"} : std::vector<std::string>{})
        << c.command;
    EXPECT_EQ(LogLines().back(), "[INFO] tovc -open: " + c.command);
  }
  EXPECT_TRUE(LinesStartingWith("[ERROR]").empty());
}

TEST_F(RoutingTest, TheHeatmapViewGetsNoImageUnlessTheResultNamesOne) {
  // In turn: no result, a result without an image, an image that is a number, and a result that is
  // text instead of an object. None of them counts as a failure.
  for (const std::string members : {"", R"("result":{})", R"("result":{"image":5})", R"("result":"m.png")"}) {
    vm_->calls.clear();
    Apply("quake_map", members);
    EXPECT_EQ(vm_->calls, std::vector<std::string>{"ShowHeatmap(none)"}) << members;
  }
}

TEST_F(RoutingTest, AFailingViewIsLoggedAndShown) {
  vm_->failure = "結果が壊れています";
  // The three commands reach different views, so the handling of the exception is shared and not
  // part of one view. acrs_show needs its positionals to get as far as a view.
  for (const std::string command : {"measure", "check", "acrs_show"}) {
    Apply(command, "", R"({"positionals":["show","a.acrs"]})");
    const auto errors = LinesStartingWith("[ERROR] tovc -open の表示で例外: ");
    ASSERT_FALSE(errors.empty()) << command;
    // Errors of earlier rounds stay in the log, so the last one is compared.
    EXPECT_EQ(errors.back(), "[ERROR] tovc -open の表示で例外: ArgumentException: 結果が壊れています") << command;
    EXPECT_EQ(Log(), std::vector<std::string>{Notice("コマンドからの引き渡しを表示できませんでした: 結果が壊れています")})
        << command;
    EXPECT_EQ(screens_.conversion->Status(), "コマンドからの引き渡しを表示できませんでした: 結果が壊れています");
  }
}

// A final ".acrs" in upper or lower case is cut off and the rest is resolved against cwd. For
// "../x/./a.acrs" that gives the parent of $W plus "/x/a"; for ".acrs" nothing is left, so $W
// itself remains. "acrs" has no dot and stays a file name.
TEST_F(RoutingTest, SidecarShowOpensTheDataFileItDescribes) {
  const struct {
    std::string positionals;
    std::vector<std::string> calls;
  } cases[] = {
      {R"(["show","DATA/A.CSV.ACRS"])", {"LoadIntoFileConversion(" + W() + "/DATA/A.CSV,0 labels,editor,none)"}},
      {R"(["show","a.csv.Acrs"])", {"LoadIntoFileConversion(" + W() + "/a.csv,0 labels,editor,none)"}},
      {R"(["show","a.csv"])", {"LoadIntoFileConversion(" + W() + "/a.csv,0 labels,editor,none)"}},
      {R"(["show","../x/./a.acrs"])",
       {"LoadIntoFileConversion(" + std::filesystem::path(W()).parent_path().string() + "/x/a,0 labels,editor,none)"}},
      {R"(["show",".acrs"])", {"LoadIntoFileConversion(" + W() + ",0 labels,editor,none)"}},
      {R"(["show","acrs"])", {"LoadIntoFileConversion(" + W() + "/acrs,0 labels,editor,none)"}},
      {R"(["show"])", {}},
      {R"(["show",null])", {}},
      {R"([])", {}},
  };
  for (const auto& c : cases) {
    vm_->calls.clear();
    // Without a text in second place no view is called, and no error is raised either.
    Apply("acrs_show", "", R"({"positionals":)" + c.positionals + "}");
    EXPECT_EQ(vm_->calls, c.calls) << c.positionals;
  }
}

// The views themselves over the recording screens.
class HandlersTest : public DispatchTest<MainWindowViewModel> {
 protected:
  // "convert" of three files whose first is $W/a.csv with the entry's
  // members, written to $W/o/a.geojson.
  void Convert(const std::string& first, const std::string& options) {
    // Three entries, though b.csv and c.csv are not created by the tests here: the command opens
    // the first one and just counts the others.
    Apply("convert", R"("files":[{"file":"a.csv")" + first + R"(},{"file":"b.csv"},{"file":"c.csv"}])",
          R"({"options":)" + options + "}");
  }
  std::string Output() { return W() + "/o/a.geojson"; }
  // Wraps the list in a call because a macro such as EXPECT_EQ would split a bare braced list at
  // its commas.
  std::vector<std::string> Calls(std::initializer_list<std::string> calls) { return calls; }
};

TEST_F(HandlersTest, ConvertOpensTheFirstFileWithItsFormatReferencesAndOutput) {
  Touch("a.csv");
  // The output has to exist on disk, or the view would show the command's status in place of the
  // map data.
  Touch("o/a.geojson");
  // Starts away from tab 0 so that the final return to it is a change and gets logged.
  vm_->SetSelectedTab(2);
  // The unknown "foo" is dropped from the list and the other two references still go through,
  // wgs84 as a geographic one.
  const std::string first = R"(,"status":"ok","output":")" + Output() + R"(","outputCrs":"jgd2011:jp:9,foo,wgs84")";
  Convert(first, R"({"--to":"GeoJSON","--from":"jgd2024bd:jp:9"})");
  const std::string opened = "3 件中 1 件目を開きました（変換した結果の一覧は今後の版）";
  // The order matters: output settings come before the window opens, the file is loaded before its
  // reference is applied, and the output is mapped after that, so the status about the output is
  // the last one set.
  EXPECT_EQ(Log(), Calls({"SelectOutputFormat(geojson)",
                          "SyncOutputRefs(jgd2011|jp:9,wgs84|geographic)",
                          "OpenFileConversionWindow",
                          "LoadFile(" + W() + "/a.csv)",
                          "DraftDatum=JGD2024",
                          "DraftSystem=plane_rectangular",
                          "DraftZone=9",
                          "DraftVariant=jgd2024bd",
                          "ApplyDraft",
                          "MapDataWithOutput(" + Output() + ")",
                          "ShowFileConversion",
                          "SelectedTab=0",
                          "FileStatus(tovc が書き出したファイル: " + Output() + "（画面では書き出し直していません）)",
                          Notice(opened)}));
  // The map receives the very data that the file conversion screen made from the output.
  EXPECT_EQ(screens_.map->lastData, screens_.fileConversion->mapData);

  // The map data's message follows the status.
  screens_.fileConversion->mapDataMessage = "出力を読めません";
  Convert(first, "{}");
  EXPECT_EQ(screens_.fileConversion->Status(),
            "tovc が書き出したファイル: " + Output() + "（画面では書き出し直していません）。出力を読めません");
}

TEST_F(HandlersTest, ConvertChoosesOnlyAWritableFormatByItsStorageText) {
  // Upper and lower case are treated alike for ASCII letters alone: "KML" selects kml, but the
  // long s in "ſhapefile", which Unicode folding would turn into an s, matches nothing. A text
  // that selects nothing leaves the format as it was and the file opens all the same.
  Touch("a.csv");
  const struct {
    std::string to;
    std::optional<std::string> selected;
  } cases[] = {
      {R"("geojson")", "geojson"}, {R"("KML")", "kml"},  {R"("Shapefile")", "shapefile"},
      {R"("fgd")", std::nullopt},  {R"("xyz")", std::nullopt}, {R"("geo json")", std::nullopt},
      {R"("ſhapefile")", std::nullopt}, {R"(5)", std::nullopt},
  };
  for (const auto& c : cases) {
    Convert("", R"({"--to":)" + c.to + "}");
    const std::vector<std::string> expected =
        c.selected ? Calls({"SelectOutputFormat(" + *c.selected + ")"}) : Calls({});
    // With a selection the first entry is compared and the window must be the second; without one
    // the slice is empty and the window must come first.
    EXPECT_EQ(std::vector<std::string>(Log().begin(), Log().begin() + (c.selected ? 1 : 0)), expected) << c.to;
    EXPECT_EQ(Log()[c.selected ? 1 : 0], "OpenFileConversionWindow") << c.to;
  }
}

TEST_F(HandlersTest, WithoutItsOutputAConvertedFileShowsTheCommandsStatus) {
  Touch("a.csv");
  // The output is missing on disk in all four cases, even where the status is ok. An error text is
  // added in brackets, and a null error is left out.
  const struct {
    std::string first;
    std::string status;
  } cases[] = {
      {R"(,"status":"failed","error":"E")", "tovc の結果: failed（E）"},
      {R"(,"status":"ok","output":"o/a.geojson")", "tovc の結果: ok"},
      {R"(,"status":"skipped_exists","error":null)", "tovc の結果: skipped_exists"},
      {"", "tovc の結果: "},
  };
  for (const auto& c : cases) {
    Convert(c.first, "{}");
    EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)", "FileStatus(" + c.status + ")",
                            Notice("3 件中 1 件目を開きました（変換した結果の一覧は今後の版）")}))
        << c.first;
  }
  // A relative output is the command line's, like the input.
  Touch("o/a.geojson");
  // Resolved against cwd and tidied, so "o/./a.geojson" is shown as $W/o/a.geojson.
  Convert(R"(,"output":"o/./a.geojson")", "{}");
  EXPECT_EQ(screens_.fileConversion->Status(),
            "tovc が書き出したファイル: " + Output() + "（画面では書き出し直していません）");
}

TEST_F(HandlersTest, AResultWithoutItsFilesSaysSo) {
  // The input exists, so the notice comes from the shape of "files" and not from a missing file.
  Touch("a.csv");
  for (const std::string command : {"convert", "check"}) {
    for (const std::string members :
         {"", R"("files":[])", R"("files":["a.csv",null])", R"("files":{"file":"a.csv"})"}) {
      Apply(command, members);
      EXPECT_EQ(Log(), Calls({Notice("コマンドの結果にファイルがありません")})) << command << members;
    }
    // A missing input: the notice stays, and nothing of the result is shown.
    Apply(command, R"("files":[{"file":"gone.csv","output":")" + W() + R"("},{"file":"a.csv"}])");
    EXPECT_EQ(Log(), Calls({Notice("ファイルが見つかりません: " + W() + "/gone.csv")})) << command;
    // A folder is no file.
    Apply(command, R"("files":[{"file":"."}])");
    EXPECT_EQ(Log(), Calls({Notice("ファイルが見つかりません: " + W())})) << command;
  }
  // Elements that are no objects are skipped.
  Apply("convert", R"("files":[1,{"file":"a.csv"}])");
  // One object remains after the number is skipped, so no notice about several files appears; the
  // status text is empty because the entry names none.
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)", "FileStatus(tovc の結果: )"}));
}

TEST_F(HandlersTest, AnEntryWithoutItsFileTextFailsTheView) {
  // A null counts as absent, while a value of another type gets a message of its own.
  const struct {
    std::string entry;
    std::string message;
  } cases[] = {
      {R"({"file":5})", "files[0].file が文字列ではありません"},
      {R"({"file":null})", "files[0].file がありません"},
      {R"({"status":"ok"})", "files[0].file がありません"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"convert", "check"}) {
      Apply(command, R"("files":[)" + c.entry + "]");
      // The notice is the sole entry: the text is read before the window is opened or anything is
      // loaded.
      EXPECT_EQ(Log(), Calls({Notice("コマンドからの引き渡しを表示できませんでした: " + c.message)})) << c.entry;
      EXPECT_EQ(LinesStartingWith("[ERROR] tovc -open の表示で例外: ").back(),
                "[ERROR] tovc -open の表示で例外: ArgumentException: " + c.message);
    }
  }
  // The index in the message is the place in the JSON array, counting the skipped 0, so the entry
  // can be found in the file.
  Apply("convert", R"("files":[0,{"file":[]}])");
  EXPECT_EQ(Log(), Calls({Notice("コマンドからの引き渡しを表示できませんでした: files[1].file が文字列ではありません")}));
}

TEST_F(HandlersTest, TheInputReferenceFillsAndAppliesTheDraft) {
  Touch("a.csv");
  // Adds the step that every filled draft must end with, since setting the fields alone applies
  // nothing.
  const auto draft = [](std::initializer_list<std::string> fields) {
    std::vector<std::string> calls(fields);
    calls.push_back("ApplyDraft");
    return calls;
  };
  // Colon and bar both separate the parts, in either case of letters. A zone of "auto" or none
  // falls back to geographic, and the JGD2024 rows with a zone also set a variant. Zone 19 is
  // accepted for jp; with 20, or an unknown datum, the draft is not touched at all.
  const struct {
    std::string from;
    std::vector<std::string> draft;
  } cases[] = {
      {"jgd2024bd:jp:9",
       draft({"DraftDatum=JGD2024", "DraftSystem=plane_rectangular", "DraftZone=9", "DraftVariant=jgd2024bd"})},
      {"JGD2024|UTM:53", draft({"DraftDatum=JGD2024", "DraftSystem=utm", "DraftZone=53", "DraftVariant=jgd2024"})},
      {"jgd2011:jp:auto", draft({"DraftDatum=JGD2011", "DraftSystem=geographic"})},
      {"jgd2011", draft({"DraftDatum=JGD2011", "DraftSystem=geographic"})},
      {"wgs84", draft({"DraftDatum=WGS84", "DraftSystem=geographic"})},
      {"jgd2000:utm:auto", draft({"DraftDatum=JGD2000", "DraftSystem=geographic"})},
      {"tokyo:utm:54", draft({"DraftDatum=Tokyo", "DraftSystem=utm", "DraftZone=54"})},
      {"tokyo:jp:19", draft({"DraftDatum=Tokyo", "DraftSystem=plane_rectangular", "DraftZone=19"})},
      {"jgd2011:jp:20", {}},
      {"bessel", {}},
  };
  for (const auto& c : cases) {
    Apply("check", R"("files":[{"file":"a.csv"}])", R"({"options":{"--from":")" + c.from + R"("}})");
    std::vector<std::string> expected{"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)"};
    expected.insert(expected.end(), c.draft.begin(), c.draft.end());
    EXPECT_EQ(Log(), expected) << c.from;
  }
  // No draft when the screen could not load the file.
  screens_.fileConversion->hasInput = false;
  Apply("check", R"("files":[{"file":"a.csv"}])", R"({"options":{"--from":"wgs84"}})");
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)"}));
}

TEST_F(HandlersTest, MissingInformationIsShownThenItsEditorOpens) {
  Touch("a.csv");
  // The repeated label appears once in the status, in the place where it came first.
  const std::string missing = R"("missing":[{"label":"座標参照系"},{"label":"文字コード"},{"label":"座標参照系"}])";
  const std::vector<std::string> loaded{
      "OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)",
      "FileStatus(コマンドの点検で足りない情報: 座標参照系・文字コード。追加情報の窓で埋めてください。)"};
  // An absolute path is used as it is, with no cwd put before it.
  Apply("check", R"("files":[{"file":")" + W() + R"(/a.csv",)" + missing + "}]");
  EXPECT_EQ(Log(), loaded);
  // The editor's request is a call of its own, after the status.
  timers_.Advance(std::chrono::milliseconds(0));
  std::vector<std::string> opened = loaded;
  opened.push_back("OpenAdditionalInfo");
  EXPECT_EQ(Log(), opened);
  // Nothing is left waiting, so the editor is asked for once.
  EXPECT_EQ(timers_.Pending(), 0u);

  // Without an input there is nothing to add information to.
  screens_.fileConversion->hasInput = false;
  // The status still names what is missing even though no editor follows.
  Apply("check", R"("files":[{"file":"a.csv",)" + missing + "}]");
  timers_.Advance(std::chrono::milliseconds(0));
  EXPECT_EQ(Log(), loaded);

  // Without labels no editor is asked for.
  screens_.fileConversion->hasInput = true;
  // An empty label, a null, a number and an object without a label all give no text, so there is
  // neither a status nor an editor.
  Apply("check", R"("files":[{"file":"a.csv","missing":[{"label":""},null,5,{"id":"crs"}]}])");
  timers_.Advance(std::chrono::milliseconds(0));
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)"}));
}

TEST_F(HandlersTest, CheckOfSeveralFilesWithoutAListWindowOpensTheFirst) {
  Touch("a.csv");
  Apply("check", R"("files":[{"file":"a.csv","missing":[{"label":"高さ"}]},{"file":"b.csv"},{"file":"c.csv"}])");
  timers_.Advance(std::chrono::milliseconds(0));
  // Unlike convert, no notice tells how many files there were.
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)",
                          "FileStatus(コマンドの点検で足りない情報: 高さ。追加情報の窓で埋めてください。)",
                          "OpenAdditionalInfo"}));
}

TEST_F(HandlersTest, SidecarShowLoadsTheDataFileWithItsEditor) {
  Touch("DATA/A.CSV");
  Apply("acrs_show", "", R"({"positionals":["show","DATA/A.CSV.ACRS"]})");
  timers_.Advance(std::chrono::milliseconds(0));
  // The editor opens although no label is missing, because the command itself asks for it; hence
  // no status line either.
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/DATA/A.CSV)", "OpenAdditionalInfo"}));

  Apply("acrs_show", "", R"({"positionals":["show",".acrs"]})");
  // Cutting ".acrs" leaves $W, which is a folder and so not a file to open.
  EXPECT_EQ(Log(), Calls({Notice("ファイルが見つかりません: " + W())}));

  Apply("acrs_show", "", R"({"positionals":["show"]})");
  timers_.Advance(std::chrono::milliseconds(0));
  EXPECT_EQ(Log(), Calls({}));
}

TEST_F(HandlersTest, APointGoesToTheConversionTab) {
  // "bad" is no reference and is dropped, which leaves one target.
  const std::string base = R"("from":"jgd2011","to":["jgd2011:jp:9","bad"],"values":[35.68,139.76])";
  const struct {
    std::string more;
    bool hasHeight;
    double height;
    bool ellipsoidal;
  } cases[] = {
      {R"(,"height":"10","heightKind":"TP")", false, 0, false},
      {R"(,"height":10,"heightKind":"TP")", true, 10, false},
      {R"(,"height":-2.5,"heightKind":"ellipsoidal")", true, -2.5, true},
      {R"(,"height":null)", false, 0, true},
      {R"(,"height":10,"heightKind":"tp")", true, 10, true},
  };
  for (const auto& c : cases) {
    vm_->SetSelectedTab(0);
    // The fake keeps all points it was given, so it is emptied to leave this case's point at index
    // 0.
    screens_.conversion->externalPoints.clear();
    Apply("point", "", "{" + base + c.more + "}");
    EXPECT_EQ(Log(), Calls({"SelectedTab=1", "ApplyExternalPoint"})) << c.more;
    ASSERT_EQ(screens_.conversion->externalPoints.size(), 1u);
    const ExternalPoint& p = screens_.conversion->externalPoints[0];
    EXPECT_EQ(p.InputRef, geodata::CoordRef(geodata::Datum::Jgd2011)) << c.more;
    EXPECT_EQ(p.Targets,
              std::vector<geodata::CoordRef>{geodata::CoordRef(geodata::Datum::Jgd2011, geodata::Zone::Jp(9))});
    EXPECT_EQ(p.HasHeight, c.hasHeight) << c.more;
    // The height is read when one was given, and 0 stands in otherwise.
    EXPECT_EQ(p.HasHeight ? p.Height : 0, c.height) << c.more;
    EXPECT_EQ(p.Ellipsoidal, c.ellipsoidal) << c.more;
    EXPECT_EQ(p.First, 35.68);
    EXPECT_EQ(p.Second, 139.76);
  }
}

TEST_F(HandlersTest, APointThatCannotBeReadIsNotShown) {
  // One notice covers all unreadable points. A point needs a valid source, at least one valid
  // target in an array, and exactly two numbers.
  const std::string unreadable = Notice("コマンドからの引き渡しを読めませんでした（point の入力）");
  for (const std::string args : {
           R"({"from":"jgd2011","to":["wgs84"],"values":[35.68]})",
           R"({"from":"jgd2011","to":["wgs84"],"values":["35.68",139.76]})",
           R"({"from":"jgd2011","to":["wgs84"],"values":[35.68,139.76,1]})",
           R"({"from":"jgd2011","to":["wgs84"],"values":{"a":35.68,"b":139.76}})",
           R"({"from":"jgd2011","to":["bad",5,null],"values":[35.68,139.76]})",
           R"({"from":"jgd2011","to":"wgs84","values":[35.68,139.76]})",
           R"({"from":"jgd2011","values":[35.68,139.76]})",
           R"({"from":"bad","to":["wgs84"],"values":[35.68,139.76]})",
           R"({"from":["jgd2011"],"to":["wgs84"],"values":[35.68,139.76]})",
           R"({})",
       }) {
    Apply("point", "", args);
    // The tab does not change either: the input is checked before the conversion tab is selected.
    EXPECT_EQ(Log(), Calls({unreadable})) << args;
  }
  // Elements that are no numbers are no values.
  Apply("point", "", R"({"from":"jgd2011","to":["wgs84"],"values":[35.68,"x",139.76,null]})");
  EXPECT_EQ(Log(), Calls({"SelectedTab=1", "ApplyExternalPoint"}));

  // The tab is switched even though the data is not ready, so the user sees the notice in the
  // place it concerns.
  screens_.conversion->ready = false;
  vm_->SetSelectedTab(0);
  Apply("point", "", R"({"from":"jgd2011","to":["wgs84"],"values":[35.68,139.76]})");
  EXPECT_EQ(Log(), Calls({"SelectedTab=1", Notice("変換データの準備ができていません")}));
}

class FileListTest : public HandlersTest {
 protected:
  void SetUp() override {
    HandlersTest::SetUp();
    // The callback owns the list it gets. It is moved into lists_ after its title has been logged,
    // since list is empty from then on.
    vm_->OpenFileListWindow = [this](std::unique_ptr<TovcFileListViewModel> list) {
      screens_.log.push_back("OpenFileListWindow(" + list->Title().toStdString() + ")");
      lists_.push_back(std::move(list));
    };
  }
  // Keeps the lists past the dispatch, as an open window would. As a member of the derived fixture
  // it is destroyed before the view model that its lists call back.
  std::vector<std::unique_ptr<TovcFileListViewModel>> lists_;
};

TEST_F(FileListTest, CheckOfSeveralFilesAndAnAuditOpenTheirOwnList) {
  Touch("b.csv");
  // The 7 is skipped and gets no row, so three rows remain and /d/c.csv is at index 2.
  const std::string files = R"("files":[{"file":"a.csv","status":"ok"},7,{"file":"b.csv"},{"file":"/d/c.csv"}])";
  Apply("check", files);
  Apply("acrs_audit", files);
  // The second Apply cleared the first one's entry, so the check list is verified through its
  // title below.
  EXPECT_EQ(Log(), Calls({"OpenFileListWindow(acrs audit の結果)"}));
  ASSERT_EQ(lists_.size(), 2u);
  EXPECT_EQ(lists_[0]->Title().toStdString(), "check の結果");
  for (const auto& list : lists_) {
    ASSERT_EQ(list->Rows().Count(), 3);
    EXPECT_EQ(list->Rows().At(2).File, "/d/c.csv");
    // The entry with status ok passes; the two without a status are counted as failures.
    EXPECT_EQ(list->Summary(), "3 件: 合格 1・足りない 0・食い違い 0・失敗 2");
  }
  // A row opens its file, relative to the command line's folder, in the
  // file conversion window; the list outlives the hand-over's document.
  screens_.log.clear();
  // Index 1 is b.csv, the one file created here. Opening it after Apply has returned shows that
  // the list kept its own copy of the name and folder.
  lists_[0]->SetSelectedIndex(1);
  lists_[0]->OpenSelected();
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/b.csv)"}));
  screens_.log.clear();
  lists_[1]->SetSelectedIndex(0);
  lists_[1]->OpenSelected();
  // Each list resolves its rows itself, and a file missing at the time of opening gives a notice
  // and no error in the log.
  EXPECT_EQ(Log(), Calls({Notice("ファイルが見つかりません: " + W() + "/a.csv")}));
  EXPECT_TRUE(LinesStartingWith("[ERROR]").empty());
}

TEST_F(FileListTest, AnAuditWithoutAListWindowOpensItsFirstFile) {
  vm_->OpenFileListWindow = nullptr;
  Touch("a.csv");
  Apply("acrs_audit", R"("files":[{"file":"a.csv"},{"file":"b.csv"}])");
  EXPECT_EQ(Log(), Calls({"OpenFileConversionWindow", "LoadFile(" + W() + "/a.csv)"}));
  // Nothing to open without a first file.
  for (const std::string members : {R"("files":[])", R"("files":[{"status":"ok"},{"file":"a.csv"}])", ""}) {
    // Silent in all three cases, unlike check, which reports a result without files. In the second
    // one the first entry has no file name, and the entry after it is not tried instead.
    Apply("acrs_audit", members);
    EXPECT_EQ(Log(), Calls({})) << members;
  }
}

TEST_F(FileListTest, AnEntryTheListCannotReadOpensNoList) {
  // With a window the failure arises while the list is read, and without one while the first file
  // is opened; both must give the same message. The callback stays removed for the second round.
  for (bool window : {true, false}) {
    if (!window) vm_->OpenFileListWindow = nullptr;
    for (const std::string command : {"acrs_audit", "check"}) {
      Apply(command, R"("files":[{"file":5},{"file":"b.csv"}])");
      EXPECT_EQ(Log(), Calls({Notice(
                           "コマンドからの引き渡しを表示できませんでした: files[0].file が文字列ではありません")}))
          << command;
      EXPECT_EQ(LinesStartingWith("[ERROR] tovc -open の表示で例外: ").back(),
                "[ERROR] tovc -open の表示で例外: ArgumentException: files[0].file が文字列ではありません");
    }
  }
  // The callback did not run even with a window set, so no half-read list was handed out.
  EXPECT_TRUE(lists_.empty());
}

}  // namespace
}  // namespace desktop
