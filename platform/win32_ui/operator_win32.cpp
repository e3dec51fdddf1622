// The operator of the tests on the Win32 backend. Actions are real input of
// the system (SendInput: keys, characters, mouse buttons), which the system
// queues for the window under the pointer or with the focus; the backend's
// routing then takes it into the queue as it takes a person's. After each
// action the native messages are routed at once, so that the input is
// queued before whatever the caller queues next. While a modal loop of the
// system runs (a message box, the system menu), the input is left to it.
//
// SendInput goes to the foreground window of the desktop: TestUi gives the
// test process a desktop of its own, so that test programs running side by
// side under one Wine server do not take each other's input.
#include "platform/ui/operator.h"

#include "platform/win32_ui/win32_dialog.h"
#include "platform/win32_ui/win32_ui.h"

// Windows headers last: their macros must not rename the project's names.
#include <windows.h>
#include <commctrl.h>
#undef PostMessage
#undef SendMessage

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace platform::ui {

// ---------------------------------------------------------------- test UI

struct TestUi::Impl {
  explicit Impl(MessageQueue& queue) : original(::GetThreadDesktop(::GetCurrentThreadId())) {
    wchar_t name[64];
    std::swprintf(name, 64, L"qtn-test-%lu", static_cast<unsigned long>(::GetCurrentProcessId()));
    desktop = ::CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop && !::SetThreadDesktop(desktop)) {
      ::CloseDesktop(desktop);
      desktop = nullptr;
    }
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    ui = std::make_unique<Win32Ui>(queue);
  }
  ~Impl() {
    ui.reset();
    if (desktop && ::SetThreadDesktop(original)) ::CloseDesktop(desktop);
  }

  HDESK original;
  HDESK desktop = nullptr;
  std::unique_ptr<Win32Ui> ui;
};

// The Win32 windows take their icon from the program's resources by id; a
// test program has none, so the id is not needed here.
TestUi::TestUi(MessageQueue& queue, int /*appIconId*/) : impl_(std::make_unique<Impl>(queue)) {}
TestUi::~TestUi() = default;
UiBackend& TestUi::Backend() const { return *impl_->ui; }
const char* TestUi::Name() { return "win32"; }

