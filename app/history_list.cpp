#include "app/history_list.h"

void ListHistory(platform::ui::Dialog& dialog, int comboId, const AddressHistory& history) {
  dialog.ComboResetContent(comboId);
  for (std::size_t i = 0; i < HistoryListCount(history); ++i) dialog.ComboAddString(comboId, history[i]);
}

HistoryUpdate UpdateListedHistory(platform::ui::Dialog& dialog, int comboId, AddressHistory& history,
                                  const std::string& address) {
  HistoryUpdate update = UpdateHistory(history, address);
  if (update.droppedOldest) dialog.ComboDeleteString(comboId, 0);
  if (update.appended) dialog.ComboAddString(comboId, address);
  return update;
}
