#pragma once
// The window thread's message queue, windows as message targets, and timers.
//
// Everything in the tool runs on one thread. Work arrives as messages:
//   - posted messages (application messages and socket notifications), FIFO;
//   - operator input (keys, mouse buttons, commands from controls), FIFO;
//   - timers, synthesised as WM_TIMER only when due and only when nothing
//     posted or input is waiting.
// Modal loops and the console's wait loop are nested loops over this queue.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "clock.h"

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Message numbers. The application's own messages start at WM_USER.
enum : unsigned {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_USER = 0x0400,
};

inline bool IsKeyMessage(unsigned msg) { return msg >= WM_KEYDOWN && msg <= 0x0109; }
inline bool IsMouseButtonMessage(unsigned msg) { return msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK; }

class MessageQueue;

// A message target. Deleting a window drops its posted messages and timers.
class Window {
 public:
  explicit Window(MessageQueue& queue);
  Window();  // on the calling thread's queue
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  virtual LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) = 0;

  bool PostMessage(unsigned msg, WParam wParam = 0, LParam lParam = 0);
  LResult SendMessage(unsigned msg, WParam wParam = 0, LParam lParam = 0);
  // Starts or replaces timer `id`; returns id, or 0 for id 0 / interval 0.
  unsigned SetTimer(unsigned id, unsigned intervalMs);
  // True when a timer was running and is now gone.
  bool KillTimer(unsigned id);

  MessageQueue& Queue() const { return queue_; }

 private:
  MessageQueue& queue_;
};

struct Message {
  Window* window = nullptr;
  unsigned msg = WM_NULL;
  WParam wParam = 0;
  LParam lParam = 0;
};

// A socket (or descriptor) the queue watches, as the system names it.
using IoHandle = std::intptr_t;

// Readiness of a watched handle: what a source wants, and what happened.
enum : unsigned {
  IO_READ = 1u << 0,    // data (or a connection, or the peer's close) to read
  IO_WRITE = 1u << 1,   // room to send; a connect has ended
  IO_ERROR = 1u << 2,   // reported only
  IO_HANGUP = 1u << 3,  // reported only
};

struct IoWatch {
  IoHandle handle;
  unsigned events;   // IO_READ and IO_WRITE wanted
  unsigned revents;  // what is ready
};

// Looks at the watches, waiting up to timeoutMs (0: not at all, -1: no
// limit) for one to become ready; fills revents. Returns how many are
// ready, 0 at the time-out, -1 on failure.
int PollIo(std::vector<IoWatch>& watches, int timeoutMs);

// A handle watched by the queue's idle wait and by each retrieval.
class IoSource {
 public:
  virtual ~IoSource() = default;
  virtual IoHandle Handle() const = 0;
  // IO_READ / IO_WRITE wanted now; 0 = not watched at the moment.
  virtual unsigned WantedEvents() const = 0;
  // The handle is ready; typically posts a notification message.
  virtual void Ready(unsigned revents) = 0;
};

// Blocks the thread until a watched handle is ready, the time-out expires
// or Wake() is called. The default waits in the system's poll; a UI
// backend replaces it to keep its own events flowing.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Moves pending toolkit events into the queue without blocking.
  virtual void ProcessPending() {}
  // Returns true when something woke it before the time-out; the watches'
  // revents tell which handles are ready.
  virtual bool Wait(std::vector<IoWatch>& watches, int timeoutMs) = 0;
  // May be called from any thread.
  virtual void Wake() = 0;
};

// The waiter of a thread without a UI: the system's poll with a wake-up.
std::unique_ptr<Waiter> MakeSystemWaiter();

class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The calling thread's queue (created on first use).
  static MessageQueue& Current();

  // Replaces the clock (not owned; must outlive its use). nullptr restores
  // the steady clock.
  void SetClock(Clock* clock);
  Clock& GetClock() { return *clock_; }
  void SetWaiter(std::unique_ptr<Waiter> waiter);
  Waiter& GetWaiter() { return *waiter_; }

  void Post(Window* window, unsigned msg, WParam wParam, LParam lParam);
  // Operator input: served after posted messages, before timers.
  void PostInput(Window* window, unsigned msg, WParam wParam, LParam lParam);
  void PostQuit(int exitCode);
  // A quit request waits for the outermost loop (nested loops leave it).
  bool QuitRequested() const { return quit_.has_value(); }

  enum class Remove { No, Yes };
  // Non-blocking retrieval in the queue's order: posted, input, quit, due timers.
  bool Peek(Message& out, Remove remove);
  // Blocks until a message is there; false when it is WM_QUIT.
  bool Get(Message& out);
  // Blocks until Peek would find a message.
  void WaitForWork();

  // One idle wait of WaitForWork split in two, for a waiter that cannot
  // block on the queue's thread (a modal loop of the system runs there and
  // a helper thread waits on the queue's behalf):
  //   BeginIdleWait  moves pending events into the queue; false when work is
  //                  there now, else fills what to wait for and how long;
  //   EndIdleWait    the wait is over: woken (a watched handle or a wake-up
  //                  ended it; the watches' revents filled) tells the ready
  //                  sources, else the clock catches up with the timer.
  struct IdleWait {
    std::vector<IoWatch> watches;
    std::vector<IoSource*> owners;
    std::optional<std::int64_t> deadline;
    int timeoutMs = -1;  // real ms, -1: until an event
  };
  bool BeginIdleWait(IdleWait& wait);
  void EndIdleWait(IdleWait& wait, bool woken);
  LResult Dispatch(const Message& message);
  // Peek + dispatch one message; false when there was none.
  bool PumpOne();
  // Runs until WM_QUIT; returns its exit code.
  int Run();

  unsigned SetTimer(Window* window, unsigned id, unsigned intervalMs);
  bool KillTimer(Window* window, unsigned id);
  bool HasTimer(Window* window, unsigned id) const;

  void AddSource(IoSource* source);
  void RemoveSource(IoSource* source);

  // Called by ~Window.
  void Forget(Window* window);

  std::size_t PostedCount() const { return posted_.size(); }
  // Operator input waiting, in order.
  const std::deque<Message>& QueuedInput() const { return input_; }

 private:
  struct TimerKey {
    Window* window;
    unsigned id;
    bool operator<(const TimerKey& o) const {
      return window != o.window ? std::less<Window*>()(window, o.window) : id < o.id;
    }
  };
  struct Timer {
    unsigned intervalMs;
    std::int64_t deadline;
    std::uint64_t sequence;
  };

  // Looks at the watched handles without waiting; true when one is ready.
  bool CollectIo();
  void WatchSources(IdleWait& wait) const;
  void TellReady(const IdleWait& wait);
  const std::pair<const TimerKey, Timer>* EarliestTimer() const;
  bool HasWork();

  std::deque<Message> posted_;
  std::deque<Message> input_;
  std::optional<int> quit_;
  std::map<TimerKey, Timer> timers_;
  std::uint64_t timerSequence_ = 0;
  std::vector<IoSource*> sources_;
  SteadyClock steady_;
  Clock* clock_;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace platform
