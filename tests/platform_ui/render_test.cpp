// The tool's four templates rendered offscreen: every control there, in
// its place, and a PNG of each under the build directory
// (screenshots/template_<id>.png).

#include <QImage>
#include <QWidget>

#include <filesystem>

#include "common/resources.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

using RenderTest = UiTest;

TEST_F(RenderTest, TheFourTemplatesRenderWithAllTheirControls) {
  // The tool's icon is registered under IDI_APP before any dialog is built.
  RegisterIcon(resources::IDI_APP, DrawToolIcon());
  std::filesystem::create_directories("screenshots");
  // One modal run per template. Each gets its own Dialog and Script, and a PNG path named after
  // the template id.
  for (const DialogTemplate& tmpl : resources::DialogTemplates()) {
    Dialog dlg(tmpl, queue_);
    Script script(ui_.Backend());
    std::string path = "screenshots/template_" + std::to_string(tmpl.id) + ".png";
    script.OnDialog(tmpl.id, [&](Operator& op) {
      Dialog& d = *op.ActiveDialog();
      QWidget* top = QtWidgetOf(d);
      QSize base = BaseUnits(top->font());
      // The whole template rectangle is mapped with the font's base units, the same way each
      // control's rectangle is.
      EXPECT_EQ(top->size(), MapDialogRect(QRect(0, 0, tmpl.width, tmpl.height), base).size());
      for (const ControlTemplate& c : tmpl.controls) {
        if (c.id == kUnaddressedId) continue;
        QWidget* w = QtItemWidget(d, c.id);
        ASSERT_NE(w, nullptr) << tmpl.id << "/" << c.id;
        EXPECT_TRUE(top->rect().contains(w->geometry())) << tmpl.id << "/" << c.id;
        // A control starts enabled exactly when its template style lacks CS_DISABLED.
        EXPECT_EQ(d.IsItemEnabled(c.id), !(c.style & CS_DISABLED)) << tmpl.id << "/" << c.id;
      }
      // The count of direct child widgets must equal the template's control count, unaddressed
      // ones included, so each control makes exactly one direct child.
      EXPECT_EQ(top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                static_cast<qsizetype>(tmpl.controls.size()));
      // Content as the running tool shows it.
      if (tmpl.id == resources::IDD_MAIN) {
        d.ComboAddString(resources::IDC_MAIN_ADDRESS, "192.168.100.1");
        d.SetItemText(resources::IDC_MAIN_ADDRESS, "192.168.100.1");
        d.SetItemText(resources::IDC_MAIN_LOGIN_PASSWORD, "secret");
        d.SetItemText(resources::IDC_MAIN_STATUS, resources::LoadString(resources::IDS_DIAGNOSING));
        d.SetItemText(resources::IDC_MAIN_PERCENT, "42");
        d.SetProgressPos(resources::IDC_MAIN_PROGRESS, 42);
        d.EnableItem(resources::IDC_MAIN_EXECUTE, true);
      } else if (tmpl.id == resources::IDD_ABOUT) {
        d.SetItemText(resources::IDC_ABOUT_VERSION, resources::LoadString(resources::IDS_VERSION));
      } else if (tmpl.id == resources::IDD_PROBE) {
        d.SetItemText(resources::IDC_PROBE_DETAIL, resources::LoadString(resources::IDS_PROBE_ADVICE));
        // In the probe dialog OK is hidden and Cancel enabled before the picture is taken.
        d.ShowItem(IDOK, false);
        d.EnableItem(IDCANCEL, true);
      } else if (tmpl.id == resources::IDD_TARGET) {
        d.ComboAddString(resources::IDC_TARGET_ADDRESS, "192.168.100.1");
        d.ComboSelectExact(resources::IDC_TARGET_ADDRESS, "192.168.100.1");
        d.SetItemText(resources::IDC_TARGET_PROMPT, Sjis("QTN5570のIPアドレスを指定してください。"));
        d.SetItemText(resources::IDC_TARGET_NOTE,
                      Sjis("QTN5570のIPアドレスを変更していない場合は、\n192.168.100.1を使用してください。"));
      }
    });
    // The condition is always true, so this step runs right after the content step above. It takes
    // the picture, then ends the dialog with IDOK.
    script.When("shot", [](Operator&) { return true; }, [&](Operator& op) {
      ASSERT_TRUE(op.Screenshot(path));
      std::printf("%s: %dx%d, base units %dx%d\n", path.c_str(), QtWidgetOf(*op.ActiveDialog())->width(),
                  QtWidgetOf(*op.ActiveDialog())->height(), BaseUnits(QtWidgetOf(*op.ActiveDialog())->font()).width(),
                  BaseUnits(QtWidgetOf(*op.ActiveDialog())->font()).height());
      op.ActiveDialog()->EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(script.Done()) << script.Failure();
    // Loading the file back checks that a readable PNG was written, not just that Screenshot
    // reported success.
    QImage shot(QString::fromStdString(path));
    EXPECT_FALSE(shot.isNull()) << path;
  }
}

}  // namespace
}  // namespace uitest
