#include "clock.h"

#include <chrono>
#include <climits>

namespace platform {

std::int64_t SteadyClock::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int SteadyClock::IdleWaitMs(std::optional<std::int64_t> deadline) {
  if (!deadline) return -1;
  std::int64_t left = *deadline - NowMs();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

int VirtualClock::IdleWaitMs(std::optional<std::int64_t> deadline) {
  if (!deadline) return -1;
  if (*deadline <= now_.load()) return 0;
  return graceMs_;
}

void VirtualClock::IdleExpired(std::optional<std::int64_t> deadline) {
  if (deadline && *deadline > now_.load()) {
    now_ = *deadline;
    ++jumps_;
  }
}

}  // namespace platform
