/*
 * Checks a view model that turns the JSON entries of a file check into rows with a state and a
 * detail, a summary line, a selection, and commands to open or re-check the selected file. The
 * first group of tests builds the list from literal JSON through one helper, which also records
 * the paths that the open command hands out. The second group runs in a scratch folder with real
 * files, because a re-check reads the file and reports its result through signals. Those tests
 * therefore turn the event loop until the finish signal arrives before they look at the row again.
 */
#include "desktop/results/TovcFileListViewModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/support/EventLoop.h"
#include "desktop/support/HandoverJson.h"
#include "formats/JsonDocument.h"
#include "support/scratch_folder.h"

namespace desktop {
namespace {

using testing::ParseJson;

// The "files" array of a hand-over as the dispatch passes it.
std::vector<formats::JsonNode> Entries(const formats::JsonDocument& doc) {
  std::vector<formats::JsonNode> entries;
  for (std::size_t i = 0; i < doc.Root().Size(); ++i) entries.push_back(doc.Root().At(i));
  return entries;
}

// The callback given to the list captures this object's address, so an instance has to stay where
// it was built. Tests keep it as a local or behind a unique_ptr.
struct ListOf {
  explicit ListOf(const char* json, std::string workingFolder = "/w")
      : doc(ParseJson(json)),
        list(QStringLiteral("check の結果"), Entries(doc), [this](const std::string& path) { opened.push_back(path); },
             std::move(workingFolder)) {}
  // Members are initialised in the order of declaration, whatever the initialiser list says. The
  // document has to come before the list, whose entries are read from it, and the list goes last
  // so that it is destroyed before the vector its callback writes to.
  formats::JsonDocument doc;
  std::vector<std::string> opened;
  TovcFileListViewModel list;
};

// One entry per verdict, plus an unknown status. The second entry has a null and a repeated label
// among its missing items: the null is skipped and the label is shown once, which leaves two
// labels in the detail.
const char* const kFiveEntries = R"([
  {"file":"/d/a.csv","format":"csv","status":"ok"},
  {"status":"missing_parameters","missing":[{"label":"座標参照系"},null,{"label":"文字コード"},{"label":"座標参照系"}]},
  {"status":"invalid_input","conflicts":[{"id":"crs","file":"jgd2011","acrs":"tokyo"}],
   "invalid":[{"id":"crs.zone","value":20,"reason":"r"}]},
  {"status":"failed","error":"E"},
  {"status":"x"}])";

TEST(TovcFileListTest, RowsAndSummaryFollowTheEntriesInOrder) {
  ListOf made(kFiveEntries);
  const TovcFileListViewModel& list = made.list;
  struct Expected {
    int number;
    const char* name;
    const char* state;
    const char* detail;
  };
  const Expected table[] = {
      {1, "a.csv", "合格", ""},
      {2, "", "足りない", "座標参照系・文字コード"},
      {3, "", "食い違い", "crs: ファイル jgd2011／.acrs tokyo・crs.zone=20（r）"},
      {4, "", "失敗", "E"},
      {5, "", "失敗", ""},
  };
  ASSERT_EQ(list.Rows().Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const TovcFileRow& row = list.Rows().At(i);
    EXPECT_EQ(row.Number, table[i].number);
    EXPECT_EQ(row.Name(), table[i].name) << i;
    EXPECT_EQ(row.State, table[i].state) << i;
    EXPECT_EQ(row.Detail, table[i].detail) << i;
  }
  EXPECT_EQ(list.Rows().At(0).File, "/d/a.csv");
  EXPECT_EQ(list.Rows().At(0).Format, "csv");
  EXPECT_EQ(list.Rows().At(1).Format, "");
  // The unknown status "x" counts as failed alongside the real failure, hence 失敗 2, and the four
  // counts add up to the 5 entries.
  EXPECT_EQ(list.Summary(), "5 件: 合格 1・足りない 1・食い違い 1・失敗 2");
  EXPECT_EQ(list.Title(), QStringLiteral("check の結果"));
  EXPECT_EQ(list.SelectedIndex(), -1);
  EXPECT_EQ(list.Selected(), nullptr);
}

