/*
 * Ties each screen interface to the view model that implements it, so callers of these factories
 * need only the interface. The settings and the transformer are passed on by reference, and each
 * call builds a new object owned by the caller.
 */
#include "desktop/Screens.h"

#include "desktop/AppSettings.h"
#include "desktop/ConversionViewModel.h"
#include "desktop/FileConversionViewModel.h"
#include "desktop/InfoViewModel.h"
#include "desktop/MapViewModel.h"
#include "desktop/SettingsViewModel.h"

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
  // Created on the first call; later calls get the same modifiable object, so a change made
  // through it is seen by later callers.
  static Screens screens;
  return screens;
}

}  // namespace desktop
