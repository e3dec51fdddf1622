#include "message_box.h"

namespace platform {

namespace {

HeadlessMessageBoxes& DefaultBackend() {
  static HeadlessMessageBoxes headless;
  return headless;
}

MessageBoxBackend* g_backend = nullptr;
std::string g_title;

}  // namespace

BoxIcon EffectiveIcon(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return BoxIcon::Stop;
    case MB_ICONQUESTION: return BoxIcon::Question;
    case MB_ICONEXCLAMATION: return BoxIcon::Exclamation;
    case MB_ICONASTERISK: return BoxIcon::Information;
    default: break;
  }
  // No explicit icon: question mark for Yes/No boxes, exclamation otherwise.
  unsigned buttons = type & MB_TYPEMASK;
  return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? BoxIcon::Question : BoxIcon::Exclamation;
}

int HeadlessMessageBoxes::Show(const BoxRequest& request) {
  shown_.push_back(request);
  if (answer_) return answer_(request);
  unsigned buttons = request.type & MB_TYPEMASK;
  return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

void SetMessageBoxBackend(MessageBoxBackend* backend) { g_backend = backend; }

MessageBoxBackend& GetMessageBoxBackend() { return g_backend ? *g_backend : DefaultBackend(); }

void SetApplicationTitle(std::string cp932Title) { g_title = std::move(cp932Title); }

const std::string& ApplicationTitle() { return g_title; }

int ShowMessageBox(const std::string& cp932Text, unsigned type) {
  BoxRequest request;
  request.caption = g_title;
  request.text = cp932Text;
  request.type = type;
  request.icon = EffectiveIcon(type);
  return GetMessageBoxBackend().Show(request);
}

}  // namespace platform
