#pragma once
// Top-level windows of the tool (dialogs and message boxes) as targets of
// the queue, with their modal loop. Backend-neutral: the native window
// belongs to the UI backend (backend.h).

#include "platform/message_queue.h"

namespace platform::ui {

// Messages of top-level windows beside those of message_queue.h.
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

// The input messages a backend queues for operator input.
inline bool IsInputMessage(unsigned msg) {
  return IsKeyMessage(msg) || IsMouseButtonMessage(msg) || msg == WM_MOUSEWHEEL || msg == WM_CONTEXTMENU;
}

class UiWindow : public Window {
 public:
  explicit UiWindow(MessageQueue& queue);
  ~UiWindow() override;

  bool InModalLoop() const { return modal_; }

  // Input messages go to DeliverInput; WM_COMMAND to OnCommand,
  // WM_SYSCOMMAND to OnSysCommand, WM_CLOSE to OnClose.
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override;

 protected:
  // An input message dispatched to this window: hand it to the native
  // window that it came from.
  virtual void DeliverInput(unsigned msg, WParam wParam, LParam lParam) = 0;
  virtual void OnCommand(int /*id*/, unsigned /*code*/) {}
  virtual void OnSysCommand(unsigned id);
  virtual void OnClose() {}

  // Runs a nested loop over the queue until EndModalLoop; returns its
  // result, or -1 when a quit request arrived (the request is left for the
  // outer loops).
  int RunModalLoop();
  void EndModalLoop(int result);
  // Forgets an earlier end request; called as the window is created, so
  // that an EndModalLoop from the initialisation still ends the loop.
  void ResetModalLoop();

 private:
  bool modal_ = false;
  bool endRequested_ = false;
  int result_ = 0;
};

}  // namespace platform::ui
