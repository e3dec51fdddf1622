#pragma once
// The main dialog: the router's address, the two passwords, the status
// line and the progress bar, and the step machine that runs a diagnosis
// (and, from step 3 on, the countermeasure write).
//
// Creating the dialog creates the three shared objects (g_settings,
// g_console, g_transfer); destroying it writes the address history file
// when the history was changed, and then deletes them.
//
// The step machine. OnExecute checks the address and the passwords, hands
// them to g_settings and posts WM_SEQUENCE_STEP; every WM_SEQUENCE_STEP
// runs the action of m_step, which sets the next step, serves the queue and
// posts the next WM_SEQUENCE_STEP while m_step is not 0:
//
//    1  disable the inputs, empty status, progress 0                 -> 2
//    2  connect and log in                          fail: status 251, box -> 12
//   13  "show environment"; BootROM 1.04 or later: box 209 -> 10; fail: box -> 10
//   14  64 "debug md/l" reads, the verdict and the write question
//                                                   No -> 10, Yes -> 3; fail: box -> 10
//  3-9  the countermeasure write (StepWrite)                          -> 10 or 12
//   10  disconnect                                                    -> 12
//   12  enable the inputs, focus on Exit                              -> 0
//
// A run cannot be cut short: from Execute until step 12 has run, the
// inputs (Exit included) are disabled, and a close request, the Exit
// button's command and Escape are refused; the run ends by its own paths.
//
// The write (steps 3 to 9, after the operator answered Yes):
//
//    3  "tftp host any" (nothing when the router already allows any host)
//                                                   fail: box -> 10   -> 4
//    4  disconnect: the router restarts by itself after the write      -> 5
//    5  start the transfer engine and post WM_TRANSFER_STEP            -> 6
//    6  wait until the engine is closing or idle   failed -> 8, else  -> 7
//    7  the address into the history                                  -> 12
//    8  reconnect (without reading the settings again)  fail: no box -> 12
//    9  restore the router's "tftp host" setting                      -> 10
//
// The transfer runs beside the step machine: every WM_TRANSFER_STEP calls
// the engine's Step once, shows its state and progress, serves the queue
// and posts the next WM_TRANSFER_STEP until the engine is idle. While the
// engine only waits for the router, the handler lets the queue go idle
// first, so that timer 1 (the engine's time-outs) and timer 3 (the
// one-second progress tick during the FlashROM write) come when due and
// the thread does not spin. WM_UDP_NOTIFY fails the transfer.
//
// Use: the application creates the dialog after the QApplication and the
// QtUi of the thread's queue exist and the application title is installed,
// lets the probe dialog use the shared objects, and then runs DoModal();
// the Exit button (or the close box while no run is active) ends it with
// IDCANCEL.

#include <array>
#include <cstdint>
#include <string>

#include "app/app_messages.h"
#include "common/set_data.h"
#include "platform/ui/dialog.h"
#include "transfer/tftp_mng.h"

// The process-wide transfer engine; the main dialog creates and deletes it.
extern CTftpMng* g_transfer;

class CDUZivEdezoDlg : public platform::ui::Dialog {
 public:
  explicit CDUZivEdezoDlg(platform::MessageQueue& queue = platform::MessageQueue::Current());
  ~CDUZivEdezoDlg() override;

  // ---- window operations of the sequence and the write ---------------------
  // Status line := entry i of the status texts (one per transfer state).
  void SetStatusIndex(int i);
  // Percent field and progress bar := v.
  void SetProgress(int v);
  // Address, both passwords, Execute and Exit together.
  void EnableInputs(bool on);
  // After a successful write: the normalised address into the history (and
  // the list), and as the last address.
  void RememberAddress();
  // The history of g_settings into the combo box (initialisation only).
  void LoadHistory();

  // ---- state, for the write branch and for tests ----------------------------
  int StepNumber() const { return m_step; }
  bool RunActive() const { return m_step != 0; }
  int StatusIndex() const { return m_statusIndex; }
  bool TransferEnded() const { return m_transferEnded != 0; }
  int ProgressValue() const { return m_progress; }
  const std::string& NormalisedAddress() const { return m_normalisedAddress; }
  bool HasPlaceholder() const { return m_placeholder != 0; }
  const std::array<std::string, kHistoryListSize>& History() const { return m_history; }
  const std::string& LastAddress() const { return m_lastAddress; }

  // The status texts by transfer state (code page 932).
  static const std::string& StatusText(int index);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnCommand(int id, unsigned code) override;
  void OnSysCommand(unsigned id) override;
  void OnCancel() override;
  void OnClose() override;
  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

  // Button 1000.
  void OnExecute();
  // One WM_SEQUENCE_STEP.
  void OnSequenceStep();
  // One WM_TRANSFER_STEP.
  void OnTransferStep();
  // Status line, progress and the closing boxes for transfer state s.
  void ShowTransferState(int s);
  // Timer 3.
  void OnProgressTick();

  // Actions of the steps; each sets m_step to the next one.
  void StepPrepare();       // 1
  void StepConnect();       // 2
  void StepWrite();         // 3 to 9, below
  void StepAllowAnyHost();  // 3
  void StepCloseConsole();  // 4
  void StepStartTransfer(); // 5
  void StepWaitTransfer();  // 6
  void StepRemember();      // 7
  void StepReconnect();     // 8
  void StepRestoreHost();   // 9
  void StepDisconnect();    // 10
  void StepFinish();        // 12
  void StepCheckVersion();  // 13
  void StepDiagnose();      // 14

  // A status text from the string table, straight into the status line (the
  // status member keeps its value).
  void ShowStatus(unsigned stringId);
  // Serves what is waiting in the queue (between two steps).
  void PumpWaitingMessages();

  void OnAddressSelected();
  void OnInputChanged(int id);

  std::int16_t m_step = 0;

 private:
  // Members, bound to controls where noted (code page 932 strings).
  std::string m_addressText;         // 1016
  std::string m_normalisedAddress;
  std::string m_loginPassword;       // 1003
  std::string m_adminPassword;       // 1004
  std::string m_statusText;          // 1007
  std::string m_percentText;         // 1008
  std::int32_t m_usePassword = 1;
  std::string m_loginLabel;          // 1012
  std::int16_t m_progressTick = 30;
  int m_icon = 0;
  std::int32_t m_placeholder = 0;
  std::int32_t m_transferEnded = 0;
  std::array<std::string, kHistoryListSize> m_history;
  std::string m_lastAddress;
  SessionParameters m_session;
  TransferRequest m_transferRequest;
  std::int16_t m_statusIndex = 0;
  std::int16_t m_progress = 0;
  std::int32_t m_noReboot = 0;
};
