#include "app/main_dialog.h"

#include <array>
#include <string>

#include "app/about_dlg.h"
#include "app/diagnosis.h"
#include "app/history_list.h"
#include "common/errors.h"
#include "common/resources.h"
#include "console/kv_command.h"
#include "platform/codepage.h"
#include "platform/message_box.h"

using namespace platform;
using namespace platform::ui;
using namespace resources;

CTftpMng* g_transfer = nullptr;

namespace {

// The status line by transfer state.
using StatusTextTable = std::array<std::string, TS_CLOSE + 1>;

const StatusTextTable& StatusTexts() {
  static const StatusTextTable texts = {
      "",                                               // TS_IDLE
      "",                                               // TS_OPEN
      Utf8ToCp932("転送の準備をしています..."),         // TS_PREPARE
      Utf8ToCp932("相手からの応答を待っています..."),   // TS_WAIT_PEER
      Utf8ToCp932("ファイルを送信しています..."),       // TS_SENDING
      Utf8ToCp932("ファイルを受信しています..."),       // TS_RECEIVING
      Utf8ToCp932("FlashROMに書き込んでいます..."),     // TS_FLASH_WRITE
      Utf8ToCp932("転送は失敗しました"),                // TS_FAILED
      Utf8ToCp932("転送は正常に終了しました"),          // TS_DONE
      "",                                               // TS_CLOSE
  };
  return texts;
}

}  // namespace

const std::string& CDUZivEdezoDlg::StatusText(int index) {
  static const std::string none;
  const auto& texts = StatusTexts();
  if (index < 0 || index >= static_cast<int>(texts.size())) return none;
  return texts[static_cast<std::size_t>(index)];
}

CDUZivEdezoDlg::CDUZivEdezoDlg(MessageQueue& queue) : Dialog(*FindDialogTemplate(IDD_MAIN), queue) {
  m_icon = IDI_APP;
  g_settings = nullptr;
  g_console = nullptr;
  g_transfer = nullptr;
  g_settings = new CSetData;
  g_console = new CKVCommand;
  g_transfer = new CTftpMng;
}

CDUZivEdezoDlg::~CDUZivEdezoDlg() {
  delete g_transfer;
  g_transfer = nullptr;
  delete g_console;
  g_console = nullptr;
  if (g_settings != nullptr) g_settings->SaveIfModified();  // after a successful write
  delete g_settings;
  g_settings = nullptr;
}

// ---------------------------------------------------------------- window

bool CDUZivEdezoDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  if (Template().style & DS_SYSTEM_MENU) {
    std::string item = LoadString(IDS_ABOUTBOX);
    if (!item.empty()) SetSystemMenuItem(item, IDM_ABOUTBOX);
  }
  SetWindowIcon(m_icon);
  m_noReboot = 0;

  m_transferRequest.direction = TRANSFER_WRITE;
  m_transferRequest.fileKind = FILE_BOOT;
  LoadHistory();
  if (ComboCount(IDC_MAIN_ADDRESS) == 0) {
    ComboAddString(IDC_MAIN_ADDRESS, "");
    m_placeholder = 1;
  } else {
    m_placeholder = 0;
  }
  ShowItem(IDC_MAIN_ADMIN_LABEL, true);
  ShowItem(IDC_MAIN_ADMIN_PASSWORD, true);
  m_loginLabel = Utf8ToCp932("ログインパスワード");
  UpdateData(false);
  SetStatusIndex(g_transfer->GetState());
  SetProgress(0);
  FollowAddressWithExecute();
  SetDefaultId(IDC_MAIN_EXECUTE);

  ShowMessageBox(LoadString(IDS_DEVICE_FOUND), MB_OK | MB_ICONASTERISK);
  return true;
}

void CDUZivEdezoDlg::DoDataExchange(DataExchange& dx) {
  dx.Text(IDC_MAIN_ADDRESS, m_addressText);
  dx.Text(IDC_MAIN_LOGIN_PASSWORD, m_loginPassword);
  dx.Text(IDC_MAIN_ADMIN_PASSWORD, m_adminPassword);
  dx.Text(IDC_MAIN_LOGIN_LABEL, m_loginLabel);
}

