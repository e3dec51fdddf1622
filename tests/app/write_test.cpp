// The countermeasure write of the main dialog against the simulated router:
// every way a write can end (success, "tftp host" refused, the router's
// error packet, a lost endpoint, no final acknowledgement, a failed
// reconnect, a router that already allows any host), what the operator sees
// on the way (status line, progress bar on the virtual clock, boxes), what
// the router received, and the address history afterwards.

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "control_watch.h"
#include "main_dialog_test_support.h"
#include "transfer/image_store.h"

namespace maintest {
namespace {


using resources::IDC_MAIN_ADDRESS;
using resources::IDC_MAIN_LOGIN_PASSWORD;
using resources::IDC_MAIN_PERCENT;
using resources::IDC_MAIN_PROGRESS;
using resources::IDC_MAIN_STATUS;

const std::string kWriteDone =
    "対策ソフトウェアの書き込みが完了しました。\nQTN5570が自動的に再起動します。\n\n「終了」をクリックし、アプリケー"
    "ションを終了してください。";
const std::string kPreparing = "転送の準備をしています...";
const std::string kWaitingPeer = "相手からの応答を待っています...";
const std::string kSending = "ファイルを送信しています...";
const std::string kFlashWriting = "FlashROMに書き込んでいます...";
const std::string kFailed = "転送は失敗しました";
const std::string kFinished = "転送は正常に終了しました";

// The 131072 bytes the tool carries.
std::vector<std::uint8_t> ToolImage() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < IMAGE_BLOCK_COUNT; ++i) {
    const DataBlock& b = *ImageBlockTable[static_cast<std::size_t>(i)];
    bytes.insert(bytes.end(), b.data, b.data + b.length);
  }
  return bytes;
}

// The main dialog as the tests watch it: the step numbers it runs, and,
// through the widgets' own change signals, every value the progress bar
// and the status line take, with the virtual time it happened.
class WatchedDialog : public CDUZivEdezoDlg {
 public:
  struct Change {
    std::int64_t atMs;
    int engineState;
    int progress = -1;   // a bar change ...
    std::string status;  // ... or a status change (UTF-8)
    std::int64_t cpuUs = CpuUs();
  };

  // Processor time of the whole process (the simulator's thread included).
  static std::int64_t CpuUs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
  }

  std::vector<int> steps;  // each new value of m_step, as a WM_SEQUENCE_STEP runs it
  std::vector<Change> changes;
  int transferSteps = 0;
  // Runs before the given transfer step (counted from 1).
  std::function<void(WatchedDialog&, int)> beforeTransferStep;

  void Watch() {
    ASSERT_TRUE(apptest::WatchProgress(*this, IDC_MAIN_PROGRESS,
                                       [this](int v) { changes.push_back({Now(), State(), v, {}}); }));
    ASSERT_TRUE(apptest::WatchText(*this, IDC_MAIN_STATUS,
                                   [this](const std::string& t) { changes.push_back({Now(), State(), -1, t}); }));
  }

  // Bar values from the first change in `state` on (to the end).
  std::vector<Change> BarFrom(const std::string& status) const {
    std::vector<Change> out;
    bool on = false;
    for (const Change& c : changes) {
      if (c.progress < 0 && c.status == status) on = true;
      if (on && c.progress >= 0) out.push_back(c);
    }
    return out;
  }
  std::optional<std::int64_t> StatusTime(const std::string& status) const {
    const Change* c = StatusChange(status);
    return c ? std::optional<std::int64_t>(c->atMs) : std::nullopt;
  }
  const Change* StatusChange(const std::string& status) const {
    for (const Change& c : changes)
      if (c.progress < 0 && c.status == status) return &c;
    return nullptr;
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> out;
    for (const Change& c : changes)
      if (c.progress < 0) out.push_back(c.status);
    return out;
  }
  // The steps from the write question on.
  std::vector<int> StepsFrom(int first) const {
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == first) return std::vector<int>(steps.begin() + static_cast<std::ptrdiff_t>(i), steps.end());
    return {};
  }

 protected:
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg == WM_SEQUENCE_STEP && (steps.empty() || steps.back() != StepNumber())) steps.push_back(StepNumber());
    if (msg == WM_TRANSFER_STEP) {
      ++transferSteps;
      if (beforeTransferStep) beforeTransferStep(*this, transferSteps);
    }
    return CDUZivEdezoDlg::WindowProc(msg, wParam, lParam);
  }

 private:
  std::int64_t Now() const { return Queue().GetClock().NowMs(); }
  static int State() { return g_transfer ? g_transfer->GetState() : -1; }
};

