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
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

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

// MessageBoxW places its box in the middle of the screen. While one opens,
// a hook of the thread's window activations moves the box, when it is first
// activated, to the middle of its owner, kept inside the owner's monitor.
class CentreOnOwner {
 public:
  explicit CentreOnOwner(HWND owner) : owner_(owner) {
    if (owner_ && !current_) {
      current_ = this;
      hook_ = ::SetWindowsHookExW(WH_CBT, &CentreOnOwner::Hook, nullptr, ::GetCurrentThreadId());
    }
  }
  ~CentreOnOwner() {
    if (hook_) ::UnhookWindowsHookEx(hook_);
    if (current_ == this) current_ = nullptr;
  }
  CentreOnOwner(const CentreOnOwner&) = delete;
  CentreOnOwner& operator=(const CentreOnOwner&) = delete;

  // Moves window to the middle of owner, inside owner's monitor.
  static void Centre(HWND window, HWND owner) {
    RECT box{}, over{};
    if (!::GetWindowRect(window, &box) || !::GetWindowRect(owner, &over)) return;
    const LONG width = box.right - box.left, height = box.bottom - box.top;
    LONG x = over.left + (over.right - over.left - width) / 2;
    LONG y = over.top + (over.bottom - over.top - height) / 2;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& work = monitor.rcWork;
      x = std::max(work.left, std::min(x, work.right - width));
      y = std::max(work.top, std::min(y, work.bottom - height));
    }
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    CentreOnOwner* self = current_;
    if (code == HCBT_ACTIVATE && self && self->hook_) {
      HWND window = reinterpret_cast<HWND>(wParam);
      if (::GetWindow(window, GW_OWNER) == self->owner_) {
        Centre(window, self->owner_);
        // Once: the box is placed; later activations are the operator's.
        HHOOK hook = self->hook_;
        self->hook_ = nullptr;
        LRESULT r = ::CallNextHookEx(hook, code, wParam, lParam);
        ::UnhookWindowsHookEx(hook);
        return r;
      }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline CentreOnOwner* current_ = nullptr;
  HWND owner_;
  HHOOK hook_ = nullptr;
};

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
    // The box is the active window while it is open.
    Win32BoxWindow active(ui_.Queue(), request);
    active.owner = reinterpret_cast<std::uintptr_t>(owner);
    ui_.PushModal(&active);
    ui_.BeginSystemLoop();
    // The owner's box: centred on it, and the owner disabled while it is open.
    CentreOnOwner centre(owner);
    int answer = ::MessageBoxW(owner, WideFromCp932(request.text).c_str(), WideFromCp932(request.caption).c_str(),
                               type | MB_SETFOREGROUND);
    ui_.EndSystemLoop();
    ui_.PopModal(&active);
    if (answer == 0) answer = (request.type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    return answer;
  }

 private:
  Win32Ui& ui_;
};

std::int64_t NowMs() { return static_cast<std::int64_t>(::GetTickCount64()); }

// The messages of the serving window.
constexpr UINT kServeMessage = WM_APP + 0x51;
constexpr UINT_PTR kAfterInputTimer = 1;
const wchar_t kServerClass[] = L"QtnQueueServer";

}  // namespace

