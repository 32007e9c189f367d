#pragma once
// The window of one heat map: its own data context, over the item it was
// opened for (or none). This form shows the heading; the image with zoom and
// pan comes with the information screen.

#include <QObject>
#include <QString>

#include <optional>

#include "desktop/core/HeatmapItem.h"

namespace desktop {

class HeatmapWindow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Heading READ Heading CONSTANT)
  Q_PROPERTY(QString ImageSource READ ImageSource CONSTANT)

 public:
  explicit HeatmapWindow(std::optional<HeatmapItem> item = std::nullopt) : item_(std::move(item)) {}

  const std::optional<HeatmapItem>& Item() const { return item_; }
  QString Heading() const {
    return item_ ? QString::fromStdString(item_->Title) : QStringLiteral("ヒートマップ");
  }
  // Empty until the program carries the heat-map images.
  QString ImageSource() const { return {}; }

 private:
  std::optional<HeatmapItem> item_;
};

}  // namespace desktop