namespace {

// ---------------------------------------------------------------- text

std::string WindowTextUtf8(HWND w) {
  if (!w) return {};
  int n = ::GetWindowTextLengthW(w);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = ::GetWindowTextW(w, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return Utf8FromWide(text);
}

std::wstring ClassOf(HWND w) {
  wchar_t name[64] = {};
  ::GetClassNameW(w, name, 64);
  return name;
}

// A menu entry's text as the program gave it (access-key marks included),
// without the accelerator column.
std::string MenuLabel(std::wstring text) {
  if (std::size_t tab = text.find(L'\t'); tab != std::wstring::npos) text.resize(tab);
  return Utf8FromWide(text);
}

// ---------------------------------------------------------------- windows

Win32Ui& Ui() { return *Win32Ui::Current(); }

HWND DialogWindow(const Dialog* d) {
  if (!d || !d->View()) return nullptr;
  return reinterpret_cast<HWND>(static_cast<const Win32DialogView*>(d->View())->Handle());
}

// The open box of the system that the active box window stands for: the
// topmost visible, enabled dialog of the thread with the box's owner that is
// none of the tool's.
HWND BoxWindow(UiWindow* active) {
  auto* box = dynamic_cast<Win32BoxWindow*>(active);
  if (!box) return nullptr;
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{reinterpret_cast<HWND>(box->owner)};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND h, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        if (ClassOf(h) != L"#32770" || !::IsWindowVisible(h) || !::IsWindowEnabled(h)) return TRUE;
        if (Ui().IsToolWindow(reinterpret_cast<std::uintptr_t>(h))) return TRUE;
        if (::GetWindow(h, GW_OWNER) != s.owner) return TRUE;
        s.found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The open popup menu of the thread and its entries.
HMENU OpenMenu() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND h, LPARAM p) -> BOOL {
        if (ClassOf(h) != L"#32768" || !::IsWindowVisible(h)) return TRUE;
        reinterpret_cast<Search*>(p)->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return nullptr;
  constexpr UINT kGetMenu = 0x01E1;  // MN_GETHMENU
  return reinterpret_cast<HMENU>(::SendMessageW(search.found, kGetMenu, 0, 0));
}

// ---------------------------------------------------------------- input

// Routes what the system queued into the tool's queue (nothing while a
// system loop owns the thread's messages).
void Route() {
  if (Win32Ui* ui = Win32Ui::Current()) ui->ProcessNative();
}

bool Send(std::vector<INPUT>& inputs) {
  if (inputs.empty()) return true;
  UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  Route();
  return sent == inputs.size();
}

bool IsExtended(WORD vk) {
  switch (vk) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_HOME: case VK_END: case VK_PRIOR:
    case VK_NEXT: case VK_DELETE: case VK_INSERT:
      return true;
    default:
      return false;
  }
}

INPUT KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtended(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  return in;
}

WORD VirtualKey(Key key) {
  switch (key) {
    case Key::Enter: return VK_RETURN;
    case Key::Escape: return VK_ESCAPE;
    case Key::Tab: return VK_TAB;
    case Key::Space: return VK_SPACE;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::Left: return VK_LEFT;
    case Key::Right: return VK_RIGHT;
    case Key::Home: return VK_HOME;
    case Key::End: return VK_END;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    case Key::F4: return VK_F4;
    case Key::Backspace: return VK_BACK;
    case Key::Delete: return VK_DELETE;
  }
  return 0;
}

// A key with its modifiers, pressed and released as a keyboard does.
void AddKey(std::vector<INPUT>& inputs, WORD vk, Modifier modifiers) {
  std::vector<WORD> held;
  if (Has(modifiers, Modifier::Control)) held.push_back(VK_CONTROL);
  if (Has(modifiers, Modifier::Shift)) held.push_back(VK_SHIFT);
  if (Has(modifiers, Modifier::Alt)) held.push_back(VK_MENU);
  for (WORD m : held) inputs.push_back(KeyInput(m, false));
  inputs.push_back(KeyInput(vk, false));
  inputs.push_back(KeyInput(vk, true));
  for (auto it = held.rbegin(); it != held.rend(); ++it) inputs.push_back(KeyInput(*it, true));
}

bool SendKey(WORD vk, Modifier modifiers = Modifier::None) {
  std::vector<INPUT> inputs;
  AddKey(inputs, vk, modifiers);
  return Send(inputs);
}

// Mouse events carry times of their own, far enough apart that two clicks
// of two actions never make a double click.
DWORD NextMouseTime(DWORD step) {
  static DWORD now = ::GetTickCount();
  now += step;
  return now;
}

INPUT MouseInput(DWORD flags, POINT screen, DWORD time) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  const int cx = std::max(2, ::GetSystemMetrics(SM_CXSCREEN));
  const int cy = std::max(2, ::GetSystemMetrics(SM_CYSCREEN));
  in.mi.dx = static_cast<LONG>((static_cast<long long>(screen.x) * 65535 + (cx - 1) / 2) / (cx - 1));
  in.mi.dy = static_cast<LONG>((static_cast<long long>(screen.y) * 65535 + (cy - 1) / 2) / (cy - 1));
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  in.mi.time = time;
  return in;
}

// Clicks (count 1) or double-clicks (count 2) the window at a point of its
// client area.
// Whether a point of the screen is one the mouse can reach.
bool OnScreen(POINT screen) {
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN), top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  return screen.x >= left && screen.y >= top && screen.x < left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN) &&
         screen.y < top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
}

bool ClickAt(HWND w, POINT client, MouseButton button, int count) {
  if (!w || !::IsWindowVisible(w)) return false;
  POINT screen = client;
  ::ClientToScreen(w, &screen);
  // The mouse would land elsewhere: off the screen, or on another window
  // drawn over the point.
  if (!OnScreen(screen)) return false;
  if (HWND hit = ::WindowFromPoint(screen); hit != w && !::IsChild(w, hit)) return false;
  const DWORD down = button == MouseButton::Left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
  const DWORD up = button == MouseButton::Left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP;
  std::vector<INPUT> inputs;
  DWORD t = NextMouseTime(2000);
  inputs.push_back(MouseInput(0, screen, t));
  for (int i = 0; i < count; ++i) {
    inputs.push_back(MouseInput(down, screen, t + 1));
    inputs.push_back(MouseInput(up, screen, t + 2));
    t += 10;
  }
  NextMouseTime(2000);
  return Send(inputs);
}

