#pragma once
// The main dialog: the router's address, the two passwords, the status
// line and the progress bar, and the step machine that runs a diagnosis
// (and, after the operator's Yes, the countermeasure write).
//
// Creating the dialog creates the three shared objects (g_settings,
// g_console, g_transfer); destroying it writes the address history file
// when the history was changed, and then deletes them.
//
// The step machine. OnExecute checks the address and the passwords, hands
// them to g_settings and posts WM_SEQUENCE_STEP; every WM_SEQUENCE_STEP
// runs the action of m_step, which sets the next step, serves the queue and
// posts the next WM_SEQUENCE_STEP while m_step is not STEP_IDLE. The steps
// and their numbers are the Step constants below; a run goes
//
//   STEP_PREPARE, STEP_CONNECT, STEP_CHECK_VERSION, STEP_DIAGNOSE, then
//   after Yes the write (STEP_ALLOW_ANY_HOST to STEP_RESTORE_HOST), and
//   ends with STEP_DISCONNECT and STEP_FINISH (or STEP_FINISH alone).
//
// A run cannot be cut short: from Execute until STEP_FINISH has run, the
// inputs (Exit included) are disabled, and a close request, the Exit
// button's command and Escape are refused; the run ends by its own paths.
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
  // The steps of a run; m_step holds one of them, and each step's action
  // sets the next. "box": a modal message box with the application title.
  //
  //   PREPARE         disable the inputs, empty status, progress 0   -> CONNECT
  //   CONNECT         connect and log in                             -> CHECK_VERSION
  //                   failure: status 251, box                       -> FINISH
  //   CHECK_VERSION   "show environment"                             -> DIAGNOSE
  //                   BootROM 1.04 or later: box 209                 -> DISCONNECT
  //                   failure: box                                   -> DISCONNECT
  //   DIAGNOSE        64 "debug md/l" reads, the verdict, the write
  //                   question: Yes                                  -> ALLOW_ANY_HOST
  //                   No                                             -> DISCONNECT
  //                   failure: box                                   -> DISCONNECT
  // The write:
  //   ALLOW_ANY_HOST  "tftp host any" (nothing when the router
  //                   already allows any host)                       -> CLOSE_CONSOLE
  //                   failure: box                                   -> DISCONNECT
  //   CLOSE_CONSOLE   disconnect (the router restarts by itself
  //                   after the write)                               -> START_TRANSFER
  //   START_TRANSFER  start the engine, post WM_TRANSFER_STEP        -> WAIT_TRANSFER
  //   WAIT_TRANSFER   until the engine closes or is idle: done       -> REMEMBER
  //                   failed                                         -> RECONNECT
  //   REMEMBER        the address into the history                   -> FINISH
  //   RECONNECT       without reading the settings again             -> RESTORE_HOST
  //                   failure (no box)                               -> FINISH
  //   RESTORE_HOST    the router's "tftp host" setting back          -> DISCONNECT
  // The end:
  //   DISCONNECT                                                     -> FINISH
  //   FINISH          enable the inputs, focus on Exit               -> IDLE
  enum Step : std::int16_t {
    STEP_IDLE = 0,
    STEP_PREPARE = 1,
    STEP_CONNECT = 2,
    STEP_ALLOW_ANY_HOST = 3,
    STEP_CLOSE_CONSOLE = 4,
    STEP_START_TRANSFER = 5,
    STEP_WAIT_TRANSFER = 6,
    STEP_REMEMBER = 7,
    STEP_RECONNECT = 8,
    STEP_RESTORE_HOST = 9,
    STEP_DISCONNECT = 10,
    STEP_FINISH = 12,
    STEP_CHECK_VERSION = 13,
    STEP_DIAGNOSE = 14,
  };

  explicit CDUZivEdezoDlg(platform::MessageQueue& queue = platform::MessageQueue::Current());
  // Saves the history when it was changed (a failure shows its box), then
  // deletes the shared objects.
  ~CDUZivEdezoDlg() override;

  // ---- window operations of the sequence and the write ---------------------
  // Each writes only what it names, so they can be called in any order.
  // Status line := entry i of the status texts (one per transfer state).
  void SetStatusIndex(int i);
  // Status line := a string-table text; the status index stays.
  void ShowStatus(unsigned stringId);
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
  bool RunActive() const { return m_step != STEP_IDLE; }
  int StatusIndex() const { return m_statusIndex; }
  bool TransferEnded() const { return m_transferEnded != 0; }
  int ProgressValue() const { return m_progress; }
  const std::string& NormalisedAddress() const { return m_normalisedAddress; }
  bool HasPlaceholder() const { return m_placeholder != 0; }
  const AddressHistory& History() const { return m_history; }
  const std::string& LastAddress() const { return m_history[kLastAddressEntry]; }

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

  // The actions of the steps; each sets m_step to the next one.
  void StepPrepare();
  void StepConnect();
  void StepCheckVersion();
  void StepDiagnose();
  void StepAllowAnyHost();
  void StepCloseConsole();
  void StepStartTransfer();
  void StepWaitTransfer();
  void StepRemember();
  void StepReconnect();
  void StepRestoreHost();
  void StepDisconnect();
  void StepFinish();

  // Serves what is waiting in the queue (between two steps).
  void PumpWaitingMessages();

  void OnAddressSelected();
  void OnInputChanged(int id);
  void FollowAddressWithExecute();

  std::int16_t m_step = STEP_IDLE;

 private:
  // Members, bound to controls where noted (code page 932 strings). The
  // status line, the percent field and the bar are not bound: only their
  // setters above write them.
  std::string m_addressText;         // 1016
  std::string m_normalisedAddress;
  std::string m_loginPassword;       // 1003
  std::string m_adminPassword;       // 1004
  std::int32_t m_usePassword = 1;
  std::string m_loginLabel;          // 1012
  std::int16_t m_progressTick = 30;
  int m_icon = 0;
  std::int32_t m_placeholder = 0;
  std::int32_t m_transferEnded = 0;
  // Entries 0-9 as the combo box lists them, entry 10 the last address.
  AddressHistory m_history;
  SessionParameters m_session;
  TransferRequest m_transferRequest;
  std::int16_t m_statusIndex = 0;
  std::int16_t m_progress = 0;
  std::int32_t m_noReboot = 0;
};
