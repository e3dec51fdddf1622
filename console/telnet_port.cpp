#include "console/telnet_port.h"

namespace {

// Asks the router to suppress go-ahead; sent when its first bytes arrive,
// not on connect.
constexpr std::uint8_t kOpeningRequest[] = {telnet::IAC, telnet::DO, telnet::OPT_SUPPRESS_GO_AHEAD};

}  // namespace

CTelnetPort::CTelnetPort() : m_alive(std::make_shared<bool>(true)) {}

CTelnetPort::~CTelnetPort() { *m_alive = false; }

ErrorCode CTelnetPort::OpenPort(int id, int force, const std::string& address, platform::Window* owner) {
  if (m_open != 0) {
    if (force != 1) return 0;
    ClosePort(m_id);
  }
  m_mode = telnet::MODE_CONNECTING;
  // A new connection negotiates from the start.
  m_options = telnet::InitialOptionState();
  if (ErrorCode error = Open(TELNET_PORT, address, owner); error != 0) return error;
  m_notifyWindow = owner;
  m_id = id;
  m_open = 1;
  m_mode = telnet::MODE_FIRST_SEGMENT;
  return 0;
}

void CTelnetPort::ClosePort(int id) {
  if (m_open == 0 || id != m_id) return;
  ++m_connection;
  m_open = 0;
  m_mode = telnet::MODE_IDLE;
  m_id = 0;
  m_notifyWindow = nullptr;
  Shutdown();
}

ErrorCode CTelnetPort::SendTelnet(const void* data, int length) {
  return SendBytes(data, length) != 0 ? ERR_TELNET_SEND : 0;
}

void CTelnetPort::NotifyFailure(ErrorCode code) {
  if (m_notifyWindow != nullptr) m_notifyWindow->SendMessage(WM_TELNET_NOTIFY, TELNET_NOTIFY_FAILURE, code);
}

void CTelnetPort::OnConnect(int error) {
  std::shared_ptr<bool> alive = m_alive;
  CTcpMng::OnConnect(error);  // WM_TCP_NOTIFY on a failed connect
  if (!*alive) return;
  if (error == 0 && m_open != 0) m_mode = telnet::MODE_FIRST_SEGMENT;
}

void CTelnetPort::OnClose(int error) {
  if (error != 0) {
    // A close that carries an error (the router reset the connection) is a
    // socket-level failure like any other: the owner gets WM_TCP_NOTIFY
    // (2, ERR_NET_DEVICE) instead of nothing at all.
    CTcpMng::OnClose(error);
    return;
  }
  AsyncSocket::OnClose(error);
  // Posted, not sent: the owner handles it after what is already queued.
  if (m_open != 0 && m_notifyWindow != nullptr)
    m_notifyWindow->PostMessage(WM_TELNET_NOTIFY, TELNET_NOTIFY_FAILURE, ERR_SERVER_CLOSED);
}

void CTelnetPort::OnReceive(int error) {
  std::shared_ptr<bool> alive = m_alive;
  CTcpMng::OnReceive(error);  // WM_TCP_NOTIFY on an error
  if (!*alive || error != 0) return;

  std::uint8_t segment[telnet::kSegmentCapacity];
  int count = ReceiveBytes(segment, static_cast<int>(sizeof segment));
  if (count == 0) return;  // closed in order: the close notification follows
  if (count < 0) {
    // Nothing to read after all (another notification already took it) is
    // not a failure.
    if (LastError() == platform::SocketError::WouldBlock) return;
    NotifyFailure(ERR_TELNET_RECV);
    return;
  }

  switch (m_mode) {
    case telnet::MODE_FIRST_SEGMENT: {
      if (ErrorCode sent = SendTelnet(kOpeningRequest, static_cast<int>(sizeof kOpeningRequest)); sent != 0) {
        NotifyFailure(sent);
        // The owner may have closed the port in its handler.
        if (!*alive || m_mode != telnet::MODE_FIRST_SEGMENT) return;
      }
      // The port runs only once the first segment has been handled: a
      // segment that arrives while the owner handles this one's text (its
      // command wait parses further segments) is still a first one, so it
      // repeats the opening request and answers only options not answered
      // yet, which leaves the router's acknowledgements unanswered.
      const unsigned connection = m_connection;
      ProcessSegment(telnet::MODE_FIRST_SEGMENT, segment, count);
      // A port the owner closed, or opened anew, in its handler keeps the
      // mode that gave it.
      if (*alive && m_connection == connection && m_mode == telnet::MODE_FIRST_SEGMENT)
        m_mode = telnet::MODE_RUNNING;
      return;
    }
    case telnet::MODE_RUNNING:
      ProcessSegment(telnet::MODE_RUNNING, segment, count);
      return;
    default:
      return;  // not open: the bytes are dropped
  }
}

void CTelnetPort::ProcessSegment(int mode, const std::uint8_t* bytes, int count) {
  std::shared_ptr<bool> alive = m_alive;
  telnet::ProcessSegment(mode, m_options, bytes, static_cast<std::size_t>(count), m_segment);

  // The replies leave before the owner sees the text.
  if (m_segment.replyLength > 0) {
    if (ErrorCode sent = SendTelnet(m_segment.replies, m_segment.replyLength); sent != 0) {
      NotifyFailure(sent);
      if (!*alive) return;
    }
  }
  // Handlers reached from here may send console bytes, run a nested wait
  // that parses further segments, or close the port: nothing of this
  // object is used after the call.
  if (m_segment.textLength > 0 && m_notifyWindow != nullptr)
    m_notifyWindow->SendMessage(WM_TELNET_NOTIFY, TELNET_NOTIFY_TEXT, 0);
}
