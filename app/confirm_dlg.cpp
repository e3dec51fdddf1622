#include "app/confirm_dlg.h"

#include "app/diagnosis.h"
#include "app/history_list.h"
#include "common/errors.h"
#include "common/resources.h"
#include "platform/codepage.h"
#include "transfer/image_store.h"

using platform::ui::CBN_EDITCHANGE;
using platform::ui::CBN_SELCHANGE;
using platform::ui::DataExchange;

namespace {

constexpr int kAddressId = resources::IDC_TARGET_ADDRESS;

// Offered when the history holds no address yet (the router's factory
// address, also the history's default); not part of the history.
constexpr const char* kFactoryAddress = kDefaultAddress;

}  // namespace

CConfirmDlg::CConfirmDlg(ImageCheck imageCheck)
    : Dialog(*resources::FindDialogTemplate(resources::IDD_TARGET)),
      m_imageCheck(imageCheck ? std::move(imageCheck) : ImageCheck(&CheckImage)) {
  // Reads the history file, or writes the defaults when there is none.
  m_settings = new CSetData;
  g_settings = m_settings;
}

CConfirmDlg::~CConfirmDlg() { ReleaseSettings(); }

void CConfirmDlg::ReleaseSettings() {
  if (m_settings == nullptr) return;
  // The object is this dialog's even when g_settings meanwhile names
  // another one; only the reference is left alone then.
  if (g_settings == m_settings) g_settings = nullptr;
  delete m_settings;
  m_settings = nullptr;
}

void CConfirmDlg::DoDataExchange(DataExchange& dx) {
  // Pushing the address selects the list entry equal to it, or puts it
  // into the edit field when there is none.
  dx.Text(kAddressId, m_address);
  dx.Text(resources::IDC_TARGET_PROMPT, m_prompt);
  dx.Text(resources::IDC_TARGET_NOTE, m_note);
}

bool CConfirmDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  LoadHistory();
  m_prompt = platform::Utf8ToCp932("QTN5570のIPアドレスを指定してください。");
  if (ComboCount(kAddressId) == 0) {
    ComboAddString(kAddressId, kFactoryAddress);
    m_defaultEntryShown = true;
  }
  m_note = platform::Utf8ToCp932("QTN5570のIPアドレスを変更していない場合は、\n192.168.100.1を使用してください。");
  UpdateData(false);
  // The first tab stop is "開始", the default button.
  return true;
}

void CConfirmDlg::LoadHistory() {
  if (g_settings != nullptr) g_settings->GetHistory(m_history);
  m_address = m_history[kLastAddressEntry];
  UpdateData(false);
  ListHistory(*this, kAddressId, m_history);
  // Now the entry equal to the last address is selected.
  UpdateData(false);
}

void CConfirmDlg::OnCommand(int id, unsigned code) {
  if (id == kAddressId && code == CBN_SELCHANGE) {
    OnAddressSelChange();
    return;
  }
  if (id == kAddressId && code == CBN_EDITCHANGE) {
    OnAddressEditChange();
    return;
  }
  Dialog::OnCommand(id, code);
}

void CConfirmDlg::OnAddressSelChange() {
  int index = ComboGetCurSel(kAddressId);
  if (index >= 0) m_address = ComboGetString(kAddressId, index);
}

void CConfirmDlg::OnAddressEditChange() { UpdateData(true); }

void CConfirmDlg::OnOK() {
  UpdateData(true);
  // The image comes first: with a damaged image the address is never judged.
  if (m_imageCheck() != 1) {
    ZIZIridoroZev::ShowErrorBox(ERR_DATA_CORRUPT);
    return;
  }
  std::string normalised;
  if (!ParseAddress(m_address, normalised)) {
    // The text stays as typed, for correction.
    ZIZIridoroZev::ShowErrorBox(ERR_BAD_ADDRESS);
    return;
  }
  m_address = normalised;
  RememberAddress();
  // A failure to write the file is shown there and does not stop the run.
  if (m_settings != nullptr && g_settings == m_settings) m_settings->SaveIfModified();
  ReleaseSettings();
  EndDialog(platform::IDOK);
}

void CConfirmDlg::RememberAddress() {
  UpdateData(false);  // the combo box shows the normalised address
  // The factory entry shown for an empty history is not counted: the
  // update counts the history itself.
  if (UpdateListedHistory(*this, kAddressId, m_history, m_address).appended) UpdateData(false);
  if (g_settings != nullptr) g_settings->SetHistory(m_history);
}

void CConfirmDlg::OnCancel() {
  // The history was not changed: nothing is written.
  ReleaseSettings();
  EndDialog(platform::IDCANCEL);
}
