/*
 * Exposes the settings object itself, not a copy, as a QObject.
 */
#include "desktop/SettingsViewModel.h"

#include "desktop/AppSettings.h"

namespace desktop {

QObject* SettingsViewModel::SettingsObject() const { return &settings_; }

}  // namespace desktop
