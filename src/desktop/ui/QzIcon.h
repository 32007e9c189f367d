#pragma once
// An icon of the program's set ("mdi-cog"), drawn from its SVG at `size`
// pixels and tinted with `color`. It paints into its own image, so it works
// with the software renderer. An unknown name draws nothing and logs one
// warning.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace desktop {

class QzIcon : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit QzIcon(QQuickItem* parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString& name);
  int size() const { return size_; }
  void setSize(int size);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  // The resource path of an icon name; empty when the program has no such icon.
  static QString PathOf(const QString& name);
  // The icon drawn at that size in that colour; a null image for an unknown name.
  static QImage Render(const QString& name, int size, const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void nameChanged();
  void sizeChanged();
  void colorChanged();

 private:
  void Redraw();

  QString name_;
  int size_ = 24;
  QColor color_ = QColor(0x11, 0x11, 0x11);
  QImage image_;
};

}  // namespace desktop
