/*
 * Moves the constructor's arguments into the group and routes unfolding through ChangeProperty, so
 * setting the value it already has emits no signal and views see only real changes.
 */
#include "desktop/core/HeatmapGroup.h"

#include <utility>

#include "desktop/core/PropertyChange.h"

namespace desktop {

HeatmapGroup::HeatmapGroup(std::string title, std::string icon, std::vector<HeatmapItem> items)
    : title_(std::move(title)), icon_(std::move(icon)), items_(std::move(items)) {}

void HeatmapGroup::SetIsExpanded(bool value) {
  ChangeProperty(*this, isExpanded_, value, "IsExpanded", &HeatmapGroup::IsExpandedChanged);
}

QString HeatmapGroup::CountText() const { return QString::number(items_.size()) + QStringLiteral("枚"); }

}  // namespace desktop
