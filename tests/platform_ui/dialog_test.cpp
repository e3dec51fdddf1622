// Dialogs from templates: the controls, the layout, the operator's input
// through the queue, data exchange, the context menu.

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include "tests/support/dropping_loop.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

struct Command {
  int id;
  unsigned code;
  bool operator==(const Command&) const = default;
};

class TestDialog : public Dialog {
 public:
  explicit TestDialog(MessageQueue& queue, const DialogTemplate& tmpl = TestTemplate()) : Dialog(tmpl, queue) {}

  std::string address, name, password, status, percent;
  std::vector<Command> commands;
  std::vector<unsigned> sysCommands;
  std::vector<WParam> appMessages;
  std::function<void(TestDialog&)> onInit;
  std::function<void(TestDialog&, int, unsigned)> onCommand;
  std::function<void(TestDialog&, WParam)> onAppMessage;

 protected:
  bool OnInitDialog() override {
    bool r = Dialog::OnInitDialog();
    if (onInit) onInit(*this);
    return r;
  }
  void DoDataExchange(DataExchange& dx) override {
    dx.Text(kCombo, address);
    dx.Text(kName, name);
    dx.Text(kPassword, password);
    dx.Text(kStatus, status);
    dx.Text(kPercent, percent);
  }
  void OnCommand(int id, unsigned code) override {
    commands.push_back({id, code});
    if (onCommand) onCommand(*this, id, code);
    Dialog::OnCommand(id, code);
  }
  void OnSysCommand(unsigned id) override {
    sysCommands.push_back(id);
    Dialog::OnSysCommand(id);
  }
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg == WM_USER + 1) {
      appMessages.push_back(wParam);
      if (onAppMessage) onAppMessage(*this, wParam);
      return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
  }
};

using DialogTest = UiTest;

TEST_F(DialogTest, TemplateBecomesControlsWithIdsKindsAndGeometry) {
  RegisterIcon(kIconId, DrawToolIcon());
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  QWidget* top = nullptr;
  script.OnDialog(kTemplateId, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    top = QtWidgetOf(d);
    EXPECT_EQ(op.Caption(), "テスト ダイアログ");
    EXPECT_EQ(QFontInfo(top->font()).family(), "IPAPGothic");
    QSize base = BaseUnits(top->font());
    EXPECT_GT(base.width(), 3);
    EXPECT_GE(base.height(), 11);
    EXPECT_EQ(top->size(), QSize((220 * base.width() + 2) / 4, (170 * base.height() + 4) / 8));
    // Every control where its dialog units put it.
    for (const ControlTemplate& c : d.Template().controls) {
      if (c.id == kUnaddressedId || c.kind == ControlKind::ComboBox || c.kind == ControlKind::StaticIcon) continue;
      QRect expected = MapDialogRect(QRect(c.x, c.y, c.width, c.height), base);
      EXPECT_EQ(QtItemWidget(d, c.id)->geometry(), expected) << c.id;
    }
    EXPECT_EQ(QtItemWidget(d, kCombo)->x(), (80 * base.width() + 2) / 4);
    // Kinds and styles.
    EXPECT_TRUE(qobject_cast<QComboBox*>(QtItemWidget(d, kCombo))->isEditable());
    EXPECT_EQ(qobject_cast<QLineEdit*>(QtItemWidget(d, kPassword))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(QtItemWidget(d, kStatus))->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QtItemWidget(d, kStatus))->hasFrame());
    EXPECT_TRUE(qobject_cast<QTextEdit*>(QtItemWidget(d, kNotes))->isReadOnly());
    EXPECT_EQ(qobject_cast<QTextEdit*>(QtItemWidget(d, kPercent))->document()->defaultTextOption().alignment(),
              Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QLabel*>(QtItemWidget(d, kLabel))->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QGroupBox*>(QtItemWidget(d, kGroup))->title(), "ステータス");
    auto* progress = qobject_cast<QProgressBar*>(QtItemWidget(d, kProgress));
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_FALSE(qobject_cast<QLabel*>(QtItemWidget(d, kIcon))->pixmap().isNull());
    EXPECT_TRUE(qobject_cast<QPushButton*>(QtItemWidget(d, kOk))->isDefault());
    EXPECT_EQ(d.DefaultId(), kOk);
    EXPECT_EQ(op.Text(kRun), "実行(&T)");
    // Focus on the first tab stop; Tab walks the template order.
    EXPECT_EQ(op.Focused(), kCombo);
    op.PressKey(Key::Tab);
  });
  std::vector<int> order;
  script.When("tab order", [](Operator&) { return true; }, [&](Operator& op) {
    order.push_back(op.Focused());
    for (int i = 0; i < 5; ++i) op.PressKey(Key::Tab);
  });
  script.When("tab order, end", [](Operator&) { return true; }, [&](Operator& op) {
    order.push_back(op.Focused());
    op.PressKey(Key::Tab, Modifier::Shift);
  });
  script.When("back tab", [](Operator&) { return true; }, [&](Operator& op) {
    order.push_back(op.Focused());
    op.ActiveDialog()->EndDialog(77);
  });
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_TRUE(script.Done()) << script.Failure();
  // Tab stops in template order: combo, name, password, run, ok, cancel, then round to the combo.
  EXPECT_EQ(order, (std::vector<int>{kName, kCombo, kCancel}));
  EXPECT_FALSE(dlg.IsOpen());
}


