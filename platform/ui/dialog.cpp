#include "platform/ui/dialog.h"

namespace platform::ui {

// ---------------------------------------------------------------- exchange

void DataExchange::Text(int id, std::string& member) {
  if (save_) {
    member = dialog_.GetItemText(id);
    return;
  }
  const ControlTemplate* c = dialog_.Template().FindControl(id);
  if (c && c->kind == ControlKind::ComboBox) {
    // Only an entry equal to the text is selected. Selecting the first entry
    // that merely begins with it would show, and on the next pull use, another
    // router's address: "10.0.0.1" would become a listed "10.0.0.12".
    if (dialog_.ComboSelectExact(id, member) < 0) {
      dialog_.ComboSetCurSel(id, -1);
      dialog_.SetItemText(id, member);
    }
    return;
  }
  dialog_.SetItemText(id, member);
}

// ---------------------------------------------------------------- dialog

Dialog::Dialog(const DialogTemplate& tmpl, MessageQueue& queue) : UiWindow(queue), tmpl_(tmpl) {}

Dialog::~Dialog() {
  while (waitCursor_ > 0) EndWaitCursor();
  view_.reset();
}

int Dialog::DoModal() {
  UiBackend* ui = UiBackend::Current();
  if (!ui || IsOpen()) return -1;
  ResetModalLoop();
  view_ = ui->CreateDialogView(tmpl_, *this);
  if (iconId_) view_->SetIcon(iconId_);
  if (menuCommand_) view_->SetSystemMenuItem(menuText_, menuCommand_);
  bool focus = OnInitDialog();
  if (IsOpen()) view_->Show(focus);
  int result = RunModalLoop();
  view_.reset();
  // The window is gone: so are its queued messages and its timers.
  Queue().Forget(this);
  return result;
}

void Dialog::EndDialog(int result) { EndModalLoop(result); }

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnCommand(int id, unsigned code) {
  if (code != BN_CLICKED) return;
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
}

void Dialog::OnClose() {
  if (tmpl_.FindControl(IDCANCEL) && !IsItemEnabled(IDCANCEL)) return;
  SendMessage(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
}

void Dialog::DeliverInput(unsigned msg, WParam wParam, LParam lParam) {
  if (view_) view_->DeliverInput(msg, wParam, lParam);
}

std::string Dialog::Caption() const { return tmpl_.caption; }

// ---------------------------------------------------------------- controls

std::string Dialog::GetItemText(int id) const { return view_ ? view_->Text(id) : std::string(); }

void Dialog::SetItemText(int id, std::string_view cp932) {
  if (view_) view_->SetText(id, cp932);
}

void Dialog::EnableItem(int id, bool enable) {
  if (view_) view_->Enable(id, enable);
}

bool Dialog::IsItemEnabled(int id) const { return view_ && view_->IsEnabled(id); }

void Dialog::ShowItem(int id, bool show) {
  if (view_) view_->SetVisible(id, show);
}

bool Dialog::IsItemVisible(int id) const { return view_ && view_->IsVisible(id); }

void Dialog::SetFocusTo(int id) {
  if (view_) view_->Focus(id);
}

int Dialog::FocusedItem() const { return view_ ? view_->FocusedId() : 0; }

void Dialog::SetDefaultId(int id) {
  if (view_) view_->SetDefaultId(id);
}

int Dialog::DefaultId() const { return view_ ? view_->DefaultId() : IDOK; }

int Dialog::ComboAddString(int id, std::string_view cp932) { return view_ ? view_->ComboAdd(id, cp932) : -1; }

bool Dialog::ComboDeleteString(int id, int index) { return view_ && view_->ComboDelete(id, index); }

void Dialog::ComboResetContent(int id) {
  if (view_) view_->ComboReset(id);
}

int Dialog::ComboCount(int id) const { return view_ ? view_->ComboCount(id) : 0; }

int Dialog::ComboGetCurSel(int id) const { return view_ ? view_->ComboSelection(id) : -1; }

bool Dialog::ComboSetCurSel(int id, int index) { return view_ && view_->ComboSelect(id, index); }

std::string Dialog::ComboGetString(int id, int index) const {
  return view_ ? view_->ComboEntry(id, index) : std::string();
}

int Dialog::ComboSelectExact(int id, std::string_view cp932Text) {
  if (!view_) return -1;
  int index = view_->ComboFindExact(id, cp932Text);
  if (index >= 0) view_->ComboSelect(id, index);
  return index;
}

void Dialog::SetProgressPos(int id, int pos) {
  if (view_) view_->SetProgress(id, pos);
}

int Dialog::GetProgressPos(int id) const { return view_ ? view_->Progress(id) : 0; }

// ---------------------------------------------------------------- the rest

bool Dialog::UpdateData(bool save) {
  if (!IsOpen()) return false;
  DataExchange dx(*this, save);
  DoDataExchange(dx);
  return true;
}

void Dialog::BeginWaitCursor() {
  ++waitCursor_;
  if (UiBackend* ui = UiBackend::Current()) ui->BeginWaitCursor();
}

void Dialog::EndWaitCursor() {
  if (waitCursor_ == 0) return;
  --waitCursor_;
  if (UiBackend* ui = UiBackend::Current()) ui->EndWaitCursor();
}

void Dialog::SetWindowIcon(int iconId) {
  iconId_ = iconId;
  if (view_) view_->SetIcon(iconId);
}

bool Dialog::SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) {
  if (!(tmpl_.style & DS_SYSTEM_MENU)) return false;
  menuText_ = std::string(cp932Text);
  menuCommand_ = commandId;
  if (view_) view_->SetSystemMenuItem(menuText_, menuCommand_);
  return true;
}

}  // namespace platform::ui
