// What only the Win32 backend has, under Wine (or Windows): where the
// system puts a box over its owner, the processor time of an open box, and
// the screenshot of a dialog.
#include <chrono>
#include <cstdio>
#include <string>

#include "ui_test_support.h"

// Windows headers last: their macros must not rename the project's names.
#include <windows.h>
#undef PostMessage
#undef SendMessage

namespace uitest {
namespace {

using Win32UiTest = UiTest;

TEST_F(Win32UiTest, TheBackendIsWin32) { EXPECT_STREQ(TestUi::Name(), "win32"); }

TEST_F(Win32UiTest, ABoxStandsInTheMiddleOfTheDialogItBelongsTo) {
  TestDialog dlg(queue_);
  std::vector<int> answers;
  dlg.onAppMessage = [&](TestDialog&, WParam) { answers.push_back(ShowMessageBox(Sjis("続けますか?"), MB_OKCANCEL)); };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [&](Operator&) {
    // Away from the middle of the screen, where the system puts a box.
    ::SetWindowPos(::GetActiveWindow(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.PostMessage(WM_USER + 1);
  });
  script.OnBox([&](Operator& op) {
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
  script.When("back in the dialog", [&](Operator& op) { return answers.size() == 1 && op.ActiveTemplateId() == kTemplateId; },
              [&](Operator& op) { op.Click(IDCANCEL); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(answers, (std::vector<int>{IDCANCEL}));
}

// Answers the open box from a timer of the queue.
class Answerer final : public Window {
 public:
  explicit Answerer(MessageQueue& queue) : Window(queue) {}
  LResult WindowProc(unsigned msg, WParam wParam, LParam) override {
    if (msg == WM_TIMER) {
      KillTimer(static_cast<unsigned>(wParam));
      if (onTimer) onTimer();
    }
    return 0;
  }
  std::function<void()> onTimer;
};

TEST_F(Win32UiTest, AnOpenBoxWaitsWithoutUsingTheProcessor) {
  // No script: the box stays open until a timer of the queue (1 s, real
  // time) answers it, and the thread sleeps meanwhile.
  Answerer answerer(queue_);
  Operator op(ui_.Backend());
  bool wasActive = false;
  answerer.onTimer = [&] {
    wasActive = op.BoxActive();
    op.Answer(IDOK);
  };
  answerer.SetTimer(1, 1000);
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
  script.OnDialog(kTemplateId, [&](Operator& op) {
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
}  // namespace uitest
