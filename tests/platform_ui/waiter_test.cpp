// The queue's idle wait inside the backend's event dispatch: time-outs on a
// virtual clock and wake-ups from other threads.

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

using WaiterTest = UiTest;

TEST_F(WaiterTest, VirtualTimeOutsPassWithoutWaitingForThem) {
  VirtualClock clock;
  queue_.SetClock(&clock);
  EndingDialog dlg(queue_);
  dlg.onInit = [](EndingDialog& d) { d.SetTimer(3, 180000); };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg.DoModal(), 3);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  queue_.SetClock(nullptr);
  EXPECT_LT(ms, 3000);
  EXPECT_GE(clock.Jumps(), 1);
}

TEST_F(WaiterTest, AWakeFromAnotherThreadEndsTheWait) {
  // Nothing queued and no timer: only the wake-up can end this wait early.
  std::vector<IoWatch> none;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue_.GetWaiter().Wake();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(queue_.GetWaiter().Wait(none, 5000));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  waker.join();
  EXPECT_GE(ms, 90);
  EXPECT_LT(ms, 2000);
  // And a wait with nothing to end it runs to its time-out.
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue_.GetWaiter().Wait(none, 100));
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 95);
}

}  // namespace
}  // namespace uitest
