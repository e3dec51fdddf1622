// The tests' own helpers. The pump ends on the condition, on its real-time
// limit and on a quit request; it sees conditions outside the queue; a
// virtual clock holds still unless the pump lets time pass; its own wake-ups
// stay invisible. Scratch directories are fresh and go; CountOf counts whole
// occurrences.
#include "tests/support/pump.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_search.h"

namespace {

using namespace platform;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::VirtualTime;
using testsupport::WaitUntilQueued;

class Recorder final : public Window {
 public:
  explicit Recorder(MessageQueue& queue) : Window(queue) {}
  LResult WindowProc(unsigned msg, WParam, LParam) override {
    messages.push_back(msg);
    return 0;
  }
  std::vector<unsigned> messages;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(Pump, GivesUpAfterItsLimitAndHoldsAVirtualClock) {
  MessageQueue queue;
  VirtualClock clock(0, 20);  // a short grace: a jump would come soon
  queue.SetClock(&clock);
  Recorder w(queue);
  w.SetTimer(1, 10'000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PumpUntil([] { return false; }, 300, queue));
  double took = Seconds(std::chrono::steady_clock::now() - start);
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(clock.Jumps(), 0);
  EXPECT_TRUE(w.messages.empty());
}

TEST(Pump, LetsVirtualTimePassWhenAsked) {
  MessageQueue queue;
  VirtualClock clock(0, 20);
  queue.SetClock(&clock);
  Recorder w(queue);
  w.SetTimer(1, 180'000);
  EXPECT_TRUE(PumpUntil([&] { return !w.messages.empty(); }, 5000, queue, VirtualTime::kPasses));
  EXPECT_EQ(w.messages, std::vector<unsigned>{WM_TIMER});
  EXPECT_EQ(clock.NowMs(), 180'000);
}

TEST(Pump, SeesAConditionOutsideTheQueueWithoutAnyMessage) {
  MessageQueue queue;
  std::atomic<bool> flag{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag = true;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(PumpUntil([&] { return flag.load(); }, 5000, queue));
  other.join();
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start), 2.0);
}

TEST(Pump, ItsWakeUpsNeverReachTheQueueOutsideAWait) {
  MessageQueue queue;
  Recorder w(queue);
  int looks = 0;
  // Many idle waits, each ended by the pump's own wake-up.
  EXPECT_FALSE(PumpUntil([&] { return ++looks < 0; }, 100, queue));
  EXPECT_GT(looks, 5);
  EXPECT_EQ(queue.PostedCount(), 0u);
  Message m;
  EXPECT_FALSE(queue.Peek(m, MessageQueue::Remove::No));
  EXPECT_TRUE(w.messages.empty());
}

TEST(Pump, LeavesAQuitRequestForTheLoopOutside) {
  MessageQueue queue;
  Recorder w(queue);
  w.PostMessage(WM_USER + 1);
  queue.PostQuit(3);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PumpUntil([] { return false; }, 5000, queue));
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start), 2.0);
  EXPECT_EQ(w.messages, std::vector<unsigned>{WM_USER + 1}) << "what was posted before the quit is served";
  EXPECT_TRUE(queue.QuitRequested());
}

// A descriptor that posts once it is readable, as a socket does.
struct Watch final : IoSource {
  int fd = -1;
  Window* target = nullptr;
  IoHandle Handle() const override { return fd; }
  unsigned WantedEvents() const override { return IO_READ; }
  void Ready(unsigned) override {
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    target->PostMessage(WM_USER + 2);
  }
};

TEST(Pump, WaitUntilQueuedDispatchesNothing) {
  MessageQueue queue;
  Recorder w(queue);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  Watch watch;
  watch.fd = fds[0];
  watch.target = &w;
  queue.AddSource(&watch);

  EXPECT_FALSE(WaitUntilQueued(100, queue));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
  });
  EXPECT_TRUE(WaitUntilQueued(5000, queue));
  writer.join();
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(queue.PostedCount(), 1u);
  PumpFor(10, queue);
  EXPECT_EQ(w.messages, std::vector<unsigned>{WM_USER + 2});

  queue.RemoveSource(&watch);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ScratchDir, IsFreshAndGoesWithEverythingInIt) {
  std::filesystem::path path;
  {
    testsupport::ScratchDir a("support_test");
    testsupport::ScratchDir b("support_test");
    path = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    ASSERT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
    std::filesystem::create_directories(path / "inner");
    std::ofstream(path / "inner" / "file") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CountOf, CountsWholeOccurrencesApart) {
  using testsupport::CountOf;
  struct Case {
    const char* text;
    const char* needle;
    int count;
  } cases[] = {
      {"", "x", 0},
      {"abc", "", 0},
      {"tftp host any\rtftp host none\r", "tftp host", 2},
      {"---more---more---", "---more---", 1},  // overlapping: once
      {"---more---\r\n---more---", "---more---", 2},
      {"aaaa", "aa", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CountOf(c.text, c.needle), c.count) << c.text << " / " << c.needle;
}

}  // namespace
