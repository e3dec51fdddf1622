// Building and recognising TFTP packets, without sockets.
#include "transfer/tftp_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

std::string Str(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
std::string Z(const char* text) { return std::string(text) + '\0'; }
std::span<const std::uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TftpPacket, RequestsForEveryFileAndDirection) {
  struct Case {
    int direction, fileKind;
    bool noReboot;
    std::string suffix, expected;
  };
  const std::string wrq("\0\2", 2), rrq("\0\1", 2);
  const std::vector<Case> cases = {
      // The application's request: 13 bytes.
      {0, 1, false, "secret", wrq + Z("boot") + Z("octet")},
      // "/no-reboot" directly after "boot": 23 bytes.
      {0, 1, true, "", wrq + Z("boot/no-reboot") + Z("octet")},
      // "boot" never carries an option, also when read.
      {1, 1, false, "", rrq + Z("boot") + Z("octet")},
      {0, 0, false, "", wrq + Z("config") + Z("netascii")},
      {0, 0, true, "pw", wrq + Z("config/pw") + Z("netascii")},
      {1, 0, false, "", rrq + Z("config") + Z("netascii") + Z("tsize") + Z("0")},
      {1, 0, false, "secret", rrq + Z("config/secret") + Z("netascii") + Z("tsize") + Z("0")},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, TFTP_BUFFER_SIZE> buffer{};
    std::size_t n = BuildTftpRequest(buffer, c.direction, c.fileKind, c.noReboot, c.suffix);
    EXPECT_EQ(Str(buffer.data(), n), c.expected) << c.direction << " " << c.fileKind << " " << c.suffix;
  }
  std::array<std::uint8_t, TFTP_BUFFER_SIZE> buffer{};
  EXPECT_EQ(BuildTftpRequest(buffer, 0, 1, false, ""), 13u);
  EXPECT_EQ(BuildTftpRequest(buffer, 0, 1, true, ""), 23u);
  EXPECT_EQ(BuildTftpRequest(buffer, 0, 0, false, ""), 18u);
  EXPECT_EQ(BuildTftpRequest(buffer, 0, 0, false, "abcd"), 19u + 4);
  EXPECT_EQ(BuildTftpRequest(buffer, 1, 0, false, "abcd"), 19u + 4 + 8);
}

TEST(TftpPacket, RequestThatDoesNotFitIsRefused) {
  std::array<std::uint8_t, TFTP_BUFFER_SIZE> buffer{};
  // The longest request, a "config" read, is 27 bytes plus the suffix.
  EXPECT_EQ(BuildTftpRequest(buffer, 1, 0, false, std::string(1005, 'x')), TFTP_BUFFER_SIZE);
  buffer.fill(0xEE);
  EXPECT_EQ(BuildTftpRequest(buffer, 1, 0, false, std::string(1006, 'x')), 0u);
  EXPECT_EQ(BuildTftpRequest(buffer, 0, 0, false, std::string(5000, 'x')), 0u);
}

TEST(TftpPacket, DataAckAndErrorPackets) {
  std::array<std::uint8_t, TFTP_BUFFER_SIZE> buffer{};
  const std::string payload(512, '\x5A');
  std::size_t n = BuildTftpData(buffer, 0x0101, Span(payload));
  EXPECT_EQ(Str(buffer.data(), n), std::string("\0\3\1\1", 4) + payload);
  n = BuildTftpData(buffer, 257, {});
  EXPECT_EQ(Str(buffer.data(), n), std::string("\0\3\1\1", 4));
  n = BuildTftpAck(buffer, 0xABCD);
  EXPECT_EQ(Str(buffer.data(), n), std::string("\0\4\xAB\xCD", 4));
  n = BuildTftpError(buffer, 0x8215);
  EXPECT_EQ(n, 19u);
  EXPECT_EQ(Str(buffer.data(), n), std::string("\0\5\x82\x15", 4) + Z("Client Error!!"));
}

TEST(TftpPacket, Classification) {
  using K = TftpPacketKind;
  struct Case {
    std::string packet;
    std::uint16_t block;
    K expected;
  };
  auto hdr = [](int op, int field) {
    return std::string{static_cast<char>(op >> 8), static_cast<char>(op & 0xFF), static_cast<char>(field >> 8),
                       static_cast<char>(field & 0xFF)};
  };
  const std::vector<Case> cases = {
      {"", 0, K::Other},
      {std::string("\0\4\0", 3), 0, K::Other},  // too short for a block number
      {hdr(4, 0), 0, K::Ack},
      {hdr(4, 257), 257, K::Ack},
      {hdr(4, 4), 5, K::Other},                // stale acknowledgement
      {hdr(4, 5) + "x", 5, K::Other},          // wrong length
      {hdr(3, 1), 1, K::Data},                 // empty block is valid data
      {hdr(3, 1) + std::string(512, 'd'), 1, K::Data},
      {hdr(3, 1) + std::string(513, 'd'), 1, K::Other},
      {hdr(3, 1) + "abc", 2, K::Other},        // repeated previous block
      {hdr(5, 1), 0, K::Other},                // no message byte
      {hdr(5, 1) + "x", 0, K::Error},          // error code and block ignored
      {hdr(5, 0x8000) + std::string(512, 'e'), 7, K::Error},
      {hdr(5, 1) + std::string(513, 'e'), 0, K::Other},
      {hdr(6, 0) + Z("tsize") + Z("100"), 0, K::Other},  // option acknowledgement
      {hdr(1, 0) + "x", 0, K::Other},
      {hdr(2, 0), 0, K::Other},
      {hdr(0x0104, 0), 0, K::Other},
      {hdr(0xFFFF, 0), 0, K::Other},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ClassifyTftpPacket(Span(cases[i].packet), cases[i].block), cases[i].expected) << "case " << i;
  }
}

TEST(TftpPacket, ErrorTextStaysInsideThePacket) {
  struct Case {
    std::string packet, text;
  };
  const std::string h("\0\5\0\1", 4);
  const std::vector<Case> cases = {
      {h + Z("Disk full"), "Disk full"},
      {h + "no terminator", "no terminator"},
      {h + std::string("ab\0cd", 5), "ab"},
      {h + std::string(1, '\0'), ""},
      {h, ""},
      {h + std::string(512, 'e'), std::string(512, 'e')},
  };
  for (const auto& c : cases) EXPECT_EQ(TftpErrorText(Span(c.packet)), c.text);
  // A text without 00 ends with the packet, whatever follows in memory.
  const std::string buffer = h + "AB" + "STALE";
  EXPECT_EQ(TftpErrorText(Span(buffer).first(6)), "AB");
}

}  // namespace