// A point inside the control where a click acts: the middle, or in a combo
// box with an edit field, the field.
POINT ClickPoint(HWND control) {
  RECT r{};
  ::GetClientRect(control, &r);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  if (ClassOf(control) == L"ComboBox" && (::GetWindowLongW(control, GWL_STYLE) & 3) == CBS_DROPDOWN)
    p.x = r.left + (r.right - r.left) / 4;
  return p;
}

}  // namespace

// ---------------------------------------------------------------- finding

bool Operator::BoxActive() const { return BoxWindow(Active()) != nullptr; }

namespace {

// The control of the active dialog, or the button of the active box.
HWND Target(const Operator& op, int id) {
  if (HWND box = BoxWindow(op.Active())) return ::GetDlgItem(box, id);
  Dialog* d = op.ActiveDialog();
  HWND dlg = DialogWindow(d);
  if (!dlg || !d->Template().FindControl(id)) return nullptr;
  return ::GetDlgItem(dlg, id);
}

// The active window as a native window: the box, or the dialog.
HWND ActiveWindowHandle(const Operator& op) {
  if (HWND box = BoxWindow(op.Active())) return box;
  return DialogWindow(op.ActiveDialog());
}

HWND DialogItem(const Operator& op, int id) {
  Dialog* d = op.ActiveDialog();
  HWND dlg = DialogWindow(d);
  if (!dlg || !d->Template().FindControl(id)) return nullptr;
  return ::GetDlgItem(dlg, id);
}

}  // namespace

// ---------------------------------------------------------------- actions

bool Operator::Click(int id, MouseButton button) {
  HWND w = Target(*this, id);
  return w && ClickAt(w, ClickPoint(w), button, 1);
}

bool Operator::DoubleClick(int id) {
  HWND w = Target(*this, id);
  return w && ClickAt(w, ClickPoint(w), MouseButton::Left, 2);
}

bool Operator::TypeText(std::string_view utf8) {
  std::vector<INPUT> inputs;
  for (wchar_t c : WideFromUtf8(utf8)) {
    // A character as the keyboard of an input method gives it.
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = static_cast<WORD>(c);
    in.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(in);
    in.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  return Send(inputs);
}

bool Operator::Type(int id, std::string_view utf8, bool replace) {
  if (!Click(id)) return false;
  std::vector<INPUT> inputs;
  if (replace) {
    // Select the whole line and delete it.
    AddKey(inputs, VK_HOME, Modifier::None);
    AddKey(inputs, VK_END, Modifier::Shift);
    AddKey(inputs, VK_DELETE, Modifier::None);
  } else {
    AddKey(inputs, VK_END, Modifier::None);
  }
  Send(inputs);
  return TypeText(utf8);
}

bool Operator::PressKey(Key key, Modifier modifiers) { return SendKey(VirtualKey(key), modifiers); }

bool Operator::PressAccessKey(char letter) {
  WORD vk = static_cast<WORD>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
  return SendKey(vk, Modifier::Alt);
}

bool Operator::ChooseComboEntry(int id, int index) {
  HWND combo = DialogItem(*this, id);
  if (!combo || ClassOf(combo) != L"ComboBox") return false;
  const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  if (index < 0 || index >= count) return false;
  // The list opens (a click, then F4 where the click did not open it); the
  // arrow keys step through it, each step a selection change; Enter closes it.
  if (!Click(id)) return false;
  const bool dropped = ::SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
  std::vector<INPUT> inputs;
  if (!dropped) AddKey(inputs, VK_F4, Modifier::None);
  int current = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
  if (current < 0) {
    AddKey(inputs, VK_DOWN, Modifier::None);
    current = 0;
  }
  for (int i = current; i < index; ++i) AddKey(inputs, VK_DOWN, Modifier::None);
  for (int i = current; i > index; --i) AddKey(inputs, VK_UP, Modifier::None);
  AddKey(inputs, VK_RETURN, Modifier::None);
  return Send(inputs);
}

bool Operator::OpenSystemMenu() {
  if (!DialogWindow(ActiveDialog())) return false;
  // Alt+Space, as the operator opens it.
  return SendKey(VK_SPACE, Modifier::Alt);
}

std::vector<std::string> Operator::MenuEntries() const {
  std::vector<std::string> entries;
  HMENU menu = OpenMenu();
  if (!menu) return entries;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    wchar_t text[256] = {};
    info.dwTypeData = text;
    info.cch = 255;
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    entries.push_back((info.fType & MFT_SEPARATOR) ? std::string("-") : MenuLabel(text));
  }
  return entries;
}

