#pragma once
// Small helpers for the console tests: an owner window that records what it
// is told and a count of open descriptors. The router's side is a raw POSIX
// peer from tests/support/loopback.h; the queue is served with
// tests/support/pump.h.

#include <dirent.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_queue.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"
#include "tests/support/wire_bytes.h"

namespace consoletest {

using testsupport::Bytes;
using testsupport::Escaped;
using testsupport::Listener;
using testsupport::Peer;
using testsupport::PumpFor;
using testsupport::PumpUntil;

inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

struct Notice {
  unsigned msg;
  platform::WParam wParam;
  platform::LParam lParam;
  std::string text;  // for console text: what the port held during the call
};

// An owner window that records the messages it is told.
class Owner final : public platform::Window {
 public:
  // Called inside WindowProc, after the message was recorded.
  std::function<void(const Notice&)> onMessage;
  // Reads the port's text while the notification is being handled.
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

}  // namespace consoletest
