#include "platform/qt/qt_ui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
// The one inline accessor that marks an event spontaneous; Qt has no other
// way, and delivered input must count as the operator's (see Deliver).
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <map>
#include <set>

#include "platform/codepage.h"
#include "platform/qt/message_box_qt.h"
#include "platform/qt/qt_dialog.h"

namespace platform::ui {

namespace {

QtUi* g_current = nullptr;

// Bound on undelivered events kept for input messages: messages that a
// loop drops are forgotten once a later one is delivered, or here.
constexpr std::size_t kMaxPendingEvents = 4096;

unsigned MouseMessage(const QMouseEvent& e) {
  int kind;  // 0 down, 1 up, 2 double click
  switch (e.type()) {
    case QEvent::MouseButtonPress: kind = 0; break;
    case QEvent::MouseButtonRelease: kind = 1; break;
    default: kind = 2; break;
  }
  unsigned base;
  switch (e.button()) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    default: base = WM_MBUTTONDOWN; break;  // every other button counts as the middle one
  }
  return base + static_cast<unsigned>(kind);
}

unsigned KeyMessage(const QKeyEvent& e) {
  bool alt = (e.modifiers() & Qt::AltModifier) && !(e.modifiers() & Qt::ControlModifier);
  if (e.type() == QEvent::KeyPress) return alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  return alt ? WM_SYSKEYUP : WM_KEYUP;
}

// Receives input for windows that belong to no UiWindow (there should be
// none) and delivers it like any other.
class InputSink final : public Window {
 public:
  InputSink(MessageQueue& queue, QtUi& ui) : Window(queue), ui_(ui) {}
  LResult WindowProc(unsigned msg, WParam, LParam lParam) override {
    if (IsInputMessage(msg)) ui_.Deliver(lParam);
    return 0;
  }

 private:
  QtUi& ui_;
};

}  // namespace

// ---------------------------------------------------------------- runtime

struct QtUi::Impl {
  class Waiter;
  class Filter;

  Impl(QtUi& self, MessageQueue& q) : ui(self), queue(q), sink(q, self), boxes(q) {}

  QtUi& ui;
  MessageQueue& queue;
  InputSink sink;
  QtMessageBoxes boxes;
  Waiter* waiter = nullptr;  // owned by the queue
  std::unique_ptr<Filter> filter;
  std::map<QWidget*, UiWindow*> owners;

  struct Pending {
    QPointer<QWindow> window;
    std::unique_ptr<QEvent> event;
  };
  std::map<LParam, Pending> pending;
  LParam nextSerial = 1;
  std::set<const QEvent*> delivering;  // events on their way to a window: not filtered

  bool inHooks = false;  // the backend's idle hooks are running

  // The wait cursor as the core asks for it, the message boxes open, and
  // whether Qt's override cursor is set.
  bool waitShown = false;
  int boxesOpen = 0;
  bool overrideSet = false;
  void ApplyCursor() {
    const bool want = waitShown && boxesOpen == 0;
    if (want == overrideSet) return;
    if (want)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
    overrideSet = want;
  }

  // The UiWindow whose own top-level widget is shown in window, or nullptr.
  UiWindow* DirectOwnerOf(QWindow* window) {
    for (const auto& [widget, owner] : owners)
      if (widget->windowHandle() == window) return owner;
    return nullptr;
  }

  Window* OwnerOf(QWindow* window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowHandle() != window) continue;
      for (QWidget* w = top; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        auto it = owners.find(w);
        if (it != owners.end()) return it->second;
      }
    }
    return &sink;
  }

  void Queue(QWindow* window, unsigned msg, const QEvent* event);
  // Runs the backend's idle hooks, unless they are running already (a hook
  // that pumps the queue comes back here).
  bool RunHooks();
  // How long an idle wait may last before the armed hooks run again, or -1
  // when none is armed.
  int HookPeriod() const {
    const int period = ui.ArmedIdleHookPeriodMs();
    return period < 0 ? -1 : std::min(period, 1000);
  }
};

// Qt's event processing inside the queue's passes and idle waits.
class QtUi::Impl::Waiter final : public platform::Waiter {
 public:
  explicit Waiter(Impl& impl) : impl_(impl), dispatcher_(QAbstractEventDispatcher::instance()) {}

