#pragma once
// The operator, for tests, on whichever UI backend the build has (Qt on its
// offscreen platform on Linux, Win32 on Windows): finds the active dialog or
// box, clicks, types, presses keys, chooses list and menu entries, and reads
// what is shown. Every action is real native input of the backend, handed
// to the window system so that it passes the backend's routing into the
// queue exactly as a click or key of a person would (and is dropped by a
// loop that drops input). Actions only queue input; they take effect when
// the queue dispatches it.
//
// The application runs its modal loops on the test's thread, so a test
// drives it with a Script: steps that run from the queue (through the
// backend's idle hooks, also while a message box is open), in order, each
// when its condition holds and the input of the step before has been
// served, each bounded in time so that a broken test fails instead of
// hanging. Example:
//
//   TestUi ui(queue, IDI_APP);
//   Script script(ui.Backend());
//   script.OnDialog(132, [](Operator& op) { op.Type(1014, "192.168.1.1"); op.Click(IDOK); })
//         .OnBox([](Operator& op) { EXPECT_EQ(op.BoxText(), "..."); op.Answer(IDOK); });
//   int result = dialog.DoModal();
//   EXPECT_TRUE(script.Done());
//
// Texts are UTF-8 here (the operator reads and types what is shown); the
// dialogs themselves keep code page 932.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Keys by what they do, not by a toolkit's codes.
enum class Key { Enter, Escape, Tab, Space, Up, Down, Left, Right, Home, End, PageUp, PageDown, F4, Backspace, Delete };

enum class Modifier { None = 0, Shift = 1, Control = 2, Alt = 4 };
constexpr Modifier operator|(Modifier a, Modifier b) { return static_cast<Modifier>(static_cast<int>(a) | static_cast<int>(b)); }
constexpr bool Has(Modifier set, Modifier m) { return (static_cast<int>(set) & static_cast<int>(m)) != 0; }

enum class MouseButton { Left, Right };

// The backend of this build, made for a test program on the queue: Qt on
// its offscreen platform (the application object is made once per process
// when missing) or Win32. appIconId: the resource id the windows show the
// tool's icon by (as for RunWithUi, ui/entry.h); 0 for none.
class TestUi {
 public:
  explicit TestUi(MessageQueue& queue, int appIconId = 0);
  ~TestUi();
  TestUi(const TestUi&) = delete;
  TestUi& operator=(const TestUi&) = delete;

  UiBackend& Backend() const;
  // "qt" or "win32": for the few checks that only hold on one backend.
  static const char* Name();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class Operator {
 public:
  explicit Operator(UiBackend& ui) : ui_(ui) {}

  // --- what is active (the innermost modal window)
  UiWindow* Active() const { return ui_.ActiveWindow(); }
  Dialog* ActiveDialog() const;
  bool BoxActive() const;        // a message box is the active window
  int ActiveTemplateId() const;  // 0 unless a dialog is active

  // --- actions on the active dialog or box; false when the target is missing
  bool Click(int id, MouseButton button = MouseButton::Left);
  bool DoubleClick(int id);
  // Clicks into the control and types the text; replace selects and
  // deletes what was there first.
  bool Type(int id, std::string_view utf8, bool replace = true);
  // Types into whatever has the focus.
  bool TypeText(std::string_view utf8);
  bool PressKey(Key key, Modifier modifiers = Modifier::None);
  // Alt+letter.
  bool PressAccessKey(char letter);
  // Opens the combo box's list (click, F4) and picks entry index with the keys.
  bool ChooseComboEntry(int id, int index);
  // Opens the active dialog's window menu as the operator does (the
  // system menu on Windows, the context menu on Qt).
  bool OpenSystemMenu();
  // The entries of the open menu, in order, as the program wrote them
  // (access-key marks "&" included); a separator is "-". Empty when no menu
  // is open.
  std::vector<std::string> MenuEntries() const;
  bool MenuOpen() const { return !MenuEntries().empty(); }
  // Picks the open menu's entry with this text with the keys.
  bool ChooseMenuEntry(std::string_view utf8);
  // The window's close box.
  bool RequestClose();
  // Clicks the box's button.
  bool Answer(int buttonId);

  // --- reading the active dialog
  std::string Text(int id) const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  int Progress(int id) const;
  int Focused() const;
  std::string Caption() const;
  int WaitCursorDepth() const { return ui_.WaitCursorDepth(); }
  // Native input events queued and not yet delivered or dropped.
  std::size_t PendingInputEvents() const;
  // --- reading the active box
  std::string BoxText() const;
  std::string BoxCaption() const;
  BoxIcon BoxIconShown() const;
  std::vector<int> BoxButtons() const;

  // Writes the active window as drawn to a PNG file.
  bool Screenshot(const std::string& path) const;
  // Writes the open dialog's window as drawn (active or not).
  static bool Screenshot(const UiWindow& window, const std::string& path);

 private:
  UiBackend& ui_;
};

class Script {
 public:
  using Action = std::function<void(Operator&)>;
  using Condition = std::function<bool(Operator&)>;

  // boundMs: how long (real time) a step may wait for its condition.
  explicit Script(UiBackend& ui, int boundMs = 10000);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  Script& When(std::string what, Condition ready, Action act);
  // When the dialog on template templateId is the active window.
  Script& OnDialog(int templateId, Action act, std::string what = {});
  // When a message box is the active window.
  Script& OnBox(Action act, std::string what = {});

  bool Done() const { return steps_.empty() && !failed_; }
  std::size_t Remaining() const { return steps_.size(); }
  bool Failed() const { return failed_; }
  const std::string& Failure() const { return failure_; }
  // Called once when a step misses its bound. Afterwards the script posts a
  // quit request, so the modal loops end and the test can report. Default:
  // the message goes to stderr.
  void SetFailureHandler(std::function<void(const std::string&)> handler) { onFailure_ = std::move(handler); }

 private:
  class Marker;
  bool Run();
  bool Armed() const { return !steps_.empty() && !failed_; }

  struct Step {
    std::string what;
    Condition ready;
    Action act;
  };
  UiBackend& ui_;
  Operator op_;
  int boundMs_;
  std::vector<Step> steps_;
  std::unique_ptr<Marker> marker_;
  bool served_ = true;  // the input of the previous step has been dispatched
  long long stepSince_ = 0;
  bool failed_ = false;
  std::string failure_;
  std::function<void(const std::string&)> onFailure_;
  int hook_ = 0;
};

}  // namespace platform::ui
