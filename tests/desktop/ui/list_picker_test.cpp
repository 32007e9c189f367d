/*
 * Drives the list picker through clicks and closes over an owner window loaded from QML. SetUp
 * loads the owner, Open shows a picker and hands back its window, and the answer arrives in a
 * callback that stores it in result_, where Await waits for it. A test that picks twice has to
 * reset result_ in between, or Await returns the earlier answer at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "desktop/ui/Harness.h"
#include "desktop/ui/ListPicker.h"
#include "desktop/ui/WindowService.h"

namespace desktop::testing {
namespace {

const QString kHeading = QStringLiteral("地点を選ぶ");
const QString kSpecial = QStringLiteral("特別地点（地震・補正の検証）");

// The tests number the items straight through both sections: 0 is tokyo, 1 the check point with
// its detail line, 2 osaka, and 3 the entry of the second section, which has no value. Items 0 and
// 2 carry the mark.
std::vector<PickerSection> TwoSections() {
  PickerSection special;
  special.Title = kSpecial;
  special.Items = {
      {QStringLiteral("東京"), std::nullopt, QStringLiteral("tokyo"), true},
      {QStringLiteral("検証点"), QStringLiteral("35.000000, 139.000000"), QStringLiteral("check"), false},
      {QStringLiteral("大阪"), std::nullopt, QStringLiteral("osaka"), true},
  };
  // Title stays unset, so the two sections show a single section title between them.
  PickerSection untitled;
  untitled.Items = {{QStringLiteral("指定なし"), std::nullopt, QVariant(), false}};
  return {special, untitled};
}

class ListPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = &LoadQml(R"(import QtQuick
import Tovrel
Window { id: owner; visible: true; width: 900; height: 700; color: Qz.QzGroupedBackground
    property int clicks: 0
    QzButton { objectName: "ownerButton"; classes: "btn btn-primary"; text: "owner"; x: 20; y: 600
               onClicked: owner.clicks += 1 } })");
  }
  void TearDown() override { CloseAll(); }

  // Opens the picker and returns its window.
  QQuickWindow& Open(std::vector<PickerSection> sections) {
    // The callback writes into the fixture, so the picker must not outlive it; TearDown closes the
    // windows while result_ still exists.
    ListPickerWindow::PickAsync(owner_, kHeading, std::move(sections), QStringLiteral("キャンセル"),
                                [this](const PickResult& result) { result_ = result; });
    return Picker();
  }
  QQuickWindow& Picker() {
    // The picker is found by its title, which is the heading passed to PickAsync. A missing window
    // throws, since there is nothing a reference could refer to.
    QQuickWindow* found = WindowTitled(kHeading);
    if (found == nullptr) throw std::runtime_error("no picker window");
    WaitExposed(*found);
    return *found;
  }
  PickResult Await() {
    EXPECT_TRUE(WaitFor([this] { return result_.has_value(); })) << "the pick never answered";
    // After a timeout the failure is already recorded, and a default result lets the test run on
    // without reading an empty optional.
    return result_.value_or(PickResult{});
  }

  QQuickWindow* owner_ = nullptr;
  std::optional<PickResult> result_;
};

TEST_F(ListPickerTest, LayoutScreenshotShowsSectionsItemsDetailsAndMarks) {
  QQuickWindow& picker = Open(TwoSections());
  EXPECT_EQ(picker.size(), QSize(420, 560));
  EXPECT_EQ(picker.minimumSize(), QSize(320, 300));
  EXPECT_EQ(picker.modality(), Qt::WindowModal);
  EXPECT_EQ(picker.transientParent(), owner_);
  // Sums the x and y offsets; the allowance of 2 leaves room for centres rounded to whole pixels.
  EXPECT_LE((picker.geometry().center() - owner_->geometry().center()).manhattanLength(), 2)
      << "centred on its owner";

  const QQuickItem* cancel = Find(picker, "cancel");
  ASSERT_NE(cancel, nullptr);
  const QPointF cancelAt = cancel->mapToScene({0, 0});
  EXPECT_LT(cancelAt.x(), 20);
  EXPECT_LT(cancelAt.y(), 20);
  EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("キャンセル"));
  const QQuickItem* heading = Find(picker, "heading");
  EXPECT_EQ(heading->property("text").toString(), kHeading);
  EXPECT_EQ(heading->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(heading->property("horizontalAlignment").toInt(), Qt::AlignHCenter);

  const QList<QQuickItem*> titles = FindAll(picker, "sectionTitle");
  ASSERT_EQ(titles.size(), 1);
  EXPECT_EQ(titles[0]->property("text").toString(), kSpecial);

  const QList<QQuickItem*> items = FindAll(picker, "item");
  ASSERT_EQ(items.size(), 4);
  // Gives, for each mark, the index of the item that contains it. A row with two marks would
  // appear twice and a mark outside the items not at all, so comparing the lists checks number and
  // place together.
  const auto under = [&](const QList<QQuickItem*>& marks) {
    QList<int> rows;
    for (const QQuickItem* mark : marks) {
      for (int i = 0; i < items.size(); ++i) {
        if (items[i]->isAncestorOf(mark)) rows.append(i);
      }
    }
    return rows;
  };
  EXPECT_EQ(under(FindAll(picker, "itemDetail")), QList<int>{1});
  EXPECT_EQ(under(FindAll(picker, "check")), (QList<int>{0, 2}));
  EXPECT_GT(items[1]->height(), items[0]->height()) << "the item with detail has a second line";
  SaveScreenshot(picker, QStringLiteral("picker"));
}

TEST_F(ListPickerTest, ClickingAnItemGivesItsValue) {
  QQuickWindow& picker = Open(TwoSections());
  Click(picker, *FindAll(picker, "item")[2]);
  const PickResult result = Await();
  EXPECT_TRUE(result.Picked);
  EXPECT_EQ(result.Value, QVariant(QStringLiteral("osaka")));
}

TEST_F(ListPickerTest, AnItemWithoutValueGivesPickedAndNone) {
  QQuickWindow& picker = Open(TwoSections());
  Click(picker, *FindAll(picker, "item")[3]);
  const PickResult result = Await();
  EXPECT_TRUE(result.Picked);
  EXPECT_TRUE(result.Value.isNull());
}

TEST_F(ListPickerTest, CancelOrClosingGivesNothing) {
  QQuickWindow& picker = Open(TwoSections());
  Click(picker, *Find(picker, "cancel"));
  PickResult result = Await();
  EXPECT_FALSE(result.Picked);
  EXPECT_TRUE(result.Value.isNull());

  // Without this Await would return the cancel's answer, and closing the window would go untested.
  result_.reset();
  Open(TwoSections()).close();
  result = Await();
  EXPECT_FALSE(result.Picked);
  EXPECT_TRUE(result.Value.isNull());
}

TEST_F(ListPickerTest, TheOwnerTakesNoInputWhileThePickerIsOpen) {
  const QQuickItem* button = Find(*owner_, "ownerButton");
  Click(*owner_, *button);
  // Shows that the button does count clicks, so that the unchanged number below is owed to the
  // open picker and not to a click that missed.
  ASSERT_EQ(owner_->property("clicks").toInt(), 1);
  QQuickWindow& picker = Open(TwoSections());
  Click(*owner_, *button);
  EXPECT_EQ(owner_->property("clicks").toInt(), 1);
  picker.close();
  // The owner is clicked again after the picker has answered, when it should take input once more.
  Await();
  Click(*owner_, *button);
  EXPECT_EQ(owner_->property("clicks").toInt(), 2);
}

TEST_F(ListPickerTest, NoSectionsShowOnlyTheHeaderBar) {
  QQuickWindow& picker = Open({});
  EXPECT_TRUE(Find(picker, "header")->isVisible());
  EXPECT_TRUE(FindAll(picker, "section").isEmpty());
  EXPECT_TRUE(FindAll(picker, "item").isEmpty());
}

TEST_F(ListPickerTest, NoItemsShowOneEmptyUntitledSection) {
  // Uses the overload for a plain list of items, which puts them in one section even when the list
  // is empty; an empty list of sections gives no section.
  ListPickerWindow::PickAsync(owner_, kHeading, std::vector<PickerItem>{}, QStringLiteral("閉じる"),
                              [this](const PickResult& result) { result_ = result; });
  QQuickWindow& picker = Picker();
  EXPECT_EQ(FindAll(picker, "section").size(), 1);
  EXPECT_TRUE(FindAll(picker, "sectionTitle").isEmpty());
  EXPECT_TRUE(FindAll(picker, "item").isEmpty());
}

TEST_F(ListPickerTest, NoOwnerIsRefusedBeforeAnyWindow) {
  const int before = WindowService::OpenCount();
  bool answered = false;
  EXPECT_THROW(WindowListPicker().PickAsync(nullptr, kHeading, TwoSections(), QStringLiteral("キャンセル"),
                                            [&](const PickResult&) { answered = true; }),
               std::invalid_argument);
  EXPECT_EQ(WindowService::OpenCount(), before);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace desktop::testing
