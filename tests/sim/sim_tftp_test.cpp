// The simulated router's TFTP service over real loopback UDP, driven by a
// lock-step client written here: the write of "boot", the flash write and
// restart, the read of "config", the checksum, and every TFTP fault.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "sim/simulator.h"
#include "sim_client.h"

namespace {

using simtest::AckPacket;
using simtest::BlockOf;
using simtest::DataPacket;
using simtest::Opcode;
using simtest::TelnetClient;
using simtest::UdpClient;
using std::chrono::milliseconds;

std::vector<uint8_t> RandomImage(unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> img(131072);
  for (auto& b : img) b = static_cast<uint8_t>(gen());
  return img;
}

std::string Block(const std::vector<uint8_t>& img, int n) {
  if (n == 257) return "";
  return std::string(reinterpret_cast<const char*>(img.data()) + (n - 1) * 512, 512);
}

class TftpTest : public ::testing::Test {
 protected:
  void Start(sim::SimConfig cfg) {
    cfg.consolePort = 0;
    cfg.tftpPort = 0;
    if (cfg.expectedImage.empty()) cfg.expectedImage = image_;
    sim_ = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(sim_->Start("127.0.0.1"), "");
    port_ = sim_->TftpPort();
    sent_ = 0;
  }
  // Sends a datagram to the router's TFTP port.
  void Send(const std::string& bytes) {
    udp_.SendTo(port_, bytes);
    ++sent_;
  }
  // Expects an acknowledgement of block from port 69's stand-in.
  void ExpectAck(uint16_t block, milliseconds limit = milliseconds(2000)) {
    auto d = udp_.Receive(limit);
    ASSERT_TRUE(d.has_value()) << "no ack of block " << block;
    EXPECT_EQ(d->fromPort, port_);
    EXPECT_EQ(d->bytes, AckPacket(block));
  }
  // Writes "boot" up to (not including) the last block.
  void WriteUpToLast(const std::vector<uint8_t>& img, const std::string& name = "boot") {
    Send(simtest::Wrq(name));
    ExpectAck(0);
    for (int n = 1; n <= 256; ++n) {
      Send(DataPacket(static_cast<uint16_t>(n), Block(img, n)));
      ExpectAck(static_cast<uint16_t>(n));
      if (HasFatalFailure()) return;
    }
  }
  // Waits until the router has handled every datagram sent to it, then
  // expects nothing more to arrive within the time (a late answer, such as
  // the final acknowledgement, would come from a timer).
  bool Quiet(milliseconds time = milliseconds(200)) {
    const int sent = sent_;
    if (!sim_->WaitFor([sent](const sim::SimState& s) { return s.tftpPacketsReceived >= sent; }, kLimit)) {
      ADD_FAILURE() << "the router did not handle " << sent << " datagrams";
      return false;
    }
    return !udp_.Receive(time).has_value();
  }
  static constexpr milliseconds kLimit{5000};  // only a failing test waits this long

  std::vector<uint8_t> image_ = RandomImage(1);
  std::unique_ptr<sim::Simulator> sim_;
  UdpClient udp_;
  uint16_t port_ = 0;
  int sent_ = 0;  // datagrams sent to this simulator
};

TEST(Checksum, PolynomialRemainderOfTheBytes) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(sim::Checksum(abc, 3), 0xE326);
  // Table entries through single bytes: a byte b after a zero register
  // gives b; a register of i<<8 shifted by one zero byte gives table[i].
  EXPECT_EQ(sim::ChecksumUpdate(0x0100, 0), 0x8005);
  EXPECT_EQ(sim::ChecksumUpdate(0x0300, 0), 0x000A);
  EXPECT_EQ(sim::ChecksumUpdate(0x8000, 0), 0x8303);
  EXPECT_EQ(sim::ChecksumUpdate(0xFF00, 0), 0x0202);
  // The image checksum covers the terminator's 512 zero bytes too.
  std::vector<uint8_t> img = RandomImage(7);
  uint16_t withTerminator = sim::ImageChecksum(img);
  EXPECT_NE(withTerminator, sim::Checksum(img.data(), img.size()));
  img[1000] ^= 1;
  EXPECT_NE(sim::ImageChecksum(img), withTerminator);
}

