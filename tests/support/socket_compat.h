#pragma once
// The system's socket calls for the tests' raw peers, the same on POSIX
// systems and on Windows (Winsock 2). Sockets are ints here, as on POSIX:
// Winsock's handles fit.
//
// On Windows this includes <winsock2.h> with the user-interface part of
// <windows.h> left out (NOUSER, NOGDI): its macros (PostMessage, WM_*, ...)
// would collide with the platform's names.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOUSER
#define NOUSER
#endif
#ifndef NOGDI
#define NOGDI
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/async_socket.h"

namespace testsupport {

#ifdef _WIN32
inline constexpr int kNoSignal = 0;  // Windows raises no signal on a broken stream
inline constexpr int kDontWait = 0;  // the tests' sockets are non-blocking there
#else
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline constexpr int kDontWait = MSG_DONTWAIT;
#endif

// True when the program runs under Wine (which tells itself by an export of
// its ntdll); false on Windows and on POSIX systems.
inline bool RunningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Starts the system's socket library where there is one (once).
inline bool SocketsReady() { return platform::SocketsAvailable(); }

// A socket of the given type (SOCK_STREAM, SOCK_DGRAM), non-blocking when
// asked; -1 on failure.
inline int OpenSocket(int type, bool nonBlocking) {
  SocketsReady();
#ifdef _WIN32
  SOCKET s = ::socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return -1;
  u_long on = nonBlocking ? 1 : 0;
  ::ioctlsocket(s, FIONBIO, &on);
  return static_cast<int>(s);
#else
  return ::socket(AF_INET, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
#endif
}

inline void CloseSocket(int fd) {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(fd));
#else
  ::close(fd);
#endif
}

// A connection accepted from a listening socket, non-blocking; -1 when
// none is waiting.
inline int AcceptNonBlocking(int listener) {
#ifdef _WIN32
  SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return -1;
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  return static_cast<int>(s);
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#endif
}

// setsockopt with an int value.
inline int SetIntOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Closes with a reset instead of an orderly end.
inline void ResetSocket(int fd) {
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  CloseSocket(fd);
}

// Waits up to ms for fd to become readable; true when it is.
inline bool WaitReadable(int fd, int ms) {
#ifdef _WIN32
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms) > 0;
#else
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
#endif
}

// Two connected stream sockets over loopback (the first non-blocking);
// false when they could not be made.
inline bool StreamPair(int fds[2]) {
  int listener = OpenSocket(SOCK_STREAM, false);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  int a = ok ? OpenSocket(SOCK_STREAM, false) : -1;
  ok = ok && a >= 0 && ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  int b = -1;
  if (ok) {
#ifdef _WIN32
    SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    b = s == INVALID_SOCKET ? -1 : static_cast<int>(s);
#else
    b = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
  }
  if (listener >= 0) CloseSocket(listener);
  if (!ok || b < 0) {
    if (a >= 0) CloseSocket(a);
    return false;
  }
#ifdef _WIN32
  u_long on = 1;
  ::ioctlsocket(static_cast<SOCKET>(b), FIONBIO, &on);
#else
  ::fcntl(b, F_SETFL, ::fcntl(b, F_GETFL) | O_NONBLOCK);
#endif
  fds[0] = b;
  fds[1] = a;
  return true;
}

}  // namespace testsupport
