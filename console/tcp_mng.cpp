#include "console/tcp_mng.h"

ErrorCode CTcpMng::Open(std::uint16_t port, const std::string& address, platform::Window* owner) {
  // A second Open replaces the connection instead of failing on the socket
  // that is still there.
  if (IsOpen()) Close();

  if (!Create(Kind::Stream, 0, nullptr)) return ERR_NET_OPEN;

  // Dotted text first, else a host name; text that is neither is an
  // invalid argument and ends up as ERR_NET_OPEN. Would-block is the normal
  // start of an asynchronous connect.
  if (!Connect(address, port) && LastError() != platform::SocketError::WouldBlock) {
    platform::SocketError error = LastError();
    Close();
    return error == platform::SocketError::AddressNotAvailable ? ERR_BAD_ADDRESS : ERR_NET_OPEN;
  }

  m_peerAddress.clear();
  m_targetAddress = address;
  m_owner = owner;
  return 0;
}

void CTcpMng::Shutdown() {
  m_owner = nullptr;
  Close();
}

ErrorCode CTcpMng::SendBytes(const void* data, int length) {
  return Send(data, length) < 0 ? ERR_NET_DEVICE : 0;
}

int CTcpMng::ReceiveBytes(void* buffer, int capacity) { return Receive(buffer, capacity); }

void CTcpMng::GetPeerAddress(std::string& out) {
  std::string address;
  std::uint16_t port = 0;
  if (!GetPeerName(address, port)) address.clear();
  m_peerAddress = address;
  out = m_peerAddress;
}

void CTcpMng::ReportNotifyError(int error) {
  // The specific socket error is not passed on: the owner learns only that
  // the connection failed.
  if (error != 0 && m_owner != nullptr) m_owner->SendMessage(WM_TCP_NOTIFY, TCP_NOTIFY_FAILURE, ERR_NET_DEVICE);
}

void CTcpMng::OnReceive(int error) {
  AsyncSocket::OnReceive(error);
  ReportNotifyError(error);
}

void CTcpMng::OnSend(int error) {
  AsyncSocket::OnSend(error);
  ReportNotifyError(error);
}

void CTcpMng::OnConnect(int error) {
  AsyncSocket::OnConnect(error);
  ReportNotifyError(error);
}

void CTcpMng::OnClose(int error) {
  AsyncSocket::OnClose(error);
  ReportNotifyError(error);
}
