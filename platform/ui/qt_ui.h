#pragma once
// Qt 6 Widgets under the tool's message queue.
//
// The queue stays the master loop. QtUi installs, for one queue:
//   - a Waiter that lets Qt process its events at every pass of the queue
//     and blocks in Qt's event dispatcher (descriptors through socket
//     notifiers, the time-out, or a wake-up from any thread) when idle;
//   - an application-wide event filter that turns operator input arriving
//     at a top-level window (keys, mouse buttons, the wheel, context-menu
//     requests, close requests) into input messages of the queue. The Qt
//     event travels with the message; only when the queue dispatches the
//     message is the event delivered to its window. A loop that drops key
//     and mouse-button messages therefore really drops the key or click.
//   - the message box backend (message_box_qt.h).
// A QApplication must exist before QtUi is created. One QtUi at a time.

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_queue.h"

class QKeyEvent;
class QContextMenuEvent;

namespace platform::ui {

// Messages the toolkit layer adds to those of message_queue.h.
enum : unsigned {
  WM_CONTEXTMENU = 0x007B,
  WM_MOUSEWHEEL = 0x020A,
};

// Notification codes in the high word of WM_COMMAND's wParam.
enum : unsigned {
  BN_CLICKED = 0,
  CBN_SELCHANGE = 1,
  CBN_EDITCHANGE = 5,
  EN_CHANGE = 0x0300,
};

// The close command of the system menu.
enum : unsigned { SC_CLOSE = 0xF060 };

inline WParam MakeWParam(unsigned low, unsigned high) {
  return static_cast<WParam>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
inline unsigned LowWord(WParam w) { return static_cast<unsigned>(w & 0xFFFFu); }
inline unsigned HighWord(WParam w) { return static_cast<unsigned>((w >> 16) & 0xFFFFu); }

class UiWindow;

class QtUi {
 public:
  explicit QtUi(MessageQueue& queue);
  ~QtUi();
  QtUi(const QtUi&) = delete;
  QtUi& operator=(const QtUi&) = delete;

  // The installed instance, or nullptr.
  static QtUi* Current();
  MessageQueue& Queue() const;

  // Modal windows (dialogs and boxes) in the order they were opened; the
  // last one is the active window.
  const std::vector<UiWindow*>& ModalStack() const;
  UiWindow* ActiveWindow() const;

  // A hook runs on every pass of the queue, and every periodMs while the
  // queue is idle and the hook is armed. It returns true when it queued
  // something (operator input), which ends an idle wait.
  struct IdleHook {
    std::function<bool()> run;
    std::function<bool()> armed;  // empty: never polled while idle
    int periodMs = 50;
  };
  int AddIdleHook(IdleHook hook);
  void RemoveIdleHook(int handle);

  // Wait cursor, counted: shown while the depth is above 0.
  void BeginWaitCursor();
  void EndWaitCursor();
  int WaitCursorDepth() const;

  // Number of input events queued and not yet delivered or dropped.
  std::size_t PendingInputEvents() const;

  // --- for UiWindow
  void PushModal(UiWindow* window);
  void PopModal(UiWindow* window);
  void Register(QWidget* topLevel, UiWindow* owner);
  void Unregister(QWidget* topLevel);
  // The key event carried by an input message, or nullptr.
  const QKeyEvent* KeyEventOf(LParam serial) const;
  // Delivers the event carried by an input message to its window.
  bool Deliver(LParam serial);
  // Forgets the event carried by an input message without delivering it.
  void Drop(LParam serial);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A top-level window of the tool (a dialog or a message box): a message
// target of the queue that owns one top-level widget.
class UiWindow : public Window {
 public:
  explicit UiWindow(MessageQueue& queue);
  ~UiWindow() override;

  // The top-level widget while the window exists, else nullptr.
  QWidget* Widget() const { return widget_.get(); }
  bool InModalLoop() const { return modal_; }

  // Input messages are delivered to the widgets here; WM_COMMAND goes to
  // OnCommand, WM_SYSCOMMAND to OnSysCommand, WM_CLOSE to OnClose.
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override;

  // Called by the top-level widget (toolkit side, while an event delivered
  // from the queue is being handled).
  virtual bool OnUnhandledKey(QKeyEvent& event);
  virtual void OnContextMenu(const QPoint& globalPos);

 protected:
  virtual void OnCommand(int /*id*/, unsigned /*code*/) {}
  virtual void OnSysCommand(unsigned id);
  virtual void OnClose() {}
  // A key message about to be delivered; true when handled (not delivered).
  virtual bool PreTranslateKey(unsigned /*msg*/, const QKeyEvent& /*event*/) { return false; }

  // Takes ownership of the top-level widget and registers it.
  void AttachWidget(std::unique_ptr<QWidget> widget);
  void DestroyWidget();
  // Runs a nested loop over the queue until EndModalLoop; returns its
  // result, or -1 when a quit request arrived (the request is left for the
  // outer loops).
  int RunModalLoop();
  void EndModalLoop(int result);

 private:
  std::unique_ptr<QWidget> widget_;
  bool modal_ = false;
  bool endRequested_ = false;
  int result_ = 0;
};

// The top-level widget of a UiWindow: forwards keys nobody took and
// context-menu requests to its owner.
class TopLevelWidget : public QWidget {
 public:
  explicit TopLevelWidget(UiWindow& owner);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  UiWindow& owner_;
};

// The icons the dialogs and boxes show, by resource id (process-wide).
void RegisterIcon(int id, const QIcon& icon);
QIcon FindIcon(int id);
// The tool's icon, drawn at 16, 32, 48 and 256 pixels.
QIcon DrawToolIcon();

// Converts between the tool's code page 932 texts and Qt strings.
QString FromCp932(std::string_view cp932);
std::string ToCp932(const QString& text);

}  // namespace platform::ui
