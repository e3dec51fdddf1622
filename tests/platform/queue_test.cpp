// The window thread's queue: retrieval order, timers on a replaceable clock,
// nested loops, and an idle wait that costs no CPU.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/async_socket.h"
#include "platform/message_queue.h"
#include "tests/support/pump.h"
#include "tests/support/socket_compat.h"

using namespace platform;

namespace {

constexpr unsigned WM_TEST = WM_USER + 1;
constexpr unsigned WM_STEP = WM_USER + 2;

// Records every message it gets as "msg:wParam"; optional per-message hook.
class Recorder : public Window {
 public:
  explicit Recorder(MessageQueue& q) : Window(q) {}
  LResult WindowProc(unsigned msg, WParam w, LParam l) override {
    log.push_back(Name(msg) + ":" + std::to_string(w));
    if (hook) hook(msg, w, l);
    return 0;
  }
  static std::string Name(unsigned msg) {
    switch (msg) {
      case WM_TIMER: return "timer";
      case WM_TEST: return "test";
      case WM_STEP: return "step";
      case WM_KEYDOWN: return "key";
      default: return std::to_string(msg);
    }
  }
  std::vector<std::string> log;
  std::function<void(unsigned, WParam, LParam)> hook;
};

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { queue.SetClock(&clock); }
  VirtualClock clock{0, 20};
  MessageQueue queue;
};

TEST_F(QueueTest, RetrievalOrderIsPostedThenInputThenDueTimers) {
  Recorder w(queue);
  w.SetTimer(7, 100);
  clock.Advance(100);  // the timer is due before anything is posted
  queue.PostInput(&w, WM_KEYDOWN, 1, 0);
  w.PostMessage(WM_TEST, 1);
  w.PostMessage(WM_TEST, 2);
  queue.PostInput(&w, WM_KEYDOWN, 2, 0);
  w.PostMessage(WM_TEST, 3);
  while (queue.PumpOne()) {
  }
  EXPECT_EQ(w.log, (std::vector<std::string>{"test:1", "test:2", "test:3", "key:1", "key:2", "timer:7"}));
}

TEST_F(QueueTest, TimerWaitsWhilePostedMessagesAreQueued) {
  Recorder w(queue);
  w.SetTimer(1, 10);
  clock.Advance(50);
  // Each posted message posts the next; the due timer only gets its turn
  // once the chain ends.
  w.hook = [&](unsigned msg, WParam n, LParam) {
    if (msg == WM_TEST && n < 5) w.PostMessage(WM_TEST, n + 1);
  };
  w.PostMessage(WM_TEST, 1);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(queue.PumpOne());
  EXPECT_EQ(w.log.back(), "timer:1");
  EXPECT_EQ(w.log.size(), 6u);
  EXPECT_EQ(w.log[4], "test:5");
}

TEST_F(QueueTest, SettingAnIdAgainReplacesTheTimer) {
  Recorder w(queue);
  EXPECT_EQ(w.SetTimer(3, 1000), 3u);
  EXPECT_EQ(w.SetTimer(3, 5000), 3u);
  clock.Advance(1000);
  Message m;
  EXPECT_FALSE(queue.Peek(m, MessageQueue::Remove::No)) << "the old interval must be gone";
  clock.Advance(4000);
  ASSERT_TRUE(queue.PumpOne());
  EXPECT_FALSE(queue.PumpOne()) << "one timer, not two";
  EXPECT_EQ(w.log, (std::vector<std::string>{"timer:3"}));
  // Interval 0 or id 0 starts nothing.
  EXPECT_EQ(w.SetTimer(0, 10), 0u);
  EXPECT_EQ(w.SetTimer(9, 0), 0u);
  EXPECT_FALSE(queue.HasTimer(&w, 9));
}

TEST_F(QueueTest, KilledTimerNeverFiresAndKillReportsWhetherOneRan) {
  Recorder w(queue);
  w.SetTimer(2, 100);
  w.SetTimer(4, 100);
  clock.Advance(100);
  Message m;
  ASSERT_TRUE(queue.Peek(m, MessageQueue::Remove::No));  // due and peeked
  EXPECT_TRUE(w.KillTimer(2));
  EXPECT_TRUE(w.KillTimer(4));
  EXPECT_FALSE(w.KillTimer(4));
  EXPECT_FALSE(w.KillTimer(5));
  clock.Advance(10000);
  EXPECT_FALSE(queue.PumpOne());
  EXPECT_TRUE(w.log.empty());
}

TEST_F(QueueTest, EqualDeadlinesFireInTheOrderSetAndTimersRearm) {
  Recorder w(queue);
  w.SetTimer(9, 100);
  w.SetTimer(1, 100);
  clock.Advance(100);
  ASSERT_TRUE(queue.PumpOne());
  ASSERT_TRUE(queue.PumpOne());
  EXPECT_FALSE(queue.PumpOne());
  clock.Advance(100);
  ASSERT_TRUE(queue.PumpOne());
  EXPECT_EQ(w.log, (std::vector<std::string>{"timer:9", "timer:1", "timer:9"}));
}

