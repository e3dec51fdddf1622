#include "sim/console_service.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/tcp_listener.h"

namespace sim {

using std::chrono::milliseconds;

std::string ConsoleService::Open(in_addr addr, uint16_t port) {
  addr_ = addr;
  port_ = port;
  return Listen();
}

std::string ConsoleService::Listen() {
  std::string error;
  listenFd_ = ListenTcp(addr_, port_, 8, true, error);
  if (listenFd_ < 0) return "console port: " + error;
  router_.state.consoleRefusing = false;
  return "";
}

void ConsoleService::Prepare(std::vector<pollfd>& fds, Clock::time_point& next) {
  fds.push_back({listenFd_, POLLIN, 0});  // -1 while refusing: ignored
  polled_.clear();
  const auto now = Clock::now();
  for (auto& c : conns_) {
    short ev = c.closeWhenDrained ? 0 : POLLIN;
    if (!c.out.empty()) {
      if (c.out.front().due <= now) ev |= POLLOUT;
      else next = std::min(next, c.out.front().due);
    }
    fds.push_back({c.fd, ev, 0});
    polled_.push_back(&c);
  }
}

void ConsoleService::Accept(const pollfd* fds) {
  if (listenFd_ < 0 || fds[0].fd != listenFd_ || !fds[0].revents) return;
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const SimConfig& cfg = router_.cfg;
    int index = ++router_.state.consoleConnections;
    bool faulty = cfg.faultConnection == 0 || cfg.faultConnection == index;
    router_.state.connections.push_back({});
    router_.state.connections.back().index = index;
    conns_.emplace_back();
    Conn& c = conns_.back();
    c.fd = fd;
    c.record = router_.state.connections.size() - 1;
    c.session = std::make_unique<ConsoleSession>(cfg, router_, index, faulty);
    Enqueue(c, c.session->Open());
  }
}

void ConsoleService::Read(const pollfd* fds) {
  for (size_t i = 0; i < polled_.size(); ++i) {
    Conn& c = *polled_[i];
    if (!c.dead && (fds[1 + i].revents & (POLLIN | POLLHUP | POLLERR))) ReadConn(c);
  }
}

// The output of one input leaves as one piece, or line by line after
// lineDelayMs each, and each piece in segments of segmentSize bytes
// segmentGapMs apart; pieces of later inputs queue behind earlier ones.
void ConsoleService::Enqueue(Conn& c, ConsoleSession::Output o) {
  const SimConfig& cfg = router_.cfg;
  if (o.close) c.closeWhenDrained = true;
  if (o.bytes.empty()) return;
  Clock::time_point t = std::max(Clock::now(), c.lastDue);
  if (c.session && c.session->Dribbling()) {
    // A router that dribbles: one byte at a time, dribbleMs apart.
    for (char ch : o.bytes) {
      t += milliseconds(cfg.dribbleMs);
      c.out.push_back({t, std::string(1, ch)});
    }
    c.lastDue = t;
    return;
  }
  std::vector<std::string> pieces;
  if (cfg.lineDelayMs > 0) {
    size_t at = 0;
    while (at < o.bytes.size()) {
      size_t nl = o.bytes.find('\n', at);
      size_t end = nl == std::string::npos ? o.bytes.size() : nl + 1;
      pieces.push_back(o.bytes.substr(at, end - at));
      at = end;
    }
  } else {
    pieces.push_back(std::move(o.bytes));
  }
  for (auto& p : pieces) {
    if (cfg.lineDelayMs > 0) t += milliseconds(cfg.lineDelayMs);
    if (cfg.segmentSize > 0) {
      for (size_t at = 0; at < p.size(); at += static_cast<size_t>(cfg.segmentSize)) {
        if (at > 0 || !c.out.empty()) t += milliseconds(cfg.segmentGapMs);
        c.out.push_back({t, p.substr(at, static_cast<size_t>(cfg.segmentSize))});
      }
    } else {
      c.out.push_back({t, std::move(p)});
    }
  }
  c.lastDue = t;
}

void ConsoleService::CloseConn(Conn& c, bool byRouter) {
  if (c.dead) return;
  if (byRouter) Record(c).closedByRouter = true;
  else Record(c).closedByClient = true;
  ::close(c.fd);
  c.fd = -1;
  c.session.reset();  // gives up administrator mode
  c.dead = true;
}

void ConsoleService::ReadConn(Conn& c) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      Record(c).received.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      Enqueue(c, c.session->Feed(buf, static_cast<size_t>(n)));
      if (c.closeWhenDrained) return;  // nothing more is read once leaving
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) CloseConn(c, false);
    return;
  }
}

void ConsoleService::FlushConn(Conn& c, Clock::time_point now) {
  while (!c.dead && !c.out.empty() && c.out.front().due <= now) {
    Pending& p = c.out.front();
    ssize_t n = ::send(c.fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      CloseConn(c, false);
      return;
    }
    Record(c).sent.append(p.bytes, 0, static_cast<size_t>(n));
    Record(c).sendSizes.push_back(static_cast<size_t>(n));
    if (static_cast<size_t>(n) < p.bytes.size()) {
      p.bytes.erase(0, static_cast<size_t>(n));
      return;
    }
    c.out.pop_front();
  }
  if (!c.dead && c.out.empty() && c.closeWhenDrained) CloseConn(c, true);
}

void ConsoleService::Flush(Clock::time_point now) {
  for (auto& c : conns_) FlushConn(c, now);
  conns_.remove_if([](const Conn& c) { return c.dead; });
}

void ConsoleService::Restart() {
  for (auto& c : conns_) CloseConn(c, true);
  if (router_.cfg.restartRefuseMs > 0 && listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    router_.state.consoleRefusing = true;
    router_.timers.Add(router_.cfg.restartRefuseMs, [this] { Listen(); });
  }
}

void ConsoleService::CloseAll() {
  // The port first: once a client sees its connection drop, a new one is
  // refused.
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  for (auto& c : conns_) CloseConn(c, true);
  conns_.clear();
  polled_.clear();
}

}  // namespace sim