TEST_F(TftpTest, LockStepWriteFlashWriteAndRestart) {
  sim::SimConfig cfg;
  cfg.flashWriteMs = 150;
  cfg.restartRefuseMs = 1000;
  Start(cfg);
  TelnetClient console;
  ASSERT_EQ(console.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(console.ReadUntil("Password:"));

  WriteUpToLast(image_);
  // A repeated block is acknowledged again and not stored twice.
  Send(DataPacket(256, Block(image_, 256)));
  ExpectAck(256);
  // The empty block 257 ends the file; the answer waits for the flash write.
  auto t0 = std::chrono::steady_clock::now();
  Send(DataPacket(257, ""));
  ExpectAck(257);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(150));

  sim::SimState st = sim_->State();
  EXPECT_TRUE(st.imageReceived);
  EXPECT_EQ(st.image, image_);
  EXPECT_EQ(st.dataBlocksStored, 257);
  EXPECT_TRUE(st.imageMatchesExpected);
  EXPECT_EQ(st.bootRomVersion, "1.04");
  EXPECT_EQ(st.restarts, 1);
  EXPECT_EQ(sim_->TftpPackets().size(), 1u + 257u + 1u);

  // The restart drops the console and refuses connections for a while: an
  // attempt after which the router still refuses was made inside the
  // window. (The window is long enough for the attempt to fall into it
  // unless this thread stalls for a second.)
  EXPECT_TRUE(console.WaitClosed());
  EXPECT_TRUE(sim_->Connections().at(0).closedByRouter);
  TelnetClient during;
  const std::string attempt = during.Connect(sim_->ConsolePort());
  if (sim_->State().consoleRefusing) {
    EXPECT_EQ(attempt, "refused");
  }
  // Then the console listens again.
  ASSERT_TRUE(sim_->WaitFor([](const sim::SimState& s) { return !s.consoleRefusing; }, kLimit));
  TelnetClient after;
  ASSERT_EQ(after.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(after.ReadUntil("Password:"));
}

// Settings changed on the console live until the restart unless the save
// question was answered "Y": the tool's "tftp host any", answered "N", is
// gone once the router has written its flash and restarted.
TEST_F(TftpTest, RestartBringsBackTheSavedConfiguration) {
  sim::SimConfig cfg;
  cfg.charset = sim::Charset::kAscii;
  Start(cfg);
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  ASSERT_TRUE(c.Command("\r", "\r\n> "));
  auto change = [&](const std::string& line, const std::string& answer) {
    ASSERT_TRUE(c.Command("administrator\r", "Password:")) << c.text();
    ASSERT_TRUE(c.Command("\r", "\r\n# ")) << c.text();
    ASSERT_TRUE(c.Command(line, "\r\n# ")) << c.text();
    ASSERT_TRUE(c.Command("exit\r", "(Y/N)")) << c.text();
    ASSERT_TRUE(c.Command(answer, "\r\n> ")) << c.text();
  };
  change("tftp host 192.168.0.10\r", "Y");
  change("console character ja.euc\r", "N");
  change("tftp host any\r", "N");
  EXPECT_EQ(sim_->State().tftpHost, "any");
  EXPECT_EQ(sim_->State().charset, sim::Charset::kEuc);

  WriteUpToLast(image_);
  Send(DataPacket(257, ""));
  ExpectAck(257);
  sim::SimState st = sim_->State();
  EXPECT_EQ(st.restarts, 1);
  EXPECT_EQ(st.tftpHost, "192.168.0.10");
  EXPECT_EQ(st.charset, sim::Charset::kAscii);
}

TEST_F(TftpTest, AnotherImageOrChecksumKeepsTheOldBootRomAndNoRebootKeepsTheConsole) {
  struct Case {
    std::vector<uint8_t> sent;
    std::optional<uint16_t> checksum;
    const char* name;
    bool match;
  };
  std::vector<uint8_t> other = image_;
  other[131071] ^= 0x80;
  const Case cases[] = {
      {image_, std::nullopt, "boot/no-reboot", true},
      {other, std::nullopt, "boot/no-reboot", false},
      {image_, static_cast<uint16_t>(sim::ImageChecksum(image_) ^ 1), "boot/no-reboot", false},
  };
  for (const auto& c : cases) {
    sim::SimConfig cfg;
    cfg.imageChecksum = c.checksum;
    Start(cfg);
    TelnetClient console;
    ASSERT_EQ(console.Connect(sim_->ConsolePort()), "");
    WriteUpToLast(c.sent, c.name);
    Send(DataPacket(257, ""));
    ExpectAck(257);
    sim::SimState st = sim_->State();
    EXPECT_TRUE(st.imageReceived);
    EXPECT_EQ(st.imageMatchesExpected, c.match);
    EXPECT_EQ(st.bootRomVersion, c.match ? "1.04" : "1.03");
    EXPECT_EQ(st.restarts, 0);
    // The console stays: not closed, and it still answers.
    EXPECT_FALSE(sim_->Connections().at(0).closedByRouter);
    ASSERT_TRUE(console.ReadUntil("Password:"));
    EXPECT_TRUE(console.Command("\r", "\r\n> ")) << console.text();
    EXPECT_FALSE(console.closed());
  }
}

TEST_F(TftpTest, ErrorPacketsAtBlockN) {
  struct Case {
    int block;
    bool bare;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {3, false, "Flash write error", std::string("\0\5\0\0Flash write error\0", 22)},
      {3, true, "ignored", std::string("\0\5\0\0", 4)},
      {0, false, "", std::string("\0\5\0\0\0", 5)},
  };
  for (const auto& c : cases) {
    sim::SimConfig cfg;
    cfg.errorAtBlock = c.block;
    cfg.errorBare = c.bare;
    cfg.errorText = c.text;
    Start(cfg);
    Send(simtest::Wrq("boot"));
    for (int n = 1; n <= c.block; ++n) {
      ExpectAck(static_cast<uint16_t>(n - 1));
      Send(DataPacket(static_cast<uint16_t>(n), Block(image_, n)));
    }
    auto d = udp_.Receive(milliseconds(2000));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bytes, c.expected);
    EXPECT_EQ(d->fromPort, port_);
    EXPECT_FALSE(sim_->State().imageReceived);
  }
}

