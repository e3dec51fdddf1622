#pragma once
// The native window of a dialog on Win32: a dialog created from an
// in-memory template (dialog_template_writer.h) by the dialog manager,
// modeless to the system and run modally by the queue's loop (its owner
// window is disabled while it is open).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/backend.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Win32Ui;

class Win32DialogView final : public DialogView {
 public:
  Win32DialogView(Win32Ui& ui, const DialogTemplate& tmpl, UiWindow& owner);
  ~Win32DialogView() override;
  Win32DialogView(const Win32DialogView&) = delete;
  Win32DialogView& operator=(const Win32DialogView&) = delete;

  void Show(bool focusFirst) override;
  std::string Text(int id) const override;
  void SetText(int id, std::string_view cp932) override;
  void Enable(int id, bool enable) override;
  bool IsEnabled(int id) const override;
  void SetVisible(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void Focus(int id) override;
  int FocusedId() const override;
  void SetDefaultId(int id) override;
  int DefaultId() const override;
  int ComboAdd(int id, std::string_view cp932) override;
  bool ComboDelete(int id, int index) override;
  void ComboReset(int id) override;
  int ComboCount(int id) const override;
  int ComboSelection(int id) const override;
  bool ComboSelect(int id, int index) override;
  std::string ComboEntry(int id, int index) const override;
  int ComboFindExact(int id, std::string_view cp932) const override;
  void SetProgress(int id, int pos) override;
  int Progress(int id) const override;
  void SetIcon(int iconId) override;
  void SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) override;
  void DeliverInput(unsigned msg, WParam wParam, LParam lParam) override;

  // The dialog's window (an HWND) while it exists.
  std::uintptr_t Handle() const { return hwnd_; }

  // The dialog procedure's work (called from it).
  std::intptr_t HandleMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  std::uintptr_t Item(int id) const;  // the control's window, or 0
  bool Has(int id) const { return tmpl_.FindControl(id) != nullptr; }

  Win32Ui& ui_;
  const DialogTemplate& tmpl_;
  UiWindow& owner_;
  std::uintptr_t hwnd_ = 0;
  std::uintptr_t disabledOwner_ = 0;  // the window disabled while this one is open
  std::uintptr_t bigIcon_ = 0, smallIcon_ = 0;
  unsigned menuCommand_ = 0;
  int programmatic_ = 0;  // > 0 while the program changes a control
};

}  // namespace platform::ui
