#pragma once
// Puts the test process into a private user + network namespace of its own.
//
// The tool's ports are fixed (TCP 23, UDP 69), so tests that bind them run in
// a namespace where binding low ports needs no privilege, where nothing can
// reach a real network, and where parallel test processes never collide.
// Inside, only the loopback interface exists; AddLoopbackAddress() adds more
// addresses to it (the demo's router address, for instance).

#include <string>

namespace testsupport {

// Must run while the process is still single-threaded (user namespaces
// refuse multi-threaded callers). Returns "" on success, else the reason.
std::string EnterPrivateNetwork();

// Adds an IPv4 address (/32) to the loopback interface of the current
// namespace. Returns "" on success, else the reason.
std::string AddLoopbackAddress(const std::string& dotted);

// True once EnterPrivateNetwork() succeeded in this process.
bool InPrivateNetwork();

}  // namespace testsupport
