// The simulated router through its control connection: RemoteSimulator
// (the Windows build's Simulator) against "qtn5570-sim --control" started
// here, in the test's private network namespace. The same scenario through
// the in-process Simulator and through the client must be seen the same.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "private_network.h"
#include "sim/console.h"
#include "sim/control_protocol.h"
#include "sim/remote_simulator.h"
#include "sim/simulator.h"
#include "sim_client.h"

#ifndef QTN_SIM_PROGRAM
#error "QTN_SIM_PROGRAM must name the qtn5570-sim program"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The server that SetUp starts listens here; Exchange below connects to the same port 5570
// directly.
constexpr const char* kControl = "127.0.0.1:5570";
constexpr milliseconds kLimit(5000);

// A fixed seed, so both runs of the scenario send the same image.
std::vector<uint8_t> RandomImage() {
  std::mt19937 gen(7);
  std::vector<uint8_t> image(131072);
  for (auto& b : image) b = static_cast<uint8_t>(gen());
  return image;
}

sim::SimConfig ScenarioConfig(const std::vector<uint8_t>& image) {
  sim::SimConfig cfg;
  // Ports 0 let the system choose; the scenario reads them back through ConsolePort() and
  // TftpPort().
  cfg.consolePort = 0;
  cfg.tftpPort = 0;
  cfg.loginPassword = "pw";
  cfg.charset = sim::Charset::kEuc;
  cfg.expectedImage = image;
  cfg.flashWriteMs = 100;
  cfg.pageLines = 20;  // three pages
  return cfg;
}

sim::SimConfig AnyPorts() {
  sim::SimConfig cfg;
  cfg.consolePort = 0;
  cfg.tftpPort = 0;
  return cfg;
}

// What a test sees of the router in the scenario.
struct Seen {
  std::string start;
  std::string sentWhenPasswordRecorded;  // by the router, in WaitFor's state
  std::string clientTextAfterWait;       // what the client had read then
  // neverSeen starts true and closedSeen and flashedSeen start false, so a scenario that returns
  // early fails these checks.
  bool closedSeen = false, flashedSeen = false, neverSeen = true;
  milliseconds neverWaited{0};
  sim::SimState state, stopped;
  std::vector<sim::ConsoleConnection> connections;
  std::string received, configText;
  std::vector<std::string> packets;  // address and bytes of each datagram
};

// Runs one scenario against either router type, which both need the same members; it returns at
// the first failed step with Seen only partly filled.
template <class Router>
Seen Scenario(Router& router, const std::vector<uint8_t>& image) {
  Seen seen;
  seen.start = router.Start("127.0.0.1");
  if (!seen.start.empty()) return seen;

  simtest::TelnetClient c;
  if (c.Connect(router.ConsolePort()) != "" || !c.ReadUntil("Password:")) return seen;
  c.Send(std::string("\xFF\xFD\x03", 3) + "pw\r");
  // Once the router recorded the password it has answered it: the answer
  // is in the state WaitFor saw, and on its way to the client.
  router.WaitFor(
      [&](const sim::SimState& s) {
        // The predicate runs on each state WaitFor sees; it records the first connection's output
        // at the moment the password appears in its input.
        if (s.connections.empty() || s.connections[0].received.find("pw\r") == std::string::npos) return false;
        seen.sentWhenPasswordRecorded = s.connections[0].sent;
        return true;
      },
      kLimit);
  // The result is ignored; the text read so far is checked afterwards.
  c.ReadUntil("\r\n> ", milliseconds(1000));
  seen.clientTextAfterWait = c.text();
  // "show config", page by page (the last page ends without the marker).
  c.ClearText();
  c.Send("show config\r");
  const std::string more = sim::MarkerText(sim::Marker::kMore, sim::Charset::kEuc);
  // Each "more" marker is answered with a space for the next page, up to 10 pages; with 20 lines
  // per page, two markers are expected.
  for (int page = 0; page < 10 && c.ReadUntil(more, milliseconds(1000)); ++page) {
    c.ClearText();
    c.Send(" ");
  }
  // Leaving must make the router close the first connection, which the state shows as
  // closedByRouter.
  c.Send("exit\r");
  seen.closedSeen = router.WaitFor(
      [](const sim::SimState& s) { return !s.connections.empty() && s.connections[0].closedByRouter; }, kLimit);

  // The image, block by block, answering each acknowledgement.
  simtest::UdpClient udp;
  udp.SendTo(router.TftpPort(), simtest::Wrq("boot"));
  // The first answer acknowledges the write request; each DATA block goes to the port that
  // acknowledgement came from.
  auto ack = udp.Receive();
  for (uint16_t block = 1; ack && block <= 257; ++block) {
    const size_t at = (block - 1) * sim::kTftpBlockSize;
    // Blocks 1 to 256 carry 512 bytes each, which is exactly 131072; block 257 is empty and ends
    // the transfer.
    const std::string data = block == 257 ? "" : std::string(image.begin() + at, image.begin() + at + sim::kTftpBlockSize);
    udp.SendTo(ack->fromPort, simtest::DataPacket(block, data));
    ack = udp.Receive();
  }
  // With a flash write of 100 ms, the restart and the received image are expected well within
  // kLimit.
  seen.flashedSeen = router.WaitFor([](const sim::SimState& s) { return s.restarts == 1 && s.imageReceived; }, kLimit);

  const auto t0 = Clock::now();
  // The predicate never holds, so WaitFor must return false only after its full 300 ms; the
  // measured time is bounded on both sides.
  seen.neverSeen = router.WaitFor([](const sim::SimState& s) { return s.restarts == 2; }, milliseconds(300));
  seen.neverWaited = std::chrono::duration_cast<milliseconds>(Clock::now() - t0);

  seen.state = router.State();
  seen.connections = router.Connections();
  seen.received = router.ConsoleReceived();
  seen.configText = router.ConfigText();
  // Expected 258 packets: the write request and 257 DATA blocks.
  for (const auto& p : router.TftpPackets()) seen.packets.push_back(p.fromAddress + " " + p.bytes);
  router.Stop();
  // The state is also taken after Stop, so both routers must agree on it too.
  seen.stopped = router.State();
  return seen;
}

