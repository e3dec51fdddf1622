// The main dialog against the simulated router, driven through the
// operator: the paths of a diagnosis run, what the operator sees on the
// way, the address history in the combo box, and a screenshot.

#include "app/diagnosis.h"
#include "control_watch.h"
#include "main_dialog_test_support.h"

namespace maintest {
namespace {


using resources::IDC_MAIN_ADDRESS;
using resources::IDC_MAIN_ADMIN_PASSWORD;
using resources::IDC_MAIN_EXECUTE;
using resources::IDC_MAIN_LOGIN_PASSWORD;
using resources::IDC_MAIN_PERCENT;
using resources::IDC_MAIN_PROGRESS;
using resources::IDC_MAIN_STATUS;

// Each write question is a verdict sentence followed by this resource text, so the tests compare
// against verdict + kQuestionTail rather than one fixed string.
const std::string kQuestionTail = StringText(resources::IDS_WRITE_QUESTION);

// Each memory read sends one "debug md/l 0x…" command, so this counts the reads the router
// received. A read that got no answer is still counted.
int Reads(const sim::Simulator& router) { return CountOf(router.ConsoleReceived(), "debug md/l 0x"); }

// ---------------------------------------------------------------- the bar

TEST_F(MainDialogTest, SoundRouterEndsInTheQuestionWithoutProblem) {
  // The default simulated router reports boot ROM 1.03, which is not one of the repaired versions
  // (1.04 and 1.10 in the test below). That is why this run goes through the whole diagnosis. The
  // assertion makes that precondition explicit.
  StartRouter(RouterConfig());
  ASSERT_EQ(sim_->State().bootRomVersion, "1.03");
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  Seen question;
  AcceptDeviceFound(s);
  Execute(s, "127.0.0.1");
  // Answering No to the question ends the run without a write. The recorded Seen keeps the box's
  // text, icon, buttons and the dialog's state at the moment the box was shown.
  RecordBox(s, dlg, question, IDNO, "question");
  // This callback runs once the dialog is ready again after the run. It checks that the status
  // line, bar and percent field still show the diagnosis's end rather than being reset.
  ExpectReadyAndExit(s, dlg, [&](Operator& op) {
    // The status line and the bar keep the end of the diagnosis.
    EXPECT_EQ(op.Text(IDC_MAIN_STATUS), "診断が完了しました。");
    EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), 100);
    EXPECT_EQ(op.Text(IDC_MAIN_PERCENT), "100");
    ASSERT_TRUE(op.Screenshot("screenshots/main_dialog.png"));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();

  EXPECT_EQ(question.text, "問題は検出されませんでした。" + kQuestionTail);
  EXPECT_EQ(question.icon, BoxIcon::Information);
  EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(question.status, "診断が完了しました。");
  EXPECT_EQ(question.progress, 100);
  EXPECT_EQ(question.percent, "100");
  // The console session is still open while the question waits. A Yes can then go on to the write
  // without connecting again.
  EXPECT_TRUE(question.established);
  // 64 reads from 0xfffa0600 on, 32 bytes apart.
  std::string received = sim_->ConsoleReceived();
  // Worked example of the addresses: 64 reads 0x20 apart start at 0xfffa0600, so the last is
  // 0xfffa0600 + 63 × 0x20 = 0xfffa0de0. The next address, 0xfffa0e00, must never be sent.
  EXPECT_EQ(Reads(*sim_), 64);
  EXPECT_NE(received.find("show environment\r"), std::string::npos);
  EXPECT_NE(received.find("debug md/l 0xfffa0600 c\r"), std::string::npos);
  EXPECT_NE(received.find("debug md/l 0xfffa0de0 c\r"), std::string::npos);
  EXPECT_EQ(received.find("debug md/l 0xfffa0e00"), std::string::npos);
  // No: the connection is closed and nothing is written.
  EXPECT_TRUE(AllConnectionsClosed(*sim_));
  // After No there is exactly one connection, and the tool closed it. No "tftp host" command went
  // out and no TFTP packet was seen, which shows that No wrote nothing.
  auto connections = sim_->Connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0].closedByClient);
  EXPECT_EQ(received.find("tftp host"), std::string::npos);
  EXPECT_TRUE(sim_->TftpPackets().empty());
  // The address used for the run is the normalised form of what was typed. Here that is the same
  // text.
  EXPECT_EQ(dlg.NormalisedAddress(), "127.0.0.1");
}

