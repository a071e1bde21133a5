/*
 * Supplies the window icon and the logo, each read from a named file or, failing that, painted by
 * drawn(). A missing name, a missing file and an image that comes out null all lead to the painted
 * version.
 */
#include "shell/qt/artwork.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include "shell/qt/qt_text.h"

namespace shell::qt {

namespace {

// A quill over a mound of moss on the program's blue-green.
QPixmap drawn(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are laid out on a 64-unit grid: at size 32, s is 0.5 and the 10-unit corner radius
  // becomes 5 pixels.
  const double s = size / 64.0;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 121, 155));
  QPainterPath frame;
  frame.addRoundedRect(QRectF(0, 0, size, size), 10 * s, 10 * s);
  p.drawPath(frame);
  p.setClipPath(frame);  // the mound runs off the bottom: keep it inside the corners
  p.setBrush(QColor(92, 160, 60));
  p.drawEllipse(QRectF(4 * s, 40 * s, 56 * s, 34 * s));
  p.setBrush(QColor(120, 190, 80));
  p.drawEllipse(QRectF(14 * s, 44 * s, 20 * s, 12 * s));
  p.setClipping(false);
  QPainterPath quill;
  quill.moveTo(18 * s, 48 * s);
  quill.cubicTo(24 * s, 30 * s, 40 * s, 12 * s, 56 * s, 6 * s);
  quill.cubicTo(50 * s, 22 * s, 36 * s, 38 * s, 18 * s, 48 * s);
  p.setBrush(QColor(250, 248, 235));
  p.setPen(QPen(QColor(60, 60, 60), 1.2 * s));
  p.drawPath(quill);
  p.drawLine(QPointF(18 * s, 48 * s), QPointF(48 * s, 14 * s));
  return pm;
}

}  // namespace

QIcon programIcon(const std::string& iconFile) {
  if (!iconFile.empty() && QFileInfo::exists(toQ(iconFile))) {
    QIcon icon(toQ(iconFile));
    if (!icon.isNull()) return icon;
  }
  QIcon icon;
  // Painted once per size, so that small icons are not shrunk copies of a large one.
  for (int size : {16, 32, 48, 64}) icon.addPixmap(drawn(size));
  return icon;
}

QPixmap programLogo(const std::string& logoFile, int size) {
  QPixmap pm;
  if (!logoFile.empty() && QFileInfo::exists(toQ(logoFile))) pm.load(toQ(logoFile));
  if (pm.isNull()) pm = drawn(size);
  // The aspect ratio is kept: a 200 by 100 file at size 100 gives 100 by 50.
  return pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace shell::qt
