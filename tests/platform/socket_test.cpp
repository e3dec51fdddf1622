// Asynchronous sockets over real loopback peers: notifications in order,
// level-triggered reads, the error distinctions callers rely on, datagram
// truncation, and closing from inside a notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/async_socket.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"
#include "tests/support/socket_compat.h"

using namespace platform;
using testsupport::Listener;
using testsupport::Peer;

namespace {

// Records its notifications; reads `chunk` bytes per OnReceive.
class Probe : public AsyncSocket {
 public:
  explicit Probe(MessageQueue& q) : AsyncSocket(q) {}
  std::vector<std::string> events;
  std::string received;
  int chunk = 64;
  std::function<void()> onReceive;
  void OnConnect(int e) override { events.push_back("connect:" + std::to_string(e)); }
  void OnSend(int e) override { events.push_back("send:" + std::to_string(e)); }
  void OnClose(int e) override { events.push_back("close:" + std::to_string(e)); }
  void OnReceive(int e) override {
    events.push_back("receive:" + std::to_string(e));
    if (onReceive) return onReceive();
    char buf[256];
    int n = Receive(buf, chunk);
    if (n > 0) received.append(buf, static_cast<std::size_t>(n));
  }
};

class SocketTest : public ::testing::Test {
 protected:
  // Serves the queue until `done`, at most 5 s of real time.
  bool Serve(const std::function<bool()>& done) {
    return testsupport::PumpUntil(done, testsupport::kPumpLimitMs, queue);
  }
  // Connects p to the listener and serves the queue until p is told; returns
  // the listener's side of the connection.
  Peer Connected(Probe& p, Listener& listener) {
    EXPECT_TRUE(p.Create(AsyncSocket::Kind::Stream));
    p.Connect("127.0.0.1", listener.Port());
    Peer peer = listener.Accept(testsupport::kPumpLimitMs, queue);
    EXPECT_TRUE(peer.Valid());
    EXPECT_TRUE(Serve([&] { return !p.events.empty(); }));
    return peer;
  }
  MessageQueue queue;
};

int Count(const std::vector<std::string>& v, const std::string& s) {
  int n = 0;
  for (auto& x : v) n += x == s;
  return n;
}

TEST_F(SocketTest, ConnectReceiveInSmallReadsThenOrderlyClose) {
  Listener listener;
  Probe p(queue);
  p.chunk = 3;  // fewer bytes per notification than arrive
  ASSERT_TRUE(p.Create(AsyncSocket::Kind::Stream));
  bool started = p.Connect("127.0.0.1", listener.Port());
  EXPECT_TRUE(started || p.LastError() == SocketError::WouldBlock);
  Peer peer = listener.Accept(testsupport::kPumpLimitMs, queue);
  ASSERT_TRUE(peer.Valid());
  ASSERT_TRUE(Serve([&] { return !p.events.empty(); }));
  EXPECT_EQ(p.events.front(), "connect:0");
  peer.Send("hello, router");
  peer.Close();
  ASSERT_TRUE(Serve([&] { return Count(p.events, "close:0") == 1; }));
  EXPECT_EQ(p.received, "hello, router") << "all data is read before the close is reported";
  EXPECT_EQ(Count(p.events, "receive:0"), 5) << "notified again while data remained";
  EXPECT_EQ(p.events.back(), "close:0");
  EXPECT_EQ(Count(p.events, "send:0"), 1);
  // Nothing further once closed.
  for (int i = 0; i < 20; ++i) queue.PumpOne();
  EXPECT_EQ(p.events.back(), "close:0");
}

TEST_F(SocketTest, SendReachesThePeerAndZeroBytesIsValid) {
  Listener listener;
  Probe p(queue);
  Peer peer = Connected(p, listener);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(p.Send("abc\r", 4), 4);
  EXPECT_EQ(p.Send("", 0), 0);
  ASSERT_TRUE(Serve([&] { return peer.Received().size() >= 4; }));
  EXPECT_EQ(peer.Received(), "abc\r");
}

TEST_F(SocketTest, RefusedConnectArrivesAsConnectError) {
  std::uint16_t closedPort;
  {
    Listener l;  // find a port, then free it
    closedPort = l.Port();
  }
  Probe p(queue);
  ASSERT_TRUE(p.Create(AsyncSocket::Kind::Stream));
  EXPECT_FALSE(p.Connect("127.0.0.1", closedPort));
  EXPECT_EQ(p.LastError(), SocketError::WouldBlock);
  ASSERT_TRUE(Serve([&] { return !p.events.empty(); }));
  EXPECT_EQ(p.events, (std::vector<std::string>{
                          "connect:" + std::to_string(static_cast<int>(SocketError::ConnectionRefused))}));
  EXPECT_TRUE(p.IsOpen()) << "the socket stays created until closed";
}

TEST_F(SocketTest, ImmediateConnectErrors) {
  struct Case {
    const char* host;
    std::uint16_t port;
    SocketError expected;
  } cases[] = {
      {"0.0.0.0", 23, SocketError::AddressNotAvailable},
      {"127.0.0.1", 0, SocketError::AddressNotAvailable},
      {"no such host!", 23, SocketError::InvalidArgument},
      {"", 23, SocketError::InvalidArgument},
      {"999.1.1.1", 23, SocketError::InvalidArgument},
  };
  for (const auto& c : cases) {
    Probe p(queue);
    ASSERT_TRUE(p.Create(AsyncSocket::Kind::Stream));
    EXPECT_FALSE(p.Connect(c.host, c.port)) << c.host;
    EXPECT_EQ(p.LastError(), c.expected) << c.host << ": " << SocketErrorName(p.LastError());
  }
}

TEST_F(SocketTest, ResetByPeerIsACloseWithAnError) {
  if (testsupport::RunningUnderWine())
    GTEST_SKIP() << "Wine 8.0 reports a reset connection to recv() as an orderly end (0), where Windows "
                    "and Linux report the reset (WSAECONNRESET, ECONNRESET)";
  Listener listener;
  Probe p(queue);
  Peer peer = Connected(p, listener);
  ASSERT_FALSE(HasFailure());
  peer.Reset();
  ASSERT_TRUE(Serve([&] { return p.events.back().rfind("close:", 0) == 0; }));
  EXPECT_EQ(p.events.back(), "close:" + std::to_string(static_cast<int>(SocketError::ConnectionReset)));
}

TEST_F(SocketTest, ClosingAndDeletingFromInsideANotificationIsSafe) {
  Listener listener;
  auto* p = new Probe(queue);
  ASSERT_TRUE(p->Create(AsyncSocket::Kind::Stream));
  p->Connect("127.0.0.1", listener.Port());
  Peer peer = listener.Accept(testsupport::kPumpLimitMs, queue);
  ASSERT_TRUE(peer.Valid());
  bool deleted = false;
  p->onReceive = [&] {
    p->Close();
    deleted = true;
    delete p;  // destroys this very function object: nothing may follow
  };
  peer.Send("x");
  ASSERT_TRUE(Serve([&] { return deleted; }));
  for (int i = 0; i < 20; ++i) queue.PumpOne();  // no stale notification reaches freed memory
}

TEST_F(SocketTest, NotificationQueuedBeforeCloseIsNotDelivered) {
  Listener listener;
  Probe p(queue);
  Peer peer = Connected(p, listener);
  ASSERT_FALSE(HasFailure());
  for (int i = 0; i < 5; ++i) queue.PumpOne();
  p.events.clear();
  peer.Send("late");
  // Wait, dispatching nothing, until the notification is queued.
  ASSERT_TRUE(testsupport::WaitUntilQueued(testsupport::kPumpLimitMs, queue)) << "no notification";
  p.Close();
  for (int i = 0; i < 10; ++i) queue.PumpOne();
  EXPECT_TRUE(p.events.empty());
}

class Datagram : public AsyncSocket {
 public:
  explicit Datagram(MessageQueue& q) : AsyncSocket(q) {}
  int receives = 0;
  void OnReceive(int) override { ++receives; }
};

TEST_F(SocketTest, DatagramLongerThanTheBufferIsAFailedReceive) {
  Datagram a(queue), b(queue);
  ASSERT_TRUE(a.Create(AsyncSocket::Kind::Datagram, 0, "127.0.0.1"));
  ASSERT_TRUE(b.Create(AsyncSocket::Kind::Datagram, 0, "127.0.0.1"));
  std::string addr;
  std::uint16_t bPort = 0;
  ASSERT_TRUE(b.GetSockName(addr, bPort));
  std::string big(1025, 'x'), small(1024, 'y');
  ASSERT_EQ(a.SendTo(big.data(), 1025, bPort, "127.0.0.1"), 1025);
  ASSERT_EQ(a.SendTo(small.data(), 1024, bPort, "127.0.0.1"), 1024);
  ASSERT_TRUE(Serve([&] { return b.receives > 0; }));
  char buf[1024];
  std::string from;
  std::uint16_t fromPort = 0;
  EXPECT_EQ(b.ReceiveFrom(buf, sizeof buf, from, fromPort), -1);
  EXPECT_EQ(b.LastError(), SocketError::MessageTooLong);
  EXPECT_EQ(b.ReceiveFrom(buf, sizeof buf, from, fromPort), 1024) << "the next datagram is intact";
  EXPECT_EQ(from, "127.0.0.1");
  std::uint16_t aPort = 0;
  a.GetSockName(addr, aPort);
  EXPECT_EQ(fromPort, aPort);
  EXPECT_EQ(std::string(buf, 1024), small);
}

// A send that would block is followed by OnSend once the peer has read:
// only the socket's readiness ends the queue's own wait here (no pump
// looks again), and a watchdog datagram ends it after 5 s should that fail.
TEST_F(SocketTest, SendThatWouldBlockIsFollowedByOnSendOnceThePeerReads) {
  Listener listener;
  Probe p(queue);
  Peer peer = Connected(p, listener);
  ASSERT_FALSE(HasFailure());
  auto sendTold = [&] { return std::count(p.events.begin(), p.events.end(), "send:0") > 0; };
  ASSERT_TRUE(Serve(sendTold));
  p.events.clear();

  const std::string chunk(65536, 'z');
  long long sent = 0;
  for (int i = 0; i < 100000; ++i) {
    int n = p.Send(chunk.data(), static_cast<int>(chunk.size()));
    if (n < 0) break;
    sent += n;
  }
  ASSERT_EQ(p.LastError(), SocketError::WouldBlock);
  ASSERT_GT(sent, 0);

  Datagram watchdog(queue);
  ASSERT_TRUE(watchdog.Create(AsyncSocket::Kind::Datagram, 0, "127.0.0.1"));
  std::string address;
  std::uint16_t watchdogPort = 0;
  ASSERT_TRUE(watchdog.GetSockName(address, watchdogPort));

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the queue waits by then
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      lock.unlock();
      peer.Drain();
      lock.lock();
      ended.wait_for(lock, std::chrono::milliseconds(1));
    }
  });
  std::thread dog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (ended.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
    int s = testsupport::OpenSocket(SOCK_DGRAM, false);
    sockaddr_in to = testsupport::Ipv4Address("127.0.0.1", watchdogPort);
    ::sendto(s, "w", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    testsupport::CloseSocket(s);
  });
  while (!sendTold() && watchdog.receives == 0) {
    queue.WaitForWork();
    queue.PumpOne();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  reader.join();
  dog.join();
  EXPECT_TRUE(sendTold()) << "the wait ended only by the watchdog";
  EXPECT_EQ(watchdog.receives, 0);
}

}  // namespace