TEST_F(MainDialogTest, AbnormalRecordStopsTheDiagnosisAndWarns) {
  // An unknown code and a partly erased record at read 10 end alike.
  for (sim::AbnormalKind kind : {sim::AbnormalKind::kUnknownCode, sim::AbnormalKind::kPartlyErased}) {
    sim::SimConfig cfg = RouterConfig();
    // The abnormal record is read 10, counted from 0. Both kinds of damage must stop the diagnosis
    // at that same read.
    cfg.memory = sim::MemoryImage::kAbnormal;
    cfg.abnormalRecord = 10;
    cfg.abnormalKind = kind;
    StartRouter(cfg);
    CDUZivEdezoDlg dlg;
    Script s(ui_.Backend());
    Seen question;
    AcceptDeviceFound(s);
    Execute(s, "127.0.0.1");
    // Yes: the write takes over from step 3 and ends with box 208.
    RecordBox(s, dlg, question, IDYES, "question");
    // Whatever box ends the write is acknowledged with OK. Its text is not checked in this test.
    s.OnBox([](Operator& op) { op.Answer(IDOK); }, "box 208");
    ExpectReadyAndExit(s, dlg);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();

    EXPECT_EQ(question.text, "問題が検出されました。" + kQuestionTail);
    EXPECT_EQ(question.icon, BoxIcon::Exclamation);
    EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(question.progress, 15);
    EXPECT_EQ(question.percent, "15");
    EXPECT_EQ(question.status, "診断が完了しました。");
    // Record 10 is the eleventh read, at 0xfffa0600 + 10 × 0x20 = 0xfffa0740. The count of 11
    // shows that no read was sent after the abnormal record.
    EXPECT_EQ(Reads(*sim_), 11);
    EXPECT_NE(sim_->ConsoleReceived().find("debug md/l 0xfffa0740 c\r"), std::string::npos);
    // Each iteration stops and discards its router before the next kind starts a new one through
    // StartRouter.
    sim_->Stop();
    sim_.reset();
  }
}

// ---------------------------------------------------------------- the paths

TEST_F(MainDialogTest, AlreadyRepairedRouterIsNotDiagnosed) {
  // A version just above 1.03 and one with a two-digit minor part must both count as already
  // repaired.
  for (const char* version : {"1.04", "1.10"}) {
    sim::SimConfig cfg = RouterConfig();
    cfg.bootRomVersion = version;
    StartRouter(cfg);
    CDUZivEdezoDlg dlg;
    Script s(ui_.Backend());
    Seen box;
    AcceptDeviceFound(s);
    Execute(s, "127.0.0.1");
    // Box 209 is the only box of this path. It is acknowledged with OK, and no question follows.
    RecordBox(s, dlg, box, IDOK, "box 209");
    ExpectReadyAndExit(s, dlg);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << version << ": " << s.Failure();

    EXPECT_EQ(box.text,
              "このQTN5570はすでに対策済みです。\n本ダイアログを閉じ、「終了」をクリックしてアプリケーションを終了して"
              "ください。")
        << version;
    EXPECT_EQ(box.icon, BoxIcon::Information);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.progress, 100);
    EXPECT_EQ(box.percent, "100");
    EXPECT_EQ(box.status, "診断が完了しました。");
    // An already repaired router gets no memory reads at all, and the tool closes the single
    // connection itself.
    EXPECT_EQ(Reads(*sim_), 0) << version;
    EXPECT_TRUE(AllConnectionsClosed(*sim_));
    ASSERT_EQ(sim_->Connections().size(), 1u);
    EXPECT_TRUE(sim_->Connections()[0].closedByClient);
    sim_->Stop();
    sim_.reset();
  }
}

