// The probe dialog against the simulated router on 127.0.0.1:23 in a
// private network namespace, with the shared objects created as the main
// dialog's constructor creates them, and waits on the virtual clock.

#include <chrono>

#include "app/start_dlg.h"
#include "common/errors.h"
#include "console/kv_command.h"
#include "dialogs_test_support.h"
#include "sim/simulator.h"

namespace dialogtest {
namespace {

constexpr int kProbe = resources::IDD_PROBE;
constexpr int kHeading = resources::IDC_PROBE_HEADING;
constexpr int kDetail = resources::IDC_PROBE_DETAIL;

const char* const kSearching = "指定されたIPアドレスの機器を検索しています...";
const char* const kPleaseWait = "しばらくお待ちください。";

class ProbeTest : public DialogTest {
 protected:
  ProbeTest() {
    queue_.SetClock(&clock_);
    // The history names the simulated router as the last address used.
    WriteHistory(History({"192.168.100.1", "127.0.0.1"}, "127.0.0.1"));
    // What the main dialog's constructor does before the probe runs.
    g_settings = new CSetData;
    g_console = new CKVCommand;
    // Left over from an earlier run: the probe must replace them.
    SessionParameters old;
    g_settings->GetSessionParameters(old);
    old.address = "10.0.0.9";
    old.loginPassword = "lpw";
    old.adminPassword = "apw";
    g_settings->SetSessionParameters(old);
  }
  ~ProbeTest() override {
    // What the main dialog's destructor does.
    delete g_console;
    g_console = nullptr;
    delete g_settings;
    g_settings = nullptr;
    if (sim_) sim_->Stop();
    queue_.SetClock(nullptr);
  }

  void StartSim(sim::SimConfig cfg) {
    cfg.consolePort = 23;
    cfg.tftpPort = 0;
    sim_ = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(sim_->Start("127.0.0.1"), "");
  }

  // Waits (really) for the router to see its console connection closed by the tool.
  bool ClosedByTool() const {
    return sim_->WaitFor(
        [](const sim::SimState& s) { return !s.connections.empty() && s.connections.back().closedByClient; },
        std::chrono::seconds(2));
  }

  void ExpectProbeParameters() {
    SessionParameters p;
    g_settings->GetSessionParameters(p);
    EXPECT_EQ(p.address, "127.0.0.1");
    EXPECT_EQ(p.loginPassword, "");
    EXPECT_EQ(p.adminPassword, "");
    EXPECT_FALSE(g_settings->IsModified());
  }

