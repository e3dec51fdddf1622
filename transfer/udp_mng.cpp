#include "transfer/udp_mng.h"

#include <algorithm>
#include <cstring>

CUdpMng::CUdpMng() = default;

// The base destructor closes the socket if it is still open.
CUdpMng::~CUdpMng() = default;

ErrorCode CUdpMng::OpenEndpoint(std::uint16_t port, const std::string& host) {
  // The platform's socket layer needs no start-up of its own on this thread.
  if (!Create(Kind::Datagram, 0, nullptr)) return ERR_UDP_OPEN;
  m_host = host;
  m_port = port;
  m_ready = false;
  m_receivedLength = 0;
  return 0;
}

ErrorCode CUdpMng::SendPacket(const std::string& host, const void* bytes, int length) {
  // A short count is not an error: a datagram leaves whole or not at all.
  if (SendTo(bytes, length, m_port, host) >= 0) return 0;
  return LastError() == platform::SocketError::AddressNotAvailable ? ERR_BAD_ADDRESS : ERR_UDP_DEVICE;
}

ErrorCode CUdpMng::ReadPacket(const std::string& /*host*/, int& length, void* destination) {
  int count = 0;
  if (m_ready && m_receivedLength > 0 && length > 0) count = std::min(length, m_receivedLength);
  if (count > 0) std::memcpy(destination, m_buffer, static_cast<std::size_t>(count));
  length = count;
  m_ready = false;
  return 0;
}

void CUdpMng::ReportFailure() {
  if (m_owner != nullptr) m_owner->SendMessage(WM_UDP_NOTIFY, UDP_NOTIFY_FAILURE, ERR_UDP_DEVICE);
}

void CUdpMng::OnReceive(int error) {
  AsyncSocket::OnReceive(error);
  if (error != 0) {
    ReportFailure();
    return;
  }

  // The datagram is taken into a scratch buffer first: one from anyone but
  // the peer must not replace a datagram of the peer that is still waiting
  // to be fetched.
  std::uint8_t scratch[UDP_BUFFER_SIZE];
  std::string address;
  std::uint16_t port = 0;
  int n = ReceiveFrom(scratch, UDP_BUFFER_SIZE, address, port);
  if (n < 0) {
    // Nothing left to read is not a failure; anything else is, a datagram
    // longer than the buffer included (it is never passed on cut).
    if (LastError() == platform::SocketError::WouldBlock) return;
    ReceiveFailed();
    return;
  }
  Accept(scratch, n, address, port);
}

void CUdpMng::ReceiveFailed() {
  m_receivedLength = -1;
  m_ready = false;
  ReportFailure();
}

void CUdpMng::Accept(const std::uint8_t* bytes, int length, const std::string& address, std::uint16_t port) {
  // The router answers from port 69 itself: only that port of exactly the
  // address text we send to counts. Empty datagrams carry nothing.
  if (port != m_port || address != m_host || length <= 0 || length > UDP_BUFFER_SIZE) return;

  std::memcpy(m_buffer, bytes, static_cast<std::size_t>(length));
  m_receivedLength = length;
  m_ready = true;
}

void CUdpMng::OnSend(int error) {
  AsyncSocket::OnSend(error);
  if (error != 0) ReportFailure();
}

void CUdpMng::OnConnect(int error) {
  AsyncSocket::OnConnect(error);
  if (error != 0) ReportFailure();
}

void CUdpMng::OnClose(int error) {
  AsyncSocket::OnClose(error);
  if (error != 0) ReportFailure();
}
