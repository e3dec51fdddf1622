// The table of SimConfig's members and the control connection's messages,
// without sockets: every member survives the wire and the command line with
// a value other than its default; the state travels as its growth; a
// malformed message changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "sim/config_fields.h"
#include "sim/control_protocol.h"
#include "sim/simulator.h"

namespace {

// Every member other than its default (ConfigFields() is checked against
// the members of SimConfig when it compiles; the test below checks that
// this config differs from the default in each of them).
sim::SimConfig Unusual() {
  // The values are chosen to stress the text forms: a quote inside the model, spaces in passwords
  // and paths, a comma inside the error text, and image bytes holding NUL, 0xFF, CR, LF and a
  // comma.
  sim::SimConfig c;
  c.consolePort = 2323;
  c.tftpPort = 6969;
  c.model = "QTN9999 \"x\"";
  c.loginPassword = "lpw";
  c.adminPassword = "a pw";
  c.prompt = "router> ";
  c.usernamePrompt = true;
  c.username = "admin";
  c.userPassword = "upw";
  c.adminBusy = true;
  c.charset = sim::Charset::kEuc;
  c.tftpHost = "192.168.100.2";
  c.tftpHostAnyUpper = true;
  c.bootRomVersion = "1.01";
  c.pageLines = 7;
  c.saveQuestion = sim::SimConfig::SaveQuestion::kAlways;
  c.memory = sim::MemoryImage::kAbnormal;
  c.abnormalRecord = 3;
  c.abnormalKind = sim::AbnormalKind::kPartlyErased;
  c.silenceAfterInput = 4;
  c.dropBeforeInput = 5;
  c.dropAfterInput = 6;
  c.faultConnection = 2;
  c.lineDelayMs = 11;
  c.segmentSize = 3;
  c.segmentGapMs = 9;
  c.endlessPaging = true;
  c.hostile = sim::ConsoleHostile::kPromptRepeated;
  c.hostileAfterInput = 2;
  c.hostileBytes = 4096;
  c.dribbleMs = 15;
  c.expectedImage = {0x00, 0xFF, 0x0D, 0x0A, 0x2C, 0x00};
  c.expectedImagePath = "/tmp/image with space.bin";
  c.imageChecksum = 0xBEEF;
  // The explicit length of 20 keeps the embedded NUL and everything after it, which a plain
  // C-string constructor would cut off; it counts the 19 written characters plus the literal's
  // closing NUL, so the text also ends in a zero byte.
  c.configText = std::string("tftp host any\r\n\0end", 20);
  c.configOack = true;
  c.finalAck = sim::FinalAck::kAfterRetransmissions;
  c.flashWriteMs = 1234;
  c.finalAckRetransmissions = 3;
  c.restartRefuseMs = 500;
  c.errorAtBlock = 0;
  // 65535 is the top of a 16-bit TFTP error code, so the upper bound must be accepted; the
  // bad-value test below shows that -1 is refused.
  c.errorCode = 65535;
  c.errorText = "Disk, full";
  c.errorBare = true;
  c.tftpSilent = true;
  c.answerFromOtherPort = true;
  // A list with a negative entry; on the command line this member is given as one option per
  // element, split at the commas of its formatted text.
  c.dropAckBlocks = {1, 257, -1};
  c.dropAckTimes = 2;
  c.duplicateAckBlocks = {0, 12};
  c.tftpHostile = sim::TftpHostile::kAckFromOtherAddress;
  c.tftpHostileAtBlock = 0;
  c.tftpOtherAddress = "127.0.0.3";
  return c;
}

// Four rules per field: its name is unique, its option text (if any) is unique, it has an option
// exactly when its form is not kNone, and the formatted text of Unusual() differs from the
// default's, so a member left at its default in Unusual() is reported by name.
TEST(ConfigFields, EveryMemberIsNamedOnceAndTheSampleSetsEachOne) {
  const sim::SimConfig unusual = Unusual();
  const sim::SimConfig usual;
  std::set<std::string> names, options;
  for (const auto& f : sim::ConfigFields()) {
    // insert(...).second is false when the name is already present, which flags a duplicate.
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    if (f.option != nullptr) {
      EXPECT_TRUE(options.insert(f.option).second) << f.option;
    }
    EXPECT_EQ(f.option == nullptr, f.form == sim::OptionForm::kNone) << f.name;
    // Compared as formatted text, so any member the sample forgot fails with the field's name.
    EXPECT_NE(f.Format(unusual), f.Format(usual)) << f.name << " keeps its default in Unusual()";
  }
}

// A "create" request with the whole config is framed, then the header is parsed and the body is
// read back into a default SimConfig.
TEST(ConfigFields, EveryMemberSurvivesTheControlConnection) {
  const sim::SimConfig unusual = Unusual();
  sim::MessageWriter w;
  w.Add("create");
  sim::WriteConfig(unusual, w);
  const std::string frame = w.Frame();

  // FrameLength takes the fixed-size header array, so the first kFrameHeaderBytes are copied out;
  // the length it reports excludes the header itself.
  char header[sim::kFrameHeaderBytes];
  frame.copy(header, sizeof header);
  ASSERT_EQ(sim::FrameLength(header), frame.size() - sim::kFrameHeaderBytes);
  sim::MessageReader r(frame.substr(sim::kFrameHeaderBytes));
  EXPECT_EQ(r.Text(), "create");
  sim::SimConfig back;
  sim::ReadConfig(r, back);
  ASSERT_TRUE(r.ok()) << r.error();
  // operator== proves equality; the per-field loop then names which member differs if it does not.
  EXPECT_TRUE(back == unusual);
  for (const auto& f : sim::ConfigFields()) EXPECT_EQ(f.Format(back), f.Format(unusual)) << f.name;
}

// Each field's formatted value from Unusual() is fed back through ApplyOption in the shape its
// form needs, building the config up from a default one.
TEST(ConfigFields, EveryOptionOfTheProgramSetsItsMember) {
  const sim::SimConfig unusual = Unusual();
  const std::string file = "/tmp/qtn_sim_config_" + std::to_string(::getpid());
  sim::SimConfig back;
  back.expectedImage = unusual.expectedImage;  // bytes only over the wire
  for (const auto& f : sim::ConfigFields()) {
    const std::string value = f.Format(unusual);
    std::string err;
    switch (f.form) {
      case sim::OptionForm::kNone:
        continue;
      case sim::OptionForm::kValue:
      case sim::OptionForm::kSwitch:
        err = sim::ApplyOption(f, value, back);
        break;
      case sim::OptionForm::kRepeat:  // one option for each element
        // Splits at commas and applies each piece as its own option; for "1,257,-1" it applies "1"
        // (at 0 to 1), "257" (at 2 to 5), then "-1" (at 6 to 8, the missing comma clamped to the
        // size), and stops once at is 9.
        for (size_t at = 0; err.empty() && at <= value.size();) {
          size_t comma = std::min(value.find(',', at), value.size());
          err = sim::ApplyOption(f, value.substr(at, comma - at), back);
          at = comma + 1;
        }
        break;
      case sim::OptionForm::kFile:
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before ApplyOption reads it; every kFile field reuses the same path.
        std::ofstream(file, std::ios::binary) << value;
        err = sim::ApplyOption(f, file, back);
        break;
    }
    EXPECT_EQ(err, "") << f.option;
  }
  std::remove(file.c_str());
  EXPECT_TRUE(back == unusual);
  for (const auto& f : sim::ConfigFields()) EXPECT_EQ(f.Format(back), f.Format(unusual)) << f.name;
}

// Each bad value is applied to a fresh Unusual() and must return an error text and leave the
// config equal to Unusual(), so nothing is half-applied; 65536 and 0x10000 are each one past a
// 16-bit limit, and "Always" shows that the case of a word matters.
TEST(ConfigFields, BadValuesAreRefusedAndChangeNothing) {
  struct Case {
    const char* option;
    const char* value;
  };
  for (const Case& c : {Case{"--charset", "ja.jis"}, Case{"--page-lines", "12x"}, Case{"--page-lines", ""},
                        Case{"--console-port", "65536"}, Case{"--error-code", "-1"},
                        Case{"--image-checksum", "0x10000"}, Case{"--hostile-bytes", "-5"},
                        Case{"--drop-ack", ""}, Case{"--drop-ack", "1,,2"}, Case{"--final-ack", "later"},
                        Case{"--save-question", "Always"}, Case{"--flash-write-ms", "99999999999"},
                        Case{"--config-file", "/nonexistent/config"}}) {
    // A null result means no field carries that option text.
    const sim::ConfigField* f = sim::FindConfigOption(c.option);
    ASSERT_NE(f, nullptr) << c.option;
    sim::SimConfig config = Unusual();
    EXPECT_NE(sim::ApplyOption(*f, c.value, config), "") << c.option << " " << c.value;
    EXPECT_TRUE(config == Unusual()) << c.option << " " << c.value;
  }
  // On the wire: a member that does not exist, a value that is none.
  for (auto [name, value] : {std::pair{"noSuchMember", "1"}, std::pair{"usernamePrompt", "yes"}}) {
    // A body of bare name/value items read by ReadConfig must leave the reader failed and the
    // target still equal to a default SimConfig.
    sim::MessageWriter w;
    w.Add(name).Add(value);
    sim::MessageReader r(w.Frame().substr(sim::kFrameHeaderBytes));
    sim::SimConfig config;
    sim::ReadConfig(r, config);
    EXPECT_FALSE(r.ok()) << name;
    EXPECT_TRUE(config == sim::SimConfig{}) << name;
  }
}

// ---- the state as growth --------------------------------------------------

sim::SimState Transfer(const sim::SimState& before, const sim::SimState& now, sim::SimState& held,
                       size_t* bytes = nullptr) {
  // Writes the growth from before to now and applies it onto held, which must already equal before
  // for the result to be now; bytes receives the whole frame size, header included.
  sim::MessageWriter w;
  sim::WriteState(before, now, w);
  const std::string frame = w.Frame();
  if (bytes) *bytes = frame.size();
  sim::MessageReader r(frame.substr(sim::kFrameHeaderBytes));
  sim::ReadState(r, held);
  EXPECT_TRUE(r.ok()) << r.error();
  return held;
}

TEST(ControlState, TravelsAsItsGrowthAndTheImageOnlyWhenItChanged) {
  sim::SimState first;
  first.tftpHost = "any";
  first.bootRomVersion = "1.04";
  first.charset = sim::Charset::kUtf8;
  first.imageReceived = true;
  // 131072 bytes are 256 full blocks of 512 plus the empty closing block, which gives the 257
  // stored blocks set below.
  first.image.assign(131072, 0x5A);
  first.imageChecksumValue = 0x1234;
  first.imageMatchesExpected = true;
  first.restarts = 1;
  first.consoleConnections = 2;
  first.dataBlocksStored = 257;
  // The received bytes are telnet IAC DO SUPPRESS-GO-AHEAD followed by the password and CR; the
  // second connection is empty.
  first.connections = {{1, std::string("\xFF\xFD\x03pw\r", 7), "Password: ", {10}, true, false},
                       {2, "", "", {}, false, true}};
  first.consoleRefusing = true;
  first.tftpPacketsReceived = 258;

  sim::SimState held;  // the client's copy: a default state at first
  size_t bytes = 0;
  // From a default state everything travels, so the frame must be larger than the 131072-byte
  // image.
  EXPECT_TRUE(Transfer(sim::SimState{}, first, held, &bytes) == first);
  EXPECT_GT(bytes, 131072u);

  // More bytes on a connection, a third connection: the image stays home.
  sim::SimState second = first;
  // Only growth here: bytes appended to a connection, a third connection and one more packet; held
  // already equals first, and under 600 bytes shows the image was not resent.
  second.connections[1].received = "x";
  second.connections[1].sendSizes = {1, 20};
  second.connections.push_back({3, "y", "z", {1}, false, false});
  second.tftpPacketsReceived = 259;
  EXPECT_TRUE(Transfer(first, second, held, &bytes) == second);
  EXPECT_LT(bytes, 600u);

  // Another image, fewer connections: sent whole.
  sim::SimState third = second;
  third.image.assign(131072, 0x11);
  third.connections.resize(1);
  // held now equals second, which is the "before" this growth assumes.
  EXPECT_TRUE(Transfer(second, third, held, &bytes) == third);
  EXPECT_GT(bytes, 131072u);
}

TEST(ControlState, AMalformedStateChangesNothing) {
  sim::SimState first;
  first.connections = {{1, "abc", "def", {3}, false, false}};
  sim::MessageWriter w;
  sim::WriteState(sim::SimState{}, first, w);
  const std::string body = w.Frame().substr(sim::kFrameHeaderBytes);

  // Cut anywhere: refused, and the held state stays as it was.
  for (size_t cut = 0; cut < body.size(); cut += 3) {
    sim::SimState held;
    held.restarts = 7;
    sim::MessageReader r(body.substr(0, cut));
    sim::ReadState(r, held);
    EXPECT_FALSE(r.ok()) << cut;
    EXPECT_EQ(held.restarts, 7) << cut;
  }
  // A growth that keeps more than the held value has.
  sim::MessageWriter bad;
  bad.Add("none").Add("1.03").Add("ja.sjis").AddFlag(false).Add(5).Add("");
  sim::MessageReader r(bad.Frame().substr(sim::kFrameHeaderBytes));
  sim::SimState held;
  sim::ReadState(r, held);
  EXPECT_FALSE(r.ok());
  // Equal to the default state, so even the items read before the failing one were not kept.
  EXPECT_TRUE(held == sim::SimState{});
}

TEST(ControlMessages, NumbersAreCheckedBeforeUse) {
  // Each must fail: empty, a lone sign, trailing letters, a leading space, a plus sign, 10^18 (one
  // above the upper bound passed below), a value past 64 bits, and hex.
  for (const char* text : {"", "-", "12a", " 1", "+1", "1000000000000000000", "99999999999999999999", "0x10"}) {
    sim::MessageWriter w;
    w.Add(text);
    sim::MessageReader r(w.Frame().substr(sim::kFrameHeaderBytes));
    r.Number(-1000, 1000000000000000000LL - 1);
    EXPECT_FALSE(r.ok()) << text;
  }
  sim::MessageWriter w;
  w.Add(-12).Add(0).Add(999999999999999999LL);
  sim::MessageReader r(w.Frame().substr(sim::kFrameHeaderBytes));
  // Ranges with equal ends prove both bounds are inclusive.
  EXPECT_EQ(r.Number(-12, -12), -12);
  EXPECT_EQ(r.Number(0, 0), 0);
  EXPECT_EQ(r.Number(0, 999999999999999999LL), 999999999999999999LL);
  // Three items written and three read, so the reader stands at the end without error.
  EXPECT_TRUE(r.ok() && r.AtEnd());
}

TEST(ControlMessages, PacketsTravelWhole) {
  std::vector<sim::TftpPacket> packets = {
      {std::chrono::nanoseconds(1500), "127.0.0.1", 40000, std::string("\0\2boot\0octet\0", 13)},
      {std::chrono::seconds(3), "127.0.0.2", 1, ""}};
  sim::MessageWriter w;
  sim::WritePackets(packets, w);
  sim::MessageReader r(w.Frame().substr(sim::kFrameHeaderBytes));
  std::vector<sim::TftpPacket> back = {packets[1]};
  sim::ReadPackets(r, back);
  ASSERT_TRUE(r.ok()) << r.error();
  // ReadPackets appends to what back already held rather than replacing it.
  EXPECT_EQ(back, (std::vector<sim::TftpPacket>{packets[1], packets[0], packets[1]}));
}

}  // namespace
