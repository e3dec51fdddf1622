#pragma once
// The application object: the order of the dialogs.
//
//   target address dialog --OK--> probe dialog --OK--> main dialog --> end
//          |                            |
//          +-- cancelled: end           +-- not OK: target address dialog again
//
// There is no message loop after the dialogs: when the main dialog closes,
// the program ends.

#include <functional>

class CDUZivEdezoApp {
 public:
  using ImageCheck = std::function<int()>;

  // imageCheck: the target address dialog's check of the countermeasure
  // image (empty: the real check of the carried image).
  explicit CDUZivEdezoApp(ImageCheck imageCheck = {});

  // Runs the dialogs as described above. Returns false, as there is nothing
  // to run after them; also when the sockets cannot be used at all (text
  // 103 has been shown then).
  bool InitInstance();

  // How the last InitInstance went, for the program's exit status and for
  // tests: how often the target address dialog was shown, and whether the
  // main dialog ran.
  int TargetDialogRuns() const { return m_targetRuns; }
  bool MainDialogRan() const { return m_mainRan; }

 private:
  ImageCheck m_imageCheck;
  int m_targetRuns = 0;
  bool m_mainRan = false;
};