class WriteTest : public MainDialogTest {
 protected:
  // A router that takes the tool's image; the flash write ends after the
  // last block came `repeats` more times (5 s apart on the tool's side).
  static sim::SimConfig WriteConfig(int repeats = 0) {
    sim::SimConfig cfg = RouterConfig();
    cfg.expectedImage = ToolImage();
    cfg.finalAck = sim::FinalAck::kAfterRetransmissions;
    cfg.finalAckRetransmissions = repeats;
    return cfg;
  }

  // Box 202, then the watchers, the address and Execute; Yes to the question.
  static void ExecuteAndAnswerYes(Script& s, WatchedDialog& dlg, Seen& question) {
    AcceptDeviceFound(s);
    s.OnDialog(resources::IDD_MAIN, [&dlg](Operator& op) {
      dlg.Watch();
      op.Type(IDC_MAIN_ADDRESS, "127.0.0.1");
      op.Click(resources::IDC_MAIN_EXECUTE);
    });
    RecordBox(s, dlg, question, IDYES, "question");
  }

  // A whole run: Execute, Yes to the question, OK to the box that ends the
  // write (what it showed is returned), then Exit once the dialog is ready.
  Seen RunToEndBox(WatchedDialog& dlg, const char* what) {
    Script s(ui_.Backend());
    Seen question, box;
    ExecuteAndAnswerYes(s, dlg, question);
    RecordBox(s, dlg, box, IDOK, what);
    ExpectReadyAndExit(s, dlg);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(s.Done()) << s.Failure();
    return box;
  }

  // Each console connection's received bytes.
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const auto& c : sim_->Connections()) out.push_back(c.received);
    return out;
  }

  void SeedHistory() {
    AddressHistory h;
    h[0] = "10.0.0.1";
    h[kLastAddressEntry] = "10.0.0.1";
    WriteHistory(h);
  }
};

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// ---------------------------------------------------------------- success

