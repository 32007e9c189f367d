/*
 * Defined here because converting AppSettings to QObject needs its full type.
 */
#include "desktop/settings/SettingsViewModel.h"

#include "desktop/core/AppSettings.h"

namespace desktop {

QObject* SettingsViewModel::SettingsObject() const { return &settings_; }

}  // namespace desktop
