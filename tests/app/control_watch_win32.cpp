// Watching controls on the Win32 backend: the control's window is
// subclassed, and after it has taken a text (WM_SETTEXT) or a bar position
// (PBM_SETPOS) that differs from the one before, the change is reported.
#include "control_watch.h"

#include <memory>
#include <utility>

#include "platform/codepage.h"
#include "platform/win32_ui/win32_dialog.h"

// Windows headers last: their macros must not rename the project's names.
#include <windows.h>
#include <commctrl.h>

namespace apptest {

namespace {

using platform::ui::Dialog;

HWND ItemWindow(const Dialog& dialog, int id) {
  auto* view = dynamic_cast<platform::ui::Win32DialogView*>(dialog.View());
  if (!view || !view->Handle()) return nullptr;
  return ::GetDlgItem(reinterpret_cast<HWND>(view->Handle()), id);
}

// What one subclassed control reports; it lives as long as the control.
struct Watch {
  UINT setMessage;        // the message that changes what is watched
  std::function<void()> check;  // reports a change since the last check
};

LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  auto* watch = reinterpret_cast<Watch*>(data);
  if (msg == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hwnd, WatchProc, id);
    delete watch;
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
  }
  LRESULT result = ::DefSubclassProc(hwnd, msg, wParam, lParam);
  if (msg == watch->setMessage) watch->check();
  return result;
}

bool Subclass(HWND control, std::unique_ptr<Watch> watch) {
  if (!control) return false;
  if (!::SetWindowSubclass(control, WatchProc, 1, reinterpret_cast<DWORD_PTR>(watch.get()))) return false;
  watch.release();  // deleted with the control's window
  return true;
}

}  // namespace

bool WatchText(const Dialog& dialog, int id, std::function<void(const std::string&)> changed) {
  HWND control = ItemWindow(dialog, id);
  auto watch = std::make_unique<Watch>();
  watch->setMessage = WM_SETTEXT;
  watch->check = [&dialog, id, changed = std::move(changed), last = dialog.GetItemText(id)]() mutable {
    std::string now = dialog.GetItemText(id);
    if (now == last) return;
    last = now;
    changed(platform::Cp932ToUtf8(now));
  };
  return Subclass(control, std::move(watch));
}

bool WatchProgress(const Dialog& dialog, int id, std::function<void(int)> changed) {
  HWND control = ItemWindow(dialog, id);
  auto watch = std::make_unique<Watch>();
  watch->setMessage = PBM_SETPOS;
  watch->check = [&dialog, id, changed = std::move(changed), last = dialog.GetProgressPos(id)]() mutable {
    int now = dialog.GetProgressPos(id);
    if (now == last) return;
    last = now;
    changed(now);
  };
  return Subclass(control, std::move(watch));
}

}  // namespace apptest
