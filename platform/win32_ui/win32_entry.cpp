#include "platform/message_queue.h"
#include "platform/ui/entry.h"
#include "platform/win32_ui/win32_ui.h"

#include <windows.h>
#include <commctrl.h>

namespace platform::ui {

int RunWithUi(int, char**, int, const std::function<int()>& body) {
  // The standard controls of common controls 6 (the manifest asks for it)
  // and the progress bar's class.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  // The icons are resources of the program: nothing to register.
  Win32Ui ui(MessageQueue::Current());
  return body();
}

}  // namespace platform::ui
