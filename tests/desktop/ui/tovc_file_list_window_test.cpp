/*
 * Builds the file list window from JSON entries and checks that its layout, tool tips, keys and
 * clicks agree with the view model behind it. Open turns the entries into a view model, hands it
 * over to the window and keeps a plain pointer to it, so that a test can change or read the
 * selection from either side. Files that the list is asked to open arrive through a callback in
 * opened_, which stands in for the conversion window. The kept pointer must not be used once its
 * window has closed.
 */
#include "desktop/results/TovcFileListWindow.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/results/TovcFileListViewModel.h"
#include "desktop/support/HandoverJson.h"
#include "desktop/ui/Harness.h"
#include "desktop/ui/Theme.h"
#include "formats/JsonDocument.h"

namespace desktop::testing {
namespace {

// Passed to the view model and expected back as the window's title; the closing test also looks
// windows up by it.
const QString kTitle = QStringLiteral("check の結果");

class TovcFileListWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAll(); }

  // Opens the list of these entries over the harness's owner window.
  QQuickWindow& Open(const char* entries) {
    const formats::JsonDocument doc = ParseJson(entries);
    std::vector<formats::JsonNode> files;
    // Keeps the order of the array, which is the row order that the tests index by.
    for (std::size_t i = 0; i < doc.Root().Size(); ++i) files.push_back(doc.Root().At(i));
    // The last argument is the working folder for relative names: "c.sim" is later opened as
    // "/w/c.sim".
    auto list = std::make_unique<TovcFileListViewModel>(
        kTitle, files, [this](const std::string& path) { opened_.push_back(path); }, "/w");
    // Taken before the move below, which leaves the unique pointer empty and gives the window
    // ownership.
    list_ = list.get();
    owner_ = &OwnerWindow();
    QQuickWindow& window = TovcFileListWindow::Open(*owner_, std::move(list));
    WaitExposed(window);
    return window;
  }
  // Gives the window the keyboard.
  static void Activate(QQuickWindow& window) {
    // Key events need an active window, so tests that press keys call this first; a failed ASSERT
    // here leaves only this function, not the calling test.
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  QQuickWindow* owner_ = nullptr;
  TovcFileListViewModel* list_ = nullptr;
  // Paths in the order they were opened, repeats included, so a test can count how often an action
  // fired.
  std::vector<std::string> opened_;
};

// One entry for each of three outcomes: passed, two missing parameters, and failed. The last has a
// relative name and no format.
const char* const kThreeEntries = R"([
  {"file":"/d/a.csv","format":"csv","status":"ok"},
  {"file":"/d/b.dxf","format":"dxf","status":"missing_parameters",
   "missing":[{"label":"座標参照系"},{"label":"文字コード"}]},
  {"file":"c.sim","status":"failed","error":"ファイルを読めませんでした"}])";

