// qtn5570-tool: the QTN5570 countermeasure tool. No command line, no
// configuration: the operator follows the dialogs.
#include "app/application.h"
#include "common/resources.h"
#include "platform/ui/entry.h"

int main(int argc, char** argv) {
  return platform::ui::RunWithUi(argc, argv, resources::IDI_APP, [] {
    resources::InstallApplicationTitle();
    CDUZivEdezoApp app;
    app.InitInstance();
    return 0;
  });
}
