#pragma once
// Modal message boxes. Texts are code page 932 (the tool's own encoding);
// the caption is the application title. Box types and results keep the
// numbering the tool's callers use.

#include <functional>
#include <memory>
#include <vector>
#include <string>

namespace platform {

enum : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_TYPEMASK = 0x0F,
  MB_ICONHAND = 0x10,  // stop
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONASTERISK = 0x40,  // information
  MB_ICONMASK = 0xF0,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

enum class BoxIcon { None, Stop, Question, Exclamation, Information };

struct BoxRequest {
  std::string caption;  // code page 932
  std::string text;     // code page 932
  unsigned type = MB_OK;  // buttons and icon, after the icon rule
  BoxIcon icon = BoxIcon::None;
};

// The icon a box shows: its explicit icon, else exclamation for OK and
// OK/Cancel boxes and the question mark for Yes/No and Yes/No/Cancel boxes.
BoxIcon EffectiveIcon(unsigned type);

class MessageBoxBackend {
 public:
  virtual ~MessageBoxBackend() = default;
  // Shows the box modally (the queue keeps being served) and returns the
  // button that closed it.
  virtual int Show(const BoxRequest& request) = 0;
};

// Without a UI: every box is recorded and answered by the answer function
// (by default the first button: OK or Yes).
class HeadlessMessageBoxes final : public MessageBoxBackend {
 public:
  using Answer = std::function<int(const BoxRequest&)>;
  explicit HeadlessMessageBoxes(Answer answer = {}) : answer_(std::move(answer)) {}
  int Show(const BoxRequest& request) override;
  const std::vector<BoxRequest>& Shown() const { return shown_; }

 private:
  Answer answer_;
  std::vector<BoxRequest> shown_;
};

// The process's backend (not owned); headless until a UI installs its own.
void SetMessageBoxBackend(MessageBoxBackend* backend);
MessageBoxBackend& GetMessageBoxBackend();

// The caption of every box (code page 932).
void SetApplicationTitle(std::string cp932Title);
const std::string& ApplicationTitle();

// Shows text (code page 932) with the application title; returns the button.
int ShowMessageBox(const std::string& cp932Text, unsigned type);

}  // namespace platform
