// The socket calls of POSIX systems under AsyncSocket.
#include "platform/socket_calls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::sockets {

namespace {

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  a.sin_addr.s_addr = e.address;
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

int Fd(IoHandle s) { return static_cast<int>(s); }

}  // namespace

const Codes& SystemCodes() {
  static const Codes codes{EINVAL, EBADF, EISCONN, EADDRNOTAVAIL, EMSGSIZE};
  return codes;
}

bool Start() { return true; }

SocketError Classify(int code) {
  switch (code) {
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

IoHandle Open(bool stream, int* code) {
  int fd = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *code = errno;
    return kNoSocket;
  }
  return fd;
}

void Close(IoHandle s) { ::close(Fd(s)); }

int Bind(IoHandle s, const Endpoint& local) {
  sockaddr_in a = ToSockaddr(local);
  return ::bind(Fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

int Connect(IoHandle s, const Endpoint& peer) {
  sockaddr_in a = ToSockaddr(peer);
  return ::connect(Fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

int PendingError(IoHandle s) {
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
  return err;
}

int PeerName(IoHandle s, Endpoint* peer) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (::getpeername(Fd(s), reinterpret_cast<sockaddr*>(&a), &length) != 0) return errno;
  *peer = FromSockaddr(a);
  return 0;
}

int LocalName(IoHandle s, Endpoint* local) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &length) != 0) return errno;
  *local = FromSockaddr(a);
  return 0;
}

long Send(IoHandle s, const void* data, int length, int* code) {
  ssize_t n = ::send(Fd(s), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) *code = errno;
  return static_cast<long>(n);
}

long Receive(IoHandle s, void* buffer, int capacity, int* code) {
  ssize_t n = ::recv(Fd(s), buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
  if (n < 0) *code = errno;
  return static_cast<long>(n);
}

long SendTo(IoHandle s, const void* data, int length, const Endpoint& peer, int* code) {
  sockaddr_in a = ToSockaddr(peer);
  ssize_t n = ::sendto(Fd(s), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (n < 0) *code = errno;
  return static_cast<long>(n);
}

long ReceiveFrom(IoHandle s, void* buffer, int capacity, Endpoint* from, bool* truncated, int* code) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // MSG_TRUNC: the result is the datagram's real length, so a datagram
  // longer than the buffer is detected instead of passed on cut.
  ssize_t n = ::recvfrom(Fd(s), buffer, static_cast<size_t>(capacity), MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&a), &length);
  *truncated = false;
  if (n < 0) {
    *code = errno;
    return -1;
  }
  *from = FromSockaddr(a);
  if (n > capacity) {
    *truncated = true;
    *code = EMSGSIZE;
    return -1;
  }
  return static_cast<long>(n);
}

Probe ProbeReceive(IoHandle s, bool datagram, int* code) {
  char probe;
  ssize_t n = ::recv(Fd(s), &probe, 1, MSG_PEEK | MSG_DONTWAIT | (datagram ? MSG_TRUNC : 0));
  if (n < 0) {
    *code = errno;
    return Classify(*code) == SocketError::WouldBlock ? Probe::Nothing : Probe::Failed;
  }
  if (n == 0 && !datagram) return Probe::Ended;
  return Probe::Data;
}

bool Resolve(const std::string& host, std::uint32_t* address) {
  in_addr out{};
  if (::inet_pton(AF_INET, host.c_str(), &out) == 1) {
    *address = out.s_addr;
    return true;
  }
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(result);
  return true;
}

std::string AddressText(std::uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace platform::sockets
