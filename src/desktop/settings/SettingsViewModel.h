#pragma once
// The settings view model shared by the settings tab and the settings
// window, in its first form: it offers the shared settings to its views.

#include <QObject>

#include "desktop/core/Screens.h"

namespace desktop {

class AppSettings;

class SettingsViewModel : public QObject, public ISettingsScreen {
  Q_OBJECT
  Q_PROPERTY(QObject* Settings READ SettingsObject CONSTANT)

 public:
  explicit SettingsViewModel(AppSettings& settings) : settings_(settings) {}

  QObject* ViewModel() override { return this; }
  AppSettings& Settings() { return settings_; }

 private:
  QObject* SettingsObject() const;

  AppSettings& settings_;
};

}  // namespace desktop
