/*
 * Feeds hand-over objects, built as JSON text, to the shell's ApplyTovcOpen and checks which view
 * each command leads to. The shell under test overrides its view methods so that a call becomes a
 * string in calls, while notices, tab changes and the window callback go to screens_.log. A test
 * thus reads two records that are cleared apart: Apply empties the log before it dispatches, but
 * leaves calls alone. Loops that compare calls clear it themselves before the dispatch.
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

#include "desktop/HandoverMembers.h"
#include "desktop/MainWindowViewModel.h"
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

  // The routing test tags the hand-over "H" and the request "A", so two swapped arguments would
  // show up in the recorded text.
  void ShowSpot(const JsonNode& handover, const std::string& command, const JsonNode& request) override {
    Record("ShowSpot(" + Tag(handover) + "," + command + "," + Tag(request) + ")");
  }
  void ShowQuakeMax(const JsonNode& handover) override { Record("ShowQuakeMax(" + Tag(handover) + ")"); }
  // An absent image is written as "none", which keeps it apart from an empty file name.
  void ShowHeatmap(const std::optional<std::string>& image) override {
    Record("ShowHeatmap(" + image.value_or("none") + ")");
  }
  void ShowMeasure(const JsonNode& handover) override { Record("ShowMeasure(" + Tag(handover) + ")"); }
  void ShowGeometry(const JsonNode& handover, const std::string& folder, const JsonNode& request) override {
    Record("ShowGeometry(" + Tag(handover) + "," + folder + "," + Tag(request) + ")");
  }
  void ShowDiff(const JsonNode& handover, const std::string& folder, const JsonNode& request) override {
    Record("ShowDiff(" + Tag(handover) + "," + folder + "," + Tag(request) + ")");
  }
  // The check and convert commands share this view, so the last word of the record is the one
  // thing that tells them apart.
  void OpenFiles(const JsonNode& handover, const std::string& folder, const JsonNode& request, bool convert) override {
    Record("OpenFiles(" + Tag(handover) + "," + folder + "," + Tag(request) + "," + (convert ? "convert" : "check") +
           ")");
  }
  void OpenList(const JsonNode& handover, const std::string& title, const std::string& folder) override {
    Record("OpenList(" + Tag(handover) + "," + title + "," + folder + ")");
  }
  // Of the labels only their number is kept, and of the reference only its Id, or "none" when
  // there is no reference.
  bool LoadIntoFileConversion(const std::string& path, const std::vector<std::string>& labels, bool openEditor,
                              const std::optional<geodata::CoordRef>& inputRef) override {
    Record("LoadIntoFileConversion(" + path + "," + std::to_string(labels.size()) + " labels," +
           (openEditor ? "editor" : "no editor") + "," + (inputRef ? inputRef->Id() : "none") + ")");
    // Reports success without opening the path, so the override works for files that do not exist.
    return true;
  }
  void OpenPoint(const JsonNode& request) override { Record("OpenPoint(" + Tag(request) + ")"); }

  // Grows over successive dispatches until a test clears it.
  std::vector<std::string> calls;
  // What the next view raises instead of recording.
  std::optional<std::string> failure;

 private:
  // Tags are read while the record's text is put together, thus before Record can throw; this
  // happens even when failure is set.
  static std::string Tag(const JsonNode& node) { return M::Text(node.Member("tag")); }
  // The throw comes before the push, so a failing view leaves calls as it was. The failure stays
  // set and hits later views too.
  void Record(std::string call) {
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
  // The application object is made before the shell, and the log callbacks are attached before any
  // command is dispatched.
  void SetUp() override {
    DesktopFolder::SetUp();
    testing::EnsureApplication();
    vm_ = std::make_unique<Shell>(screens_, timers_.Factory());
    screens_.conversion->ready = true;
    vm_->OpenFileConversionWindow = [this] { screens_.log.push_back("OpenFileConversionWindow"); };
    // The signal's handler asks the shell for the tab, so the log holds the value after the
    // change, such as "SelectedTab=2".
    QObject::connect(vm_.get(), &MainWindowViewModel::SelectedTabChanged,
                     [this] { screens_.log.push_back("SelectedTab=" + std::to_string(vm_->SelectedTab())); });
  }

  const std::string& W() const { return work_.Path(); }
  // A file in $W, with its folders.
  void Touch(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(work_ / name).parent_path());
    std::ofstream(work_ / name) << "name,x,y\n";
  }

  // Dispatches the command with the result's members (JSON text without
  // braces) and the request's; the call log holds what followed.
  void Apply(const std::string& command, const std::string& members = "", const std::string& args = "{}") {
    screens_.log.clear();
    // The comma is added only after non-empty members, as a leading one would break the JSON.
    // Apply("measure") gives {"open":{"version":1,"command":"measure","cwd":"$W","args":{}}}.
    // Nothing is escaped here, so the command and the folder must hold no quotes or backslashes.
    const std::string json = "{" + members + (members.empty() ? "" : ",") + R"("open":{"version":1,"command":")" +
                             command + R"(","cwd":")" + W() + R"(","args":)" + args + "}}";
    const auto document = testing::ParseJson(json);
    vm_->ApplyTovcOpen(document.Root());
  }
  std::vector<std::string>& Log() { return screens_.log; }
  static std::string Notice(const std::string& text) { return "ShowMessage(" + text + ", true)"; }

  support::testing::ScratchFolder work_;
  testing::FakeScreens screens_;
  testing::FakeTimers timers_;
  // Declared last and so destroyed first: the shell is built over screens_ and a timer factory
  // that holds the address of timers_.
  std::unique_ptr<Shell> vm_;
};

using RoutingTest = DispatchTest<RecordingShell>;

// One hand-over serves all the cases. It names an image, yet quake_list expects none, so only
// quake_map may pass the image on. The acrs_show path is absolute and must come out without $W in
// front, and without its suffix.
TEST_F(RoutingTest, EachCommandReachesItsView) {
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
    // Going back to tab 0 makes the move to tab 2 a real change for both info and list, which run
    // one after the other. A signal from this reset is dropped when Apply clears the log.
    vm_->SetSelectedTab(0);
    vm_->calls.clear();
    Apply(c.command, result, args);
    EXPECT_EQ(vm_->calls, c.calls) << c.command;
    const bool informationTab = c.command == "info" || c.command == "list";
    EXPECT_EQ(Log(), informationTab ? std::vector<std::string>{"SelectedTab=2"} : std::vector<std::string>{})
        << c.command;
    // The command is logged last, also for the empty one, which opens no view and changes no tab.
    EXPECT_EQ(LogLines().back(), "[INFO] tovc -open: " + c.command);
  }
  EXPECT_TRUE(LinesStartingWith("[ERROR]").empty());
}

// The four shapes are no result, a result without an image, an image that is a number, and a
// result that is text instead of an object. They lead to a view without an image, not to an error.
TEST_F(RoutingTest, TheHeatmapViewGetsNoImageUnlessTheResultNamesOne) {
  for (const std::string members : {"", R"("result":{})", R"("result":{"image":5})", R"("result":"m.png")"}) {
    vm_->calls.clear();
    Apply("quake_map", members);
    EXPECT_EQ(vm_->calls, std::vector<std::string>{"ShowHeatmap(none)"}) << members;
  }
}

// The three commands end in three different overrides, so the handling of the exception must cover
// more than one branch. The positionals are there for acrs_show, which calls no view without them.
TEST_F(RoutingTest, AFailingViewIsLoggedAndShown) {
  vm_->failure = "結果が壊れています";
  for (const std::string command : {"measure", "check", "acrs_show"}) {
    Apply(command, "", R"({"positionals":["show","a.acrs"]})");
    // Lines of earlier rounds are still in the log, so the newest is compared; the assertion keeps
    // back() off an empty vector.
    const auto errors = LinesStartingWith("[ERROR] tovc -open の表示で例外: ");
    ASSERT_FALSE(errors.empty()) << command;
    EXPECT_EQ(errors.back(), "[ERROR] tovc -open の表示で例外: ArgumentException: 結果が壊れています") << command;
    EXPECT_EQ(Log(), std::vector<std::string>{Notice("コマンドからの引き渡しを表示できませんでした: 結果が壊れています")})
        << command;
    EXPECT_EQ(screens_.conversion->Status(), "コマンドからの引き渡しを表示できませんでした: 結果が壊れています");
  }
}

// A relative path is joined to $W and normalised: with $W as /t/w, "../x/./a.acrs" gives /t/x/a.
// The suffix is cut in any letter case and the rest keeps its case. ".acrs" leaves the folder
// itself, while "acrs" has no dot and stays a file name. A missing or null second positional opens
// nothing.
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
    // The last three cases expect no call, so a record left from the case before would fail them.
    vm_->calls.clear();
    Apply("acrs_show", "", R"({"positionals":)" + c.positionals + "}");
    EXPECT_EQ(vm_->calls, c.calls) << c.positionals;
  }
}

}  // namespace
}  // namespace desktop
