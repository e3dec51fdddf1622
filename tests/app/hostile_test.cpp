// The real tool's main dialog against hostile routers: the simulated router
// in its hostile modes (console floods and half-broken answers, TFTP junk,
// packets of odd lengths, stray and future acknowledgements). Each run must
// end with its message in bounded time and memory, never show the success
// box for a write the router did not acknowledge, and restore the router's
// "tftp host" setting after every failed write that got that far. The long
// waits run on the virtual clock.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "main_dialog_test_support.h"
#include "transfer/image_store.h"

namespace maintest {
namespace {

using resources::IDC_MAIN_ADDRESS;

const std::string kWriteDone =
    "対策ソフトウェアの書き込みが完了しました。\nQTN5570が自動的に再起動します。\n\n「終了」をクリックし、アプリケー"
    "ションを終了してください。";

std::vector<std::uint8_t> ToolImage() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < IMAGE_BLOCK_COUNT; ++i) {
    const DataBlock& b = *ImageBlockTable[static_cast<std::size_t>(i)];
    bytes.insert(bytes.end(), b.data, b.data + b.length);
  }
  return bytes;
}

// Resident memory of the process, in KiB.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The main dialog, with a hook after each message it handles.
class HostileDialog : public CDUZivEdezoDlg {
 public:
  std::function<void(HostileDialog&, unsigned, WParam)> after;

 protected:
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    LResult r = CDUZivEdezoDlg::WindowProc(msg, wParam, lParam);
    if (after) after(*this, msg, wParam);
    return r;
  }
};

class HostileTest : public MainDialogTest {
 protected:
  struct Outcome {
    Seen box;
    Seen question;
    std::chrono::milliseconds real{0};
    long memoryKiB = 0;  // growth of the resident memory
  };

  // One run: Execute; Yes to the write question when it comes (if
  // `answerYes`); OK to the box that ends the run; Exit.
  Outcome Run(const sim::SimConfig& cfg, bool answerYes,
              std::function<void(HostileDialog&, unsigned, WParam)> after = {}) {
    StartRouter(cfg);
    Outcome o;
    const long before = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    {
      HostileDialog dlg;
      dlg.after = std::move(after);
      Script s(ui_.Backend(), 60000);
      AcceptDeviceFound(s);
      Execute(s, "127.0.0.1");
      if (answerYes) RecordBox(s, dlg, o.question, IDYES, "question");
      RecordBox(s, dlg, o.box, IDOK, "end box");
      ExpectReadyAndExit(s, dlg);
      EXPECT_EQ(dlg.DoModal(), IDCANCEL);
      EXPECT_TRUE(s.Done()) << s.Failure();
    }
    o.real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    o.memoryKiB = ResidentKiB() - before;
    return o;
  }

  static sim::SimConfig WriteConfig() {
    sim::SimConfig cfg = RouterConfig();
    cfg.expectedImage = ToolImage();
    cfg.finalAck = sim::FinalAck::kAfterRetransmissions;
    cfg.finalAckRetransmissions = 0;
    return cfg;
  }

  void StopRouter() {
    sim_->Stop();
    sim_.reset();
  }
};

// ---------------------------------------------------------------- console