TEST_F(WriteTest, SuccessfulWriteShowsProgressBox208AndRemembersTheAddress) {
  SeedHistory();
  StartRouter(WriteConfig(3));
  Seen question, done;
  {
    WatchedDialog dlg;
    // The dialog half way through the blocks (which fill the bar's first 30
    // per cent; at the first step it still shows the diagnosis's 100).
    bool shotDuring = false;
    dlg.beforeTransferStep = [&shotDuring](WatchedDialog& d, int n) {
      const int progress = d.GetProgressPos(IDC_MAIN_PROGRESS);
      if (shotDuring || n < 3 || progress < 15 || progress >= 30) return;
      shotDuring = Operator::Screenshot(d, "screenshots/main_dialog_transfer.png");
    };
    Script s(ui_.Backend(), 30000);
    ExecuteAndAnswerYes(s, dlg, question);
    RecordBox(s, dlg, done, IDOK, "box 208");
    s.When(
        "run ended",
        [&dlg](Operator& op) { return op.ActiveDialog() == &dlg && !dlg.RunActive() && op.WaitCursorDepth() == 0; },
        [&](Operator& op) {
      EXPECT_EQ(op.Focused(), IDCANCEL);
      // The end of the transfer stays on show ...
      EXPECT_EQ(op.Text(IDC_MAIN_STATUS), kFinished);
      EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), 100);
      EXPECT_EQ(op.Text(IDC_MAIN_PERCENT), "100");
      EXPECT_TRUE(dlg.TransferEnded());
      // ... and the address joined the list after the one it had.
      Dialog& d = *op.ActiveDialog();
      ASSERT_EQ(d.ComboCount(IDC_MAIN_ADDRESS), 2);
      EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 0), "10.0.0.1");
      EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 1), "127.0.0.1");
      EXPECT_EQ(dlg.LastAddress(), "127.0.0.1");
      ASSERT_TRUE(op.Screenshot("screenshots/main_dialog_written.png"));
      // The first change of an input clears it.
      op.Type(IDC_MAIN_LOGIN_PASSWORD, "x");
    });
    s.When("input changed", [](Operator&) { return true; }, [&](Operator& op) {
      EXPECT_EQ(op.Text(IDC_MAIN_STATUS), "");
      EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), 0);
      EXPECT_EQ(op.Text(IDC_MAIN_PERCENT), "0");
      EXPECT_FALSE(dlg.TransferEnded());
      op.Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();
    EXPECT_TRUE(shotDuring);

    EXPECT_EQ(dlg.StepsFrom(3), (std::vector<int>{3, 4, 5, 6, 7, 12}));
    EXPECT_EQ(done.text, kWriteDone);
    EXPECT_EQ(done.icon, BoxIcon::Information);
    EXPECT_EQ(done.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(done.status, kFinished);
    EXPECT_EQ(done.progress, 100);
    EXPECT_EQ(done.percent, "100");
    EXPECT_FALSE(done.established);  // closed before the transfer, not reopened

    // The status line went through the engine's states in order.
    std::vector<std::string> statuses = dlg.Statuses();
    std::vector<std::string> write(std::find(statuses.begin(), statuses.end(), kPreparing), statuses.end());
    EXPECT_EQ(write, (std::vector<std::string>{kPreparing, kWaitingPeer, kSending, kFlashWriting, kFinished, ""}));

    // While sending, the bar follows the acknowledged bytes into its first
    // 30 per cent: it starts at 0, passes 15 at half the image, ends at 30.
    std::vector<int> sending;
    for (const auto& c : dlg.BarFrom(kPreparing))
      if (c.engineState == TS_SENDING) sending.push_back(c.progress);
    ASSERT_FALSE(sending.empty());
    EXPECT_TRUE(std::is_sorted(sending.begin(), sending.end()));
    EXPECT_NE(std::find(sending.begin(), sending.end(), 15), sending.end());
    EXPECT_EQ(sending.back(), 30);
    for (int v = 1; v <= 30; ++v) EXPECT_NE(std::find(sending.begin(), sending.end(), v), sending.end()) << v;

    // During the FlashROM write: 31, 32, ... one a second (the first tick
    // shows the 30 that is already there), then 100.
    auto flashStart = dlg.StatusTime(kFlashWriting);
    ASSERT_TRUE(flashStart.has_value());
    std::vector<WatchedDialog::Change> ticks;
    for (const auto& c : dlg.BarFrom(kFlashWriting))
      if (c.engineState == TS_FLASH_WRITE) ticks.push_back(c);
    ASSERT_GE(ticks.size(), 13u);  // the final acknowledgement came after 15 s
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(ticks[i].progress, 31 + static_cast<int>(i));
      EXPECT_EQ(ticks[i].atMs - *flashStart, 2000 + 1000 * static_cast<std::int64_t>(i)) << i;
    }
    // Then the end of the transfer: 100.
    auto all = dlg.BarFrom(kFlashWriting);
    ASSERT_GT(all.size(), ticks.size());
    EXPECT_EQ(all[ticks.size()].progress, 100);
    EXPECT_EQ(all[ticks.size()].engineState, TS_DONE);
  }

  // The router got the tool's image and no restore of its setting.
  sim::SimState st = sim_->State();
  EXPECT_TRUE(st.imageReceived);
  EXPECT_TRUE(st.image == ToolImage());
  EXPECT_TRUE(st.imageMatchesExpected);
  EXPECT_EQ(st.bootRomVersion, "1.04");
  EXPECT_EQ(st.restarts, 1);
  // "tftp host any" was never saved: the restart brought back "none".
  EXPECT_EQ(st.tftpHost, "none");
  auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(CountOf(received[0], "tftp host any\r"), 1);
  EXPECT_EQ(CountOf(received[0], "tftp host"), 1);
  // The write request for "boot", 13 bytes.
  auto packets = sim_->TftpPackets();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0].bytes, std::string("\0\2boot\0octet\0", 13));

  // The history file has the address, written when the dialog went away.
  AddressHistory expected;
  expected[0] = "10.0.0.1";
  expected[1] = "127.0.0.1";
  expected[kLastAddressEntry] = "127.0.0.1";
  EXPECT_EQ(FileHistory(), expected);
}