// Steps that need no condition beyond the input before them being served.
Script::Condition Always() {
  return [](Operator&) { return true; };
}

TEST_F(DialogTest, ClicksKeysAndTypingReachTheDialogThroughTheQueue) {
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    op.Click(kRun);
    // Only queued so far: the click waits for the queue.
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(op.PendingInputEvents(), 2u);
  });
  script.When("typing", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    dlg.commands.clear();
    op.Type(kName, "ab");
    op.Type(kCombo, "1.2");
  });
  script.When("access key", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kName), "ab");
    EXPECT_EQ(op.Text(kCombo), "1.2");
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kName, EN_CHANGE},
                                                  {kName, EN_CHANGE},
                                                  {kCombo, CBN_EDITCHANGE},
                                                  {kCombo, CBN_EDITCHANGE},
                                                  {kCombo, CBN_EDITCHANGE}}));
    dlg.commands.clear();
    // The program's own changes notify nothing.
    op.ActiveDialog()->SetItemText(kName, Sjis("日本語の名前"));
    op.ActiveDialog()->SetItemText(kCombo, "10.0.0.1");
    EXPECT_TRUE(dlg.commands.empty());
    op.PressAccessKey('t');
  });
  script.When("a disabled button", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    dlg.commands.clear();
    op.ActiveDialog()->EnableItem(kRun, false);
    op.Click(kRun);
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
    EXPECT_EQ(qobject_cast<QTextEdit*>(QtItemWidget(d, kNotes))->document()->blockCount(), 3);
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

TEST_F(DialogTest, ChoosingAListEntryReportsTheSelectionChange) {
  TestDialog dlg(queue_);
  dlg.onInit = [](TestDialog& d) {
    d.ComboAddString(kCombo, "192.168.100.1");
    d.ComboAddString(kCombo, "10.1.2.3");
    d.ComboAddString(kCombo, "172.16.5.5");
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) { op.ChooseComboEntry(kCombo, 1); });
  script.When("chosen", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kCombo), "10.1.2.3");
    EXPECT_EQ(op.ActiveDialog()->ComboGetCurSel(kCombo), 1);
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back(), (Command{kCombo, CBN_SELCHANGE}));
    op.ChooseComboEntry(kCombo, 2);
  });
  script.When("chosen again", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kCombo), "172.16.5.5");
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  // One change per step through the list: -1 -> 0 -> 1, then 1 -> 2.
  EXPECT_EQ(std::count(dlg.commands.begin(), dlg.commands.end(), Command{kCombo, CBN_SELCHANGE}), 3);
}

TEST_F(DialogTest, ContextMenuOffersTheSystemMenuItemAsASystemCommand) {
  const std::string item = Sjis("バージョン情報 (テスト) (&A)...");
  TestDialog dlg(queue_);
  dlg.onInit = [&](TestDialog& d) { EXPECT_TRUE(d.SetSystemMenuItem(item, 0x10)); };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) { op.OpenSystemMenu(); });
  script.When("menu by right click", [](Operator& op) { return op.MenuOpen(); }, [&](Operator& op) {
    // As the item is appended to a system menu: a separator, then the item.
    EXPECT_EQ(op.MenuEntries(), (std::vector<std::string>{"-", "バージョン情報 (テスト) (&A)..."}));
    EXPECT_TRUE(op.ChooseMenuEntry("バージョン情報 (テスト) (&A)..."));
  });
  script.When("system command", [&](Operator& op) { return !dlg.sysCommands.empty() && !op.MenuOpen(); },
              [&](Operator& op) {
                EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{0x10}));
                op.Click(kName);
                QtPressKey(op, Qt::Key_F10, Qt::ShiftModifier);
              });
  script.When("menu by Shift+F10", [](Operator& op) { return op.MenuOpen(); },
              [](Operator& op) { QtPressKey(op, Qt::Key_A); });  // the item's access key
  script.When("second command", [&](Operator&) { return dlg.sysCommands.size() == 2; },
              [](Operator& op) { op.PressKey(Key::Escape); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{0x10, 0x10}));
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
  EXPECT_TRUE(plain.sysCommands.empty());
}

TEST_F(DialogTest, MessagesAndTimersOfTheDialogWindowEndWithIt) {
  RegisterIcon(kIconId, DrawToolIcon());
  TestDialog dlg(queue_);
  int ticks = 0;
  dlg.onInit = [](TestDialog& d) {
    d.SetTimer(2, 20);
    d.SetWindowIcon(kIconId);
    d.BeginWaitCursor();
  };
  dlg.onAppMessage = [&](TestDialog& d, WParam w) {
    if (w == 1) {
      d.PostMessage(WM_USER + 1, 2);  // still queued when the dialog ends
      d.EndDialog(5);
    }
  };
  class Ticker : public Window {
   public:
    Ticker(MessageQueue& q, int& n) : Window(q), n_(n) {}
    LResult WindowProc(unsigned, WParam, LParam) override { return 0; }
    int& n_;
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    EXPECT_FALSE(QtWidgetOf(*op.ActiveDialog())->windowIcon().isNull());
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    op.ActiveDialog()->EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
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
