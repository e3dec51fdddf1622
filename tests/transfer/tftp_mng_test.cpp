// CTftpMng driven like the main dialog drives it, against a UDP peer on
// 127.0.0.1:69 inside a private network namespace, on the virtual clock.
#include "transfer/tftp_mng.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"
#include "transfer_test_support.h"

namespace {

using namespace transfertest;

class TftpMngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MessageQueue::Current().SetClock(&clock);
    ASSERT_TRUE(router.Valid());
  }
  void TearDown() override {
    EXPECT_FALSE(platform::MessageQueue::Current().HasTimer(&driver, TIMER_ID_TRANSFER));
    platform::MessageQueue::Current().SetClock(nullptr);
  }

  static TransferRequest WriteBoot(const std::string& host = "127.0.0.1") {
    TransferRequest r;
    r.direction = TRANSFER_WRITE;
    r.fileKind = FILE_BOOT;
    r.host = host;
    r.nameSuffix = "adminpw";  // ignored for "boot"
    r.noReboot = 0;
    return r;
  }
  static TransferRequest ReadConfig(const std::string& suffix) {
    TransferRequest r;
    r.direction = TRANSFER_READ;
    r.fileKind = FILE_CONFIG;
    r.host = "127.0.0.1";
    r.nameSuffix = suffix;
    return r;
  }

  // Answers a write like the router: acknowledgement 0 for the request, n
  // for data block n, keeping each block once. `intercept` sees every packet
  // first and returns true when it handled it.
  void ServeWrite(std::function<bool(const Datagram&)> intercept = {}) {
    router.onPacket = [this, intercept](const Datagram& d) {
      if (intercept && intercept(d)) return;
      if (OpcodeOf(d.bytes) == 2) {
        router.Reply(Ack(0));
      } else if (OpcodeOf(d.bytes) == 3) {
        std::uint16_t n = BlockOf(d.bytes);
        if (n == stored.size() / 512 + 1 && stored.size() % 512 == 0) stored += d.bytes.substr(4);
        router.Reply(Ack(n));
      }
    };
  }

  // Every packet the router got, that must be the request followed by the
  // image's blocks, one each.
  void ExpectWholeImageOnTheWire() {
    ASSERT_EQ(router.received.size(), 258u);
    EXPECT_EQ(router.received[0].bytes, std::string("\0\2boot\0octet\0", 13));
    for (int n = 1; n <= 257; ++n) {
      ASSERT_EQ(router.received[n].bytes, Data(static_cast<std::uint16_t>(n), ImageBlockBytes(n))) << n;
    }
    EXPECT_EQ(router.received[257].bytes.size(), 4u);
    std::set<std::uint16_t> ports;
    for (const auto& d : router.received) ports.insert(d.fromPort);
    EXPECT_EQ(ports.size(), 1u);
  }

  void ExpectFailedAndClosed(ErrorCode code) {
    EXPECT_EQ(engine.GetErrorCode(), code);
    EXPECT_TRUE(EndsInFailurePath(driver.states)) << ::testing::PrintToString(driver.states);
    EXPECT_EQ(engine.GetState(), TS_IDLE);
    EXPECT_FALSE(engine.SocketOpen());
    EXPECT_FALSE(engine.Endpoint().IsOpen());
    EXPECT_EQ(engine.Endpoint().Owner(), nullptr);
  }

  platform::VirtualClock clock{0, 5};
  UdpPeer router{"127.0.0.1", TFTP_PORT};
  CTftpMng engine;
  Driver driver{engine};
  Later later;
  std::string stored;
};

using States = std::vector<std::int16_t>;

