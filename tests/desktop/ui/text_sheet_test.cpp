/*
 * Drives the text sheet window with the harness's clicks and typing and checks what reaches the
 * file, the console and the save dialog. A test opens a sheet, may type into it, sets the dialog's
 * answer and then calls Save, which waits for the window's SaveFinished signal. The result lands
 * in finished_, console lines in lines_ and the file in a scratch folder. The answer has to be set
 * before Save, because the injected dialog replies from inside the request.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/FileDialogs.h"
#include "desktop/ui/Harness.h"
#include "desktop/ui/TextSheetWindow.h"
#include "support/ConsoleSink.h"
#include "support/FaultInjection.h"
#include "support/FileSystem.h"
#include "support/scratch_folder.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using support::testing::FaultInjectingFileSystem;
using support::testing::OpKind;
using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;

// Answers every save dialog with the path it holds (none: cancelled) and
// remembers what it was asked.
class InjectedDialogs final : public IFileDialogs {
 public:
  std::optional<QString> Answer;
  std::vector<SaveFileRequest> Requests;

  // Calls done before returning, so there is no open dialog to wait for; the request is recorded
  // first and can be checked even when the answer is a cancel.
  void SaveFile(const SaveFileRequest& request, std::function<void(std::optional<QString>)> done) override {
    Requests.push_back(request);
    done(Answer);
  }
};

class TextSheetTest : public ::testing::Test {
 protected:
  // The sink's lambda holds this fixture, so it must not stay installed after the test; the sink
  // it replaces is kept for TearDown.
  void SetUp() override {
    previousSink_ = support::SetConsoleSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    // The windows go first: their signal connections and the console sink both write into members
    // of this fixture.
    CloseAll();
    support::SetConsoleSink(previousSink_);
  }

  // The default layer is looked up anew at each call; a test passes its own to make file
  // operations fail.
  TextSheetWindow& Open(const QString& text, bool readOnly, bool canSave,
                        support::FileSystem& layer = support::CurrentFileSystem()) {
    TextSheetWindow::Options options;
    options.Heading = QStringLiteral("変換詳細（編集可）");
    options.Text = text;
    options.IsReadOnly = readOnly;
    options.CanSave = canSave;
    options.SuggestedFileName = QStringLiteral("detail");
    TextSheetWindow& view = OpenTextSheet(nullptr, options, dialogs_, layer);
    // Connected without a context object, so the connection lasts as long as the sheet does and
    // the sheet must not outlive the fixture.
    QObject::connect(&view, &TextSheetWindow::SaveFinished, [this](bool written) { finished_ = written; });
    WaitExposed(Window());
    return view;
  }
  // Finds the sheet by the heading that Open gives it, so only one sheet should be open at a time.
  QQuickWindow& Window() {
    QQuickWindow* window = WindowTitled(QStringLiteral("変換詳細（編集可）"));
    // A gtest ASSERT cannot be used in a function that returns a value; the exception fails the
    // test instead of handing out a null window.
    if (window == nullptr) throw std::runtime_error("no text sheet");
    return *window;
  }
  // Puts the caret at the end of the text box and types there.
  void TypeAtEnd(const QString& text) {
    QQuickWindow& window = Window();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QQuickItem* box = Find(window, "textBox");
    box->forceActiveFocus();
    // The caret is set to the text's length, so typing X into "abc" gives "abcX" wherever the
    // caret stood before.
    box->setProperty("cursorPosition", box->property("length"));
    Type(window, text);
  }
  void Save() {
    // Clears the result of an earlier save, which would otherwise end the wait below at once.
    finished_.reset();
    Click(Window(), *Find(Window(), "save"));
    // A cancelled dialog brings no signal, so without an answer this returns right after the click
    // and the test does its own waiting.
    if (dialogs_.Answer.has_value()) {
      ASSERT_TRUE(WaitFor([this] { return finished_.has_value(); }));
    }
  }
  // Names in the scratch folder that begin with a dot; a failed save must leave none of its
  // temporary files behind.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_.Path())) {
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before target_, whose initial value is built from this folder's path.
  ScratchFolder scratch_;
  std::string target_ = scratch_ / "o.txt";
  InjectedDialogs dialogs_;
  // Empty until a save ends, then true for a written file and false for a failed one.
  std::optional<bool> finished_;
  std::vector<std::string> lines_;
  support::ConsoleSink previousSink_;
};

TEST_F(TextSheetTest, SavesTheEditedText) {
  Open(QStringLiteral("abc"), false, true);
  TypeAtEnd(QStringLiteral("X"));
  dialogs_.Answer = QString::fromStdString(target_);
  Save();
  EXPECT_EQ(finished_, true);
  EXPECT_EQ(ReadBytes(target_), "abcX");
  // One click asks exactly once; the checks below pin what the dialog is offered, with the
  // suggested name lacking its suffix.
  ASSERT_EQ(dialogs_.Requests.size(), 1u);
  EXPECT_EQ(dialogs_.Requests[0].Title, QStringLiteral("名前を付けて保存"));
  EXPECT_EQ(dialogs_.Requests[0].SuggestedName, QStringLiteral("detail"));
  EXPECT_EQ(dialogs_.Requests[0].TypeLabel, QStringLiteral("テキスト"));
  EXPECT_EQ(dialogs_.Requests[0].Pattern, QStringLiteral("*.txt"));
  EXPECT_EQ(dialogs_.Requests[0].DefaultSuffix, QStringLiteral("txt"));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(TextSheetTest, JapaneseTextIsWrittenAsUtf8WithoutMark) {
  Open(QStringLiteral("測地系\n"), false, true);
  dialogs_.Answer = QString::fromStdString(target_);
  Save();
  // Three bytes for each of the three characters and one for the newline, ten in all, with no byte
  // order mark in front and no carriage return added.
  EXPECT_EQ(ReadBytes(target_), "\xE6\xB8\xAC\xE5\x9C\xB0\xE7\xB3\xBB\n");
}

TEST_F(TextSheetTest, AnEmptyTextWritesAnEmptyFile) {
  Open(QString(), false, true);
  dialogs_.Answer = QString::fromStdString(target_);
  Save();
  // Checked before reading, so that an empty result cannot stand for a file that was never
  // written.
  ASSERT_TRUE(fs::exists(target_));
  EXPECT_EQ(ReadBytes(target_), "");
}

TEST_F(TextSheetTest, CancellingWritesAndLogsNothing) {
  Open(QStringLiteral("abc"), false, true);
  Save();
  // There is no signal to wait for, so a short pause gives an unwanted write or log line time to
  // show up.
  QTest::qWait(50);
  EXPECT_FALSE(finished_.has_value());
  EXPECT_TRUE(fs::is_empty(scratch_.Path()));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(TextSheetTest, SavingOverAFileKeepsItsMode) {
  WriteBytes(target_, "old");
  // Set explicitly because the mode of a new file depends on the process's umask.
  ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
  Open(QStringLiteral("new"), false, true);
  dialogs_.Answer = QString::fromStdString(target_);
  Save();
  EXPECT_EQ(ReadBytes(target_), "new");
  struct stat status {};
  ASSERT_EQ(::stat(target_.c_str(), &status), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(TextSheetTest, AFailedWriteLeavesTheOldFileAndOneErrorLine) {
  WriteBytes(target_, "old");
  FaultInjectingFileSystem layer;
  // The temporary exists by the time its content is written.
  layer.Add({.When = [](const support::testing::Operation& op) { return op.Kind == OpKind::Write; },
             .Error = ENOSPC});
  Open(QStringLiteral("new"), false, true, layer);
  dialogs_.Answer = QString::fromStdString(target_);
  Save();
  EXPECT_EQ(finished_, false);
  EXPECT_EQ(ReadBytes(target_), "old");
  // The temporary has been removed again as well, not just kept from replacing the old file.
  EXPECT_TRUE(Hidden().empty());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("[ERROR] 保存に失敗: ")) << lines_[0];
  // The sheet stays open with its text, so a failed save does not cost the user the edit.
  EXPECT_TRUE(Window().isVisible());
  EXPECT_EQ(Property(Window(), "textBox", "text").toString(), QStringLiteral("new"));
}

TEST_F(TextSheetTest, AReadOnlySheetHasNoSaveAndRefusesTyping) {
  TextSheetWindow& view = Open(QStringLiteral("abc\r\n測地系"), true, false);
  QQuickWindow& window = Window();
  EXPECT_FALSE(Find(window, "save")->isVisible());
  // The CR LF pair counts as one break: two lines come out, and the first is "abc" without a
  // trailing carriage return.
  const QList<QQuickItem*> lines = FindAll(window, "line");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0]->property("text").toString(), QStringLiteral("abc"));
  EXPECT_EQ(lines[1]->property("text").toString(), QStringLiteral("測地系"));
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Type(window, QStringLiteral("X"));
  // Text() still holds the original CR LF, so splitting into lines for display does not alter the
  // stored text.
  EXPECT_EQ(view.Text(), QStringLiteral("abc\r\n測地系"));
  EXPECT_EQ(FindAll(window, "line")[0]->property("text").toString(), QStringLiteral("abc"));
}

// Both forms: the text box of an editable text and the lines of a read-only one.
TEST_F(TextSheetTest, LongLineScreenshotScrollsSidewaysInsteadOfWrapping) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "editable");
    Open(QString(2000, QLatin1Char('0')) + QStringLiteral("\nnext"), readOnly, !readOnly);
    QQuickWindow& window = Window();
    EXPECT_EQ(window.size(), QSize(760, 640));
    EXPECT_EQ(window.minimumSize(), QSize(420, 300));
    if (readOnly) {
      EXPECT_EQ(FindAll(window, "line").size(), 2);
    } else {
      // The text box counts wrapped lines too, so 2 means that the 2000 zeros stayed on a single
      // line.
      EXPECT_EQ(Property(window, "textBox", "lineCount").toInt(), 2);
    }
    QQuickItem* bar = Find(window, "horizontalBar");
    // A scroll bar's size is the visible share of the content; below 0.5 the line is more than
    // twice as wide as the view.
    EXPECT_LT(bar->property("size").toDouble(), 0.5);
    EXPECT_TRUE(bar->isVisible());
    // A bar can be visible and yet faded out, so its opacity is checked as well.
    EXPECT_GT(bar->opacity(), 0.5);
    EXPECT_FALSE(Find(window, "verticalBar")->isVisible());
    if (readOnly) SaveScreenshot(window, QStringLiteral("textsheet"));
    // Both passes use the same title, so the first window must be gone before Window() looks for
    // the second.
    CloseAll();
  }
}

}  // namespace
}  // namespace desktop::testing
