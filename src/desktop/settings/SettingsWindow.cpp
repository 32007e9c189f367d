/*
 * Keeps the selected page and opens the settings window, which is modal only when it has an owner.
 */
#include "desktop/settings/SettingsWindow.h"

#include <QQuickWindow>

#include "desktop/ui/WindowService.h"

namespace desktop {

void SettingsWindow::Select(int page) {
  // 4 names no page: Select(4) on page 2 stays on 2 and emits nothing.
  const bool known = (page >= 0 && page <= 3) || page == 5;
  if (!known || page == page_) return;
  page_ = page;
  emit PageChanged();
}

SettingsWindow& SettingsWindow::Open(QWindow* owner, SettingsWindow* view) {
  WindowOptions options;
  options.Owner = owner;
  options.Modal = owner != nullptr;
  WindowService::Open(QStringLiteral("SettingsWindow"), view, options);
  return *view;
}

void TovcCliCommandDialog::RunAsync(QWindow* /*owner*/) {}

}  // namespace desktop