TEST_F(TftpTest, SilentOrAnsweringFromAnotherPort) {
  {
    sim::SimConfig cfg;
    cfg.tftpSilent = true;
    Start(cfg);
    Send(simtest::Wrq("boot"));
    Send(simtest::Wrq("boot"));
    EXPECT_TRUE(Quiet());
    ASSERT_EQ(sim_->TftpPackets().size(), 2u);
    EXPECT_EQ(sim_->TftpPackets()[0].bytes, simtest::Wrq("boot"));
    EXPECT_EQ(sim_->TftpPackets()[0].fromPort, udp_.port());
  }
  {
    sim::SimConfig cfg;
    cfg.answerFromOtherPort = true;
    Start(cfg);
    Send(simtest::Wrq("boot"));
    auto d = udp_.Receive();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bytes, AckPacket(0));
    EXPECT_NE(d->fromPort, port_);
  }
}

TEST_F(TftpTest, DroppedAndDuplicatedAcknowledgements) {
  sim::SimConfig cfg;
  cfg.dropAckBlocks = {2};
  cfg.dropAckTimes = 2;
  cfg.duplicateAckBlocks = {1};
  Start(cfg);
  Send(simtest::Wrq("boot"));
  ExpectAck(0);
  Send(DataPacket(1, Block(image_, 1)));
  ExpectAck(1);
  ExpectAck(1);  // the duplicate
  Send(DataPacket(2, Block(image_, 2)));
  EXPECT_TRUE(Quiet());
  Send(DataPacket(2, Block(image_, 2)));  // retransmission
  EXPECT_TRUE(Quiet());
  Send(DataPacket(2, Block(image_, 2)));
  ExpectAck(2);
  EXPECT_TRUE(Quiet());
}

TEST_F(TftpTest, LateFinalAcknowledgement) {
  // After N repeats of the last block (the client's retransmissions) ...
  {
    sim::SimConfig cfg;
    cfg.finalAck = sim::FinalAck::kAfterRetransmissions;
    cfg.finalAckRetransmissions = 15;
    Start(cfg);
    WriteUpToLast(image_);
    Send(DataPacket(257, ""));
    for (int r = 1; r < 15; ++r) Send(DataPacket(257, ""));
    EXPECT_TRUE(Quiet());
    EXPECT_FALSE(sim_->State().imageReceived);
    Send(DataPacket(257, ""));  // the 15th retransmission
    ExpectAck(257);
    EXPECT_TRUE(sim_->State().imageReceived);
  }
  // ... or never.
  {
    sim::SimConfig cfg;
    cfg.finalAck = sim::FinalAck::kNever;
    Start(cfg);
    WriteUpToLast(image_);
    for (int r = 0; r < 20; ++r) Send(DataPacket(257, ""));
    EXPECT_TRUE(Quiet(milliseconds(300)));
    EXPECT_FALSE(sim_->State().imageReceived);
    EXPECT_EQ(sim_->State().bootRomVersion, "1.03");
  }
}

