// Dialogs from templates on the build's backend: the controls, the
// operator's input through the queue, data exchange, the window menu, and
// the dialog's loop.

#include "tests/support/dropping_loop.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

using DialogTest = UiTest;

TEST_F(DialogTest, TextsClicksTypingAndAccessKeysReachTheDialogThroughTheQueue) {
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    EXPECT_EQ(op.Caption(), "テスト ダイアログ");
    EXPECT_EQ(op.Text(kLabel), "アドレス");
    EXPECT_EQ(op.Text(kRun), "実行(&T)");
    EXPECT_EQ(op.ActiveDialog()->DefaultId(), kOk);
    // The focus on the first tab stop.
    EXPECT_EQ(op.Focused(), kCombo);
    EXPECT_TRUE(op.Click(kRun));
    // Only queued so far: the click waits for the queue.
    EXPECT_TRUE(dlg.commands.empty());
    // The press and the release.
    EXPECT_EQ(op.PendingInputEvents(), 2u);
  });
  script.When("typing", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    EXPECT_EQ(op.PendingInputEvents(), 0u);
    dlg.commands.clear();
    op.Type(kName, "ab名前");
    op.Type(kCombo, "1.2");
  });
  script.When("replacing", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kName), "ab名前");
    EXPECT_EQ(op.Text(kCombo), "1.2");
    // One change per character typed.
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kName, EN_CHANGE},
                                                  {kName, EN_CHANGE},
                                                  {kName, EN_CHANGE},
                                                  {kName, EN_CHANGE},
                                                  {kCombo, CBN_EDITCHANGE},
                                                  {kCombo, CBN_EDITCHANGE},
                                                  {kCombo, CBN_EDITCHANGE}}));
    op.Type(kName, "xyz");
    op.Type(kCombo, "4", false);
  });
  script.When("access key", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kName), "xyz");
    EXPECT_EQ(op.Text(kCombo), "1.24");
    dlg.commands.clear();
    // The program's own changes notify nothing.
    op.ActiveDialog()->SetItemText(kName, Sjis("日本語の名前"));
    op.ActiveDialog()->SetItemText(kCombo, "10.0.0.1");
    op.ActiveDialog()->SetProgressPos(kProgress, 40);
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(op.Progress(kProgress), 40);
    op.PressAccessKey('t');
  });
  script.When("a disabled button", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    dlg.commands.clear();
    op.ActiveDialog()->EnableItem(kRun, false);
    EXPECT_FALSE(op.Enabled(kRun));
    op.Click(kRun);
    op.PressAccessKey('t');
    op.PressAccessKey('T');
  });
  script.When("enter", Always(), [&](Operator& op) {
    EXPECT_TRUE(dlg.commands.empty());
    // Enter in an edit field: the default button.
    op.Click(kName);
    op.PressKey(Key::Enter);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.commands, (std::vector<Command>{{kOk, BN_CLICKED}}));
  // OnOK pulled the controls into the members.
  EXPECT_EQ(dlg.name, Sjis("日本語の名前"));
  EXPECT_EQ(dlg.address, "10.0.0.1");
  EXPECT_FALSE(dlg.IsOpen());
}

TEST_F(DialogTest, TabOrderShiftTabEnterOnAFocusedButtonAndEscape) {
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  // Tab stops in template order: combo, name, password, run, ok, cancel,
  // then round to the combo.
  script.OnDialog(kTemplateId, [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kCombo);
    op.PressKey(Key::Tab);
  });
  script.When("tab", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kName);
    op.PressKey(Key::Tab);
    op.PressKey(Key::Tab);
  });
  script.When("shift tab", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kRun);
    op.PressKey(Key::Tab, Modifier::Shift);
  });
  script.When("enter on a button", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kPassword);
    // Enter on a focused button presses that button, not the default one.
    op.PressKey(Key::Tab);
    op.PressKey(Key::Enter);
  });
  script.When("round", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    EXPECT_EQ(op.Focused(), kRun);
    for (int i = 0; i < 3; ++i) op.PressKey(Key::Tab);
  });
  script.When("back round", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kCombo);
    op.PressKey(Key::Tab, Modifier::Shift);
  });
  script.When("escape", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kCancel);
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}, {kCancel, BN_CLICKED}}));
}

