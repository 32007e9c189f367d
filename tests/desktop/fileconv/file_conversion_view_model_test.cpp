// The file conversion screen's view model in its first form: what the shell relies on.

#include <gtest/gtest.h>

#include <optional>

#include "desktop/core/AppSettings.h"
#include "desktop/fileconv/FileConversionViewModel.h"
#include "engine/VelkorTransformer.h"

namespace desktop {
namespace {

TEST(FileConversionViewModelTest, TheDraftKeepsWhatIsNotGivenAndTheEditorOpensOnlyWhenAsked) {
  AppSettings settings;
  engine::VelkorTransformer transformer;
  FileConversionViewModel vm(settings, transformer);
  vm.SetDraft("JGD2011", "plane_rectangular", 9);
  vm.SetDraft("JGD2024", "geographic", std::nullopt);
  vm.SetDraftVariant("jgd2024b");
  EXPECT_EQ(vm.DraftDatum, "JGD2024");
  EXPECT_EQ(vm.DraftSystem, "geographic");
  EXPECT_EQ(vm.DraftZone, 9);
  EXPECT_EQ(vm.DraftVariant, "jgd2024b");

  vm.OpenAdditionalInfo();  // the view has not asked: nothing happens
  int opened = 0;
  vm.RequestAdditionalInfo = [&opened] { ++opened; };
  vm.OpenAdditionalInfo();
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace desktop
