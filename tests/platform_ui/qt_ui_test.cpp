// What only the Qt backend has: the widgets a template becomes, their
// geometry, fonts, icons and cursors, Qt's own keys, and the queue's idle
// wait in Qt's event dispatcher (descriptors, processor time).

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/qt/operator.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

using QtDialogTest = UiTest;

TEST_F(QtDialogTest, TemplateBecomesWidgetsWithKindsFontAndGeometry) {
  RegisterIcon(kIconId, DrawToolIcon());
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    QWidget* top = QtWidgetOf(d);
    EXPECT_EQ(QFontInfo(top->font()).family(), "IPAPGothic");
    QSize base = BaseUnits(top->font());
    EXPECT_GT(base.width(), 3);
    EXPECT_GE(base.height(), 11);
    // Dialog units become pixels by scaling and rounding to the nearest: x by base width over 4, y
    // by base height over 8. A base of 7 x 16 gives (220*7+2)/4 = 385 by (170*16+4)/8 = 340.
    EXPECT_EQ(top->size(), QSize((220 * base.width() + 2) / 4, (170 * base.height() + 4) / 8));
    // Every control where its dialog units put it.
    for (const ControlTemplate& c : d.Template().controls) {
      // The unaddressed label has no id to look it up by. The combo box and the icon are left out
      // of the full geometry check; the combo box's x alone is checked after the loop.
      if (c.id == kUnaddressedId || c.kind == ControlKind::ComboBox || c.kind == ControlKind::StaticIcon) continue;
      QRect expected = MapDialogRect(QRect(c.x, c.y, c.width, c.height), base);
      EXPECT_EQ(QtItemWidget(d, c.id)->geometry(), expected) << c.id;
    }
    // The combo box's template x of 80 dialog units, mapped with the same rounding as the dialog's
    // width.
    EXPECT_EQ(QtItemWidget(d, kCombo)->x(), (80 * base.width() + 2) / 4);
    // Kinds and styles.
    EXPECT_TRUE(qobject_cast<QComboBox*>(QtItemWidget(d, kCombo))->isEditable());
    // Each qobject_cast also checks the kind: a control made as another widget class gives null,
    // and the call on it fails the test.
    EXPECT_EQ(qobject_cast<QLineEdit*>(QtItemWidget(d, kPassword))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(QtItemWidget(d, kStatus))->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QtItemWidget(d, kStatus))->hasFrame());
    EXPECT_TRUE(qobject_cast<QTextEdit*>(QtItemWidget(d, kNotes))->isReadOnly());
    // The percent field is a read-only, multi-line, right-aligned edit, so it comes out as a
    // right-aligned text edit rather than a line edit.
    EXPECT_EQ(qobject_cast<QTextEdit*>(QtItemWidget(d, kPercent))->document()->defaultTextOption().alignment(),
              Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QLabel*>(QtItemWidget(d, kLabel))->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(qobject_cast<QGroupBox*>(QtItemWidget(d, kGroup))->title(), "ステータス");
    auto* progress = qobject_cast<QProgressBar*>(QtItemWidget(d, kProgress));
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_FALSE(qobject_cast<QLabel*>(QtItemWidget(d, kIcon))->pixmap().isNull());
    EXPECT_TRUE(qobject_cast<QPushButton*>(QtItemWidget(d, kOk))->isDefault());
    // A multi-line text's CR LF line ends become the edit's lines.
    d.SetItemText(kNotes, Sjis("以下を確認して\r\n\r\n・ケーブル"));
    // The text has two CR LF pairs, so it becomes three blocks: the first line, an empty one, and
    // the last line.
    EXPECT_EQ(qobject_cast<QTextEdit*>(QtItemWidget(d, kNotes))->document()->blockCount(), 3);
    // Ending the dialog from inside the script step is what makes DoModal below return 77.
    d.EndDialog(77);
  });
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_TRUE(script.Done()) << script.Failure();
}