TEST(TovcFileListTest, TheListModelHasOneRolePerRowMember) {
  ListOf made(kFiveEntries);
  const TovcFileRows& rows = made.list.Rows();
  EXPECT_EQ(rows.rowCount(), 5);
  const QHash<int, QByteArray> names = rows.roleNames();
  // Finds the role number by its name. QHash::key gives 0 for a name that is not there, so a
  // renamed role would query the display role rather than stop the test.
  const auto value = [&](int row, const char* role) { return rows.data(rows.index(row), names.key(role)); };
  EXPECT_EQ(value(0, "number"), QVariant(1));
  EXPECT_EQ(value(0, "file"), QVariant(QStringLiteral("/d/a.csv")));
  EXPECT_EQ(value(0, "name"), QVariant(QStringLiteral("a.csv")));
  EXPECT_EQ(value(0, "format"), QVariant(QStringLiteral("csv")));
  EXPECT_EQ(value(0, "state"), QVariant(QStringLiteral("合格")));
  EXPECT_EQ(value(3, "detail"), QVariant(QStringLiteral("E")));
  EXPECT_EQ(names.size(), 6);
  // The valid rows are 0 to 4, so 5 is the first index outside the model and has to give an
  // invalid QVariant.
  EXPECT_FALSE(rows.data(rows.index(5), names.key("state")).isValid()) << "past the end";
}

// Covers verdicts whose lists are absent, empty or of another kind. The status is compared with
// its case, so "OK" is not "ok": it becomes a failure and still shows its error text.
TEST(TovcFileListTest, EdgesOfTheVerdicts) {
  struct Case {
    const char* entry;
    const char* state;
    const char* detail;
  };
  const Case cases[] = {
      {R"({"status":"invalid_input"})", "食い違い", ""},
      {R"({"status":"invalid_input","conflicts":"x","invalid":{}})", "食い違い", ""},
      // Members of other kinds as their JSON text, missing members as nothing.
      {R"({"status":"invalid_input","conflicts":[{"id":"crs","file":9,"acrs":null}],
           "invalid":[{"id":"epoch","value":{"a":[1,"b"]},"reason":"r"},{"value":true}]})",
       "食い違い", R"(crs: ファイル 9／.acrs ・epoch={"a":[1,"b"]}（r）・=true（）)"},
      {R"({"status":"missing_parameters"})", "足りない", ""},
      {R"({"status":"missing_parameters","missing":[{},{"label":null},{"label":"高さ"}]})", "足りない", "高さ"},
      {R"({})", "失敗", ""},
      {R"({"status":"OK","error":"大文字は別の状態"})", "失敗", "大文字は別の状態"},
      {R"({"file":null,"status":null,"error":null})", "失敗", ""},
  };
  for (const Case& c : cases) {
    const std::string json = std::string("[") + c.entry + "]";
    ListOf made(json.c_str());
    const TovcFileRow& row = made.list.Rows().At(0);
    EXPECT_EQ(row.State, c.state) << c.entry;
    EXPECT_EQ(row.Detail, c.detail) << c.entry;
  }
}

TEST(TovcFileListTest, NoEntriesGiveAnEmptyListAndZeroCounts) {
  ListOf made("[]");
  EXPECT_EQ(made.list.Rows().Count(), 0);
  EXPECT_EQ(made.list.Summary(), "0 件: 合格 0・足りない 0・食い違い 0・失敗 0");
}

