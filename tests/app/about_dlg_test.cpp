// The about box: the version from the string table in the read-only field
// right after the name line.

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>

#include "app/about_dlg.h"
#include "dialogs_test_support.h"
#include "ink_test_support.h"

namespace dialogtest {
namespace {

using AboutDialogTest = DialogTest;

QLabel* LabelWithText(QWidget* top, const QString& text) {
  for (QLabel* label : top->findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

TEST_F(AboutDialogTest, TheVersionStandsReadOnlyRightAfterTheNameLine) {
  CAboutDlg dlg;
  Watchdog watchdog(ui_);
  Script script(ui_);
  script.OnDialog(resources::IDD_ABOUT, [](Operator& op) {
    EXPECT_EQ(op.Caption(), "バージョン情報 QTN5570 対策ツール");
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_VERSION), "1.02");
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_DESCRIPTION),
              "このアプリケーションは、Vellix QTN5570の問題を検出し、\n対策を行うためのアプリケーション です。");
    QWidget* top = QtWidgetOf(*op.ActiveDialog());
    QLabel* name = LabelWithText(top, QString::fromUtf8("QTN5570 対策ツール   Ver."));
    auto* version = qobject_cast<QLineEdit*>(QtItemWidget(*op.ActiveDialog(), resources::IDC_ABOUT_VERSION));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->isReadOnly());
    EXPECT_FALSE(version->hasFrame());
    // Same line; the field begins where the name's text ends (within a
    // character: the stand-in face is a little wider than the template's,
    // and the field keeps a margin before its text), and "1.02" fits in it.
    EXPECT_EQ(version->y(), name->y());
    QFontMetrics metrics(name->font());
    int nameEnd = name->x() + metrics.horizontalAdvance(name->text());
    EXPECT_LT(std::abs(version->x() - nameEnd), metrics.horizontalAdvance(QString("M")));
    EXPECT_LE(metrics.horizontalAdvance(QString("1.02")), version->width());
    // "1.02" reads as the end of the name line: it stands on the baseline of
    // "Ver." (the last few glyphs of the label's ink).
    QImage shown = inktest::Render(top);
    // (The label may reach under the field; only its part left of it counts.)
    QRect nameArea(name->x(), name->y(), std::min(name->width(), version->x() - name->x()), name->height());
    int nameRight = inktest::InkRight(shown, nameArea);
    ASSERT_GT(nameRight, name->x() + 20);
    int verBaseline = inktest::InkBottom(shown, QRect(nameRight - 20, name->y(), 21, name->height()));
    int versionBaseline = inktest::InkBottom(shown, version->geometry());
    EXPECT_GT(verBaseline, name->y());
    EXPECT_EQ(versionBaseline, verBaseline);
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
  Script script2(ui_);
  script2.OnDialog(resources::IDD_ABOUT, [](Operator& op) {
    EXPECT_EQ(op.Text(resources::IDC_ABOUT_VERSION), "1.02");
    op.PressKey(Qt::Key_Escape);
  });
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_TRUE(script2.Done()) << script2.Failure();
}

}  // namespace
}  // namespace dialogtest