// ---------------------------------------------------------------- design
//
// The queue is the master loop; the waiter below blocks in
// MsgWaitForMultipleObjectsEx and moves native messages into the queue at
// every pass. Two modal loops of the system take the thread away from it:
// MessageBoxW and the tracking of the system menu (entered from inside a
// delivered key or click). While one runs, nothing calls the queue, yet its
// posted messages, socket notifications, timers and idle hooks must go on
// (a connection may close, a time-out may come, the operator of the tests
// answers the box from an idle hook). They are served from inside the
// system's loop, without polling:
//
//   - A helper thread does the queue's idle wait on the queue's behalf: the
//     same watches (the sockets, through WSAEventSelect onto an event of its
//     own), the wake-up and the time-out that MessageQueue::BeginIdleWait
//     computes from the replaceable clock (a virtual clock gives its grace
//     period), cut into slices of the armed idle hooks' period. When the
//     wait ends it posts one message to a hidden message-only window of the
//     UI thread and waits to be started again.
//   - The system's loop dispatches that message to the window, whose
//     procedure (Serve) ends the idle wait as WaitForWork would
//     (EndIdleWait: ready sockets post their notifications, or the clock
//     catches up with the timer; a slice runs the hooks), then dispatches
//     the queue's due work with PumpOne, in the queue's own order, and
//     starts the helper again. Native input waiting for the system's loop
//     goes first: Serve then comes back by a timer message, which the
//     system retrieves only after the input.
//   - While Serve dispatches, the native messages belong to the system's
//     loop: the passes of the queue do not take them (a box's keys must
//     reach its own IsDialogMessage, a menu's its tracking). A queue loop
//     opened inside (a dialog, a nested box) takes them again, as it is
//     then the innermost loop.
//   - A quit request of the queue ends the system's loops with WM_QUIT
//     (they end on it and pass it on); the native WM_QUIT that comes back
//     is not taken for a new request.
//
// Served work may open another box: its system loop starts the helper for
// itself, and ends it before the outer Serve goes on.

struct Win32Ui::Impl {
  class Waiter;
  class Helper;

  explicit Impl(Win32Ui& self) : ui(self), boxes(self) {}

  Win32Ui& ui;
  BoxBackend boxes;
  Waiter* waiter = nullptr;  // owned by the queue
  std::map<HWND, UiWindow*> owners;
  std::vector<HWND> order;  // registration order: the last is on top
  struct Pending {
    MSG msg;
    BYTE keys[256];  // the keyboard state as the message was retrieved
  };
  std::map<LParam, Pending> pending;
  LParam nextSerial = 1;
  bool processing = false;
  bool inHooks = false;

  // Serving inside the system's modal loops.
  HWND server = nullptr;
  std::unique_ptr<Helper> helper;
  int systemLoops = 0;
  std::vector<std::size_t> serving;  // the modal depth of each Serve under way
  bool waiting = false;              // the helper does an idle wait of the queue
  MessageQueue::IdleWait wait;
  std::int64_t waitEnd = -1;  // when that wait's time-out is over (-1: none)
  bool quitPassed = false;

  UiWindow* OwnerOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    HWND root = ::GetAncestor(hwnd, GA_ROOT);
    auto it = owners.find(root);
    return it == owners.end() ? nullptr : it->second;
  }

  // The system's loop owns the native messages: a Serve dispatches, and no
  // queue loop was opened inside it.
  bool NativeOwnedBySystem() const { return !serving.empty() && serving.back() == ui.ModalStack().size(); }

  // A wait of timeoutMs (-1: none) cut to the armed hooks' period, so
  // that they run while it lasts.
  int HookSlice(int timeoutMs) const {
    const int period = ui.ArmedIdleHookPeriodMs();
    if (period < 0) return timeoutMs;
    return timeoutMs < 0 ? period : std::min(timeoutMs, period);
  }

  // Marks a Serve (or a part of one) under way at the present modal depth.
  class Serving {
   public:
    explicit Serving(Impl& impl) : impl_(impl) { impl_.serving.push_back(impl_.ui.ModalStack().size()); }
    ~Serving() { impl_.serving.pop_back(); }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    Impl& impl_;
  };

  bool RunHooks() {
    if (inHooks) return false;
    inHooks = true;
    bool acted = ui.RunIdleHooks();
    inHooks = false;
    return acted;
  }

  void Serve();
  void StartWait();
  void ServeLater() { ::PostMessageW(server, kServeMessage, 0, 0); }
};

// Native messages inside the queue's passes; the idle wait in
// MsgWaitForMultipleObjectsEx, cut into slices of the armed idle hooks'
// period.
class Win32Ui::Impl::Waiter final : public platform::Waiter {
 public:
  explicit Waiter(Impl& impl) : impl_(impl), wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Waiter() override {
    if (wake_) ::CloseHandle(wake_);
  }

  void ProcessPending() override {
    impl_.ui.ProcessNative();
    impl_.RunHooks();
  }