  void ProcessPending() override {
    if (processing_) return;
    processing_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    processing_ = false;
    impl_.RunHooks();
  }

  bool Wait(std::vector<IoWatch>& fds, int timeoutMs) override {
    bool ready = false;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    auto watch = [&](qintptr fd, QSocketNotifier::Type type) {
      auto n = std::make_unique<QSocketNotifier>(fd, type);
      QObject::connect(n.get(), &QSocketNotifier::activated, [&ready] { ready = true; });
      notifiers.push_back(std::move(n));
    };
    for (const IoWatch& w : fds) {
      if (w.events & IO_READ) watch(static_cast<qintptr>(w.handle), QSocketNotifier::Read);
      if (w.events & IO_WRITE) watch(static_cast<qintptr>(w.handle), QSocketNotifier::Write);
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer elapsed;
    elapsed.start();
    inputArrived = false;
    bool result;
    for (;;) {
      // Only our own causes end the wait: a descriptor, a wake-up, operator
      // input, a hook that acted. Qt's own timers and paint events are
      // served here and the wait goes on.
      if (ready || woken_.exchange(false) || inputArrived) {
        result = true;
        break;
      }
      const int period = impl_.HookPeriod();
      const bool armed = period >= 0;
      if (armed && impl_.RunHooks()) {
        result = true;
        break;
      }
      int slice = -1;
      if (timeoutMs >= 0) {
        qint64 remaining = timeoutMs - elapsed.elapsed();
        if (remaining <= 0) {
          result = false;
          break;
        }
        slice = static_cast<int>(remaining);
      }
      if (armed) slice = slice < 0 ? period : std::min(slice, period);
      if (slice >= 0) timer.start(slice);
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      timer.stop();
    }
    notifiers.clear();
    // The readiness the queue acts on comes from poll itself.
    if (!fds.empty()) PollIo(fds, 0);
    return result;
  }

  void Wake() override {
    woken_ = true;
    if (dispatcher_) dispatcher_->wakeUp();
  }

  bool inputArrived = false;

 private:
  Impl& impl_;
  QAbstractEventDispatcher* dispatcher_;
  std::atomic<bool> woken_{false};
  bool processing_ = false;
};

// Turns operator input at top-level windows into input messages.
class QtUi::Impl::Filter final : public QObject {
 public:
  explicit Filter(Impl& impl) : impl_(impl) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // Keys are never taken by the shortcut map: every key reaches the
        // window as a key press, and so the queue. Access keys of the
        // dialogs are handled when the key message is dispatched.
        event->accept();
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    if (!receiver->isWindowType() || impl_.delivering.count(event)) return false;
    auto* window = static_cast<QWindow*>(receiver);
    unsigned msg;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: msg = KeyMessage(*static_cast<QKeyEvent*>(event)); break;
      case QEvent::Wheel: msg = WM_MOUSEWHEEL; break;
      case QEvent::ContextMenu: msg = WM_CONTEXTMENU; break;
      case QEvent::Close:
        // Popups (lists, menus) close by themselves. A dialog or box stays;
        // its owner decides on WM_CLOSE.
        if (!impl_.DirectOwnerOf(window)) return false;
        event->ignore();
        impl_.Queue(window, WM_CLOSE, nullptr);
        return true;
      default: msg = MouseMessage(*static_cast<QMouseEvent*>(event)); break;
    }
    impl_.Queue(window, msg, event);
    return true;
  }

 private:
  Impl& impl_;
};

void QtUi::Impl::Queue(QWindow* window, unsigned msg, const QEvent* event) {
  Window* owner = OwnerOf(window);
  LParam serial = 0;
  if (event) {
    serial = nextSerial++;
    pending[serial] = Pending{window, std::unique_ptr<QEvent>(event->clone())};
    while (pending.size() > kMaxPendingEvents) pending.erase(pending.begin());
  }
  queue.PostInput(owner, msg, 0, serial);
  if (waiter) waiter->inputArrived = true;
}

bool QtUi::Impl::RunHooks() {
  if (inHooks) return false;
  inHooks = true;
  const bool acted = ui.RunIdleHooks();
  inHooks = false;
  return acted;
}

