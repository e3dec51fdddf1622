// What the Qt backend's own widgets show of the target address dialog and
// the history file's work: the default button as drawn, and the override
// cursor that stands for the wait cursor.

#include <QApplication>
#include <QPushButton>

#include "confirm_dlg_test_support.h"
#include "platform/qt/qt_dialog.h"

namespace dialogtest {
namespace {

constexpr int kAddress = resources::IDC_TARGET_ADDRESS;
constexpr int kTarget = resources::IDD_TARGET;

using TargetDialogQtTest = ConfirmDialogTest;

TEST_F(TargetDialogQtTest, StartIsDrawnAsTheDefaultButtonAtOpening) {
  CConfirmDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(kTarget, [&](Operator& op) {
    auto* start = qobject_cast<QPushButton*>(QtItemWidget(*op.ActiveDialog(), IDOK));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->isDefault());
    op.PressKey(Key::Enter);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
}

// The failure box of a write at "開始" comes from inside the write; no
// override cursor is left behind when the dialog has closed.
TEST_F(TargetDialogQtTest, AFailedWriteAtStartLeavesNoOverrideCursor) {
  StartWithTheHistoryDirectoryGone([](Operator& op) {
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    op.Answer(IDOK);
  });
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// While the history file is read and written the wait cursor is Qt's
// override cursor, except over a failure box, which waits for a click.
TEST_F(TargetDialogQtTest, TheOverrideCursorGivesWayToBoxesAndGoesAfterTheFileWork) {
  std::vector<bool> overridden;  // at each box
  auto noteBox = [&](Operator& op) {
    overridden.push_back(QApplication::overrideCursor() != nullptr);
    op.Answer(IDOK);
  };
  Watchdog watchdog(ui_.Backend(), /*boxesExpected=*/true);
  FailedHistoryRound(noteBox);
  EXPECT_EQ(overridden, (std::vector<bool>{false, false}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  SetHistoryDirectory(dir_);
  EXPECT_TRUE(HistoryRound("10.0.0.6"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
}

}  // namespace
}  // namespace dialogtest
