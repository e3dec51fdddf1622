#pragma once
// The router's TELNET console on TCP: the listener, one ConsoleSession per
// connection, the paced output (line delays, small segments) and the
// records of each connection. Driven by the simulator's serving loop with
// the router's mutex held.

#include <netinet/in.h>
#include <poll.h>

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/router_state.h"

namespace sim {

class ConsoleService {
 public:
  explicit ConsoleService(RouterState& router) : router_(router) {}
  ~ConsoleService() { CloseAll(); }
  ConsoleService(const ConsoleService&) = delete;
  ConsoleService& operator=(const ConsoleService&) = delete;

  // Listens on addr:port (0: any free port). "" or the reason.
  std::string Open(in_addr addr, uint16_t port);
  uint16_t port() const { return port_; }

  // Adds the listener (-1 while refusing) and every connection to the poll
  // set, and lowers next to the time the next paced output is due.
  void Prepare(std::vector<pollfd>& fds, Clock::time_point& next);
  // With the entries Prepare added, from fds on: accepts new connections ...
  void Accept(const pollfd* fds);
  // ... and reads what the connections received.
  void Read(const pollfd* fds);
  // Sends the output due at now, then forgets closed connections.
  void Flush(Clock::time_point now);

  // The restart after the flash write: every connection drops, and the
  // console refuses connections for restartRefuseMs.
  void Restart();
  // Closes every connection (as the router) and the listener.
  void CloseAll();

 private:
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };
  struct Conn {
    int fd = -1;
    size_t record = 0;  // index in router_.state.connections
    std::unique_ptr<ConsoleSession> session;
    std::deque<Pending> out;
    Clock::time_point lastDue{};
    bool closeWhenDrained = false;
    bool dead = false;
  };

  std::string Listen();
  void Enqueue(Conn& c, ConsoleSession::Output o);
  void ReadConn(Conn& c);
  void FlushConn(Conn& c, Clock::time_point now);
  void CloseConn(Conn& c, bool byRouter);
  ConsoleConnection& Record(const Conn& c) { return router_.state.connections[c.record]; }

  RouterState& router_;
  in_addr addr_{};
  uint16_t port_ = 0;
  int listenFd_ = -1;
  std::list<Conn> conns_;
  std::vector<Conn*> polled_;  // the connections of the last Prepare, in order
};

}  // namespace sim
