#include "async_socket.h"

#include "socket_calls.h"

namespace platform {

bool SocketsAvailable() {
  if (!sockets::Start()) return false;
  int code = 0;
  IoHandle s = sockets::Open(false, &code);
  if (s == sockets::kNoSocket) return false;
  sockets::Close(s);
  return true;
}

namespace {

// The hidden window's only message: one readiness notification.
constexpr unsigned kSocketNotify = 0x0373;

enum NotifyKind : unsigned {
  kConnect = 1u << 0,
  kReceive = 1u << 1,
  kSend = 1u << 2,
};

std::uint64_t NextSerial() {
  static std::uint64_t serial = 0;
  return ++serial;
}

}  // namespace

const char* SocketErrorName(SocketError error) {
  switch (error) {
    case SocketError::None: return "none";
    case SocketError::WouldBlock: return "would block";
    case SocketError::AddressNotAvailable: return "address not available";
    case SocketError::InvalidArgument: return "invalid argument";
    case SocketError::ConnectionRefused: return "connection refused";
    case SocketError::ConnectionReset: return "connection reset";
    case SocketError::Unreachable: return "unreachable";
    case SocketError::MessageTooLong: return "message too long";
    case SocketError::NotConnected: return "not connected";
    case SocketError::Other: return "other";
  }
  return "?";
}

// Watches the descriptor for the queue and turns readiness into posted
// messages to itself (one per kind until it is delivered).
class AsyncSocket::Source final : public Window, public IoSource {
 public:
  Source(MessageQueue& queue, AsyncSocket& owner) : Window(queue), owner_(owner) {}

  IoHandle Handle() const override { return owner_.fd_; }

  unsigned WantedEvents() const override {
    const AsyncSocket& s = owner_;
    unsigned events = 0;
    switch (s.state_) {
      case State::Connecting:
        if (!(s.pending_ & kConnect)) events |= IO_WRITE;
        break;
      case State::Connected:
      case State::Created:
        if (!(s.pending_ & kReceive) && (s.state_ == State::Connected || s.kind_ == Kind::Datagram))
          events |= IO_READ;
        if (s.wantSend_ && !(s.pending_ & kSend)) events |= IO_WRITE;
        break;
      default:
        break;
    }
    return events;
  }

  void Ready(unsigned revents) override {
    AsyncSocket& s = owner_;
    if (s.state_ == State::Connecting) {
      Queue(kConnect);
      return;
    }
    if (revents & (IO_READ | IO_ERROR | IO_HANGUP)) Queue(kReceive);
    if ((revents & IO_WRITE) && s.wantSend_) {
      s.wantSend_ = false;
      Queue(kSend);
    }
  }

  void Queue(unsigned kind) {
    if (owner_.pending_ & kind) return;
    owner_.pending_ |= kind;
    PostMessage(kSocketNotify, kind, static_cast<LParam>(owner_.serial_));
  }

  LResult WindowProc(unsigned msg, WParam wParam, LParam lParam) override {
    if (msg != kSocketNotify) return 0;
    // A notification queued for a socket that has since been closed (and
    // maybe created again) is stale.
    if (static_cast<std::uint64_t>(lParam) != owner_.serial_) return 0;
    owner_.Deliver(static_cast<int>(wParam));  // may delete owner_ and this
    return 0;
  }

