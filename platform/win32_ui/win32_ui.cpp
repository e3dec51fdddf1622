#include "platform/win32_ui/win32_ui.h"

#include "platform/codepage.h"
#include "platform/win32/io_wait.h"
#include "platform/win32_ui/win32_dialog.h"

// Windows headers last: their macros must not rename the project's names.
#include <windows.h>
#undef PostMessage
#undef SendMessage

#include <algorithm>
#include <atomic>
#include <cassert>

namespace platform::ui {

namespace {

Win32Ui* g_current = nullptr;

// Bound on undelivered native messages kept for input messages: messages
// that a loop drops are forgotten once a later one is delivered, or here.
constexpr std::size_t kMaxPendingInput = 4096;

bool IsNativeInput(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) ||
         msg == WM_MOUSEWHEEL;
}

// Input messages of the queue carry the native message number where the
// platform knows it, else the nearest one (WM_UNICHAR and the like count as
// key messages).
unsigned QueueMessageOf(UINT msg) {
  if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) return std::min<unsigned>(msg, 0x0109);
  return msg;
}

class BoxBackend final : public MessageBoxBackend {
 public:
  explicit BoxBackend(Win32Ui& ui) : ui_(ui) {}
  int Show(const BoxRequest& request) override {
    UINT type = request.type & (MB_TYPEMASK | MB_ICONMASK);
    switch (request.icon) {
      case BoxIcon::Stop: type = (type & ~MB_ICONMASK) | MB_ICONHAND; break;
      case BoxIcon::Question: type = (type & ~MB_ICONMASK) | MB_ICONQUESTION; break;
      case BoxIcon::Exclamation: type = (type & ~MB_ICONMASK) | MB_ICONEXCLAMATION; break;
      case BoxIcon::Information: type = (type & ~MB_ICONMASK) | MB_ICONASTERISK; break;
      case BoxIcon::None: break;
    }
    HWND owner = reinterpret_cast<HWND>(ui_.ActiveHandle());
    // The owner's box: centred on it, and the owner disabled while it is open.
    int answer = ::MessageBoxW(owner, WideFromCp932(request.text).c_str(), WideFromCp932(request.caption).c_str(),
                               type | MB_SETFOREGROUND);
    if (answer == 0) answer = (request.type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    return answer;
  }

 private:
  Win32Ui& ui_;
};

}  // namespace

struct Win32Ui::Impl {
  class Waiter;

  explicit Impl(Win32Ui& self) : ui(self), boxes(self) {}

  Win32Ui& ui;
  BoxBackend boxes;
  Waiter* waiter = nullptr;  // owned by the queue
  std::map<HWND, UiWindow*> owners;
  std::vector<HWND> order;  // registration order: the last is on top
  std::map<LParam, MSG> pending;
  LParam nextSerial = 1;
  bool processing = false;

  UiWindow* OwnerOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    HWND root = ::GetAncestor(hwnd, GA_ROOT);
    auto it = owners.find(root);
    return it == owners.end() ? nullptr : it->second;
  }
};

// Native messages inside the queue's passes; the idle wait in
// MsgWaitForMultipleObjectsEx.
class Win32Ui::Impl::Waiter final : public platform::Waiter {
 public:
  explicit Waiter(Impl& impl) : impl_(impl), wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Waiter() override {
    if (wake_) ::CloseHandle(wake_);
  }

  void ProcessPending() override { impl_.ui.ProcessNative(); }

  bool Wait(std::vector<IoWatch>& watches, int timeoutMs) override {
    return win32::WaitForIoOrMessages(watches, timeoutMs, wake_);
  }

  void Wake() override { ::SetEvent(wake_); }

 private:
  Impl& impl_;
  HANDLE wake_;
};

Win32Ui::Win32Ui(MessageQueue& queue) : queue_(queue), impl_(std::make_unique<Impl>(*this)) {
  assert(!g_current);
  g_current = this;
  auto waiter = std::make_unique<Impl::Waiter>(*impl_);
  impl_->waiter = waiter.get();
  queue.SetWaiter(std::move(waiter));
  SetMessageBoxBackend(&impl_->boxes);
}

Win32Ui::~Win32Ui() {
  EndAllWaitCursors();
  SetMessageBoxBackend(nullptr);
  queue_.SetWaiter(nullptr);
  g_current = nullptr;
}

Win32Ui* Win32Ui::Current() { return g_current; }

std::unique_ptr<DialogView> Win32Ui::CreateDialogView(const DialogTemplate& tmpl, UiWindow& owner) {
  return std::make_unique<Win32DialogView>(*this, tmpl, owner);
}

void Win32Ui::Register(std::uintptr_t hwnd, UiWindow* owner) {
  HWND h = reinterpret_cast<HWND>(hwnd);
  impl_->owners[h] = owner;
  impl_->order.push_back(h);
}

void Win32Ui::Unregister(std::uintptr_t hwnd) {
  HWND h = reinterpret_cast<HWND>(hwnd);
  impl_->owners.erase(h);
  auto& o = impl_->order;
  o.erase(std::remove(o.begin(), o.end(), h), o.end());
}

std::uintptr_t Win32Ui::ActiveHandle() const {
  const auto& o = impl_->order;
  return o.empty() ? 0 : reinterpret_cast<std::uintptr_t>(o.back());
}

void Win32Ui::ProcessNative() {
  if (impl_->processing) return;
  impl_->processing = true;
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      queue_.PostQuit(static_cast<int>(msg.wParam));
      continue;
    }
    UiWindow* owner = IsNativeInput(msg.message) ? impl_->OwnerOf(msg.hwnd) : nullptr;
    if (!owner) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      continue;
    }
    LParam serial = impl_->nextSerial++;
    impl_->pending[serial] = msg;
    while (impl_->pending.size() > kMaxPendingInput) impl_->pending.erase(impl_->pending.begin());
    queue_.PostInput(owner, QueueMessageOf(msg.message), 0, serial);
  }
  impl_->processing = false;
}

void Win32Ui::Deliver(LParam serial) {
  auto& pending = impl_->pending;
  auto it = pending.find(serial);
  if (it == pending.end()) return;
  MSG msg = it->second;
  // Input messages are served in order: what came before this one was
  // either delivered or dropped by a loop.
  pending.erase(pending.begin(), pending.upper_bound(serial));
  if (!::IsWindow(msg.hwnd)) return;
  HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
  // The dialog manager's keys first (it translates and dispatches what it
  // does not take itself).
  if (root && ::IsDialogMessageW(root, &msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

void Win32Ui::ShowWaitCursor(bool shown) {
  ::SetCursor(::LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW));
}

// ---------------------------------------------------------------- text

std::wstring WideFromCp932(std::string_view cp932) {
  std::string utf8 = Cp932ToUtf8(cp932);
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Cp932FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return Utf8ToCp932(utf8);
}

}  // namespace platform::ui