// The router's copy equals the tool's image whatever character set its
// console starts in (the login happens before the tool selects "ja.sjis").
TEST_F(WriteTest, RouterHoldsTheToolsImageInEveryConsoleCharacterSet) {
  for (sim::Charset charset : {sim::Charset::kAscii, sim::Charset::kSjis, sim::Charset::kEuc}) {
    SCOPED_TRACE(sim::CharsetName(charset));
    sim::SimConfig cfg = WriteConfig();
    cfg.charset = charset;
    StartRouter(cfg);
    {
      WatchedDialog dlg;
      Seen done = RunToEndBox(dlg, "box 208");
      ASSERT_FALSE(HasFailure());
      EXPECT_EQ(done.text, kWriteDone);
      EXPECT_EQ(dlg.StepsFrom(3), (std::vector<int>{3, 4, 5, 6, 7, 12}));
    }
    sim::SimState st = sim_->State();
    EXPECT_TRUE(st.imageReceived);
    EXPECT_EQ(st.image.size(), 131072u);
    EXPECT_TRUE(st.image == ToolImage());
    EXPECT_TRUE(st.imageMatchesExpected);
    EXPECT_EQ(st.dataBlocksStored, 257);
    EXPECT_EQ(st.bootRomVersion, "1.04");
    // The tool's "console character ja.sjis" was not saved: after the
    // restart the console speaks its own character set again.
    EXPECT_EQ(st.charset, charset);
    sim_->Stop();
    sim_.reset();
  }
}

// On the real clock the router's FlashROM write takes real time; the
// dialog waits for it without spinning, and the tick still comes once a
// second.
TEST_F(WriteTest, FlashWriteOnTheRealClockLeavesTheThreadIdle) {
  queue_.SetClock(nullptr);
  sim::SimConfig cfg = WriteConfig();
  cfg.finalAck = sim::FinalAck::kAfterDelay;
  cfg.flashWriteMs = 3000;
  StartRouter(cfg);
  WatchedDialog dlg;
  Seen done = RunToEndBox(dlg, "box 208");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(done.text, kWriteDone);

  const auto* begin = dlg.StatusChange(kFlashWriting);
  const auto* end = dlg.StatusChange(kFinished);
  ASSERT_TRUE(begin && end);
  std::int64_t wallMs = end->atMs - begin->atMs;
  std::int64_t cpuMs = (end->cpuUs - begin->cpuUs) / 1000;
  EXPECT_GE(wallMs, 2900);
  EXPECT_LT(cpuMs, wallMs / 5) << "busy while waiting: " << cpuMs << " ms of processor in " << wallMs << " ms";
  std::printf("FlashROM write: %lld ms, %lld ms of processor time\n", static_cast<long long>(wallMs),
              static_cast<long long>(cpuMs));
  std::vector<int> ticks;
  for (const auto& c : dlg.BarFrom(kFlashWriting))
    if (c.engineState == TS_FLASH_WRITE) ticks.push_back(c.progress);
  EXPECT_GE(ticks.size(), 1u);
  EXPECT_LE(ticks.size(), 2u);  // 31 at 2 s, 32 at 3 s (if the acknowledgement is late)
  EXPECT_TRUE(sim_->State().imageMatchesExpected);
}

