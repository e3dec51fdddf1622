#include "message_queue.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform {

// ---------------------------------------------------------------- windows

Window::Window(MessageQueue& queue) : queue_(queue) {}
Window::Window() : queue_(MessageQueue::Current()) {}
Window::~Window() { queue_.Forget(this); }

bool Window::PostMessage(unsigned msg, WParam wParam, LParam lParam) {
  queue_.Post(this, msg, wParam, lParam);
  return true;
}

LResult Window::SendMessage(unsigned msg, WParam wParam, LParam lParam) {
  return WindowProc(msg, wParam, lParam);
}

unsigned Window::SetTimer(unsigned id, unsigned intervalMs) { return queue_.SetTimer(this, id, intervalMs); }
bool Window::KillTimer(unsigned id) { return queue_.KillTimer(this, id); }

// ---------------------------------------------------------------- queue

MessageQueue::MessageQueue() : clock_(&steady_), waiter_(MakeSystemWaiter()) {}
MessageQueue::~MessageQueue() = default;

MessageQueue& MessageQueue::Current() {
  thread_local MessageQueue queue;
  return queue;
}

void MessageQueue::SetClock(Clock* clock) { clock_ = clock ? clock : &steady_; }

void MessageQueue::SetWaiter(std::unique_ptr<Waiter> waiter) {
  waiter_ = waiter ? std::move(waiter) : MakeSystemWaiter();
}

void MessageQueue::Post(Window* window, unsigned msg, WParam wParam, LParam lParam) {
  posted_.push_back(Message{window, msg, wParam, lParam});
}

void MessageQueue::PostInput(Window* window, unsigned msg, WParam wParam, LParam lParam) {
  input_.push_back(Message{window, msg, wParam, lParam});
}

void MessageQueue::PostQuit(int exitCode) { quit_ = exitCode; }

unsigned MessageQueue::SetTimer(Window* window, unsigned id, unsigned intervalMs) {
  if (id == 0 || intervalMs == 0) return 0;
  // Setting an existing id replaces it: one timer, the new interval,
  // counted from now.
  timers_[TimerKey{window, id}] = Timer{intervalMs, clock_->NowMs() + intervalMs, ++timerSequence_};
  return id;
}

bool MessageQueue::KillTimer(Window* window, unsigned id) { return timers_.erase(TimerKey{window, id}) > 0; }

bool MessageQueue::HasTimer(Window* window, unsigned id) const { return timers_.count(TimerKey{window, id}) > 0; }

void MessageQueue::AddSource(IoSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void MessageQueue::RemoveSource(IoSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void MessageQueue::Forget(Window* window) {
  auto targets = [window](const Message& m) { return m.window == window; };
  posted_.erase(std::remove_if(posted_.begin(), posted_.end(), targets), posted_.end());
  input_.erase(std::remove_if(input_.begin(), input_.end(), targets), input_.end());
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->first.window == window)
      it = timers_.erase(it);
    else
      ++it;
  }
}

const std::pair<const MessageQueue::TimerKey, MessageQueue::Timer>* MessageQueue::EarliestTimer() const {
  const std::pair<const TimerKey, Timer>* best = nullptr;
  for (const auto& entry : timers_) {
    // Ordered by (deadline, sequence): equal deadlines fire in the order set.
    if (!best || entry.second.deadline < best->second.deadline ||
        (entry.second.deadline == best->second.deadline && entry.second.sequence < best->second.sequence))
      best = &entry;
  }
  return best;
}

void MessageQueue::WatchSources(IdleWait& wait) const {
  wait.watches.clear();
  wait.owners.clear();
  for (IoSource* source : sources_) {
    unsigned events = source->WantedEvents();
    if (events == 0) continue;
    wait.watches.push_back(IoWatch{source->Handle(), events, 0});
    wait.owners.push_back(source);
  }
}

