#pragma once
// The window of one hand-over file list, over its view model: owned by the
// given window (centred on it) and not modal. Every list opens a window of
// its own.

#include <memory>

class QQuickWindow;
class QWindow;

namespace desktop {

class TovcFileListViewModel;

struct TovcFileListWindow {
  // Shows the list; the window takes the view model over and deletes it
  // once it has closed.
  static QQuickWindow& Open(QWindow& owner, std::unique_ptr<TovcFileListViewModel> list);
};

}  // namespace desktop