  platform::VirtualClock clock_{1'000'000, 300};
  std::unique_ptr<sim::Simulator> sim_;
};

// ---------------------------------------------------------------- found

struct FoundCase {
  const char* name;
  void (*configure)(sim::SimConfig&);
};

class ProbeFinds : public ProbeTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(ProbeFinds, ClosesByItselfWithOkAndLeavesNoConnection) {
  sim::SimConfig cfg;
  GetParam().configure(cfg);
  StartSim(cfg);
  CStartDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  // Only looks: the operator does nothing.
  script.OnDialog(kProbe, [&](Operator& op) {
    EXPECT_EQ(op.Caption(), "QTN5570 対策ツール");
    EXPECT_EQ(op.Text(kHeading), kSearching);
    EXPECT_EQ(op.Text(kDetail), kPleaseWait);
    EXPECT_FALSE(op.Enabled(IDOK));
    EXPECT_FALSE(op.Enabled(IDCANCEL));
    if (std::string(GetParam().name) == "console_logs_in") {
      EXPECT_TRUE(op.Screenshot("screenshots/probe_dialog_searching.png"));
    }
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty()) << watchdog.unexpectedBoxes.front();
  EXPECT_FALSE(watchdog.timedOut);
  EXPECT_EQ(dlg.Step(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ExpectProbeParameters();
  // One connection, closed by the tool before the dialog ended.
  EXPECT_FALSE(g_console->IsEstablished());
  EXPECT_TRUE(ClosedByTool());
  EXPECT_EQ(sim_->Connections().size(), 1u);
  EXPECT_EQ(sim_->State().consoleConnections, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ProbeFinds,
    ::testing::Values(
        FoundCase{"console_logs_in", [](sim::SimConfig&) {}},
        // The console asks for a login password the probe does not know.
        FoundCase{"login_password_prompt", [](sim::SimConfig& c) { c.loginPassword = "secret"; }},
        // A device that answers but is another model.
        FoundCase{"another_model", [](sim::SimConfig& c) { c.model = "QTN5580"; }},
        // Somebody else is administrator.
        FoundCase{"administrator_busy", [](sim::SimConfig& c) { c.adminBusy = true; }},
        FoundCase{"administrator_password", [](sim::SimConfig& c) { c.adminPassword = "apw"; }}),
    [](const ::testing::TestParamInfo<FoundCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- not found

struct NotFoundCase {
  const char* name;
  bool router;  // false: nothing listens on port 23
  void (*configure)(sim::SimConfig&);
  ErrorCode code;         // whose message becomes the heading
  bool timeOut;           // ended by the virtual clock
  bool keyboard;          // leave with Enter instead of a click
};

class ProbeFindsNothing : public ProbeTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(ProbeFindsNothing, ShowsTheErrorAndTheAdviceWithOnlyTheCancelButton) {
  const NotFoundCase& c = GetParam();
  if (c.router) {
    sim::SimConfig cfg;
    c.configure(cfg);
    StartSim(cfg);
  }
  CStartDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  std::string advice = Cp932ToUtf8(resources::LoadString(resources::IDS_PROBE_ADVICE));
  script.When("the probe failed", [&](Operator& op) { return op.ActiveTemplateId() == kProbe && dlg.Step() == 0; },
              [&](Operator& op) {
                EXPECT_EQ(op.Text(kHeading), Cp932ToUtf8(ZIZIridoroZev::GetErrorMessage(c.code)));
                EXPECT_EQ(op.Text(kDetail), advice);
                EXPECT_FALSE(op.Enabled(IDOK));
                EXPECT_FALSE(op.Visible(IDOK));
                EXPECT_TRUE(op.Enabled(IDCANCEL));
                EXPECT_TRUE(op.Visible(IDCANCEL));
                EXPECT_EQ(op.Text(IDCANCEL), "OK");
                if (std::string(c.name) == "router_silent") {
                  EXPECT_TRUE(op.Screenshot("screenshots/probe_dialog_not_found.png"));
                }
                if (c.keyboard)
                  op.PressKey(Key::Enter);
                else
                  op.Click(IDCANCEL);
              });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty()) << watchdog.unexpectedBoxes.front();
  EXPECT_FALSE(watchdog.timedOut);
  // The 10-second time-out passed on the virtual clock, not in real time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  if (c.timeOut) {
    EXPECT_GE(clock_.Jumps(), 1);
  } else {
    EXPECT_EQ(clock_.Jumps(), 0);  // ended at once, with the time-out's message
  }
  ExpectProbeParameters();
  EXPECT_FALSE(g_console->IsEstablished());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ProbeFindsNothing,
    ::testing::Values(
        // Accepts the connection and never says a word.
        NotFoundCase{"router_silent", true, [](sim::SimConfig& c) { c.silenceAfterInput = 0; }, ERR_NO_RESPONSE,
                     true, false},
        // Nothing listens: the refusal, reported while the session waits
        // for the first prompt, ends the login at once with the time-out's
        // result.
        NotFoundCase{"connection_refused", false, nullptr, ERR_NO_RESPONSE, false, true},
        // Drops the connection when the password arrives: likewise.
        NotFoundCase{"connection_dropped", true, [](sim::SimConfig& c) { c.dropBeforeInput = 1; }, ERR_NO_RESPONSE,
                     false, false}),
    [](const ::testing::TestParamInfo<NotFoundCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dialogtest
