#pragma once
// Serving a thread's message queue in a test until something has happened.
//
// The pump idles in the queue's own wait (MessageQueue::WaitForWork), so a
// posted message, a due timer or a ready socket ends an idle wait at once,
// and every wait is bounded in real time: a test whose event never comes
// fails instead of hanging.
//
// What the queue cannot see (bytes at a raw peer socket, a simulator's
// thread) is looked at again after at most kPumpLookMs: a timer descriptor
// (on Windows, a loopback datagram socket that a helper thread sends to),
// watched by the queue only while the pump itself idles, ends the wait. It
// ends it as an event, so a virtual clock holds still while the test pumps
// (VirtualTime::kHolds): its time-outs pass only in the code's own loops or
// by VirtualClock::Advance. VirtualTime::kPasses idles as the program's
// loops do instead: after the clock's grace period a virtual clock jumps to
// the earliest timer, and only the real-time bound cuts a wait short.
//
// The message that ends a wait goes to a window that lives for that one
// wait, so the test never sees it (in a count of posted messages, a Peek).

#ifdef _WIN32
#include "tests/support/win32_support.h"
#else
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <system_error>

#include "platform/message_queue.h"

namespace testsupport {

// How long a pump serves the queue before it gives up (real time).
inline constexpr int kPumpLimitMs = 5000;
// How often a holding pump looks at conditions outside the queue.
inline constexpr int kPumpLookMs = 2;

enum class VirtualTime { kHolds, kPasses };

namespace pumpdetail {

#ifdef _WIN32
// The thread's wake-up socket (tests/support/win32_support.h): a helper
// thread sends a datagram to it when the armed time is up.
class WakeTimer {
 public:
  using Setting = win32::WakeTime;
  WakeTimer() : socket_(win32::PumpWakeSocket()) {
    if (socket_ == -1) throw std::system_error(EMFILE, std::generic_category(), "no wake-up socket for the pump");
  }
  platform::IoHandle Handle() const { return socket_; }
  // Arms it for ms; returns the setting it replaced.
  Setting Arm(int ms) { return win32::ArmPumpWake(ms); }
  void Restore(const Setting& outer) { win32::RestorePumpWake(outer); }
  void Drain() { win32::DrainPumpWake(); }

 private:
  platform::IoHandle socket_;
};

#else
// The calling thread's timer descriptor, made once and kept: a test that
// takes every descriptor away (a limit of 0) can still pump, and counts of
// open descriptors do not see pumps come and go. -1 when none could be made.
inline int ThreadTimerFd() {
  struct Owned {
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    ~Owned() {
      if (fd >= 0) ::close(fd);
    }
  };
  thread_local Owned timer;
  return timer.fd;
}
// The main thread's is made before main() runs.
inline const int kMainThreadTimerFd = ThreadTimerFd();

// The thread's timer descriptor.
class WakeTimer {
 public:
  using Setting = itimerspec;
  WakeTimer() : fd_(ThreadTimerFd()) {
    if (fd_ < 0) throw std::system_error(EMFILE, std::generic_category(), "no timer descriptor for the pump");
  }
  platform::IoHandle Handle() const { return fd_; }
  // Arms it for ms; returns the setting it replaced (disarmed outside any
  // wait).
  Setting Arm(int ms) {
    itimerspec setting{};
    setting.it_value.tv_sec = ms / 1000;
    setting.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
    itimerspec old{};
    ::timerfd_settime(fd_, 0, &setting, &old);
    return old;
  }
  void Restore(const Setting& outer) { ::timerfd_settime(fd_, 0, &outer, nullptr); }
  void Drain() {
    std::uint64_t expirations = 0;
    while (::read(fd_, &expirations, sizeof expirations) > 0) {
    }
  }

 private:
  int fd_;
};

#endif  // _WIN32

// One WaitForWork that ends after a given real time at the latest.
class BoundedWait final : public platform::IoSource {
 public:
  explicit BoundedWait(platform::MessageQueue& queue) : queue_(queue) { queue_.AddSource(this); }
  ~BoundedWait() override { queue_.RemoveSource(this); }
  BoundedWait(const BoundedWait&) = delete;
  BoundedWait& operator=(const BoundedWait&) = delete;

  // Returns when the queue has work or after ms (at least 1) of real time.
  void Wait(int ms) {
    WakeTarget target(queue_);
    target_ = &target;
    // A wait inside this one (should a descriptor's handler pump) leaves
    // the timer as it found it.
    WakeTimer::Setting outer = timer_.Arm(std::max(ms, 1));
    queue_.WaitForWork();
    timer_.Restore(outer);
    target_ = nullptr;
  }  // the wake-up message, if any, goes with its window

  platform::IoHandle Handle() const override { return timer_.Handle(); }
  unsigned WantedEvents() const override { return target_ ? static_cast<unsigned>(platform::IO_READ) : 0u; }
  void Ready(unsigned) override {
    timer_.Drain();
    if (target_ && !target_->posted) {
      target_->posted = true;
      target_->PostMessage(platform::WM_NULL);
    }
  }

 private:
  struct WakeTarget final : platform::Window {
    explicit WakeTarget(platform::MessageQueue& queue) : Window(queue) {}
    platform::LResult WindowProc(unsigned, platform::WParam, platform::LParam) override { return 0; }
    bool posted = false;
  };

  platform::MessageQueue& queue_;
  WakeTimer timer_;
  WakeTarget* target_ = nullptr;
};

class Deadline {
 public:
  explicit Deadline(int ms) : at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  // Whole milliseconds left, rounded up; 0 once passed.
  int LeftMs() const {
    auto left = at_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

 private:
  std::chrono::steady_clock::time_point at_;
};

}  // namespace pumpdetail

// Dispatches the queue's messages until done() holds or limitMs of real time
// have passed; returns done(). A quit request ends it too: it belongs to the
// loop outside.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = kPumpLimitMs,
                      platform::MessageQueue& queue = platform::MessageQueue::Current(),
                      VirtualTime time = VirtualTime::kHolds) {
  pumpdetail::Deadline deadline(limitMs);
  pumpdetail::BoundedWait wait(queue);
  for (;;) {
    if (done()) return true;
    int left = deadline.LeftMs();
    if (left == 0) return false;
    if (queue.PumpOne()) continue;
    if (queue.QuitRequested()) return done();
    wait.Wait(time == VirtualTime::kHolds ? std::min(left, kPumpLookMs) : left);
  }
}

// Dispatches whatever comes for ms of real time (to show that nothing more
// does, or to let a peer's answer arrive and be served).
inline void PumpFor(int ms, platform::MessageQueue& queue = platform::MessageQueue::Current()) {
  PumpUntil([] { return false; }, ms, queue);
}

// Waits, dispatching nothing, until the queue holds a message that a Peek
// would find (a socket's notification, say); false after limitMs.
inline bool WaitUntilQueued(int limitMs = kPumpLimitMs,
                            platform::MessageQueue& queue = platform::MessageQueue::Current()) {
  pumpdetail::Deadline deadline(limitMs);
  pumpdetail::BoundedWait wait(queue);
  platform::Message message;
  while (!queue.Peek(message, platform::MessageQueue::Remove::No)) {
    int left = deadline.LeftMs();
    if (left == 0) return false;
    wait.Wait(std::min(left, kPumpLookMs));
  }
  return true;
}

}  // namespace testsupport
