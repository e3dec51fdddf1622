#include "app/start_dlg.h"

#include "app/app_messages.h"
#include "common/errors.h"
#include "common/resources.h"
#include "console/kv_command.h"
#include "platform/codepage.h"

using platform::IDCANCEL;
using platform::IDOK;
using platform::LParam;
using platform::LResult;
using platform::WParam;
using platform::ui::DataExchange;

namespace {

// Steps of the probe. 3 and 5 to 10 are never used.
enum : std::int16_t {
  STEP_IDLE = 0,
  STEP_DISABLE = 1,
  STEP_CONNECT = 2,
  STEP_DISCONNECT = 4,
  STEP_NOT_FOUND = 11,
  STEP_FOUND = 12,
};

// Answers that prove a console at the address, though the empty passwords
// did not get the probe all the way in.
bool ShowsAConsole(ErrorCode r) {
  return r == 0 || r == ERR_NOT_TARGET || r == ERR_ADMIN_BUSY || r == ERR_LOGIN_PASSWORD ||
         r == ERR_ADMIN_PASSWORD;
}

}  // namespace

CStartDlg::CStartDlg() : Dialog(*resources::FindDialogTemplate(resources::IDD_PROBE)) {}

void CStartDlg::DoDataExchange(DataExchange& dx) {
  dx.Text(resources::IDC_PROBE_HEADING, m_heading);
  dx.Text(resources::IDC_PROBE_DETAIL, m_message);
}

bool CStartDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  m_heading = platform::Utf8ToCp932("指定されたIPアドレスの機器を検索しています...");
  m_message = platform::Utf8ToCp932("しばらくお待ちください。");
  UpdateData(false);
  if (g_settings != nullptr) {
    g_settings->GetHistory(m_history);
    g_settings->GetSessionParameters(m_session);
    m_session.address = m_history[kLastAddressEntry];
    m_session.loginPassword.clear();
    m_session.adminPassword.clear();
    g_settings->SetSessionParameters(m_session);
  }
  m_step = STEP_DISABLE;
  PostMessage(WM_SEQUENCE_STEP);
  return true;
}

LResult CStartDlg::WindowProc(unsigned msg, WParam wParam, LParam lParam) {
  if (msg == WM_SEQUENCE_STEP) {
    OnProbeStep();
    return 0;
  }
  if ((msg == WM_TELNET_NOTIFY || msg == WM_TCP_NOTIFY || msg == platform::WM_TIMER) && g_console != nullptr) {
    // Console text, failure reports (the session is closed first for codes
    // with bit 0x8000) and the response timer go to the session; what it
    // hands back was reported while no command waited.
    bool handled = false;
    ErrorCode shown = ForwardToSession(*g_console, msg, wParam, lParam, &handled);
    if (shown != 0) ZIZIridoroZev::ShowErrorBox(shown);
    if (msg != platform::WM_TIMER) return 0;
  }
  return Dialog::WindowProc(msg, wParam, lParam);
}

void CStartDlg::OnProbeStep() {
  BeginWaitCursor();
  ProbeAction();
  // Serve what arrived meanwhile (painting, socket notifications, timers)
  // before the next step. PumpOne leaves a quit request for the modal loop.
  while (Queue().PumpOne()) {
  }
  if (m_step != STEP_IDLE && IsOpen()) PostMessage(WM_SEQUENCE_STEP);
  EndWaitCursor();
}

void CStartDlg::ProbeAction() {
  switch (m_step) {
    case STEP_DISABLE:
      EnableItem(IDOK, false);
      EnableItem(IDCANCEL, false);
      UpdateData(false);
      m_step = STEP_CONNECT;
      break;

    case STEP_CONNECT: {
      ErrorCode r = g_console != nullptr ? g_console->ConnectRouter(this, 0) : ERR_OTHER;
      if (ShowsAConsole(r)) {
        m_step = STEP_DISCONNECT;
        break;
      }
      m_heading = ZIZIridoroZev::GetErrorMessage(r);
      m_message = resources::LoadString(resources::IDS_PROBE_ADVICE);
      UpdateData(false);
      m_step = STEP_NOT_FOUND;
      break;
    }

    case STEP_DISCONNECT:
      // A found device leaves no connection open.
      if (g_console != nullptr) g_console->DisconnectRouter();
      m_step = STEP_FOUND;
      break;

    case STEP_NOT_FOUND:
      // The two buttons share one place; the OK button is never enabled,
      // and hiding it leaves the cancel button (captioned "OK") alone there
      // to take the click.
      EnableItem(IDOK, false);
      ShowItem(IDOK, false);
      EnableItem(IDCANCEL, true);
      SetFocusTo(IDCANCEL);
      UpdateData(false);
      m_step = STEP_IDLE;
      break;

    case STEP_FOUND:
      m_step = STEP_IDLE;
      EndDialog(IDOK);
      break;

    default:
      m_step = STEP_IDLE;
      break;
  }
}
