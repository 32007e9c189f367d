#pragma once
// The program's main window: a controller over the QML window "MainWindow".
// Its data context is normally the MainWindowViewModel; setting one wires
// the view model's window callbacks to this window. Every operation that
// needs the shell view model does nothing while the data context is some
// other object or none. The window saves the settings on every closing and
// never refuses to close. UI thread only.

#include <QObject>
#include <QPointer>
// Complete, since QPointer casts to it inline: moc's file of this header may
// share a unity source with files that never include the window type.
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <vector>

namespace desktop {

class MainWindowViewModel;
class ShellActions;
class TovcFileListViewModel;

class MainWindow final : public QObject {
  Q_OBJECT
  // The data context when it is the shell view model, else null.
  Q_PROPERTY(QObject* Shell READ ShellObject NOTIFY DataContextChanged)

 public:
  // Builds and shows the window, centred on the screen. The actions carry
  // the application's menu commands; they outlive the window.
  explicit MainWindow(ShellActions& actions);
  ~MainWindow() override;

  QQuickWindow& Window() { return *window_; }

  QObject* DataContext() const { return dataContext_; }
  // Sets the data context; a MainWindowViewModel gets the four callbacks.
  void SetDataContext(QObject* context);

  // Opens the single file conversion window, or activates the open one.
  void OpenFileConversionWindow();
  // The open file conversion window; null when none.
  QQuickWindow* FileConversionWindowOrNull() const { return fileConversion_; }
  // Shows, raises and asks the window manager to activate the window.
  void BringMainToFront();

  // Opens the window of a hand-over file list, owned by this window (a new
  // one for every list); unset, a list opens nothing.
  std::function<void(std::unique_ptr<TovcFileListViewModel>, QQuickWindow& owner)> FileListWindowFactory;
  // Called right after each of the shell's four callbacks is set, so tests
  // can see the order in which they are set.
  std::function<void()> AfterCallbackSetForTesting;

  // Menu commands.
  Q_INVOKABLE void OnMenuFileConversion();
  Q_INVOKABLE void OnMenuRevealDataFolder();
  Q_INVOKABLE void OnMenuSettings();
  Q_INVOKABLE void OnMenuCliCommand();
  Q_INVOKABLE void OnMenuMcp();
  Q_INVOKABLE void OnMenuAbout();
  Q_INVOKABLE void Quit();
  // A click on a tab.
  Q_INVOKABLE void SelectTab(int index);

 signals:
  void DataContextChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindowViewModel* Shell() const;
  QObject* ShellObject() const;
  void OnClosing();

  ShellActions& actions_;
  QPointer<QQuickWindow> window_;
  QPointer<QObject> dataContext_;
  QPointer<QQuickWindow> fileConversion_;
  // The file lists opened here, closed with this window.
  std::vector<QPointer<QQuickWindow>> fileLists_;
};

}  // namespace desktop