bool Operator::ChooseMenuEntry(std::string_view utf8) {
  HMENU menu = OpenMenu();
  if (!menu) return false;
  std::vector<std::string> entries = MenuEntries();
  auto it = std::find(entries.begin(), entries.end(), std::string(utf8));
  if (it == entries.end()) return false;
  const int target = static_cast<int>(it - entries.begin());
  int current = -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i)
    if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) current = i;
  // The arrow keys move over the entries and skip the separators.
  auto steps = [&](int from, int to) {
    int n = 0;
    for (int i = from + 1; i <= to; ++i)
      if (entries[static_cast<std::size_t>(i)] != "-") ++n;
    return n;
  };
  std::vector<INPUT> inputs;
  if (current <= target) {
    for (int i = steps(current, target); i > 0; --i) AddKey(inputs, VK_DOWN, Modifier::None);
  } else {
    for (int i = steps(target, current); i > 0; --i) AddKey(inputs, VK_UP, Modifier::None);
  }
  AddKey(inputs, VK_RETURN, Modifier::None);
  return Send(inputs);
}

bool Operator::RequestClose() {
  HWND w = ActiveWindowHandle(*this);
  if (!w) return false;
  // What the close box of the title bar sends.
  ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  Route();
  return true;
}

bool Operator::Answer(int buttonId) {
  HWND box = BoxWindow(Active());
  HWND button = box ? ::GetDlgItem(box, buttonId) : nullptr;
  if (!button) return false;
  if (ClickAt(button, ClickPoint(button), MouseButton::Left, 1)) return true;
  // A button the mouse cannot reach (in a box wider than the screen, for a
  // long text without spaces, the text's control covers it): as an
  // operator would, Tab to it and press Space. Tab goes round the box's
  // buttons in their order.
  std::vector<HWND> buttons;
  for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == L"Button" && ::IsWindowVisible(c) && ::IsWindowEnabled(c)) buttons.push_back(c);
  auto at = [&buttons](HWND w) { return std::find(buttons.begin(), buttons.end(), w) - buttons.begin(); };
  const auto n = static_cast<std::ptrdiff_t>(buttons.size());
  const std::ptrdiff_t target = at(button);
  std::ptrdiff_t from = at(::GetFocus());
  if (target == n) return false;
  if (from == n) from = 0;  // nothing of the box focused: Tab starts at the first
  std::vector<INPUT> inputs;
  for (std::ptrdiff_t i = (target - from + n) % n; i > 0; --i) AddKey(inputs, VK_TAB, Modifier::None);
  AddKey(inputs, VK_SPACE, Modifier::None);
  return Send(inputs);
}

// ---------------------------------------------------------------- reading

std::string Operator::Text(int id) const { return WindowTextUtf8(DialogItem(*this, id)); }

bool Operator::Enabled(int id) const {
  HWND w = DialogItem(*this, id);
  return w && ::IsWindowEnabled(w);
}

bool Operator::Visible(int id) const {
  HWND w = DialogItem(*this, id);
  return w && ::IsWindowVisible(w);
}

int Operator::Progress(int id) const {
  HWND w = DialogItem(*this, id);
  return w ? static_cast<int>(::SendMessageW(w, PBM_GETPOS, 0, 0)) : 0;
}

int Operator::Focused() const {
  HWND dlg = DialogWindow(ActiveDialog());
  if (!dlg) return 0;
  HWND f = ::GetFocus();
  while (f && ::GetParent(f) != dlg) f = ::GetParent(f);
  return f ? static_cast<std::int16_t>(::GetDlgCtrlID(f)) : 0;
}

std::string Operator::Caption() const { return WindowTextUtf8(ActiveWindowHandle(*this)); }

