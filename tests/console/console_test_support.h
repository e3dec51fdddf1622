#pragma once
// Small helpers for the console tests: a count of open descriptors (of
// handles on Windows), and from tests/support the router's side as a raw
// peer (loopback.h), an
// owner window that records what it is told (owner_window.h) and the pump.

#ifndef _WIN32
#include <dirent.h>
#endif

#include <gtest/gtest.h>

#include "platform/message_queue.h"
#include "tests/support/loopback.h"
#include "tests/support/owner_window.h"
#include "tests/support/pump.h"
#include "tests/support/wire_bytes.h"

namespace consoletest {

using testsupport::Bytes;
using testsupport::Escaped;
using testsupport::Listener;
using testsupport::Notice;
using testsupport::Owner;
using testsupport::Peer;
using testsupport::PumpFor;
using testsupport::PumpUntil;

inline int OpenDescriptorCount() {
#ifdef _WIN32
  DWORD handles = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
  return static_cast<int>(handles);
#else
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
#endif
}

}  // namespace consoletest
