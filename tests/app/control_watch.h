#pragma once
// Every change of what a control of an open dialog shows, as the native
// control takes it (from the program or from the operator): for tests that
// must see each status text and bar position of a run, not only the last.
// One implementation per UI backend (control_watch_<backend>.cpp).

#include <functional>
#include <string>

#include "platform/ui/dialog.h"

namespace apptest {

// Calls changed with the control's new text (UTF-8) at each change, as long
// as the dialog is open. False when the dialog has no such text control.
bool WatchText(const platform::ui::Dialog& dialog, int id, std::function<void(const std::string&)> changed);
// Calls changed with the progress bar's new position at each change.
bool WatchProgress(const platform::ui::Dialog& dialog, int id, std::function<void(int)> changed);

}  // namespace apptest