 private:
  AsyncSocket& owner_;
};

AsyncSocket::AsyncSocket(MessageQueue& queue) : queue_(queue) {}
AsyncSocket::AsyncSocket() : queue_(MessageQueue::Current()) {}

AsyncSocket::~AsyncSocket() {
  AsyncSocket::Close();
  delete source_;
}

void AsyncSocket::Fail(int err) {
  lastErrno_ = err;
  lastError_ = sockets::Classify(err);
}

void AsyncSocket::FailWith(SocketError error, int code) {
  lastError_ = error;
  lastErrno_ = code;
}

bool AsyncSocket::Create(Kind kind, std::uint16_t localPort, const char* localAddress) {
  const sockets::Codes& codes = sockets::SystemCodes();
  if (fd_ != sockets::kNoSocket) {
    FailWith(SocketError::InvalidArgument, codes.isConnected);
    return false;
  }
  int code = 0;
  IoHandle fd = sockets::Open(kind == Kind::Stream, &code);
  if (fd == sockets::kNoSocket) {
    Fail(code);
    return false;
  }
  bool anyAddress = !localAddress || !*localAddress;
  if (kind == Kind::Datagram || localPort != 0 || !anyAddress) {
    sockets::Endpoint local;
    local.port = localPort;
    if (!anyAddress && !sockets::Resolve(localAddress, &local.address)) {
      sockets::Close(fd);
      FailWith(SocketError::InvalidArgument, codes.invalidArgument);
      return false;
    }
    if (int err = sockets::Bind(fd, local); err != 0) {
      Fail(err);
      sockets::Close(fd);
      return false;
    }
  }
  fd_ = fd;
  kind_ = kind;
  state_ = State::Created;
  serial_ = NextSerial();
  pending_ = 0;
  // A new datagram socket can send at once, and says so.
  wantSend_ = kind == Kind::Datagram;
  lastError_ = SocketError::None;
  lastErrno_ = 0;
  if (!source_) source_ = new Source(queue_, *this);
  queue_.AddSource(source_);
  return true;
}

bool AsyncSocket::Connect(const std::string& host, std::uint16_t port) {
  const sockets::Codes& codes = sockets::SystemCodes();
  if (fd_ == sockets::kNoSocket) {
    FailWith(SocketError::NotConnected, codes.notSocket);
    return false;
  }
  sockets::Endpoint peer;
  peer.port = port;
  if (!sockets::Resolve(host, &peer.address)) {
    FailWith(SocketError::InvalidArgument, codes.invalidArgument);
    return false;
  }
  // The "any" address and port 0 name no peer: refused as an address that
  // cannot be used, before anything goes on the wire.
  if (peer.address == 0 || port == 0) {
    FailWith(SocketError::AddressNotAvailable, codes.addressNotAvailable);
    return false;
  }
  int err = sockets::Connect(fd_, peer);
  if (err == 0) {
    // Completed at once; the outcome is still reported through OnConnect.
    state_ = State::Connecting;
    return true;
  }
  Fail(err);
  if (lastError_ == SocketError::WouldBlock) state_ = State::Connecting;
  return false;
}

int AsyncSocket::Send(const void* data, int length) {
  if (fd_ == sockets::kNoSocket || length < 0) {
    lastError_ = fd_ == sockets::kNoSocket ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  int code = 0;
  long n = sockets::Send(fd_, data, length, &code);
  if (n < 0) {
    Fail(code);
    if (lastError_ == SocketError::WouldBlock) wantSend_ = true;
    return -1;
  }
  return static_cast<int>(n);
}

int AsyncSocket::Receive(void* buffer, int capacity) {
  if (fd_ == sockets::kNoSocket || capacity < 0) {
    lastError_ = fd_ == sockets::kNoSocket ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  int code = 0;
  long n = sockets::Receive(fd_, buffer, capacity, &code);
  if (n < 0) {
    Fail(code);
    return -1;
  }
  return static_cast<int>(n);
}

int AsyncSocket::SendTo(const void* data, int length, std::uint16_t port, const std::string& host) {
  if (fd_ == sockets::kNoSocket || length < 0) {
    lastError_ = fd_ == sockets::kNoSocket ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  sockets::Endpoint peer;
  peer.port = port;
  if (!sockets::Resolve(host, &peer.address)) {
    FailWith(SocketError::InvalidArgument, sockets::SystemCodes().invalidArgument);
    return -1;
  }
  // As for Connect: the "any" address and port 0 name no peer (Linux would
  // deliver to this machine).
  if (peer.address == 0 || port == 0) {
    FailWith(SocketError::AddressNotAvailable, sockets::SystemCodes().addressNotAvailable);
    return -1;
  }
  int code = 0;
  long n = sockets::SendTo(fd_, data, length, peer, &code);
  if (n < 0) {
    Fail(code);
    if (lastError_ == SocketError::WouldBlock) wantSend_ = true;
    return -1;
  }
  return static_cast<int>(n);
}

int AsyncSocket::ReceiveFrom(void* buffer, int capacity, std::string& address, std::uint16_t& port) {
  if (fd_ == sockets::kNoSocket || capacity < 0) {
    lastError_ = fd_ == sockets::kNoSocket ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  sockets::Endpoint peer;
  bool truncated = false;
  int code = 0;
  long n = sockets::ReceiveFrom(fd_, buffer, capacity, &peer, &truncated, &code);
  if (n < 0 && !truncated) {
    Fail(code);
    return -1;
  }
  address = sockets::AddressText(peer.address);
  port = peer.port;
  // A datagram longer than the buffer is refused, not passed on cut.
  if (truncated) {
    FailWith(SocketError::MessageTooLong, sockets::SystemCodes().messageTooLong);
    return -1;
  }
  return static_cast<int>(n);
}

bool AsyncSocket::GetPeerName(std::string& address, std::uint16_t& port) {
  sockets::Endpoint peer;
  int err = fd_ == sockets::kNoSocket ? sockets::SystemCodes().notSocket : sockets::PeerName(fd_, &peer);
  if (err != 0) {
    Fail(err);
    return false;
  }
  address = sockets::AddressText(peer.address);
  port = peer.port;
  return true;
}

bool AsyncSocket::GetSockName(std::string& address, std::uint16_t& port) {
  sockets::Endpoint local;
  int err = fd_ == sockets::kNoSocket ? sockets::SystemCodes().notSocket : sockets::LocalName(fd_, &local);
  if (err != 0) {
    Fail(err);
    return false;
  }
  address = sockets::AddressText(local.address);
  port = local.port;
  return true;
}

void AsyncSocket::Close() {
  if (fd_ == sockets::kNoSocket) return;
  queue_.RemoveSource(source_);
  sockets::Close(fd_);
  fd_ = sockets::kNoSocket;
  state_ = State::None;
  pending_ = 0;
  wantSend_ = false;
  serial_ = 0;
}

void AsyncSocket::Deliver(int kind) {
  pending_ &= ~static_cast<unsigned>(kind);
  if (fd_ == sockets::kNoSocket) return;
  // Each branch ends with the notification call: the object may be gone
  // once it returns.
  switch (kind) {
    case kConnect: {
      if (state_ != State::Connecting) return;
      int err = sockets::PendingError(fd_);
      if (err == 0) {
        state_ = State::Connected;
        wantSend_ = true;  // "ready to send" follows a successful connect
      } else {
        Fail(err);
        state_ = State::Closed;  // stays created, no longer watched
      }
      OnConnect(err == 0 ? 0 : static_cast<int>(lastError_));
      return;
    }
    case kReceive: {
      int code = 0;
      switch (sockets::ProbeReceive(fd_, kind_ == Kind::Datagram, &code)) {
        case sockets::Probe::Nothing:
          return;  // already read elsewhere
        case sockets::Probe::Failed:
          Fail(code);
          if (kind_ == Kind::Datagram) {
            OnReceive(static_cast<int>(lastError_));
            return;
          }
          state_ = State::Closed;
          OnClose(static_cast<int>(lastError_));
          return;
        case sockets::Probe::Ended:
          // The peer closed in order, after everything it sent was read.
          state_ = State::Closed;
          OnClose(0);
          return;
        case sockets::Probe::Data:
          OnReceive(0);
          return;
      }
      return;
    }
    case kSend:
      OnSend(0);
      return;
    default:
      return;
  }
}

}  // namespace platform
