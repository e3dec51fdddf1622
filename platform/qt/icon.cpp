#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>

#include "platform/qt/qt_ui.h"

namespace platform::ui {

namespace {

std::map<int, QIcon>& Icons() {
  static std::map<int, QIcon> icons;
  return icons;
}

// A router (a box with three lamps and an antenna) on a blue tile, with a
// green check mark: the tool checks and repairs the router.
QPixmap DrawAt(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  QLinearGradient tile(0, 0, 0, 32);
  tile.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
  tile.setColorAt(1, QColor(0x1c, 0x4a, 0x8f));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
  // antenna
  p.setPen(QPen(QColor(0xe8, 0xee, 0xf6), 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(22, 15), QPointF(25, 6));
  // body
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe8, 0xee, 0xf6));
  p.drawRoundedRect(QRectF(4, 15, 24, 9), 2, 2);
  p.setBrush(QColor(0x2b, 0xc2, 0x4a));
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(8.5 + 4.5 * i, 19.5), 1.4, 1.4);
  // check mark
  QPainterPath check;
  check.moveTo(15, 9);
  check.lineTo(18, 12.5);
  check.lineTo(24.5, 4.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x2b, 0xc2, 0x4a), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
  return pixmap;
}

}  // namespace

void RegisterIcon(int id, const QIcon& icon) { Icons()[id] = icon; }

QIcon FindIcon(int id) {
  auto it = Icons().find(id);
  return it == Icons().end() ? QIcon() : it->second;
}

QIcon DrawToolIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 256}) icon.addPixmap(DrawAt(size));
  return icon;
}

}  // namespace platform::ui