TEST_F(TftpMngTest, CompleteWriteOfTheImage) {
  std::vector<int> progressAtBlock(258, -1);
  std::int16_t progressWhileFlashing = -1;
  std::int16_t subStateWhileFlashing = -1;
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 3) return false;
    std::uint16_t n = BlockOf(d.bytes);
    progressAtBlock[n] = engine.GetProgress();
    if (n != 257) return false;
    // The router writes its flash memory before it acknowledges the last block.
    later.After(3000, [&] {
      progressWhileFlashing = engine.GetProgress();
      subStateWhileFlashing = engine.GetSubState();
      EXPECT_EQ(engine.GetState(), TS_FLASH_WRITE);
      router.Reply(Ack(257));
    });
    return true;
  });
  EXPECT_EQ(engine.GetProgress(), 0);

  ASSERT_TRUE(driver.Run(WriteBoot()));

  EXPECT_EQ(engine.GetErrorCode(), 0);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_SENDING, TS_FLASH_WRITE, TS_DONE,
                                   TS_CLOSE, TS_IDLE}));
  ExpectWholeImageOnTheWire();
  EXPECT_EQ(stored, ImageBytes());

  // Progress as each data block left: the blocks acknowledged so far.
  EXPECT_EQ(progressAtBlock[1], 0);
  EXPECT_EQ(progressAtBlock[2], 0);
  EXPECT_EQ(progressAtBlock[129], 50);
  for (int n = 1; n <= 257; ++n) EXPECT_EQ(progressAtBlock[n], (n - 1) * 512 * 100 / 131072) << n;
  EXPECT_EQ(subStateWhileFlashing, SUB_WAIT_ACK);
  EXPECT_EQ(progressWhileFlashing, 100);
  EXPECT_EQ(engine.GetProgress(), 100);

  // Only the flash write took (virtual) time, and no packet timed out.
  EXPECT_EQ(driver.transferTimers, 0);
  EXPECT_EQ(driver.TimeOf(TS_DONE) - driver.TimeOf(TS_FLASH_WRITE), 3000);
  EXPECT_FALSE(engine.Endpoint().IsOpen());
  EXPECT_EQ(driver.udpNotices, 0);
}

TEST_F(TftpMngTest, NoReBootRequestIsTwentyThreeBytes) {
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) == 2) router.Reply(ErrorPacket(2, "stop"));
    return true;
  });
  TransferRequest request = WriteBoot();
  request.noReboot = 1;
  ASSERT_TRUE(driver.Run(request));
  ASSERT_EQ(router.received.size(), 1u);
  EXPECT_EQ(router.received[0].bytes, std::string("\0\2boot/no-reboot\0octet\0", 23));
  ExpectFailedAndClosed(ERR_PEER_ERROR);
}

TEST_F(TftpMngTest, SilentRouterGetsSixteenRequestsThenNoResponse) {
  ASSERT_TRUE(driver.Run(WriteBoot()));

  ASSERT_EQ(router.received.size(), 16u);
  const std::int64_t t0 = router.received[0].atMs;
  for (std::size_t i = 0; i < router.received.size(); ++i) {
    EXPECT_EQ(router.received[i].bytes, std::string("\0\2boot\0octet\0", 13));
    EXPECT_EQ(router.received[i].atMs - t0, static_cast<std::int64_t>(i) * 5000) << i;
  }
  EXPECT_EQ(driver.TimeOf(TS_FAILED) - t0, 80000);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_FAILED, TS_DONE, TS_CLOSE, TS_IDLE}));
  ExpectFailedAndClosed(ERR_PEER_NO_RESPONSE);
}

