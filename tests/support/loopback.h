#pragma once
// The far end of a TCP connection on the loopback interface, as plain
// sockets of the system outside the queue: a listener on 127.0.0.1 and the peer it accepts
// (the router's side of the tool's connections).

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/message_queue.h"
#include "tests/support/pump.h"
#include "tests/support/socket_compat.h"

namespace testsupport {

// An IPv4 address and port ("127.0.0.1", 23) as the socket calls take it.
inline sockaddr_in Ipv4Address(const std::string& address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  return addr;
}

// The far end of one connection (non-blocking).
class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  ~Peer() { Close(); }
  Peer(Peer&& o) noexcept : fd_(std::exchange(o.fd_, -1)), received_(std::move(o.received_)), ended_(o.ended_) {}
  Peer& operator=(Peer&& o) noexcept {
    Close();
    fd_ = std::exchange(o.fd_, -1);
    received_ = std::move(o.received_);
    ended_ = o.ended_;
    return *this;
  }

  bool Valid() const { return fd_ >= 0; }

  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), static_cast<int>(bytes.size()), kNoSignal), static_cast<int>(bytes.size()));
  }

  // Moves whatever has arrived into Received(); false once the stream ended.
  bool Drain() {
    if (fd_ < 0) return false;
    char buffer[512];
    for (;;) {
      auto n = ::recv(fd_, buffer, sizeof buffer, kDontWait);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) ended_ = true;
      return !ended_;
    }
  }
  const std::string& Received() {
    Drain();
    return received_;
  }
  bool Ended() {
    Drain();
    return ended_;
  }

  void Close() {
    if (fd_ >= 0) CloseSocket(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    if (fd_ >= 0) ResetSocket(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string received_;
  bool ended_ = false;
};

// A listening socket on 127.0.0.1 (port 0: any free port).
class Listener {
 public:
  explicit Listener(std::uint16_t port = 0) {
    fd_ = OpenSocket(SOCK_STREAM, true);
    SetIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in addr = Ipv4Address("127.0.0.1", port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
      CloseSocket(fd_);
      fd_ = -1;
      return;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) CloseSocket(fd_);
    fd_ = -1;
  }

  bool Valid() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }

  // Accepts one connection, serving the queue meanwhile; an invalid Peer
  // when none came within timeoutMs.
  Peer Accept(int timeoutMs = kPumpLimitMs, platform::MessageQueue& queue = platform::MessageQueue::Current()) {
    int fd = -1;
    PumpUntil(
        [&] {
          fd = AcceptNonBlocking(fd_);
          return fd >= 0;
        },
        timeoutMs, queue);
    return Peer(fd);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace testsupport
