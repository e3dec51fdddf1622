// The about box: the version from the string table in the read-only field
// right after the name line.

#include "app/about_dlg.h"
#include "dialogs_test_support.h"

namespace dialogtest {
namespace {

using AboutDialogTest = DialogTest;

// (How the field lines up with the name is checked on the Qt backend's
// widgets, in layout_qt_test.cpp.)
TEST_F(AboutDialogTest, ShowsTheVersionThatTypingDoesNotChange) {
  CAboutDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(resources::IDD_ABOUT, [](Operator& op) {
    EXPECT_EQ(op.Caption(), "バージョン情報 QTN5570 対策ツール");
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_VERSION), "1.02");
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_DESCRIPTION),
              "このアプリケーションは、Vellix QTN5570の問題を検出し、\n対策を行うためのアプリケーション です。");
    EXPECT_TRUE(op.Screenshot("screenshots/about_box.png"));
    // Typing changes nothing.
    op.Type(resources::IDC_ABOUT_VERSION, "9.99");
  });
  script.OnDialog(resources::IDD_ABOUT, [](Operator& op) {
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_VERSION), "1.02");
    op.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());

  // A second run shows the same, and Esc closes it as well.
  CAboutDlg again;
  Script script2(ui_.Backend());
  script2.OnDialog(resources::IDD_ABOUT, [](Operator& op) {
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_VERSION), "1.02");
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_TRUE(script2.Done()) << script2.Failure();
}

}  // namespace
}  // namespace dialogtest