  bool Wait(std::vector<IoWatch>& watches, int timeoutMs) override {
    // Inside a Serve the thread's messages are the system loop's: a handler
    // that waits there (for a datagram, say) waits for the rest only.
    const bool messages = !impl_.NativeOwnedBySystem();
    const std::int64_t end = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
      const int left = timeoutMs < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, end - NowMs()));
      if (win32::WaitForIoOrMessages(watches, impl_.HookSlice(left), wake_, messages)) return true;
      if (impl_.ui.ArmedIdleHookPeriodMs() >= 0 && impl_.RunHooks()) return true;
      if (end >= 0 && NowMs() >= end) return false;
    }
  }

  void Wake() override;

  HANDLE WakeEvent() const { return wake_; }

 private:
  Impl& impl_;
  HANDLE wake_;
};

// The thread that does the queue's idle wait while a system loop runs.
class Win32Ui::Impl::Helper {
 public:
  explicit Helper(HWND target) : target_(target), event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Helper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ::SetEvent(event_);
    changed_.notify_all();
    thread_.join();
    ::CloseHandle(event_);
  }

  // Starts a wait; when it ends, the helper posts kServeMessage to the target.
  void Start(const std::vector<IoWatch>& watches, int timeoutMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_ = watches;
    timeoutMs_ = timeoutMs;
    state_ = State::Requested;
    changed_.notify_all();
  }

  // The result of a wait that ended; false when none is there.
  bool Take(std::vector<IoWatch>& watches, bool& woken) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Posted) return false;
    watches = watches_;
    woken = woken_;
    state_ = State::Idle;
    return true;
  }

  bool Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Requested || state_ == State::Waiting;
  }

  // Ends a wait without a result; returns when the helper has let go of the
  // sockets (they are plain non-blocking sockets again).
  void Cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Waiting) {
      cancel_ = true;
      ::SetEvent(event_);
      changed_.wait(lock, [this] { return state_ != State::Waiting; });
    }
    state_ = State::Idle;
  }

  // Any thread: ends a wait as woken.
  void Wake() { ::SetEvent(event_); }

 private:
  enum class State { Idle, Requested, Waiting, Posted };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || state_ == State::Requested; });
      if (stop_) return;
      state_ = State::Waiting;
      std::vector<IoWatch> watches = watches_;
      const int timeoutMs = timeoutMs_;
      lock.unlock();
      const bool woken = win32::WaitForIoOrMessages(watches, timeoutMs, event_, false);
      lock.lock();
      if (cancel_ || stop_) {
        cancel_ = false;
        state_ = State::Idle;
      } else {
        watches_ = std::move(watches);
        woken_ = woken;
        state_ = State::Posted;
        ::PostMessageW(target_, kServeMessage, 0, 0);
      }
      changed_.notify_all();
    }
  }

  HWND target_;
  HANDLE event_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Idle;
  bool stop_ = false;
  bool cancel_ = false;
  std::vector<IoWatch> watches_;
  int timeoutMs_ = -1;
  bool woken_ = false;
  std::thread thread_;
};

void Win32Ui::Impl::Waiter::Wake() {
  ::SetEvent(wake_);
  if (impl_.helper) impl_.helper->Wake();
}

