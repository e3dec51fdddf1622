#include "platform/ui/window.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/backend.h"

namespace platform::ui {

// ---------------------------------------------------------------- backend

namespace {
UiBackend* g_backend = nullptr;
}  // namespace

UiBackend::UiBackend() { g_backend = this; }

UiBackend::~UiBackend() {
  if (g_backend == this) g_backend = nullptr;
}

UiBackend* UiBackend::Current() { return g_backend; }

void UiBackend::BeginWaitCursor() {
  if (waitCursor_++ == 0) ShowWaitCursor(true);
}

void UiBackend::EndWaitCursor() {
  if (waitCursor_ == 0) return;
  if (--waitCursor_ == 0) ShowWaitCursor(false);
}

void UiBackend::EndAllWaitCursors() {
  while (waitCursor_ > 0) EndWaitCursor();
}

void UiBackend::PushModal(UiWindow* window) { modal_.push_back(window); }

void UiBackend::PopModal(UiWindow* window) { modal_.erase(std::remove(modal_.begin(), modal_.end(), window), modal_.end()); }

int UiBackend::AddIdleHook(IdleHook hook) {
  int id = ++nextHook_;
  hooks_[id] = std::move(hook);
  return id;
}

void UiBackend::RemoveIdleHook(int handle) { hooks_.erase(handle); }

bool UiBackend::RunIdleHooks() {
  std::vector<int> ids;
  ids.reserve(hooks_.size());
  for (const auto& entry : hooks_) ids.push_back(entry.first);
  bool acted = false;
  for (int id : ids) {
    auto it = hooks_.find(id);  // an earlier hook may have removed it
    if (it == hooks_.end() || !it->second.run) continue;
    // A copy: the hook may remove itself while it runs.
    std::function<bool()> run = it->second.run;
    if (run()) acted = true;
  }
  return acted;
}

int UiBackend::ArmedIdleHookPeriodMs() const {
  int period = -1;
  for (const auto& entry : hooks_) {
    const IdleHook& hook = entry.second;
    if (!hook.armed || !hook.armed()) continue;
    int p = std::max(1, hook.periodMs);
    if (period < 0 || p < period) period = p;
  }
  return period;
}

// ---------------------------------------------------------------- windows

UiWindow::UiWindow(MessageQueue& queue) : Window(queue) {}

UiWindow::~UiWindow() {
  if (UiBackend* ui = UiBackend::Current()) ui->PopModal(this);
}

LResult UiWindow::WindowProc(unsigned msg, WParam wParam, LParam lParam) {
  if (IsInputMessage(msg)) {
    DeliverInput(msg, wParam, lParam);
    return 0;
  }
  switch (msg) {
    case WM_COMMAND: OnCommand(static_cast<int>(static_cast<std::int16_t>(LowWord(wParam))), HighWord(wParam)); return 0;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<unsigned>(wParam)); return 0;
    case WM_CLOSE: OnClose(); return 0;
    default: return 0;
  }
}

void UiWindow::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0u) == SC_CLOSE) OnClose();
}

int UiWindow::RunModalLoop() {
  UiBackend* ui = UiBackend::Current();
  MessageQueue& queue = Queue();
  modal_ = true;
  if (ui) ui->PushModal(this);
  Message m;
  while (!endRequested_) {
    if (!queue.Get(m)) {
      // Leave the quit request for the loops outside.
      queue.PostQuit(static_cast<int>(m.wParam));
      result_ = -1;
      break;
    }
    queue.Dispatch(m);
  }
  if (ui) ui->PopModal(this);
  modal_ = false;
  endRequested_ = false;
  return result_;
}

void UiWindow::ResetModalLoop() {
  endRequested_ = false;
  result_ = 0;
}

void UiWindow::EndModalLoop(int result) {
  result_ = result;
  endRequested_ = true;
}

}  // namespace platform::ui
