/*
 * Turns an icon name into a tinted picture kept in memory, which painting then only copies to the
 * screen. Each setter stores its value, rebuilds the picture through Redraw and only then emits
 * its signal, so a listener finds the item already up to date. Lookup and drawing are static and
 * need no item; both report a refusal by an empty result instead of an error.
 */
#include "desktop/ui/QzIcon.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "support/Log.h"

namespace desktop {

namespace {
constexpr const char* kIconFolder = ":/qt/qml/Tovrel/icons/";
constexpr int kMaxSize = 1024;  // a bound on the image an item may ask for
}  // namespace

QzIcon::QzIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setImplicitSize(size_, size_);
}

QString QzIcon::PathOf(const QString& name) {
  if (!name.startsWith(QLatin1String("mdi-"))) return {};
  // Drops the four characters of "mdi-", so "mdi-cog" becomes "cog" and then
  // ":/qt/qml/Tovrel/icons/cog.svg".
  const QString stem = name.mid(4);
  for (const QChar c : stem) {
    // Names are lower-case words joined by "-": nothing can leave the folder.
    if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-'))) return {};
  }
  const QString path = QLatin1String(kIconFolder) + stem + QLatin1String(".svg");
  return QFile::exists(path) ? path : QString();
}

QImage QzIcon::Render(const QString& name, int size, const QColor& color) {
  const QString path = PathOf(name);
  // A size above the bound is refused, not clamped: 1025 gives a null image, and paint then draws
  // nothing.
  if (path.isEmpty() || size <= 0 || size > kMaxSize) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  // The drawn shape keeps its coverage and takes the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // SourceIn multiplies the fill by the alpha already there, so the SVG's own colours are lost and
  // a half-covered edge pixel gets `color` at half strength.
  painter.fillRect(image.rect(), color);
  return image;
}

void QzIcon::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  // An empty name is a valid way to show no icon, so it stays out of the log.
  if (!name_.isEmpty() && PathOf(name_).isEmpty()) {
    support::Log::Warn("アイコンがありません: " + name_.toStdString());
  }
  Redraw();
  emit nameChanged();
}

void QzIcon::setSize(int size) {
  if (size == size_) return;
  size_ = size;
  setImplicitSize(size_, size_);
  Redraw();
  emit sizeChanged();
}

void QzIcon::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Redraw();
  emit colorChanged();
}

void QzIcon::Redraw() {
  image_ = Render(name_, size_, color_);
  update();
}

void QzIcon::paint(QPainter* painter) {
  if (image_.isNull()) return;
  // Centres the image: 24 pixels in an item 40 wide start at 8. An item smaller than the image
  // gives a negative corner, and the overhang is equal on both sides.
  const QPointF corner((width() - image_.width()) / 2.0, (height() - image_.height()) / 2.0);
  painter->drawImage(corner, image_);
}

}  // namespace desktop