std::size_t Operator::PendingInputEvents() const {
  Win32Ui* ui = Win32Ui::Current();
  return ui ? ui->PendingInput() : 0;
}

std::string Operator::BoxText() const {
  HWND box = BoxWindow(Active());
  // The box's text is its static control 0xFFFF.
  return box ? WindowTextUtf8(::GetDlgItem(box, 0xFFFF)) : std::string();
}

std::string Operator::BoxCaption() const {
  HWND box = BoxWindow(Active());
  return box ? WindowTextUtf8(box) : std::string();
}

BoxIcon Operator::BoxIconShown() const {
  HWND box = BoxWindow(Active());
  if (!box) return BoxIcon::None;
  // The icon the box's icon control shows, compared with the system's.
  for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != L"Static" || (::GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    if (!::IsWindowVisible(c)) continue;
    auto shown = reinterpret_cast<HICON>(::SendMessageW(c, STM_GETICON, 0, 0));
    if (!shown) continue;
    const std::array<std::pair<LPCWSTR, BoxIcon>, 4> icons{{{IDI_HAND, BoxIcon::Stop},
                                                            {IDI_QUESTION, BoxIcon::Question},
                                                            {IDI_EXCLAMATION, BoxIcon::Exclamation},
                                                            {IDI_ASTERISK, BoxIcon::Information}}};
    for (const auto& [name, icon] : icons)
      if (::LoadIconW(nullptr, name) == shown) return icon;
  }
  return BoxIcon::None;
}

std::vector<int> Operator::BoxButtons() const {
  std::vector<int> ids;
  HWND box = BoxWindow(Active());
  if (!box) return ids;
  std::vector<std::pair<LONG, int>> buttons;
  for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != L"Button" || !::IsWindowVisible(c)) continue;
    RECT r{};
    ::GetWindowRect(c, &r);
    buttons.emplace_back(r.left, ::GetDlgCtrlID(c));
  }
  // From left to right, as they are shown.
  std::sort(buttons.begin(), buttons.end());
  for (const auto& b : buttons) ids.push_back(b.second);
  return ids;
}

// ---------------------------------------------------------------- screenshots

namespace {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, Crc32(body.data(), body.size()));
}

// An RGB image as PNG; the pixel data in stored (uncompressed) deflate
// blocks, which every reader takes.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgbRows) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  Chunk(png, "IHDR", header);
  std::vector<std::uint8_t> z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (std::size_t pos = 0; pos < rgbRows.size() || pos == 0;) {
    std::size_t n = std::min<std::size_t>(65535, rgbRows.size() - pos);
    const bool last = pos + n >= rgbRows.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    for (std::size_t i = pos; i < pos + n; ++i) {
      z.push_back(rgbRows[i]);
      a = (a + rgbRows[i]) % 65521;
      b = (b + a) % 65521;
    }
    pos += n;
    if (last) break;
  }
  Put32(z, (b << 16) | a);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

bool WriteScreenshot(HWND w, const std::string& path) {
  if (!w) return false;
  RECT r{};
  ::GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!bitmap || !bits) {
    ::DeleteDC(dc);
    return false;
  }
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::PatBlt(dc, 0, 0, width, height, WHITENESS);
  // The window as drawn, frame included, copied from its own surface once
  // it has drawn itself anew (Wine's PrintWindow leaves the controls out).
  ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  HDC wdc = ::GetWindowDC(w);
  const bool drawn = ::BitBlt(dc, 0, 0, width, height, wdc, 0, 0, SRCCOPY) != FALSE;
  ::ReleaseDC(w, wdc);
  ::GdiFlush();
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  const auto* px = static_cast<const std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = px + (static_cast<std::size_t>(y) * width + x) * 4;
      rows.insert(rows.end(), {p[2], p[1], p[0]});
    }
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  if (!drawn) return false;
  std::vector<std::uint8_t> png = EncodePng(width, height, rows);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

bool Operator::Screenshot(const std::string& path) const { return WriteScreenshot(ActiveWindowHandle(*this), path); }

bool Operator::Screenshot(const UiWindow& window, const std::string& path) {
  auto* d = dynamic_cast<const Dialog*>(&window);
  return d && WriteScreenshot(DialogWindow(d), path);
}

}  // namespace platform::ui
