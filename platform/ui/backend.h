#pragma once
// The seam between the backend-neutral core and a UI backend.
//
// The core (message queue, timers, clock, idle wait, sockets, code pages,
// the message-box rule, dialog templates, the dialogs' modal loops and data
// exchange) knows no toolkit. A UI backend (Qt 6 Widgets on Linux, Win32 on
// Windows) provides exactly what is declared here:
//
//   - UiBackend: one per process, installed on the window thread's queue.
//     It makes the queue's idle wait also wait for the toolkit's events
//     (MessageQueue::SetWaiter), installs the message-box backend
//     (SetMessageBoxBackend), shows the wait cursor, and builds a
//     DialogView from a template.
//   - DialogView: the native window of one open dialog. It moves texts in
//     and out of its controls, enables, shows and focuses them, keeps the
//     combo boxes' lists and the progress bars, and handles the dialog's
//     own keys (Enter, Escape, Tab, access keys) and its system menu.
//
// Operator input travels one way: the backend turns each native key, mouse
// button, wheel or context-menu event at a tool window into an input message
// of the queue (MessageQueue::PostInput) addressed to the UiWindow that owns
// the native window, carrying a token of the native event in lParam, and a
// close request into WM_CLOSE. Only when the queue dispatches the message
// does the owner hand it back (UiWindow::DeliverInput) and the backend
// deliver the native event; a loop that throws input messages away
// therefore really throws the key or click away. What a control reports
// while it handles delivered input reaches the owner as WM_COMMAND (control
// id in the low word, notification code in the high word), sent
// synchronously; setting a text or a selection from the program reports
// nothing. A system-menu choice is posted as WM_SYSCOMMAND.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_queue.h"
#include "platform/ui/dialog_template.h"

namespace platform::ui {

class UiWindow;

// The native window of one open dialog. Texts are code page 932. Every
// operation on an id the template does not have is a no-op (reads answer
// empty, 0, false or -1).
class DialogView {
 public:
  virtual ~DialogView() = default;

  // Shows the window and activates it; focusFirst: the focus goes to the
  // first enabled, visible tab stop in template order.
  virtual void Show(bool focusFirst) = 0;

  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, std::string_view cp932) = 0;
  virtual void Enable(int id, bool enable) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void SetVisible(int id, bool visible) = 0;
  virtual bool IsVisible(int id) const = 0;
  // A push button given the focus acts as the default while it has it.
  virtual void Focus(int id) = 0;
  virtual int FocusedId() const = 0;  // 0 when no control has the focus
  // The button that Enter presses when no push button has the focus.
  virtual void SetDefaultId(int id) = 0;
  virtual int DefaultId() const = 0;

  // Combo boxes: the list (indices from 0, -1 = none) and the edit field.
  virtual int ComboAdd(int id, std::string_view cp932) = 0;  // new index or -1
  virtual bool ComboDelete(int id, int index) = 0;
  virtual void ComboReset(int id) = 0;  // list and edit field
  virtual int ComboCount(int id) const = 0;
  virtual int ComboSelection(int id) const = 0;
  // -1 clears the selection and the edit field; else the entry's text
  // goes into the edit field.
  virtual bool ComboSelect(int id, int index) = 0;
  virtual std::string ComboEntry(int id, int index) const = 0;
  // The first entry equal to the text with case ignored, or -1.
  virtual int ComboFindExact(int id, std::string_view cp932) const = 0;

  // Progress bars, range 0-100.
  virtual void SetProgress(int id, int pos) = 0;
  virtual int Progress(int id) const = 0;

  // The window icon, from the backend's icons by resource id.
  virtual void SetIcon(int iconId) = 0;
  // The about item of the system menu: choosing it posts WM_SYSCOMMAND
  // with commandId to the owner.
  virtual void SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) = 0;

  // An input message the queue dispatched to the owner: deliver the native
  // event it carries (or act on it as a dialog key).
  virtual void DeliverInput(unsigned msg, WParam wParam, LParam lParam) = 0;
};

// For backends: counts the program's own changes to a control while they
// run, so that what the control reports about them is not taken for the
// operator's action.
class ProgrammaticChange {
 public:
  explicit ProgrammaticChange(int& depth) : depth_(depth) { ++depth_; }
  ~ProgrammaticChange() { --depth_; }
  ProgrammaticChange(const ProgrammaticChange&) = delete;
  ProgrammaticChange& operator=(const ProgrammaticChange&) = delete;

 private:
  int& depth_;
};

class UiBackend {
 public:
  UiBackend();
  virtual ~UiBackend();
  UiBackend(const UiBackend&) = delete;
  UiBackend& operator=(const UiBackend&) = delete;

  // The installed backend, or nullptr (no UI: dialogs cannot open).
  static UiBackend* Current();

  // The queue the backend serves (the window thread's).
  virtual MessageQueue& Queue() const = 0;

  // Builds the native window of a dialog from its template, hidden; input
  // at it goes to owner.
  virtual std::unique_ptr<DialogView> CreateDialogView(const DialogTemplate& tmpl, UiWindow& owner) = 0;

  // The wait cursor, counted across the application: shown while the depth
  // is above 0.
  void BeginWaitCursor();
  void EndWaitCursor();
  int WaitCursorDepth() const { return waitCursor_; }

  // Modal windows (dialogs and boxes) in the order they were opened; the
  // last one is the active window. Kept by UiWindow's modal loop.
  const std::vector<UiWindow*>& ModalStack() const { return modal_; }
  UiWindow* ActiveWindow() const { return modal_.empty() ? nullptr : modal_.back(); }
  void PushModal(UiWindow* window);
  void PopModal(UiWindow* window);

  // Idle hooks (the operator of the tests): a hook runs on every pass of
  // the queue, and every periodMs while the queue is idle and the hook is
  // armed, also while a modal loop of the system (a message box, a menu)
  // runs. It returns true when it queued something (operator input), which
  // ends an idle wait.
  struct IdleHook {
    std::function<bool()> run;
    std::function<bool()> armed;  // empty: never woken for while idle
    int periodMs = 50;
  };
  int AddIdleHook(IdleHook hook);
  void RemoveIdleHook(int handle);

 protected:
  // For the backends' waiters: runs every hook once (a hook may add or
  // remove hooks); true when one of them queued something.
  bool RunIdleHooks();
  // The shortest period of the armed hooks in ms, or -1 when none is armed.
  int ArmedIdleHookPeriodMs() const;

  // Shows or hides the native wait cursor.
  virtual void ShowWaitCursor(bool shown) = 0;
  // Backends call this from their destructor before they go.
  void EndAllWaitCursors();

 private:
  std::vector<UiWindow*> modal_;
  int waitCursor_ = 0;
  std::map<int, IdleHook> hooks_;
  int nextHook_ = 0;
};

}  // namespace platform::ui
