#pragma once
// An owner window that records every message it is told, for tests of the
// parts that notify their owner through the queue.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_queue.h"

namespace testsupport {

struct Notice {
  unsigned msg;
  platform::WParam wParam;
  platform::LParam lParam;
  std::string text;  // what readText returned during the call (console text)
};

// An owner window that records the messages it is told.
class Owner final : public platform::Window {
 public:
  // Called inside WindowProc, after the message was recorded.
  std::function<void(const Notice&)> onMessage;
  // Reads a text while the message is being handled (a port's buffer,
  // which holds it only then).
  std::function<std::string()> readText;

  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    Notice n{msg, wParam, lParam, {}};
    if (readText) n.text = readText();
    notices.push_back(n);
    if (onMessage) onMessage(notices.back());
    return 0;
  }

  std::size_t Count(unsigned msg, platform::WParam wParam, platform::LParam lParam) const {
    std::size_t c = 0;
    for (const auto& n : notices)
      if (n.msg == msg && n.wParam == wParam && n.lParam == lParam) ++c;
    return c;
  }

  std::vector<Notice> notices;
};

}  // namespace testsupport
