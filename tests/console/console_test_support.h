#pragma once
// Small helpers for the console tests: a raw POSIX peer on the loopback
// interface (the router's side) and an owner window that records what it is
// told. The queue is served with tests/support/pump.h.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_queue.h"
#include "tests/support/pump.h"
#include "tests/support/wire_bytes.h"

namespace consoletest {

using testsupport::Bytes;
using testsupport::Escaped;
using testsupport::PumpFor;
using testsupport::PumpUntil;

inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// The router's end of one connection.
class Peer {
 public:
  explicit Peer(int fd = -1) : fd_(fd) {}
  ~Peer() { Close(); }
  Peer(Peer&& o) noexcept : fd_(o.fd_), received_(std::move(o.received_)) { o.fd_ = -1; }
  Peer& operator=(Peer&& o) noexcept {
    Close();
    fd_ = o.fd_;
    received_ = std::move(o.received_);
    o.fd_ = -1;
    return *this;
  }

  bool Valid() const { return fd_ >= 0; }

  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Moves whatever has arrived into Received(); false once the stream ended.
  bool Drain() {
    if (fd_ < 0) return false;
    char buffer[512];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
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
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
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
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Valid() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }

  // Accepts one connection, serving the queue meanwhile.
  Peer Accept(int timeoutMs = testsupport::kPumpLimitMs) {
    int fd = -1;
    testsupport::PumpUntil(
        [&] {
          fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          return fd >= 0;
        },
        timeoutMs);
    return Peer(fd);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct Notice {
  unsigned msg;
  platform::WParam wParam;
  platform::LParam lParam;
  std::string text;  // for console text: what the port held during the call
};

// An owner window that records the messages it is told.
class Owner final : public platform::Window {
 public:
  // Called inside WindowProc, after the message was recorded.
  std::function<void(const Notice&)> onMessage;
  // Reads the port's text while the notification is being handled.
  std::function<std::string()> readText;

  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    Notice n{msg, wParam, lParam, {}};
    if (readText) n.text = readText();
    notices.push_back(n);
    if (onMessage) onMessage(notices.back());
    return 0;
  }

  std::size_t Count(unsigned msg, platform::WParam wParam, platform::LParam lParam) const {
    std::size_t c = 0;
    for (const auto& n : notices)
      if (n.msg == msg && n.wParam == wParam && n.lParam == lParam) ++c;
    return c;
  }

  std::vector<Notice> notices;
};

}  // namespace consoletest
