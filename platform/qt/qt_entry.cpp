#include <QApplication>

#include "platform/message_queue.h"
#include "platform/qt/qt_ui.h"
#include "platform/ui/entry.h"

namespace platform::ui {

int RunWithUi(int argc, char** argv, int appIconId, const std::function<int()>& body) {
  QApplication qt(argc, argv);
  QtUi ui(MessageQueue::Current());
  RegisterIcon(appIconId, DrawToolIcon());
  return body();
}

}  // namespace platform::ui