TEST_F(DialogTest, EnterOnAFocusedButtonEscapeAndTheCloseBox) {
  TestDialog dlg(queue_);
  dlg.onCommand = [](TestDialog& d, int id, unsigned) {
    if (id == kRun) d.EnableItem(kCancel, false);
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    op.ActiveDialog()->SetFocusTo(kRun);
    op.PressKey(Key::Enter);  // the focused button, not the default one
  });
  script.When("escape with cancel disabled", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    EXPECT_FALSE(op.Enabled(kCancel));
    op.PressKey(Key::Escape);
    op.RequestClose();
    op.PressAccessKey('E');
  });
  script.When("close box", Always(), [&](Operator& op) {
    // Nothing: the cancel button is disabled.
    EXPECT_EQ(dlg.commands.size(), 1u);
    EXPECT_EQ(op.ActiveTemplateId(), kTemplateId);
    op.ActiveDialog()->EnableItem(kCancel, true);
    op.RequestClose();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}, {kCancel, BN_CLICKED}}));

  TestDialog second(queue_);
  Script escape(ui_.Backend());
  escape.OnDialog(kTemplateId, [](Operator& op) { op.PressKey(Key::Escape); });
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  EXPECT_EQ(second.commands, (std::vector<Command>{{kCancel, BN_CLICKED}}));
}

using testsupport::DroppingLoop;

TEST_F(DialogTest, InputArrivingWhileANestedLoopDropsInputIsLost) {
  TestDialog dlg(queue_);
  DroppingLoop loop(queue_);
  bool loopEnded = false;
  dlg.onAppMessage = [&](TestDialog&, WParam) {
    loop.Run(300);
    loopEnded = true;
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    // The application message comes first (posted before input) and waits
    // in the dropping loop; the click and the keys arrive meanwhile.
    dlg.PostMessage(WM_USER + 1, 7);
    op.Click(kRun);
    op.Type(kName, "lost");
  });
  script.When("after the loop", [&](Operator&) { return loopEnded; }, [&](Operator& op) {
    EXPECT_EQ(dlg.appMessages, (std::vector<WParam>{7}));
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(op.Text(kName), "");
    EXPECT_EQ(op.PendingInputEvents(), 0u);
    op.Click(kRun);
  });
  script.When("a click that counts", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  // Two clicks on the button and one on the edit field, and the keys.
  auto count = [&](unsigned msg) { return std::count(loop.dropped.begin(), loop.dropped.end(), msg); };
  EXPECT_EQ(count(WM_LBUTTONDOWN), 2);
  EXPECT_EQ(count(WM_LBUTTONUP), 2);
  EXPECT_GE(count(WM_KEYDOWN), 5);
}

