// The heat-map groups of the information screen.

#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/HeatmapGroup.h"
#include "desktop/support/EventLoop.h"

namespace desktop {
namespace {

TEST(HeatmapGroupTest, ExpansionAnnouncesOnlyARealChangeAndCountsItsItems) {
  testing::EnsureApplication();
  HeatmapGroup group("地殻変動", "mdi-map",
                     std::vector<HeatmapItem>(9, HeatmapItem{.Title = "a", .ImageName = "datum_jgd2011_yn0.png",
                                                             .Description = "", .ArticleUrl = ""}));
  int changes = 0;
  QObject::connect(&group, &HeatmapGroup::IsExpandedChanged, [&changes] { ++changes; });
  EXPECT_FALSE(group.IsExpanded());
  group.Toggle();
  // The group is already open after Toggle, so this call must not signal and the count stays at 1.
  group.SetIsExpanded(true);
  EXPECT_TRUE(group.IsExpanded());
  EXPECT_EQ(changes, 1);
  // The text counts list entries, not distinct ones: the nine items are copies of one another and
  // still give 9.
  EXPECT_EQ(group.CountText(), QStringLiteral("9枚"));
}

}  // namespace
}  // namespace desktop
