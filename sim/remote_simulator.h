#pragma once
// A simulated router in another process: the client of "qtn5570-sim
// --control ADDR:PORT" (sim/control_protocol.h), with the API and the
// meaning of Simulator. The Windows build's Simulator is this client (the
// simulator itself stays a Linux program); on Linux it is tested against the
// in-process Simulator.
//
// Every call is a request on the control connection, answered before it
// returns: the records read are the server's at that moment. WaitFor runs
// its predicate here, on each new state the server sends (it answers a wait
// when the state changes, or when the time is up), never by polling. Once
// the connection fails, Start() returns the reason, the other calls answer
// from the last records they got, and WaitFor no longer waits.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim {

// The variable that names the control server ("127.0.0.1:5570").
constexpr const char* kControlVariable = "QTN_SIM_CONTROL";
// Its value: the endpoint, or "" with the reason in why.
std::string ControlEndpointFromEnvironment(std::string& why);

class RemoteSimulator {
 public:
  // Connects to the server at endpoint ("ADDR:PORT", dotted IPv4) and has
  // it create a simulator with config. endpointError: why there is no
  // endpoint (endpoint is then "").
  RemoteSimulator(const SimConfig& config, const std::string& endpoint, const std::string& endpointError = "");
  ~RemoteSimulator();
  RemoteSimulator(const RemoteSimulator&) = delete;
  RemoteSimulator& operator=(const RemoteSimulator&) = delete;

  std::string Start(const std::string& address);
  void Stop();
  uint16_t ConsolePort() const;
  uint16_t TftpPort() const;
  std::vector<ConsoleConnection> Connections() const;
  std::string ConsoleReceived() const;
  std::vector<TftpPacket> TftpPackets() const;
  SimState State() const;
  bool WaitFor(const std::function<bool(const SimState&)>& pred, std::chrono::milliseconds limit) const;
  std::string ConfigText() const;

  // Why the control connection failed; "" while it works.
  std::string Error() const;

  struct Link;

 private:
  // Brings state_ up to date ("state", or "wait" up to waitMs when >= 0).
  void Refresh(long long waitMs) const;

  mutable std::mutex mu_;  // one request at a time
  std::unique_ptr<Link> link_;
  mutable SimState state_;                  // the server's, as last sent
  mutable long long generation_ = 0;
  mutable std::vector<TftpPacket> packets_;  // the records read so far
  mutable uint16_t consolePort_ = 0, tftpPort_ = 0;
  mutable std::string configText_;
};

}  // namespace sim