TEST_F(DialogTest, DataExchangeSelectsOnlyTheEqualEntry) {
  struct Row {
    const char* member;
    int selected;          // -1: no entry equals it
    const char* shown;     // the edit field afterwards
  };
  const Row rows[] = {
      {"10.0.0.1", 1, "10.0.0.1"},    // an earlier entry that only begins with it is not taken
      {"192.168.1", -1, "192.168.1"},  // a prefix of an entry stays as it is
      {"ABC.EXAMPLE", 3, "abc.example"},  // case ignored
      {"172.16.0.1", -1, "172.16.0.1"},
      {"192.168.100.1", 2, "192.168.100.1"},
  };
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    for (const char* entry : {"10.0.0.12", "10.0.0.1", "192.168.100.1", "abc.example"}) d.ComboAddString(kCombo, entry);
    // Adding selects nothing and leaves the edit field alone.
    EXPECT_EQ(d.ComboGetCurSel(kCombo), -1);
    EXPECT_EQ(d.GetItemText(kCombo), "");
    EXPECT_EQ(d.ComboCount(kCombo), 4);
    for (const Row& row : rows) {
      d.ComboSetCurSel(kCombo, -1);
      dlg.address = row.member;
      d.UpdateData(false);
      EXPECT_EQ(d.ComboGetCurSel(kCombo), row.selected) << row.member;
      EXPECT_EQ(d.GetItemText(kCombo), row.shown) << row.member;
      dlg.address.clear();
      d.UpdateData(true);
      EXPECT_EQ(dlg.address, row.shown) << row.member;
    }
    // Texts travel in code page 932; multi-line fields keep CR LF line ends.
    dlg.status = Sjis("接続しています...");
    dlg.percent = "42";
    d.UpdateData(false);
    EXPECT_EQ(op.Text(kStatus), "接続しています...");
    EXPECT_EQ(op.Text(kPercent), "42");
    d.SetItemText(kNotes, Sjis("以下を確認して\r\n\r\n・ケーブル"));
    EXPECT_EQ(d.GetItemText(kNotes), Sjis("以下を確認して\r\n\r\n・ケーブル"));
    // Deleting and emptying.
    EXPECT_TRUE(d.ComboDeleteString(kCombo, 0));
    EXPECT_EQ(d.ComboGetString(kCombo, 0), "10.0.0.1");
    EXPECT_EQ(d.GetItemText(kCombo), "192.168.100.1");
    d.ComboResetContent(kCombo);
    EXPECT_EQ(d.ComboCount(kCombo), 0);
    EXPECT_EQ(d.GetItemText(kCombo), "");
    // An empty list: the push puts the text into the edit field.
    dlg.address = "1.2.3.4";
    d.UpdateData(false);
    EXPECT_EQ(d.GetItemText(kCombo), "1.2.3.4");
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(dlg.commands.empty());
}

TEST_F(DialogTest, ChoosingAListEntryWithTheKeysReportsTheSelectionChange) {
  TestDialog dlg(queue_);
  dlg.onInit = [](TestDialog& d) {
    d.ComboAddString(kCombo, "192.168.100.1");
    d.ComboAddString(kCombo, "10.1.2.3");
    d.ComboAddString(kCombo, "172.16.5.5");
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) { EXPECT_TRUE(op.ChooseComboEntry(kCombo, 1)); });
  script.When("chosen", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kCombo), "10.1.2.3");
    EXPECT_EQ(op.ActiveDialog()->ComboGetCurSel(kCombo), 1);
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back(), (Command{kCombo, CBN_SELCHANGE}));
    EXPECT_TRUE(op.ChooseComboEntry(kCombo, 2));
  });
  script.When("chosen again", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kCombo), "172.16.5.5");
    EXPECT_EQ(op.ActiveDialog()->ComboGetCurSel(kCombo), 2);
    op.Click(kOk);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.address, "172.16.5.5");
  // One change per step through the list: -1 -> 0 -> 1, then 1 -> 2.
  EXPECT_EQ(std::count(dlg.commands.begin(), dlg.commands.end(), Command{kCombo, CBN_SELCHANGE}), 3);
}

