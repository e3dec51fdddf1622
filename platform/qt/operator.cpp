#include "platform/qt/operator.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include <cstdio>

#include "platform/codepage.h"
#include "platform/qt/qt_dialog.h"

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

long long NowMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

// ---------------------------------------------------------------- finding

Dialog* Operator::ActiveDialog() const { return dynamic_cast<Dialog*>(Active()); }
MessageBoxWindow* Operator::ActiveBox() const { return dynamic_cast<MessageBoxWindow*>(Active()); }

int Operator::ActiveTemplateId() const {
  Dialog* d = ActiveDialog();
  return d && d->IsOpen() ? d->Template().id : 0;
}

QMenu* Operator::ActiveMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QWidget* Operator::Target(int id) const {
  if (Dialog* d = ActiveDialog()) return QtItemWidget(*d, id);
  if (MessageBoxWindow* b = ActiveBox()) return b->Button(id);
  return nullptr;
}

QWindow* Operator::KeyWindow() const {
  // Keys go to an open popup (a list or a menu), else to the active window.
  if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowHandle()) return popup->windowHandle();
  UiWindow* w = Active();
  QWidget* top = w ? QtWidgetOf(*w) : nullptr;
  return top ? top->windowHandle() : nullptr;
}

// ---------------------------------------------------------------- actions

bool Operator::ClickWidget(QWidget* widget, QPoint pos, Qt::MouseButton button) {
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

bool Operator::Click(int id, Qt::MouseButton button) {
  QWidget* w = Target(id);
  if (!w) return false;
  QPoint pos = w->rect().center();
  if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->isEditable()) pos.setX(w->width() / 4);
  return ClickWidget(w, pos, button);
}

bool Operator::DoubleClick(int id) {
  QWidget* w = Target(id);
  if (!w) return false;
  QWidget* top = w->window();
  QWindow* window = top->windowHandle();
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

bool Operator::SendKey(QWindow* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (!window) return false;
  qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text, false, 1);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text, false, 1);
  return true;
}

bool Operator::PressKey(int key, Qt::KeyboardModifiers modifiers) {
  QString text;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) text = QStringLiteral("\r");
  else if (key == Qt::Key_Escape) text = QString(QChar(0x1B));
  else if (key == Qt::Key_Tab) text = QStringLiteral("\t");
  else if (key == Qt::Key_Backspace) text = QString(QChar(0x08));
  else if (key >= 0x20 && key < 0x7F && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
    text = QString(QChar(key)).toLower();
  return SendKey(KeyWindow(), key, modifiers, text);
}

bool Operator::PressAccessKey(char letter) {
  int key = (letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter;
  return SendKey(KeyWindow(), key, Qt::AltModifier, QString());
}

bool Operator::TypeText(std::string_view utf8) {
  QWindow* window = KeyWindow();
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
    SendKey(KeyWindow(), Qt::Key_A, Qt::ControlModifier, QString());
    PressKey(Qt::Key_Backspace);
  } else {
    PressKey(Qt::Key_End);
  }
  return TypeText(utf8);
}

bool Operator::ChooseComboEntry(int id, int index) {
  QWidget* w = Target(id);
  auto* cb = qobject_cast<QComboBox*>(w);
  if (!cb || index < 0 || index >= cb->count()) return false;
  // The arrow keys in the combo box's field step through the list, each
  // step a selection change, as on the original control.
  Click(id);
  int current = cb->currentIndex();
  for (int i = current; i < index; ++i) PressKey(Qt::Key_Down);
  for (int i = current; i > index; --i) PressKey(Qt::Key_Up);
  return true;
}

bool Operator::OpenContextMenu() {
  UiWindow* w = Active();
  QWidget* top = w ? QtWidgetOf(*w) : nullptr;
  if (!top) return false;
  // The top-left corner lies outside every control of the templates.
  return ClickWidget(top, QPoint(2, 2), Qt::RightButton);
}

bool Operator::ChooseMenuItem(int index) {
  if (!ActiveMenu() || index < 0) return false;
  for (int i = 0; i <= index; ++i) PressKey(Qt::Key_Down);
  return PressKey(Qt::Key_Return);
}

bool Operator::RequestClose() {
  QWindow* window = KeyWindow();
  if (!window) return false;
  // The platform's close request, as from the title bar.
  return window->close() || true;
}

