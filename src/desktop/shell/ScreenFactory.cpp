/*
 * Builds the program's own view models and hands each to the caller as a unique_ptr to its screen
 * interface, passing the caller's AppSettings on by reference where one is needed and building a
 * new screen on every call.
 */
#include "desktop/shell/ScreenFactory.h"

#include "desktop/core/AppSettings.h"
#include "desktop/fileconv/FileConversionViewModel.h"
#include "desktop/info/InfoViewModel.h"
#include "desktop/map/MapViewModel.h"
#include "desktop/point/ConversionViewModel.h"
#include "desktop/settings/SettingsViewModel.h"

namespace desktop {

std::unique_ptr<IConversionScreen> Screens::MakeConversion(AppSettings& settings) {
  return std::make_unique<ConversionViewModel>(settings);
}

std::unique_ptr<IFileConversionScreen> Screens::MakeFileConversion(AppSettings& settings,
                                                                   engine::ICoordinateTransformer& transformer) {
  return std::make_unique<FileConversionViewModel>(settings, transformer);
}

std::unique_ptr<IMapScreen> Screens::MakeMap(AppSettings& settings) { return std::make_unique<MapViewModel>(settings); }

std::unique_ptr<IInfoScreen> Screens::MakeInfo() { return std::make_unique<InfoViewModel>(); }

std::unique_ptr<ISettingsScreen> Screens::MakeSettings(AppSettings& settings) {
  return std::make_unique<SettingsViewModel>(settings);
}

Screens& Screens::Default() {
  // Built on the first call and shared by later callers; the factory holds no state of its own.
  static Screens screens;
  return screens;
}

}  // namespace desktop
