#pragma once
// The native window of a dialog on Qt widgets: one QWidget per control of
// the template, positioned in dialog units of the template's font.

#include <QFont>
#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/qt_ui.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

class QMenu;

namespace platform::ui {

class QtDialogView final : public DialogView, public QtWindowEvents {
 public:
  QtDialogView(QtUi& ui, const DialogTemplate& tmpl, UiWindow& owner);
  ~QtDialogView() override;
  QtDialogView(const QtDialogView&) = delete;
  QtDialogView& operator=(const QtDialogView&) = delete;

  void Show(bool focusFirst) override;
  std::string Text(int id) const override;
  void SetText(int id, std::string_view cp932) override;
  void Enable(int id, bool enable) override;
  bool IsEnabled(int id) const override;
  void SetVisible(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void Focus(int id) override;
  int FocusedId() const override;
  void SetDefaultId(int id) override;
  int DefaultId() const override { return defaultId_; }
  int ComboAdd(int id, std::string_view cp932) override;
  bool ComboDelete(int id, int index) override;
  void ComboReset(int id) override;
  int ComboCount(int id) const override;
  int ComboSelection(int id) const override;
  bool ComboSelect(int id, int index) override;
  std::string ComboEntry(int id, int index) const override;
  int ComboFindExact(int id, std::string_view cp932) const override;
  void SetProgress(int id, int pos) override;
  int Progress(int id) const override;
  void SetIcon(int iconId) override;
  void SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) override;
  void DeliverInput(unsigned msg, WParam wParam, LParam lParam) override;

  bool OnUnhandledKey(QKeyEvent& event) override;
  void OnContextMenu(const QPoint& globalPos) override;

  QWidget* Widget() const { return top_.get(); }
  QWidget* ItemWidget(int id) const;

 private:
  struct Control {
    const ControlTemplate* tmpl;
    QWidget* widget;
    QString text;  // the text as set, with its "&"
  };
  // The widget of one control kind, its rectangle adjusted where the kind
  // sizes itself.
  QWidget* BuildPushButton(const ControlTemplate& c, const QString& text);
  QWidget* BuildStaticText(const ControlTemplate& c, const QString& text, QRect& r);
  QWidget* BuildGroupBox(const QString& text);
  QWidget* BuildComboBox(const ControlTemplate& c, QRect& r);
  QWidget* BuildEdit(const ControlTemplate& c);
  QWidget* BuildProgressBar();
  QWidget* BuildStaticIcon(const ControlTemplate& c, QRect& r);
  QWidget* BuildControl(const ControlTemplate& c, const QString& text, QRect& r);

  Control* Find(int id);
  const Control* Find(int id) const;
  void Notify(int id, unsigned code);
  bool TryAccessKey(int key);
  bool PreTranslateKey(unsigned msg, const QKeyEvent& event);
  void FocusFirstTabStop();

  QtUi& ui_;
  const DialogTemplate& tmpl_;
  UiWindow& owner_;
  std::unique_ptr<QWidget> top_;
  std::vector<Control> controls_;
  int defaultId_ = 1;  // IDOK
  QString menuText_;
  unsigned menuCommand_ = 0;
  QMenu* menu_ = nullptr;  // a child of the top-level widget
  int programmatic_ = 0;   // > 0 while the program changes a control
};

// The template font and the dialog-unit conversion.
QFont TemplateFont(const DialogTemplate& tmpl);
// Horizontal and vertical base units of a font (average character width
// and character height in pixels).
QSize BaseUnits(const QFont& font);
// A rectangle in dialog units to pixels, edge by edge.
QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits);

// The widget of a control of an open dialog, or nullptr.
QWidget* QtItemWidget(const Dialog& dialog, int id);

}  // namespace platform::ui