// ---------------------------------------------------------------- failures

// The "tftp host" line before the write fails: the run ends through 10 with
// the code's box; nothing goes over TFTP and nothing is remembered.
TEST_F(WriteTest, RefusedTftpHostEndsTheRunBeforeTheTransfer) {
  struct Case {
    const char* name;
    std::function<void(sim::SimConfig&)> set;
    std::optional<ErrorCode> code;  // unset: any code's text, not checked
  };
  // A sound router takes inputs 1 to 75 for the connection and the
  // diagnosis; "tftp host any" is input 76.
  const Case cases[] = {
      {"no answer", [](sim::SimConfig& c) { c.silenceAfterInput = 75; }, ERR_NO_RESPONSE},
      {"connection dropped", [](sim::SimConfig& c) { c.dropBeforeInput = 76; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedHistory();
    sim::SimConfig cfg = WriteConfig();
    c.set(cfg);
    StartRouter(cfg);
    {
      WatchedDialog dlg;
      Script s(ui_.Backend());
      Seen question, box;
      ExecuteAndAnswerYes(s, dlg, question);
      RecordBox(s, dlg, box, IDOK, "error box");
      ExpectReadyAndExit(s, dlg, [&](Operator& op) {
        EXPECT_EQ(op.ActiveDialog()->ComboCount(IDC_MAIN_ADDRESS), 1);
        EXPECT_EQ(op.Text(IDC_MAIN_STATUS), "診断が完了しました。");
      });
      EXPECT_EQ(dlg.DoModal(), IDCANCEL);
      ASSERT_TRUE(s.Done()) << s.Failure();
      EXPECT_EQ(dlg.StepsFrom(3), (std::vector<int>{3, 10, 12}));
      EXPECT_EQ(box.icon, BoxIcon::Exclamation);
      if (c.code) {
        EXPECT_EQ(box.text, ErrorText(*c.code));
      }
      EXPECT_NE(box.text, kWriteDone);
      EXPECT_EQ(dlg.transferSteps, 0);
    }
    EXPECT_TRUE(Contains(sim_->ConsoleReceived(), "tftp host any\r"));
    EXPECT_TRUE(sim_->TftpPackets().empty());
    EXPECT_TRUE(AllConnectionsClosed(*sim_));
    EXPECT_EQ(FileHistory()[1], "");
    sim_->Stop();
    sim_.reset();
  }
}

// The router answers with an error packet: the box shows the code's message
// and the router's text; the tool reconnects, puts the router's setting
// back, disconnects, and remembers nothing.
TEST_F(WriteTest, PeerErrorShowsTheRoutersTextAndRestoresTheSetting) {
  struct Case {
    const char* name;
    std::string tftpHost;
    int errorAtBlock;
    std::string errorText;  // as the router sends it (code page 932)
    std::string shown;      // UTF-8
    std::string restore;
  };
  const Case cases[] = {
      {"refused request, no host set", "none", 0, "Access denied", "Access denied", "tftp host none\r"},
      {"flash error, one host", "192.168.100.5", 100, "Flash write error", "Flash write error",
       "tftp host 192.168.100.5\r"},
      {"text in Shift_JIS", "none", 1, Utf8ToCp932("書込みエラー"), "書込みエラー", "tftp host none\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedHistory();
    sim::SimConfig cfg = WriteConfig();
    cfg.tftpHost = c.tftpHost;
    cfg.errorAtBlock = c.errorAtBlock;
    cfg.errorCode = 2;
    cfg.errorText = c.errorText;
    StartRouter(cfg);
    {
      WatchedDialog dlg;
      Script s(ui_.Backend());
      Seen question, box;
      ExecuteAndAnswerYes(s, dlg, question);
      RecordBox(s, dlg, box, IDOK, "error box");
      ExpectReadyAndExit(s, dlg, [&](Operator& op) {
        EXPECT_EQ(op.Text(IDC_MAIN_STATUS), kFailed);
        EXPECT_TRUE(dlg.TransferEnded());
        EXPECT_EQ(op.ActiveDialog()->ComboCount(IDC_MAIN_ADDRESS), 1);
        EXPECT_EQ(dlg.LastAddress(), "10.0.0.1");
        if (c.errorAtBlock == 100) {
          EXPECT_TRUE(op.Screenshot("screenshots/main_dialog_failed.png"));
        }
      });
      EXPECT_EQ(dlg.DoModal(), IDCANCEL);
      ASSERT_TRUE(s.Done()) << s.Failure();
      EXPECT_EQ(dlg.StepsFrom(3), (std::vector<int>{3, 4, 5, 6, 8, 9, 10, 12}));
      EXPECT_EQ(box.text, ErrorText(ERR_PEER_ERROR) + "\n<" + c.shown + ">");
      EXPECT_EQ(box.icon, BoxIcon::Exclamation);
      EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
      EXPECT_EQ(box.status, kFailed);
      EXPECT_LT(box.progress, 30);
      EXPECT_FALSE(box.established);
      // Nothing of the success was shown.
      for (const std::string& st : dlg.Statuses()) EXPECT_NE(st, kFinished);
    }
    auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(CountOf(received[0], "tftp host"), 1);
    EXPECT_TRUE(Contains(received[0], "tftp host any\r"));
    // The reconnect logs in and enters administrator mode without reading
    // the configuration again, then restores the setting read at first.
    EXPECT_FALSE(Contains(received[1], "show config"));
    EXPECT_EQ(CountOf(received[1], "tftp host"), 1);
    EXPECT_TRUE(Contains(received[1], c.restore));
    EXPECT_TRUE(AllConnectionsClosed(*sim_));
    EXPECT_TRUE(sim_->Connections()[1].closedByClient);
    sim::SimState st = sim_->State();
    EXPECT_EQ(st.tftpHost, c.tftpHost);
    EXPECT_FALSE(st.imageReceived);
    EXPECT_EQ(st.bootRomVersion, "1.03");
    EXPECT_EQ(FileHistory()[1], "");
    sim_->Stop();
    sim_.reset();
  }
}

// A failed reconnect after a failed write shows nothing more: the one box
// is the transfer's, and the router keeps allowing any host.
TEST_F(WriteTest, FailedReconnectShowsNoSecondBox) {
  sim::SimConfig cfg = WriteConfig();
  cfg.errorAtBlock = 100;
  cfg.faultConnection = 2;
  cfg.dropBeforeInput = 1;  // the second connection drops at the login password
  StartRouter(cfg);
  WatchedDialog dlg;
  Script s(ui_.Backend());
  Seen question, box;
  int boxes = 0;
  ExecuteAndAnswerYes(s, dlg, question);
  RecordBox(s, dlg, box, IDOK, "error box");
  s.When(
      "run ended",
      [&dlg](Operator& op) {
        return op.BoxActive() || (op.ActiveDialog() == &dlg && !dlg.RunActive() && op.WaitCursorDepth() == 0);
      },
      [&](Operator& op) {
        if (op.BoxActive()) {
          ++boxes;
          ADD_FAILURE() << "second box: " << op.BoxText();
          op.Answer(IDOK);
          return;
        }
        EXPECT_EQ(op.Text(IDC_MAIN_STATUS), kFailed);
        EXPECT_EQ(op.Focused(), IDCANCEL);
        op.Click(IDCANCEL);
      });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(s.Done()) << s.Failure();
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(dlg.StepsFrom(3), (std::vector<int>{3, 4, 5, 6, 8, 12}));
  EXPECT_EQ(box.text, ErrorText(ERR_PEER_ERROR) + "\n<Flash write error>");
  EXPECT_FALSE(g_console->IsEstablished());
  EXPECT_TRUE(AllConnectionsClosed(*sim_));
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(Contains(received[1], "tftp host"));
  EXPECT_EQ(sim_->State().tftpHost, "any");
}

// A router whose setting already is "any" gets no "tftp host" line, neither
// before the write nor after a failed one.
TEST_F(WriteTest, RouterAllowingAnyHostGetsNoTftpHostLine) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed write" : "successful write");
    sim::SimConfig cfg = WriteConfig();
    cfg.tftpHost = "any";
    cfg.tftpHostAnyUpper = true;  // printed "ANY", the form the console recognises
    if (fail) cfg.errorAtBlock = 10;
    StartRouter(cfg);
    {
      WatchedDialog dlg;
      Seen box = RunToEndBox(dlg, "end box");
      ASSERT_FALSE(HasFailure());
      EXPECT_EQ(box.text, fail ? ErrorText(ERR_PEER_ERROR) + "\n<Flash write error>" : kWriteDone);
      EXPECT_EQ(dlg.StepsFrom(3), fail ? (std::vector<int>{3, 4, 5, 6, 8, 9, 10, 12})
                                       : (std::vector<int>{3, 4, 5, 6, 7, 12}));
    }
    EXPECT_EQ(g_console, nullptr);
    EXPECT_EQ(CountOf(sim_->ConsoleReceived(), "tftp host"), 0);
    EXPECT_EQ(sim_->Connections().size(), fail ? 2u : 1u);
    EXPECT_EQ(sim_->State().tftpHost, "any");
    EXPECT_EQ(sim_->State().imageReceived, !fail);
    sim_->Stop();
    sim_.reset();
  }
}

// The program ending (a quit request) while the transfer waits for the
// router must not leave the tool waiting: every wait returns at once then,
// so the transfer stops through its failure path and the dialog ends.
TEST_F(WriteTest, QuitRequestDuringTheTransferEndsTheRun) {
  SeedHistory();
  sim::SimConfig cfg = WriteConfig();
  cfg.finalAck = sim::FinalAck::kNever;
  StartRouter(cfg);
  {
    WatchedDialog dlg;
    dlg.beforeTransferStep = [](WatchedDialog& d, int) {
      if (g_transfer->GetState() == TS_FLASH_WRITE && !d.Queue().QuitRequested()) d.Queue().PostQuit(0);
    };
    Script s(ui_.Backend());
    Seen question;
    ExecuteAndAnswerYes(s, dlg, question);
    auto start = std::chrono::steady_clock::now();
    dlg.DoModal();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(g_transfer->GetState(), TS_IDLE);
    for (const std::string& st : dlg.Statuses()) EXPECT_NE(st, kFinished);
  }
  // The request was for this test only.
  platform::Message m;
  while (queue_.Peek(m, platform::MessageQueue::Remove::Yes) && m.msg != platform::WM_QUIT) {
  }
  EXPECT_FALSE(queue_.QuitRequested());
}

// The router never acknowledges the last block: the last block goes out
// 16 times 5 s apart, then one 180 s wait; the transfer fails with
// ERR_PEER_NO_RESPONSE 260 s after the FlashROM write began, the bar having
// stopped at 99, and the tool restores the setting. No success anywhere.
TEST_F(WriteTest, MissingFinalAcknowledgementFailsAfterTheLongWait) {
  SeedHistory();
  sim::SimConfig cfg = WriteConfig();
  cfg.finalAck = sim::FinalAck::kNever;
  StartRouter(cfg);
  {
    WatchedDialog dlg;
    // Once the last block is out nothing comes from the router any more:
    // the virtual clock may jump from timer to timer without much grace.
    dlg.beforeTransferStep = [this](WatchedDialog&, int) {
      clock_.SetGraceMs(g_transfer->GetState() == TS_FLASH_WRITE ? 10 : 300);
    };
    Script s(ui_.Backend(), 120000);
    Seen question, box;
    ExecuteAndAnswerYes(s, dlg, question);
    RecordBox(s, dlg, box, IDOK, "error box");
    ExpectReadyAndExit(s, dlg, [&](Operator& op) {
      EXPECT_EQ(op.Text(IDC_MAIN_STATUS), kFailed);
      EXPECT_EQ(op.ActiveDialog()->ComboCount(IDC_MAIN_ADDRESS), 1);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();

    EXPECT_EQ(dlg.StepsFrom(3), (std::vector<int>{3, 4, 5, 6, 8, 9, 10, 12}));
    EXPECT_EQ(box.text, ErrorText(ERR_PEER_NO_RESPONSE));
    EXPECT_EQ(box.status, kFailed);
    EXPECT_EQ(box.progress, 99);
    auto flashStart = dlg.StatusTime(kFlashWriting);
    auto failedAt = dlg.StatusTime(kFailed);
    ASSERT_TRUE(flashStart && failedAt);
    EXPECT_EQ(*failedAt - *flashStart, 80000 + 180000);
    for (const std::string& st : dlg.Statuses()) EXPECT_NE(st, kFinished);
    auto ticks = dlg.BarFrom(kFlashWriting);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.back().progress, 99);
    EXPECT_EQ(ticks.size(), 69u);  // 31 .. 99
  }
  // The last block (4 bytes) went out 16 times.
  int lastBlocks = 0;
  for (const auto& p : sim_->TftpPackets())
    if (p.bytes == std::string("\0\3\1\1", 4)) ++lastBlocks;
  EXPECT_EQ(lastBlocks, 16);
  EXPECT_FALSE(sim_->State().imageReceived);
  EXPECT_EQ(sim_->State().tftpHost, "none");
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(Contains(received[1], "tftp host none\r"));
  EXPECT_EQ(FileHistory()[1], "");
}

// WM_UDP_NOTIFY in the middle of the transfer: a failure report ends the
// transfer with its code (a report without a code counts as the endpoint's
// failure); other reports are ignored.
TEST_F(WriteTest, EndpointFailureReportEndsTheTransfer) {
  struct Case {
    const char* name;
    WParam wParam;
    LParam lParam;
    bool fails;
  };
  const Case cases[] = {
      {"failure", UDP_NOTIFY_FAILURE, ERR_UDP_DEVICE, true},
      {"failure without a code", UDP_NOTIFY_FAILURE, 0, true},
      {"not a failure", 1, ERR_UDP_DEVICE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRouter(WriteConfig());
    {
      WatchedDialog dlg;
      dlg.beforeTransferStep = [&c](WatchedDialog& d, int n) {
        if (n == 50) d.SendMessage(WM_UDP_NOTIFY, c.wParam, c.lParam);
      };
      Seen box = RunToEndBox(dlg, "end box");
      ASSERT_FALSE(HasFailure());
      EXPECT_EQ(box.text, c.fails ? ErrorText(ERR_UDP_DEVICE) : kWriteDone);
      EXPECT_EQ(dlg.StepsFrom(3), c.fails ? (std::vector<int>{3, 4, 5, 6, 8, 9, 10, 12})
                                          : (std::vector<int>{3, 4, 5, 6, 7, 12}));
    }
    EXPECT_EQ(sim_->State().imageReceived, !c.fails);
    // Restored after the failure; after a success the restart brought back
    // the saved setting.
    EXPECT_EQ(sim_->State().tftpHost, "none");
    sim_->Stop();
    sim_.reset();
  }
}

}  // namespace
}  // namespace maintest
