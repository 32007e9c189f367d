#pragma once
// The file conversion window: 860 × 900 (at least 720 × 520), a header
// "ファイル変換" with "閉じる", and the file conversion screen over its view
// model. This form shows the screen's name; the screen grows in place.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class QQuickWindow;

namespace desktop {

class FileConversionWindow final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Heading READ Heading CONSTANT)
  Q_PROPERTY(QObject* ViewModel READ ViewModel CONSTANT)

 public:
  static constexpr int kWidth = 860;
  static constexpr int kHeight = 900;

  explicit FileConversionWindow(QObject* viewModel) : viewModel_(viewModel) {}

  // The top left corner that centres the window's declared size over the
  // main window's frame: half the difference, truncated toward zero, and
  // left where that is even when partly off screen.
  static QPoint PlaceOver(const QRect& main) {
    return {main.x() + static_cast<int>((main.width() - kWidth) * 0.5),
            main.y() + static_cast<int>((main.height() - kHeight) * 0.5)};
  }

  QString Heading() const { return QStringLiteral("ファイル変換"); }
  QObject* ViewModel() const { return viewModel_; }

 private:
  QObject* viewModel_;
};

}  // namespace desktop