// Every hostile console ends the diagnosis with an error box: the flood or
// the half-broken answer is bounded (the 32767-byte response, the nesting
// of page answers, the per-command limit, the 10-second time-out).
TEST_F(HostileTest, HostileConsolesEndTheRunWithTheirMessage) {
  struct Case {
    const char* name;
    sim::ConsoleHostile mode;
    int afterInput;
    std::set<ErrorCode> expected;
  };
  const Case cases[] = {
      // Instead of the console, a megabyte of random bytes: the first
      // wait's response fills up.
      {"random bytes", sim::ConsoleHostile::kRandomBytes, 0, {ERR_OTHER}},
      // A sub-negotiation that never ends: its contents are console text.
      {"endless sub-negotiation", sim::ConsoleHostile::kEndlessSubnegotiation, 0, {ERR_OTHER}},
      // Negotiation only, no text: the login's waits end by their time-out.
      {"negotiation storm", sim::ConsoleHostile::kNegotiationStorm, 0, {ERR_NO_RESPONSE}},
      {"NUL flood", sim::ConsoleHostile::kNulFlood, 0, {ERR_NO_RESPONSE}},
      // The banner, no "Password:", then silence.
      {"banner without a prompt", sim::ConsoleHostile::kBannerOnly, 0, {ERR_NO_RESPONSE}},
      // "Password:" without end: every password is "refused".
      {"password prompt without end", sim::ConsoleHostile::kPromptRepeated, 0, {ERR_LOGIN_PASSWORD}},
      // After the connect: "show environment" answered by one line of 1 MiB.
      {"a line of 1 MiB", sim::ConsoleHostile::kLongLine, kShowEnvironmentInput, {ERR_OTHER}},
      // ... by the answer and the prompt repeated without end.
      {"prompt repeated", sim::ConsoleHostile::kPromptRepeated, kShowEnvironmentInput, {ERR_OTHER}},
      // ... by the answer without its prompt.
      {"answer without a prompt", sim::ConsoleHostile::kBannerOnly, kShowEnvironmentInput, {ERR_NO_RESPONSE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig cfg = RouterConfig();
    cfg.hostile = c.mode;
    cfg.hostileAfterInput = c.afterInput;
    cfg.hostileBytes = 1 << 20;
    Outcome o = Run(cfg, false);
    std::printf("%s: %lld ms, %ld KiB\n", c.name, static_cast<long long>(o.real.count()), o.memoryKiB);
    ASSERT_TRUE(o.box.seen);
    std::set<std::string> texts;
    for (ErrorCode code : c.expected)
      texts.insert(ErrorText(code));
    EXPECT_TRUE(texts.count(o.box.text)) << o.box.text;
    EXPECT_NE(o.box.text, kWriteDone);
    EXPECT_LT(o.real, std::chrono::seconds(20));
    EXPECT_LT(o.memoryKiB, 64 * 1024);
    EXPECT_TRUE(sim_->TftpPackets().empty());
    EXPECT_TRUE(AllConnectionsClosed(*sim_));
    StopRouter();
  }
}

// "show config" that never ends: the connect gives up after the bound of
// nested page answers.
TEST_F(HostileTest, EndlessPagesEndTheConnect) {
  sim::SimConfig cfg = RouterConfig();
  cfg.endlessPaging = true;
  cfg.pageLines = 20;
  Outcome o = Run(cfg, false);
  EXPECT_EQ(o.box.text, ErrorText(ERR_OTHER));
  EXPECT_LT(o.real, std::chrono::seconds(20));
  EXPECT_EQ(CountOf(sim_->ConsoleReceived(), "show config\r"), 1);
  EXPECT_EQ(CountOf(sim_->ConsoleReceived(), "show environment"), 0);
}

// A router that sends one byte every 9 seconds holds "show environment" one
// minute, not days: the dialog moves the clock 9 s per byte received.
TEST_F(HostileTest, DribblingRouterEndsTheCommandAfterAMinute) {
  sim::SimConfig cfg = RouterConfig();
  cfg.hostile = sim::ConsoleHostile::kDribble;
  cfg.hostileAfterInput = kShowEnvironmentInput;
  cfg.dribbleMs = 5;  // real; the clock below makes it 9 s
  int bytes = 0;
  std::int64_t first = 0, last = 0;
  Outcome o = Run(cfg, false, [&](HostileDialog& d, unsigned msg, WParam wParam) {
    if (d.StepNumber() != CDUZivEdezoDlg::STEP_CHECK_VERSION || msg != WM_TELNET_NOTIFY || wParam != 1) return;
    if (bytes++ == 0) first = clock_.NowMs();
    clock_.Advance(9000);
    last = clock_.NowMs();
  });
  EXPECT_EQ(o.box.text, ErrorText(ERR_NO_RESPONSE));
  EXPECT_GE(last - first, static_cast<std::int64_t>(COMMAND_WAIT_LIMIT_MS));
  EXPECT_LE(bytes, 8);
}

// On the real clock: a router that hangs up after refusing the login
// password three times, and an address where nothing listens, end the run
// at once with the same message the 10-second time-outs gave.
TEST_F(HostileTest, ConnectionEndedDuringTheLoginEndsTheRunAtOnce) {
  queue_.SetClock(nullptr);
  struct Case {
    const char* name;
    bool listening;
    ErrorCode code;
  };
  const Case cases[] = {
      {"wrong login password, then the router hangs up", true, ERR_LOGIN_PASSWORD},
      {"nothing listens", false, ERR_NO_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig cfg = RouterConfig();
    cfg.loginPassword = "secret";
    cfg.dropAfterInput = 3;
    sim_ = std::make_unique<sim::Simulator>(cfg);
    if (c.listening) {
      ASSERT_EQ(sim_->Start("127.0.0.1"), "");
    }
    Seen box;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration shownAfter{};
    {
      HostileDialog dlg;
      Script s(ui_.Backend());
      AcceptDeviceFound(s);
      s.OnDialog(resources::IDD_MAIN, [&start](Operator& op) {
        op.Type(IDC_MAIN_ADDRESS, "127.0.0.1");
        op.Type(resources::IDC_MAIN_LOGIN_PASSWORD, "guess");
        start = std::chrono::steady_clock::now();
        op.Click(resources::IDC_MAIN_EXECUTE);
      });
      s.OnBox([&](Operator& op) {
        shownAfter = std::chrono::steady_clock::now() - start;
        box.text = op.BoxText();
        op.Answer(IDOK);
      });
      ExpectReadyAndExit(s, dlg);
      EXPECT_EQ(dlg.DoModal(), IDCANCEL);
      EXPECT_TRUE(s.Done()) << s.Failure();
    }
    EXPECT_EQ(box.text, ErrorText(c.code));
    EXPECT_LT(shownAfter, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(shownAfter).count() << " ms";
    StopRouter();
  }
}

// ---------------------------------------------------------------- TFTP

struct TftpCase {
  const char* name;
  sim::TftpHostile mode;
  int atBlock;
  bool succeeds;
  ErrorCode code;         // when it fails
  std::string detail;     // the router's text shown with ERR_PEER_ERROR
};

TEST_F(HostileTest, HostileTftpNeverShowsAnUnacknowledgedSuccess) {
  const TftpCase cases[] = {
      // The engine drops what it does not wait for; the write completes.
      {"junk from the service port and others", sim::TftpHostile::kJunk, 0, true, 0, ""},
      {"packets of every odd length to 1024 bytes", sim::TftpHostile::kOddLengths, 10, true, 0, ""},
      {"duplicate acknowledgement storm", sim::TftpHostile::kAckStorm, 0, true, 0, ""},
      // A datagram longer than the endpoint's buffer is a failed receive.
      {"packets up to 65507 bytes", sim::TftpHostile::kOversized, 20, false, ERR_UDP_DEVICE, ""},
      // The router's text runs to the end of its packet: 512 bytes at most.
      {"error text without a NUL", sim::TftpHostile::kErrorWithoutNul, 30, false, ERR_PEER_ERROR,
       std::string(512, 'E')},
      // Acknowledgements of later blocks never move the transfer on.
      {"acknowledgements of future blocks", sim::TftpHostile::kFutureAcks, 100, false, ERR_PEER_NO_RESPONSE, ""},
      // Port 69, but of another address: never heard.
      {"acknowledgement from another address", sim::TftpHostile::kAckFromOtherAddress, 0, false,
       ERR_PEER_NO_RESPONSE, ""},
  };
  for (const TftpCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig cfg = WriteConfig();
    cfg.tftpHostile = c.mode;
    cfg.tftpHostileAtBlock = c.atBlock;
    Outcome o = Run(cfg, true, [this](HostileDialog&, unsigned msg, WParam) {
      // Nothing useful comes from the router in the long waits: let the
      // clock jump from timer to timer without much grace.
      if (msg == WM_TRANSFER_STEP) clock_.SetGraceMs(g_transfer && g_transfer->GetState() >= TS_WAIT_PEER ? 20 : 300);
    });
    clock_.SetGraceMs(300);
    std::printf("%s: %lld ms, %ld KiB\n", c.name, static_cast<long long>(o.real.count()), o.memoryKiB);
    ASSERT_TRUE(o.question.seen);
    sim::SimState st = sim_->State();
    if (c.succeeds) {
      EXPECT_EQ(o.box.text, kWriteDone);
      EXPECT_TRUE(st.imageReceived);
      EXPECT_TRUE(st.imageMatchesExpected);
      EXPECT_EQ(st.dataBlocksStored, 257);
    } else {
      std::string expected = ErrorText(c.code);
      if (!c.detail.empty()) expected += "\n<" + c.detail + ">";
      EXPECT_EQ(o.box.text, expected);
      EXPECT_FALSE(st.imageReceived);
      // The router's setting came back on a second connection.
      auto connections = sim_->Connections();
      ASSERT_EQ(connections.size(), 2u);
      EXPECT_NE(connections[1].received.find("tftp host none\r"), std::string::npos);
      EXPECT_EQ(st.tftpHost, "none");
    }
    if (c.mode == sim::TftpHostile::kFutureAcks) {
      // No block was skipped: nothing after the block left unacknowledged.
      for (const auto& p : sim_->TftpPackets()) {
        if (p.bytes.size() < 4 || p.bytes[1] != 3) continue;
        int block = (static_cast<unsigned char>(p.bytes[2]) << 8) | static_cast<unsigned char>(p.bytes[3]);
        EXPECT_LE(block, c.atBlock);
      }
    }
    EXPECT_LT(o.real, std::chrono::seconds(30));
    EXPECT_LT(o.memoryKiB, 64 * 1024);
    EXPECT_TRUE(AllConnectionsClosed(*sim_));
    StopRouter();
  }
}

}  // namespace
}  // namespace maintest
