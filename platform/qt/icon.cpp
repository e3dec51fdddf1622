#include <QPixmap>
#include <QString>

#include <map>

#include "platform/qt/qt_ui.h"

namespace platform::ui {

namespace {

std::map<int, QIcon>& Icons() {
  static std::map<int, QIcon> icons;
  return icons;
}

}  // namespace

void RegisterIcon(int id, const QIcon& icon) { Icons()[id] = icon; }

QIcon FindIcon(int id) {
  auto it = Icons().find(id);
  return it == Icons().end() ? QIcon() : it->second;
}

// The sizes come from data/qtn5570-tool.svg, rendered by the build and
// embedded (platform/qt/CMakeLists.txt): the same pictures the installed
// desktop entry shows.
QIcon DrawToolIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 256}) {
    QString path = QString(":/hicolor/%1x%1/apps/qtn5570-tool.png").arg(size);
    QPixmap pixmap(path);
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace platform::ui
