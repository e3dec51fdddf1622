#pragma once
// What the operator (platform/ui/operator.h) offers only on the Qt backend,
// for the tests of the backend itself: keys by Qt's codes (those the
// neutral keys do not name), clicks at a point of any widget, and the open
// menu and message box as Qt objects.

#include <QPoint>

#include "platform/qt/message_box_qt.h"
#include "platform/ui/operator.h"

class QMenu;
class QWidget;

namespace platform::ui {

// The key with Qt's code, to the open popup or else the active window.
bool QtPressKey(const Operator& op, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A click at pos (in the widget's coordinates).
bool QtClickWidget(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
// The open menu, or nullptr.
QMenu* QtActiveMenu();
// The active message box, or nullptr.
MessageBoxWindow* QtActiveBox(const Operator& op);

}  // namespace platform::ui
