#pragma once
// Application-level messages, timers and commands of the tool's dialogs.
//
// Messages the dialogs receive (all in the application range):
//   0x402 WM_UDP_NOTIFY      transfer/udp_mng.h      (2, code): endpoint failure
//   0x403 WM_TCP_NOTIFY      console/tcp_mng.h       (2, code): socket failure
//   0x40B WM_TRANSFER_STEP   transfer/tftp_mng.h     posted by the main dialog to itself
//   0x40C WM_TELNET_NOTIFY   console/telnet_port.h   (1, 0) text arrived; (2, code) failure
//   0x417 WM_SESSION_NOTIFY  console/kv_command.h    not handled
//   0x418 WM_SEQUENCE_STEP   here                    posted by a step-driven dialog to itself
//
// Timers on the main dialog's window: id 1 the transfer engine
// (TIMER_ID_TRANSFER), id 2 the console session's response time-out
// (TIMER_ID_RESPONSE), id 3 the one-second progress tick of the write.

#include "console/kv_command.h"
#include "console/tcp_mng.h"
#include "console/telnet_port.h"
#include "platform/message_queue.h"
#include "transfer/tftp_mng.h"
#include "transfer/udp_mng.h"

// One step of a dialog's step machine; wParam and lParam are 0.
constexpr unsigned WM_SEQUENCE_STEP = platform::WM_USER + 0x18;  // 0x418

// The progress tick while the router writes its FlashROM.
constexpr unsigned TIMER_ID_PROGRESS = 3;
constexpr unsigned PROGRESS_TICK_MS = 1000;

// The system-menu command that opens the about dialog. The low four bits of
// a system command are the system's own; only the rest is compared.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
