#pragma once
// The listening TCP sockets of the simulator's services.

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace sim {

// Listens on addr:port (port 0: any free port; the port bound is written
// back). Returns the descriptor (close-on-exec, non-blocking if asked), or
// -1 with the failed call and its reason in error.
int ListenTcp(in_addr addr, uint16_t& port, int backlog, bool nonBlocking, std::string& error);

}  // namespace sim
