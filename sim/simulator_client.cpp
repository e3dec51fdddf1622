// Simulator in the Windows build: the simulated router stays a Linux program,
// "qtn5570-sim --control", and this Simulator drives one of its simulators
// through the control connection named by QTN_SIM_CONTROL
// (sim/remote_simulator.h). Same calls, same meaning as the in-process one
// of simulator.cpp; a missing or unreachable server makes Start() fail with
// the reason.
#include "sim/remote_simulator.h"
#include "sim/simulator.h"

namespace sim {

struct Simulator::Impl {
  explicit Impl(const SimConfig& config, const std::string& endpoint, const std::string& why)
      : remote(config, endpoint, why) {}
  RemoteSimulator remote;
};

Simulator::Simulator(SimConfig config) {
  std::string why;
  const std::string endpoint = ControlEndpointFromEnvironment(why);
  impl_ = std::make_unique<Impl>(config, endpoint, why);
}

Simulator::~Simulator() { Stop(); }

std::string Simulator::Start(const std::string& address) { return impl_->remote.Start(address); }
void Simulator::Stop() { impl_->remote.Stop(); }
uint16_t Simulator::ConsolePort() const { return impl_->remote.ConsolePort(); }
uint16_t Simulator::TftpPort() const { return impl_->remote.TftpPort(); }
std::vector<ConsoleConnection> Simulator::Connections() const { return impl_->remote.Connections(); }
std::string Simulator::ConsoleReceived() const { return impl_->remote.ConsoleReceived(); }
std::vector<TftpPacket> Simulator::TftpPackets() const { return impl_->remote.TftpPackets(); }
SimState Simulator::State() const { return impl_->remote.State(); }
std::string Simulator::ConfigText() const { return impl_->remote.ConfigText(); }

bool Simulator::WaitFor(const std::function<bool(const SimState&)>& pred, std::chrono::milliseconds limit) const {
  return impl_->remote.WaitFor(pred, limit);
}

}  // namespace sim
