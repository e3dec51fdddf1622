#pragma once
// The Win32 backend under the tool's message queue.
//
// The queue stays the master loop. Win32Ui installs, for one queue:
//   - a Waiter that moves the thread's native messages along at every pass
//     of the queue and, when idle, blocks in MsgWaitForMultipleObjectsEx on
//     the watched sockets, the wake-up event and the thread's messages;
//   - the routing of native input: a key, mouse-button or wheel message for
//     one of the tool's windows becomes an input message of the queue,
//     addressed to the window's owner and carrying the native message; only
//     when the queue dispatches it does it go to IsDialogMessage (Tab, Enter,
//     Escape, access keys) or to the control. Every other native message
//     (painting, the system menu, timers of the controls) is dispatched at
//     once.
//   - message boxes with MessageBoxW; while one is open (and while the
//     system menu is tracked) the system runs its own modal loop on the
//     thread, and the queue is served from inside it (see win32_ui.cpp).
// No header of Windows appears here: its macros would rename the queue's
// own operations.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/ui/backend.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Win32Ui final : public UiBackend {
 public:
  explicit Win32Ui(MessageQueue& queue);
  ~Win32Ui() override;

  static Win32Ui* Current();
  MessageQueue& Queue() const override { return queue_; }

  std::unique_ptr<DialogView> CreateDialogView(const DialogTemplate& tmpl, UiWindow& owner) override;

  // --- for the backend's windows (native handles as integers)
  void Register(std::uintptr_t hwnd, UiWindow* owner);
  void Unregister(std::uintptr_t hwnd);
  // The tool window that is active now (the owner of a new window), or 0.
  std::uintptr_t ActiveHandle() const;
  // Delivers the native message carried by an input message.
  void Deliver(LParam serial);
  // Native messages waiting for the queue: routes input, dispatches the rest.
  void ProcessNative();
  // True while a wait cursor is shown.
  bool WaitCursorShown() const { return WaitCursorDepth() > 0; }
  // A modal loop of the system (MessageBoxW, the tracking of a menu) starts
  // or ends on the thread: the queue is served from inside it meanwhile.
  void BeginSystemLoop();
  void EndSystemLoop();
  // The serving window's work (called from its procedure).
  void ServeSystemLoop();
  // True for a window of the tool (a dialog), false for the system's.
  bool IsToolWindow(std::uintptr_t hwnd) const;
  // Native input messages queued and not yet delivered or dropped.
  std::size_t PendingInput() const;

  struct Impl;

 protected:
  void ShowWaitCursor(bool shown) override;

 private:
  MessageQueue& queue_;
  std::unique_ptr<Impl> impl_;
};

// An open MessageBoxW on the modal stack: the box is the active window
// while the system runs it. Its input never passes the queue (the system's
// loop serves the box); the request says what the backend asked for.
class Win32BoxWindow final : public UiWindow {
 public:
  Win32BoxWindow(MessageQueue& queue, const BoxRequest& request) : UiWindow(queue), request_(request) {}
  const BoxRequest& Request() const { return request_; }
  // The owner window the box was given (a native handle, or 0).
  std::uintptr_t owner = 0;

 protected:
  void DeliverInput(unsigned, WParam, LParam) override {}

 private:
  BoxRequest request_;
};

// UTF-16 <-> the tool's code page 932 texts, and <-> UTF-8.
std::wstring WideFromCp932(std::string_view cp932);
std::string Cp932FromWide(std::wstring_view wide);
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace platform::ui
