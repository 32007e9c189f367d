#pragma once
// One group of the information screen's heat maps: its heading, its icon,
// its items and whether it is unfolded. The shell unfolds groups and opens
// items for handed-over results, so the group lies below every screen.

#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "desktop/core/HeatmapItem.h"

namespace desktop {

class HeatmapGroup : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title READ TitleText CONSTANT)
  Q_PROPERTY(QString Icon READ IconText CONSTANT)
  Q_PROPERTY(bool IsExpanded READ IsExpanded WRITE SetIsExpanded NOTIFY IsExpandedChanged)
  Q_PROPERTY(QString CountText READ CountText CONSTANT)

 public:
  HeatmapGroup(std::string title, std::string icon, std::vector<HeatmapItem> items);

  const std::string& Title() const { return title_; }
  const std::string& Icon() const { return icon_; }  // "mdi-…"
  const std::vector<HeatmapItem>& Items() const { return items_; }
  bool IsExpanded() const { return isExpanded_; }
  void SetIsExpanded(bool value);
  // "9枚" for nine items.
  QString CountText() const;
  Q_INVOKABLE void Toggle() { SetIsExpanded(!isExpanded_); }

 signals:
  void propertyChanging(const QString& name);
  void propertyChanged(const QString& name);
  void IsExpandedChanged();

 private:
  QString TitleText() const { return QString::fromStdString(title_); }
  QString IconText() const { return QString::fromStdString(icon_); }

  std::string title_;
  std::string icon_;
  std::vector<HeatmapItem> items_;
  bool isExpanded_ = false;
};

}  // namespace desktop
