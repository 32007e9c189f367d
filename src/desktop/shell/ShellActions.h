#pragma once
// The menu commands that belong to the application rather than to the main
// window: the settings window on a page, the About window, the command-line
// setup dialogs over an owner window, and the program's shut-down. The
// application object implements it; the main window only calls it.

class QWindow;

namespace desktop {

class ShellActions {
 public:
  virtual ~ShellActions() = default;

  // The settings window on that page: 0 general, 1 display, 2 map, 3 output,
  // 5 MCP.
  virtual void OpenSettings(int page) = 0;
  virtual void ShowAbout() = 0;
  // Starts the command-line setup dialogs over the owner; returns at once,
  // the dialogs run on.
  virtual void RunCliCommandDialog(QWindow* owner) = 0;
  // Asks the application to end with exit code 0; a window that refuses to
  // close stops it.
  virtual void Quit() = 0;
};

}  // namespace desktop
