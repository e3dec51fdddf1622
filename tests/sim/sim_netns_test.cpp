// The simulated router on its real ports (TCP 23, UDP 69) inside the test's
// private network namespace: curl as a real TFTP client, and the program
// qtn5570-sim with its "ready" line, its signals and its transcript.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "private_network.h"
#include "sim/simulator.h"
#include "sim/transcript.h"
#include "sim_client.h"

#ifndef QTN_SIM_PROGRAM
#error "QTN_SIM_PROGRAM must name the qtn5570-sim program"
#endif

namespace {

using std::chrono::milliseconds;

std::string TempPath(const std::string& name) {
  // The process id keeps parallel runs from sharing files.
  return "/tmp/qtn_sim_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<uint8_t> WriteRandomFile(const std::string& path, size_t size) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 gen(42);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // curl reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default config serves the standard ports, so curl needs no port in its URL.
TEST(SimNetns, CurlWritesBootAndReadsConfig) {
  ASSERT_TRUE(testsupport::InPrivateNetwork());
  const std::string file = TempPath("boot.bin");
  std::vector<uint8_t> image = WriteRandomFile(file, 131072);
  sim::SimConfig cfg;  // ports 23 and 69
  cfg.expectedImage = image;
  sim::Simulator simulator(cfg);
  ASSERT_EQ(simulator.Start("127.0.0.1"), "");

  EXPECT_EQ(simtest::Run("curl -sS --max-time 30 -T " + file + " tftp://127.0.0.1/boot"), 0);
  sim::SimState st = simulator.State();
  EXPECT_TRUE(st.imageReceived);
  EXPECT_EQ(st.image, image);
  // 131072 bytes in 512-byte blocks are 256 full blocks plus an empty final one: 257.
  EXPECT_EQ(st.dataBlocksStored, 257);
  EXPECT_TRUE(st.imageMatchesExpected);
  // "1.04" after a flashed image, while the transcript test below, which sends none, records
  // "1.03".
  EXPECT_EQ(st.bootRomVersion, "1.04");
  int data = 0;
  for (const auto& p : simulator.TftpPackets())
    if (p.bytes.size() >= 4 && p.bytes[1] == 3) ++data;
  EXPECT_EQ(data, 257);

  std::string config;
  EXPECT_EQ(simtest::Run("curl -sS --max-time 30 tftp://127.0.0.1/config", &config), 0);
  EXPECT_EQ(config, simulator.ConfigText());
  std::remove(file.c_str());
}

// The program, started with the arguments; "" once it said "ready".
struct Program : simtest::Program {
  std::string Start(const std::vector<std::string>& args) { return simtest::Program::Start(QTN_SIM_PROGRAM, args); }
};

// Logs in over telnet and makes one TFTP read request, then SIGTERM must give exit status 0 and
// leave a transcript that holds both exchanges and the state.
TEST(SimNetns, ProgramServesUntilSignalledAndWritesItsTranscript) {
  const std::string transcript = TempPath("transcript.json");
  Program prog;
  ASSERT_EQ(prog.Start({"--address", "127.0.0.1", "--transcript", transcript, "--tftp-host", "any",
                        "--login-password", "pw"}),
            "");
  simtest::TelnetClient c;
  ASSERT_EQ(c.Connect(23), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  c.Send(std::string("\xFF\xFD\x03", 3) + "pw\r");
  ASSERT_TRUE(c.ReadUntil("\r\n> "));
  simtest::UdpClient udp;
  udp.SendTo(69, simtest::Rrq("config", "netascii", true));
  ASSERT_TRUE(udp.Receive().has_value());
  EXPECT_EQ(prog.Stop(SIGTERM), 0);

  std::string json = ReadFile(transcript);
  EXPECT_NE(json.find("\"received\": \"\\u00ff\\u00fd\\u0003pw\\u000d\""), std::string::npos) << json;
  EXPECT_NE(json.find(sim::JsonBytes(simtest::Rrq("config", "netascii", true))), std::string::npos);
  EXPECT_NE(json.find("\"tftp_host\": \"any\""), std::string::npos);
  EXPECT_NE(json.find("\"bootrom_version\": \"1.03\""), std::string::npos);
  // No image was sent, so its length is 0.
  EXPECT_NE(json.find("\"image_length\": 0"), std::string::npos);
  std::remove(transcript.c_str());
}

// The address exists only as a loopback alias inside this namespace; the program test outside it
// expects the same address to be refused.
TEST(SimNetns, ProgramTakesAnotherAddressInsideTheNamespace) {
  ASSERT_EQ(testsupport::AddLoopbackAddress("192.168.100.1"), "");
  Program prog;
  ASSERT_EQ(prog.Start({"--address", "192.168.100.1", "--charset", "en.ascii"}), "");
  simtest::TelnetClient c;
  ASSERT_EQ(c.Connect(23, "192.168.100.1"), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  EXPECT_EQ(prog.Stop(SIGINT), 0);
}

}  // namespace