TEST_F(TftpMngTest, AnswersThatDoNotCountAreDroppedAndResentOnlyOnTimeOut) {
  struct Case {
    const char* name;
    std::string fromAddress;
    std::uint16_t fromPort;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"other port", "127.0.0.1", 1069, Ack(0)},
      {"other host", "127.0.0.2", TFTP_PORT, Ack(0)},
      {"long acknowledgement", "127.0.0.1", TFTP_PORT, Ack(0) + "x"},
      {"other block", "127.0.0.1", TFTP_PORT, Ack(1)},
      {"option acknowledgement", "127.0.0.1", TFTP_PORT, U16(6) + std::string("tsize\0" "0\0", 8)},
      {"data", "127.0.0.1", TFTP_PORT, Data(0, "abc")},
      {"error without text", "127.0.0.1", TFTP_PORT, ErrorPacket(1, "")},
      {"error of 517 bytes", "127.0.0.1", TFTP_PORT, ErrorPacket(1, std::string(513, 'e'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fromAddress != "127.0.0.1" && testsupport::RunningUnderWine()) {
      // Wine 8.0 refuses a second socket on a port bound at another address
      // (WSAEADDRINUSE), where Windows and Linux allow it.
      std::printf("case \"%s\" not run under Wine: no second socket on port %u there\n", c.name, c.fromPort);
      continue;
    }
    CTftpMng caseEngine;
    Driver caseDriver(caseEngine);
    UdpPeer other(c.fromAddress, c.fromPort == TFTP_PORT && c.fromAddress == "127.0.0.1" ? 0 : c.fromPort);
    UdpPeer& answerer = c.fromPort == TFTP_PORT && c.fromAddress == "127.0.0.1" ? router : other;
    ASSERT_TRUE(answerer.Valid());
    router.received.clear();
    router.onPacket = [&](const Datagram& d) { answerer.SendTo(c.answer, d.fromPort); };

    ASSERT_TRUE(caseDriver.Run(WriteBoot()));

    ASSERT_EQ(router.received.size(), 16u);
    for (std::size_t i = 1; i < router.received.size(); ++i)
      EXPECT_EQ(router.received[i].atMs - router.received[i - 1].atMs, 5000);
    EXPECT_EQ(caseEngine.GetErrorCode(), ERR_PEER_NO_RESPONSE);
    EXPECT_TRUE(EndsInFailurePath(caseDriver.states));
    EXPECT_FALSE(caseEngine.Endpoint().IsOpen());
    EXPECT_EQ(caseDriver.udpNotices, 0);
  }
  router.onPacket = nullptr;
}

TEST_F(TftpMngTest, StaleAndMalformedAcknowledgementsMidTransfer) {
  int block5 = 0;
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 3 || BlockOf(d.bytes) != 5) return false;
    if (++block5 > 1) return false;  // the retransmission is answered
    stored += d.bytes.substr(4);
    router.Reply(Ack(4));            // the previous block's again
    router.Reply(Ack(5) + std::string(1, '\0'));  // 5 bytes
    router.Reply(Ack(5).substr(0, 3));  // 3 bytes
    return true;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));

  EXPECT_EQ(engine.GetErrorCode(), 0);
  std::vector<std::int64_t> sends;
  for (const auto& d : router.received)
    if (OpcodeOf(d.bytes) == 3 && BlockOf(d.bytes) == 5) sends.push_back(d.atMs);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1] - sends[0], 5000);
  EXPECT_EQ(router.received.size(), 259u);
  EXPECT_EQ(stored, ImageBytes());
}

TEST_F(TftpMngTest, LastAcknowledgementWithinTheLongWaitSucceeds) {
  std::vector<std::int64_t> lastBlockSends;
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 3 || BlockOf(d.bytes) != 257) return false;
    lastBlockSends.push_back(d.atMs);
    // 175 s after the first send of block 257: past the 80 s of
    // retransmissions, inside the 180 s that follow.
    if (lastBlockSends.size() == 1) later.After(175000, [&] { router.Reply(Ack(257)); });
    return true;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));

  EXPECT_EQ(engine.GetErrorCode(), 0);
  ASSERT_EQ(lastBlockSends.size(), 16u);
  EXPECT_EQ(lastBlockSends.back() - lastBlockSends.front(), 75000);
  EXPECT_EQ(driver.TimeOf(TS_DONE) - lastBlockSends.front(), 175000);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_SENDING, TS_FLASH_WRITE, TS_DONE,
                                   TS_CLOSE, TS_IDLE}));
  EXPECT_EQ(engine.GetProgress(), 100);
}

TEST_F(TftpMngTest, NoLastAcknowledgementFailsAfterTheLongWait) {
  std::vector<std::int64_t> lastBlockSends;
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 3 || BlockOf(d.bytes) != 257) return false;
    lastBlockSends.push_back(d.atMs);
    return true;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));

  ASSERT_EQ(lastBlockSends.size(), 16u);
  EXPECT_EQ(driver.TimeOf(TS_FAILED) - lastBlockSends.front(), 80000 + 180000);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_SENDING, TS_FLASH_WRITE, TS_FAILED,
                                   TS_DONE, TS_CLOSE, TS_IDLE}));
  ExpectFailedAndClosed(ERR_PEER_NO_RESPONSE);
}

TEST_F(TftpMngTest, ErrorPacketsEndTheTransferWithTheRoutersText) {
  struct Case {
    const char* name;
    std::string packet;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"one byte of text", ErrorPacket(1, "X"), "X"},
      {"terminated text", ErrorPacket(2, std::string("Disk full\0", 10)), "Disk full"},
      {"516 bytes without terminator", ErrorPacket(0, std::string(512, 'e')), std::string(512, 'e')},
      {"Shift_JIS text", ErrorPacket(0, std::string("\x83\x47\x83\x89\x81\x5B\0", 7)), "\x83\x47\x83\x89\x81\x5B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTftpMng caseEngine;
    Driver caseDriver(caseEngine);
    router.received.clear();
    router.onPacket = [&](const Datagram&) { router.Reply(c.packet); };
    ASSERT_TRUE(caseDriver.Run(WriteBoot()));
    EXPECT_EQ(caseEngine.GetErrorCode(), ERR_PEER_ERROR);
    EXPECT_EQ(caseEngine.GetPeerErrorText(), c.text);
    EXPECT_EQ(caseDriver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_FAILED, TS_DONE, TS_CLOSE, TS_IDLE}));
    EXPECT_EQ(router.received.size(), 1u);  // not answered
    EXPECT_FALSE(caseEngine.Endpoint().IsOpen());
  }
  router.onPacket = nullptr;
}