QtUi::QtUi(MessageQueue& queue) : impl_(std::make_unique<Impl>(*this, queue)) {
  assert(QApplication::instance() && !g_current);
  g_current = this;
  auto waiter = std::make_unique<Impl::Waiter>(*impl_);
  impl_->waiter = waiter.get();
  queue.SetWaiter(std::move(waiter));
  impl_->filter = std::make_unique<Impl::Filter>(*impl_);
  qApp->installEventFilter(impl_->filter.get());
  SetMessageBoxBackend(&impl_->boxes);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
  QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
}

QtUi::~QtUi() {
  EndAllWaitCursors();
  SetMessageBoxBackend(nullptr);
  qApp->removeEventFilter(impl_->filter.get());
  impl_->queue.SetWaiter(nullptr);
  g_current = nullptr;
}

QtUi* QtUi::Current() { return g_current; }
MessageQueue& QtUi::Queue() const { return impl_->queue; }
std::unique_ptr<DialogView> QtUi::CreateDialogView(const DialogTemplate& tmpl, UiWindow& owner) {
  return std::make_unique<QtDialogView>(*this, tmpl, owner);
}

void QtUi::ShowWaitCursor(bool shown) {
  impl_->waitShown = shown;
  impl_->ApplyCursor();
}

void QtUi::BoxOpened() {
  ++impl_->boxesOpen;
  impl_->ApplyCursor();
}

void QtUi::BoxClosed() {
  if (impl_->boxesOpen > 0) --impl_->boxesOpen;
  impl_->ApplyCursor();
}

std::size_t QtUi::PendingInputEvents() const {
  // An event stays kept until a later one is delivered, also when a loop
  // threw its message away: count those whose message is still queued.
  std::size_t n = 0;
  for (const Message& m : Queue().QueuedInput())
    if (IsInputMessage(m.msg) && impl_->pending.count(m.lParam)) ++n;
  return n;
}

void QtUi::Register(QWidget* topLevel, UiWindow* owner) { impl_->owners[topLevel] = owner; }
void QtUi::Unregister(QWidget* topLevel) { impl_->owners.erase(topLevel); }

void QtUi::DeliverInput(unsigned msg, LParam serial,
                        const std::function<bool(unsigned msg, const QKeyEvent&)>& preTranslate) {
  auto it = impl_->pending.find(serial);
  if (it != impl_->pending.end() && preTranslate) {
    QEvent::Type t = it->second.event->type();
    if ((t == QEvent::KeyPress || t == QEvent::KeyRelease) &&
        preTranslate(msg, *static_cast<const QKeyEvent*>(it->second.event.get()))) {
      Drop(serial);
      return;
    }
  }
  Deliver(serial);
}

void QtUi::Drop(LParam serial) {
  auto& pending = impl_->pending;
  // Input messages are served in order: what came before this one was
  // either delivered or dropped by a loop.
  pending.erase(pending.begin(), pending.upper_bound(serial));
}

bool QtUi::Deliver(LParam serial) {
  auto& pending = impl_->pending;
  auto it = pending.find(serial);
  if (it == pending.end()) return false;
  Impl::Pending entry = std::move(it->second);
  Drop(serial);
  if (!entry.window) return false;
  QEvent* event = entry.event.get();
  // Delivered as the platform would: spontaneous, so that focus follows
  // clicks and the widgets treat it as the operator's.
  QSpontaneKeyEvent::setSpontaneous(event);
  impl_->delivering.insert(event);
  QCoreApplication::sendEvent(entry.window, event);
  impl_->delivering.erase(event);
  return true;
}

// ---------------------------------------------------------------- windows

TopLevelWidget::TopLevelWidget(QtWindowEvents& events) : QWidget(nullptr, Qt::Window), events_(events) {}

void TopLevelWidget::keyPressEvent(QKeyEvent* event) {
  if (events_.OnUnhandledKey(*event))
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

void TopLevelWidget::contextMenuEvent(QContextMenuEvent* event) {
  events_.OnContextMenu(event->globalPos());
  event->accept();
}

// ---------------------------------------------------------------- text

QString FromCp932(std::string_view cp932) { return QString::fromStdString(Cp932ToUtf8(cp932)); }
std::string ToCp932(const QString& text) { return Utf8ToCp932(text.toStdString()); }

}  // namespace platform::ui
