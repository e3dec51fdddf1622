#pragma once
// Non-blocking TCP and UDP sockets whose readiness arrives as notifications
// on the window thread, through the thread's message queue:
//   OnConnect(error)  the connect finished (error != 0: it failed, e.g. refused)
//   OnReceive(error)  data (or a datagram) can be read; repeated while some remains
//   OnSend(error)     sending is possible (after connect/create, after a would-block)
//   OnClose(error)    the peer closed the stream (error 0) or reset it
// A notification is queued once and delivered as a posted message, so it
// keeps its place among the application's own messages.
// A derived object may be closed (or deleted) from inside its own
// notification; the socket layer does not touch it after the call returns.

#include <cstdint>
#include <string>

#include "message_queue.h"

namespace platform {

// The distinctions callers make; every other failure is Other.
enum class SocketError : int {
  None = 0,
  WouldBlock,           // the operation would block: an async connect has started
  AddressNotAvailable,  // the address cannot be used from here
  InvalidArgument,      // e.g. text that is neither a dotted address nor a host name
  ConnectionRefused,
  ConnectionReset,
  Unreachable,
  MessageTooLong,       // a datagram longer than the receive buffer (nothing is passed on)
  NotConnected,
  Other,
};

const char* SocketErrorName(SocketError error);

// True when this machine can create an IPv4 socket at all (the start of the
// socket library: nothing else of the tool can work without it).
bool SocketsAvailable();

class AsyncSocket {
 public:
  enum class Kind { Stream, Datagram };

  explicit AsyncSocket(MessageQueue& queue);
  AsyncSocket();  // on the calling thread's queue
  virtual ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // Creates the socket, bound to localPort (0: any) on localAddress ("" or
  // nullptr: any). All notifications are requested.
  bool Create(Kind kind, std::uint16_t localPort = 0, const char* localAddress = nullptr);
  bool IsOpen() const { return fd_ != -1; }
  // Starts a connect. Returns false with LastError() == WouldBlock when the
  // connect is under way (the normal case), with another error if it failed.
  bool Connect(const std::string& host, std::uint16_t port);
  // Bytes taken, or -1 (LastError()).
  int Send(const void* data, int length);
  // Bytes read, 0 when the peer closed the stream in order, -1 on error.
  int Receive(void* buffer, int capacity);
  int SendTo(const void* data, int length, std::uint16_t port, const std::string& host);
  // One datagram; -1 with MessageTooLong when it did not fit (it is consumed).
  int ReceiveFrom(void* buffer, int capacity, std::string& address, std::uint16_t& port);
  bool GetPeerName(std::string& address, std::uint16_t& port);
  bool GetSockName(std::string& address, std::uint16_t& port);
  virtual void Close();

  SocketError LastError() const { return lastError_; }
  // The system's own code of the last failure (errno, or a Winsock code).
  int LastErrno() const { return lastErrno_; }

 protected:
  virtual void OnReceive(int /*error*/) {}
  virtual void OnSend(int /*error*/) {}
  virtual void OnConnect(int /*error*/) {}
  virtual void OnClose(int /*error*/) {}

 private:
  friend class SocketNotifier;
  enum class State { None, Created, Connecting, Connected, Closed };

  void Fail(int err);
  void FailWith(SocketError error, int code);
  void Deliver(int kind);

  MessageQueue& queue_;
  IoHandle fd_ = -1;
  Kind kind_ = Kind::Stream;
  State state_ = State::None;
  std::uint64_t serial_ = 0;
  unsigned pending_ = 0;   // notification kinds queued but not yet delivered
  bool wantSend_ = false;  // a send would have blocked: report when writable
  SocketError lastError_ = SocketError::None;
  int lastErrno_ = 0;
  class Source;
  Source* source_ = nullptr;
};

}  // namespace platform