void CDUZivEdezoDlg::LoadHistory() {
  g_settings->GetHistory(m_history);
  m_addressText = m_history[kLastAddressEntry];
  UpdateData(false);
  ListHistory(*this, IDC_MAIN_ADDRESS, m_history);
  UpdateData(false);
}

// The status line, the percent field and the bar are written only here
// (they are not part of the data exchange), so a push of the other members
// never brings back an older status or value.
void CDUZivEdezoDlg::SetStatusIndex(int i) {
  m_statusIndex = static_cast<std::int16_t>(i);
  SetItemText(IDC_MAIN_STATUS, StatusText(i));
}

void CDUZivEdezoDlg::ShowStatus(unsigned stringId) { SetItemText(IDC_MAIN_STATUS, LoadString(stringId)); }

void CDUZivEdezoDlg::SetProgress(int v) {
  m_progress = static_cast<std::int16_t>(v);
  SetItemText(IDC_MAIN_PERCENT, std::to_string(v));
  SetProgressPos(IDC_MAIN_PROGRESS, v);
}

void CDUZivEdezoDlg::EnableInputs(bool on) {
  EnableItem(IDC_MAIN_ADDRESS, on);
  EnableItem(IDC_MAIN_LOGIN_PASSWORD, on);
  EnableItem(IDC_MAIN_ADMIN_PASSWORD, on);
  EnableItem(IDC_MAIN_EXECUTE, on);
  EnableItem(IDCANCEL, on);
}

void CDUZivEdezoDlg::RememberAddress() {
  // The placeholder stood for an empty history; it is not part of it.
  if (m_placeholder) {
    ComboDeleteString(IDC_MAIN_ADDRESS, 0);
    m_placeholder = 0;
  }
  if (UpdateListedHistory(*this, IDC_MAIN_ADDRESS, m_history, m_normalisedAddress).appended) UpdateData(false);
  g_settings->SetHistory(m_history);
}

// ---------------------------------------------------------------- input

void CDUZivEdezoDlg::OnCommand(int id, unsigned code) {
  if (id == IDC_MAIN_EXECUTE && code == BN_CLICKED) {
    OnExecute();
    return;
  }
  if (id == IDC_MAIN_ADDRESS && code == CBN_SELCHANGE) {
    OnAddressSelected();
    return;
  }
  if ((id == IDC_MAIN_ADDRESS && code == CBN_EDITCHANGE) ||
      ((id == IDC_MAIN_LOGIN_PASSWORD || id == IDC_MAIN_ADMIN_PASSWORD) && code == EN_CHANGE)) {
    UpdateData(true);
    OnInputChanged(id);
    return;
  }
  Dialog::OnCommand(id, code);
}

void CDUZivEdezoDlg::OnAddressSelected() {
  int selected = ComboGetCurSel(IDC_MAIN_ADDRESS);
  if (selected >= 0) m_addressText = ComboGetString(IDC_MAIN_ADDRESS, selected);
  OnInputChanged(IDC_MAIN_ADDRESS);
}

void CDUZivEdezoDlg::OnInputChanged(int id) {
  if (id == IDC_MAIN_ADDRESS) FollowAddressWithExecute();
  if (m_transferEnded) {
    SetStatusIndex(g_transfer->GetState());
    SetProgress(0);
    m_transferEnded = 0;
  }
}

// Between runs Execute is usable exactly while there is an address to check.
void CDUZivEdezoDlg::FollowAddressWithExecute() { EnableItem(IDC_MAIN_EXECUTE, !m_addressText.empty()); }

void CDUZivEdezoDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  Dialog::OnSysCommand(id);
}

// Exit, Escape and the close box end the dialog only while no run is active:
// a run holds the console connection and leaves it by its own steps.
void CDUZivEdezoDlg::OnCancel() {
  if (RunActive()) return;
  Dialog::OnCancel();
}

void CDUZivEdezoDlg::OnClose() {
  if (RunActive()) return;
  Dialog::OnClose();
}

// ---------------------------------------------------------------- messages

