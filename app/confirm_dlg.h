#pragma once
// The target address dialog: the first window of a run. It asks for the
// router's address, offering the addresses used before, checks that the
// countermeasure image inside the tool is intact and that the address is a
// plain dotted IPv4 address, records the normalised address in the history
// file and closes with IDOK ("開始"). IDCANCEL ("キャンセル", Esc, the close
// box) ends the run.
//
// The dialog owns a settings object of its own: the constructor creates it
// as g_settings (reading the history file), "開始" writes the file after the
// history update and deletes it, and cancel deletes it unchanged. The later
// dialogs read the chosen address from the history's entry 10.

#include <functional>
#include <string>
#include <string_view>

#include "common/set_data.h"
#include "platform/ui/dialog.h"

class CConfirmDlg : public platform::ui::Dialog {
 public:
  // 1 when the countermeasure image is intact, 0 otherwise.
  using ImageCheck = std::function<int()>;

  // imageCheck: the check run at each press of "開始"; the image store's
  // own check (CheckImage) unless another one is given.
  explicit CConfirmDlg(ImageCheck imageCheck = {});
  // Deletes the settings object when the dialog ended without "開始" or
  // cancel (a quit request), without writing it.
  ~CConfirmDlg() override;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnCommand(int id, unsigned code) override;

 private:
  void LoadHistory();
  void RememberAddress();
  void OnAddressSelChange();
  void OnAddressEditChange();
  void ReleaseSettings();

  std::string m_address;
  std::string m_prompt;
  std::string m_note;
  AddressHistory m_history;
  // The list shows "192.168.100.1" only because the history was empty; that
  // entry is not part of the history.
  bool m_defaultEntryShown = false;
  ImageCheck m_imageCheck;
  CSetData* m_settings = nullptr;  // what this dialog put into g_settings
};