// Unlike the odd conflicts and values that the verdicts tolerate, a wrong kind here makes the
// constructor throw. The message gives the path with indices from zero, and skipped items still
// count: in [null,3] the null is accepted and the 3 is reported as missing[1].
TEST(TovcFileListTest, AMemberOfTheWrongKindRefusesTheWholeList) {
  struct Case {
    const char* entries;
    const char* message;
  };
  const Case cases[] = {
      {R"([{"file":5}])", "files[0].file が文字列ではありません"},
      {R"([{"status":"ok"},{"format":["csv"]}])", "files[1].format が文字列ではありません"},
      {R"([{"status":true}])", "files[0].status が文字列ではありません"},
      {R"([{"status":"failed","error":{"m":"E"}}])", "files[0].error が文字列ではありません"},
      {R"([{"missing":[null,3]}])", "files[0].missing[1] がオブジェクトではありません"},
      {R"([{"missing":[{"label":7}]}])", "files[0].missing[0].label が文字列ではありません"},
      {R"([{},{},"a.csv"])", "files[2] がオブジェクトではありません"},
  };
  for (const Case& c : cases) {
    try {
      ListOf made(c.entries);
      // Reached only when construction succeeded, so a list that is accepted by mistake fails the
      // test instead of passing silently.
      ADD_FAILURE() << "built from " << c.entries;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(TovcFileListTest, SelectingAnnouncesTheChangeThenTheCommands) {
  ListOf made(kFiveEntries);
  TovcFileListViewModel& list = made.list;
  std::vector<std::string> order;
  // Both handlers append to one vector, so the comparison checks the order of the two signals as
  // well as their number.
  QObject::connect(&list, &TovcFileListViewModel::SelectedChanged, [&] { order.push_back("Selected"); });
  QObject::connect(&list, &TovcFileListViewModel::CanExecuteChanged, [&] { order.push_back("CanExecute"); });
  EXPECT_FALSE(list.CanOpenSelected());
  EXPECT_FALSE(list.CanRecheck());

  list.SetSelectedIndex(2);
  EXPECT_EQ(order, (std::vector<std::string>{"Selected", "CanExecute"}));
  EXPECT_EQ(list.Selected(), &list.Rows().At(2));
  EXPECT_TRUE(list.CanOpenSelected());
  EXPECT_TRUE(list.CanRecheck());
  list.SetSelectedIndex(2);
  EXPECT_EQ(order.size(), 2U) << "the same row again announces nothing";
  // With five rows the last index is 4, so 5 clears the earlier selection of row 2 instead of
  // keeping it or clamping to the last row.
  list.SetSelectedIndex(5);
  EXPECT_EQ(list.SelectedIndex(), -1) << "past the end selects nothing";
  EXPECT_FALSE(list.CanOpenSelected());
}

TEST(TovcFileListTest, OpeningResolvesARelativeFileAgainstTheWorkingFolder) {
  ListOf made(R"([{"file":"/d/a.csv"},{"file":"sub/../b.csv"},{}])", "/w/x");
  TovcFileListViewModel& list = made.list;
  list.OpenSelected();
  EXPECT_TRUE(made.opened.empty()) << "nothing without a selection";
  for (int row : {0, 1, 2}) {
    list.SetSelectedIndex(row);
    list.OpenSelected();
  }
  // The absolute path passes unchanged. The relative one is joined to /w/x and normalised, so
  // sub/../b.csv becomes /w/x/b.csv. An entry without a file hands out an empty string, not the
  // working folder.
  EXPECT_EQ(made.opened, (std::vector<std::string>{"/d/a.csv", "/w/x/b.csv", ""}));
  EXPECT_EQ(list.Rows().At(1).File, "sub/../b.csv") << "the row shows the file as given";
  EXPECT_EQ(list.Rows().At(1).Name(), "b.csv");
}

}  // namespace
}  // namespace desktop

namespace desktop {
namespace {

using support::testing::ScratchFolder;
using support::testing::WriteBytes;

// A re-check over files in a fresh working folder $W.
class TovcFileRecheckTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }

  // Builds the list on the heap so that its address survives the return, with the scratch folder
  // as the base for relative files. The handler writes to the fixture, which outlives the list
  // because the caller's pointer ends with the test body.
  std::unique_ptr<ListOf> Make(const std::string& entries) {
    auto made = std::make_unique<ListOf>(entries.c_str(), W_.Path());
    QObject::connect(&made->list, &TovcFileListViewModel::RecheckFinished, [this](int row) { finished_.push_back(row); });
    return made;
  }
  // Re-checks the row and waits for its update.
  void RecheckRow(TovcFileListViewModel& list, int row) {
    // Waiting for the count to grow past this value keeps the finish of an earlier re-check from
    // being taken for the new one. It also ensures that the vector is not empty when back() is
    // read.
    const std::size_t before = finished_.size();
    list.SetSelectedIndex(row);
    list.Recheck();
    ASSERT_TRUE(testing::TurnLoopUntil([&] { return finished_.size() > before; })) << "the re-check never ended";
    EXPECT_EQ(finished_.back(), row);
  }

  ScratchFolder W_;
  // Row numbers from the finish signals, in order of arrival.
  std::vector<int> finished_;
};

TEST_F(TovcFileRecheckTest, ARowGoesFromMissingToPassedOnceItsSidecarStatesTheReference) {
  WriteBytes(W_ / "xy.csv", "name,x,y\nA,1,2\n");
  // The first row starts as failed and without a format, so the first re-check has to change
  // format, state and detail together.
  auto made = Make(R"([{"file":"xy.csv","status":"failed","error":"E"},
                       {"file":"/d/a.csv","status":"ok"}])");
  TovcFileListViewModel& list = made->list;
  const std::string summary = list.Summary();
  std::vector<QByteArray> changed;
  const QHash<int, QByteArray> names = list.Rows().roleNames();
  QObject::connect(&list.Rows(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                     EXPECT_EQ(from.row(), 0);
                     EXPECT_EQ(to.row(), 0);
                     // Roles arrive as numbers and are stored by name in the order sent. An empty
                     // role list, which in Qt means that everything changed, would add nothing and
                     // fail the comparisons below.
                     for (int role : roles) changed.push_back(names.value(role));
                   });

  RecheckRow(list, 0);
  EXPECT_EQ(list.Rows().At(0).State, "足りない");
  EXPECT_TRUE(list.Rows().At(0).Detail.starts_with("座標参照系")) << list.Rows().At(0).Detail;
  EXPECT_EQ(list.Rows().At(0).Format, "csv");
  EXPECT_EQ(changed, (std::vector<QByteArray>{"format", "state", "detail"})) << "the state before the detail";

  // What `tovc acrs set xy.csv --crs jgd2011:jp:9` writes of the reference.
  WriteBytes(W_ / "xy.csv.acrs",
             R"({"crs":{"datum":"JGD2011","system":"plane_rectangular","zone":9},"file":"xy.csv"})");
  // Drops the roles of the first re-check. The format is already csv by now, so the second run
  // announces only state and detail.
  changed.clear();
  RecheckRow(list, 0);
  EXPECT_EQ(list.Rows().At(0).State, "合格");
  EXPECT_EQ(list.Rows().At(0).Detail, "");
  EXPECT_EQ(changed, (std::vector<QByteArray>{"state", "detail"}));
  // Both rows now read 合格, yet the text still counts one passed and one failed.
  EXPECT_EQ(list.Summary(), summary) << "the summary keeps the counts of creation";
  EXPECT_EQ(list.Rows().At(1).State, "合格");
}

