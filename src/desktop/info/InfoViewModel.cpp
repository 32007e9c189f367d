/*
 * Offers the heat-map groups as a list of plain object pointers; groups_ keeps ownership, so
 * callers must not delete them.
 */
#include "desktop/info/InfoViewModel.h"


namespace desktop {

InfoViewModel::InfoViewModel() = default;
InfoViewModel::~InfoViewModel() = default;

QList<QObject*> InfoViewModel::HeatmapGroupObjects() const {
  QList<QObject*> objects;
  for (const auto& group : groups_) objects.push_back(group.get());
  return objects;
}

}  // namespace desktop
