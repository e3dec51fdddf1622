#include "platform/win32_ui/win32_dialog.h"

#include "platform/win32_ui/dialog_template_writer.h"
#include "platform/win32_ui/win32_ui.h"

// Windows headers last: their macros must not rename the project's names.
#include <windows.h>
#include <commctrl.h>
#undef PostMessage
#undef SendMessage

#include <algorithm>

namespace platform::ui {

namespace {

std::u16string U16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

HWND H(std::uintptr_t h) { return reinterpret_cast<HWND>(h); }

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return FALSE;  // the focus is set when the window shows
  }
  auto* view = reinterpret_cast<Win32DialogView*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!view) return FALSE;
  return static_cast<INT_PTR>(view->HandleMessage(msg, wParam, lParam));
}

// Reads a window's text as UTF-16.
std::wstring WindowText(HWND w) {
  int n = ::GetWindowTextLengthW(w);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = ::GetWindowTextW(w, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

}  // namespace

Win32DialogView::Win32DialogView(Win32Ui& ui, const DialogTemplate& tmpl, UiWindow& owner)
    : ui_(ui), tmpl_(tmpl), owner_(owner) {
  std::vector<std::u16string> texts;
  for (const ControlTemplate& c : tmpl_.controls) texts.push_back(U16(WideFromCp932(c.text)));
  std::vector<std::uint8_t> bytes =
      BuildDialogTemplate(tmpl_, U16(WideFromCp932(tmpl_.caption)), U16(WideFromCp932(tmpl_.fontFace)), texts);
  // The template must be aligned to 4 bytes.
  std::vector<DWORD> aligned((bytes.size() + 3) / 4);
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(aligned.data()));
  HWND ownerWindow = H(ui_.ActiveHandle());
  HWND hwnd = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), ownerWindow,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
  hwnd_ = reinterpret_cast<std::uintptr_t>(hwnd);
  if (!hwnd) return;
  for (const ControlTemplate& c : tmpl_.controls)
    if (c.kind == ControlKind::ProgressBar) ::SendMessageW(::GetDlgItem(hwnd, c.id), PBM_SETRANGE32, 0, 100);
  // Modal: the window below takes no input while this one is open.
  if (ownerWindow && ::IsWindowEnabled(ownerWindow)) {
    ::EnableWindow(ownerWindow, FALSE);
    disabledOwner_ = reinterpret_cast<std::uintptr_t>(ownerWindow);
  }
  ui_.Register(hwnd_, &owner_);
}

Win32DialogView::~Win32DialogView() {
  if (!hwnd_) return;
  ui_.Unregister(hwnd_);
  // The owner first, so that the activation goes back to it.
  if (disabledOwner_) ::EnableWindow(H(disabledOwner_), TRUE);
  ::SetWindowLongPtrW(H(hwnd_), DWLP_USER, 0);
  ::DestroyWindow(H(hwnd_));
  if (bigIcon_) ::DestroyIcon(reinterpret_cast<HICON>(bigIcon_));
  if (smallIcon_) ::DestroyIcon(reinterpret_cast<HICON>(smallIcon_));
}

std::uintptr_t Win32DialogView::Item(int id) const {
  if (!hwnd_ || id == kUnaddressedId || !Has(id)) return 0;
  return reinterpret_cast<std::uintptr_t>(::GetDlgItem(H(hwnd_), id));
}