// Each ready source posts its notification.
void MessageQueue::TellReady(const IdleWait& wait) {
  // A source may remove itself or others while being told: re-check
  // membership before each call.
  for (std::size_t i = 0; i < wait.watches.size(); ++i) {
    if (wait.watches[i].revents == 0) continue;
    if (std::find(sources_.begin(), sources_.end(), wait.owners[i]) == sources_.end()) continue;
    wait.owners[i]->Ready(wait.watches[i].revents);
  }
}

bool MessageQueue::CollectIo() {
  IdleWait poll;
  WatchSources(poll);
  if (poll.watches.empty() || PollIo(poll.watches, 0) <= 0) return false;
  TellReady(poll);
  return true;
}

bool MessageQueue::HasWork() {
  if (!posted_.empty() || !input_.empty() || quit_) return true;
  const auto* timer = EarliestTimer();
  return timer && timer->second.deadline <= clock_->NowMs();
}

bool MessageQueue::Peek(Message& out, Remove remove) {
  // One pass, in this order:
  //   1. toolkit events and ready descriptors become queued messages;
  //   2. posted messages (application messages, socket notifications), FIFO;
  //   3. operator input, FIFO;
  //   4. the quit request;
  //   5. the earliest due timer, synthesised as WM_TIMER (re-armed on removal).
  waiter_->ProcessPending();
  CollectIo();
  if (!posted_.empty()) {
    out = posted_.front();
    if (remove == Remove::Yes) posted_.pop_front();
    return true;
  }
  if (!input_.empty()) {
    out = input_.front();
    if (remove == Remove::Yes) input_.pop_front();
    return true;
  }
  if (quit_) {
    out = Message{nullptr, WM_QUIT, static_cast<WParam>(*quit_), 0};
    if (remove == Remove::Yes) quit_.reset();
    return true;
  }
  std::int64_t now = clock_->NowMs();
  auto* timer = EarliestTimer();
  if (timer && timer->second.deadline <= now) {
    out = Message{timer->first.window, WM_TIMER, timer->first.id, 0};
    if (remove == Remove::Yes) {
      Timer& t = timers_[timer->first];
      t.deadline = now + t.intervalMs;
      t.sequence = ++timerSequence_;
    }
    return true;
  }
  return false;
}

bool MessageQueue::BeginIdleWait(IdleWait& wait) {
  waiter_->ProcessPending();
  CollectIo();
  if (HasWork()) return false;
  WatchSources(wait);
  wait.deadline.reset();
  if (const auto* timer = EarliestTimer()) wait.deadline = timer->second.deadline;
  wait.timeoutMs = clock_->IdleWaitMs(wait.deadline);
  return true;
}

void MessageQueue::EndIdleWait(IdleWait& wait, bool woken) {
  if (woken) {
    TellReady(wait);
  } else if (wait.timeoutMs > 0) {
    // Nothing arrived within a bounded wait: let the clock catch up with the
    // timer (a virtual clock jumps to its deadline).
    clock_->IdleExpired(wait.deadline);
  }
}

void MessageQueue::WaitForWork() {
  IdleWait wait;
  while (BeginIdleWait(wait)) {
    if (wait.timeoutMs == 0) continue;
    EndIdleWait(wait, waiter_->Wait(wait.watches, wait.timeoutMs));
  }
}

bool MessageQueue::Get(Message& out) {
  while (!Peek(out, Remove::Yes)) WaitForWork();
  return out.msg != WM_QUIT;
}

LResult MessageQueue::Dispatch(const Message& message) {
  if (!message.window) return 0;
  return message.window->WindowProc(message.msg, message.wParam, message.lParam);
}

bool MessageQueue::PumpOne() {
  Message m;
  if (!Peek(m, Remove::Yes)) return false;
  if (m.msg == WM_QUIT) {
    // Leave the quit request for the loop that owns it.
    quit_ = static_cast<int>(m.wParam);
    return false;
  }
  Dispatch(m);
  return true;
}

int MessageQueue::Run() {
  Message m;
  while (Get(m)) Dispatch(m);
  return static_cast<int>(m.wParam);
}

}  // namespace platform
