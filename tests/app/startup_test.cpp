// The start-up loop of the application against the simulated router on
// 127.0.0.1:23 in a private network namespace: target address, probe, main
// dialog, and back to the target address dialog when the probe finds
// nothing. Waits run on the virtual clock.

#include "app/application.h"
#include "common/errors.h"
#include "console/kv_command.h"
#include "dialogs_test_support.h"
#include "sim/simulator.h"

namespace dialogtest {
namespace {

constexpr int kTarget = resources::IDD_TARGET;
constexpr int kProbe = resources::IDD_PROBE;
constexpr int kMain = resources::IDD_MAIN;

class StartupTest : public DialogTest {
 protected:
  StartupTest() {
    queue_.SetClock(&clock_);
    WriteHistory(History({"127.0.0.1"}, "127.0.0.1"));
  }
  ~StartupTest() override {
    if (sim_) sim_->Stop();
    queue_.SetClock(nullptr);
  }
  void StartSim() {
    sim::SimConfig cfg;
    cfg.consolePort = 23;
    cfg.tftpPort = 0;
    sim_ = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(sim_->Start("127.0.0.1"), "");
  }
  // The shared objects exist only while a main dialog does.
  static void ExpectNoSharedObjects() {
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_EQ(g_console, nullptr);
  }

  platform::VirtualClock clock_{1'000'000, 300};
  std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(StartupTest, TargetThenProbeThenMainDialogAndTheProgramEndsWithIt) {
  StartSim();
  CDUZivEdezoApp app;
  Watchdog watchdog(ui_.Backend(), /*boxesExpected=*/true);
  Script s(ui_.Backend());
  s.OnDialog(kTarget, [](Operator& op) { op.Click(IDOK); }, "target address dialog")
      .OnBox([](Operator& op) {
        EXPECT_EQ(op.BoxText(), Cp932ToUtf8(resources::LoadString(resources::IDS_DEVICE_FOUND)));
        op.Answer(IDOK);
      }, "box: device found")
      .OnDialog(kMain, [](Operator& op) {
        EXPECT_EQ(op.Text(resources::IDC_MAIN_ADDRESS), "127.0.0.1");
        EXPECT_NE(g_console, nullptr);
        op.Click(IDCANCEL);
      }, "main dialog");
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(s.Done()) << s.Failure();
  EXPECT_FALSE(watchdog.timedOut);
  EXPECT_EQ(app.TargetDialogRuns(), 1);
  EXPECT_TRUE(app.MainDialogRan());
  ExpectNoSharedObjects();
  // The probe logged in once and let go of the console.
  ASSERT_EQ(sim_->Connections().size(), 1u);
}

TEST_F(StartupTest, AProbeThatFindsNothingLeadsBackToTheTargetAddressDialog) {
  // No router: the connection is refused and the probe ends without OK.
  CDUZivEdezoApp app;
  Watchdog watchdog(ui_.Backend());
  Script s(ui_.Backend());
  s.OnDialog(kTarget, [](Operator& op) { op.Click(IDOK); }, "target address dialog")
      .When("probe: nothing found",
            [](Operator& op) {
              return op.ActiveTemplateId() == kProbe && op.Enabled(IDCANCEL);
            },
            [](Operator& op) {
              EXPECT_EQ(op.Text(resources::IDC_PROBE_HEADING),
                        Cp932ToUtf8(ZIZIridoroZev::GetErrorMessage(ERR_NO_RESPONSE)));
              op.Click(IDCANCEL);
            })
      .OnDialog(kTarget, [](Operator& op) {
        EXPECT_EQ(op.Text(resources::IDC_TARGET_ADDRESS), "127.0.0.1");
        op.Click(IDCANCEL);
      }, "target address dialog again");
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(s.Done()) << s.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
  EXPECT_EQ(app.TargetDialogRuns(), 2);
  EXPECT_FALSE(app.MainDialogRan());
  ExpectNoSharedObjects();
}

TEST_F(StartupTest, CancellingTheFirstDialogEndsTheProgram) {
  const std::string before = FileBytes();
  CDUZivEdezoApp app;
  Watchdog watchdog(ui_.Backend());
  Script s(ui_.Backend());
  s.OnDialog(kTarget, [](Operator& op) { op.PressKey(Key::Escape); }, "target address dialog");
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(s.Done()) << s.Failure();
  EXPECT_EQ(app.TargetDialogRuns(), 1);
  EXPECT_FALSE(app.MainDialogRan());
  EXPECT_EQ(FileBytes(), before);
  ExpectNoSharedObjects();
}

}  // namespace
}  // namespace dialogtest
