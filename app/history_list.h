#pragma once
// The address history in a dialog's combo box: the list shows entries 0 to
// 9 of the history, oldest first, up to the first empty one. The target
// address dialog and the main dialog both fill their lists and follow each
// history update with these two helpers, so list and history stay alike.
// Each dialog adds and removes the entry it shows in place of an empty
// history itself.

#include <string>

#include "common/set_data.h"
#include "platform/ui/dialog.h"

// Empties the combo box (its list and its edit field) and lists the history.
void ListHistory(platform::ui::Dialog& dialog, int comboId, const AddressHistory& history);

// Applies UpdateHistory(history, address) and the same change to the list
// that ListHistory filled: the oldest entry leaves the list when it left the
// history, and a new address is appended. The edit field is not touched.
HistoryUpdate UpdateListedHistory(platform::ui::Dialog& dialog, int comboId, AddressHistory& history,
                                  const std::string& address);
