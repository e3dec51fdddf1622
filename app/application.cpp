#include "app/application.h"

#include <memory>

#include "app/confirm_dlg.h"
#include "app/main_dialog.h"
#include "app/start_dlg.h"
#include "common/resources.h"
#include "platform/async_socket.h"
#include "platform/message_box.h"

CDUZivEdezoApp::CDUZivEdezoApp(ImageCheck imageCheck) : m_imageCheck(std::move(imageCheck)) {}

bool CDUZivEdezoApp::InitInstance() {
  m_targetRuns = 0;
  m_mainRan = false;
  if (!platform::SocketsAvailable()) {
    platform::ShowMessageBox(resources::LoadString(resources::IDS_SOCKETS_INIT_FAILED), platform::MB_OK);
    return false;
  }
  for (;;) {
    {
      CConfirmDlg target(m_imageCheck);
      ++m_targetRuns;
      if (target.DoModal() != platform::IDOK) break;
    }
    // The main dialog's constructor creates the shared objects that the
    // probe uses; both live until the end of this pass.
    auto probe = std::make_unique<CStartDlg>();
    auto main = std::make_unique<CDUZivEdezoDlg>();
    if (probe->DoModal() == platform::IDOK) {
      main->DoModal();
      m_mainRan = true;
      main.reset();
      probe.reset();
      break;
    }
    main.reset();
    probe.reset();
  }
  return false;
}
