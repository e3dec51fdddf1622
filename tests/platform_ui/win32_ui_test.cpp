// The Win32 backend under Wine (or Windows): dialogs from templates, message
// boxes of the system, and the queue while the system runs its own modal
// loops, all driven by the operator with real input of the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/async_socket.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/ui/dialog.h"
#include "platform/ui/operator.h"
#include "tests/support/dropping_loop.h"

// Windows headers last: their macros must not rename the project's names.
#include <windows.h>
#undef PostMessage
#undef SendMessage

namespace {

using namespace platform;
using namespace platform::ui;

std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }

enum : int {
  kCombo = 1100,
  kName = 1101,
  kSecret = 1102,
  kRun = 1103,
  kLabel = 1104,
  kBar = 1105,
  kTemplate = 700,
  kAbout = 0x0010,
};

const DialogTemplate& TestTemplate() {
  static const std::vector<ControlTemplate> controls = {
      {kCombo, ControlKind::ComboBox, 70, 8, 110, 70, CS_DROP_DOWN | CS_TAB_STOP, ""},
      {kName, ControlKind::Edit, 70, 26, 110, 14, CS_BORDER | CS_AUTO_HSCROLL | CS_TAB_STOP, ""},
      {kSecret, ControlKind::Edit, 70, 44, 110, 14, CS_BORDER | CS_PASSWORD | CS_AUTO_HSCROLL | CS_TAB_STOP, ""},
      {kBar, ControlKind::ProgressBar, 10, 64, 170, 10, CS_BORDER, ""},
      {kRun, ControlKind::PushButton, 10, 84, 50, 14, CS_TAB_STOP, Sjis("実行(&T)")},
      {IDOK, ControlKind::PushButton, 70, 84, 50, 14, CS_DEFAULT_BUTTON | CS_TAB_STOP, "OK"},
      {IDCANCEL, ControlKind::PushButton, 130, 84, 50, 14, CS_TAB_STOP, Sjis("終了(&E)")},
      {kLabel, ControlKind::StaticText, 8, 10, 58, 8, CS_ALIGN_RIGHT, Sjis("アドレス")},
  };
  static const DialogTemplate tmpl{kTemplate, Sjis("テスト ダイアログ"), 190, 104, DS_VISIBLE | DS_SYSTEM_MENU,
                                   Sjis("ＭＳ Ｐゴシック"), 9, FontCharset::Default, controls};
  return tmpl;
}

struct Command {
  int id;
  unsigned code;
  bool operator==(const Command&) const = default;
};

class TestDialog : public Dialog {
 public:
  explicit TestDialog(MessageQueue& queue) : Dialog(TestTemplate(), queue) {}

  std::string address, name;
  std::vector<Command> commands;
  std::vector<unsigned> sysCommands;
  std::function<void(TestDialog&)> onInit;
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
  }
  void OnCommand(int id, unsigned code) override {
    commands.push_back({id, code});
    Dialog::OnCommand(id, code);
  }
  void OnSysCommand(unsigned id) override {
    sysCommands.push_back(id);
    Dialog::OnSysCommand(id);
  }
  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg == WM_USER + 1) {
      if (onAppMessage) onAppMessage(*this, wParam);
      return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
  }
};

Script::Condition Always() {
  return [](Operator&) { return true; };
}

class Win32UiTest : public ::testing::Test {
 protected:
  Win32UiTest() : ui_(queue_) { SetApplicationTitle(Sjis("テスト ツール")); }
  ~Win32UiTest() override { SetApplicationTitle({}); }

  MessageQueue queue_;
  TestUi ui_;
};

TEST_F(Win32UiTest, TheBackendIsWin32) { EXPECT_STREQ(TestUi::Name(), "win32"); }

