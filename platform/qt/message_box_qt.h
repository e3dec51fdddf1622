#pragma once
// Message boxes on Qt: modal over the queue (the queue keeps being served
// while a box is open, and the box's own keys and clicks take the queued
// path like a dialog's), the application title as caption, the buttons of
// the box type, the icon of the icon rule, the button pressed as result.
//
// Buttons: "OK", "キャンセル", "はい(&Y)", "いいえ(&N)". The first button is
// the default and has the focus. Escape and the close box answer Cancel in
// boxes that have it and OK in an OK box; Yes/No boxes have no close box
// and ignore Escape.

#include <QString>

#include <memory>
#include <vector>

#include "platform/message_box.h"
#include "platform/qt/qt_ui.h"
#include "platform/ui/window.h"

class QPushButton;

namespace platform::ui {

class MessageBoxWindow final : public UiWindow, public QtWindowEvents {
 public:
  MessageBoxWindow(MessageQueue& queue, const BoxRequest& request);
  ~MessageBoxWindow() override;

  // Shows the box and runs its loop; the button that closed it.
  int Run();

  const BoxRequest& Request() const { return request_; }
  BoxIcon Icon() const { return request_.icon; }
  std::vector<int> Buttons() const;  // in the order shown
  QPushButton* Button(int id) const;
  QString Text() const;  // UTF-8 form of the text
  // The box's top-level widget while it is shown, else nullptr.
  QWidget* Widget() const { return widget_.get(); }

  bool OnUnhandledKey(QKeyEvent& event) override;
  void OnContextMenu(const QPoint&) override {}

 protected:
  void OnCommand(int id, unsigned code) override;
  void OnClose() override;
  void DeliverInput(unsigned msg, WParam wParam, LParam lParam) override;

 private:
  bool PreTranslateKey(unsigned msg, const QKeyEvent& event);
  void DestroyWidget();
  int EscapeAnswer() const;  // 0: Escape does nothing
  BoxRequest request_;
  std::unique_ptr<QWidget> widget_;
  std::vector<std::pair<int, QPushButton*>> buttons_;
};

class QtMessageBoxes final : public MessageBoxBackend {
 public:
  explicit QtMessageBoxes(MessageQueue& queue) : queue_(queue) {}
  int Show(const BoxRequest& request) override;

 private:
  MessageQueue& queue_;
};

}  // namespace platform::ui
