/*
 * Builds the main window from QML, exposes this object to it as "vm", and turns the view model's
 * callbacks into real windows. Menu and tab clicks go either to the shell view model, when there
 * is one, or to the application-wide actions. SetDataContext has to run before the view model can
 * open windows, since it fills in the callbacks. Secondary windows are held in QPointers, which
 * become null when a window is deleted, so each is tested before use.
 */
#include "desktop/shell/MainWindow.h"

#include <QEvent>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

#include "desktop/core/AppPaths.h"
#include "desktop/core/SettingsStore.h"
#include "desktop/fileconv/FileConversionWindow.h"
#include "desktop/info/HeatmapWindow.h"
#include "desktop/results/TovcFileListViewModel.h"
#include "desktop/results/TovcFileListWindow.h"
#include "desktop/shell/MainWindowViewModel.h"
#include "desktop/shell/ShellActions.h"
#include "desktop/ui/WindowService.h"
#include "engine/VelkorDesktop.h"

namespace desktop {

MainWindow::MainWindow(ShellActions& actions) : actions_(actions) {
  FileListWindowFactory = [this](std::unique_ptr<TovcFileListViewModel> list, QQuickWindow& owner) {
    // Deleted list windows leave null pointers behind; dropping them before adding the new one
    // keeps the vector from growing with every list opened.
    std::erase_if(fileLists_, [](const QPointer<QQuickWindow>& open) { return open == nullptr; });
    fileLists_.emplace_back(&TovcFileListWindow::Open(owner, std::move(list)));
  };
  QQmlComponent component(&WindowService::Engine(), QUrl(QStringLiteral("qrc:/qt/qml/Tovrel/MainWindow.qml")));
  if (component.isError()) {
    throw std::logic_error("QML component failed: " + component.errorString().toStdString());
  }
  // The context has no parent until the window exists, so the failure branch deletes it by hand.
  // Once parented to the window it goes with it, and stays alive as long as the window's bindings
  // need it.
  auto* context = new QQmlContext(WindowService::Engine().rootContext());
  context->setContextProperty(QStringLiteral("vm"), this);
  QObject* object = component.create(context);
  window_ = qobject_cast<QQuickWindow*>(object);
  if (window_ == nullptr) {
    delete object;
    delete context;
    throw std::logic_error("MainWindow.qml is not a window");
  }
  context->setParent(window_);
  // Keeps the QML engine's garbage collector away from the window, which the destructor here
  // deletes.
  QQmlEngine::setObjectOwnership(window_, QQmlEngine::CppOwnership);
  window_->setIcon(QIcon(QStringLiteral(":/qt/qml/Tovrel/AppIcon.png")));
  if (const QScreen* screen = window_->screen()) {
    // Works in whole pixels from the area free of panels: for 1920x1040 at the origin, center() is
    // (959, 519), so a 1000x700 window is placed at (459, 169).
    window_->setPosition(screen->availableGeometry().center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  window_->installEventFilter(this);
  window_->show();
}

MainWindow::~MainWindow() {
  // The OnClosed callback captures this object, so the conversion window is closed while the
  // object still exists.
  if (fileConversion_ != nullptr) fileConversion_->close();
  for (const QPointer<QQuickWindow>& list : fileLists_) {
    if (list != nullptr) list->close();
  }
  // A window deleted while shown hides itself in its base destructor; the
  // filter must not look at it then.
  if (window_ != nullptr) window_->removeEventFilter(this);
  delete window_;
}

MainWindowViewModel* MainWindow::Shell() const { return qobject_cast<MainWindowViewModel*>(dataContext_.data()); }

QObject* MainWindow::ShellObject() const { return Shell(); }

void MainWindow::SetDataContext(QObject* context) {
  // Stored first because Shell() reads it. The signal is emitted last, so whoever reacts to it
  // finds the callbacks already set.
  dataContext_ = context;
  if (MainWindowViewModel* shell = Shell()) {
    const auto wired = [this] {
      if (AfterCallbackSetForTesting) AfterCallbackSetForTesting();
    };
    // Overwritten on every new view model, never cleared.
    shell->OpenFileConversionWindow = [this] { OpenFileConversionWindow(); };
    wired();
    shell->BringMainToFront = [this] { BringMainToFront(); };
    wired();
    shell->OpenFileListWindow = [this](std::unique_ptr<TovcFileListViewModel> list) {
      // Without a factory the list is simply destroyed when this call returns, as it was taken by
      // value.
      if (FileListWindowFactory) FileListWindowFactory(std::move(list), *window_);
    };
    wired();
    shell->OpenHeatmapWindow = [this](const HeatmapItem& item) {
      WindowOptions options;
      options.Owner = window_;
      WindowService::Open(QStringLiteral("HeatmapWindow"), new HeatmapWindow(item), options);
    };
    wired();
  }
  emit DataContextChanged();
}

void MainWindow::OpenFileConversionWindow() {
  MainWindowViewModel* shell = Shell();
  if (shell == nullptr) return;
  // Only a visible window is reused; one that is hidden but not yet deleted is replaced by a new
  // one.
  if (fileConversion_ != nullptr && fileConversion_->isVisible()) {
    fileConversion_->requestActivate();
    return;
  }
  WindowOptions options;
  options.OnClosed = [this] { fileConversion_ = nullptr; };
  // The geometry is copied now, so the placement uses the main window's rectangle at the moment of
  // opening.
  options.Place = [main = window_->geometry()](const QQuickWindow&) { return FileConversionWindow::PlaceOver(main); };
  QQuickWindow& window = WindowService::Open(QStringLiteral("FileConversionWindow"),
                                             new FileConversionWindow(shell->FileConversion().ViewModel()), options);
  fileConversion_ = &window;
}

void MainWindow::BringMainToFront() {
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void MainWindow::OnMenuFileConversion() {
  // Asks the conversion screen instead of opening the window directly: the view model's handler
  // for its file conversion request aligns the coordinate references before the window is opened.
  if (MainWindowViewModel* shell = Shell()) shell->Conversion().OpenFileConversion();
}

void MainWindow::OnMenuRevealDataFolder() { AppPaths::RevealInFileManager(engine::VelkorDesktop::AppDataDirectory()); }

void MainWindow::OnMenuSettings() { actions_.OpenSettings(0); }

void MainWindow::OnMenuCliCommand() { actions_.RunCliCommandDialog(window_); }

void MainWindow::OnMenuMcp() { actions_.OpenSettings(5); }

void MainWindow::OnMenuAbout() { actions_.ShowAbout(); }

void MainWindow::Quit() { actions_.Quit(); }

void MainWindow::SelectTab(int index) {
  if (MainWindowViewModel* shell = Shell()) shell->SetSelectedTab(index);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The filter only observes: returning false for every event lets the close continue to the
  // window.
  if (watched == window_ && event->type() == QEvent::Close) OnClosing();
  return false;
}

// Saves at once rather than through the view model's delay; a setting changed 200 ms before
// closing would otherwise depend on a timer that may never fire.
void MainWindow::OnClosing() {
  // A failed save reports itself through the settings store; the close goes on.
  if (MainWindowViewModel* shell = Shell()) SettingsStore::Save(shell->Settings());
}

}  // namespace desktop
