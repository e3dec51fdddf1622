#pragma once
// Runs of the target address dialog that its tests and the Qt backend's
// tests of it share.

#include <functional>
#include <string>

#include "app/confirm_dlg.h"
#include "dialogs_test_support.h"

namespace dialogtest {

class ConfirmDialogTest : public DialogTest {
 protected:
  // The history directory goes away while the dialog is open; then
  // "開始" with a good address. atBox sees the failure box and answers it;
  // the dialog closes with IDOK all the same.
  void StartWithTheHistoryDirectoryGone(const Script::Action& atBox) {
    WriteHistory(DefaultHistory());
    CConfirmDlg dlg;
    Watchdog watchdog(ui_.Backend(), /*boxesExpected=*/true);
    Script script(ui_.Backend());
    script.OnDialog(resources::IDD_TARGET, [&](Operator& op) {
      std::filesystem::remove_all(dir_);
      op.Type(resources::IDC_TARGET_ADDRESS, "10.0.0.5");
      op.Click(IDOK);
    });
    script.OnBox(atBox);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(script.Done()) << script.Failure();
  }

  // The history file's round as a run makes it, in the history directory
  // set now: the settings made (the file read, the defaults written where
  // it is missing), afterRead run, the address put in and saved. What the
  // save answered.
  static bool HistoryRound(const std::string& address, const std::function<void()>& afterRead = {}) {
    CSetData settings;
    if (afterRead) afterRead();
    AddressHistory h;
    settings.GetHistory(h);
    UpdateHistory(h, address);
    settings.SetHistory(h);
    return settings.SaveIfModified();
  }

  // A history round where nothing can be written (a folder that does not
  // exist): the read finds no file and writes the defaults, which fails
  // inside the read, and the save fails too. atBox sees both failure boxes
  // and answers them.
  void FailedHistoryRound(const Script::Action& atBox, const std::function<void()>& afterRead = {}) {
    SetHistoryDirectory(dir_ / "missing");
    Script script(ui_.Backend());
    script.OnBox(atBox, "failed write while reading");
    script.OnBox(atBox, "failed write of a changed history");
    EXPECT_FALSE(HistoryRound("10.0.0.5", afterRead));
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
};

}  // namespace dialogtest
