// Message boxes on the build's backend: caption, icon, buttons, answers by
// click and by key, boxes over a dialog and over each other, and the queue
// served while a box is open.

#include <cstdint>

#include "platform/async_socket.h"
#include "platform/clock.h"
#include "ui_test_support.h"

namespace uitest {
namespace {

using BoxTest = UiTest;

TEST_F(BoxTest, CaptionIconButtonsAndTheAnswer) {
  struct Row {
    unsigned type;
    BoxIcon icon;
    std::vector<int> buttons;
    int answer;
  };
  const Row rows[] = {
      {MB_OK, BoxIcon::Exclamation, {IDOK}, IDOK},
      {MB_OK | MB_ICONASTERISK, BoxIcon::Information, {IDOK}, IDOK},
      {MB_OKCANCEL, BoxIcon::Exclamation, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_OKCANCEL | MB_ICONHAND, BoxIcon::Stop, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_YESNO, BoxIcon::Question, {IDYES, IDNO}, IDNO},
      {MB_YESNO | MB_ICONEXCLAMATION, BoxIcon::Exclamation, {IDYES, IDNO}, IDNO},
      {MB_YESNO | MB_ICONASTERISK, BoxIcon::Information, {IDYES, IDNO}, IDNO},
      {MB_YESNOCANCEL, BoxIcon::Question, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONASTERISK, BoxIcon::Information, {IDYES, IDNO, IDCANCEL}, IDYES},
      {MB_OK | MB_ICONHAND, BoxIcon::Stop, {IDOK}, IDOK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    Script script(ui_.Backend());
    script.OnBox([&](Operator& op) {
      EXPECT_EQ(op.ActiveTemplateId(), 0);
      EXPECT_EQ(op.BoxCaption(), "テスト ツール");
      EXPECT_EQ(op.BoxText(), "問題が検出されました。\n対策ソフトウェアの書き込みを実行しますか？");
      EXPECT_EQ(op.BoxIconShown(), row.icon);
      EXPECT_EQ(op.BoxButtons(), row.buttons);
      EXPECT_TRUE(op.Answer(row.answer));
    });
    int answer = ShowMessageBox(Sjis("問題が検出されました。\n対策ソフトウェアの書き込みを実行しますか？"), row.type);
    EXPECT_EQ(answer, row.answer);
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
}

TEST_F(BoxTest, KeysEnterEscapeAccessKeysAndTheCloseBox) {
  // One press: a key, an access key (Alt+letter) or a typed letter.
  struct Press {
    Key key;
    char accessKey = 0;
    const char* typed = nullptr;
  };
  struct Row {
    unsigned type;
    std::vector<Press> presses;  // the last one answers
    int answer;
    // Escape where the box has no Cancel button: Windows ignores it on a
    // Yes/No box and answers OK on an OK box, and so does the Qt backend.
    // The Win32 backend shows the system's own box, and Wine's answers
    // Cancel there, so these rows are Qt's alone.
    bool qtOnly = false;
  };
  const Row rows[] = {
      {MB_YESNO, {{Key::Enter}}, IDYES},                           // the first button is the default
      {MB_YESNO, {{Key::Escape}, {Key::Enter, 'n'}}, IDNO, true},  // Escape does nothing
      {MB_YESNO, {{Key::Enter, 0, "n"}}, IDNO},                    // the letter alone
      {MB_YESNO, {{Key::Tab}, {Key::Enter}}, IDNO},                // the focused button
      {MB_YESNO, {{Key::Enter, 'n'}}, IDNO},
      {MB_OK, {{Key::Escape}}, IDOK, true},
      {MB_OK, {{Key::Enter}}, IDOK},
      {MB_OKCANCEL, {{Key::Escape}}, IDCANCEL},
      {MB_OKCANCEL, {{Key::Enter}}, IDOK},
  };
  for (const Row& row : rows) {
    if (row.qtOnly && !OnQt()) continue;
    SCOPED_TRACE(row.type);
    Script script(ui_.Backend());
    script.OnBox([&](Operator& op) {
      for (const Press& p : row.presses) {
        if (p.typed) op.TypeText(p.typed);
        else if (p.accessKey) op.PressAccessKey(p.accessKey);
        else op.PressKey(p.key);
      }
    });
    EXPECT_EQ(ShowMessageBox(Sjis("はい か いいえ"), row.type), row.answer);
    EXPECT_TRUE(script.Done()) << script.Failure();
  }
  // The close box: Cancel where there is one; a Yes/No box has none (on
  // Windows and Qt; Wine's box, as with Escape above, answers Cancel).
  Script close(ui_.Backend());
  close.OnBox([](Operator& op) { op.RequestClose(); });
  EXPECT_EQ(ShowMessageBox("?", MB_OKCANCEL), IDCANCEL);
  EXPECT_TRUE(close.Done()) << close.Failure();
  if (!OnQt()) return;
  Script closeYesNo(ui_.Backend());
  closeYesNo.OnBox([](Operator& op) { op.RequestClose(); });
  closeYesNo.When("still open", [](Operator& op) { return op.BoxActive(); },
                  [](Operator& op) { op.Answer(IDYES); });
  EXPECT_EQ(ShowMessageBox("?", MB_YESNO), IDYES);
  EXPECT_TRUE(closeYesNo.Done()) << closeYesNo.Failure();
}

// A dialog whose button and whose application message open boxes: a box is
// modal over the dialog, its answer goes back to the handler, and the
// dialog carries on.
TEST_F(BoxTest, BoxesOverADialogAnsweredByClickEscapeAndEnter) {
  TestDialog dlg(queue_);
  std::vector<int> answers;
  dlg.onCommand = [&](TestDialog&, int id, unsigned code) {
    if (id == kRun && code == BN_CLICKED)
      answers.push_back(ShowMessageBox(Sjis("書き込みますか？"), MB_YESNO | MB_ICONEXCLAMATION));
  };
  dlg.onAppMessage = [&](TestDialog&, WParam) {
    answers.push_back(ShowMessageBox(Sjis("続けますか?"), MB_OKCANCEL));
    answers.push_back(ShowMessageBox(Sjis("続けますか?"), MB_OKCANCEL));
  };
  Script script(ui_.Backend());
  script.OnDialog(kTemplateId, [](Operator& op) { op.Click(kRun); });
  script.OnBox([&](Operator& op) {
    EXPECT_EQ(ui_.Backend().ModalStack().size(), 2u);
    // The dialog below is no active window meanwhile.
    EXPECT_EQ(op.ActiveTemplateId(), 0);
    EXPECT_EQ(op.BoxIconShown(), BoxIcon::Exclamation);
    op.Answer(IDNO);
  });
  script.OnDialog(kTemplateId, [&](Operator&) { dlg.PostMessage(WM_USER + 1); }, "dialog again");
  script.When("the first box by the message", [&](Operator& op) { return answers.size() == 1 && op.BoxActive(); },
              [&](Operator& op) { op.PressKey(Key::Escape); });
  script.When("the second box", [&](Operator& op) { return answers.size() == 2 && op.BoxActive(); },
              [&](Operator& op) { op.PressKey(Key::Enter); });
  script.When("back in the dialog",
              [&](Operator& op) { return answers.size() == 3 && op.ActiveTemplateId() == kTemplateId; },
              [&](Operator& op) { op.PressKey(Key::Escape); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(answers, (std::vector<int>{IDNO, IDCANCEL, IDOK}));
}

// What arrives while a box is open.
class Arrivals final : public Window {
 public:
  explicit Arrivals(MessageQueue& queue) : Window(queue) {}
  LResult WindowProc(unsigned msg, WParam wParam, LParam) override {
    if (msg == WM_USER + 2) posted.push_back(wParam);
    if (msg == WM_TIMER) {
      ++timers;
      if (!repeat) KillTimer(static_cast<unsigned>(wParam));
      if (onTimer) onTimer();
    }
    return 0;
  }
  std::vector<WParam> posted;
  int timers = 0;
  bool repeat = false;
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

TEST_F(BoxTest, TheQueueIsServedWhileABoxIsOpen) {
  VirtualClock clock;
  queue_.SetClock(&clock);
  Arrivals ticker(queue_);
  ticker.repeat = true;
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
    // A timer that keeps firing, and a message.
    ticker.SetTimer(1, 30);
    ticker.PostMessage(WM_USER + 2, 4);
  });
  script.When("ticks", [&](Operator& op) { return ticker.timers >= 3 && op.BoxActive(); }, [&](Operator&) {
    ticker.KillTimer(1);
    EXPECT_EQ(ticker.posted, (std::vector<WParam>{4}));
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
  EXPECT_EQ(ShowMessageBox(Sjis("待っています"), MB_OK), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_GT(hookRuns, 1);
  EXPECT_GE(ticker.timers, 3);
  queue_.SetClock(nullptr);
}

TEST_F(BoxTest, ABoxOpenedByWorkServedWhileABoxIsOpen) {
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

TEST_F(BoxTest, AQuitRequestEndsAnOpenBoxAndStaysForTheQueue) {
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

}  // namespace
}  // namespace uitest