TEST_F(TftpMngTest, ErrorTextIsOnlyWhatArrived) {
  // A 516-byte stray leaves its bytes in the receive buffer; the error that
  // follows carries two bytes of text and no terminator.
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 3 || BlockOf(d.bytes) != 3) return false;
    router.Reply(Data(3, std::string(512, 'S')));
    router.Reply(ErrorPacket(0, "AB"));
    return true;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));
  EXPECT_EQ(engine.GetPeerErrorText(), "AB");
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_SENDING, TS_FAILED, TS_DONE, TS_CLOSE,
                                   TS_IDLE}));
  EXPECT_EQ(router.received.size(), 4u);  // request, blocks 1-3; no answer to the error
  ExpectFailedAndClosed(ERR_PEER_ERROR);
}

TEST_F(TftpMngTest, BareErrorPacketIsDropped) {
  bool sentBare = false;
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 2 || sentBare) return false;
    sentBare = true;
    router.Reply(ErrorPacket(1, ""));  // 4 bytes: dropped
    router.Reply(Ack(0));
    return true;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));
  EXPECT_EQ(engine.GetErrorCode(), 0);
  EXPECT_EQ(engine.GetPeerErrorText(), "");
  ExpectWholeImageOnTheWire();
}

TEST_F(TftpMngTest, StartTransferIsRefusedWhileTheSocketIsHeld) {
  ServeWrite();
  std::set<std::int16_t> tried;
  std::vector<std::pair<std::int16_t, ErrorCode>> answers;
  driver.afterStep = [&] {
    std::int16_t s = engine.GetState();
    if (s == TS_IDLE || !tried.insert(s).second) return;
    answers.emplace_back(s, engine.StartTransfer(ReadConfig("x"), &driver));
  };
  ASSERT_TRUE(driver.Run(WriteBoot()));

  // From the TS_OPEN step to the TS_CLOSE step the socket is held.
  const std::vector<std::pair<std::int16_t, ErrorCode>> expected = {
      {TS_PREPARE, ERR_UDP_OPEN}, {TS_WAIT_PEER, ERR_UDP_OPEN}, {TS_SENDING, ERR_UDP_OPEN},
      {TS_FLASH_WRITE, ERR_UDP_OPEN}, {TS_DONE, ERR_UDP_OPEN}, {TS_CLOSE, ERR_UDP_OPEN}};
  EXPECT_EQ(answers, expected);
  // The running transfer went on untouched.
  EXPECT_EQ(engine.GetErrorCode(), 0);
  ExpectWholeImageOnTheWire();
  EXPECT_EQ(stored, ImageBytes());
  // Once idle, a new transfer may start.
  EXPECT_EQ(engine.StartTransfer(WriteBoot(), &driver), 0);
  EXPECT_EQ(engine.GetState(), TS_OPEN);
}

TEST_F(TftpMngTest, FailForcesTheFailurePath) {
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) == 3 && BlockOf(d.bytes) == 10) {
      // The owner got WM_UDP_NOTIFY while block 10 is outstanding.
      engine.Fail(ERR_UDP_DEVICE);
      return true;
    }
    return false;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));
  EXPECT_EQ(router.received.size(), 11u);  // nothing after block 10
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_SENDING, TS_FAILED, TS_DONE, TS_CLOSE,
                                   TS_IDLE}));
  ExpectFailedAndClosed(ERR_UDP_DEVICE);
}

TEST_F(TftpMngTest, OversizedDatagramFailsTheTransferThroughTheOwner) {
  ServeWrite([&](const Datagram& d) {
    if (OpcodeOf(d.bytes) != 3 || BlockOf(d.bytes) != 2) return false;
    router.Reply(Ack(2) + std::string(1021, 'L'));  // 1025 bytes
    return true;
  });
  ASSERT_TRUE(driver.Run(WriteBoot()));
  EXPECT_EQ(driver.udpNotices, 1);
  EXPECT_EQ(router.received.size(), 3u);
  ExpectFailedAndClosed(ERR_UDP_DEVICE);
}

