#pragma once
// Waiting for sockets on Windows, for the waiters of the queue: the system
// waiter here (no UI) and the Win32 UI backend's (with window messages).
// Includes <windows.h>: only for the platform's Windows sources, after the
// project's own headers.

#include <vector>

#include "platform/message_queue.h"

#include <winsock2.h>
#include <windows.h>

namespace platform::win32 {

// Blocks until a watched socket is ready, wakeEvent is set, a window
// message arrives for the thread (MsgWaitForMultipleObjectsEx, QS_ALLINPUT,
// MWMO_INPUTAVAILABLE) or timeoutMs passes (-1: no limit). Uses no CPU
// while it waits. Fills the watches' revents (level-triggered, as PollIo).
// Returns true when a socket, the wake event or a message ended the wait.
// wakeEvent may be nullptr; it is not reset here.
bool WaitForIoOrMessages(std::vector<IoWatch>& watches, int timeoutMs, HANDLE wakeEvent);
// The same with or without the thread's window messages (messages false: a
// thread that waits for sockets only, e.g. on another thread's behalf).
bool WaitForIoOrMessages(std::vector<IoWatch>& watches, int timeoutMs, HANDLE wakeEvent, bool messages);

}  // namespace platform::win32