TEST_F(TftpTest, ReadOfConfig) {
  Start({});
  const std::string text = sim_->ConfigText();
  ASSERT_GT(text.size(), 512u);
  // Options are ignored: block 1 answers the request directly.
  Send(simtest::Rrq("config", "netascii", true));
  std::string got;
  for (uint16_t block = 1;; ++block) {
    auto d = udp_.Receive();
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(Opcode(d->bytes), 3);
    ASSERT_EQ(BlockOf(d->bytes), block);
    EXPECT_EQ(d->fromPort, port_);
    got += d->bytes.substr(4);
    Send(AckPacket(block));
    if (d->bytes.size() < 516) break;
  }
  EXPECT_EQ(got, text);
  EXPECT_NE(got.find("tftp host none\r\n"), std::string::npos);

  // On demand the options are acknowledged with the size instead.
  sim::SimConfig cfg;
  cfg.configOack = true;
  cfg.configText = "tftp host any\r\n";
  Start(cfg);
  Send(simtest::Rrq("config", "octet", true));
  auto o = udp_.Receive();
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->bytes, std::string("\0\6tsize\0" "15\0", 11));
  Send(AckPacket(0));
  auto d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->bytes, DataPacket(1, "tftp host any\r\n"));
}

TEST_F(TftpTest, UnknownFilesAndModesAreRefused) {
  Start({});
  Send(simtest::Wrq("config"));
  auto d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Opcode(d->bytes), 5);
  Send(simtest::Wrq("boot", "netascii"));
  d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Opcode(d->bytes), 5);
  Send(simtest::Rrq("boot", "octet", false));
  d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Opcode(d->bytes), 5);
  // A truncated request is recorded and answered with an error, nothing more.
  Send(std::string("\0\2boot", 6));
  d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Opcode(d->bytes), 5);
  EXPECT_EQ(sim_->TftpPackets().size(), 4u);
  // A data block longer than 512 bytes is refused, not stored.
  Send(simtest::Wrq("boot"));
  ASSERT_NO_FATAL_FAILURE(ExpectAck(0));
  Send(DataPacket(1, std::string(600, 'x')));
  d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Opcode(d->bytes), 5);
  Send(DataPacket(1, std::string(512, 'y')));
  ExpectAck(1);
}

TEST_F(TftpTest, WriteLongerThanTheFlashIsRefused) {
  Start({});
  Send(simtest::Wrq("boot"));
  ExpectAck(0);
  const std::string full(512, 'z');
  for (int n = 1; n <= 1024; ++n) {
    Send(DataPacket(static_cast<uint16_t>(n), full));
    ASSERT_NO_FATAL_FAILURE(ExpectAck(static_cast<uint16_t>(n)));
  }
  Send(DataPacket(1025, full));
  auto d = udp_.Receive();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->bytes.substr(0, 4), std::string("\0\5\0\3", 4));
  EXPECT_FALSE(sim_->State().imageReceived);
}

}  // namespace

namespace {

// Hostile TFTP: acknowledgements of later blocks instead of the one due,
// and every answer from port 69 of another address.
TEST(TftpHostile, FutureAcksAndAnotherAddress) {
  {
    sim::SimConfig cfg;
    cfg.consolePort = 0;
    cfg.tftpPort = 0;
    cfg.tftpHostile = sim::TftpHostile::kFutureAcks;
    cfg.tftpHostileAtBlock = 0;
    sim::Simulator router(cfg);
    ASSERT_EQ(router.Start("127.0.0.1"), "");
    simtest::UdpClient client;
    client.SendTo(router.TftpPort(), simtest::Wrq("boot"));
    std::vector<uint16_t> blocks;
    while (auto d = client.Receive(milliseconds(300))) {
      EXPECT_EQ(simtest::Opcode(d->bytes), 4);
      EXPECT_EQ(d->fromPort, router.TftpPort());
      blocks.push_back(simtest::BlockOf(d->bytes));
    }
    EXPECT_EQ(blocks, (std::vector<uint16_t>{1, 2, 257}));
  }
  {
    sim::SimConfig cfg;
    cfg.consolePort = 0;
    cfg.tftpPort = 0;
    cfg.tftpHostile = sim::TftpHostile::kAckFromOtherAddress;
    cfg.tftpOtherAddress = "127.0.0.2";
    sim::Simulator router(cfg);
    ASSERT_EQ(router.Start("127.0.0.1"), "");
    simtest::UdpClient client;
    client.SendTo(router.TftpPort(), simtest::Wrq("boot"));
    auto d = client.Receive();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bytes, simtest::AckPacket(0));
    EXPECT_EQ(d->fromPort, router.TftpPort());  // the same port number, another address
  }
}

}  // namespace
