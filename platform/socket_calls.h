#pragma once
// The system's socket calls under AsyncSocket (async_socket.cpp), one
// implementation per system (posix/socket_calls.cpp, win32/socket_calls.cpp).
// Internal to the platform library. Codes are the system's own (errno or
// WSAGetLastError()); Classify() turns them into the SocketError callers see.

#include <cstdint>
#include <string>

#include "async_socket.h"
#include "message_queue.h"

namespace platform::sockets {

inline constexpr IoHandle kNoSocket = -1;

// An IPv4 address (network byte order) and a port (host byte order).
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// The system's codes for the failures AsyncSocket finds itself.
struct Codes {
  int invalidArgument;
  int notSocket;
  int isConnected;
  int addressNotAvailable;
  int messageTooLong;
};
const Codes& SystemCodes();

// Starts the socket library once; false when sockets cannot work here.
bool Start();
SocketError Classify(int code);

// A non-blocking IPv4 socket that child processes do not inherit;
// kNoSocket with *code set on failure.
IoHandle Open(bool stream, int* code);
void Close(IoHandle s);
// 0 or the system's code.
int Bind(IoHandle s, const Endpoint& local);
// 0 when connected at once, else the code (the would-block code when the
// connect is under way).
int Connect(IoHandle s, const Endpoint& peer);
// The outcome of a finished connect: 0 or the code it failed with.
int PendingError(IoHandle s);
int PeerName(IoHandle s, Endpoint* peer);
int LocalName(IoHandle s, Endpoint* local);

// Bytes moved, or -1 with *code set.
long Send(IoHandle s, const void* data, int length, int* code);
long Receive(IoHandle s, void* buffer, int capacity, int* code);
long SendTo(IoHandle s, const void* data, int length, const Endpoint& peer, int* code);
// One datagram into buffer; *truncated when it was longer (and is gone).
long ReceiveFrom(IoHandle s, void* buffer, int capacity, Endpoint* from, bool* truncated, int* code);

// What a read would find now, without taking anything.
enum class Probe { Data, Ended, Nothing, Failed };
Probe ProbeReceive(IoHandle s, bool datagram, int* code);

// Dotted IPv4 text, else a host name looked up.
bool Resolve(const std::string& host, std::uint32_t* address);
std::string AddressText(std::uint32_t address);

}  // namespace platform::sockets
