#pragma once
// The operator, for tests: finds the active dialog or box, clicks, types,
// presses keys, chooses list and menu entries, and reads what is shown.
// Every action is a real Qt input event handed to Qt's window system
// interface, so it passes the application's event filter and the queue
// exactly as a click or key of a person would (and is dropped by a loop
// that drops input). Actions only queue input; they take effect when the
// queue dispatches it.
//
// The application runs its modal loops on the test's thread, so a test
// drives it with a Script: steps that run from the queue, in order, each
// when its condition holds and the input of the step before has been
// served, each bounded in time so that a broken test fails instead of
// hanging. Example:
//
//   Script script(ui);
//   script.OnDialog(132, [](Operator& op) { op.Type(1014, "192.168.1.1"); op.Click(IDOK); })
//         .OnBox([](Operator& op) { EXPECT_EQ(op.BoxText(), "..."); op.Answer(IDOK); });
//   int result = dialog.DoModal();
//   EXPECT_TRUE(script.Done());

#include <QKeySequence>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/qt/message_box_qt.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"

class QMenu;

namespace platform::ui {

class Operator {
 public:
  explicit Operator(QtUi& ui) : ui_(ui) {}

  // --- what is active (the innermost modal window)
  UiWindow* Active() const { return ui_.ActiveWindow(); }
  Dialog* ActiveDialog() const;
  MessageBoxWindow* ActiveBox() const;
  int ActiveTemplateId() const;  // 0 unless a dialog is active
  QMenu* ActiveMenu() const;     // an open context menu

  // --- actions on the active dialog or box; false when the target is missing
  bool Click(int id, Qt::MouseButton button = Qt::LeftButton);
  bool ClickWidget(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
  bool DoubleClick(int id);
  // Clicks into the control and types the text (UTF-8); replace selects
  // and deletes what was there first.
  bool Type(int id, std::string_view utf8, bool replace = true);
  // Types into whatever has the focus.
  bool TypeText(std::string_view utf8);
  bool PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Alt+letter.
  bool PressAccessKey(char letter);
  // Opens the combo box's list (click, F4) and picks entry index with the keys.
  bool ChooseComboEntry(int id, int index);
  // Right click on the dialog (outside the controls) to open its context menu.
  bool OpenContextMenu();
  // Picks entry index of the open context menu with the keys; index counts
  // the entries that can be chosen (the keys pass over separators).
  bool ChooseMenuItem(int index);
  // The window's close box.
  bool RequestClose();
  // Clicks the box's button.
  bool Answer(int buttonId);

  // --- reading the active dialog (texts in UTF-8)
  std::string Text(int id) const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  int Progress(int id) const;
  int Focused() const;
  std::string Caption() const;
  int WaitCursorDepth() const { return ui_.WaitCursorDepth(); }
  // --- reading the active box
  std::string BoxText() const;
  std::string BoxCaption() const;
  BoxIcon BoxIconShown() const;
  std::vector<int> BoxButtons() const;

  // Renders the active window (or a given widget) to a PNG file.
  bool Screenshot(const std::string& path) const;
  static bool Screenshot(QWidget* widget, const std::string& path);

 private:
  QWidget* Target(int id) const;
  QWindow* KeyWindow() const;
  bool SendKey(QWindow* window, int key, Qt::KeyboardModifiers modifiers, const QString& text);

  QtUi& ui_;
};

class Script {
 public:
  using Action = std::function<void(Operator&)>;
  using Condition = std::function<bool(Operator&)>;

  // boundMs: how long (real time) a step may wait for its condition.
  explicit Script(QtUi& ui, int boundMs = 10000);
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
  QtUi& ui_;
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
