#pragma once
// Modal dialogs built from templates (dialog_template.h), on Qt widgets.
//
// A Dialog is a window of the queue: the application posts messages to it
// and sets timers on it. Its widgets exist only while DoModal runs. The
// operator's clicks and keys reach the widgets through the queue (see
// qt_ui.h); what a control reports while it handles them arrives here as
// WM_COMMAND (control id in the low word, notification code in the high
// word), sent synchronously. Control notifications come only from the
// operator's actions, never from the program setting a text or selection.
//
// Keys a dialog handles itself: Enter (the focused push button, else the
// default button; nothing when that button is disabled), Escape (IDCANCEL
// unless the cancel button is disabled), access keys (Alt+letter, or the
// letter alone while the focus is not in a text field), Tab and Shift+Tab
// in template order, and the Menu key or Shift+F10 for the context menu,
// which stands in for the system menu.

#include <QFont>
#include <QRect>

#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/qt_ui.h"

class QMenu;

namespace platform::ui {

class Dialog;

// One direction of the dialog's data exchange.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}
  // True: controls -> members (pull); false: members -> controls (push).
  bool Saving() const { return save_; }
  // A text member (code page 932) and its control. For a combo box the push
  // selects the list entry equal to the text (case ignored) and, when there
  // is none, clears the selection and puts the text into the edit field;
  // the pull reads the edit field.
  void Text(int id, std::string& member);

 private:
  Dialog& dialog_;
  bool save_;
};

class Dialog : public UiWindow {
 public:
  explicit Dialog(const DialogTemplate& tmpl, MessageQueue& queue = MessageQueue::Current());
  ~Dialog() override;

  // Builds the window, runs OnInitDialog, shows it and runs a nested loop
  // over the queue until EndDialog; returns EndDialog's result (-1 when a
  // quit request ended the loop). The window, its posted messages and its
  // timers are gone when it returns.
  int DoModal();
  void EndDialog(int result);
  bool IsOpen() const { return Widget() != nullptr; }
  const DialogTemplate& Template() const { return tmpl_; }

  // --- controls by id (no-ops and empty answers while the window is closed)
  std::string GetItemText(int id) const;  // code page 932
  void SetItemText(int id, std::string_view cp932);
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void ShowItem(int id, bool show);
  bool IsItemVisible(int id) const;
  void SetFocusTo(int id);  // a push button given the focus acts as the default
  int FocusedItem() const;  // 0 when no control has the focus
  void SetDefaultId(int id);
  int DefaultId() const { return defaultId_; }

  // Combo boxes. Indices count from 0; -1 is "none".
  int ComboAddString(int id, std::string_view cp932);  // the new index, or -1
  bool ComboDeleteString(int id, int index);
  void ComboResetContent(int id);  // the list and the edit field
  int ComboCount(int id) const;
  int ComboGetCurSel(int id) const;
  bool ComboSetCurSel(int id, int index);  // -1 clears selection and edit field
  std::string ComboGetString(int id, int index) const;
  // Selects the entry equal to the text (case ignored); its index or -1.
  int ComboSelectExact(int id, std::string_view cp932Text);

  // Progress bars (range 0-100).
  void SetProgressPos(int id, int pos);
  int GetProgressPos(int id) const;

  // Data exchange through DoDataExchange.
  bool UpdateData(bool save = true);

  // The wait cursor, counted across the whole application.
  void BeginWaitCursor();
  void EndWaitCursor();

  // The window icon (large and small) from the icon registry.
  void SetWindowIcon(int iconId);
  // The item the context menu offers in place of the system menu; choosing
  // it posts WM_SYSCOMMAND with commandId. Only for templates with a system
  // menu; false otherwise.
  bool SetSystemMenuItem(std::string_view cp932Text, unsigned commandId);

  std::string Caption() const;  // code page 932
  QWidget* ItemWidget(int id) const;
  const ControlTemplate* ItemTemplate(int id) const { return tmpl_.FindControl(id); }

  // The template font and the dialog-unit conversion.
  static QFont TemplateFont(const DialogTemplate& tmpl);
  // Horizontal and vertical base units of a font (average character width
  // and character height in pixels).
  static QSize BaseUnits(const QFont& font);
  // A rectangle in dialog units to pixels, edge by edge.
  static QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits);

  bool OnUnhandledKey(QKeyEvent& event) override;
  void OnContextMenu(const QPoint& globalPos) override;

 protected:
  // After the controls exist and before the window shows. Default: push the
  // members. True: the focus goes to the first tab stop.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& /*dx*/) {}
  // Default: pull, then EndDialog(IDOK).
  virtual void OnOK();
  // Default: EndDialog(IDCANCEL).
  virtual void OnCancel();
  // Default: BN_CLICKED of IDOK and IDCANCEL go to OnOK and OnCancel.
  void OnCommand(int id, unsigned code) override;
  // A close request: the cancel path, unless the cancel button is disabled.
  void OnClose() override;
  bool PreTranslateKey(unsigned msg, const QKeyEvent& event) override;

 private:
  struct Control {
    const ControlTemplate* tmpl;
    QWidget* widget;
    QString text;  // the text as set, with its "&"
  };
  void Create();
  void Destroy();
  Control* Find(int id);
  const Control* Find(int id) const;
  void Notify(int id, unsigned code);
  bool TryAccessKey(int key);
  void FocusFirstTabStop();

  const DialogTemplate& tmpl_;
  std::vector<Control> controls_;
  int defaultId_ = IDOK;
  int waitCursor_ = 0;
  int iconId_ = 0;
  QString menuText_;
  unsigned menuCommand_ = 0;
  QMenu* menu_ = nullptr;
  int programmatic_ = 0;  // > 0 while the program changes a control
};

}  // namespace platform::ui
