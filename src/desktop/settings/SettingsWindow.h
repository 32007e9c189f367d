#pragma once
// The settings window over the settings view model that the settings tab
// shares, on one of its pages: 0 general, 1 display, 2 map, 3 output,
// 5 MCP. This form keeps the page and shows the screen's name; the pages
// grow in place.

#include <QObject>
#include <QString>

class QWindow;

namespace desktop {

class SettingsWindow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Heading READ Heading CONSTANT)
  Q_PROPERTY(int Page READ Page NOTIFY PageChanged)
  Q_PROPERTY(QObject* ViewModel READ ViewModel CONSTANT)

 public:
  explicit SettingsWindow(QObject* viewModel) : viewModel_(viewModel) {}

  QString Heading() const { return QStringLiteral("設定"); }
  int Page() const { return page_; }
  QObject* ViewModel() const { return viewModel_; }

  // Selects a page; a number that names no page leaves the selection.
  void Select(int page);

  // Shows the window modal over the owner, or on its own centred on the
  // screen when there is none.
  static SettingsWindow& Open(QWindow* owner, SettingsWindow* view);

 signals:
  void PageChanged();

 private:
  QObject* viewModel_;
  int page_ = 0;
};

// The dialogs that link the command-line program into the command path.
// This form runs no dialog and is done at once.
namespace TovcCliCommandDialog {
void RunAsync(QWindow* owner);
}  // namespace TovcCliCommandDialog

}  // namespace desktop