namespace {

LRESULT CALLBACK ServerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kServeMessage || (msg == WM_TIMER && wParam == kAfterInputTimer)) {
    if (Win32Ui* ui = Win32Ui::Current()) ui->ServeSystemLoop();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Starts the helper on the queue's idle wait, or serves again soon when
// work is there now.
void Win32Ui::Impl::StartWait() {
  if (systemLoops == 0 || waiting || helper->Busy()) return;
  MessageQueue& queue = ui.Queue();
  if (queue.QuitRequested()) {
    // The system's loops end on WM_QUIT; the queue's loops outside see the
    // request when they get their turn.
    if (!quitPassed) {
      quitPassed = true;
      ::EndMenu();
      ::PostQuitMessage(0);
    }
    return;
  }
  bool idle = false;
  {
    Serving marked(*this);
    idle = queue.BeginIdleWait(wait);
  }
  if (!idle || wait.timeoutMs == 0) {
    ServeLater();
    return;
  }
  waiting = true;
  waitEnd = wait.timeoutMs < 0 ? -1 : NowMs() + wait.timeoutMs;
  helper->Start(wait.watches, HookSlice(wait.timeoutMs));
}

void Win32Ui::Impl::Serve() {
  if (systemLoops == 0) return;  // a late message after the loop ended
  // Native input waiting for the system's loop goes first.
  if (HIWORD(::GetQueueStatus(QS_INPUT)) != 0) {
    ::SetTimer(server, kAfterInputTimer, USER_TIMER_MINIMUM, nullptr);
    return;
  }
  ::KillTimer(server, kAfterInputTimer);
  MessageQueue& queue = ui.Queue();
  std::optional<Serving> marked(std::in_place, *this);
  std::vector<IoWatch> ready;
  bool woken = false;
  if (waiting && helper->Take(ready, woken)) {
    wait.watches = std::move(ready);
    if (woken) {
      waiting = false;
      queue.EndIdleWait(wait, true);
    } else if (waitEnd >= 0 && NowMs() >= waitEnd) {
      waiting = false;
      queue.EndIdleWait(wait, false);
    } else if (RunHooks()) {
      // A slice of the hooks' period: a hook queued something.
      waiting = false;
      for (IoWatch& w : wait.watches) w.revents = 0;
      queue.EndIdleWait(wait, true);
    } else {
      // The idle wait goes on for the rest of its time.
      const int left = waitEnd < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(1, waitEnd - NowMs()));
      helper->Start(wait.watches, HookSlice(left));
      return;
    }
  } else if (waiting && helper->Busy()) {
    return;  // the helper posts when its wait ends
  } else {
    waiting = false;
  }
  // The queue's due work, in its order, until none is left or the system's
  // loop has input to handle.
  while (systemLoops > 0) {
    if (HIWORD(::GetQueueStatus(QS_INPUT)) != 0) {
      ::SetTimer(server, kAfterInputTimer, USER_TIMER_MINIMUM, nullptr);
      return;
    }
    if (!queue.PumpOne()) break;
  }
  marked.reset();
  StartWait();
}

Win32Ui::Win32Ui(MessageQueue& queue) : queue_(queue), impl_(std::make_unique<Impl>(*this)) {
  assert(!g_current);
  g_current = this;
  auto waiter = std::make_unique<Impl::Waiter>(*impl_);
  impl_->waiter = waiter.get();
  queue.SetWaiter(std::move(waiter));
  SetMessageBoxBackend(&impl_->boxes);
  WNDCLASSW cls{};
  cls.lpfnWndProc = ServerProc;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.lpszClassName = kServerClass;
  ::RegisterClassW(&cls);  // fails harmlessly when a backend before this one registered it
  impl_->server = ::CreateWindowExW(0, kServerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
  impl_->helper = std::make_unique<Impl::Helper>(impl_->server);
}

Win32Ui::~Win32Ui() {
  EndAllWaitCursors();
  impl_->helper.reset();
  if (impl_->server) ::DestroyWindow(impl_->server);
  SetMessageBoxBackend(nullptr);
  queue_.SetWaiter(nullptr);
  g_current = nullptr;
}

Win32Ui* Win32Ui::Current() { return g_current; }

void Win32Ui::BeginSystemLoop() {
  ++impl_->systemLoops;
  impl_->helper->Cancel();
  impl_->waiting = false;
  impl_->StartWait();
}

void Win32Ui::EndSystemLoop() {
  if (impl_->systemLoops == 0) return;
  --impl_->systemLoops;
  // The wait was for the loop that ended; an outer one gets a new wait
  // when its Serve ends, or now when none is under way.
  impl_->helper->Cancel();
  impl_->waiting = false;
  ::KillTimer(impl_->server, kAfterInputTimer);
  if (impl_->systemLoops > 0 && impl_->serving.empty()) impl_->StartWait();
}

void Win32Ui::ServeSystemLoop() { impl_->Serve(); }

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

bool Win32Ui::IsToolWindow(std::uintptr_t hwnd) const {
  return impl_->owners.count(reinterpret_cast<HWND>(hwnd)) > 0;
}

void Win32Ui::ProcessNative() {
  if (impl_->processing || impl_->NativeOwnedBySystem()) return;
  impl_->processing = true;
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The one passed to the system's loops comes back: no new request.
      if (impl_->quitPassed)
        impl_->quitPassed = false;
      else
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
    Impl::Pending& p = impl_->pending[serial];
    p.msg = msg;
    ::GetKeyboardState(p.keys);
    while (impl_->pending.size() > kMaxPendingInput) impl_->pending.erase(impl_->pending.begin());
    queue_.PostInput(owner, QueueMessageOf(msg.message), 0, serial);
  }
  impl_->processing = false;
}