LResult CDUZivEdezoDlg::WindowProc(unsigned msg, WParam wParam, LParam lParam) {
  switch (msg) {
    case WM_SEQUENCE_STEP:
      OnSequenceStep();
      return 0;
    case WM_TELNET_NOTIFY:
    case WM_TCP_NOTIFY:
      if (ErrorCode code = ForwardToSession(*g_console, msg, wParam, lParam); code != 0)
        ZIZIridoroZev::ShowErrorBox(code);
      return 0;
    case WM_SESSION_NOTIFY:
      return 0;
    case WM_TRANSFER_STEP:
      OnTransferStep();
      return 0;
    case WM_UDP_NOTIFY:
      // The endpoint always reports a code; a report without one must not
      // let the transfer end as if nothing had failed.
      if (wParam == UDP_NOTIFY_FAILURE) g_transfer->Fail(lParam != 0 ? static_cast<ErrorCode>(lParam) : ERR_UDP_DEVICE);
      return 0;
    case WM_TIMER:
      if (wParam == TIMER_ID_RESPONSE) ForwardToSession(*g_console, msg, wParam, lParam);
      else if (wParam == TIMER_ID_TRANSFER) g_transfer->OnTimerExpired();
      else if (wParam == TIMER_ID_PROGRESS) OnProgressTick();
      break;  // every timer then goes to the default handling
    default:
      break;
  }
  return Dialog::WindowProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------- the run

void CDUZivEdezoDlg::OnExecute() {
  if (RunActive()) return;  // one run at a time
  std::string loginPassword = m_loginPassword;
  std::string adminPassword = m_adminPassword;
  if (!ParseAddress(m_addressText, m_normalisedAddress)) {
    ZIZIridoroZev::ShowErrorBox(ERR_BAD_ADDRESS);
    return;
  }
  if (!PasswordsAcceptable(loginPassword, adminPassword)) {
    ZIZIridoroZev::ShowErrorBox(ERR_BAD_PASSWORD);
    return;
  }
  g_settings->GetSessionParameters(m_session);
  m_session.address = m_normalisedAddress;
  m_session.loginPassword = loginPassword;
  m_session.adminPassword = adminPassword;
  g_settings->SetSessionParameters(m_session);
  m_step = STEP_PREPARE;
  PostMessage(WM_SEQUENCE_STEP);
}

void CDUZivEdezoDlg::PumpWaitingMessages() {
  // PumpOne leaves a quit request for the loops outside.
  while (Queue().PumpOne()) {
  }
}

void CDUZivEdezoDlg::OnSequenceStep() {
  BeginWaitCursor();
  switch (m_step) {
    case STEP_PREPARE: StepPrepare(); break;
    case STEP_CONNECT: StepConnect(); break;
    case STEP_CHECK_VERSION: StepCheckVersion(); break;
    case STEP_DIAGNOSE: StepDiagnose(); break;
    case STEP_ALLOW_ANY_HOST: StepAllowAnyHost(); break;
    case STEP_CLOSE_CONSOLE: StepCloseConsole(); break;
    case STEP_START_TRANSFER: StepStartTransfer(); break;
    case STEP_WAIT_TRANSFER: StepWaitTransfer(); break;
    case STEP_REMEMBER: StepRemember(); break;
    case STEP_RECONNECT: StepReconnect(); break;
    case STEP_RESTORE_HOST: StepRestoreHost(); break;
    case STEP_DISCONNECT: StepDisconnect(); break;
    case STEP_FINISH: StepFinish(); break;
    default: m_step = STEP_IDLE; break;
  }
  PumpWaitingMessages();
  if (m_step != STEP_IDLE) PostMessage(WM_SEQUENCE_STEP);
  EndWaitCursor();
}

void CDUZivEdezoDlg::StepPrepare() {
  EnableInputs(false);
  SetStatusIndex(g_transfer->GetState());
  SetProgress(0);
  m_step = STEP_CONNECT;
}

void CDUZivEdezoDlg::StepConnect() {
  ShowStatus(IDS_CONNECTING);
  ErrorCode r = g_console->ConnectRouter(this, 1);
  if (r == 0) {
    m_step = STEP_CHECK_VERSION;
    return;
  }
  ShowStatus(IDS_CONNECT_FAILED);
  ZIZIridoroZev::ShowErrorBox(r);
  m_step = STEP_FINISH;
}

void CDUZivEdezoDlg::StepCheckVersion() {
  ShowStatus(IDS_CHECKING_BOOTROM);
  ErrorCode r = g_console->ShowEnvironment();
  if (r != 0) {
    ZIZIridoroZev::ShowErrorBox(r);
    m_step = STEP_DISCONNECT;
    return;
  }
  if (!IsRepaired(g_console->ResponseView())) {
    m_step = STEP_DIAGNOSE;
    return;
  }
  SetProgress(100);
  ShowStatus(IDS_DIAGNOSIS_DONE);
  ShowMessageBox(LoadString(IDS_ALREADY_REPAIRED), MB_OK | MB_ICONASTERISK);
  m_step = STEP_DISCONNECT;
}

void CDUZivEdezoDlg::StepDiagnose() {
  bool problem = false;
  for (int i = 0; i < kRecordCount; ++i) {
    SetProgress(RecordProgress(i));
    ShowStatus(IDS_DIAGNOSING);
    ErrorCode r = g_console->DebugMemory(RecordAddressText(i));
    if (r != 0) {
      ZIZIridoroZev::ShowErrorBox(r);
      m_step = STEP_DISCONNECT;
      return;
    }
    if (!CheckRecord(RecordWords(g_console->ResponseView()))) {
      problem = true;
      break;
    }
  }
  ShowStatus(IDS_DIAGNOSIS_DONE);
  std::string question = LoadString(problem ? IDS_PROBLEM_FOUND : IDS_NO_PROBLEM) + LoadString(IDS_WRITE_QUESTION);
  int answer = ShowMessageBox(question, MB_YESNO | (problem ? MB_ICONEXCLAMATION : MB_ICONASTERISK));
  m_step = answer == IDNO ? STEP_DISCONNECT : STEP_ALLOW_ANY_HOST;
}

// ---------------------------------------------------------------- the write

// The router accepts TFTP only from the host its "tftp host" setting names;
// the session remembers the setting read at connect and sends nothing when
// it already allows any host.
void CDUZivEdezoDlg::StepAllowAnyHost() {
  ErrorCode r = g_console->SetTftpHost(1);
  if (r != 0) {
    ZIZIridoroZev::ShowErrorBox(r);
    m_step = STEP_DISCONNECT;
    return;
  }
  m_step = STEP_CLOSE_CONSOLE;
}

// The router restarts by itself after the write; the console connection is
// closed before and not reopened after a success.
void CDUZivEdezoDlg::StepCloseConsole() {
  g_console->DisconnectRouter();
  m_step = STEP_START_TRANSFER;
}

void CDUZivEdezoDlg::StepStartTransfer() {
  m_transferRequest.host = m_normalisedAddress;
  // Only a "config" transfer uses the suffix; "boot" ignores it.
  m_transferRequest.nameSuffix = m_usePassword == 1 ? m_session.adminPassword : m_session.loginPassword;
  m_transferRequest.noReboot = m_noReboot;
  // The engine is idle here (the last transfer ran to its end before its
  // run did), so StartTransfer cannot be refused.
  g_transfer->StartTransfer(m_transferRequest, this);
  PostMessage(WM_TRANSFER_STEP);
  m_step = STEP_WAIT_TRANSFER;
}

// WM_TRANSFER_STEP drives the engine meanwhile (the frame of this step
// serves it); the step goes on once the engine closes or is idle.
void CDUZivEdezoDlg::StepWaitTransfer() {
  std::int16_t s = g_transfer->GetState();
  if (s != TS_IDLE && s != TS_CLOSE) return;
  m_step = g_transfer->GetErrorCode() != 0 ? STEP_RECONNECT : STEP_REMEMBER;
}

void CDUZivEdezoDlg::StepRemember() {
  RememberAddress();
  m_step = STEP_FINISH;
}

// After a failed write: reconnect to take back "tftp host any". The
// settings read at the first connect stay; a failure here is not shown (the
// transfer's failure was), and the router keeps allowing any host.
void CDUZivEdezoDlg::StepReconnect() {
  ErrorCode r = g_console->ConnectRouter(this, 0);
  m_step = r != 0 ? STEP_FINISH : STEP_RESTORE_HOST;
}

void CDUZivEdezoDlg::StepRestoreHost() {
  g_console->SetTftpHost(0);
  m_step = STEP_DISCONNECT;
}

// One step of the transfer engine. The frame matches OnSequenceStep's; in
// addition, while the engine only waits for the router (a datagram or its
// timer), the queue is let go idle before the next step, so that timers 1
// and 3 come when due instead of being starved by the re-posted message,
// and the thread sleeps while the router writes its FlashROM.
void CDUZivEdezoDlg::OnTransferStep() {
  BeginWaitCursor();
  // The program is ending: a transfer still under way stops through its
  // failure path (waiting for the router would never end, as every wait
  // returns at once while the quit request is pending).
  if (Queue().QuitRequested() && g_transfer->GetState() >= TS_OPEN && g_transfer->GetState() <= TS_FLASH_WRITE)
    g_transfer->Fail(ERR_OTHER);
  g_transfer->Step();
  ShowTransferState(g_transfer->GetState());
  if (g_transfer->IsWaiting()) Queue().WaitForWork();
  PumpWaitingMessages();
  if (g_transfer->GetState() != TS_IDLE) PostMessage(WM_TRANSFER_STEP);
  EndWaitCursor();
}

void CDUZivEdezoDlg::ShowTransferState(int s) {
  switch (s) {
    case TS_PREPARE:
      if (m_statusIndex != TS_PREPARE) {
        SetStatusIndex(TS_PREPARE);
        SetProgress(0);
      }
      break;
    case TS_WAIT_PEER:
      if (s != m_statusIndex) SetStatusIndex(s);
      break;
    case TS_SENDING:
    case TS_RECEIVING: {
      if (s != m_statusIndex) SetStatusIndex(s);
      // The transfer itself fills the first 30 per cent of the bar; the
      // FlashROM write the rest.
      int bar = 3 * g_transfer->GetProgress() / 10;
      if (bar != m_progress) SetProgress(bar);
      break;
    }
    case TS_FLASH_WRITE:
      if (s != m_statusIndex) {
        SetStatusIndex(s);
        m_progressTick = 30;
        SetTimer(TIMER_ID_PROGRESS, PROGRESS_TICK_MS);
      }
      break;
    case TS_FAILED:
      if (s != m_statusIndex) {
        SetStatusIndex(s);
        KillTimer(TIMER_ID_PROGRESS);
        ErrorCode e = g_transfer->GetErrorCode();
        if (e == ERR_PEER_ERROR)
          ZIZIridoroZev::ShowErrorBox(e, g_transfer->GetPeerErrorText());
        else
          ZIZIridoroZev::ShowErrorBox(e);
      }
      break;
    case TS_DONE:
      // After a failure the engine passes here too, with its error code set.
      if (s != m_statusIndex && g_transfer->GetErrorCode() == 0) {
        SetStatusIndex(s);
        SetProgress(100);
        KillTimer(TIMER_ID_PROGRESS);
        ShowMessageBox(LoadString(IDS_WRITE_DONE), MB_OK | MB_ICONASTERISK);
      }
      break;
    case TS_CLOSE:
      m_transferEnded = 1;
      break;
    default:  // idle, opening
      break;
  }
}

// Once a second while the router writes its FlashROM: 30, 31, ... up to 99;
// the engine's end sets 100 or stops the timer.
void CDUZivEdezoDlg::OnProgressTick() {
  if (m_progressTick < 100) {
    SetProgress(m_progressTick);
    ++m_progressTick;
  }
}

void CDUZivEdezoDlg::StepDisconnect() {
  g_console->DisconnectRouter();
  m_step = STEP_FINISH;
}

void CDUZivEdezoDlg::StepFinish() {
  EnableInputs(true);
  SetFocusTo(IDCANCEL);
  m_step = STEP_IDLE;
}