class ControlServerTest : public ::testing::Test {
 protected:
  // Each test gets its own server on kControl inside the private namespace.
  void SetUp() override {
    ASSERT_TRUE(testsupport::InPrivateNetwork());
    ASSERT_EQ(program_.Start(QTN_SIM_PROGRAM, {"--control", kControl}), "");
  }
  void TearDown() override {
    // Stops the server only while the pid is positive.
    if (program_.pid > 0) {
      EXPECT_EQ(program_.Stop(SIGTERM), 0);
    }
  }
  simtest::Program program_;
};

// The same config and image go through both routers, and what is seen must match field by field.
TEST_F(ControlServerTest, TheClientSeesWhatTheInProcessSimulatorSees) {
  const std::vector<uint8_t> image = RandomImage();
  sim::Simulator local(ScenarioConfig(image));
  const Seen here = Scenario(local, image);
  sim::RemoteSimulator remote(ScenarioConfig(image), kControl);
  const Seen there = Scenario(remote, image);

  for (const Seen* s : {&here, &there}) {
    const char* who = s == &here ? "in-process" : "remote";
    ASSERT_EQ(s->start, "") << who;
    // The prompt is already in what the router sent at the moment the password shows in its state.
    EXPECT_TRUE(s->sentWhenPasswordRecorded.ends_with("\r\n> ")) << who;
    EXPECT_TRUE(s->clientTextAfterWait.ends_with("\r\n> ")) << who;
    EXPECT_TRUE(s->closedSeen) << who;
    EXPECT_TRUE(s->flashedSeen) << who;
    EXPECT_FALSE(s->neverSeen) << who;
    EXPECT_GE(s->neverWaited, milliseconds(300)) << who;
    EXPECT_LT(s->neverWaited, milliseconds(1500)) << who;
    EXPECT_EQ(s->state.image, image) << who;
    EXPECT_TRUE(s->state.imageMatchesExpected) << who;
    EXPECT_EQ(s->state.bootRomVersion, "1.04") << who;
    EXPECT_EQ(s->packets.size(), 258u) << who;
    EXPECT_NE(s->configText.find("tftp host"), std::string::npos) << who;
  }
  EXPECT_TRUE(there.state == here.state);
  EXPECT_TRUE(there.stopped == here.stopped);
  EXPECT_TRUE(there.connections == here.connections);
  EXPECT_EQ(there.received, here.received);
  EXPECT_EQ(there.configText, here.configText);
  EXPECT_EQ(there.packets, here.packets);
}

