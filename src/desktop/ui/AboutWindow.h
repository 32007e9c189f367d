#pragma once
// The small fixed-size About dialog: the program's icon, name and version, a
// sentence on what it does, its web links, a build line, and the buttons
// "設定…" (closes, then opens the settings through the opener's callback)
// and "閉じる".

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>
#include <vector>

class QWindow;

namespace desktop {

struct AboutLink {
  QString Label;
  QString Url;

  bool operator==(const AboutLink&) const = default;
};

class AboutWindow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Heading READ Heading CONSTANT)
  Q_PROPERTY(QString AppName READ AppName CONSTANT)
  Q_PROPERTY(QString VersionLine READ VersionLine CONSTANT)
  Q_PROPERTY(QVariantList Links READ LinksForView CONSTANT)
  Q_PROPERTY(QString EditionLine READ EditionLine CONSTANT)

 public:
  // Over the program's own version, build stamp and approval.
  AboutWindow();
  // Over the given ones (tests).
  AboutWindow(const std::string& version, const std::string& stamp, bool approved);

  QString Heading() const { return QStringLiteral("Tovrel について"); }
  QString AppName() const { return QStringLiteral("Tovrel"); }
  const QString& VersionLine() const { return versionLine_; }
  const std::vector<AboutLink>& Links() const { return links_; }
  const QString& EditionLine() const { return editionLine_; }

  std::function<void()> OpenSettings;

  // A press on the link at that position opens its address; the window stays.
  Q_INVOKABLE void OnLinkPressed(int index);
  // Closes the window first, then opens the settings when there is a callback.
  Q_INVOKABLE void OnSettings();

  // Shows the window, modal over the owner when there is one.
  static AboutWindow& Open(QWindow* owner, AboutWindow* view);

 signals:
  void closeRequested();

 private:
  QVariantList LinksForView() const;

  QString versionLine_;
  std::vector<AboutLink> links_;
  QString editionLine_;
};

}  // namespace desktop
