/*
 * Opens one window for a list and passes the view model's ownership to it; the unique_ptr lets go
 * only after WindowService::Open has returned, so a throw leaves it owning.
 */
#include "desktop/results/TovcFileListWindow.h"

#include <QQuickWindow>

#include <utility>

#include "desktop/results/TovcFileListViewModel.h"
#include "desktop/ui/WindowService.h"

namespace desktop {

QQuickWindow& TovcFileListWindow::Open(QWindow& owner, std::unique_ptr<TovcFileListViewModel> list) {
  WindowOptions options;
  options.Owner = &owner;
  QQuickWindow& window = WindowService::Open(QStringLiteral("TovcFileListWindow"), list.get(), options);
  // The window is the view model's parent now.
  static_cast<void>(list.release());
  return window;
}

}  // namespace desktop