TEST_F(QueueTest, DeletedWindowLosesItsMessagesAndTimers) {
  Recorder keep(queue);
  {
    Recorder gone(queue);
    gone.PostMessage(WM_TEST, 1);
    gone.SetTimer(1, 1);
    keep.PostMessage(WM_TEST, 2);
  }
  clock.Advance(10);
  while (queue.PumpOne()) {
  }
  EXPECT_EQ(keep.log, (std::vector<std::string>{"test:2"}));
}

// A step machine: each step pumps the queue (as the dialogs do between
// steps) and re-posts itself. Its timer and a socket notification must
// still be served while it runs.
TEST_F(QueueTest, SelfRepostingHandlerThatPumpsStillGetsTimerAndSocketNotification) {
  int fds[2];
  ASSERT_TRUE(testsupport::StreamPair(fds));

  struct Watch : IoSource {
    int fd;
    Window* target;
    bool posted = false;
    IoHandle Handle() const override { return fd; }
    unsigned WantedEvents() const override { return posted ? 0u : static_cast<unsigned>(IO_READ); }
    void Ready(unsigned) override {
      posted = true;
      target->PostMessage(WM_TEST, 99);
    }
  };

  Recorder w(queue);
  Watch watch;
  watch.fd = fds[0];
  watch.target = &w;
  queue.AddSource(&watch);

  int steps = 0;
  bool sawTimer = false, sawSocket = false;
  w.hook = [&](unsigned msg, WParam wp, LParam) {
    if (msg == WM_TIMER) sawTimer = true;
    if (msg == WM_TEST && wp == 99) sawSocket = true;
    if (msg != WM_STEP) return;
    ++steps;
    if (steps == 3) {
      ASSERT_EQ(::send(fds[1], "x", 1, 0), 1);
    }
    if (steps == 5) clock.Advance(500);
    queue.PumpOne();  // pump between steps, as the step machines do
    if (!(sawTimer && sawSocket) && steps < 100) w.PostMessage(WM_STEP);
  };
  w.SetTimer(2, 500);
  w.PostMessage(WM_STEP);
  testsupport::PumpUntil([&] { return sawTimer && sawSocket; }, testsupport::kPumpLimitMs, queue);
  queue.RemoveSource(&watch);
  testsupport::CloseSocket(fds[0]);
  testsupport::CloseSocket(fds[1]);
  EXPECT_TRUE(sawTimer);
  EXPECT_TRUE(sawSocket);
  EXPECT_LT(steps, 100);
}

// A modal loop run from inside a sent message: the nested loop sees posted
// messages and timers and returns to the sender, which continues.
TEST_F(QueueTest, NestedLoopInsideSentMessage) {
  Recorder w(queue);
  std::vector<std::string> order;
  bool inner = false;
  w.hook = [&](unsigned msg, WParam wp, LParam) {
    if (msg == WM_TEST && wp == 1) {
      order.push_back("send-begin");
      w.PostMessage(WM_TEST, 2);
      w.SetTimer(5, 1000);
      inner = true;
      while (inner) {
        queue.WaitForWork();  // the virtual clock jumps to the timer
        queue.PumpOne();
      }
      order.push_back("send-end");
    } else if (msg == WM_TEST && wp == 2) {
      order.push_back("posted");
    } else if (msg == WM_TIMER) {
      order.push_back("timer");
      w.KillTimer(5);
      inner = false;
    }
  };
  w.SendMessage(WM_TEST, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"send-begin", "posted", "timer", "send-end"}));
  EXPECT_EQ(clock.Jumps(), 1);
}

TEST_F(QueueTest, QuitEndsRunAfterQueuedMessages) {
  Recorder w(queue);
  w.PostMessage(WM_TEST, 1);
  queue.PostQuit(42);
  w.PostMessage(WM_TEST, 2);
  EXPECT_EQ(queue.Run(), 42);
  EXPECT_EQ(w.log, (std::vector<std::string>{"test:1", "test:2"}));
}

TEST_F(QueueTest, LongTimeoutsPassOnTheVirtualClockWithoutSleeping) {
  Recorder w(queue);
  w.SetTimer(1, 180000);
  auto start = std::chrono::steady_clock::now();
  queue.WaitForWork();
  ASSERT_TRUE(queue.PumpOne());
  auto real = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(w.log, (std::vector<std::string>{"timer:1"}));
  EXPECT_EQ(clock.NowMs(), 180000);
  EXPECT_LT(real, std::chrono::seconds(2));
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(IdleWait, WaitingForATimerUsesAlmostNoCpu) {
  MessageQueue queue;  // steady clock
  Recorder w(queue);
  // A socket that never becomes readable is watched during the wait too.
  AsyncSocket idleSocket(queue);
  ASSERT_TRUE(idleSocket.Create(AsyncSocket::Kind::Datagram, 0, "127.0.0.1"));
  w.SetTimer(1, 2000);
  double cpuBefore = ProcessCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  while (w.log.empty()) {
    queue.WaitForWork();
    queue.PumpOne();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = ProcessCpuSeconds() - cpuBefore;
  EXPECT_GE(wall, 1.9);
  EXPECT_LT(cpu / wall, 0.05) << "cpu " << cpu << " s over " << wall << " s";
}

}  // namespace
