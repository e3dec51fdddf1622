#pragma once
// The probe dialog: shown between the target address dialog and the main
// dialog. Without any input from the operator it connects to the console at
// the last-used address and logs in with empty passwords. Any sign of a
// console there counts as found, and the dialog closes by itself with IDOK.
// Otherwise it shows the error's message and what to check, and its one
// usable button (the cancel button, captioned "OK") returns IDCANCEL, which
// sends the operator back to the target address dialog.
//
// It uses the shared objects of the main dialog: g_settings for the address
// (history entry 10) and the session parameters, g_console for the
// connection. Both must exist before DoModal.

#include <cstdint>
#include <string>

#include "common/set_data.h"
#include "platform/ui/dialog.h"

class CStartDlg : public platform::ui::Dialog {
 public:
  CStartDlg();

  // The step the machine will run next; 0 when it is idle.
  std::int16_t Step() const { return m_step; }

  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

 private:
  void OnProbeStep();
  void ProbeAction();

  std::string m_heading;
  std::string m_message;
  AddressHistory m_history;
  SessionParameters m_session;
  std::int16_t m_step = 0;
};
