#pragma once
// One TCP connection driven by the window thread's message queue.
//
// Open starts a connect without blocking; the outcome and the stream's
// readiness arrive as notifications. Socket failures become error codes,
// and failures that surface in a notification reach the owner window as
// WM_TCP_NOTIFY (2, ERR_NET_DEVICE), sent synchronously.

#include <cstdint>
#include <string>

#include "common/errors.h"
#include "platform/async_socket.h"
#include "platform/message_queue.h"

// wParam 2 (failure) with the error code in lParam.
constexpr unsigned WM_TCP_NOTIFY = platform::WM_USER + 0x03;  // 0x403
constexpr platform::WParam TCP_NOTIFY_FAILURE = 2;

class CTcpMng : public platform::AsyncSocket {
 public:
  CTcpMng() = default;
  ~CTcpMng() override = default;

  // Creates the socket and starts the connect to address:port (dotted IPv4,
  // or a host name). 0: the connect has started. ERR_NET_OPEN when the
  // socket cannot be created or the connect fails at once, ERR_BAD_ADDRESS
  // when the address cannot be used from here. A failed Open leaves no
  // socket open and the owner unchanged.
  ErrorCode Open(std::uint16_t port, const std::string& address, platform::Window* owner);

  // Forgets the owner, then closes the socket: no further notification
  // reaches the old owner.
  void Shutdown();

  // One send; 0, or ERR_NET_DEVICE when the socket reports an error. Short
  // sends are not detected (the console only sends short command lines).
  ErrorCode SendBytes(const void* data, int length);

  // The socket's result: bytes read, 0 when the peer closed in order, -1 on
  // error (LastError() tells which).
  int ReceiveBytes(void* buffer, int capacity);

  // The peer's address text ("" when there is no peer); the port is dropped.
  void GetPeerAddress(std::string& out);

  platform::Window* Owner() const { return m_owner; }
  const std::string& PeerAddress() const { return m_peerAddress; }
  const std::string& TargetAddress() const { return m_targetAddress; }

 protected:
  // Each sends WM_TCP_NOTIFY (2, ERR_NET_DEVICE) to the owner when error is
  // not 0 and an owner is set; error 0 produces nothing here.
  void OnReceive(int error) override;
  void OnSend(int error) override;
  void OnConnect(int error) override;
  void OnClose(int error) override;

 private:
  void ReportNotifyError(int error);

  platform::Window* m_owner = nullptr;
  std::string m_peerAddress;
  std::string m_targetAddress;
};
