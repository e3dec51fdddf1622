// Message boxes on Qt: caption, icon, buttons, answers, and the queue
// served while a box is open.

#include <QApplication>
#include <QCursor>
#include <QLabel>

#include "ui_test_support.h"

namespace uitest {
namespace {

using BoxTest = UiTest;

TEST_F(BoxTest, CaptionIconButtonsAndTheAnswer) {
  struct Row {
    unsigned type;
    BoxIcon icon;
    std::vector<int> buttons;
  };
  const Row rows[] = {
      {MB_OK, BoxIcon::Exclamation, {IDOK}},
      {MB_OK | MB_ICONASTERISK, BoxIcon::Information, {IDOK}},
      {MB_OKCANCEL, BoxIcon::Exclamation, {IDOK, IDCANCEL}},
      {MB_YESNO, BoxIcon::Question, {IDYES, IDNO}},
      {MB_YESNO | MB_ICONEXCLAMATION, BoxIcon::Exclamation, {IDYES, IDNO}},
      {MB_YESNO | MB_ICONASTERISK, BoxIcon::Information, {IDYES, IDNO}},
      {MB_YESNOCANCEL, BoxIcon::Question, {IDYES, IDNO, IDCANCEL}},
      {MB_OK | MB_ICONHAND, BoxIcon::Stop, {IDOK}},
  };
  for (const Row& row : rows) {
    Script script(ui_.Backend());
    script.OnBox([&](Operator& op) {
      EXPECT_EQ(op.BoxCaption(), "テスト ツール");
      EXPECT_EQ(op.BoxText(), "問題が検出されました。\n対策ソフトウェアの書き込みを実行しますか？");
      EXPECT_EQ(op.BoxIconShown(), row.icon);
      EXPECT_EQ(op.BoxButtons(), row.buttons);
      auto* icon = QtActiveBox(op)->Widget()->findChild<QLabel*>("icon");
      ASSERT_NE(icon, nullptr);
      EXPECT_FALSE(icon->pixmap().isNull());
      // The last button, to see that the answer is the button pressed.
      op.Answer(row.buttons.back());
    });
    int answer = ShowMessageBox(Sjis("問題が検出されました。\n対策ソフトウェアの書き込みを実行しますか？"), row.type);
    EXPECT_EQ(answer, row.buttons.back()) << row.type;
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
}

TEST_F(BoxTest, KeysEnterEscapeAccessKeysAndTheCloseBox) {
  struct Row {
    unsigned type;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;  // the last one answers
    int answer;
  };
  const Row rows[] = {
      {MB_YESNO, {{Qt::Key_Return, Qt::NoModifier}}, IDYES},      // the first button is the default
      {MB_YESNO, {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_N, Qt::AltModifier}}, IDNO},  // Escape does nothing
      {MB_YESNO, {{Qt::Key_N, Qt::NoModifier}}, IDNO},
      {MB_YESNO, {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, IDNO},  // the focused button
      {MB_OK, {{Qt::Key_Escape, Qt::NoModifier}}, IDOK},
      {MB_OKCANCEL, {{Qt::Key_Escape, Qt::NoModifier}}, IDCANCEL},
  };
  for (const Row& row : rows) {
    Script script(ui_.Backend());
    script.OnBox([&](Operator& op) {
      for (auto [key, mods] : row.keys) QtPressKey(op, key, mods);
    });
    EXPECT_EQ(ShowMessageBox(Sjis("はい か いいえ"), row.type), row.answer) << row.type;
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
  // The close box: Cancel where there is one; a Yes/No box has none.
  Script close(ui_.Backend());
  close.OnBox([](Operator& op) { op.RequestClose(); });
  EXPECT_EQ(ShowMessageBox("?", MB_OKCANCEL), IDCANCEL);
  Script closeYesNo(ui_.Backend());
  closeYesNo.OnBox([](Operator& op) { op.RequestClose(); });
  closeYesNo.When("still open", [](Operator& op) { return op.BoxActive(); },
                  [](Operator& op) { op.Answer(IDYES); });
  EXPECT_EQ(ShowMessageBox("?", MB_YESNO), IDYES);
  EXPECT_TRUE(closeYesNo.Done()) << closeYesNo.Failure();
}

// Counts its timer ticks and posted messages; both must arrive while a box
// is open.
class Counter final : public Window {
 public:
  explicit Counter(MessageQueue& queue) : Window(queue) {}
  LResult WindowProc(unsigned msg, WParam, LParam) override {
    if (msg == WM_TIMER) ++ticks;
    if (msg == WM_USER + 5) ++posted;
    return 0;
  }
  int ticks = 0;
  int posted = 0;
};

// A box opened while the wait cursor is shown asks for a click: over it
// the normal cursor shows. The wait cursor's count is untouched, and the
// cursor comes back when the box closes.
TEST_F(BoxTest, TheWaitCursorGivesWayWhileABoxIsOpen) {
  ui_.Backend().BeginWaitCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Script script(ui_.Backend());
  script.OnBox([](Operator& op) {
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    op.Answer(IDYES);
  });
  EXPECT_EQ(ShowMessageBox(Sjis("続けますか？"), MB_YESNO), IDYES);
  EXPECT_TRUE(script.Done()) << script.Failure();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  // Ended while a box is open: nothing comes back afterwards.
  Script script2(ui_.Backend());
  script2.OnBox([this](Operator& op) {
    ui_.Backend().EndWaitCursor();
    EXPECT_EQ(op.WaitCursorDepth(), 0);
    op.Answer(IDOK);
  });
  EXPECT_EQ(ShowMessageBox(Sjis("終わりました。"), MB_OK), IDOK);
  EXPECT_TRUE(script2.Done()) << script2.Failure();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BoxTest, TheQueueIsServedWhileABoxIsOpen) {
  Counter counter(queue_);
  Script script(ui_.Backend());
  script.OnBox([&](Operator&) {
    counter.SetTimer(1, 30);
    counter.PostMessage(WM_USER + 5);
  });
  script.When("timer and message served", [&](Operator& op) { return counter.ticks >= 3 && op.BoxActive(); },
              [](Operator& op) { op.Answer(IDOK); });
  EXPECT_EQ(ShowMessageBox(Sjis("待っています"), MB_OK), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(counter.posted, 1);
  EXPECT_GE(counter.ticks, 3);
}

// A dialog whose button opens a box: the box is modal over the dialog, its
// answer goes back to the handler, and the dialog carries on.
class AskingDialog final : public Dialog {
 public:
  explicit AskingDialog(MessageQueue& queue) : Dialog(TestTemplate(), queue) {}
  std::vector<int> answers;

 protected:
  void OnCommand(int id, unsigned code) override {
    if (id == kRun && code == BN_CLICKED) {
      answers.push_back(ShowMessageBox(Sjis("書き込みますか？"), MB_YESNO | MB_ICONEXCLAMATION));
      return;
    }
    Dialog::OnCommand(id, code);
  }
};

TEST_F(BoxTest, ABoxOverADialogAndClicksOnTheDialogMeanwhile) {
  AskingDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) { op.Click(kRun); });
  script.OnBox([&](Operator& op) {
    EXPECT_EQ(ui_.Backend().ModalStack().size(), 2u);
    EXPECT_EQ(op.BoxIconShown(), BoxIcon::Exclamation);
    // The dialog below is blocked while the box is open.
    QWidget* run = QtItemWidget(dlg, kRun);
    QtClickWidget(run, run->rect().center());
    op.Answer(IDNO);
  });
  script.OnDialog(kTemplateId, [](Operator& op) { op.PressKey(Key::Escape); }, "dialog again");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.answers, (std::vector<int>{IDNO}));
}

}  // namespace
}  // namespace uitest
