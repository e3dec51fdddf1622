// The dialogs as the Qt backend lays out and draws them: every control of
// the main dialog where its template puts it, the status frame as drawn,
// and the about box's version field on the name line.

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>

#include "app/about_dlg.h"
#include "dialogs_test_support.h"
#include "ink_qt_test_support.h"
#include "main_dialog_test_support.h"
#include "platform/qt/qt_dialog.h"

namespace dialogtest {
namespace {

using AboutDialogQtTest = DialogTest;

QLabel* LabelWithText(QWidget* top, const QString& text) {
  for (QLabel* label : top->findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

TEST_F(AboutDialogQtTest, TheVersionStandsReadOnlyRightAfterTheNameLine) {
  CAboutDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(resources::IDD_ABOUT, [](Operator& op) {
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
  });
  script.OnDialog(resources::IDD_ABOUT, [](Operator& op) { op.Click(IDOK); });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
}

}  // namespace
}  // namespace dialogtest

namespace maintest {
namespace {

using resources::IDC_MAIN_PERCENT;
using resources::IDC_MAIN_STATUS;

using MainDialogQtTest = MainDialogTest;

// The status frame and the row inside it as drawn: the frame's top edge
// runs through the title (which interrupts it near the left corner) and
// above the status row, unbroken from the title's end over the fields; the
// status line, the percent field and "%" stand on one baseline.
void CheckStatusFrame(Dialog& d) {
  QWidget* top = QtWidgetOf(d);
  QWidget* group = QtItemWidget(d, resources::IDC_MAIN_STATUS_GROUP);
  QWidget* status = QtItemWidget(d, IDC_MAIN_STATUS);
  QWidget* percent = QtItemWidget(d, IDC_MAIN_PERCENT);
  QWidget* sign = QtItemWidget(d, resources::IDC_MAIN_PERCENT_SIGN);
  ASSERT_TRUE(top && group && status && percent && sign);
  QImage shown = inktest::Render(top);
  const QRgb background = shown.pixel(2, 2);
  const int probeX = group->geometry().right() - 4;  // right of the title and the fields
  int edge = -1;
  for (int y = group->y(); y < status->y() && edge < 0; ++y)
    if (shown.pixel(probeX, y) != background) edge = y;
  ASSERT_GE(edge, 0) << "no top edge above the status row";
  EXPECT_LT(edge, percent->y());
  QRect titleArea(group->x(), group->y(), group->width() / 2, status->y() - group->y());
  int titleTop = inktest::InkTop(shown, titleArea);
  int titleBottom = inktest::InkBottom(shown, titleArea);
  int titleRight = inktest::InkRight(shown, titleArea);
  EXPECT_GE(titleTop, group->y());
  EXPECT_LT(titleTop, edge);
  EXPECT_GT(titleBottom, edge);
  ASSERT_GT(titleRight, group->x());
  ASSERT_LT(titleRight + 4, status->geometry().right());
  for (int x = titleRight + 4; x <= sign->geometry().right(); ++x)
    ASSERT_NE(shown.pixel(x, edge), background) << "edge broken at x " << x;

  d.SetItemText(IDC_MAIN_STATUS, "Status 100");
  d.SetItemText(IDC_MAIN_PERCENT, "100");
  shown = inktest::Render(top);
  int statusBaseline = inktest::InkBottom(shown, status->geometry());
  EXPECT_GT(statusBaseline, status->y());
  EXPECT_EQ(inktest::InkBottom(shown, percent->geometry()), statusBaseline);
  EXPECT_EQ(inktest::InkBottom(shown, sign->geometry()), statusBaseline);
}

TEST_F(MainDialogQtTest, LayoutFollowsTemplate102) {
  // The screenshot of a finished run is written by the first test; here the
  // geometry of every control is checked against the template.
  CDUZivEdezoDlg dlg;
  Script s(ui_.Backend());
  AcceptDeviceFound(s);
  s.OnDialog(resources::IDD_MAIN, [&](Operator& op) {
    Dialog& d = *op.ActiveDialog();
    QWidget* top = QtWidgetOf(d);
    QSize base = BaseUnits(top->font());
    const DialogTemplate& t = *resources::FindDialogTemplate(resources::IDD_MAIN);
    EXPECT_EQ(op.Caption(), "QTN5570 対策ツール");
    EXPECT_EQ(top->size(), MapDialogRect(QRect(0, 0, t.width, t.height), base).size());
    for (const ControlTemplate& c : t.controls) {
      QWidget* w = QtItemWidget(d, c.id);
      ASSERT_NE(w, nullptr) << c.id;
      QRect expected = MapDialogRect(QRect(c.x, c.y, c.width, c.height), base);
      EXPECT_EQ(w->y(), expected.y()) << c.id;
      if (c.kind == ControlKind::StaticText) {
        // A label the stand-in face makes too wide grows toward its free
        // side, keeping the edge its alignment names.
        EXPECT_GE(w->width(), expected.width()) << c.id;
        if (c.style & CS_ALIGN_RIGHT)
          EXPECT_EQ(w->x() + w->width(), expected.x() + expected.width()) << c.id;
        else
          EXPECT_EQ(w->x(), expected.x()) << c.id;
      } else {
        EXPECT_EQ(w->x(), expected.x()) << c.id;
      }
      if (c.kind == ControlKind::ComboBox) {
        EXPECT_EQ(w->width(), expected.width()) << c.id;  // its height is with the list open
      } else if (c.kind != ControlKind::StaticText) {
        EXPECT_EQ(w->size(), expected.size()) << c.id;
      }
      EXPECT_TRUE(top->rect().contains(w->geometry())) << c.id;
    }
    ASSERT_TRUE(op.Screenshot("screenshots/main_dialog_initial.png"));

    // The status frame reads as a frame: its top edge runs through the
    // title and above the status row, unbroken over the fields. (Checked
    // in a function of its own, so that the dialog closes whatever it finds.)
    CheckStatusFrame(d);
    op.Click(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_TRUE(s.Done()) << s.Failure();
}

}  // namespace
}  // namespace maintest
