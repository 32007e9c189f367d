#pragma once
// The information tab's view model in its first form: its heat-map groups,
// each with its items and its expansion state. The catalogue and the
// notices grow here later.

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "desktop/Screens.h"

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

class InfoViewModel : public QObject, public IInfoScreen {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> HeatmapGroups READ HeatmapGroupObjects CONSTANT)

 public:
  InfoViewModel();
  ~InfoViewModel() override;

  QObject* ViewModel() override { return this; }
  // In display order.
  const std::vector<std::unique_ptr<HeatmapGroup>>& HeatmapGroups() const override { return groups_; }

 private:
  QList<QObject*> HeatmapGroupObjects() const;

  std::vector<std::unique_ptr<HeatmapGroup>> groups_;
};

}  // namespace desktop