bool Operator::Answer(int buttonId) {
  MessageBoxWindow* box = ActiveBox();
  if (!box || !box->Button(buttonId)) return false;
  return Click(buttonId);
}

// ---------------------------------------------------------------- reading

std::string Operator::Text(int id) const {
  Dialog* d = ActiveDialog();
  if (!d) return {};
  return Cp932ToUtf8(d->GetItemText(id));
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
  UiWindow* w = Active();
  QWidget* top = w ? QtWidgetOf(*w) : nullptr;
  return top ? top->windowTitle().toStdString() : std::string();
}

std::string Operator::BoxText() const {
  MessageBoxWindow* b = ActiveBox();
  return b ? b->Text().toStdString() : std::string();
}

std::string Operator::BoxCaption() const { return ActiveBox() ? Caption() : std::string(); }

BoxIcon Operator::BoxIconShown() const {
  MessageBoxWindow* b = ActiveBox();
  return b ? b->Icon() : BoxIcon::None;
}

std::vector<int> Operator::BoxButtons() const {
  MessageBoxWindow* b = ActiveBox();
  return b ? b->Buttons() : std::vector<int>{};
}

bool Operator::Screenshot(QWidget* widget, const std::string& path) {
  if (!widget) return false;
  return widget->grab().save(QString::fromStdString(path), "PNG");
}

bool Operator::Screenshot(const std::string& path) const {
  UiWindow* w = Active();
  return w && Screenshot(QtWidgetOf(*w), path);
}

// ---------------------------------------------------------------- script

// Receives the marker queued behind a step's input: when it is dispatched,
// everything the step queued before it has been served.
class Script::Marker final : public Window {
 public:
  Marker(MessageQueue& queue, bool& served) : Window(queue), served_(served) {}
  LResult WindowProc(unsigned msg, WParam, LParam) override {
    if (msg == kMessage) served_ = true;
    return 0;
  }
  static constexpr unsigned kMessage = WM_USER + 0x7F00;

 private:
  bool& served_;
};

Script::Script(QtUi& ui, int boundMs)
    : ui_(ui), op_(ui), boundMs_(boundMs), marker_(std::make_unique<Marker>(ui.Queue(), served_)) {
  stepSince_ = NowMs();
  QtUi::IdleHook hook;
  hook.run = [this] { return Run(); };
  hook.armed = [this] { return Armed(); };
  hook.periodMs = 50;
  hook_ = ui_.AddIdleHook(std::move(hook));
}

Script::~Script() { ui_.RemoveIdleHook(hook_); }

Script& Script::When(std::string what, Condition ready, Action act) {
  if (steps_.empty()) stepSince_ = NowMs();
  steps_.push_back(Step{std::move(what), std::move(ready), std::move(act)});
  return *this;
}

Script& Script::OnDialog(int templateId, Action act, std::string what) {
  if (what.empty()) what = "dialog " + std::to_string(templateId);
  return When(std::move(what), [templateId](Operator& op) { return op.ActiveTemplateId() == templateId; },
              std::move(act));
}

Script& Script::OnBox(Action act, std::string what) {
  if (what.empty()) what = "message box";
  return When(std::move(what), [](Operator& op) { return op.ActiveBox() != nullptr; }, std::move(act));
}

bool Script::Run() {
  if (!Armed()) return false;
  if (served_ && steps_.front().ready(op_)) {
    Step step = std::move(steps_.front());
    steps_.erase(steps_.begin());
    step.act(op_);
    served_ = false;
    ui_.Queue().PostInput(marker_.get(), Marker::kMessage, 0, 0);
    stepSince_ = NowMs();
    return true;
  }
  if (NowMs() - stepSince_ <= boundMs_) return false;
  failed_ = true;
  failure_ = "step \"" + steps_.front().what + "\" not reached within " + std::to_string(boundMs_) + " ms";
  if (Dialog* d = op_.ActiveDialog())
    failure_ += "; active: dialog " + std::to_string(d->Template().id);
  else if (op_.ActiveBox())
    failure_ += "; active: box \"" + op_.BoxText() + "\"";
  else
    failure_ += "; no active window";
  if (onFailure_)
    onFailure_(failure_);
  else
    std::fprintf(stderr, "operator script: %s\n", failure_.c_str());
  steps_.clear();
  // End every modal loop so that the test gets its turn.
  ui_.Queue().PostQuit(1);
  return true;
}

}  // namespace platform::ui