TEST_F(Win32UiTest, TextsClicksTypingAndAccessKeysPassTheQueue) {
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator& op) {
    EXPECT_EQ(op.Caption(), "テスト ダイアログ");
    EXPECT_EQ(op.Text(kLabel), "アドレス");
    EXPECT_EQ(op.Text(kRun), "実行(&T)");
    // The focus on the first tab stop.
    EXPECT_EQ(op.Focused(), kCombo);
    EXPECT_TRUE(op.Click(kRun));
    // Only queued so far: the click waits for the queue.
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_GE(op.PendingInputEvents(), 2u);
  });
  script.When("typing", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    EXPECT_EQ(op.PendingInputEvents(), 0u);
    dlg.commands.clear();
    op.Type(kName, "ab名前");
    op.Type(kCombo, "1.2");
  });
  script.When("replacing", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kName), "ab名前");
    EXPECT_EQ(op.Text(kCombo), "1.2");
    EXPECT_TRUE(dlg.Has(kName, EN_CHANGE));
    EXPECT_TRUE(dlg.Has(kCombo, CBN_EDITCHANGE));
    op.Type(kName, "xyz");
    op.Type(kCombo, "4", false);
  });
  script.When("access key", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kName), "xyz");
    EXPECT_EQ(op.Text(kCombo), "1.24");
    dlg.commands.clear();
    // The program's own changes report nothing.
    op.ActiveDialog()->SetItemText(kName, Sjis("日本語の名前"));
    op.ActiveDialog()->SetProgressPos(kBar, 40);
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(op.Progress(kBar), 40);
    op.PressAccessKey('t');
  });
  script.When("a disabled button", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    dlg.commands.clear();
    op.ActiveDialog()->EnableItem(kRun, false);
    EXPECT_FALSE(op.Enabled(kRun));
    op.Click(kRun);
    op.PressAccessKey('t');
  });
  script.When("enter", Always(), [&](Operator& op) {
    EXPECT_TRUE(dlg.commands.empty());
    // Enter in an edit field: the default button.
    op.Click(kName);
    op.PressKey(Key::Enter);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.name, Sjis("日本語の名前"));
  EXPECT_EQ(dlg.address, "1.24");
}

TEST_F(Win32UiTest, TabOrderShiftTabAndEscape) {
  TestDialog dlg(queue_);
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kCombo);
    op.PressKey(Key::Tab);
  });
  script.When("tab", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kName);
    op.PressKey(Key::Tab);
    op.PressKey(Key::Tab);
  });
  script.When("shift tab", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kRun);
    op.PressKey(Key::Tab, Modifier::Shift);
  });
  script.When("escape", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Focused(), kSecret);
    // Enter on a focused button presses that button.
    op.PressKey(Key::Tab);
    op.PressKey(Key::Enter);
  });
  script.When("cancel", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
}

TEST_F(Win32UiTest, AComboEntryChosenWithTheKeys) {
  TestDialog dlg(queue_);
  dlg.onInit = [](TestDialog& d) {
    for (const char* entry : {"192.168.1.1", "10.0.0.1", "172.16.0.1"}) d.ComboAddString(kCombo, entry);
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator& op) { EXPECT_TRUE(op.ChooseComboEntry(kCombo, 2)); });
  script.When("chosen", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kCombo), "172.16.0.1");
    EXPECT_TRUE(dlg.Has(kCombo, CBN_SELCHANGE));
    EXPECT_EQ(op.ActiveDialog()->ComboGetCurSel(kCombo), 2);
    EXPECT_TRUE(op.ChooseComboEntry(kCombo, 1));
  });
  script.When("ok", Always(), [&](Operator& op) {
    EXPECT_EQ(op.Text(kCombo), "10.0.0.1");
    op.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(dlg.address, "10.0.0.1");
}

TEST_F(Win32UiTest, TheSystemMenuItemReachesTheOwnerAsASystemCommand) {
  TestDialog dlg(queue_);
  dlg.onInit = [](TestDialog& d) { EXPECT_TRUE(d.SetSystemMenuItem(Sjis("バージョン情報(&A)..."), kAbout)); };
  int served = 0;
  dlg.onAppMessage = [&](TestDialog&, WParam) { ++served; };
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator& op) {
    EXPECT_FALSE(op.MenuOpen());
    EXPECT_TRUE(op.OpenSystemMenu());
  });
  script.When("the menu", [](Operator& op) { return op.MenuOpen(); }, [&](Operator& op) {
    std::vector<std::string> entries = op.MenuEntries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 2], "-");
    EXPECT_EQ(entries.back(), "バージョン情報(&A)...");
    // The queue is served while the menu is tracked.
    dlg.PostMessage(WM_USER + 1);
  });
  script.When("served meanwhile", [&](Operator&) { return served == 1; },
              [&](Operator& op) {
                EXPECT_TRUE(op.MenuOpen());
                EXPECT_TRUE(op.ChooseMenuEntry("バージョン情報(&A)..."));
              });
  script.When("chosen", [&](Operator& op) { return !op.MenuOpen() && !dlg.sysCommands.empty(); },
              [&](Operator& op) {
                EXPECT_EQ(dlg.sysCommands, (std::vector<unsigned>{kAbout}));
                op.RequestClose();
              });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
}