TEST_F(MainDialogTest, FailedConnectionShowsStatus251AndTheCode) {
  // `router` false means no simulator is started, so nothing listens on 127.0.0.1. `set` is null
  // for that case and is called only when `router` is true.
  struct Case {
    const char* name;
    bool router;
    std::function<void(sim::SimConfig&)> set;
    ErrorCode code;
  };
  const Case cases[] = {
      {"administrator busy", true, [](sim::SimConfig& c) { c.adminBusy = true; }, ERR_ADMIN_BUSY},
      {"login password", true, [](sim::SimConfig& c) { c.loginPassword = "secret"; }, ERR_LOGIN_PASSWORD},
      {"administrator password", true, [](sim::SimConfig& c) { c.adminPassword = "secret"; }, ERR_ADMIN_PASSWORD},
      {"another model", true, [](sim::SimConfig& c) { c.model = "QTN9000"; }, ERR_NOT_TARGET},
      {"silent router", true, [](sim::SimConfig& c) { c.silenceAfterInput = 0; }, ERR_NO_RESPONSE},
      {"no router", false, nullptr, ERR_NO_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.router) {
      sim::SimConfig cfg = RouterConfig();
      // This line is reached only for cases with a router. Calling the null `set` of the "no
      // router" case would throw std::bad_function_call.
      c.set(cfg);
      StartRouter(cfg);
    }
    CDUZivEdezoDlg dlg;
    Script s(ui_.Backend());
    Seen box;
    AcceptDeviceFound(s);
    Execute(s, "127.0.0.1");
    RecordBox(s, dlg, box, IDOK, "error box");
    // After a failed connection the status line keeps "connection failed" and the bar stays at 0
    // once the run has ended.
    ExpectReadyAndExit(s, dlg, [](Operator& op) {
      EXPECT_EQ(op.Text(IDC_MAIN_STATUS), "接続に失敗しました。");
      EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();
    EXPECT_EQ(box.text, ErrorText(c.code));
    EXPECT_EQ(box.icon, BoxIcon::Exclamation);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.status, "接続に失敗しました。");
    EXPECT_EQ(box.progress, 0);
    // The session was never established when the error box appeared.
    EXPECT_FALSE(box.established);
    if (c.router) {
      // The failed open leaves no connection behind.
      EXPECT_GE(sim_->Connections().size(), 1u);
      EXPECT_TRUE(AllConnectionsClosed(*sim_));
      // The failure happened before the version check, so "show environment" never reached the
      // router.
      EXPECT_EQ(sim_->ConsoleReceived().find("show environment"), std::string::npos);
      sim_->Stop();
      sim_.reset();
    }
  }
}

TEST_F(MainDialogTest, FailedReadEndsTheRunWithoutAVerdict) {
  struct Case {
    const char* name;
    std::function<void(sim::SimConfig&)> set;
    ErrorCode code;
    const char* status;  // the status line stays as it was
    int progress;
    int reads;  // sent, the unanswered one included
  };
  // Inputs are counted from 0. Silence after kFirstReadInput + 3 leaves reads 0 to 3 answered and
  // read 4 sent without an answer, so 5 reads in all. Dropping before kFirstReadInput + 20 still
  // counts read 20 as received, so 21 reads in all. For the version cases, silence after the input
  // before "show environment" or a drop before it leaves no read sent.
  const Case cases[] = {
      {"version: no answer", [](sim::SimConfig& c) { c.silenceAfterInput = kShowEnvironmentInput - 1; },
       ERR_NO_RESPONSE, "BootROMバージョンを確認しています...", 0, 0},
      {"version: connection dropped", [](sim::SimConfig& c) { c.dropBeforeInput = kShowEnvironmentInput; },
       ERR_SERVER_CLOSED, "BootROMバージョンを確認しています...", 0, 0},
      {"read 4: no answer", [](sim::SimConfig& c) { c.silenceAfterInput = kFirstReadInput + 3; }, ERR_NO_RESPONSE,
       "ルーターを診断しています...", 6, 5},
      {"read 20: connection dropped", [](sim::SimConfig& c) { c.dropBeforeInput = kFirstReadInput + 20; },
       ERR_SERVER_CLOSED, "ルーターを診断しています...", 31, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig cfg = RouterConfig();
    c.set(cfg);
    StartRouter(cfg);
    CDUZivEdezoDlg dlg;
    Script s(ui_.Backend());
    Seen box;
    AcceptDeviceFound(s);
    Execute(s, "127.0.0.1");
    RecordBox(s, dlg, box, IDOK, "error box");
    // The callback captures the case by reference. The status and progress a failed read leaves
    // behind must still be shown when the dialog is ready again.
    ExpectReadyAndExit(s, dlg, [&c](Operator& op) {
      EXPECT_EQ(op.Text(IDC_MAIN_STATUS), c.status);
      EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), c.progress);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();
    EXPECT_EQ(box.text, ErrorText(c.code));
    EXPECT_EQ(box.icon, BoxIcon::Exclamation);
    EXPECT_EQ(box.status, c.status);
    EXPECT_EQ(box.progress, c.progress);
    EXPECT_EQ(Reads(*sim_), c.reads);
    // Step 10 closed what the router had not closed itself.
    ASSERT_EQ(sim_->Connections().size(), 1u);
    EXPECT_TRUE(AllConnectionsClosed(*sim_));
    // The shared console object is no longer established after the failed run's cleanup.
    EXPECT_FALSE(g_console->IsEstablished());
    sim_->Stop();
    sim_.reset();
  }
}

// The router expects a 40-byte login password and a 10-byte administrator password. Those lengths
// must pass, while the refused inputs below never reach the router.
TEST_F(MainDialogTest, AddressAndPasswordsAreCheckedBeforeARun) {
  sim::SimConfig cfg = RouterConfig();
  cfg.loginPassword = std::string(40, 'l');
  cfg.adminPassword = std::string(10, 'a');
  StartRouter(cfg);
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  std::vector<std::string> refused;
  // refusedBox queues two steps. The first acknowledges the error box and checks its icon. The
  // second checks that no run began: the run is inactive, Execute is still enabled, and the router
  // has seen no console connection.
  auto refusedBox = [&](const char* what) {
    s.OnBox(
        [&](Operator& op) {
          refused.push_back(op.BoxText());
          EXPECT_EQ(op.BoxIconShown(), BoxIcon::Exclamation);
          op.Answer(IDOK);
        },
        what);
    s.When(
        std::string(what) + ": no run", [&](Operator& op) { return op.ActiveDialog() == &dlg; },
        [&](Operator& op) {
          EXPECT_FALSE(dlg.RunActive());
          EXPECT_TRUE(op.Enabled(IDC_MAIN_EXECUTE));
          EXPECT_EQ(sim_->State().consoleConnections, 0);
        });
  };
  AcceptDeviceFound(s);
  for (const char* address : {"192.168.100", "192.168.1.256", "192.168.1.1 ", "0.0.0.0", "255.255.255.255"}) {
    Execute(s, address);
    refusedBox(address);
  }
  // Both passwords are 33 bytes here and are refused. A 40-byte login password with a 10-byte
  // administrator password passes below, so the two fields do not share one length limit.
  Execute(s, "127.0.0.1", std::string(33, 'l'), std::string(33, 'a'));
  refusedBox("passwords 33 and 33");
  // 40 and 10 bytes pass; leading zeros are dropped from the address used.
  Execute(s, "127.000.000.001", std::string(40, 'l'), std::string(10, 'a'));
  Seen question;
  RecordBox(s, dlg, question, IDNO, "question");
  ExpectReadyAndExit(s, dlg);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();

  // The boxes must appear in the order the inputs were tried: five address refusals, then one
  // password refusal.
  std::vector<std::string> expected(5, ErrorText(ERR_BAD_ADDRESS));
  expected.push_back(ErrorText(ERR_BAD_PASSWORD));
  EXPECT_EQ(refused, expected);
  EXPECT_EQ(question.text, "問題は検出されませんでした。" + kQuestionTail);
  EXPECT_EQ(dlg.NormalisedAddress(), "127.0.0.1");
  // Only the final Execute opened a console connection, because every refused attempt stopped
  // before connecting.
  EXPECT_EQ(sim_->State().consoleConnections, 1);
}

// ---------------------------------------------------------------- during a run

TEST_F(MainDialogTest, OperatorInputDuringACommandIsDiscarded) {
  sim::SimConfig cfg = RouterConfig();
  // The line delay keeps each read waiting long enough for the "a read waits" step to catch the
  // console in WAIT_WAITING.
  cfg.lineDelayMs = 2;  // a few milliseconds per line: commands take a while
  StartRouter(cfg);
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  Execute(s, "127.0.0.1");
  bool queued = false;
  s.When(
      "a read waits",
      [&](Operator&) {
        // The step fires only while the diagnosis step is running and the console is waiting for
        // an answer. That is the moment when operator input must be thrown away.
        return dlg.StepNumber() == CDUZivEdezoDlg::STEP_DIAGNOSE && g_console->WaitStateValue() == WAIT_WAITING;
      },
      [&](Operator& op) {
        // The flag proves that the step ran. Without it, the later checks would also pass if no
        // input had been queued.
        queued = true;
        op.Type(IDC_MAIN_LOGIN_PASSWORD, "typed");
        op.Click(IDCANCEL);
        op.PressKey(Key::Escape);
        op.OpenSystemMenu();
        op.RequestClose();  // not input: reaches the dialog, which refuses it
      });
  Seen question;
  RecordBox(s, dlg, question, IDNO, "question");
  ExpectReadyAndExit(s, dlg, [&](Operator& op) {
    // The login password typed during the command never reached the field. A queued Escape, Cancel
    // or system-menu request left no menu open and no events pending.
    EXPECT_EQ(op.Text(IDC_MAIN_LOGIN_PASSWORD), "");
    EXPECT_FALSE(op.MenuOpen());
    EXPECT_EQ(op.PendingInputEvents(), 0u);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
  EXPECT_TRUE(queued);
  // The run went on to its end.
  EXPECT_EQ(Reads(*sim_), 64);
  EXPECT_EQ(question.text, "問題は検出されませんでした。" + kQuestionTail);
  // The discarded text was never sent to the router either.
  EXPECT_EQ(sim_->ConsoleReceived().find("typed"), std::string::npos);
}

TEST_F(MainDialogTest, CloseRequestsDuringARunAreRefused) {
  StartRouter(RouterConfig());
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [](Operator& op) { op.Type(IDC_MAIN_ADDRESS, "127.0.0.1"); });
  // Execute, and at once, before step 1 has disabled Exit, every way of
  // closing the window: the run has started and keeps the window open.
  s.When("execute and close", [](Operator&) { return true; }, [&](Operator&) {
    // SendMessage runs Execute synchronously inside this step. The close attempts therefore come
    // before step 1 has run, while Exit is still enabled (checked next), so only the run itself
    // can keep the window open.
    dlg.SendMessage(WM_COMMAND, MakeWParam(IDC_MAIN_EXECUTE, BN_CLICKED));
    ASSERT_TRUE(dlg.RunActive());
    EXPECT_TRUE(dlg.IsItemEnabled(IDCANCEL));
    dlg.SendMessage(WM_CLOSE);
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    dlg.SendMessage(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED));
    EXPECT_TRUE(dlg.IsOpen());
  });
  // While the question is open the run is still active (step 14).
  s.OnBox(
      [&](Operator&) {
        EXPECT_EQ(dlg.StepNumber(), CDUZivEdezoDlg::STEP_DIAGNOSE);
        // These are posted, not sent. The next step waits until the queue has delivered them with
        // the question still open, and only then answers No.
        dlg.PostMessage(WM_CLOSE);
        dlg.PostMessage(WM_SYSCOMMAND, SC_CLOSE);
      },
      "close requests at the question");
  s.When(
      "still asking", [&](Operator& op) { return op.BoxActive() && queue_.PostedCount() == 0; },
      [&](Operator& op) {
        EXPECT_TRUE(dlg.IsOpen());
        op.Answer(IDNO);
      });
  // After the run, the close box closes the dialog.
  s.When(
      "run ended", [&](Operator& op) { return op.ActiveDialog() == &dlg && !dlg.RunActive() && op.WaitCursorDepth() == 0; },
      [](Operator& op) { op.RequestClose(); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
  EXPECT_EQ(Reads(*sim_), 64);
  EXPECT_TRUE(AllConnectionsClosed(*sim_));
  ASSERT_EQ(sim_->Connections().size(), 1u);
  EXPECT_TRUE(sim_->Connections()[0].closedByClient);
}

TEST_F(MainDialogTest, FailureReportWhileIdleWithoutBit8000KeepsTheSession) {
  StartRouter(RouterConfig());
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  Execute(s, "127.0.0.1");
  Seen report, question;
  // A code of the router's own group, reported while the question is open
  // and no command waits: shown, the session stays open.
  s.OnBox(
      [&](Operator& op) {
        EXPECT_EQ(op.BoxText(), "問題は検出されませんでした。" + kQuestionTail);
        // The failure report is posted while the question box is open and not yet answered. The
        // next step sees the report box on top, and the question is answered No after the report
        // has been acknowledged.
        dlg.PostMessage(WM_TCP_NOTIFY, TCP_NOTIFY_FAILURE, ERR_ROUTER_STATUS);
      },
      "question, then a report");
  s.When(
      "report box",
      [&](Operator& op) { return op.BoxActive() && op.BoxText() == ErrorText(ERR_ROUTER_STATUS); },
      [&](Operator& op) {
        report.seen = true;
        report.icon = op.BoxIconShown();
        report.established = g_console->IsEstablished();
        op.Answer(IDOK);
      });
  RecordBox(s, dlg, question, IDNO, "question again");
  ExpectReadyAndExit(s, dlg);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
  EXPECT_TRUE(report.seen);
  EXPECT_EQ(report.icon, BoxIcon::Exclamation);
  // Both the report and the later question saw an established session. A report of this group,
  // arriving while no command waits, does not close the connection.
  EXPECT_TRUE(report.established);
  EXPECT_TRUE(question.established);
  // Closed by step 10 after "No", not before.
  EXPECT_TRUE(AllConnectionsClosed(*sim_));
  ASSERT_EQ(sim_->Connections().size(), 1u);
  EXPECT_TRUE(sim_->Connections()[0].closedByClient);
  // The connection ended only through the tool's own close after No, never from the router's side.
  EXPECT_FALSE(sim_->Connections()[0].closedByRouter);
}

TEST_F(MainDialogTest, FailureReportWhileIdleWithBit8000ClosesTheSessionFirst) {
  // The router answers the last read and then drops the connection: the
  // report arrives after the command has completed, while no command waits.
  sim::SimConfig cfg = RouterConfig();
  // Input kFirstReadInput + 63 is the 64th and last read. The router answers it, then drops, so
  // every read completes before the drop.
  cfg.dropAfterInput = kFirstReadInput + 63;
  StartRouter(cfg);
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  Execute(s, "127.0.0.1");
  Seen dropped, question;
  s.When(
      "dropped box",
      [&](Operator& op) { return op.BoxActive() && op.BoxText() == ErrorText(ERR_SERVER_CLOSED); },
      [&](Operator& op) {
        dropped.seen = true;
        dropped.icon = op.BoxIconShown();
        dropped.established = g_console->IsEstablished();
        op.Answer(IDOK);
      });
  RecordBox(s, dlg, question, IDNO, "question");
  ExpectReadyAndExit(s, dlg);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
  EXPECT_TRUE(dropped.seen);
  EXPECT_EQ(dropped.icon, BoxIcon::Exclamation);
  // When the dropped box is shown, the console is already down: the session was closed before the
  // report was displayed.
  EXPECT_FALSE(dropped.established);
  // The verdict was complete before the drop: the question is still asked.
  EXPECT_EQ(question.text, "問題は検出されませんでした。" + kQuestionTail);
  EXPECT_EQ(Reads(*sim_), 64);
  ASSERT_EQ(sim_->Connections().size(), 1u);
  // The single connection was ended by the router, not by the tool.
  EXPECT_TRUE(sim_->Connections()[0].closedByRouter);
}

// ---------------------------------------------------------------- the window

// The status line, the percent field and the bar each have their own
// setters, and nothing else writes them: whatever the order of the calls,
// the last one for a control is what it shows.
TEST_F(MainDialogTest, EachSetterWritesOnlyItsOwnControlInAnyOrder) {
  const std::string diagnosing = StringText(resources::IDS_DIAGNOSING);
  const std::string connecting = StringText(resources::IDS_CONNECTING);
  // Status texts set by index come from StatusText and are converted to UTF-8 for comparison with
  // what the control shows.
  const std::string sending = Utf8(CDUZivEdezoDlg::StatusText(TS_SENDING));
  const std::string failed = Utf8(CDUZivEdezoDlg::StatusText(TS_FAILED));
  struct Case {
    const char* name;
    std::function<void(CDUZivEdezoDlg&)> calls;
    std::string status;
    int statusIndex;
    int progress;
  };
  const Case cases[] = {
      {"direct status, then progress",
       [](CDUZivEdezoDlg& d) {
         d.ShowStatus(resources::IDS_DIAGNOSING);
         d.SetProgress(40);
       },
       diagnosing, TS_IDLE, 40},
      {"progress, then direct status",
       [](CDUZivEdezoDlg& d) {
         d.SetProgress(40);
         d.ShowStatus(resources::IDS_DIAGNOSING);
       },
       diagnosing, TS_IDLE, 40},
      {"direct status, then a push of the inputs",
       [](CDUZivEdezoDlg& d) {
         d.SetProgress(12);
         d.ShowStatus(resources::IDS_CONNECTING);
         // Pushing the dialog's data to its controls must not overwrite the status line or the
         // bar.
         d.UpdateData(false);
       },
       connecting, TS_IDLE, 12},
      {"status index, then progress",
       [](CDUZivEdezoDlg& d) {
         d.SetStatusIndex(TS_SENDING);
         d.SetProgress(15);
       },
       sending, TS_SENDING, 15},
      {"progress, then status index",
       [](CDUZivEdezoDlg& d) {
         d.SetProgress(15);
         d.SetStatusIndex(TS_SENDING);
       },
       sending, TS_SENDING, 15},
      {"direct status, then status index",
       [](CDUZivEdezoDlg& d) {
         // The progress stays at the 0 set by the per-case reset. Setting a status index does not
         // touch the bar.
         d.ShowStatus(resources::IDS_DIAGNOSING);
         d.SetStatusIndex(TS_FAILED);
       },
       failed, TS_FAILED, 0},
      {"status index, then direct status: the index stays",
       [](CDUZivEdezoDlg& d) {
         // A direct status text replaces what the line shows, but StatusIndex still reports
         // TS_FAILED.
         d.SetStatusIndex(TS_FAILED);
         d.SetProgress(30);
         d.ShowStatus(resources::IDS_CONNECTING);
       },
       connecting, TS_FAILED, 30},
      {"inputs disabled and enabled",
       [](CDUZivEdezoDlg& d) {
         d.ShowStatus(resources::IDS_DIAGNOSING);
         d.SetProgress(7);
         d.EnableInputs(false);
         d.EnableInputs(true);
       },
       diagnosing, TS_IDLE, 7},
  };
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [&](Operator& op) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Every case starts from index TS_IDLE and progress 0. This makes the expected values
      // independent of the case before, and is where the 0 of the "direct status, then status
      // index" case comes from.
      dlg.SetStatusIndex(TS_IDLE);
      dlg.SetProgress(0);
      c.calls(dlg);
      EXPECT_EQ(op.Text(IDC_MAIN_STATUS), c.status);
      EXPECT_EQ(dlg.StatusIndex(), c.statusIndex);
      EXPECT_EQ(op.Text(IDC_MAIN_PERCENT), std::to_string(c.progress));
      EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), c.progress);
      EXPECT_EQ(dlg.ProgressValue(), c.progress);
      // The inputs keep what they had.
      EXPECT_EQ(op.Text(IDC_MAIN_ADDRESS), "192.168.100.1");
      EXPECT_TRUE(op.Enabled(IDC_MAIN_EXECUTE));
    }
    op.Click(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
}

// Along a whole diagnosis the status line goes from one text to the next
// and never back to an older one while the bar moves.
TEST_F(MainDialogTest, TheStatusLineOfARunNeverFallsBack) {
  StartRouter(RouterConfig());
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  std::vector<std::string> statuses;
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [&](Operator& op) {
    // Every text written to the status line is recorded. The run must produce exactly the four
    // texts below in order, so a repeat or a fallback to an earlier text fails the comparison.
    ASSERT_TRUE(apptest::WatchText(dlg, IDC_MAIN_STATUS, [&statuses](const std::string& t) { statuses.push_back(t); }));
    op.Type(IDC_MAIN_ADDRESS, "127.0.0.1");
    op.Click(IDC_MAIN_EXECUTE);
  });
  s.OnBox([](Operator& op) { op.Answer(IDNO); }, "question");
  ExpectReadyAndExit(s, dlg);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
  EXPECT_EQ(statuses, (std::vector<std::string>{StringText(resources::IDS_CONNECTING),
                                                 StringText(resources::IDS_CHECKING_BOOTROM),
                                                 StringText(resources::IDS_DIAGNOSING),
                                                 StringText(resources::IDS_DIAGNOSIS_DONE)}));
}

TEST_F(MainDialogTest, HistoryFillsTheListAndTheAddressField) {
  AddressHistory h;
  // Entries 0 and 1 form the list. The separate last-address slot names which of them is shown,
  // and it is not a list entry of its own.
  h[0] = "192.168.1.1";
  h[1] = "10.0.0.2";
  h[kLastAddressEntry] = "10.0.0.2";
  WriteHistory(h);
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    ASSERT_EQ(d.ComboCount(IDC_MAIN_ADDRESS), 2);
    EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 0), "192.168.1.1");
    EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 1), "10.0.0.2");
    EXPECT_EQ(op.Text(IDC_MAIN_ADDRESS), "10.0.0.2");
    // The last address matches entry 1, so that entry is the one selected.
    EXPECT_EQ(d.ComboGetCurSel(IDC_MAIN_ADDRESS), 1);
    EXPECT_FALSE(dlg.HasPlaceholder());
    EXPECT_TRUE(op.Enabled(IDC_MAIN_EXECUTE));
    EXPECT_EQ(d.DefaultId(), IDC_MAIN_EXECUTE);
    EXPECT_EQ(op.Focused(), IDC_MAIN_ADDRESS);
    EXPECT_EQ(op.Text(resources::IDC_MAIN_LOGIN_LABEL), "ログインパスワード");
    EXPECT_EQ(op.Text(IDC_MAIN_STATUS), "");
    EXPECT_EQ(op.Text(IDC_MAIN_PERCENT), "0");
    EXPECT_EQ(op.Progress(IDC_MAIN_PROGRESS), 0);
    EXPECT_TRUE(op.Visible(resources::IDC_MAIN_ADMIN_LABEL));
    EXPECT_TRUE(op.Visible(IDC_MAIN_ADMIN_PASSWORD));
    // Choosing entry 0 must change the field's text. The next step checks it.
    op.ChooseComboEntry(IDC_MAIN_ADDRESS, 0);
  });
  s.When("chosen", [](Operator&) { return true; }, [&](Operator& op) {
    EXPECT_EQ(op.Text(IDC_MAIN_ADDRESS), "192.168.1.1");
    op.Click(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
}

TEST_F(MainDialogTest, EmptyHistoryGivesThePlaceholderAndExecuteFollowsTheAddress) {
  WriteHistory(AddressHistory{});
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    // With no history, the list holds one empty placeholder entry and Execute stays disabled until
    // an address is typed.
    ASSERT_EQ(d.ComboCount(IDC_MAIN_ADDRESS), 1);
    EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 0), "");
    EXPECT_TRUE(dlg.HasPlaceholder());
    EXPECT_EQ(op.Text(IDC_MAIN_ADDRESS), "");
    EXPECT_FALSE(op.Enabled(IDC_MAIN_EXECUTE));
    op.Type(IDC_MAIN_ADDRESS, "1");
  });
  s.When("typed", [](Operator&) { return true; }, [&](Operator& op) {
    EXPECT_TRUE(op.Enabled(IDC_MAIN_EXECUTE));
    // Passwords never change Execute.
    op.Type(IDC_MAIN_LOGIN_PASSWORD, "x");
    // The password typed just before did not change Execute. Clearing the address disables Execute
    // again.
    op.Type(IDC_MAIN_ADDRESS, "");
  });
  s.When("cleared", [](Operator&) { return true; }, [&](Operator& op) {
    EXPECT_FALSE(op.Enabled(IDC_MAIN_EXECUTE));
    op.Type(IDC_MAIN_ADMIN_PASSWORD, "y");
  });
  s.When("password typed", [](Operator&) { return true; }, [&](Operator& op) {
    EXPECT_FALSE(op.Enabled(IDC_MAIN_EXECUTE));
    op.Click(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
  // Nothing was remembered: the file is as it was.
  EXPECT_EQ(FileHistory(), AddressHistory{});
}

TEST_F(MainDialogTest, RememberedAddressReplacesThePlaceholderAndReachesTheFile) {
  WriteHistory(AddressHistory{});
  StartRouter(RouterConfig());
  {
    CDUZivEdezoDlg dlg;
    Script s(ui_.Backend());
    AcceptDeviceFound(s);
    Execute(s, "127.0.0.1");
    s.OnBox([](Operator& op) { op.Answer(IDNO); }, "question");
    ExpectReadyAndExit(s, dlg, [&](Operator& op) {
      // What the write does after a success.
      dlg.RememberAddress();
      Dialog& d = *op.ActiveDialog();
      ASSERT_EQ(d.ComboCount(IDC_MAIN_ADDRESS), 1);
      EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 0), "127.0.0.1");
      EXPECT_FALSE(dlg.HasPlaceholder());
      EXPECT_EQ(dlg.LastAddress(), "127.0.0.1");
      // Again: already in the list.
      dlg.RememberAddress();
      EXPECT_EQ(d.ComboCount(IDC_MAIN_ADDRESS), 1);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();
  }
  AddressHistory expected;
  expected[0] = "127.0.0.1";
  expected[kLastAddressEntry] = "127.0.0.1";
  EXPECT_EQ(FileHistory(), expected);
}

TEST_F(MainDialogTest, FullHistoryDropsTheOldestAddress) {
  AddressHistory h;
  for (int i = 0; i < 10; ++i) h[static_cast<std::size_t>(i)] = "10.0.0." + std::to_string(i + 1);
  h[kLastAddressEntry] = "10.0.0.10";
  WriteHistory(h);
  StartRouter(RouterConfig());
  {
    CDUZivEdezoDlg dlg;
    Script s(ui_.Backend());
    AcceptDeviceFound(s);
    Execute(s, "127.0.0.1");
    s.OnBox([](Operator& op) { op.Answer(IDNO); }, "question");
    ExpectReadyAndExit(s, dlg, [&](Operator& op) {
      dlg.RememberAddress();
      Dialog& d = *op.ActiveDialog();
      ASSERT_EQ(d.ComboCount(IDC_MAIN_ADDRESS), 10);
      EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 0), "10.0.0.2");
      EXPECT_EQ(d.ComboGetString(IDC_MAIN_ADDRESS, 9), "127.0.0.1");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_TRUE(s.Done()) << s.Failure();
  }
  AddressHistory expected;
  for (int i = 0; i < 9; ++i) expected[static_cast<std::size_t>(i)] = "10.0.0." + std::to_string(i + 2);
  expected[9] = "127.0.0.1";
  expected[kLastAddressEntry] = "127.0.0.1";
  EXPECT_EQ(FileHistory(), expected);
}

// The about item ends the window menu (the system menu on Windows; on Qt a
// context menu that holds only it), after a separator.
TEST_F(MainDialogTest, SystemMenuOpensTheAboutBox) {
  const std::string item = "バージョン情報 (QTN5570 対策ツール) (&A)...";
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [](Operator& op) { op.OpenSystemMenu(); });
  s.When("menu", [](Operator& op) { return op.MenuOpen(); }, [&item](Operator& op) {
    const std::vector<std::string> entries = op.MenuEntries();
    ASSERT_GE(entries.size(), 2u);
    // On Qt the menu holds only the separator and the item. Other backends may list system entries
    // before them.
    if (std::string(TestUi::Name()) == "qt") {
      EXPECT_EQ(entries.size(), 2u) << "the context menu holds the item alone";
    }
    // The about item must be last and come right after a separator.
    EXPECT_EQ(entries[entries.size() - 2], "-");
    EXPECT_EQ(entries.back(), item);
    EXPECT_TRUE(op.ChooseMenuEntry(item));
  });
  s.OnDialog(resources::IDD_ABOUT, [](Operator& op) { op.Click(IDOK); }, "about box");
  s.OnDialog(resources::IDD_MAIN, [](Operator& op) { op.Click(IDCANCEL); }, "back");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
}

// The dialog's lifetime bounds the shared objects. They exist with the transfer idle while it
// lives, and all three are null again after it is destroyed. The settings file lies in the
// fixture's directory under kHistoryFileName.
TEST_F(MainDialogTest, SharedObjectsLiveAsLongAsTheDialog) {
  {
    CDUZivEdezoDlg dlg;
    EXPECT_NE(g_settings, nullptr);
    EXPECT_NE(g_console, nullptr);
    EXPECT_NE(g_transfer, nullptr);
    EXPECT_EQ(g_transfer->GetState(), TS_IDLE);
    EXPECT_EQ(g_settings->FilePath(), dir_ / kHistoryFileName);
  }
  EXPECT_EQ(g_settings, nullptr);
  EXPECT_EQ(g_console, nullptr);
  EXPECT_EQ(g_transfer, nullptr);
}

}  // namespace
}  // namespace maintest
