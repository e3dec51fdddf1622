#pragma once
// The program's start on the UI backend of this build.

#include <functional>

namespace platform::ui {

// Starts the UI backend on the calling thread's queue (with the program's
// icon registered as appIconId), runs body, ends the backend, and returns
// body's result. The program's main function is nothing more than this.
int RunWithUi(int argc, char** argv, int appIconId, const std::function<int()>& body);

}  // namespace platform::ui