TEST_F(TftpMngTest, SendFailureFailsTheTransfer) {
  // The private namespace has no route beyond loopback.
  ASSERT_TRUE(driver.Run(WriteBoot("10.20.30.40")));
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_FAILED, TS_DONE, TS_CLOSE, TS_IDLE}));
  ExpectFailedAndClosed(ERR_UDP_DEVICE);
}

TEST_F(TftpMngTest, SocketThatCannotBeCreatedFailsTheOpenStep) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a descriptor limit of 0 (setrlimit), which Windows does not have";
#else
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime checks open descriptors of their own (a pipe to
  // probe memory), which a limit of zero makes them report as faults.
  GTEST_SKIP() << "needs a descriptor limit of 0, which the sanitizer runtime cannot work under";
#endif
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;  // no new descriptor at all
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  bool ran = driver.Run(WriteBoot());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(ran);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_FAILED, TS_DONE, TS_CLOSE, TS_IDLE}));
  EXPECT_TRUE(router.received.empty());
  ExpectFailedAndClosed(ERR_UDP_OPEN);
  // The next transfer opens normally.
  ServeWrite();
  ASSERT_TRUE(driver.Run(WriteBoot()));
  EXPECT_EQ(engine.GetErrorCode(), 0);
#endif
}

// ---------------------------------------------------------------- read

class TftpReadTest : public TftpMngTest {
 protected:
  void SetUp() override {
    TftpMngTest::SetUp();
    path = (dir / "config.txt").string();
    engine.SetLocalFilePath(path);
    engine.SetBlockAllocator({[this]() -> DataBlock* {
                                if (allocations >= allocationLimit) return nullptr;
                                ++allocations;
                                ++live;
                                return new DataBlock{};
                              },
                              [this](DataBlock* b) {
                                --live;
                                delete b;
                              }});
  }
  void TearDown() override {
    EXPECT_EQ(live, 0);  // every received block was released
    TftpMngTest::TearDown();
  }

  // Serves `blocks` (each the data of one packet) to a read request.
  void ServeRead(std::vector<std::string> blocks) {
    router.onPacket = [this, blocks](const Datagram& d) {
      progressDuring.push_back(engine.GetProgress());
      if (OpcodeOf(d.bytes) == 1) {
        router.Reply(Data(1, blocks[0]));
      } else if (OpcodeOf(d.bytes) == 4) {
        std::size_t next = BlockOf(d.bytes);  // block n+1 is blocks[n]
        if (next < blocks.size()) router.Reply(Data(static_cast<std::uint16_t>(next + 1), blocks[next]));
      }
    };
  }

  std::string FileBytes() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testsupport::ScratchDir scratch{"tftp_read_test"};
  std::filesystem::path dir = scratch.Path();
  std::string path;
  int allocations = 0;
  int allocationLimit = 1 << 20;
  int live = 0;
  std::vector<int> progressDuring;
};

TEST_F(TftpReadTest, ConfigWithSizeQueryAndAFullLastBlock) {
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(5000, '?');  // an older, longer file is replaced
  }
  const std::string a(512, 'A'), b(512, 'B');
  ServeRead({a, b, ""});
  ASSERT_TRUE(driver.Run(ReadConfig("secret")));

  EXPECT_EQ(engine.GetErrorCode(), 0);
  ASSERT_EQ(router.received.size(), 4u);
  EXPECT_EQ(router.received[0].bytes, std::string("\0\1config/secret\0netascii\0tsize\0" "0\0", 33));
  EXPECT_EQ(router.received[1].bytes, Ack(1));
  EXPECT_EQ(router.received[2].bytes, Ack(2));
  EXPECT_EQ(router.received[3].bytes, Ack(3));  // the empty block's, sent once
  EXPECT_EQ(FileBytes(), a + b);
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_RECEIVING, TS_DONE, TS_CLOSE, TS_IDLE}));
  for (int p : progressDuring) EXPECT_EQ(p, 0);
  EXPECT_EQ(engine.GetProgress(), 100);
  EXPECT_EQ(driver.transferTimers, 0);
  EXPECT_FALSE(engine.Endpoint().IsOpen());
}

