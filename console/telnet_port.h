#pragma once
// The console connection to the router: a CTcpMng on TCP port 23 that
// speaks just enough TELNET to get a character stream. It agrees only to
// ECHO and SUPPRESS GO AHEAD, strips TELNET commands from what it receives
// and hands each segment's console text to its notify window.
//
// WM_TELNET_NOTIFY to the notify window:
//   (1, 0)                  sent:   console text arrived; Text()/TextLength()
//                                   hold it until the next segment is parsed
//   (2, ERR_TELNET_RECV)    sent:   the socket receive failed
//   (2, ERR_TELNET_SEND)    sent:   sending negotiation bytes failed
//   (2, ERR_SERVER_CLOSED)  posted: the router closed the connection

#include <cstdint>
#include <memory>
#include <string>

#include "console/tcp_mng.h"
#include "console/telnet_segment.h"

constexpr unsigned WM_TELNET_NOTIFY = platform::WM_USER + 0x0C;  // 0x40C
constexpr platform::WParam TELNET_NOTIFY_TEXT = 1;
constexpr platform::WParam TELNET_NOTIFY_FAILURE = 2;

constexpr std::uint16_t TELNET_PORT = 23;

class CTelnetPort : public CTcpMng {
 public:
  CTelnetPort();
  ~CTelnetPort() override;

  // Opens the console connection to address:23. On an open port: force 1
  // closes it first and reopens, any other force returns 0 and leaves the
  // connection as it is. Errors are those of CTcpMng::Open; the port stays
  // closed then.
  ErrorCode OpenPort(int id, int force, const std::string& address, platform::Window* owner);

  // Closes the port when it is open with this id; otherwise does nothing.
  void ClosePort(int id);

  // Sends the bytes as they are (no doubling of 0xFF, no line-end
  // translation); 0 or ERR_TELNET_SEND.
  ErrorCode SendTelnet(const void* data, int length);

  bool IsPortOpen() const { return m_open != 0; }
  int Mode() const { return m_mode; }
  int Id() const { return m_id; }
  platform::Window* NotifyWindow() const { return m_notifyWindow; }

  // The console text of the last parsed segment (code page 932 bytes, NUL
  // terminated, at most 80 bytes). Read it inside the handler of
  // WM_TELNET_NOTIFY (1, 0).
  const char* Text() const { return m_segment.text; }
  int TextLength() const { return m_segment.textLength; }

  const telnet::OptionState& Options() const { return m_options; }

 protected:
  void OnReceive(int error) override;
  void OnConnect(int error) override;
  void OnClose(int error) override;

 private:
  // Parses one segment in the given mode, then moves the results: replies
  // to the socket first, then the text to the notify window.
  void ProcessSegment(int mode, const std::uint8_t* bytes, int count);
  void NotifyFailure(ErrorCode code);

  int m_open = 0;
  int m_mode = telnet::MODE_IDLE;
  int m_id = 0;
  platform::Window* m_notifyWindow = nullptr;
  unsigned m_connection = 0;  // counts closes: tells one connection from the next
  telnet::SegmentResult m_segment;  // text and replies of the last segment
  telnet::OptionState m_options = telnet::InitialOptionState();

  // Cleared by the destructor. A handler that our synchronous notifications
  // reach may close or even delete this port; the notification code holds
  // a copy and checks it before touching the object again.
  std::shared_ptr<bool> m_alive;
};
