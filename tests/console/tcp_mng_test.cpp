// CTcpMng against real loopback peers, inside a private network namespace
// (so that name look-ups and refused ports never touch a real network).
#include "console/tcp_mng.h"

#include <gtest/gtest.h>

#include "console_test_support.h"

namespace {

using consoletest::Bytes;
using consoletest::Listener;
using consoletest::OpenDescriptorCount;
using consoletest::Owner;
using consoletest::Peer;
using consoletest::PumpFor;
using consoletest::PumpUntil;

// Counts the successful notifications that CTcpMng itself passes over.
class CountingTcp final : public CTcpMng {
 public:
  int connects = 0;
  int receives = 0;
  int closes = 0;

 protected:
  void OnConnect(int error) override {
    CTcpMng::OnConnect(error);
    if (error == 0) ++connects;
  }
  void OnReceive(int error) override {
    CTcpMng::OnReceive(error);
    if (error == 0) ++receives;
  }
  void OnClose(int error) override {
    CTcpMng::OnClose(error);
    ++closes;
  }
};

TEST(TcpMng, ConnectsSendsAndReceives) {
  Owner owner;
  Listener listener;
  ASSERT_TRUE(listener.Valid());
  CountingTcp tcp;
  ASSERT_EQ(tcp.Open(listener.Port(), "127.0.0.1", &owner), 0);
  EXPECT_EQ(tcp.Owner(), &owner);
  EXPECT_EQ(tcp.TargetAddress(), "127.0.0.1");
  EXPECT_EQ(tcp.PeerAddress(), "");
  Peer peer = listener.Accept();
  ASSERT_TRUE(peer.Valid());
  ASSERT_TRUE(PumpUntil([&] { return tcp.connects == 1; }));

  std::string address;
  tcp.GetPeerAddress(address);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(tcp.PeerAddress(), "127.0.0.1");

  // Bytes leave one for one, 0xFF and NUL included; zero bytes is a valid send.
  const std::string out = Bytes("show%FF%00\r");
  EXPECT_EQ(tcp.SendBytes(out.data(), static_cast<int>(out.size())), 0);
  EXPECT_EQ(tcp.SendBytes(out.data(), 0), 0);
  ASSERT_TRUE(PumpUntil([&] { return peer.Received().size() >= out.size(); }));
  EXPECT_EQ(peer.Received(), out);

  peer.Send("hello");
  ASSERT_TRUE(PumpUntil([&] { return tcp.receives >= 1; }));
  char buffer[16] = {};
  EXPECT_EQ(tcp.ReceiveBytes(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  // Successful notifications tell the owner nothing.
  EXPECT_TRUE(owner.notices.empty());
}

TEST(TcpMng, RefusedConnectionReachesTheOwnerOnce) {
  Owner owner;
  std::uint16_t port;
  {
    Listener probe;  // a port that nobody listens on once this is closed
    port = probe.Port();
  }
  CTcpMng tcp;
  ASSERT_EQ(tcp.Open(port, "127.0.0.1", &owner), 0);
  ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
  PumpFor(100);
  ASSERT_EQ(owner.notices.size(), 1u);
  EXPECT_EQ(owner.notices[0].msg, 0x403u);
  EXPECT_EQ(owner.notices[0].wParam, 2u);
  EXPECT_EQ(owner.notices[0].lParam, 0x811F);
}

TEST(TcpMng, NothingReachesTheOwnerAfterShutdown) {
  Owner owner;
  std::uint16_t port;
  {
    Listener probe;
    port = probe.Port();
  }
  // A refusal that is already on its way when the connection is shut down.
  CTcpMng refused;
  ASSERT_EQ(refused.Open(port, "127.0.0.1", &owner), 0);
  refused.Shutdown();
  EXPECT_EQ(refused.Owner(), nullptr);
  EXPECT_FALSE(refused.IsOpen());

  // A reset that is already on its way when the connection is shut down.
  Listener listener;
  CountingTcp reset;
  ASSERT_EQ(reset.Open(listener.Port(), "127.0.0.1", &owner), 0);
  Peer peer = listener.Accept();
  ASSERT_TRUE(PumpUntil([&] { return reset.connects == 1; }));
  peer.Reset();
  reset.Shutdown();

  // Without an owner a failure goes nowhere.
  CTcpMng ownerless;
  ASSERT_EQ(ownerless.Open(port, "127.0.0.1", nullptr), 0);

  PumpFor(300);
  EXPECT_TRUE(owner.notices.empty());
  EXPECT_EQ(reset.closes, 0);
  // A send on a shut-down connection fails by its result only.
  EXPECT_EQ(reset.SendBytes("x", 1), 0x811F);
  EXPECT_TRUE(owner.notices.empty());
}

TEST(TcpMng, ResetByThePeerReachesTheOwner) {
  if (testsupport::RunningUnderWine())
    GTEST_SKIP() << "Wine 8.0 reports a reset connection to recv() as an orderly end (0), where Windows "
                    "and Linux report the reset (WSAECONNRESET, ECONNRESET)";
  Owner owner;
  Listener listener;
  CountingTcp tcp;
  ASSERT_EQ(tcp.Open(listener.Port(), "127.0.0.1", &owner), 0);
  Peer peer = listener.Accept();
  ASSERT_TRUE(PumpUntil([&] { return tcp.connects == 1; }));
  peer.Reset();
  ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
  EXPECT_EQ(owner.Count(0x403, 2, 0x811F), 1u);
  EXPECT_EQ(owner.notices.size(), 1u);
  // Sending on the reset stream fails with the device error, and sends nothing.
  EXPECT_EQ(tcp.SendBytes("x", 1), 0x811F);
  EXPECT_EQ(owner.notices.size(), 1u);
}

TEST(TcpMng, AddressesThatCannotBeUsed) {
  struct Case {
    const char* address;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"0.0.0.0", 0x8021},              // refused by the socket layer as not available
      {"no such host", 0x8111},         // neither dotted text nor a name
      {"router.invalid", 0x8111},       // a name that does not resolve
      {"", 0x8111},
      {"192.168.1.300", 0x8111},
  };
  platform::MessageQueue::Current();  // the queue's own descriptors exist before counting
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    int before = OpenDescriptorCount();
    CTcpMng tcp;
    EXPECT_EQ(tcp.Open(23, c.address, nullptr), c.expected);
    EXPECT_FALSE(tcp.IsOpen());
    EXPECT_EQ(tcp.Owner(), nullptr);
    EXPECT_EQ(OpenDescriptorCount(), before) << "a socket was left open";
  }
}

TEST(TcpMng, FailedOpenKeepsTheOwner) {
  Owner first;
  Owner second;
  Listener listener;
  CountingTcp tcp;
  ASSERT_EQ(tcp.Open(listener.Port(), "127.0.0.1", &first), 0);
  EXPECT_EQ(tcp.Open(listener.Port(), "0.0.0.0", &second), 0x8021);
  // The earlier connection is gone (a failed Open leaves no socket open),
  // but the owner is left as it was.
  EXPECT_FALSE(tcp.IsOpen());
  EXPECT_EQ(tcp.Owner(), &first);
  EXPECT_EQ(tcp.TargetAddress(), "127.0.0.1");
}

}  // namespace
