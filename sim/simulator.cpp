#include "sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "sim/console_service.h"
#include "sim/router_state.h"
#include "sim/tftp_service.h"

namespace sim {

using std::chrono::milliseconds;

// The two services on one thread, sharing the router's state. The console
// service is declared after the router, so it closes its connections first.
struct Simulator::Impl {
  RouterState router;
  ConsoleService console{router};
  TftpService tftp{router, [this] { Restart(); }};

  int wakeR = -1, wakeW = -1;
  bool running = false;
  std::atomic<bool> stopping{false};
  std::thread thread;

  explicit Impl(SimConfig c) : router(std::move(c)) {}
  ~Impl() { CloseWake(); }

  void CloseWake() {
    for (int* fd : {&wakeR, &wakeW}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // The restart after the flash write: the configuration is the saved one
  // again (unsaved changes are gone), every console connection drops, and
  // the console refuses new connections for a while.
  void Restart() {
    ++router.state.restarts;
    router.LoadSaved();
    console.Restart();
  }

  // One pass: wait for a socket or the next due time, then, with the
  // router's mutex held, in this order: new connections, datagrams, console
  // input, due timers, due console output; closed connections are
  // forgotten, and waiters are woken.
  void Run() {
    while (!stopping.load()) {
      std::vector<pollfd> fds;
      Clock::time_point next = Clock::now() + milliseconds(1000);
      {
        std::lock_guard<std::mutex> lock(router.mu);
        fds.push_back({wakeR, POLLIN, 0});
        tftp.Prepare(fds);     // 2 entries from 1
        console.Prepare(fds, next);  // the listener and the connections from 3
        next = router.timers.NextDue(next);
      }
      auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count() + 1;
      ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));

      std::lock_guard<std::mutex> lock(router.mu);
      if (fds[0].revents) {
        char drain[64];
        while (::read(wakeR, drain, sizeof drain) > 0) {}
      }
      console.Accept(&fds[3]);
      tftp.Read(&fds[1]);
      console.Read(&fds[3]);
      router.timers.RunDue(Clock::now());
      console.Flush(Clock::now());
      router.changed.notify_all();
    }
  }
};

Simulator::Simulator(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() { Stop(); }

std::string Simulator::Start(const std::string& address) {
  Impl& d = *impl_;
  if (d.running) return "already running";
  in_addr addr{};
  if (::inet_pton(AF_INET, address.c_str(), &addr) != 1) return "not a dotted IPv4 address: " + address;
  std::string err = d.router.LoadExpected();
  if (!err.empty()) return err;
  err = d.console.Open(addr, d.router.cfg.consolePort);
  if (err.empty()) err = d.tftp.Open(addr, d.router.cfg.tftpPort);
  int pipefd[2];
  if (err.empty()) {
    if (::pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) {
      err = std::string("pipe: ") + std::strerror(errno);
    } else {
      d.wakeR = pipefd[0];
      d.wakeW = pipefd[1];
    }
  }
  if (!err.empty()) {
    d.console.CloseAll();
    d.tftp.CloseAll();
    d.CloseWake();
    return err;
  }
  d.router.start = Clock::now();
  d.stopping = false;
  d.running = true;
  d.thread = std::thread([&d] { d.Run(); });
  return "";
}

void Simulator::Stop() {
  Impl& d = *impl_;
  if (!d.running) return;
  d.stopping = true;
  char b = 1;
  if (::write(d.wakeW, &b, 1) < 0) {}
  d.thread.join();
  std::lock_guard<std::mutex> lock(d.router.mu);
  d.console.CloseAll();
  d.tftp.CloseAll();
  d.CloseWake();
  d.running = false;
  d.router.changed.notify_all();
}

uint16_t Simulator::ConsolePort() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  return impl_->console.port();
}

uint16_t Simulator::TftpPort() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  return impl_->tftp.port();
}

std::vector<ConsoleConnection> Simulator::Connections() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  return impl_->router.state.connections;
}

std::string Simulator::ConsoleReceived() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  std::string all;
  for (const auto& r : impl_->router.state.connections) all += r.received;
  return all;
}

std::vector<TftpPacket> Simulator::TftpPackets() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  return impl_->router.packets;
}

SimState Simulator::State() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  return impl_->router.state;
}

std::string Simulator::ConfigText() const {
  std::lock_guard<std::mutex> lock(impl_->router.mu);
  return impl_->router.ConfigText();
}

bool Simulator::WaitFor(const std::function<bool(const SimState&)>& pred, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(impl_->router.mu);
  return impl_->router.changed.wait_for(lock, limit, [&] { return pred(impl_->router.state); });
}

}  // namespace sim