TEST_F(TftpReadTest, RepeatedBlockIsDroppedAndTheAcknowledgementResentOnTimeOut) {
  const std::string a(512, 'a'), tail(100, 't');
  int acks1 = 0;
  router.onPacket = [&](const Datagram& d) {
    if (OpcodeOf(d.bytes) == 1) router.Reply(Data(1, a));
    if (d.bytes == Ack(1)) {
      // The first acknowledgement "got lost": the server repeats block 1.
      router.Reply(++acks1 == 1 ? Data(1, a) : Data(2, tail));
    }
  };
  ASSERT_TRUE(driver.Run(ReadConfig("")));
  EXPECT_EQ(engine.GetErrorCode(), 0);
  ASSERT_EQ(router.received.size(), 4u);
  EXPECT_EQ(router.received[0].bytes, std::string("\0\1config\0netascii\0tsize\0" "0\0", 26));
  EXPECT_EQ(router.received[2].bytes, Ack(1));
  EXPECT_EQ(router.received[2].atMs - router.received[1].atMs, 5000);
  EXPECT_EQ(router.received[3].bytes, Ack(2));
  EXPECT_EQ(FileBytes(), a + tail);
}

TEST_F(TftpReadTest, OutOfMemorySendsTheClientErrorPacket) {
  allocationLimit = 1;
  ServeRead({std::string(512, '1'), std::string(512, '2'), "3"});
  ASSERT_TRUE(driver.Run(ReadConfig("")));

  ASSERT_EQ(router.received.size(), 3u);
  EXPECT_EQ(router.received[1].bytes, Ack(1));
  EXPECT_EQ(router.received[2].bytes, std::string("\0\5\x82\x15" "Client Error!!\0", 19));
  EXPECT_EQ(driver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_RECEIVING, TS_FAILED, TS_DONE, TS_CLOSE,
                                   TS_IDLE}));
  ExpectFailedAndClosed(ERR_RECV_MEMORY);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TftpReadTest, FileThatCannotBeOpenedOrWritten) {
  struct Case {
    const char* name;
    std::string path;
    long sizeLimit;  // bytes a file may grow to; -1: no limit
    ErrorCode code;
  };
  std::filesystem::create_directories(dir / "a_directory");
  const std::vector<Case> cases = {
      {"existing directory", (dir / "a_directory").string(), -1, ERR_FILE_OPEN},
      {"missing directory", (dir / "missing" / "config.txt").string(), -1, ERR_FILE_OPEN},
      {"no path", "", -1, ERR_FILE_OPEN},
#ifndef _WIN32
      // (Windows has no file size limit of a process.)
      {"file size limit", (dir / "limited.txt").string(), 600, ERR_FILE_WRITE},
#endif
  };
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTftpMng caseEngine;
    Driver caseDriver(caseEngine);
    caseEngine.SetLocalFilePath(c.path);
    router.received.clear();
    router.onPacket = [&](const Datagram& d) {
      if (OpcodeOf(d.bytes) == 1) router.Reply(Data(1, std::string(512, 'x')));
      if (d.bytes == Ack(1)) router.Reply(Data(2, std::string(300, 'y')));
    };
#ifndef _WIN32
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (c.sizeLimit >= 0) {
      rlimit limited = saved;
      limited.rlim_cur = static_cast<rlim_t>(c.sizeLimit);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
#endif
    bool ran = caseDriver.Run(ReadConfig(""));
#ifndef _WIN32
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
#endif
    ASSERT_TRUE(ran);
    EXPECT_EQ(caseEngine.GetErrorCode(), c.code);
    // The save fails in TS_DONE; the failure path follows.
    EXPECT_EQ(caseDriver.states, (States{TS_OPEN, TS_PREPARE, TS_WAIT_PEER, TS_RECEIVING, TS_DONE, TS_FAILED,
                                         TS_DONE, TS_CLOSE, TS_IDLE}));
    EXPECT_EQ(router.received.size(), 3u);  // the final acknowledgement went out before the save
    EXPECT_FALSE(caseEngine.Endpoint().IsOpen());
  }
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_DFL);
#endif
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a_directory"));
  router.onPacket = nullptr;
}

TEST_F(TftpReadTest, ImageChecksumIsAvailableFromTheEngine) {
  EXPECT_EQ(engine.CalcImageChecksum(), IMAGE_CHECKSUM);
}

}  // namespace
