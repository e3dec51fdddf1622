#pragma once
// Reading a rendered window: where the ink of texts and lines lies, to check
// how fields, labels and frames line up as the operator sees them.

#include <QImage>
#include <QRect>
#include <QWidget>

namespace inktest {

// The window as drawn.
inline QImage Render(QWidget* top) { return top->grab().toImage(); }

// Ink: a pixel clearly darker than the dialog's background.
inline bool Ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 110; }

// The lowest row with ink inside area (the baseline of a text without
// descenders), or -1.
inline int InkBottom(const QImage& image, QRect area) {
  area = area.intersected(image.rect());
  for (int y = area.bottom(); y >= area.top(); --y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Ink(image, x, y)) return y;
  return -1;
}

// The highest row with ink inside area, or -1.
inline int InkTop(const QImage& image, QRect area) {
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Ink(image, x, y)) return y;
  return -1;
}

// The rightmost column with ink inside area, or -1.
inline int InkRight(const QImage& image, QRect area) {
  area = area.intersected(image.rect());
  for (int x = area.right(); x >= area.left(); --x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (Ink(image, x, y)) return x;
  return -1;
}

}  // namespace inktest