// A re-check that cannot succeed still finishes and writes its reason into the row. The first row
// starts as passed and has to lose that state, while both rows keep the format they were given.
TEST_F(TovcFileRecheckTest, FailuresBecomeTheRowsVerdictAndAnUnknownFormatKeepsTheFormat) {
  WriteBytes(W_ / "x.xyz", "1 2 3\n");
  auto made = Make(R"([{"file":"x.xyz","format":"xyz","status":"ok"},{"file":"gone.csv","format":"csv"}])");
  TovcFileListViewModel& list = made->list;

  RecheckRow(list, 0);
  const TovcFileRow& unknown = list.Rows().At(0);
  EXPECT_EQ(unknown.State, "失敗");
  // Compares only up to the first supported format, so the rest of that list can change without
  // breaking the test.
  EXPECT_TRUE(unknown.Detail.starts_with("未対応のファイル形式です（.xyz）。対応形式: CSV・")) << unknown.Detail;
  EXPECT_EQ(unknown.Format, "xyz");

  RecheckRow(list, 1);
  const TovcFileRow& gone = list.Rows().At(1);
  EXPECT_EQ(gone.State, "失敗");
  // This file is never written. The row holds only the relative name, so finding the full path in
  // the detail shows that it was resolved against the scratch folder.
  EXPECT_NE(gone.Detail.find(W_ / "gone.csv"), std::string::npos) << gone.Detail;
  EXPECT_EQ(gone.Format, "csv");
}

TEST_F(TovcFileRecheckTest, BothCommandsWaitWhileARecheckRunsAndNothingRunsWithoutASelection) {
  WriteBytes(W_ / "xy.csv", "name,x,y\nA,1,2\n");
  auto made = Make(R"([{"file":"xy.csv","status":"ok"}])");
  TovcFileListViewModel& list = made->list;
  list.Recheck();
  // Gives work that was queued by mistake a chance to run before the checks that nothing happened.
  testing::OneLoopTurn();
  EXPECT_FALSE(list.IsRechecking());
  EXPECT_TRUE(finished_.empty()) << "nothing without a selection";
  EXPECT_EQ(list.Rows().At(0).State, "合格");

  list.SetSelectedIndex(0);
  list.Recheck();
  // The flag is expected as soon as Recheck returns. No loop turn may come between here and the
  // check of the opened paths, or the run could finish first and the commands would be available
  // again.
  EXPECT_TRUE(list.IsRechecking());
  EXPECT_FALSE(list.CanRecheck());
  EXPECT_FALSE(list.CanOpenSelected());
  list.Recheck();
  list.OpenSelected();
  EXPECT_TRUE(made->opened.empty()) << "no opening while the file is read";
  ASSERT_TRUE(testing::TurnLoopUntil([&] { return !finished_.empty(); }));
  // One more turn after the first finish, so that a wrongly accepted second request has a chance
  // to show up in the count.
  testing::OneLoopTurn();
  EXPECT_EQ(finished_.size(), 1U) << "the second request was not taken";
  EXPECT_TRUE(list.CanRecheck());
  list.OpenSelected();
  EXPECT_EQ(made->opened, (std::vector<std::string>{W_ / "xy.csv"}));
}

}  // namespace
}  // namespace desktop
