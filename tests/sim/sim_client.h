#pragma once
// Small blocking clients for testing the simulated router: a TELNET client
// that separates console text from option commands, and a UDP client.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using std::chrono::milliseconds;

class TelnetClient {
 public:
  TelnetClient() = default;
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // "" or the reason (ECONNREFUSED shows as "refused").
  std::string Connect(uint16_t port, const std::string& address = "127.0.0.1");
  void Send(const std::string& bytes);
  // Reads until the console text (from `from` on) contains needle; false on
  // time-out or close.
  bool ReadUntil(const std::string& needle, milliseconds limit = milliseconds(3000));
  // Reads until it holds at least size raw bytes; false on time-out or
  // close.
  bool ReadUntilRawSize(size_t size, milliseconds limit = milliseconds(3000));
  // Reads until the router closes; false on time-out.
  bool WaitClosed(milliseconds limit = milliseconds(3000));
  // Forgets the console text collected so far.
  void ClearText() { text_.clear(); }
  // Sends the line and reads until its answer ends with tail.
  bool Command(const std::string& line, const std::string& tail);

  const std::string& text() const { return text_; }
  const std::string& raw() const { return raw_; }
  // Option commands received, 3 bytes each (IAC cmd opt).
  const std::vector<std::string>& options() const { return options_; }
  bool closed() const { return closed_; }
  void ClearOptions() { options_.clear(); }

 private:
  bool ReadOnce(milliseconds limit);
  void Parse(const uint8_t* data, size_t n);

  int fd_ = -1;
  bool closed_ = false;
  std::string text_, raw_;
  std::vector<std::string> options_;
  int state_ = 0;
  uint8_t cmd_ = 0;
};

struct Datagram {
  std::string bytes;
  uint16_t fromPort = 0;
};

class UdpClient {
 public:
  UdpClient();
  ~UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  void SendTo(uint16_t port, const std::string& bytes, const std::string& address = "127.0.0.1");
  std::optional<Datagram> Receive(milliseconds limit = milliseconds(2000));
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// TFTP packet builders.
std::string Wrq(const std::string& name, const std::string& mode = "octet");
std::string Rrq(const std::string& name, const std::string& mode, bool tsize);
std::string DataPacket(uint16_t block, const std::string& data);
std::string AckPacket(uint16_t block);
uint16_t Opcode(const std::string& p);
uint16_t BlockOf(const std::string& p);

// A program run as a child process that says "ready" on its standard
// output once it serves (qtn5570-sim), ended by a signal.
struct Program {
  pid_t pid = -1;
  FILE* out = nullptr;
  ~Program();
  // Starts it and reads its first line: "" when that is "ready".
  std::string Start(const std::string& program, const std::vector<std::string>& args);
  // Sends sig and returns the exit status (-1 when killed by a signal).
  int Stop(int sig = SIGTERM);
};

// Runs a command line; returns its exit status, standard output in out.
int Run(const std::string& command, std::string* out = nullptr);

}  // namespace simtest
