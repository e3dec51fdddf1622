// Dialogs from templates: the controls, the layout, the operator's input
// through the queue, data exchange, the context menu.

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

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
  Script script(ui_);
  QWidget* top = nullptr;
  script.OnDialog(kTemplateId, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    top = d.Widget();
    EXPECT_EQ(op.Caption(), "テスト ダイアログ");
    EXPECT_EQ(QFontInfo(top->font()).family(), "IPAPGothic");
    QSize base = Dialog::BaseUnits(top->font());
    EXPECT_GT(base.width(), 3);
    EXPECT_GE(base.height(), 11);
    EXPECT_EQ(top->size(), QSize((220 * base.width() + 2) / 4, (170 * base.height() + 4) / 8));
    // Every control where its dialog units put it.
    for (const ControlTemplate& c : d.Template().controls) {
      if (c.id == kUnaddressedId || c.kind == ControlKind::ComboBox || c.kind == ControlKind::StaticIcon) continue;
      QRect expected = Dialog::MapDialogRect(QRect(c.x, c.y, c.width, c.height), base);
      EXPECT_EQ(d.ItemWidget(c.id)->geometry(), expected) << c.id;
    }
    EXPECT_EQ(d.ItemWidget(kCombo)->x(), (80 * base.width() + 2) / 4);
    // Kinds and styles.
    EXPECT_TRUE(qobject_cast<QComboBox*>(d.ItemWidget(kCombo))->isEditable());
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.ItemWidget(kPassword))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(d.ItemWidget(kStatus))->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(d.ItemWidget(kStatus))->hasFrame());
    EXPECT_TRUE(qobject_cast<QTextEdit*>(d.ItemWidget(kNotes))->isReadOnly());
    EXPECT_EQ(qobject_cast<QTextEdit*>(d.ItemWidget(kPercent))->document()->defaultTextOption().alignment(),
              Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QLabel*>(d.ItemWidget(kLabel))->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QGroupBox*>(d.ItemWidget(kGroup))->title(), "ステータス");
    auto* progress = qobject_cast<QProgressBar*>(d.ItemWidget(kProgress));
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_FALSE(qobject_cast<QLabel*>(d.ItemWidget(kIcon))->pixmap().isNull());
    EXPECT_TRUE(qobject_cast<QPushButton*>(d.ItemWidget(kOk))->isDefault());
    EXPECT_EQ(d.DefaultId(), kOk);
    EXPECT_EQ(op.Text(kRun), "実行(&T)");
    // Focus on the first tab stop; Tab walks the template order.
    EXPECT_EQ(op.Focused(), kCombo);
    op.PressKey(Qt::Key_Tab);
  });
  std::vector<int> order;
  script.When("tab order", [](Operator&) { return true; }, [&](Operator& op) {
    order.push_back(op.Focused());
    for (int i = 0; i < 5; ++i) op.PressKey(Qt::Key_Tab);
  });
  script.When("tab order, end", [](Operator&) { return true; }, [&](Operator& op) {
    order.push_back(op.Focused());
    op.PressKey(Qt::Key_Tab, Qt::ShiftModifier);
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
  Script script(ui_);
  script.OnDialog(kTemplateId, [&](Operator& op) {
    op.Click(kRun);
    // Only queued so far: the click waits for the queue.
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(ui_.PendingInputEvents(), 2u);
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
    op.PressKey(Qt::Key_Return);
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
  Script script(ui_);
  script.OnDialog(kTemplateId, [&](Operator& op) {
    op.ActiveDialog()->SetFocusTo(kRun);
    op.PressKey(Qt::Key_Return);  // the focused button, not the default one
  });
  script.When("escape with cancel disabled", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    EXPECT_FALSE(op.Enabled(kCancel));
    op.PressKey(Qt::Key_Escape);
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
  Script escape(ui_);
  escape.OnDialog(kTemplateId, [](Operator& op) { op.PressKey(Qt::Key_Escape); });
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  EXPECT_EQ(second.commands, (std::vector<Command>{{kCancel, BN_CLICKED}}));
}

// A nested loop like the console's wait loop: serves everything except key
// and mouse-button messages, which it drops, until its timer fires.
class DroppingLoop final : public Window {
 public:
  explicit DroppingLoop(MessageQueue& queue) : Window(queue) {}
  void Run(unsigned ms) {
    done_ = false;
    SetTimer(1, ms);
    Message m;
    while (!done_) {
      Queue().WaitForWork();
      if (!Queue().Peek(m, MessageQueue::Remove::Yes)) continue;
      if (IsKeyMessage(m.msg) || IsMouseButtonMessage(m.msg)) {
        dropped.push_back(m.msg);
        continue;
      }
      Queue().Dispatch(m);
    }
    KillTimer(1);
  }
  LResult WindowProc(unsigned msg, WParam, LParam) override {
    if (msg == WM_TIMER) done_ = true;
    return 0;
  }
  std::vector<unsigned> dropped;

 private:
  bool done_ = false;
};

TEST_F(DialogTest, InputArrivingWhileANestedLoopDropsInputIsLost) {
  TestDialog dlg(queue_);
  DroppingLoop loop(queue_);
  bool loopEnded = false;
  dlg.onAppMessage = [&](TestDialog&, WParam) {
    loop.Run(300);
    loopEnded = true;
  };
  Script script(ui_);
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
    op.PressKey(Qt::Key_Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  // Two clicks on the button and one on the edit field, and the keys.
  auto count = [&](unsigned msg) { return std::count(loop.dropped.begin(), loop.dropped.end(), msg); };
  EXPECT_EQ(count(WM_LBUTTONDOWN), 2);
  EXPECT_EQ(count(WM_LBUTTONUP), 2);
  EXPECT_GE(count(WM_KEYDOWN), 5);
}

}  // namespace
}  // namespace uitest
