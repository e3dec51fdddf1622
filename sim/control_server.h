#pragma once
// The server side of the control connection (sim/control_protocol.h), in
// "qtn5570-sim --control ADDR:PORT": every connection drives a Simulator of
// its own, on a thread of its own, so several test programs use it at once.
// A connection that closes stops and deletes its simulator.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

// Only loopback is served, except inside a network namespace of our own
// whose only interface is lo: there nothing can reach a real network.
// "" or the reason the address is refused.
std::string CheckServingAddress(const std::string& address);

class ControlServer {
 public:
  ControlServer();
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on a loopback address (port 0: any free port). "" or why not.
  std::string Listen(const std::string& address, uint16_t port);
  uint16_t port() const { return port_; }
  // Accepts and serves connections on threads of its own.
  void Start();
  // Closes the listener and every connection, stops their simulators and
  // waits for their threads.
  void Shutdown();

 private:
  struct Session;
  void Accept();
  void Reap(bool all);

  int listenFd_ = -1;
  int wakeR_ = -1, wakeW_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::list<std::unique_ptr<Session>> sessions_;
  int nextIndex_ = 1;
};

}  // namespace sim
