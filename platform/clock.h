#pragma once
// Time for timers. The message queue reads "now" from a Clock and asks it how
// long an idle wait may block; tests replace the steady clock with a virtual
// one so that waits of 10, 80 or 180 seconds pass without sleeping.

#include <atomic>
#include <cstdint>
#include <optional>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale.
  virtual std::int64_t NowMs() = 0;
  // The queue is idle; the earliest timer is due at deadline (none: no timer).
  // Returns how many real milliseconds the wait may block, -1 for "until an
  // event arrives".
  virtual int IdleWaitMs(std::optional<std::int64_t> deadline) = 0;
  // The idle wait ended without any event.
  virtual void IdleExpired(std::optional<std::int64_t> /*deadline*/) {}
};

class SteadyClock final : public Clock {
 public:
  std::int64_t NowMs() override;
  int IdleWaitMs(std::optional<std::int64_t> deadline) override;
};

// Time stands still until Advance() or until the queue has waited, idle, for
// the grace period with a timer armed: then it jumps to that timer's
// deadline. The grace period (real time) gives peers on other threads or
// processes the chance to answer before a time-out is simulated.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::int64_t startMs = 1'000'000, int graceMs = 200)
      : now_(startMs), graceMs_(graceMs) {}
  std::int64_t NowMs() override { return now_.load(); }
  int IdleWaitMs(std::optional<std::int64_t> deadline) override;
  void IdleExpired(std::optional<std::int64_t> deadline) override;

  void Advance(std::int64_t ms) { now_ += ms; }
  void SetGraceMs(int ms) { graceMs_ = ms; }
  // Number of jumps made to a timer's deadline.
  int Jumps() const { return jumps_; }

 private:
  std::atomic<std::int64_t> now_;
  int graceMs_;
  int jumps_ = 0;
};

}  // namespace platform
