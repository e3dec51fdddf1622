#pragma once
// Test helpers that need the Windows headers, behind plain declarations
// (the headers' macros collide with the platform's names in the tests).

#include <chrono>
#include <optional>

#include "platform/message_queue.h"

namespace testsupport::win32 {

// The calling thread's wake-up socket for the bounded pump: a datagram
// socket on 127.0.0.1 that a helper thread sends one byte to when the armed
// time has passed, so the wait ends as an event in the queue's own wait.
using WakeTime = std::optional<std::chrono::steady_clock::time_point>;
platform::IoHandle PumpWakeSocket();  // -1 when none could be made
// Arms the wake-up (ms from now); returns the setting it replaced.
WakeTime ArmPumpWake(int ms);
void RestorePumpWake(WakeTime previous);
// Takes the wake-up bytes that have arrived.
void DrainPumpWake();

}  // namespace testsupport::win32
