// The operator of the tests on the Qt backend: every action is a Qt input
// event handed to Qt's window system interface, so it passes the
// application's event filter and the queue exactly as a click or key of a
// person would.
#include "platform/qt/operator.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include <cstdlib>
#include <memory>

#include "platform/codepage.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"

// Qt's window system entry points for synthetic input (the ones its own
// test library uses): the event is processed as if the platform had
// delivered it, synchronously.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

namespace platform::ui {

namespace {

// Far enough apart that two clicks never make a double click.
int NextTimestamp(int step = 1000) {
  static int now = 1000;
  now += step;
  return now;
}

int QtKey(Key key) {
  switch (key) {
    case Key::Enter: return Qt::Key_Return;
    case Key::Escape: return Qt::Key_Escape;
    case Key::Tab: return Qt::Key_Tab;
    case Key::Space: return Qt::Key_Space;
    case Key::Up: return Qt::Key_Up;
    case Key::Down: return Qt::Key_Down;
    case Key::Left: return Qt::Key_Left;
    case Key::Right: return Qt::Key_Right;
    case Key::Home: return Qt::Key_Home;
    case Key::End: return Qt::Key_End;
    case Key::PageUp: return Qt::Key_PageUp;
    case Key::PageDown: return Qt::Key_PageDown;
    case Key::F4: return Qt::Key_F4;
    case Key::Backspace: return Qt::Key_Backspace;
    case Key::Delete: return Qt::Key_Delete;
  }
  return Qt::Key_unknown;
}

Qt::KeyboardModifiers QtModifiers(Modifier modifiers) {
  Qt::KeyboardModifiers out = Qt::NoModifier;
  if (Has(modifiers, Modifier::Shift)) out |= Qt::ShiftModifier;
  if (Has(modifiers, Modifier::Control)) out |= Qt::ControlModifier;
  if (Has(modifiers, Modifier::Alt)) out |= Qt::AltModifier;
  return out;
}

Qt::MouseButton QtButton(MouseButton button) { return button == MouseButton::Right ? Qt::RightButton : Qt::LeftButton; }

QWidget* TopWidget(const Operator& op) {
  UiWindow* w = op.Active();
  return w ? QtWidgetOf(*w) : nullptr;
}

QWidget* Target(const Operator& op, int id) {
  if (Dialog* d = op.ActiveDialog()) return QtItemWidget(*d, id);
  if (MessageBoxWindow* b = QtActiveBox(op)) return b->Button(id);
  return nullptr;
}

// Keys go to an open popup (a list or a menu), else to the active window.
QWindow* KeyWindow(const Operator& op) {
  if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowHandle()) return popup->windowHandle();
  QWidget* top = TopWidget(op);
  return top ? top->windowHandle() : nullptr;
}

bool SendKey(QWindow* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (!window) return false;
  qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text, false, 1);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text, false, 1);
  return true;
}

// The text a key press carries, as the platform gives it.
QString KeyText(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return QStringLiteral("\r");
  if (key == Qt::Key_Escape) return QString(QChar(0x1B));
  if (key == Qt::Key_Tab) return QStringLiteral("\t");
  if (key == Qt::Key_Backspace) return QString(QChar(0x08));
  if (key >= 0x20 && key < 0x7F && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
    return QString(QChar(key)).toLower();
  return {};
}

// The entries of the open menu that the keys stop at.
std::vector<QAction*> ChoosableEntries(QMenu* menu) {
  std::vector<QAction*> out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isVisible() && a->isEnabled()) out.push_back(a);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- Qt extras

bool QtPressKey(const Operator& op, int qtKey, Qt::KeyboardModifiers modifiers) {
  return SendKey(KeyWindow(op), qtKey, modifiers, KeyText(qtKey, modifiers));
}

bool QtClickWidget(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  if (!widget) return false;
  QWidget* top = widget->window();
  QWindow* window = top->windowHandle();
  if (!window) return false;
  QPointF local = widget->mapTo(top, pos);
  QPointF global = top->mapToGlobal(local.toPoint());
  qt_handleMouseEvent(window, local, global, button, button, QEvent::MouseButtonPress, Qt::NoModifier,
                      NextTimestamp());
  qt_handleMouseEvent(window, local, global, Qt::NoButton, button, QEvent::MouseButtonRelease, Qt::NoModifier,
                      NextTimestamp(10));
  return true;
}

QMenu* QtActiveMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

MessageBoxWindow* QtActiveBox(const Operator& op) { return dynamic_cast<MessageBoxWindow*>(op.Active()); }

// ---------------------------------------------------------------- finding

bool Operator::BoxActive() const { return QtActiveBox(*this) != nullptr; }

// ---------------------------------------------------------------- actions

bool Operator::Click(int id, MouseButton button) {
  QWidget* w = Target(*this, id);
  if (!w) return false;
  QPoint pos = w->rect().center();
  if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->isEditable()) pos.setX(w->width() / 4);
  return QtClickWidget(w, pos, QtButton(button));
}

