#pragma once
// The Qt 6 Widgets backend under the tool's message queue.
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
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_queue.h"
#include "platform/ui/backend.h"
#include "platform/ui/window.h"

class QKeyEvent;
class QContextMenuEvent;

namespace platform::ui {

class QtUi final : public UiBackend {
 public:
  explicit QtUi(MessageQueue& queue);
  ~QtUi() override;

  // The installed instance, or nullptr.
  static QtUi* Current();
  MessageQueue& Queue() const override;

  std::unique_ptr<DialogView> CreateDialogView(const DialogTemplate& tmpl, UiWindow& owner) override;

  // A message box opened or closed. While one is open the wait cursor
  // gives way to the normal one (the box asks for a click), and comes back
  // when the last box closes if it is still wanted; its depth is unchanged.
  void BoxOpened();
  void BoxClosed();

  // Number of input events queued and not yet delivered or dropped.
  std::size_t PendingInputEvents() const;

  // --- for the backend's windows
  // Input at topLevel (and its popups) goes to owner as input messages.
  void Register(QWidget* topLevel, UiWindow* owner);
  void Unregister(QWidget* topLevel);
  // The input message serial was dispatched: a key event that
  // preTranslate takes is dropped, every other event delivered.
  void DeliverInput(unsigned msg, LParam serial,
                    const std::function<bool(unsigned msg, const QKeyEvent&)>& preTranslate);
  // Delivers the event carried by an input message to its window.
  bool Deliver(LParam serial);
  // Forgets the event carried by an input message without delivering it.
  void Drop(LParam serial);

  struct Impl;

 protected:
  void ShowWaitCursor(bool shown) override;

 private:
  std::unique_ptr<Impl> impl_;
};

// What the top-level widget of a tool window forwards to its Qt side.
class QtWindowEvents {
 public:
  virtual ~QtWindowEvents() = default;
  // A key press no control took; true when handled.
  virtual bool OnUnhandledKey(QKeyEvent& event) = 0;
  virtual void OnContextMenu(const QPoint& globalPos) = 0;
};

// The top-level widget of a dialog or box: forwards keys nobody took and
// context-menu requests.
class TopLevelWidget : public QWidget {
 public:
  explicit TopLevelWidget(QtWindowEvents& events);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QtWindowEvents& events_;
};

// The native top-level widget of an open dialog or box, or nullptr.
QWidget* QtWidgetOf(const UiWindow& window);

// The icons the dialogs and boxes show, by resource id (process-wide).
void RegisterIcon(int id, const QIcon& icon);
QIcon FindIcon(int id);
// The tool's icon at 16, 32, 48 and 256 pixels (from data/qtn5570-tool.svg).
QIcon DrawToolIcon();

// Converts between the tool's code page 932 texts and Qt strings.
QString FromCp932(std::string_view cp932);
std::string ToCp932(const QString& text);

}  // namespace platform::ui
