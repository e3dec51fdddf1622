// CUdpMng against real loopback peers inside a private network namespace
// (the peer binds UDP 69 and a second loopback address).
#include "transfer/udp_mng.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/owner_window.h"
#include "tests/support/pump.h"
#include "transfer_test_support.h"

namespace {

using testsupport::Owner;
using testsupport::PumpUntil;
using transfertest::UdpPeer;

// Counts the receive notifications that CUdpMng itself handles.
class CountingUdp final : public CUdpMng {
 public:
  int receives = 0;

 protected:
  void OnReceive(int error) override {
    CUdpMng::OnReceive(error);
    ++receives;
  }
};

class UdpMngTest : public ::testing::Test {
 protected:
  // Sends from `peer` to the endpoint and serves the queue until the endpoint
  // has handled it.
  void Deliver(UdpPeer& peer, const std::string& bytes) {
    int before = udp.receives;
    peer.SendTo(bytes, LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return udp.receives > before; }));
  }
  // Opens the endpoint towards 127.0.0.1:69, telling `owner`.
  void OpenTowardsTheRouter() {
    ASSERT_EQ(udp.OpenEndpoint(69, "127.0.0.1"), 0);
    udp.SetOwner(&owner);
  }
  std::uint16_t LocalPort() {
    std::string address;
    std::uint16_t port = 0;
    EXPECT_TRUE(udp.GetSockName(address, port));
    return port;
  }

  Owner owner;
  CountingUdp udp;
};

TEST_F(UdpMngTest, SendsToThePeerPortAndKeepsOnlyItsDatagrams) {
  if (testsupport::RunningUnderWine())
    GTEST_SKIP() << "Wine 8.0 refuses a second socket on port 69 at another address (WSAEADDRINUSE), where "
                    "Windows and Linux allow it: the other host cannot be played there";
  UdpPeer router("127.0.0.1", 69);
  UdpPeer otherPort("127.0.0.1", 6969);
  UdpPeer otherHost("127.0.0.2", 69);
  ASSERT_TRUE(router.Valid() && otherPort.Valid() && otherHost.Valid());

  ASSERT_NO_FATAL_FAILURE(OpenTowardsTheRouter());
  EXPECT_EQ(udp.Port(), 69);
  EXPECT_EQ(udp.Host(), "127.0.0.1");
  EXPECT_FALSE(udp.HasPacket());

  const std::string request("\0\2boot\0octet\0", 13);
  ASSERT_EQ(udp.SendPacket("127.0.0.1", request.data(), static_cast<int>(request.size())), 0);
  ASSERT_TRUE(PumpUntil([&] { return router.received.size() == 1; }));
  EXPECT_EQ(router.received[0].bytes, request);
  EXPECT_EQ(router.received[0].fromPort, LocalPort());

  // Another port, another address, an empty datagram: none counts.
  Deliver(otherPort, "\0\4\0\0");
  EXPECT_FALSE(udp.HasPacket());
  Deliver(otherHost, "\0\4\0\0");
  EXPECT_FALSE(udp.HasPacket());
  Deliver(router, "");
  EXPECT_FALSE(udp.HasPacket());

  Deliver(router, std::string("\0\4\0\0", 4));
  EXPECT_TRUE(udp.HasPacket());

  // A stray datagram must not replace the peer's datagram still waiting.
  Deliver(otherPort, "stray stray stray");
  ASSERT_TRUE(udp.HasPacket());
  char buffer[UDP_BUFFER_SIZE] = {};
  int length = UDP_BUFFER_SIZE;
  EXPECT_EQ(udp.ReadPacket("ignored", length, buffer), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(buffer, 4), std::string("\0\4\0\0", 4));
  EXPECT_FALSE(udp.HasPacket());

  // Nothing was told to the owner.
  EXPECT_TRUE(owner.notices.empty());
}

TEST_F(UdpMngTest, ReadPacketCopiesTheSmallerLengthAndTheLatestDatagram) {
  UdpPeer router("127.0.0.1", 69);
  ASSERT_TRUE(router.Valid());
  ASSERT_NO_FATAL_FAILURE(OpenTowardsTheRouter());

  // Nothing held: nothing copied.
  char buffer[UDP_BUFFER_SIZE + 8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  int length = UDP_BUFFER_SIZE;
  udp.ReadPacket("", length, buffer);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], '#');

  Deliver(router, "first datagram");
  Deliver(router, "second");  // replaces the first before it is fetched
  length = 3;
  udp.ReadPacket("", length, buffer);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(buffer, 3), "sec");
  EXPECT_EQ(buffer[3], '#');
  EXPECT_FALSE(udp.HasPacket());

  // A datagram of exactly 1024 bytes is whole.
  std::string full(UDP_BUFFER_SIZE, 'F');
  full[0] = '<';
  full.back() = '>';
  Deliver(router, full);
  ASSERT_TRUE(udp.HasPacket());
  length = UDP_BUFFER_SIZE;
  udp.ReadPacket("", length, buffer);
  EXPECT_EQ(length, UDP_BUFFER_SIZE);
  EXPECT_EQ(std::string(buffer, UDP_BUFFER_SIZE), full);
  EXPECT_EQ(buffer[UDP_BUFFER_SIZE], '#');
  EXPECT_TRUE(owner.notices.empty());
}

