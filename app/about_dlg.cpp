#include "app/about_dlg.h"

#include "common/resources.h"

CAboutDlg::CAboutDlg() : Dialog(*resources::FindDialogTemplate(resources::IDD_ABOUT)) {}

void CAboutDlg::DoDataExchange(platform::ui::DataExchange& dx) {
  dx.Text(resources::IDC_ABOUT_VERSION, m_version);
}

bool CAboutDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  if (const std::string* version = resources::FindString(resources::IDS_VERSION)) m_version = *version;
  UpdateData(false);
  return true;
}
