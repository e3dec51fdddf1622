#pragma once
// The program's one UDP socket, used by the TFTP engine for a transfer.
//
// Every datagram goes to one peer (address text and port given when the
// endpoint is opened), and only datagrams from exactly that address text and
// port count. An accepted datagram is kept until the engine fetches it with
// ReadPacket; nothing is sent to the owner when one arrives. Failures that
// surface in a notification (a socket error, a failed receive, a datagram
// longer than the buffer) reach the owner window as WM_UDP_NOTIFY
// (2, ERR_UDP_DEVICE), sent synchronously.

#include <cstdint>
#include <string>

#include "common/errors.h"
#include "platform/async_socket.h"
#include "platform/message_queue.h"

// wParam 2 (failure) with the error code in lParam.
constexpr unsigned WM_UDP_NOTIFY = platform::WM_USER + 0x02;  // 0x402
constexpr platform::WParam UDP_NOTIFY_FAILURE = 2;

// The longest datagram taken from the peer; a longer one is a failed receive.
inline constexpr int UDP_BUFFER_SIZE = 1024;

class CUdpMng : public platform::AsyncSocket {
 public:
  CUdpMng();
  ~CUdpMng() override;

  // Creates the datagram socket on a port the system chooses, any local
  // address, and remembers the peer. 0, or ERR_UDP_OPEN when the socket
  // cannot be created (also while it is already open). The owner is set
  // separately (SetOwner).
  ErrorCode OpenEndpoint(std::uint16_t port, const std::string& host);

  // One datagram of `length` bytes to host and the stored port. 0, or
  // ERR_BAD_ADDRESS when the address is not available from here, or
  // ERR_UDP_DEVICE for any other failure.
  // Virtual for test endpoints that play the network themselves.
  virtual ErrorCode SendPacket(const std::string& host, const void* bytes, int length);

  // True while an accepted datagram waits to be fetched.
  bool HasPacket() const { return m_ready; }

  // Copies the smaller of `length` and the held datagram's length into
  // destination, stores that count in `length` and clears the ready flag.
  // Copies nothing (length 0) when no datagram is held. `host` is not used:
  // only datagrams from the stored peer are ever held. Returns 0.
  ErrorCode ReadPacket(const std::string& host, int& length, void* destination);

  void SetOwner(platform::Window* owner) { m_owner = owner; }
  platform::Window* Owner() const { return m_owner; }
  std::uint16_t Port() const { return m_port; }
  const std::string& Host() const { return m_host; }
  // Bytes of the datagram held, or -1 after a failed receive.
  int ReceivedLength() const { return m_receivedLength; }

 protected:
  void OnReceive(int error) override;
  // What OnReceive does with a datagram it has read: keep it when it comes
  // from the peer and is not empty. Test endpoints deliver through these.
  void Accept(const std::uint8_t* bytes, int length, const std::string& address, std::uint16_t port);
  // A receive that failed (a datagram longer than the buffer included).
  void ReceiveFailed();
  void OnSend(int error) override;
  void OnConnect(int error) override;
  void OnClose(int error) override;

 private:
  void ReportFailure();

  platform::Window* m_owner = nullptr;
  std::uint16_t m_port = 0;
  std::string m_host;
  bool m_ready = false;
  int m_receivedLength = 0;
  std::uint8_t m_buffer[UDP_BUFFER_SIZE] = {};
};
