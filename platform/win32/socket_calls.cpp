// The socket calls of Windows (Winsock 2) under AsyncSocket.
// Project headers first: the Windows headers' macros come last.
#include "platform/socket_calls.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

namespace platform::sockets {

namespace {

SOCKET S(IoHandle s) { return static_cast<SOCKET>(s); }

sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  a.sin_addr.s_addr = e.address;
  return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)}; }

}  // namespace

const Codes& SystemCodes() {
  static const Codes codes{WSAEINVAL, WSAENOTSOCK, WSAEISCONN, WSAEADDRNOTAVAIL, WSAEMSGSIZE};
  return codes;
}

bool Start() {
  // Once per process; the library stays started until the process ends.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SocketError Classify(int code) {
  switch (code) {
    case 0:
      return SocketError::None;
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAEALREADY:
      return SocketError::WouldBlock;
    case WSAEADDRNOTAVAIL:
      return SocketError::AddressNotAvailable;
    case WSAEINVAL:
    case WSAEAFNOSUPPORT:
    case WSAEDESTADDRREQ:
    case WSAEFAULT:
      return SocketError::InvalidArgument;
    case WSAECONNREFUSED:
      return SocketError::ConnectionRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN:
      return SocketError::ConnectionReset;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
      return SocketError::Unreachable;
    case WSAEMSGSIZE:
      return SocketError::MessageTooLong;
    case WSAENOTCONN:
    case WSAENOTSOCK:
      return SocketError::NotConnected;
    default:
      return SocketError::Other;
  }
}

IoHandle Open(bool stream, int* code) {
  if (!Start()) {
    *code = WSANOTINITIALISED;
    return kNoSocket;
  }
  SOCKET s = ::WSASocketW(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP, nullptr,
                          0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    *code = ::WSAGetLastError();
    return kNoSocket;
  }
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    *code = ::WSAGetLastError();
    ::closesocket(s);
    return kNoSocket;
  }
  if (!stream) {
    // A datagram that the far end's port refused must not fail the next
    // receive (as it would on Windows by default): a UDP socket that is not
    // connected hears nothing of it on other systems either.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  }
  return static_cast<IoHandle>(s);
}

void Close(IoHandle s) { ::closesocket(S(s)); }

int Bind(IoHandle s, const Endpoint& local) {
  sockaddr_in a = ToSockaddr(local);
  // Exclusive: another program cannot take over the port while it is bound.
  BOOL exclusive = TRUE;
  ::setsockopt(S(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  return ::bind(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : ::WSAGetLastError();
}

int Connect(IoHandle s, const Endpoint& peer) {
  sockaddr_in a = ToSockaddr(peer);
  return ::connect(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : ::WSAGetLastError();
}

int PendingError(IoHandle s) {
  int err = 0;
  int length = sizeof err;
  if (::getsockopt(S(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &length) != 0)
    err = ::WSAGetLastError();
  return err;
}

int PeerName(IoHandle s, Endpoint* peer) {
  sockaddr_in a{};
  int length = sizeof a;
  if (::getpeername(S(s), reinterpret_cast<sockaddr*>(&a), &length) != 0) return ::WSAGetLastError();
  *peer = FromSockaddr(a);
  return 0;
}

int LocalName(IoHandle s, Endpoint* local) {
  sockaddr_in a{};
  int length = sizeof a;
  if (::getsockname(S(s), reinterpret_cast<sockaddr*>(&a), &length) != 0) return ::WSAGetLastError();
  *local = FromSockaddr(a);
  return 0;
}

long Send(IoHandle s, const void* data, int length, int* code) {
  int n = ::send(S(s), static_cast<const char*>(data), length, 0);
  if (n == SOCKET_ERROR) *code = ::WSAGetLastError();
  return n;
}

long Receive(IoHandle s, void* buffer, int capacity, int* code) {
  int n = ::recv(S(s), static_cast<char*>(buffer), capacity, 0);
  if (n == SOCKET_ERROR) *code = ::WSAGetLastError();
  return n;
}

long SendTo(IoHandle s, const void* data, int length, const Endpoint& peer, int* code) {
  sockaddr_in a = ToSockaddr(peer);
  int n = ::sendto(S(s), static_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (n == SOCKET_ERROR) *code = ::WSAGetLastError();
  return n;
}

long ReceiveFrom(IoHandle s, void* buffer, int capacity, Endpoint* from, bool* truncated, int* code) {
  sockaddr_in a{};
  int length = sizeof a;
  // A datagram longer than the buffer fails with WSAEMSGSIZE and is gone.
  int n = ::recvfrom(S(s), static_cast<char*>(buffer), capacity, 0, reinterpret_cast<sockaddr*>(&a), &length);
  *truncated = false;
  if (n == SOCKET_ERROR) {
    *code = ::WSAGetLastError();
    if (*code == WSAEMSGSIZE) {
      *truncated = true;
      *from = FromSockaddr(a);
    }
    return -1;
  }
  *from = FromSockaddr(a);
  return n;
}

Probe ProbeReceive(IoHandle s, bool datagram, int* code) {
  char probe;
  int n = ::recv(S(s), &probe, 1, MSG_PEEK);
  if (n == SOCKET_ERROR) {
    *code = ::WSAGetLastError();
    // A waiting datagram longer than the probe.
    if (datagram && *code == WSAEMSGSIZE) return Probe::Data;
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
  if (host.empty() || !Start()) return false;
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