bool Operator::DoubleClick(int id) {
  QWidget* w = Target(*this, id);
  if (!w) return false;
  QWidget* top = w->window();
  QWindow* window = top->windowHandle();
  if (!window) return false;
  QPointF local = w->mapTo(top, w->rect().center());
  QPointF global = top->mapToGlobal(local.toPoint());
  int t = NextTimestamp();
  qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, t);
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {}, t + 10);
  qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, t + 20);
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {}, t + 30);
  NextTimestamp();
  return true;
}

bool Operator::PressKey(Key key, Modifier modifiers) { return QtPressKey(*this, QtKey(key), QtModifiers(modifiers)); }

bool Operator::PressAccessKey(char letter) {
  int key = (letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter;
  return SendKey(KeyWindow(*this), key, Qt::AltModifier, QString());
}

bool Operator::TypeText(std::string_view utf8) {
  QWindow* window = KeyWindow(*this);
  if (!window) return false;
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    QString one = text.mid(i, text[i].isHighSurrogate() ? 2 : 1);
    if (one.size() == 2) ++i;
    char16_t c = one[0].unicode();
    int key = 0;
    if (c >= u'a' && c <= u'z') key = c - u'a' + 'A';
    else if (c >= 0x20 && c < 0x7F) key = c;
    else key = Qt::Key_unknown;
    SendKey(window, key, Qt::NoModifier, one);
  }
  return true;
}

bool Operator::Type(int id, std::string_view utf8, bool replace) {
  if (!Click(id)) return false;
  if (replace) {
    SendKey(KeyWindow(*this), Qt::Key_A, Qt::ControlModifier, QString());
    PressKey(Key::Backspace);
  } else {
    PressKey(Key::End);
  }
  return TypeText(utf8);
}

bool Operator::ChooseComboEntry(int id, int index) {
  auto* cb = qobject_cast<QComboBox*>(Target(*this, id));
  if (!cb || index < 0 || index >= cb->count()) return false;
  // The arrow keys in the combo box's field step through the list, each
  // step a selection change, as on the original control.
  Click(id);
  int current = cb->currentIndex();
  for (int i = current; i < index; ++i) PressKey(Key::Down);
  for (int i = current; i > index; --i) PressKey(Key::Up);
  return true;
}

bool Operator::OpenSystemMenu() {
  // The window menu is the dialog's context menu here (desktop window
  // managers keep the title bar's menu to themselves). The top-left corner
  // lies outside every control of the templates.
  return QtClickWidget(TopWidget(*this), QPoint(2, 2), Qt::RightButton);
}

std::vector<std::string> Operator::MenuEntries() const {
  std::vector<std::string> out;
  QMenu* menu = QtActiveMenu();
  if (!menu) return out;
  for (QAction* a : menu->actions()) {
    if (!a->isVisible()) continue;
    out.push_back(a->isSeparator() ? std::string("-") : a->text().toStdString());
  }
  return out;
}