TEST_F(DialogTest, TheWindowMenuOffersTheItemAsASystemCommand) {
  const std::string item = Sjis("バージョン情報 (テスト) (&A)...");
  TestDialog dlg(queue_);
  dlg.onInit = [&](TestDialog& d) { EXPECT_TRUE(d.SetSystemMenuItem(item, 0x10)); };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) {
    EXPECT_FALSE(op.MenuOpen());
    EXPECT_TRUE(op.OpenSystemMenu());
  });
  script.When("the menu", [](Operator& op) { return op.MenuOpen(); }, [&](Operator& op) {
    // As the item is appended to a system menu: a separator, then the item
    // (on Windows after the system's own entries; Qt's context menu holds
    // only the program's).
    std::vector<std::string> entries = op.MenuEntries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2], "-");
    EXPECT_EQ(entries.back(), "バージョン情報 (テスト) (&A)...");
    if (OnQt()) {
      EXPECT_EQ(entries.size(), 2u);
    }
    // The queue is served while the menu is open.
    dlg.PostMessage(WM_USER + 1, 3);
  });
  script.When("served meanwhile", [&](Operator&) { return dlg.appMessages.size() == 1; }, [&](Operator& op) {
    EXPECT_TRUE(op.MenuOpen());
    EXPECT_TRUE(op.ChooseMenuEntry("バージョン情報 (テスト) (&A)..."));
  });
  script.When("system command", [&](Operator& op) { return !dlg.sysCommands.empty() && !op.MenuOpen(); },
              [&](Operator& op) {
                EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{0x10}));
                op.PressKey(Key::Escape);
              });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{0x10}));
  // Closing the menu is no close request of the dialog.
  EXPECT_EQ(dlg.commands, (std::vector<Command>{{kCancel, BN_CLICKED}}));

  // Without a system menu there is no item to offer.
  TestDialog plain(queue_, TestTemplate(DS_VISIBLE));
  plain.onInit = [&](TestDialog& d) { EXPECT_FALSE(d.SetSystemMenuItem(item, 0x10)); };
  Script none(ui_.Backend());
  none.OnDialog(kTemplateId, [](Operator& op) { op.OpenSystemMenu(); });
  none.When("no menu", Always(), [](Operator& op) {
    EXPECT_FALSE(op.MenuOpen());
    op.ActiveDialog()->EndDialog(3);
  });
  EXPECT_EQ(plain.DoModal(), 3);
  EXPECT_TRUE(none.Done()) << none.Failure();
  EXPECT_TRUE(plain.sysCommands.empty());
}

TEST_F(DialogTest, MessagesAndTimersOfTheDialogWindowEndWithIt) {
  TestDialog dlg(queue_);
  int ticks = 0;
  dlg.onInit = [](TestDialog& d) {
    d.SetTimer(2, 20);
    d.BeginWaitCursor();
  };
  dlg.onAppMessage = [&](TestDialog& d, WParam w) {
    if (w == 1) {
      d.PostMessage(WM_USER + 1, 2);  // still queued when the dialog ends
      d.EndDialog(5);
    }
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    op.ActiveDialog()->EndWaitCursor();
    EXPECT_EQ(op.WaitCursorDepth(), 0);
  });
  // The dialog's own timer keeps firing while it runs.
  script.When("timer", [&](Operator&) { return queue_.HasTimer(&dlg, 2); }, [&](Operator&) {
    ++ticks;
    dlg.PostMessage(WM_USER + 1, 1);
  });
  EXPECT_EQ(dlg.DoModal(), 5);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(dlg.appMessages, (std::vector<WParam>{1}));
  EXPECT_FALSE(queue_.HasTimer(&dlg, 2));
  EXPECT_EQ(queue_.PostedCount(), 0u);
}

TEST_F(DialogTest, EndingInOnInitDialogAndAQuitRequest) {
  TestDialog early(queue_);
  early.onInit = [](TestDialog& d) { d.EndDialog(9); };
  EXPECT_EQ(early.DoModal(), 9);

  TestDialog quit(queue_);
  quit.onInit = [&](TestDialog&) { queue_.PostQuit(4); };
  EXPECT_EQ(quit.DoModal(), -1);
  // The quit request stays for the outer loop.
  Message m;
  ASSERT_TRUE(queue_.Peek(m, MessageQueue::Remove::Yes));
  EXPECT_EQ(m.msg, WM_QUIT);
  EXPECT_EQ(m.wParam, 4u);
}

TEST_F(DialogTest, AScriptStepThatNeverComesFailsInsteadOfHanging) {
  TestDialog dlg(queue_);
  Script script(ui_.Backend(), 300);
  std::string reported;
  script.SetFailureHandler([&](const std::string& what) { reported = what; });
  script.OnDialog(12345, [](Operator&) {}, "a dialog that never opens");
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_TRUE(script.Failed());
  EXPECT_NE(reported.find("a dialog that never opens"), std::string::npos);
  EXPECT_NE(reported.find("active: dialog 500"), std::string::npos);
  Message m;
  ASSERT_TRUE(queue_.Peek(m, MessageQueue::Remove::Yes));
  EXPECT_EQ(m.msg, WM_QUIT);
}

}  // namespace
}  // namespace uitest
