#include "async_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool SocketsAvailable() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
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

SocketError FromErrno(int err) {
  switch (err) {
    case 0:
      return SocketError::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EALREADY:
      return SocketError::WouldBlock;
    case EADDRNOTAVAIL:
      return SocketError::AddressNotAvailable;
    case EINVAL:
    case EAFNOSUPPORT:
    case EDESTADDRREQ:
      return SocketError::InvalidArgument;
    case ECONNREFUSED:
      return SocketError::ConnectionRefused;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
      return SocketError::ConnectionReset;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return SocketError::Unreachable;
    case EMSGSIZE:
      return SocketError::MessageTooLong;
    case ENOTCONN:
    case EBADF:
    case ENOTSOCK:
      return SocketError::NotConnected;
    default:
      return SocketError::Other;
  }
}

// Dotted IPv4 text first; anything else is looked up as a host name.
bool ResolveIpv4(const std::string& host, in_addr& out) {
  if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

std::string AddressText(const in_addr& addr) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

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
  lastError_ = FromErrno(err);
}

bool AsyncSocket::Create(Kind kind, std::uint16_t localPort, const char* localAddress) {
  if (fd_ >= 0) {
    lastError_ = SocketError::InvalidArgument;
    lastErrno_ = EISCONN;
    return false;
  }
  int type = (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) {
    Fail(errno);
    return false;
  }
  bool anyAddress = !localAddress || !*localAddress;
  if (kind == Kind::Datagram || localPort != 0 || !anyAddress) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!anyAddress && !ResolveIpv4(localAddress, local.sin_addr)) {
      ::close(fd);
      lastError_ = SocketError::InvalidArgument;
      lastErrno_ = EINVAL;
      return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      Fail(errno);
      ::close(fd);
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
  if (fd_ < 0) {
    lastError_ = SocketError::NotConnected;
    lastErrno_ = EBADF;
    return false;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  if (!ResolveIpv4(host, peer.sin_addr)) {
    lastError_ = SocketError::InvalidArgument;
    lastErrno_ = EINVAL;
    return false;
  }
  // The "any" address and port 0 name no peer: refused as an address that
  // cannot be used, before anything goes on the wire.
  if (peer.sin_addr.s_addr == htonl(INADDR_ANY) || port == 0) {
    lastError_ = SocketError::AddressNotAvailable;
    lastErrno_ = EADDRNOTAVAIL;
    return false;
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
    // Completed at once; the outcome is still reported through OnConnect.
    state_ = State::Connecting;
    return true;
  }
  Fail(errno);
  if (lastError_ == SocketError::WouldBlock) state_ = State::Connecting;
  return false;
}

int AsyncSocket::Send(const void* data, int length) {
  if (fd_ < 0 || length < 0) {
    lastError_ = fd_ < 0 ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  ssize_t n = ::send(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    Fail(errno);
    if (lastError_ == SocketError::WouldBlock) wantSend_ = true;
    return -1;
  }
  return static_cast<int>(n);
}

int AsyncSocket::Receive(void* buffer, int capacity) {
  if (fd_ < 0 || capacity < 0) {
    lastError_ = fd_ < 0 ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  return static_cast<int>(n);
}

int AsyncSocket::SendTo(const void* data, int length, std::uint16_t port, const std::string& host) {
  if (fd_ < 0 || length < 0) {
    lastError_ = fd_ < 0 ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  if (!ResolveIpv4(host, peer.sin_addr)) {
    lastError_ = SocketError::InvalidArgument;
    lastErrno_ = EINVAL;
    return -1;
  }
  // As for Connect: the "any" address and port 0 name no peer (Linux would
  // deliver to this machine).
  if (peer.sin_addr.s_addr == htonl(INADDR_ANY) || port == 0) {
    lastError_ = SocketError::AddressNotAvailable;
    lastErrno_ = EADDRNOTAVAIL;
    return -1;
  }
  ssize_t n = ::sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  if (n < 0) {
    Fail(errno);
    if (lastError_ == SocketError::WouldBlock) wantSend_ = true;
    return -1;
  }
  return static_cast<int>(n);
}

int AsyncSocket::ReceiveFrom(void* buffer, int capacity, std::string& address, std::uint16_t& port) {
  if (fd_ < 0 || capacity < 0) {
    lastError_ = fd_ < 0 ? SocketError::NotConnected : SocketError::InvalidArgument;
    return -1;
  }
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  // MSG_TRUNC: the result is the datagram's real length, so a datagram
  // longer than the buffer is detected instead of passed on cut.
  ssize_t n = ::recvfrom(fd_, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&peer), &peerLength);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  address = AddressText(peer.sin_addr);
  port = ntohs(peer.sin_port);
  if (n > capacity) {
    lastError_ = SocketError::MessageTooLong;
    lastErrno_ = EMSGSIZE;
    return -1;
  }
  return static_cast<int>(n);
}

bool AsyncSocket::GetPeerName(std::string& address, std::uint16_t& port) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    Fail(fd_ < 0 ? EBADF : errno);
    return false;
  }
  address = AddressText(peer.sin_addr);
  port = ntohs(peer.sin_port);
  return true;
}

bool AsyncSocket::GetSockName(std::string& address, std::uint16_t& port) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    Fail(fd_ < 0 ? EBADF : errno);
    return false;
  }
  address = AddressText(local.sin_addr);
  port = ntohs(local.sin_port);
  return true;
}

void AsyncSocket::Close() {
  if (fd_ < 0) return;
  queue_.RemoveSource(source_);
  ::close(fd_);
  fd_ = -1;
  state_ = State::None;
  pending_ = 0;
  wantSend_ = false;
  serial_ = 0;
}

void AsyncSocket::Deliver(int kind) {
  pending_ &= ~static_cast<unsigned>(kind);
  if (fd_ < 0) return;
  // Each branch ends with the notification call: the object may be gone
  // once it returns.
  switch (kind) {
    case kConnect: {
      if (state_ != State::Connecting) return;
      int err = 0;
      socklen_t length = sizeof err;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
      if (err == 0) {
        state_ = State::Connected;
        wantSend_ = true;  // "ready to send" follows a successful connect
      } else {
        Fail(err);
        state_ = State::Closed;  // stays created, no longer watched
      }
      OnConnect(err == 0 ? 0 : static_cast<int>(FromErrno(err)));
      return;
    }
    case kReceive: {
      char probe;
      ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT | (kind_ == Kind::Datagram ? MSG_TRUNC : 0));
      if (n < 0) {
        int err = errno;
        if (FromErrno(err) == SocketError::WouldBlock) return;  // already read elsewhere
        Fail(err);
        if (kind_ == Kind::Datagram) {
          OnReceive(static_cast<int>(lastError_));
          return;
        }
        state_ = State::Closed;
        OnClose(static_cast<int>(lastError_));
        return;
      }
      if (n == 0 && kind_ == Kind::Stream) {
        // The peer closed in order, after everything it sent was read.
        state_ = State::Closed;
        OnClose(0);
        return;
      }
      OnReceive(0);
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
