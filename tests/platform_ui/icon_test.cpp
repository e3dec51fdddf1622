// The tool's icon as the program shows it: every size of the window and
// about-box icon is there, and each is the picture of data/qtn5570-tool.svg
// (a transparent corner, the blue tile, the white router body with its
// green lamps), not an empty or blank image.

#include <QColor>
#include <QImage>
#include <QPixmap>

#include "platform/qt/qt_ui.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

using IconTest = UiTest;

TEST_F(IconTest, TheToolIconHasEverySizeAndShowsTheRouterOnItsTile) {
  QIcon icon = DrawToolIcon();
  QList<QSize> sizes = icon.availableSizes();
  ASSERT_EQ(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
  for (const QSize& size : sizes) {
    QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), size);
    double unit = size.width() / 32.0;  // the source is drawn on 32 x 32
    auto at = [&](double x, double y) { return QColor::fromRgba(image.pixel(int(x * unit), int(y * unit))); };
    SCOPED_TRACE(size.width());
    EXPECT_EQ(at(0, 0).alpha(), 0);                       // outside the rounded tile
    QColor tile = at(6, 8);                               // the tile's upper part
    EXPECT_EQ(tile.alpha(), 255);
    EXPECT_GT(tile.blue(), tile.red() + 80);
    QColor body = at(24, 21);                             // the router's body
    EXPECT_GT(body.red(), 200);
    EXPECT_GT(body.blue(), 200);
    QColor lamp = at(13, 19.5);                           // the middle lamp
    EXPECT_GT(lamp.green(), lamp.red() + 80);
    EXPECT_GT(lamp.green(), lamp.blue() + 80);
  }
}

}  // namespace
}  // namespace uitest
