// The checks of the diagnosis as tables: the address and the passwords at
// Execute, the BootROM version of "show environment", the words of a
// "debug md/l" record and the verdict on them.

#include <gtest/gtest.h>

#include <string>

#include "app/diagnosis.h"

namespace {

TEST(ParseAddressTest, AcceptsFourDecimalPartsAndNormalisesThem) {
  struct Case {
    const char* text;
    const char* normalised;  // nullptr: refused
  };
  const Case cases[] = {
      {"192.168.100.1", "192.168.100.1"},
      {"0.1.2.3", "0.1.2.3"},
      {"010.001.002.003", "10.1.2.3"},
      {"000000000000192.168.1.1", "192.168.1.1"},
      {"255.255.255.254", "255.255.255.254"},
      {"0.0.0.1", "0.0.0.1"},
      {"127.0.0.1", "127.0.0.1"},
      {"192.168.100", nullptr},
      {"192.168.1.256", nullptr},
      {"192.168.1.1 ", nullptr},
      {" 192.168.1.1", nullptr},
      {"0.0.0.0", nullptr},
      {"00.000.0.0000", nullptr},
      {"255.255.255.255", nullptr},
      {"255.255.255.0255", nullptr},
      {"192.168.1.1.5", nullptr},
      {"192.168..1", nullptr},
      {"192.168.1.", nullptr},
      {".192.168.1", nullptr},
      {"+1.2.3.4", nullptr},
      {"1.-2.3.4", nullptr},
      {"1.2.3.4x", nullptr},
      {"1.2.3.4\n", nullptr},
      {"1,2,3,4", nullptr},
      {"99999999999999999999.1.1.1", nullptr},
      {"1.2.3.4294967297", nullptr},
      {"", nullptr},
      {"...", nullptr},
      {"0x1.2.3.4", nullptr},
  };
  for (const Case& c : cases) {
    std::string normalised = "unchanged";
    bool ok = ParseAddress(c.text, normalised);
    if (c.normalised) {
      EXPECT_TRUE(ok) << c.text;
      EXPECT_EQ(normalised, c.normalised) << c.text;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(normalised, "unchanged") << c.text;
    }
  }
}

TEST(PasswordCheckTest, RefusesOnlyWhenBothAreLongerThan32Bytes) {
  struct Case {
    std::size_t login, admin;
    bool accepted;
  };
  const Case cases[] = {
      {0, 0, true}, {32, 32, true}, {33, 32, true}, {32, 33, true},
      {40, 10, true}, {10, 40, true}, {33, 33, false}, {100, 40, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordsAcceptable(std::string(c.login, 'p'), std::string(c.admin, 'q')), c.accepted)
        << c.login << "/" << c.admin;
}

std::string Environment(const std::string& version) {
  return "show environment\r\nQTN5570 BootROM Ver. " + version +
         "\r\nQTN5570 FlashROM Table Ver. 1.00\r\nQTN5570 Firmware Ver. 1.00R01\r\n# ";
}

TEST(BootRomVersionTest, VersionTextLiesBetweenTheTwoMarkers) {
  EXPECT_EQ(BootRomVersionText(Environment("1.03")), "1.03\r\n");
  // Without the BootROM marker, or without the FlashROM marker after it,
  // there is no version.
  EXPECT_EQ(BootRomVersionText("show environment\r\n1234567890123456789 2.00\r\nQTN5570 FlashROM Table Ver. 1.00\r\n"), "");
  EXPECT_EQ(BootRomVersionText("QTN5570 BootROM Ver. 1.10\r\n"), "");
  EXPECT_EQ(BootRomVersionText("QTN5570 FlashROM Table Ver. 1.00\r\nQTN5570 BootROM Ver. 1.10\r\n"), "");
  EXPECT_EQ(BootRomVersionText(""), "");
  // Markers directly after each other: an empty version.
  EXPECT_EQ(BootRomVersionText("QTN5570 BootROM Ver. QTN5570 FlashROM Table Ver."), "");
}

TEST(BootRomVersionTest, RepairedFrom104On) {
  struct Case {
    std::string response;
    std::int64_t value;
    bool repaired;
  };
  const Case cases[] = {
      {Environment("1.03"), 103, false},
      {Environment("1.04"), 104, true},
      {Environment("1.10"), 110, true},
      {Environment("1.1"), 110, true},
      {Environment("2"), 200, true},
      {Environment("1.00"), 100, false},
      {Environment("  1.05"), 105, true},
      {Environment("+1.05"), 105, true},
      {Environment("1.05R02"), 105, true},
      {Environment("1e1"), 1000, true},
      {Environment(".5"), 50, false},
      {Environment("Ver1.10"), 0, false},
      {Environment(""), 0, false},
      {Environment("inf"), 0, false},
      // A negative version is not a new one.
      {Environment("-1.10"), -110, false},
      // Far too large for 32 bits: still at least 1.04, not a wrapped value.
      {Environment("42949673"), 4294967300, true},
      {Environment("1e400"), INT64_MAX, true},
      // No BootROM marker: the diagnosis runs.
      {"show environment\r\n                   9.99\r\nQTN5570 FlashROM Table Ver. 1.00\r\n", 0, false},
      {"show environment\r\nError: Invalid command name\r\n# ", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BootRomVersionValue(BootRomVersionText(c.response)), c.value) << c.response;
    EXPECT_EQ(IsRepaired(c.response), c.repaired) << c.response;
  }
}

TEST(RecordTest, AddressesAndProgressOfThe64Reads) {
  EXPECT_EQ(RecordAddressText(0), "0xfffa0600");
  EXPECT_EQ(RecordAddressText(1), "0xfffa0620");
  EXPECT_EQ(RecordAddressText(63), "0xfffa0de0");
  EXPECT_LT(kFirstRecordAddress + kRecordDistance * (kRecordCount - 1), kRecordsEnd);
  EXPECT_EQ(kFirstRecordAddress + kRecordDistance * kRecordCount, kRecordsEnd);
  const int expected[] = {0, 1, 3, 4, 6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RecordProgress(i), expected[i]);
  EXPECT_EQ(RecordProgress(10), 15);
  EXPECT_EQ(RecordProgress(62), 98);
  EXPECT_EQ(RecordProgress(63), 100);
}

TEST(RecordTest, WordsFollowTheFirstMarkerOrTheFirstCharacter) {
  const std::string echo = "debug md/l 0xfffa0600 c\r\n";
  EXPECT_EQ(RecordWords(echo + "[fffa0600] 01000100 00000010 ffffffff 00000000\r\n# "),
            "01000100 00000010 ffffffff");
  // Only the first marker counts.
  EXPECT_EQ(RecordWords("x] 1] 2] 3"), "1] 2] 3");
  // Without a marker: from the second character on.
  EXPECT_EQ(RecordWords("X01000203 aaaaaaaa bbbbbbbb cccc"), "01000203 aaaaaaaa bbbbbbbb");
  // Short texts give fewer characters, never a read past the end.
  EXPECT_EQ(RecordWords("[fffa0600] 0100"), "0100");
  EXPECT_EQ(RecordWords("[fffa0600] "), "");
  EXPECT_EQ(RecordWords("X"), "");
  EXPECT_EQ(RecordWords(""), "");
}

TEST(RecordTest, CheckRecordTable) {
  struct Case {
    const char* words;
    bool sound;
  };
  const Case cases[] = {
      {"00000000 12345678 9abcdef0", true},
      {"01000100 00000000 00000000", true},
      {"01000203 00000000 deadbeef", true},  // only the first word counts
      {"0100020A 11111111 22222222", true},  // case ignored
      {"0100020f 11111111 22222222", true},
      {"01000400 ffffffff ffffffff", true},
      {"01000500", true},                    // the other words may be missing
      {"01000300 00000000 00000000", false},
      {"01000210 00000000 00000000", false},
      {"12345678 ffffffff ffffffff", false},
      {"0100010 ffffffff ffffffff", false},  // a short first word is no code
      {"ffffffff ffffffff ffffffff", true},  // erased
      {"FFFFFFFF ffffffff FfFfFfFf", true},  // erased, mixed case
      {"ffffffff 00000000 ffffffff", false}, // second word of zeros
      {"ffffffff ffffffff 00000000", false},
      {"ffffffff ffffffff", false},          // third word missing
      {"ffffffff", false},
      {"", false},
      {"Error: Invalid address.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckRecord(c.words), c.sound) << c.words;
}

TEST(RecordTest, EveryCodeOfTheTableIsSound) {
  EXPECT_EQ(VersionCodeTable.size(), 22u);
  EXPECT_EQ(VersionCodeTable[1], VersionCodeTable[2]);
  for (std::string_view code : VersionCodeTable)
    EXPECT_TRUE(CheckRecord(std::string(code) + " 00000000 00000000")) << code;
}

}  // namespace
