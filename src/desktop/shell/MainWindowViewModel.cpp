/*
 * Creates the settings and the screens that share them, then links the screens through callbacks
 * so that none needs to know another. Requests from the conversion and file conversion screens
 * pass through here to the map, the tab selection or the main window's callbacks. Setting changes
 * are gathered into one delayed save, and messages from the settings store come back as notices.
 */
#include "desktop/shell/MainWindowViewModel.h"

#include <QMetaObject>
#include <QPointer>

#include <optional>
#include <utility>

#include "desktop/core/AppInfo.h"
#include "desktop/core/AppSettings.h"
#include "desktop/core/PropertyChange.h"
#include "desktop/core/SettingsStore.h"
#include "desktop/shell/ScreenFactory.h"
#include "engine/GsiAttribution.h"
#include "engine/VelkorTransformer.h"

namespace desktop {

MainWindowViewModel::MainWindowViewModel() : MainWindowViewModel(Screens::Default(), EventLoopTimers()) {}

MainWindowViewModel::MainWindowViewModel(Screens& screens, SingleShotTimerFactory timers)
    : timers_(std::move(timers)) {
  // The settings and the transformer come first because the screens are made from references to
  // them. The members are declared in the same order, so destruction runs in reverse and the
  // screens go before what they refer to.
  settings_ = SettingsStore::Load();
  transformer_ = std::make_unique<engine::VelkorTransformer>();
  conversion_ = screens.MakeConversion(*settings_);
  fileConversion_ = screens.MakeFileConversion(*settings_, *transformer_);
  map_ = screens.MakeMap(*settings_);
  info_ = screens.MakeInfo();
  settingsVm_ = screens.MakeSettings(*settings_);

  // Connected after the screens are made, so property changes during their construction do not
  // schedule a save.
  connect(settings_.get(), &AppSettings::propertyChanged, this, [this] { ScheduleSaveSettings(); });
  WireScreens();
  AlignFileConversion(conversion_->InputRef(), conversion_->CurrentOutputRefs());
  connect(&SettingsStore::Notifier(), &SettingsNotifier::SaveStateChanged, this,
          [this] { OnSettingsSaveStateChanged(); });

  // Shown once the start-up has finished, so that it lands in screens that
  // are on show.
  if (const std::optional<std::string> notice = SettingsStore::LoadNotice()) {
    QMetaObject::invokeMethod(this, [this, text = *notice] { Notice(text); }, Qt::QueuedConnection);
  }
}

MainWindowViewModel::~MainWindowViewModel() = default;

void MainWindowViewModel::WireScreens() {
  conversion_->MapUpdated().Subscribe([this](const MapDisplayRequest& request) {
    map_->ShowConversionLocation(request);
  });
  // An update only redraws the map and leaves the user on the current tab; an explicit request
  // also switches to it.
  conversion_->MapRequested().Subscribe([this](const MapDisplayRequest& request) {
    map_->ShowConversionLocation(request);
    SetSelectedTab(kMapTab);
  });
  conversion_->FileConversionRequested().Subscribe(
      [this](const geodata::CoordRef& inputRef, const std::vector<geodata::CoordRef>& outputRefs) {
        // Aligned before the window is opened, so that it appears with the references of this
        // request.
        AlignFileConversion(inputRef, outputRefs);
        if (OpenFileConversionWindow) OpenFileConversionWindow();
      });
  fileConversion_->SetShowOnMap([this](std::shared_ptr<const ConversionMapData> data) {
    map_->ShowFileConversion(std::move(data));
    SetSelectedTab(kMapTab);
    // The request may come from the separate conversion window, so the main window is raised over
    // it after the map tab is selected.
    if (BringMainToFront) BringMainToFront();
  });
  map_->SetOpenFileConversion([this] { conversion_->OpenFileConversion(); });
  map_->SetInspectAt([this](double lat, double lon) { InspectAt(lat, lon); });
}

void MainWindowViewModel::AlignFileConversion(const geodata::CoordRef& inputRef,
                                              const std::vector<geodata::CoordRef>& outputRefs) {
  // A loaded file that declares its reference keeps it.
  if (!fileConversion_->HasDeclaredRef()) fileConversion_->ShowInputRefInUi(inputRef);
  // Output references are synchronised even when the file declares its own input reference; only
  // the input is kept.
  fileConversion_->SyncOutputRefs(outputRefs);
}

void MainWindowViewModel::SetSelectedTab(int value) {
  ChangeProperty(*this, selectedTab_, value, "SelectedTab", &MainWindowViewModel::SelectedTabChanged);
}

void MainWindowViewModel::Notice(const std::string& text) {
  conversion_->SetStatus(text);
  map_->ShowMessage(text, true);
}

void MainWindowViewModel::ScheduleSaveSettings() {
  // Each request makes the earlier timers stale. Changes at 0, 200 and 400 ms get generations 1, 2
  // and 3; the timers at 500 and 700 ms find the counter at 3 and do nothing, and the one at 900
  // ms saves.
  const std::uint64_t generation = ++saveGeneration_;
  // A pending timer may outlive this object; the QPointer is then null and the callback does
  // nothing.
  timers_(kSaveDelay, [self = QPointer<MainWindowViewModel>(this), generation] {
    if (self) self->SaveIfNewest(generation);
  });
}

void MainWindowViewModel::SaveIfNewest(std::uint64_t generation) {
  // A later request saves instead.
  if (generation != saveGeneration_) return;
  SettingsStore::Save(*settings_);
}

void MainWindowViewModel::OnSettingsSaveStateChanged() {
  // Queued even on the UI thread, so the notice is not shown from inside the save that signalled
  // it. If no notice is left when the call runs, nothing is shown.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (const std::optional<std::string> notice = SettingsStore::TakeNotice()) Notice(*notice);
      },
      Qt::QueuedConnection);
}

std::string MainWindowViewModel::Title() { return "Tovrel " + AppInfo::VersionShort(); }
std::string MainWindowViewModel::ShortCredit() { return engine::GsiAttribution::ShortCredit(); }
std::string MainWindowViewModel::PublicSurveyNotice() { return "本ソフトウェアの変換結果は公共測量には使用できません。"; }

QString MainWindowViewModel::TitleText() const { return QString::fromStdString(Title()); }
QString MainWindowViewModel::ShortCreditText() const { return QString::fromStdString(ShortCredit()); }
QString MainWindowViewModel::PublicSurveyNoticeText() const { return QString::fromStdString(PublicSurveyNotice()); }
QObject* MainWindowViewModel::SettingsObject() const { return settings_.get(); }

}  // namespace desktop
