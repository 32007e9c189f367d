// The settings screen's view model in its first form: what the shell relies on.

#include <gtest/gtest.h>

#include <QVariant>

#include "desktop/core/AppSettings.h"
#include "desktop/info/InfoViewModel.h"
#include "desktop/settings/SettingsViewModel.h"

namespace desktop {
namespace {

TEST(SettingsViewModelTest, OffersTheSharedSettingsToItsViews) {
  AppSettings settings;
  SettingsViewModel vm(settings);
  EXPECT_EQ(vm.property("Settings").value<QObject*>(), &settings);
  InfoViewModel info;
  EXPECT_TRUE(info.property("HeatmapGroups").value<QList<QObject*>>().isEmpty());
}

}  // namespace
}  // namespace desktop