TEST_F(UdpMngTest, OversizedDatagramIsAFailedReceive) {
  UdpPeer router("127.0.0.1", 69);
  ASSERT_TRUE(router.Valid());
  ASSERT_NO_FATAL_FAILURE(OpenTowardsTheRouter());

  Deliver(router, std::string(UDP_BUFFER_SIZE + 1, 'X'));
  EXPECT_FALSE(udp.HasPacket());
  EXPECT_EQ(udp.ReceivedLength(), -1);
  ASSERT_EQ(owner.notices.size(), 1u);
  EXPECT_EQ(owner.notices[0].msg, WM_UDP_NOTIFY);
  EXPECT_EQ(owner.notices[0].msg, 0x402u);
  EXPECT_EQ(owner.notices[0].wParam, 2u);
  EXPECT_EQ(owner.notices[0].lParam, ERR_UDP_DEVICE);

  // The oversized datagram was consumed: the next one is received whole.
  Deliver(router, "next");
  ASSERT_TRUE(udp.HasPacket());
  char buffer[UDP_BUFFER_SIZE];
  int length = UDP_BUFFER_SIZE;
  udp.ReadPacket("", length, buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "next");
  EXPECT_EQ(owner.notices.size(), 1u);

  // Without an owner a failed receive tells nobody.
  udp.SetOwner(nullptr);
  Deliver(router, std::string(4000, 'Y'));
  EXPECT_EQ(owner.notices.size(), 1u);
  EXPECT_FALSE(udp.HasPacket());
}

TEST_F(UdpMngTest, OpenWhileOpenFailsAndCloseAllowsAnotherOpen) {
  ASSERT_EQ(udp.OpenEndpoint(69, "127.0.0.1"), 0);
  EXPECT_EQ(udp.OpenEndpoint(69, "127.0.0.1"), ERR_UDP_OPEN);
  EXPECT_TRUE(udp.IsOpen());
  udp.Close();
  EXPECT_FALSE(udp.IsOpen());
  EXPECT_EQ(udp.OpenEndpoint(69, "127.0.0.2"), 0);
  EXPECT_EQ(udp.Host(), "127.0.0.2");
}

// The "any" address and port 0 name no peer. Left to Linux, a datagram to
// 0.0.0.0 would reach this machine's own port 69; it is refused as an
// address that is not available, as a connect to it is, and nothing leaves.
TEST_F(UdpMngTest, TheAnyAddressAndPortZeroAreNotAvailable) {
  UdpPeer ownMachine("127.0.0.1", 69);
  ASSERT_TRUE(ownMachine.Valid());
  const char bytes[4] = {0, 4, 0, 0};

  ASSERT_EQ(udp.OpenEndpoint(69, "0.0.0.0"), 0);
  udp.SetOwner(&owner);
  EXPECT_EQ(udp.SendPacket("0.0.0.0", bytes, 4), ERR_BAD_ADDRESS);
  udp.Close();

  // Port 0 of an address that exists.
  ASSERT_EQ(udp.OpenEndpoint(0, "127.0.0.1"), 0);
  udp.SetOwner(&owner);
  EXPECT_EQ(udp.SendPacket("127.0.0.1", bytes, 4), ERR_BAD_ADDRESS);
  udp.Close();

  // Nothing arrived anywhere, nothing was reported, and the same endpoint
  // reaches a real peer afterwards.
  ASSERT_EQ(udp.OpenEndpoint(69, "127.0.0.1"), 0);
  udp.SetOwner(&owner);
  EXPECT_EQ(udp.SendPacket("127.0.0.1", bytes, 4), 0);
  ASSERT_TRUE(PumpUntil([&] { return !ownMachine.received.empty(); }));
  testsupport::PumpFor(100);
  ASSERT_EQ(ownMachine.received.size(), 1u);
  EXPECT_EQ(ownMachine.received[0].bytes, std::string(bytes, 4));
  EXPECT_TRUE(owner.notices.empty());
}

TEST_F(UdpMngTest, SendFailuresBecomeErrorCodes) {
  ASSERT_EQ(udp.OpenEndpoint(69, "127.0.0.1"), 0);
  const char bytes[4] = {0, 4, 0, 0};
  // The private namespace has no route beyond loopback.
  EXPECT_EQ(udp.SendPacket("10.1.2.3", bytes, 4), ERR_UDP_DEVICE);
  udp.Close();
  // No socket at all.
  EXPECT_EQ(udp.SendPacket("127.0.0.1", bytes, 4), ERR_UDP_DEVICE);
}

}  // namespace
