#pragma once
// Modal dialogs built from templates (dialog_template.h).
//
// A Dialog is a window of the queue: the application posts messages to it
// and sets timers on it. Its native window (a DialogView of the UI backend,
// backend.h) exists only while DoModal runs. The operator's clicks and keys
// reach the controls through the queue; what a control reports while it
// handles them arrives here as WM_COMMAND (control id in the low word,
// notification code in the high word), sent synchronously. Control
// notifications come only from the operator's actions, never from the
// program setting a text or selection.
//
// Keys the native window handles for the dialog: Enter (the focused push
// button, else the default button; nothing when that button is disabled),
// Escape (IDCANCEL unless the cancel button is disabled), access keys
// (Alt+letter, or the letter alone while the focus is not in a text field),
// Tab and Shift+Tab in template order, and the system menu.

#include <memory>
#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/window.h"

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
  // quit request ended the loop, or when no UI backend is installed). The
  // window, its posted messages and its timers are gone when it returns.
  int DoModal();
  void EndDialog(int result);
  bool IsOpen() const { return view_ != nullptr; }
  const DialogTemplate& Template() const { return tmpl_; }
  // The native window while the dialog is open, else nullptr.
  DialogView* View() const { return view_.get(); }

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
  int DefaultId() const;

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

  // The window icon (large and small) by resource id.
  void SetWindowIcon(int iconId);
  // The about item of the system menu; choosing it posts WM_SYSCOMMAND
  // with commandId. Only for templates with a system menu; false otherwise.
  bool SetSystemMenuItem(std::string_view cp932Text, unsigned commandId);

  std::string Caption() const;  // code page 932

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
  void DeliverInput(unsigned msg, WParam wParam, LParam lParam) override;

 private:
  const DialogTemplate& tmpl_;
  std::unique_ptr<DialogView> view_;
  int waitCursor_ = 0;
  int iconId_ = 0;
  std::string menuText_;
  unsigned menuCommand_ = 0;
};

}  // namespace platform::ui