// Two remote simulators share one control endpoint; ports 0 give them different console ports, and
// the tftpHost "any" on the second makes their config texts differ.
TEST_F(ControlServerTest, EachConnectionHasItsOwnSimulatorUntilItCloses) {
  sim::SimConfig cfg;
  cfg.consolePort = 0;
  cfg.tftpPort = 0;
  auto first = std::make_unique<sim::RemoteSimulator>(cfg, kControl);
  cfg.tftpHost = "any";
  sim::RemoteSimulator second(cfg, kControl);
  ASSERT_EQ(first->Start("127.0.0.1"), "");
  ASSERT_EQ(second.Start("127.0.0.1"), "");
  const uint16_t firstPort = first->ConsolePort();
  ASSERT_NE(firstPort, second.ConsolePort());

  simtest::TelnetClient c;
  ASSERT_EQ(c.Connect(firstPort), "");
  ASSERT_TRUE(first->WaitFor([](const sim::SimState& s) { return s.consoleConnections == 1; }, kLimit));
  EXPECT_EQ(second.State().consoleConnections, 0);
  EXPECT_NE(second.ConfigText(), first->ConfigText());

  // Closing the control connection stops its simulator: its console drops
  // and its port refuses; the other one serves on.
  first.reset();
  EXPECT_TRUE(c.WaitClosed());
  simtest::TelnetClient late;
  EXPECT_EQ(late.Connect(firstPort), "refused");
  simtest::TelnetClient other;
  ASSERT_EQ(other.Connect(second.ConsolePort()), "");
  EXPECT_TRUE(other.ReadUntil("Password:"));
  EXPECT_EQ(second.Error(), "");
}

// With the variable unset, the endpoint is empty and why holds the reason, which Start must then
// report with the variable's name.
TEST_F(ControlServerTest, NoServerMakesStartFailWithTheReasonAndNothingWaits) {
  ::unsetenv(sim::kControlVariable);
  std::string why;
  EXPECT_EQ(sim::ControlEndpointFromEnvironment(why), "");
  sim::RemoteSimulator unnamed(sim::SimConfig{}, "", why);
  EXPECT_NE(unnamed.Start("127.0.0.1").find(sim::kControlVariable), std::string::npos);

  ::setenv(sim::kControlVariable, "127.0.0.1:5571", 1);
  const std::string endpoint = sim::ControlEndpointFromEnvironment(why);
  EXPECT_EQ(endpoint, "127.0.0.1:5571");
  ::unsetenv(sim::kControlVariable);
  const auto t0 = Clock::now();
  sim::RemoteSimulator unreachable(sim::SimConfig{}, endpoint);
  const std::string start = unreachable.Start("127.0.0.1");
  EXPECT_NE(start.find("127.0.0.1:5571"), std::string::npos) << start;
  EXPECT_NE(start.find("connect"), std::string::npos) << start;
  // Without a connection, even a 10 s wait returns at once; the whole block must finish within 2
  // s.
  EXPECT_FALSE(unreachable.WaitFor([](const sim::SimState&) { return false; }, milliseconds(10000)));
  EXPECT_TRUE(unreachable.State() == sim::SimState{});
  EXPECT_LT(Clock::now() - t0, milliseconds(2000));

  // An endpoint with no port is refused, and the message names the expected ADDR:PORT form.
  sim::RemoteSimulator malformed(sim::SimConfig{}, "localhost");
  EXPECT_NE(malformed.Start("127.0.0.1").find("ADDR:PORT"), std::string::npos);
}

TEST_F(ControlServerTest, AServerThatEndsEndsTheWaitWithTheReason) {
  sim::RemoteSimulator remote(AnyPorts(), kControl);
  ASSERT_EQ(remote.Start("127.0.0.1"), "");
  bool satisfied = true;
  const auto t0 = Clock::now();
  // satisfied starts true, so only a WaitFor that returns false clears it; the wait's 20 s limit
  // is far beyond the 3 s bound checked below.
  std::thread waiter([&] { satisfied = remote.WaitFor([](const sim::SimState&) { return false; }, milliseconds(20000)); });
  std::this_thread::sleep_for(milliseconds(200));  // the wait is under way
  EXPECT_EQ(program_.Stop(SIGTERM), 0);
  waiter.join();
  EXPECT_FALSE(satisfied);
  EXPECT_LT(Clock::now() - t0, milliseconds(3000));
  EXPECT_NE(remote.Error().find("closed"), std::string::npos) << remote.Error();
  // After the server ends, Start fails too.
  EXPECT_NE(remote.Start("127.0.0.1"), "");
}

