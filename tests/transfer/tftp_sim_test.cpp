// CTftpMng against the simulated router's TFTP service on 127.0.0.1:69,
// inside a private network namespace.
#include <gtest/gtest.h>

#include <memory>

#include "sim/simulator.h"
#include "transfer/tftp_mng.h"
#include "transfer_test_support.h"

namespace {

using namespace transfertest;
using States = std::vector<std::int16_t>;

class TftpSimTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::MessageQueue::Current().SetClock(nullptr); }

  void StartRouter(sim::SimConfig cfg) {
    cfg.consolePort = 0;
    cfg.tftpPort = TFTP_PORT;
    const std::string image = ImageBytes();
    cfg.expectedImage.assign(image.begin(), image.end());
    router = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(router->Start("127.0.0.1"), "");
  }
  // Time-outs on the virtual clock. The router answers from a thread of its
  // own: the grace period lets its answers arrive before a time-out is taken.
  void UseVirtualClock() {
    clock.SetGraceMs(300);
    platform::MessageQueue::Current().SetClock(&clock);
  }
  static TransferRequest WriteBoot() {
    TransferRequest r;
    r.host = "127.0.0.1";
    r.nameSuffix = "adminpw";
    return r;
  }
  std::vector<sim::TftpPacket> PacketsOfBlock(std::uint16_t block) {
    std::vector<sim::TftpPacket> out;
    for (const auto& p : router->TftpPackets())
      if (OpcodeOf(p.bytes) == 3 && BlockOf(p.bytes) == block) out.push_back(p);
    return out;
  }

  platform::VirtualClock clock{0, 300};
  std::unique_ptr<sim::Simulator> router;
  CTftpMng engine;
  Driver driver{engine};
};

TEST_F(TftpSimTest, WriteOfTheImageArrivesWhole) {
  sim::SimConfig cfg;
  cfg.flashWriteMs = 200;
  StartRouter(cfg);

  // Progress each time an acknowledgement asked for the next block: entry k
  // follows the acknowledgement of block k (0: of the request).
  std::vector<std::int16_t> progressAfterAck;
  driver.afterStep = [&] {
    if (engine.GetSubState() == SUB_SEND_DATA) progressAfterAck.push_back(engine.GetProgress());
  };
  ASSERT_TRUE(driver.Run(WriteBoot(), 30000));

  EXPECT_EQ(engine.GetErrorCode(), 0);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_SENDING, TS_FLASH_WRITE, TS_DONE,
                                   TS_CLOSE, TS_IDLE}));
  ASSERT_EQ(progressAfterAck.size(), 257u);
  EXPECT_EQ(progressAfterAck[0], 0);
  EXPECT_EQ(progressAfterAck[1], 0);
  EXPECT_EQ(progressAfterAck[128], 50);
  EXPECT_EQ(progressAfterAck[256], 100);
  EXPECT_EQ(engine.GetProgress(), 100);

  // The router's copy is the image, byte for byte, and passed its check.
  const sim::SimState state = router->State();
  EXPECT_TRUE(state.imageReceived);
  const std::string image = ImageBytes();
  EXPECT_EQ(state.image, std::vector<std::uint8_t>(image.begin(), image.end()));
  EXPECT_TRUE(state.imageMatchesExpected);
  EXPECT_EQ(state.imageChecksumValue, IMAGE_CHECKSUM);
  EXPECT_EQ(state.bootRomVersion, "1.04");

  // On the wire: the request and 257 data blocks, nothing repeated.
  const auto packets = router->TftpPackets();
  ASSERT_EQ(packets.size(), 258u);
  EXPECT_EQ(packets[0].bytes, std::string("\0\2boot\0octet\0", 13));
  for (int n = 1; n <= 257; ++n)
    ASSERT_EQ(packets[n].bytes, Data(static_cast<std::uint16_t>(n), ImageBlockBytes(n))) << n;
  for (const auto& p : packets) {
    EXPECT_EQ(p.fromAddress, "127.0.0.1");
    EXPECT_EQ(p.fromPort, packets[0].fromPort);
  }
  EXPECT_FALSE(engine.Endpoint().IsOpen());
}

TEST_F(TftpSimTest, LastAcknowledgementAfterFifteenRetransmissions) {
  sim::SimConfig cfg;
  cfg.finalAck = sim::FinalAck::kAfterRetransmissions;
  cfg.finalAckRetransmissions = 15;
  StartRouter(cfg);
  UseVirtualClock();

  ASSERT_TRUE(driver.Run(WriteBoot(), 30000));
  EXPECT_EQ(engine.GetErrorCode(), 0);
  EXPECT_EQ(PacketsOfBlock(257).size(), 16u);
  EXPECT_TRUE(router->State().imageMatchesExpected);
}

TEST_F(TftpSimTest, RoutersErrorPacketEndsTheTransfer) {
  sim::SimConfig cfg;
  cfg.errorAtBlock = 100;
  cfg.errorCode = 3;
  cfg.errorText = "Flash write error";
  StartRouter(cfg);
  UseVirtualClock();

  ASSERT_TRUE(driver.Run(WriteBoot(), 30000));
  EXPECT_EQ(engine.GetErrorCode(), ERR_PEER_ERROR);
  EXPECT_EQ(engine.GetPeerErrorText(), "Flash write error");
  EXPECT_TRUE(EndsInFailurePath(driver.states));
  // Not answered: block 100 was the last packet the router got.
  const auto packets = router->TftpPackets();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().bytes.substr(0, 4), Data(100, ""));
  EXPECT_EQ(packets.size(), 101u);
  EXPECT_FALSE(engine.Endpoint().IsOpen());
}

TEST_F(TftpSimTest, RouterAnsweringFromAnotherPortIsNeverHeard) {
  sim::SimConfig cfg;
  cfg.answerFromOtherPort = true;
  StartRouter(cfg);
  UseVirtualClock();

  ASSERT_TRUE(driver.Run(WriteBoot(), 30000));
  EXPECT_EQ(engine.GetErrorCode(), ERR_PEER_NO_RESPONSE);
  const auto packets = router->TftpPackets();
  ASSERT_EQ(packets.size(), 16u);
  for (const auto& p : packets) EXPECT_EQ(p.bytes, std::string("\0\2boot\0octet\0", 13));
  EXPECT_EQ(driver.TimeOf(TS_FAILED) - driver.TimeOf(TS_WAIT_PEER), 80000);
  EXPECT_TRUE(EndsInFailurePath(driver.states));
  EXPECT_FALSE(engine.Endpoint().IsOpen());
}

}  // namespace