TEST_F(QtDialogTest, ShiftF10OpensTheContextMenuAndTheItemsAccessKeyChoosesIt) {
  TestDialog dlg(queue_);
  // The system menu item gets id 0x10 and the access key A. The end of the test expects exactly
  // that id in sysCommands.
  dlg.onInit = [&](TestDialog& d) { EXPECT_TRUE(d.SetSystemMenuItem(Sjis("バージョン情報 (テスト) (&A)..."), 0x10)); };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) {
    // The focus is put in the name edit first, so Shift+F10 is pressed with a control focused.
    op.Click(kName);
    QtPressKey(op, Qt::Key_F10, Qt::ShiftModifier);
  });
  script.When("menu by Shift+F10", [](Operator& op) { return op.MenuOpen(); },
              [](Operator& op) { QtPressKey(op, Qt::Key_A); });  // the item's access key
  // The step waits until the command has reached the dialog and the menu has closed. Escape then
  // ends the dialog, so DoModal returns IDCANCEL.
  script.When("the command", [&](Operator& op) { return !dlg.sysCommands.empty() && !op.MenuOpen(); },
              [](Operator& op) { op.PressKey(Key::Escape); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{0x10}));
}

TEST_F(QtDialogTest, TheWindowIconAndTheWaitCursorShowOnTheWidgets) {
  RegisterIcon(kIconId, DrawToolIcon());
  TestDialog dlg(queue_);
  dlg.onInit = [](TestDialog& d) {
    d.SetWindowIcon(kIconId);
    d.BeginWaitCursor();
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator& op) {
    EXPECT_FALSE(QtWidgetOf(*op.ActiveDialog())->windowIcon().isNull());
    // One BeginWaitCursor in onInit gives a depth of 1, and Qt shows it as the application's
    // override cursor.
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The single matching EndWaitCursor brings the depth back to zero, so the override cursor is
    // gone at once.
    op.ActiveDialog()->EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    op.ActiveDialog()->EndDialog(1);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(script.Done()) << script.Failure();
}

using QtBoxTest = UiTest;

TEST_F(QtBoxTest, TheBoxShowsItsIconAsAPicture) {
  // The plain MB_OK and MB_YESNO have no icon flag, yet the box is still expected to show an icon
  // picture. SCOPED_TRACE names the failing type.
  for (unsigned type : {unsigned{MB_OK}, unsigned{MB_YESNO}, MB_OK | MB_ICONASTERISK, MB_OK | MB_ICONHAND}) {
    SCOPED_TRACE(type);
    Script script(ui_.Backend());
    script.OnBox([&](Operator& op) {
      auto* icon = QtActiveBox(op)->Widget()->findChild<QLabel*>("icon");
      ASSERT_NE(icon, nullptr);
      EXPECT_FALSE(icon->pixmap().isNull());
      // Answering with the first button closes each box, so the loop goes on to the next type.
      op.Answer(op.BoxButtons().front());
    });
    ShowMessageBox(Sjis("問題が検出されました。"), type);
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
}

// A box opened while the wait cursor is shown asks for a click: over it
// the normal cursor shows. The wait cursor's count is untouched, and the
// cursor comes back when the box closes.
TEST_F(QtBoxTest, TheWaitCursorGivesWayWhileABoxIsOpen) {
  // The wait cursor is begun on the backend itself, with no dialog open.
  ui_.Backend().BeginWaitCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Script script(ui_.Backend());
  script.OnBox([](Operator& op) {
    // While the box is open its depth stays 1, but Qt's override cursor is taken away.
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    op.Answer(IDYES);
  });
  EXPECT_EQ(ShowMessageBox(Sjis("続けますか？"), MB_YESNO), IDYES);
  EXPECT_TRUE(script.Done()) << script.Failure();
  // Once the box has closed, the wait cursor is shown again with the same shape.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

  // Ended while a box is open: nothing comes back afterwards.
  Script script2(ui_.Backend());
  script2.OnBox([this](Operator& op) {
    // Here the depth goes from 1 to 0 while the box is up. The check after the box closes expects
    // no override cursor to be put back.
    ui_.Backend().EndWaitCursor();
    EXPECT_EQ(op.WaitCursorDepth(), 0);
    op.Answer(IDOK);
  });
  EXPECT_EQ(ShowMessageBox(Sjis("終わりました。"), MB_OK), IDOK);
  EXPECT_TRUE(script2.Done()) << script2.Failure();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtBoxTest, AClickOnTheDialogBelowABoxIsBlocked) {
  TestDialog dlg(queue_);
  std::vector<int> answers;
  // The box is opened from inside the command handler, so it runs as a nested modal loop above the
  // dialog.
  dlg.onCommand = [&](TestDialog&, int id, unsigned code) {
    if (id == kRun && code == BN_CLICKED)
      answers.push_back(ShowMessageBox(Sjis("書き込みますか？"), MB_YESNO | MB_ICONEXCLAMATION));
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) { op.Click(kRun); });
  script.OnBox([&](Operator& op) {
    // A real click on the dialog's button, past the operator (which acts
    // on the active window, the box).
    QWidget* run = QtItemWidget(dlg, kRun);
    // This click goes to the Run widget while the box is open. The final count of exactly one Run
    // click shows it made no command, and the single IDNO answer shows no second box opened.
    QtClickWidget(run, run->rect().center());
    op.Answer(IDNO);
  });
  // This second step for the same template runs once the box has closed and the dialog is active
  // again. Escape gives IDCANCEL.
  script.OnDialog(kTemplateId, [](Operator& op) { op.PressKey(Key::Escape); }, "dialog again");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(answers, (std::vector<int>{IDNO}));
  EXPECT_EQ(std::count(dlg.commands.begin(), dlg.commands.end(), Command{kRun, BN_CLICKED}), 1);
}

using QtWaiterTest = UiTest;

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // Sums the process's user and system time, converting microseconds to seconds: 1 s plus 250000
  // µs gives 1.25.
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

TEST_F(QtWaiterTest, AnIdleDialogCostsNoCpu) {
  EndingDialog dlg(queue_);
  // The focus sits in an edit field, so the text cursor blinks meanwhile.
  dlg.onInit = [](EndingDialog& d) { d.SetTimer(7, 2000); };
  auto wallStart = std::chrono::steady_clock::now();
  double cpuStart = CpuSeconds();
  EXPECT_EQ(dlg.DoModal(), 7);
  double cpu = CpuSeconds() - cpuStart;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  // The CPU figure is saved as a test property as well as printed, so it appears in the test's
  // recorded results.
  RecordProperty("idle_cpu_ms", static_cast<int>(cpu * 1000));
  std::printf("idle dialog: %.0f ms CPU in %.2f s (%.2f%% of one core)\n", cpu * 1000, wall, 100 * cpu / wall);
  EXPECT_GE(wall, 1.9);
  // Under 5% of one core: over 2 s of wall time, less than 100 ms of processor time.
  EXPECT_LT(cpu / wall, 0.05);
}

// A pipe whose read end is watched by the queue.
class PipeSource final : public IoSource {
 public:
  // fds_[0] is the read end and fds_[1] the write end. A failed pipe() only fails the expectation;
  // the object is still built.
  PipeSource(Window& target) : target_(target) { EXPECT_EQ(::pipe(fds_), 0); }
  ~PipeSource() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  IoHandle Handle() const override { return fds_[0]; }
  unsigned WantedEvents() const override { return IO_READ; }
  void Ready(unsigned) override {
    char c;
    // Reads one byte per readiness call. The byte goes through unsigned char so values above 127
    // are posted as positive numbers.
    if (::read(fds_[0], &c, 1) == 1) target_.PostMessage(WM_USER + 9, static_cast<unsigned char>(c));
  }
  int WriteEnd() const { return fds_[1]; }

 private:
  Window& target_;
  int fds_[2];
};

TEST_F(QtWaiterTest, ADescriptorBecomingReadableWakesTheIdleDialog) {
  EndingDialog dlg(queue_);
  // EndingDialog ends on WM_USER + 9 with its wParam, so the byte written below becomes the
  // DoModal result.
  PipeSource pipe(dlg);
  queue_.AddSource(&pipe);
  // The write comes 150 ms after the thread starts, while the dialog is idle in Qt's event
  // dispatcher.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    char c = 42;
    EXPECT_EQ(::write(pipe.WriteEnd(), &c, 1), 1);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg.DoModal(), 42);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  // The source is removed before the pipe's destructor closes its descriptors; queue_ is a fixture
  // member and outlives this local.
  queue_.RemoveSource(&pipe);
  // At least 140 ms shows the dialog really waited for the write; the 10 ms below 150 allows for
  // timing slack.
  EXPECT_GE(ms, 140);
  EXPECT_LT(ms, 2000);
}

}  // namespace
}  // namespace uitest