// ---- requests the server refuses: an "error" answer, then it closes ------

// Sends raw frames on a control connection; returns the items of the last
// answer, and whether the server closed the connection after it (within
// closeLimit).
std::vector<std::string> Exchange(const std::vector<std::string>& frames, milliseconds closeLimit,
                                  bool& closedAfter) {
  std::vector<std::string> items;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(5570);
  // A failed connect returns a single item that no case expects.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {"no connection"};
  std::string answer;
  for (const auto& frame : frames) {
    (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    answer.clear();
    // Reads until a poll timeout of 3 s, end of stream, or a full frame: 4 header bytes plus the
    // length they give; only the answer to the last frame is kept.
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      char buf[4096];
      if (::poll(&p, 1, 3000) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
      if (answer.size() >= 4 && answer.size() == 4 + sim::FrameLength(*reinterpret_cast<const char(*)[4]>(answer.data())))
        break;
    }
  }
  pollfd p{fd, POLLIN, 0};
  char byte;
  // Closed means readable within closeLimit and recv returning 0, which is end of stream; data or
  // a timeout counts as open.
  closedAfter = ::poll(&p, 1, static_cast<int>(closeLimit.count())) == 1 && ::recv(fd, &byte, 1, 0) == 0;
  ::close(fd);
  sim::MessageReader r(answer.size() >= 4 ? answer.substr(4) : "");
  while (r.ok() && !r.AtEnd()) items.push_back(r.Text());
  return items;
}

std::string Frame(std::initializer_list<std::string> items) {
  sim::MessageWriter w;
  for (const auto& i : items) w.Add(i);
  return w.Frame();
}

TEST_F(ControlServerTest, MalformedRequestsAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> frames;
    const char* reason;
  };
  // The header read as a big-endian length: 0x01000001 is 16777216 + 1 = 16777217.
  const std::string oversized("\x01\x00\x00\x01", 4);  // 16 MiB + 1, nothing after it
  const std::string create = Frame({"create"});
  const std::vector<Case> cases = {
      {{oversized}, "a request of 16777217 bytes"},
      {{Frame({"start", "127.0.0.1"})}, "before \"create\""},
      {{Frame({"create", "noSuchMember", "1"})}, "no such member of SimConfig: noSuchMember"},
      {{Frame({"create", "pageLines", "many"})}, "bad value for pageLines"},
      {{Frame({"create", "pageLines"})}, "ends early"},
      {{create, create}, "a second \"create\""},
      {{create, Frame({"frobnicate"})}, "unknown request"},
      {{create, Frame({"state", "5"})}, "holds state 5"},
      {{create, Frame({"wait", "0", "-1"})}, "not a number from 0"},
      {{create, Frame({"stop", "now"})}, "items too many"},
      {{create, Frame({"packets", "3"})}, "packets from 3 of 0"},
      {{create, Frame({"start", "192.0.2.1"})}, ""},  // refused by Start: an answer, not an error
  };
  for (const auto& c : cases) {
    bool closed = false;
    // An empty reason marks a request that must be answered "ok" with a non-empty second item on a
    // connection that stays open, so 100 ms is enough to see it not close.
    const bool refused = *c.reason != '\0';
    const auto items = Exchange(c.frames, refused ? milliseconds(3000) : milliseconds(100), closed);
    ASSERT_FALSE(items.empty()) << c.reason;
    if (!refused) {
      EXPECT_EQ(items[0], "ok");
      ASSERT_EQ(items.size(), 2u);
      EXPECT_NE(items[1], "");
      EXPECT_FALSE(closed);
      continue;
    }
    EXPECT_EQ(items[0], "error") << c.reason;
    ASSERT_EQ(items.size(), 2u) << c.reason;
    EXPECT_NE(items[1].find(c.reason), std::string::npos) << items[1];
    EXPECT_TRUE(closed) << c.reason;
  }
  // The server serves on.
  sim::RemoteSimulator remote(AnyPorts(), kControl);
  EXPECT_EQ(remote.Start("127.0.0.1"), "");
}

}  // namespace
