#pragma once
// A nested loop like the console's wait loop, for the UI tests of every
// backend: serves everything except key and mouse-button messages, which it
// drops (and records), until its timer fires.

#include <vector>

#include "platform/message_queue.h"

namespace testsupport {

class DroppingLoop final : public platform::Window {
 public:
  explicit DroppingLoop(platform::MessageQueue& queue) : Window(queue) {}
  void Run(unsigned ms) {
    done_ = false;
    SetTimer(1, ms);
    platform::Message m;
    while (!done_) {
      Queue().WaitForWork();
      if (!Queue().Peek(m, platform::MessageQueue::Remove::Yes)) continue;
      if (platform::IsKeyMessage(m.msg) || platform::IsMouseButtonMessage(m.msg)) {
        dropped.push_back(m.msg);
        continue;
      }
      Queue().Dispatch(m);
    }
    KillTimer(1);
  }
  platform::LResult WindowProc(unsigned msg, platform::WParam, platform::LParam) override {
    if (msg == platform::WM_TIMER) done_ = true;
    return 0;
  }
  std::vector<unsigned> dropped;

 private:
  bool done_ = false;
};

}  // namespace testsupport
