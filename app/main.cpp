// qtn5570-tool: the QTN5570 countermeasure tool. No command line, no
// configuration: the operator follows the dialogs.
#include <QApplication>

#include "app/application.h"
#include "common/resources.h"
#include "platform/message_queue.h"
#include "platform/ui/qt_ui.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  platform::MessageQueue& queue = platform::MessageQueue::Current();
  platform::ui::QtUi ui(queue);
  resources::InstallApplicationTitle();
  platform::ui::RegisterIcon(resources::IDI_APP, platform::ui::DrawToolIcon());

  CDUZivEdezoApp app;
  app.InitInstance();
  return 0;
}