std::size_t Win32Ui::PendingInput() const {
  // Those a loop dropped are still kept until a later one is delivered.
  std::size_t n = 0;
  for (const Message& m : queue_.QueuedInput())
    if (IsInputMessage(m.msg) && impl_->pending.count(m.lParam)) ++n;
  return n;
}

void Win32Ui::Deliver(LParam serial) {
  auto& pending = impl_->pending;
  auto it = pending.find(serial);
  if (it == pending.end()) return;
  Impl::Pending p = it->second;
  // Input messages are served in order: what came before this one was
  // either delivered or dropped by a loop.
  pending.erase(pending.begin(), pending.upper_bound(serial));
  if (!::IsWindow(p.msg.hwnd)) return;
  HWND root = ::GetAncestor(p.msg.hwnd, GA_ROOT);
  // A key goes to the focus as it is now: a click before it, taken from the
  // system in the same pass but delivered just now, may have moved it (a
  // click into a field, then typing).
  // Keys taken while no window had the focus came as system keys to the
  // active window; with a focus now they are the plain keys they were.
  if (p.msg.message >= WM_KEYFIRST && p.msg.message <= WM_KEYLAST) {
    HWND focus = ::GetFocus();
    if (focus && ::GetAncestor(focus, GA_ROOT) == root) {
      p.msg.hwnd = focus;
      const bool alt = (p.msg.lParam & (1 << 29)) != 0;
      if (!alt && p.msg.message >= WM_SYSKEYDOWN && p.msg.message <= WM_SYSDEADCHAR)
        p.msg.message -= WM_SYSKEYDOWN - WM_KEYDOWN;
    }
  }
  // The message is handled later than it was retrieved: the modifiers and
  // keys it is read with (Shift+Tab, the character a key makes) are those
  // of its own time, and the thread's own come back afterwards.
  BYTE now[256];
  const bool keys = ::GetKeyboardState(now) != FALSE;
  if (keys) ::SetKeyboardState(p.keys);
  // The dialog manager's keys first (it translates and dispatches what it
  // does not take itself).
  auto deliver = [root](MSG& m) {
    if (!root || !::IsDialogMessageW(root, &m)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  };
  deliver(p.msg);
  // The characters the key made go with it, as they would come next in a
  // loop of the system's: queued behind the input already taken, they
  // would reach the window after later keys and after what the program
  // queued meanwhile.
  if (p.msg.message == WM_KEYDOWN || p.msg.message == WM_SYSKEYDOWN) {
    MSG c;
    while (::PeekMessageW(&c, p.msg.hwnd, WM_CHAR, WM_DEADCHAR, PM_REMOVE) ||
           ::PeekMessageW(&c, p.msg.hwnd, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE))
      deliver(c);
  }
  if (keys) ::SetKeyboardState(now);
}

void Win32Ui::ShowWaitCursor(bool shown) {
  ::SetCursor(::LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW));
}

// ---------------------------------------------------------------- text

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring WideFromCp932(std::string_view cp932) { return WideFromUtf8(Cp932ToUtf8(cp932)); }

std::string Cp932FromWide(std::wstring_view wide) { return Utf8ToCp932(Utf8FromWide(wide)); }

}  // namespace platform::ui