TEST_F(TovcFileListWindowTest, LayoutScreenshotShowsSummaryCommandsRowsAndFooter) {
  QQuickWindow& window = Open(kThreeEntries);
  EXPECT_EQ(window.title(), kTitle);
  EXPECT_EQ(window.size(), QSize(900, 560));
  EXPECT_EQ(window.minimumSize(), QSize(520, 300));
  // The owner is the transient parent, but the window is not modal, so the owner stays usable
  // beside it.
  EXPECT_EQ(window.transientParent(), owner_);
  // Up to two pixels of difference are allowed, because halving odd sizes rounds the centres.
  EXPECT_LE((window.geometry().center() - owner_->geometry().center()).manhattanLength(), 2) << "centred on its owner";
  EXPECT_EQ(window.modality(), Qt::NonModal);

  const QQuickItem* summary = Find(window, "summary");
  // The counts add up to the total, 1 + 1 + 0 + 1 = 3, and the mismatch count is shown even though
  // it is zero.
  EXPECT_EQ(summary->property("text").toString(), QStringLiteral("3 件: 合格 1・足りない 1・食い違い 0・失敗 1"));
  EXPECT_EQ(summary->property("font").value<QFont>().weight(), QFont::DemiBold);
  const struct {
    const char* name;
    const char* text;
  } buttons[] = {{"openSelected", "ファイル変換の窓で開く"}, {"recheck", "点検し直す"}, {"close", "閉じる"}};
  // Starts at the centre of the summary and moves on to each button in turn, so the loop proves
  // the order summary, open, re-check, close.
  qreal left = CentreOf(*summary).x();
  for (const auto& button : buttons) {
    const QQuickItem* item = Find(window, button.name);
    ASSERT_NE(item, nullptr) << button.name;
    EXPECT_EQ(item->property("text").toString(), QString::fromUtf8(button.text));
    EXPECT_EQ(item->property("classes").toString(), QStringLiteral("btn btn-soft"));
    EXPECT_GT(CentreOf(*item).x(), left) << button.name << " stands right of what precedes it";
    left = CentreOf(*item).x();
  }
  // Opening and re-checking act on the selection and stay disabled without one; closing needs no
  // selection.
  EXPECT_FALSE(Property(window, "openSelected", "enabled").toBool()) << "nothing selected yet";
  EXPECT_FALSE(Property(window, "recheck", "enabled").toBool());
  EXPECT_TRUE(Property(window, "close", "enabled").toBool());
  EXPECT_EQ(Property(window, "recheck", "tip").toString(), QStringLiteral(".acrs を直したあと、選んだ行だけ読み直す"));
  const QQuickItem* footer = Find(window, "footer");
  EXPECT_EQ(footer->property("text").toString(),
            QStringLiteral("行をダブルクリック（または Enter）でファイル変換の窓に読み込みます。"));
  // The window is 560 high, so the footer's centre has to lie below 530.
  EXPECT_GT(CentreOf(*footer).y(), window.height() - 30) << "at the bottom";

  const QList<QQuickItem*> rows = FindAll(window, "row");
  ASSERT_EQ(rows.size(), 3);
  // Searches within a single row, since the parts have the same object names in all the rows.
  const auto cell = [&](int row, const char* name) {
    return rows[row]->findChild<QQuickItem*>(QString::fromLatin1(name));
  };
  // Rows are numbered from 1 for the user, while the indices here start at 0.
  EXPECT_EQ(cell(0, "number")->property("text").toString(), QStringLiteral("1"));
  EXPECT_EQ(cell(1, "name")->property("text").toString(), QStringLiteral("b.dxf"));
  EXPECT_EQ(cell(1, "format")->property("text").toString(), QStringLiteral("dxf"));
  EXPECT_EQ(cell(1, "state")->property("text").toString(), QStringLiteral("足りない"));
  // The labels of the missing parameters are joined by a middle dot, in the order of the entry.
  EXPECT_EQ(cell(1, "detail")->property("text").toString(), QStringLiteral("座標参照系・文字コード"));
  EXPECT_EQ(cell(2, "name")->property("text").toString(), QStringLiteral("c.sim"));
  const QStringList mono = AppFonts::Mono().families();
  EXPECT_EQ(cell(0, "number")->property("font").value<QFont>().families(), mono);
  EXPECT_EQ(cell(0, "format")->property("font").value<QFont>().families(), mono);
  // The number and format columns use the fixed-width font; the name column must not.
  EXPECT_NE(cell(0, "name")->property("font").value<QFont>().families(), mono);
  EXPECT_EQ(cell(0, "state")->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(cell(0, "detail")->property("font").value<QFont>().weight(), QFont::Normal);
  // Number, name, format, state, detail from left to right.
  const char* const order[] = {"number", "name", "format", "state", "detail"};
  for (int i = 1; i < 5; ++i) {
    // Compares left edges in scene coordinates, so the parts may be nested differently within the
    // row.
    EXPECT_GT(cell(0, order[i])->mapToScene({0, 0}).x(), cell(0, order[i - 1])->mapToScene({0, 0}).x()) << order[i];
  }
  // The picture with a row selected, so that it shows the commands enabled.
  list_->SetSelectedIndex(1);
  SaveScreenshot(window, QStringLiteral("filelist"));
}

// A visible item under the window's content (tool tips included) showing that text.
bool Shows(const QQuickItem& item, const QString& text) {
  // An item without a text property reads as an empty string, so the text looked for must not be
  // empty. A match needs the item to be visible, but the search goes on below hidden items.
  if (item.isVisible() && item.property("text").toString() == text) return true;
  for (const QQuickItem* child : item.childItems()) {
    if (Shows(*child, text)) return true;
  }
  return false;
}

TEST_F(TovcFileListWindowTest, ToolTipsShowTheRechecksPurposeAndARowsFullPath) {
  QQuickWindow& window = Open(kThreeEntries);
  // The re-check button is disabled until a row is selected, so one is selected before the mouse
  // goes there.
  list_->SetSelectedIndex(0);
  const QString tip = QStringLiteral(".acrs を直したあと、選んだ行だけ読み直す");
  Hover(window, *Find(window, "recheck"));
  EXPECT_TRUE(WaitFor([&] { return Shows(*window.contentItem(), tip); })) << "the re-check's tool tip";

  // This row shows only "b.dxf", so finding "/d/b.dxf" means that the tool tip is up and not the
  // cell itself.
  const QQuickItem* name = FindAll(window, "row")[1]->findChild<QQuickItem*>(QStringLiteral("name"));
  Hover(window, *name);
  EXPECT_TRUE(WaitFor([&] { return Shows(*window.contentItem(), QStringLiteral("/d/b.dxf")); })) << "the path";
  // Polled rather than checked once, since the old tip may take a moment to disappear.
  EXPECT_TRUE(WaitFor([&] { return !Shows(*window.contentItem(), tip); })) << "the first tip has gone";
}

TEST_F(TovcFileListWindowTest, ADoubleClickOrEnterOpensTheSelectedRowsFile) {
  QQuickWindow& window = Open(kThreeEntries);
  Activate(window);
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_TRUE(opened_.empty()) << "Enter with nothing selected";

  QQuickItem* first = FindAll(window, "row")[0];
  // One double click does both things: it selects the row, then opens that row's file a single
  // time.
  QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier, CentreOf(*first));
  EXPECT_EQ(list_->SelectedIndex(), 0);
  EXPECT_EQ(opened_, (std::vector<std::string>{"/d/a.csv"}));
  EXPECT_TRUE(Property(window, "openSelected", "enabled").toBool());
  EXPECT_TRUE(Property(window, "recheck", "enabled").toBool());

  QTest::keyClick(&window, Qt::Key_Return);
  // The main Enter key and the one on the keypad are different key codes; each opens the file
  // once, which makes three with the double click.
  QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(opened_, (std::vector<std::string>{"/d/a.csv", "/d/a.csv", "/d/a.csv"}));

  // Anywhere on the list, below the rows too.
  const QQuickItem* view = Find(window, "list");
  // Twenty pixels above the list's lower edge there is no row. The double click then opens the row
  // already selected, the fourth time in all, and leaves the selection alone.
  QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier, PointIn(*view, 100, view->height() - 20));
  EXPECT_EQ(opened_.size(), 4U);
  EXPECT_EQ(list_->SelectedIndex(), 0);

  // The arrow keys still move the selection; the relative file opens in the working folder.
  QTest::keyClick(&window, Qt::Key_Down);
  // Two steps down from row 0 reach row 2, the entry with the relative name.
  QTest::keyClick(&window, Qt::Key_Down);
  EXPECT_EQ(list_->SelectedIndex(), 2);
  Click(window, *Find(window, "openSelected"));
  EXPECT_EQ(opened_.back(), "/w/c.sim");
}

