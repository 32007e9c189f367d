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

#include "desktop/core/HeatmapGroup.h"
#include "desktop/core/Screens.h"

namespace desktop {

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
