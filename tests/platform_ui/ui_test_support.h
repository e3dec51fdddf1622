#pragma once
// A queue with the build's UI backend installed (through the operator's
// TestUi; on Qt it makes the application object), a small template with one
// control of every kind, and a dialog on it that records what it is told,
// for the dialog and box tests of every backend.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/ui/dialog.h"
#include "platform/ui/operator.h"

namespace uitest {

using namespace platform;
using namespace platform::ui;

inline std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

class UiTest : public ::testing::Test {
 protected:
  UiTest() : ui_(queue_) { SetApplicationTitle(Sjis("テスト ツール")); }
  ~UiTest() override { SetApplicationTitle({}); }

  MessageQueue queue_;
  TestUi ui_;
};

// Ids of the test template.
enum : int {
  kOk = IDOK,
  kCancel = IDCANCEL,
  kRun = 1000,
  kLabel = 1001,
  kCombo = 1002,
  kPassword = 1003,
  kStatus = 1004,
  kNotes = 1005,
  kPercent = 1006,
  kProgress = 1007,
  kGroup = 1008,
  kIcon = 1009,
  kName = 1010,
  kTemplateId = 500,
  kIconId = 128,
};

// Built once; texts in code page 932 as the application's templates are.
inline const DialogTemplate& TestTemplate(std::uint32_t style = DS_VISIBLE | DS_SYSTEM_MENU) {
  struct Holder {
    std::vector<ControlTemplate> controls;
    DialogTemplate tmpl;
  };
  static std::vector<std::unique_ptr<Holder>> made;
  for (auto& h : made)
    if (h->tmpl.style == style) return h->tmpl;
  auto h = std::make_unique<Holder>();
  h->controls = {
      {kCombo, ControlKind::ComboBox, 80, 8, 100, 80, CS_DROP_DOWN | CS_NO_INTEGRAL_HEIGHT | CS_TAB_STOP, ""},
      {kName, ControlKind::Edit, 80, 28, 100, 14, CS_BORDER | CS_AUTO_HSCROLL | CS_TAB_STOP, ""},
      {kPassword, ControlKind::Edit, 80, 46, 100, 14, CS_BORDER | CS_PASSWORD | CS_AUTO_HSCROLL | CS_TAB_STOP, ""},
      {kRun, ControlKind::PushButton, 20, 150, 50, 14, CS_TAB_STOP, Sjis("実行(&T)")},
      {kOk, ControlKind::PushButton, 80, 150, 50, 14, CS_DEFAULT_BUTTON | CS_TAB_STOP, "OK"},
      {kCancel, ControlKind::PushButton, 140, 150, 50, 14, CS_TAB_STOP, Sjis("終了(&E)")},
      {kLabel, ControlKind::StaticText, 10, 10, 64, 8, CS_ALIGN_RIGHT, Sjis("アドレス")},
      {kStatus, ControlKind::Edit, 20, 80, 120, 12, CS_READ_ONLY | CS_AUTO_HSCROLL, ""},
      {kPercent, ControlKind::Edit, 150, 80, 17, 12,
       CS_READ_ONLY | CS_ALIGN_RIGHT | CS_MULTI_LINE | CS_EX_RIGHT | CS_AUTO_HSCROLL, ""},
      {kProgress, ControlKind::ProgressBar, 20, 95, 160, 14, CS_BORDER, "Progress1"},
      {kNotes, ControlKind::Edit, 20, 112, 160, 30,
       CS_BORDER | CS_READ_ONLY | CS_MULTI_LINE | CS_AUTO_VSCROLL | CS_WANT_RETURN, ""},
      {kGroup, ControlKind::GroupBox, 12, 70, 176, 76, 0, Sjis("ステータス")},
      {kIcon, ControlKind::StaticIcon, 190, 8, 20, 20, 0, "", kIconId},
      {kUnaddressedId, ControlKind::StaticText, 10, 30, 64, 8, CS_ALIGN_LEFT, Sjis("名前(&N)")},
  };
  h->tmpl = DialogTemplate{kTemplateId, Sjis("テスト ダイアログ"), 220, 170, style, Sjis("ＭＳ Ｐゴシック"), 9,
                           FontCharset::Default, h->controls};
  made.push_back(std::move(h));
  return made.back()->tmpl;
}

struct Command {
  int id;
  unsigned code;
  bool operator==(const Command&) const = default;
};

// A dialog on the test template: the members its data exchange fills, and
// every command, system command and application message (WM_USER + 1) it
// is told.
class TestDialog : public Dialog {
 public:
  explicit TestDialog(MessageQueue& queue, const DialogTemplate& tmpl = TestTemplate()) : Dialog(tmpl, queue) {}

  std::string address, name, password, status, percent;
  std::vector<Command> commands;
  std::vector<unsigned> sysCommands;
  std::vector<WParam> appMessages;
  std::function<void(TestDialog&)> onInit;
  std::function<void(TestDialog&, int, unsigned)> onCommand;
  std::function<void(TestDialog&, WParam)> onAppMessage;

  bool Has(int id, unsigned code) const {
    return std::find(commands.begin(), commands.end(), Command{id, code}) != commands.end();
  }

 protected:
  bool OnInitDialog() override {
    bool r = Dialog::OnInitDialog();
    if (onInit) onInit(*this);
    return r;
  }
  void DoDataExchange(DataExchange& dx) override {
    dx.Text(kCombo, address);
    dx.Text(kName, name);
    dx.Text(kPassword, password);
    dx.Text(kStatus, status);
    dx.Text(kPercent, percent);
  }
  void OnCommand(int id, unsigned code) override {
    commands.push_back({id, code});
    if (onCommand) onCommand(*this, id, code);
    Dialog::OnCommand(id, code);
  }
  void OnSysCommand(unsigned id) override {
    sysCommands.push_back(id);
    Dialog::OnSysCommand(id);
  }
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg == WM_USER + 1) {
      appMessages.push_back(wParam);
      if (onAppMessage) onAppMessage(*this, wParam);
      return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
  }
};

// A dialog on the test template that ends itself with the id of its first
// timer, or with the value of a WM_USER + 9, for the tests of the idle wait.
class EndingDialog final : public Dialog {
 public:
  explicit EndingDialog(MessageQueue& queue) : Dialog(TestTemplate(), queue) {}
  std::function<void(EndingDialog&)> onInit;

 protected:
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    if (onInit) onInit(*this);
    return true;
  }
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg == WM_TIMER || msg == WM_USER + 9) {
      EndDialog(static_cast<int>(wParam));
      return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
  }
};

// A script step that needs no condition beyond the input before it being
// served.
inline Script::Condition Always() {
  return [](Operator&) { return true; };
}

inline bool OnQt() { return std::string(TestUi::Name()) == "qt"; }

}  // namespace uitest