TEST_F(TovcFileListWindowTest, SelectingInTheViewModelMovesTheListAndAClickSelects) {
  QQuickWindow& window = Open(kThreeEntries);
  list_->SetSelectedIndex(1);
  // The list follows the view model directly; the click below checks the opposite direction.
  EXPECT_EQ(Property(window, "list", "currentIndex").toInt(), 1);
  Click(window, *FindAll(window, "row")[2]);
  EXPECT_EQ(list_->SelectedIndex(), 2);
  EXPECT_TRUE(opened_.empty()) << "a single click only selects";
}

TEST_F(TovcFileListWindowTest, TheRecheckButtonUpdatesTheShownRowAtOnce) {
  // Both entries claim to have passed, but the second has an unsupported suffix, so reading it
  // again has to turn it into a failure.
  QQuickWindow& window = Open(R"([{"file":"/d/a.csv","status":"ok"},{"file":"/nowhere/q.xyz","status":"ok"}])");
  Click(window, *FindAll(window, "row")[1]);
  bool finished = false;
  // Connected before the click, so that a re-check that ends quickly cannot be missed.
  QObject::connect(list_, &TovcFileListViewModel::RecheckFinished, [&] { finished = true; });
  Click(window, *Find(window, "recheck"));
  // Re-checking ends with a signal, so the test waits for it; the minute is an upper limit, not a
  // fixed delay.
  ASSERT_TRUE(WaitFor([&] { return finished; }, 60000));
  // The row is looked up again after the re-check, in case the list has made new items for it.
  QQuickItem* row = FindAll(window, "row")[1];
  EXPECT_EQ(row->findChild<QQuickItem*>(QStringLiteral("state"))->property("text").toString(), QStringLiteral("失敗"));
  EXPECT_TRUE(row->findChild<QQuickItem*>(QStringLiteral("detail"))
                  ->property("text")
                  .toString()
                  .startsWith(QStringLiteral("未対応のファイル形式です（.xyz）。")));
  // The first row was not selected, so it keeps the result it was opened with.
  EXPECT_EQ(FindAll(window, "row")[0]->findChild<QQuickItem*>(QStringLiteral("state"))->property("text").toString(),
            QStringLiteral("合格"));
  EXPECT_TRUE(Property(window, "recheck", "enabled").toBool()) << "enabled again once done";
}

TEST_F(TovcFileListWindowTest, EscapeAndTheCloseButtonCloseTheWindow) {
  QQuickWindow& window = Open(kThreeEntries);
  Activate(window);
  QTest::keyClick(&window, Qt::Key_Escape);
  // Closing may finish after the key event returns, so the title is polled until no window has it.
  EXPECT_TRUE(WaitFor([] { return WindowTitled(kTitle) == nullptr; }));

  // An empty array is valid input and gives a window without rows. From here on list_ belongs to
  // this second window.
  QQuickWindow& again = Open("[]");
  EXPECT_TRUE(FindAll(again, "row").isEmpty());
  Click(again, *Find(again, "close"));
  EXPECT_TRUE(WaitFor([] { return WindowTitled(kTitle) == nullptr; }));
}

}  // namespace
}  // namespace desktop::testing
