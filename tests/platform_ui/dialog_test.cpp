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

}  // namespace
}  // namespace uitest
