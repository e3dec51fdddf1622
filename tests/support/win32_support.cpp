#include "tests/support/win32_support.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/async_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace testsupport::win32 {

namespace {

class WakeSocket {
 public:
  WakeSocket() {
    if (!platform::SocketsAvailable()) return;
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) return;
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address_;
    u_long nonBlocking = 1;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length) != 0 ||
        ::ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) {
      ::closesocket(socket_);
      socket_ = INVALID_SOCKET;
      return;
    }
    std::thread([this] { Run(); }).detach();
  }

  platform::IoHandle Handle() const {
    return socket_ == INVALID_SOCKET ? -1 : static_cast<platform::IoHandle>(socket_);
  }

  WakeTime Set(WakeTime at) {
    std::lock_guard<std::mutex> lock(mutex_);
    WakeTime old = at_;
    at_ = at;
    changed_.notify_all();
    return old;
  }

  void Drain() {
    char bytes[16];
    while (::recv(socket_, bytes, sizeof bytes, 0) > 0) {
    }
  }

 private:
  // Lives as long as the process (the object is never destroyed).
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!at_) {
        changed_.wait(lock);
        continue;
      }
      WakeTime at = at_;
      if (changed_.wait_until(lock, *at) == std::cv_status::timeout && at_ == at) {
        at_.reset();
        ::sendto(socket_, "w", 1, 0, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
      }
    }
  }

  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in address_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  WakeTime at_;
};

// One per thread, made on first use and kept (its helper thread runs until
// the process ends).
WakeSocket& ThreadWakeSocket() {
  thread_local WakeSocket* socket = new WakeSocket;
  return *socket;
}

}  // namespace

platform::IoHandle PumpWakeSocket() { return ThreadWakeSocket().Handle(); }

WakeTime ArmPumpWake(int ms) {
  return ThreadWakeSocket().Set(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void RestorePumpWake(WakeTime previous) { ThreadWakeSocket().Set(previous); }

void DrainPumpWake() { ThreadWakeSocket().Drain(); }

}  // namespace testsupport::win32