std::intptr_t Win32DialogView::HandleMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = static_cast<std::int16_t>(LOWORD(wParam));
      const unsigned code = HIWORD(wParam);
      if (programmatic_ > 0) return TRUE;
      // What the operator's actions report; the controls' other
      // notifications (focus, drop-down) mean nothing to the dialogs.
      if (code != BN_CLICKED && code != CBN_SELCHANGE && code != CBN_EDITCHANGE && code != EN_CHANGE) return TRUE;
      // Enter and Escape name the default and the cancel button even when
      // it is disabled: then nothing happens.
      if (code == BN_CLICKED && Has(id) && !IsEnabled(id)) return TRUE;
      owner_.SendMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), code), 0);
      return TRUE;
    }
    case WM_CLOSE:
      // The close box, Alt+F4, the system menu's Close: the owner decides,
      // when the queue gets to it.
      ui_.Queue().PostInput(&owner_, WM_CLOSE, 0, 0);
      return TRUE;
    case WM_SYSCOMMAND:
      if (menuCommand_ && (wParam & 0xFFF0u) == menuCommand_) {
        owner_.PostMessage(WM_SYSCOMMAND, menuCommand_, 0);
        return TRUE;
      }
      return FALSE;
    case WM_ENTERMENULOOP:
      // The system menu is tracked in a loop of the system's.
      ui_.BeginSystemLoop();
      return FALSE;
    case WM_EXITMENULOOP:
      ui_.EndSystemLoop();
      return FALSE;
    case WM_SETCURSOR:
      if (ui_.WaitCursorShown()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        ::SetWindowLongPtrW(H(hwnd_), DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
  (void)lParam;
}

void Win32DialogView::Show(bool focusFirst) {
  if (!hwnd_) return;
  ::ShowWindow(H(hwnd_), SW_SHOW);
  ::SetForegroundWindow(H(hwnd_));
  if (focusFirst) {
    if (HWND first = ::GetNextDlgTabItem(H(hwnd_), nullptr, FALSE))
      ::SendMessageW(H(hwnd_), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
  }
}

std::string Win32DialogView::Text(int id) const {
  std::uintptr_t item = Item(id);
  return item ? Cp932FromWide(WindowText(H(item))) : std::string();
}

void Win32DialogView::SetText(int id, std::string_view cp932) {
  std::uintptr_t item = Item(id);
  if (!item) return;
  ProgrammaticChange change(programmatic_);
  ::SetWindowTextW(H(item), WideFromCp932(cp932).c_str());
}

void Win32DialogView::Enable(int id, bool enable) {
  if (std::uintptr_t item = Item(id)) ::EnableWindow(H(item), enable ? TRUE : FALSE);
}

bool Win32DialogView::IsEnabled(int id) const {
  std::uintptr_t item = Item(id);
  return item && ::IsWindowEnabled(H(item));
}

void Win32DialogView::SetVisible(int id, bool visible) {
  if (std::uintptr_t item = Item(id)) ::ShowWindow(H(item), visible ? SW_SHOW : SW_HIDE);
}

bool Win32DialogView::IsVisible(int id) const {
  std::uintptr_t item = Item(id);
  return item && (::GetWindowLongPtrW(H(item), GWL_STYLE) & WS_VISIBLE);
}

void Win32DialogView::Focus(int id) {
  if (std::uintptr_t item = Item(id)) ::SendMessageW(H(hwnd_), WM_NEXTDLGCTL, static_cast<WPARAM>(item), TRUE);
}

int Win32DialogView::FocusedId() const {
  if (!hwnd_) return 0;
  HWND f = ::GetFocus();
  // The control is the dialog's child that holds the focus (a combo box's
  // field is a child of the combo box).
  while (f && ::GetParent(f) != H(hwnd_)) f = ::GetParent(f);
  return f ? static_cast<std::int16_t>(::GetDlgCtrlID(f)) : 0;
}

void Win32DialogView::SetDefaultId(int id) {
  if (hwnd_) ::SendMessageW(H(hwnd_), DM_SETDEFID, static_cast<WPARAM>(id), 0);
}

int Win32DialogView::DefaultId() const {
  if (!hwnd_) return IDOK;
  LRESULT r = ::SendMessageW(H(hwnd_), DM_GETDEFID, 0, 0);
  return HIWORD(r) == DC_HASDEFID ? static_cast<int>(LOWORD(r)) : IDOK;
}

// ---------------------------------------------------------------- combo boxes

int Win32DialogView::ComboAdd(int id, std::string_view cp932) {
  std::uintptr_t item = Item(id);
  if (!item) return -1;
  ProgrammaticChange change(programmatic_);
  LRESULT r = ::SendMessageW(H(item), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromCp932(cp932).c_str()));
  return r < 0 ? -1 : static_cast<int>(r);
}

bool Win32DialogView::ComboDelete(int id, int index) {
  std::uintptr_t item = Item(id);
  if (!item || index < 0 || index >= ComboCount(id)) return false;
  ProgrammaticChange change(programmatic_);
  std::wstring edit = WindowText(H(item));
  int current = ComboSelection(id);
  ::SendMessageW(H(item), CB_DELETESTRING, static_cast<WPARAM>(index), 0);
  if (current == index || current < 0) {
    ::SendMessageW(H(item), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SetWindowTextW(H(item), edit.c_str());
  }
  return true;
}

void Win32DialogView::ComboReset(int id) {
  std::uintptr_t item = Item(id);
  if (!item) return;
  ProgrammaticChange change(programmatic_);
  ::SendMessageW(H(item), CB_RESETCONTENT, 0, 0);
  ::SetWindowTextW(H(item), L"");
}

int Win32DialogView::ComboCount(int id) const {
  std::uintptr_t item = Item(id);
  LRESULT r = item ? ::SendMessageW(H(item), CB_GETCOUNT, 0, 0) : 0;
  return r < 0 ? 0 : static_cast<int>(r);
}

int Win32DialogView::ComboSelection(int id) const {
  std::uintptr_t item = Item(id);
  LRESULT r = item ? ::SendMessageW(H(item), CB_GETCURSEL, 0, 0) : CB_ERR;
  return r < 0 ? -1 : static_cast<int>(r);
}

bool Win32DialogView::ComboSelect(int id, int index) {
  std::uintptr_t item = Item(id);
  if (!item || index < -1 || index >= ComboCount(id)) return false;
  ProgrammaticChange change(programmatic_);
  ::SendMessageW(H(item), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (index < 0) ::SetWindowTextW(H(item), L"");
  return true;
}

std::string Win32DialogView::ComboEntry(int id, int index) const {
  std::uintptr_t item = Item(id);
  if (!item || index < 0 || index >= ComboCount(id)) return {};
  LRESULT n = ::SendMessageW(H(item), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = ::SendMessageW(H(item), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
  return Cp932FromWide(text);
}

int Win32DialogView::ComboFindExact(int id, std::string_view cp932) const {
  std::uintptr_t item = Item(id);
  if (!item) return -1;
  // The system's search ignores case, as the list's own selection does.
  LRESULT r = ::SendMessageW(H(item), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(WideFromCp932(cp932).c_str()));
  return r < 0 ? -1 : static_cast<int>(r);
}

// ---------------------------------------------------------------- progress

void Win32DialogView::SetProgress(int id, int pos) {
  if (std::uintptr_t item = Item(id)) ::SendMessageW(H(item), PBM_SETPOS, static_cast<WPARAM>(std::clamp(pos, 0, 100)), 0);
}

int Win32DialogView::Progress(int id) const {
  std::uintptr_t item = Item(id);
  return item ? static_cast<int>(::SendMessageW(H(item), PBM_GETPOS, 0, 0)) : 0;
}

// ---------------------------------------------------------------- window

void Win32DialogView::SetIcon(int iconId) {
  if (!hwnd_) return;
  HINSTANCE self = ::GetModuleHandleW(nullptr);
  auto load = [&](int cx, int cy) {
    return reinterpret_cast<std::uintptr_t>(
        ::LoadImageW(self, MAKEINTRESOURCEW(iconId), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
  };
  std::uintptr_t big = load(::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
  std::uintptr_t small = load(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
  if (big) ::SendMessageW(H(hwnd_), WM_SETICON, ICON_BIG, static_cast<LPARAM>(big));
  if (small) ::SendMessageW(H(hwnd_), WM_SETICON, ICON_SMALL, static_cast<LPARAM>(small));
  if (bigIcon_) ::DestroyIcon(reinterpret_cast<HICON>(bigIcon_));
  if (smallIcon_) ::DestroyIcon(reinterpret_cast<HICON>(smallIcon_));
  bigIcon_ = big;
  smallIcon_ = small;
}

void Win32DialogView::SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) {
  if (!hwnd_) return;
  HMENU menu = ::GetSystemMenu(H(hwnd_), FALSE);
  if (!menu) return;
  std::wstring text = WideFromCp932(cp932Text);
  if (menuCommand_) {
    ::ModifyMenuW(menu, menuCommand_, MF_BYCOMMAND | MF_STRING, commandId, text.c_str());
  } else {
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, commandId, text.c_str());
  }
  menuCommand_ = commandId;
}

void Win32DialogView::DeliverInput(unsigned, WParam, LParam lParam) { ui_.Deliver(lParam); }

}  // namespace platform::ui
