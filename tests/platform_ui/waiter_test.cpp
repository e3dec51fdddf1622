// The queue's idle wait inside Qt's event dispatcher: descriptors, time-outs
// (also on a virtual clock), wake-ups from other threads, and no spinning.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ui_test_support.h"

namespace uitest {
namespace {

using WaiterTest = UiTest;

class EndingDialog final : public Dialog {
 public:
  explicit EndingDialog(MessageQueue& queue) : Dialog(TestTemplate(), queue) {}
  std::function<void(EndingDialog&)> onInit;
  std::vector<unsigned> timers;

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    if (onInit) onInit(*this);
    return true;
  }
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg == WM_TIMER) {
      timers.push_back(static_cast<unsigned>(wParam));
      EndDialog(static_cast<int>(wParam));
      return 0;
    }
    if (msg == WM_USER + 9) {
      EndDialog(static_cast<int>(wParam));
      return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
  }
};

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

TEST_F(WaiterTest, AnIdleDialogCostsNoCpu) {
  EndingDialog dlg(queue_);
  // The focus sits in an edit field, so the text cursor blinks meanwhile.
  dlg.onInit = [](EndingDialog& d) { d.SetTimer(7, 2000); };
  auto wallStart = std::chrono::steady_clock::now();
  double cpuStart = CpuSeconds();
  EXPECT_EQ(dlg.DoModal(), 7);
  double cpu = CpuSeconds() - cpuStart;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  RecordProperty("idle_cpu_ms", static_cast<int>(cpu * 1000));
  std::printf("idle dialog: %.0f ms CPU in %.2f s (%.2f%% of one core)\n", cpu * 1000, wall, 100 * cpu / wall);
  EXPECT_GE(wall, 1.9);
  EXPECT_LT(cpu / wall, 0.05);
}

// A pipe whose read end is watched by the queue.
class PipeSource final : public IoSource {
 public:
  PipeSource(Window& target) : target_(target) { EXPECT_EQ(::pipe(fds_), 0); }
  ~PipeSource() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  IoHandle Handle() const override { return fds_[0]; }
  unsigned WantedEvents() const override { return IO_READ; }
  void Ready(unsigned) override {
    char c;
    if (::read(fds_[0], &c, 1) == 1) target_.PostMessage(WM_USER + 9, static_cast<unsigned char>(c));
  }
  int WriteEnd() const { return fds_[1]; }

 private:
  Window& target_;
  int fds_[2];
};

TEST_F(WaiterTest, ADescriptorBecomingReadableWakesTheIdleDialog) {
  EndingDialog dlg(queue_);
  PipeSource pipe(dlg);
  queue_.AddSource(&pipe);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    char c = 42;
    EXPECT_EQ(::write(pipe.WriteEnd(), &c, 1), 1);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg.DoModal(), 42);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  queue_.RemoveSource(&pipe);
  EXPECT_GE(ms, 140);
  EXPECT_LT(ms, 2000);
}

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
