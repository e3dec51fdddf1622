#pragma once
// Helpers for the transfer tests: a raw UDP peer served by the window
// thread's own queue (the router's side), TFTP packet texts, and an owner
// window that drives a CTftpMng the way the main dialog does.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"
#include "tests/support/socket_compat.h"
#include "transfer/image_store.h"
#include "transfer/tftp_mng.h"

namespace transfertest {

inline std::string U16(std::uint16_t v) {
  return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
inline std::string Ack(std::uint16_t block) { return U16(4) + U16(block); }
inline std::string Data(std::uint16_t block, const std::string& bytes) { return U16(3) + U16(block) + bytes; }
inline std::string ErrorPacket(std::uint16_t code, const std::string& text) { return U16(5) + U16(code) + text; }

// Bytes of image block n (1..257) as they must go on the wire.
inline std::string ImageBlockBytes(int n) {
  const DataBlock* b = ImageBlockTable[n - 1];
  return std::string(reinterpret_cast<const char*>(b->data), static_cast<std::size_t>(b->length));
}

inline std::string ImageBytes() {
  std::string all;
  for (int n = 1; n <= IMAGE_BLOCK_COUNT; ++n) all += ImageBlockBytes(n);
  return all;
}

inline std::uint16_t BlockOf(const std::string& packet) {
  return packet.size() >= 4 ? static_cast<std::uint16_t>((static_cast<unsigned char>(packet[2]) << 8) |
                                                         static_cast<unsigned char>(packet[3]))
                            : 0xFFFF;
}
inline int OpcodeOf(const std::string& packet) {
  return packet.size() >= 2 ? (static_cast<unsigned char>(packet[0]) << 8) | static_cast<unsigned char>(packet[1])
                            : -1;
}

struct Datagram {
  std::string bytes;
  std::string fromAddress;
  std::uint16_t fromPort = 0;
  std::int64_t atMs = 0;  // queue clock at arrival
};

// A UDP socket bound to address:port whose arrivals are handled inside the
// queue's own descriptor polling, so it answers without any thread of its
// own and the virtual clock stays deterministic.
class UdpPeer final : public platform::IoSource {
 public:
  UdpPeer(const std::string& address, std::uint16_t port) {
    fd_ = testsupport::OpenSocket(SOCK_DGRAM, true);
    sockaddr_in addr = testsupport::Ipv4Address(address, port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      testsupport::CloseSocket(fd_);
      fd_ = -1;
      return;
    }
    platform::MessageQueue::Current().AddSource(this);
  }
  ~UdpPeer() override {
    platform::MessageQueue::Current().RemoveSource(this);
    if (fd_ >= 0) testsupport::CloseSocket(fd_);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool Valid() const { return fd_ >= 0; }
  platform::IoHandle Handle() const override { return fd_; }
  unsigned WantedEvents() const override { return fd_ >= 0 ? static_cast<unsigned>(platform::IO_READ) : 0u; }
  void Ready(unsigned) override { Drain(); }

  // Takes every waiting datagram, records it and hands it to onPacket.
  void Drain() {
    for (;;) {
      char buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      auto n = ::recvfrom(fd_, buffer, sizeof buffer, testsupport::kDontWait, reinterpret_cast<sockaddr*>(&from),
                          &length);
      if (n < 0) return;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      Datagram d{std::string(buffer, static_cast<std::size_t>(n)), text, ntohs(from.sin_port),
                 platform::MessageQueue::Current().GetClock().NowMs()};
      received.push_back(d);
      lastFrom_ = d;
      if (onPacket) onPacket(received.back());
    }
  }

  void SendTo(const std::string& bytes, std::uint16_t port, const std::string& address = "127.0.0.1") {
    sockaddr_in to = testsupport::Ipv4Address(address, port);
    ASSERT_EQ(::sendto(fd_, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to),
              static_cast<int>(bytes.size()));
  }
  // To whoever sent the last datagram.
  void Reply(const std::string& bytes) { SendTo(bytes, lastFrom_.fromPort, lastFrom_.fromAddress); }
  const Datagram& LastFrom() const { return lastFrom_; }

  std::function<void(const Datagram&)> onPacket;
  std::vector<Datagram> received;

 private:
  int fd_ = -1;
  Datagram lastFrom_;
};

// Runs callbacks on the queue's clock (virtual in these tests).
class Later final : public platform::Window {
 public:
  void After(unsigned ms, std::function<void()> fn) {
    unsigned id = next_++;
    actions_[id] = std::move(fn);
    SetTimer(id, ms);
  }
  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam) override {
    if (msg != platform::WM_TIMER) return 0;
    unsigned id = static_cast<unsigned>(wParam);
    KillTimer(id);
    auto it = actions_.find(id);
    if (it == actions_.end()) return 0;
    auto fn = std::move(it->second);
    actions_.erase(it);
    fn();
    return 0;
  }

 private:
  unsigned next_ = 10;
  std::map<unsigned, std::function<void()>> actions_;
};

// The engine's owner: steps it once per WM_TRANSFER_STEP and posts the
// message again while the state is not TS_IDLE, forwards timer 1 and
// WM_UDP_NOTIFY. When the engine only waits, it lets the queue go idle
// first so that the virtual clock can reach the transfer timer.
class Driver final : public platform::Window {
 public:
  explicit Driver(CTftpMng& engine) : engine_(engine) {}

  // Starts the transfer and serves the queue until the engine is idle again.
  // False when it did not get there (real-time limit, or the guard timer
  // fired because nothing else was armed).
  bool Run(const TransferRequest& request, int realLimitMs = 20000) {
    ErrorCode r = engine_.StartTransfer(request, this);
    EXPECT_EQ(r, 0);
    if (r != 0) return false;
    Record();
    finished_ = false;
    guardFired_ = false;
    SetTimer(kGuard, kGuardMs);
    PostMessage(WM_TRANSFER_STEP);
    // The transfer's time-outs pass on the virtual clock as in the program.
    testsupport::PumpUntil([this] { return finished_ || guardFired_; }, realLimitMs, Queue(),
                           testsupport::VirtualTime::kPasses);
    KillTimer(kGuard);
    return finished_;
  }

  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    switch (msg) {
      case WM_TRANSFER_STEP:
        results.push_back(engine_.Step());
        Record();
        if (afterStep) afterStep();
        if (engine_.GetState() == TS_IDLE) {
          finished_ = true;
          return 0;
        }
        // Like the dialog's step frame: serve what is pending (socket
        // notifications, due timers) before posting the next step. An engine
        // that only waits lets the queue go idle first.
        if (engine_.IsWaiting()) Queue().WaitForWork();
        while (Queue().PumpOne()) {
        }
        PostMessage(WM_TRANSFER_STEP);
        return 0;
      case platform::WM_TIMER:
        if (wParam == TIMER_ID_TRANSFER) {
          ++transferTimers;
          engine_.OnTimerExpired();
        } else if (wParam == kGuard) {
          guardFired_ = true;
        }
        return 0;
      case WM_UDP_NOTIFY:
        ++udpNotices;
        if (wParam == UDP_NOTIFY_FAILURE) engine_.Fail(static_cast<ErrorCode>(lParam));
        return 0;
      default:
        return 0;
    }
  }

  std::int64_t Now() { return Queue().GetClock().NowMs(); }
  // Virtual time at which the engine first entered `state` (-1: never).
  std::int64_t TimeOf(std::int16_t state) const {
    for (std::size_t i = 0; i < states.size(); ++i)
      if (states[i] == state) return stateTimes[i];
    return -1;
  }

  std::function<void()> afterStep;
  std::vector<std::int16_t> states;  // each change, starting with TS_OPEN
  std::vector<std::int64_t> stateTimes;
  std::vector<ErrorCode> results;
  int udpNotices = 0;
  int transferTimers = 0;

 private:
  void Record() {
    if (states.empty() || states.back() != engine_.GetState()) {
      states.push_back(engine_.GetState());
      stateTimes.push_back(Now());
    }
  }

  static constexpr unsigned kGuard = 99;
  static constexpr unsigned kGuardMs = 10'000'000;
  CTftpMng& engine_;
  bool finished_ = false;
  bool guardFired_ = false;
};

inline std::vector<std::int16_t> FailureTail() { return {TS_FAILED, TS_DONE, TS_CLOSE, TS_IDLE}; }

// True when `states` ends with 7, 8, 9, 0.
inline bool EndsInFailurePath(const std::vector<std::int16_t>& states) {
  auto tail = FailureTail();
  return states.size() >= tail.size() && std::equal(tail.begin(), tail.end(), states.end() - tail.size());
}

}  // namespace transfertest