using testsupport::DroppingLoop;

TEST_F(Win32UiTest, InputThatALoopDropsIsLost) {
  TestDialog dlg(queue_);
  DroppingLoop loop(queue_);
  bool loopEnded = false;
  dlg.onAppMessage = [&](TestDialog&, WParam) {
    loop.Run(300);
    loopEnded = true;
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator& op) {
    // The application message comes first and waits in the dropping loop;
    // the click and the keys arrive meanwhile.
    dlg.PostMessage(WM_USER + 1);
    op.Click(kRun);
    op.Type(kName, "lost");
  });
  script.When("after the loop", [&](Operator&) { return loopEnded; }, [&](Operator& op) {
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(op.Text(kName), "");
    EXPECT_EQ(op.PendingInputEvents(), 0u);
    op.Click(kRun);
  });
  script.When("a click that counts", Always(), [&](Operator& op) {
    EXPECT_EQ(dlg.commands, (std::vector<Command>{{kRun, BN_CLICKED}}));
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  auto count = [&](unsigned msg) { return std::count(loop.dropped.begin(), loop.dropped.end(), msg); };
  EXPECT_EQ(count(WM_LBUTTONDOWN), 2);
  EXPECT_EQ(count(WM_LBUTTONUP), 2);
  EXPECT_GE(count(WM_KEYDOWN), 4);
}

// --------------------------------------------------------------- boxes

struct BoxCase {
  unsigned type;
  BoxIcon icon;
  std::vector<int> buttons;
  int answer;
};

TEST_F(Win32UiTest, ABoxShowsTextCaptionIconAndButtonsAndTakesTheAnswer) {
  const std::vector<BoxCase> cases = {
      {MB_OK, BoxIcon::Exclamation, {IDOK}, IDOK},
      {MB_OKCANCEL | MB_ICONHAND, BoxIcon::Stop, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_YESNO, BoxIcon::Question, {IDYES, IDNO}, IDNO},
      {MB_YESNOCANCEL | MB_ICONASTERISK, BoxIcon::Information, {IDYES, IDNO, IDCANCEL}, IDYES},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.type);
    Script script(ui_.Backend());
    script.OnBox([&](Operator& op) {
      EXPECT_EQ(op.ActiveTemplateId(), 0);
      EXPECT_EQ(op.BoxText(), "接続できません。\nもう一度");
      EXPECT_EQ(op.BoxCaption(), "テスト ツール");
      EXPECT_EQ(op.BoxIconShown(), c.icon);
      EXPECT_EQ(op.BoxButtons(), c.buttons);
      EXPECT_TRUE(op.Answer(c.answer));
    });
    EXPECT_EQ(ShowMessageBox(Sjis("接続できません。\nもう一度"), c.type), c.answer);
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
}

TEST_F(Win32UiTest, ABoxAnsweredWithEnterEscapeAndOverADialog) {
  TestDialog dlg(queue_);
  std::vector<int> answers;
  dlg.onAppMessage = [&](TestDialog&, WParam) {
    answers.push_back(ShowMessageBox(Sjis("続けますか?"), MB_OKCANCEL));
    answers.push_back(ShowMessageBox(Sjis("続けますか?"), MB_OKCANCEL));
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator&) {
    // Away from the middle of the screen, where the system puts a box.
    ::SetWindowPos(::GetActiveWindow(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.PostMessage(WM_USER + 1);
  });
  script.OnBox([&](Operator& op) {
    // The dialog below is no active window meanwhile.
    EXPECT_EQ(op.ActiveTemplateId(), 0);
    // The box stands in the middle of the dialog (inside the screen).
    HWND box = ::GetActiveWindow();
    RECT b{}, d{};
    ASSERT_TRUE(::GetWindowRect(box, &b));
    ASSERT_TRUE(::GetWindowRect(::GetWindow(box, GW_OWNER), &d));
    EXPECT_EQ(d.left, 40);
    const LONG boxMiddle = (b.left + b.right) / 2, dialogMiddle = (d.left + d.right) / 2;
    if (b.right - b.left <= dialogMiddle * 2) EXPECT_NEAR(boxMiddle, dialogMiddle, 1);
    else EXPECT_EQ(b.left, 0);  // wider than the room left of the middle: at the screen's edge
    EXPECT_NEAR((b.top + b.bottom) / 2, (d.top + d.bottom) / 2, 1);
    op.PressKey(Key::Escape);
  });
  script.When("the second box", [&](Operator& op) { return answers.size() == 1 && op.BoxActive(); },
              [&](Operator& op) { op.PressKey(Key::Enter); });
  script.When("back in the dialog", [&](Operator& op) { return answers.size() == 2 && op.ActiveTemplateId() == kTemplate; },
              [&](Operator& op) { op.Click(IDCANCEL); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(answers, (std::vector<int>{IDCANCEL, IDOK}));
}

// What arrives while a box is open.
class Arrivals final : public Window {
 public:
  explicit Arrivals(MessageQueue& queue) : Window(queue) {}
  LResult WindowProc(unsigned msg, WParam wParam, LParam) override {
    if (msg == WM_USER + 2) posted.push_back(wParam);
    if (msg == WM_TIMER) {
      ++timers;
      KillTimer(static_cast<unsigned>(wParam));
      if (onTimer) onTimer();
    }
    return 0;
  }
  std::vector<WParam> posted;
  int timers = 0;
  std::function<void()> onTimer;
};

class Receiver final : public AsyncSocket {
 public:
  explicit Receiver(MessageQueue& queue) : AsyncSocket(queue) {}
  std::string received;

 protected:
  void OnReceive(int) override {
    char buffer[64];
    std::string from;
    std::uint16_t port = 0;
    int n = ReceiveFrom(buffer, sizeof buffer, from, port);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
  }
};

TEST_F(Win32UiTest, TheQueueIsServedWhileABoxIsOpen) {
  VirtualClock clock;
  queue_.SetClock(&clock);
  Arrivals arrivals(queue_);
  Receiver receiver(queue_);
  AsyncSocket sender(queue_);
  ASSERT_TRUE(receiver.Create(AsyncSocket::Kind::Datagram, 0, "127.0.0.1"));
  ASSERT_TRUE(sender.Create(AsyncSocket::Kind::Datagram, 0, "127.0.0.1"));
  std::string address;
  std::uint16_t port = 0;
  ASSERT_TRUE(receiver.GetSockName(address, port));
  int hookRuns = 0;
  Script script(ui_.Backend());
  script.OnBox([&](Operator&) {
    // A message, a timer of 80 s on the virtual clock, and a datagram.
    arrivals.PostMessage(WM_USER + 2, 5);
    arrivals.SetTimer(1, 80000);
    sender.SendTo("ping", 4, port, "127.0.0.1");
  });
  script.When(
      "everything arrived",
      [&](Operator& op) {
        ++hookRuns;
        return op.BoxActive() && arrivals.timers == 1 && receiver.received == "ping";
      },
      [&](Operator& op) {
        EXPECT_EQ(arrivals.posted, (std::vector<WParam>{5}));
        EXPECT_GE(clock.Jumps(), 1);
        op.Answer(IDOK);
      });
  EXPECT_EQ(ShowMessageBox(Sjis("お待ちください"), MB_OK), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_GT(hookRuns, 1);
  queue_.SetClock(nullptr);
}

TEST_F(Win32UiTest, ABoxOpenedByWorkServedWhileABoxIsOpen) {
  Arrivals arrivals(queue_);
  std::vector<int> inner;
  arrivals.onTimer = [&] { inner.push_back(ShowMessageBox(Sjis("二つ目"), MB_YESNO)); };
  Script script(ui_.Backend());
  script.OnBox([&](Operator& op) {
    EXPECT_EQ(op.BoxText(), "一つ目");
    arrivals.SetTimer(1, 10);
  });
  script.When("the inner box", [](Operator& op) { return op.BoxActive() && op.BoxText() == "二つ目"; },
              [&](Operator& op) { op.Answer(IDNO); });
  script.When("the outer box again", [&](Operator& op) { return inner.size() == 1 && op.BoxActive(); },
              [&](Operator& op) {
                EXPECT_EQ(op.BoxText(), "一つ目");
                op.Answer(IDOK);
              });
  EXPECT_EQ(ShowMessageBox(Sjis("一つ目"), MB_OK), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(inner, (std::vector<int>{IDNO}));
}

TEST_F(Win32UiTest, AQuitRequestEndsAnOpenBoxAndStaysForTheQueue) {
  // A step that never comes: the script gives up and asks the loops to end.
  std::string failure;
  Script script(ui_.Backend(), 300);
  script.SetFailureHandler([&](const std::string& f) { failure = f; });
  script.When("never", [](Operator&) { return false; }, [](Operator&) {});
  ShowMessageBox(Sjis("閉じられない"), MB_YESNO);
  EXPECT_TRUE(script.Failed());
  EXPECT_NE(failure.find("閉じられない"), std::string::npos) << failure;
  // The request is the queue's, with its code, once.
  Message m;
  EXPECT_FALSE(queue_.Get(m));
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_FALSE(queue_.QuitRequested());
}

TEST_F(Win32UiTest, AnOpenBoxWaitsWithoutUsingTheProcessor) {
  // No script: the box stays open until a timer of the queue (1 s, real
  // time) answers it, and the thread sleeps meanwhile.
  Arrivals arrivals(queue_);
  Operator op(ui_.Backend());
  bool wasActive = false;
  arrivals.onTimer = [&] {
    wasActive = op.BoxActive();
    op.Answer(IDOK);
  };
  arrivals.SetTimer(1, 1000);
  FILETIME created, exited, kernel0, user0, kernel1, user1;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel0, &user0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ShowMessageBox(Sjis("お待ちください"), MB_OK), IDOK);
  auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel1, &user1);
  auto ms = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) /
           10000;
  };
  long long cpu = ms(kernel1) - ms(kernel0) + ms(user1) - ms(user0);
  EXPECT_TRUE(wasActive);
  EXPECT_GE(wall.count(), 900);
  // Showing and closing the box costs a little; a polling wait would cost
  // hundreds of milliseconds.
  EXPECT_LT(cpu, 150) << "cpu ms while the box was open for " << wall.count() << " ms";
  std::printf("box open %lld ms, cpu %lld ms\n", static_cast<long long>(wall.count()), cpu);
}

TEST_F(Win32UiTest, AScreenshotOfTheDialogIsAPng) {
  TestDialog dlg(queue_);
  const std::string path = "win32_ui_test_dialog.png";
  std::remove(path.c_str());
  Script script(ui_.Backend());
  script.OnDialog(kTemplate, [&](Operator& op) {
    EXPECT_TRUE(op.Screenshot(path));
    op.PressKey(Key::Escape);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[24] = {};
  EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  std::fclose(f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "PNG");
  const unsigned width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  EXPECT_GT(width, 100u);
}

}  // namespace
