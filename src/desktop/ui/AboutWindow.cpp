/*
 * Prepares the texts of the About dialog once, in the constructor, and carries out its link and
 * settings presses. The view closes itself by emitting closeRequested, while showing it is left to
 * WindowService, which Open calls with the view and its options.
 */
#include "desktop/ui/AboutWindow.h"

#include <QIcon>
#include <QQuickWindow>
#include <QVariantMap>

#include "desktop/core/AppInfo.h"
#include "desktop/core/AppPaths.h"
#include "desktop/ui/WindowService.h"
#include "engine/GsiAttribution.h"

namespace desktop {

AboutWindow::AboutWindow()
    : AboutWindow(AppInfo::VersionString(), AppInfo::BuildStamp(), engine::GsiAttribution::IsApproved()) {}

AboutWindow::AboutWindow(const std::string& version, const std::string& stamp, bool approved)
    : versionLine_(QString::fromStdString(AppInfo::VersionAbout(version, stamp))),
      links_{{QStringLiteral("国土地理院"), QStringLiteral("https://www.gsi.go.jp/")}} {
  // The commit part is left out when the stage is empty; with stage "abc" and an approval the line
  // reads "commit: abc／承認番号: あり".
  const std::string stage = AppInfo::StageAndCommit(version);
  std::string line;
  if (!stage.empty()) line = "commit: " + stage + "／";
  line += "承認番号: ";
  line += approved ? "あり" : "なし（配布不可）";
  editionLine_ = QString::fromStdString(line);
}

QVariantList AboutWindow::LinksForView() const {
  QVariantList links;
  for (const AboutLink& link : links_) {
    links.append(QVariantMap{{QStringLiteral("label"), link.Label}, {QStringLiteral("url"), link.Url}});
  }
  return links;
}

void AboutWindow::OnLinkPressed(int index) {
  // The negative test must come before the cast, which would turn -1 into a huge position.
  if (index < 0 || static_cast<std::size_t>(index) >= links_.size()) return;
  AppPaths::OpenUrl(links_[static_cast<std::size_t>(index)].Url.toStdString());
}

void AboutWindow::OnSettings() {
  // The window goes first; the callback may open another one.
  const std::function<void()> openSettings = OpenSettings;
  emit closeRequested();
  if (openSettings) openSettings();
}

AboutWindow& AboutWindow::Open(QWindow* owner, AboutWindow* view) {
  WindowOptions options;
  options.Owner = owner;
  options.Modal = owner != nullptr;
  QQuickWindow& window = WindowService::Open(QStringLiteral("AboutWindow"), view, options);
  window.setIcon(QIcon(QStringLiteral(":/qt/qml/Tovrel/AppIcon.png")));
  return *view;
}

}  // namespace desktop
