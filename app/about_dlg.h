#pragma once
// The about box: the tool's name, icon and version. The main dialog opens
// it from the item its system menu (the context menu here) offers, runs it
// modally and destroys it; OK or Esc closes it.

#include <string>

#include "platform/ui/dialog.h"

class CAboutDlg : public platform::ui::Dialog {
 public:
  CAboutDlg();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;

 private:
  std::string m_version;  // shown in the read-only field after "Ver."
};