bool Operator::ChooseMenuEntry(std::string_view utf8) {
  QMenu* menu = QtActiveMenu();
  if (!menu) return false;
  const std::vector<QAction*> entries = ChoosableEntries(menu);
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i]->text() != text) continue;
    // No entry is current as the menu opens: the first Down reaches the
    // first entry; the keys pass over separators.
    for (std::size_t step = 0; step <= i; ++step) PressKey(Key::Down);
    return PressKey(Key::Enter);
  }
  return false;
}

bool Operator::RequestClose() {
  QWindow* window = KeyWindow(*this);
  if (!window) return false;
  // The platform's close request, as from the title bar. (Whether the
  // window closed is the owner's decision, made when the queue serves it.)
  window->close();
  return true;
}

bool Operator::Answer(int buttonId) {
  MessageBoxWindow* box = QtActiveBox(*this);
  if (!box || !box->Button(buttonId)) return false;
  return Click(buttonId);
}

// ---------------------------------------------------------------- reading

std::string Operator::Text(int id) const {
  Dialog* d = ActiveDialog();
  return d ? Cp932ToUtf8(d->GetItemText(id)) : std::string();
}

bool Operator::Enabled(int id) const {
  Dialog* d = ActiveDialog();
  return d && d->IsItemEnabled(id);
}

bool Operator::Visible(int id) const {
  Dialog* d = ActiveDialog();
  return d && d->IsItemVisible(id);
}

int Operator::Progress(int id) const {
  Dialog* d = ActiveDialog();
  return d ? d->GetProgressPos(id) : 0;
}

int Operator::Focused() const {
  Dialog* d = ActiveDialog();
  return d ? d->FocusedItem() : 0;
}

std::string Operator::Caption() const {
  QWidget* top = TopWidget(*this);
  return top ? top->windowTitle().toStdString() : std::string();
}

std::size_t Operator::PendingInputEvents() const {
  auto* qt = dynamic_cast<QtUi*>(&ui_);
  return qt ? qt->PendingInputEvents() : 0;
}

std::string Operator::BoxText() const {
  MessageBoxWindow* b = QtActiveBox(*this);
  return b ? b->Text().toStdString() : std::string();
}

std::string Operator::BoxCaption() const { return BoxActive() ? Caption() : std::string(); }

BoxIcon Operator::BoxIconShown() const {
  MessageBoxWindow* b = QtActiveBox(*this);
  return b ? b->Icon() : BoxIcon::None;
}

std::vector<int> Operator::BoxButtons() const {
  MessageBoxWindow* b = QtActiveBox(*this);
  return b ? b->Buttons() : std::vector<int>{};
}

bool Operator::Screenshot(const UiWindow& window, const std::string& path) {
  QWidget* widget = QtWidgetOf(window);
  return widget && widget->grab().save(QString::fromStdString(path), "PNG");
}

bool Operator::Screenshot(const std::string& path) const {
  UiWindow* w = Active();
  return w && Screenshot(*w, path);
}

// ---------------------------------------------------------------- TestUi

namespace {

// The application object of a test program: one per process, on Qt's
// offscreen platform, made by the first TestUi and kept to the end of the
// process. It is never destroyed: at exit Qt's own globals (the input
// devices the operator's events registered among them) are gone before
// any static of ours, and the process's end takes the rest.
void EnsureApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qtn_test";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* const app = new QApplication(argc, argv);
  (void)app;
}

}  // namespace

struct TestUi::Impl {
  explicit Impl(MessageQueue& queue) : ui((EnsureApplication(), queue)) {}
  QtUi ui;
};

TestUi::TestUi(MessageQueue& queue, int appIconId) : impl_(std::make_unique<Impl>(queue)) {
  if (appIconId != 0 && FindIcon(appIconId).isNull()) RegisterIcon(appIconId, DrawToolIcon());
}

TestUi::~TestUi() = default;

UiBackend& TestUi::Backend() const { return impl_->ui; }

const char* TestUi::Name() { return "qt"; }

}  // namespace platform::ui
