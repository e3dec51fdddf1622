#include "sim_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Addr(const std::string& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

int Remaining(Clock::time_point end) {
  auto ms = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

TelnetClient::~TelnetClient() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TelnetClient::Connect(uint16_t port, const std::string& address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Addr(address, port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    std::string err = errno == ECONNREFUSED ? "refused" : std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return err;
  }
  return "";
}

void TelnetClient::Send(const std::string& bytes) {
  if (fd_ >= 0) (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool TelnetClient::ReadOnce(milliseconds limit) {
  if (fd_ < 0 || closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  uint8_t buf[4096];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  raw_.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  Parse(buf, static_cast<size_t>(n));
  return true;
}

void TelnetClient::Parse(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    switch (state_) {
      case 0:
        if (b == 255) state_ = 1;
        else text_ += static_cast<char>(b);
        break;
      case 1:
        if (b == 255) {
          text_ += static_cast<char>(b);
          state_ = 0;
        } else if (b >= 251) {
          cmd_ = b;
          state_ = 2;
        } else {
          state_ = 0;
        }
        break;
      case 2: {
        std::string o = {static_cast<char>(255), static_cast<char>(cmd_), static_cast<char>(b)};
        options_.push_back(o);
        state_ = 0;
        break;
      }
    }
  }
}

bool TelnetClient::ReadUntil(const std::string& needle, milliseconds limit) {
  auto end = Clock::now() + limit;
  while (text_.find(needle) == std::string::npos) {
    if (Clock::now() >= end || closed_) return false;
    ReadOnce(milliseconds(Remaining(end)));
  }
  return true;
}

bool TelnetClient::ReadUntilRawSize(size_t size, milliseconds limit) {
  auto end = Clock::now() + limit;
  while (raw_.size() < size) {
    if (Clock::now() >= end || closed_) return false;
    ReadOnce(milliseconds(Remaining(end)));
  }
  return true;
}

bool TelnetClient::WaitClosed(milliseconds limit) {
  auto end = Clock::now() + limit;
  while (!closed_ && Clock::now() < end) ReadOnce(milliseconds(Remaining(end)));
  return closed_;
}

bool TelnetClient::Command(const std::string& line, const std::string& tail) {
  text_.clear();
  Send(line);
  auto end = Clock::now() + milliseconds(3000);
  for (;;) {
    if (text_.size() >= tail.size() && text_.compare(text_.size() - tail.size(), tail.size(), tail) == 0)
      return true;
    if (Clock::now() >= end || closed_) return false;
    ReadOnce(milliseconds(Remaining(end)));
  }
}

UdpClient::UdpClient() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Addr("127.0.0.1", 0);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

UdpClient::~UdpClient() { ::close(fd_); }

void UdpClient::SendTo(uint16_t port, const std::string& bytes, const std::string& address) {
  sockaddr_in sa = Addr(address, port);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::optional<Datagram> UdpClient::Receive(milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  char buf[2048];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return std::nullopt;
  return Datagram{std::string(buf, static_cast<size_t>(n)), ntohs(from.sin_port)};
}

static std::string Str0(const std::string& s) { return s + std::string(1, '\0'); }

std::string Wrq(const std::string& name, const std::string& mode) {
  return std::string("\0\2", 2) + Str0(name) + Str0(mode);
}

std::string Rrq(const std::string& name, const std::string& mode, bool tsize) {
  return std::string("\0\1", 2) + Str0(name) + Str0(mode) + (tsize ? Str0("tsize") + Str0("0") : "");
}

std::string DataPacket(uint16_t block, const std::string& data) {
  std::string p = {0, 3, static_cast<char>(block >> 8), static_cast<char>(block & 0xFF)};
  return p + data;
}

std::string AckPacket(uint16_t block) {
  return {0, 4, static_cast<char>(block >> 8), static_cast<char>(block & 0xFF)};
}

uint16_t Opcode(const std::string& p) {
  return p.size() < 2 ? 0 : static_cast<uint16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]));
}

uint16_t BlockOf(const std::string& p) {
  return p.size() < 4 ? 0 : static_cast<uint16_t>((static_cast<uint8_t>(p[2]) << 8) | static_cast<uint8_t>(p[3]));
}

Program::~Program() {
  if (pid > 0) Stop(SIGKILL);
}

std::string Program::Start(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe";
  pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv;
    std::string prog = program;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out = ::fdopen(fds[0], "r");
  char line[64] = {};
  if (std::fgets(line, sizeof line, out) == nullptr) return "no output";
  return std::string(line) == "ready\n" ? "" : std::string("unexpected: ") + line;
}

int Program::Stop(int sig) {
  if (pid <= 0) return -1;
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
  if (out) std::fclose(out);
  out = nullptr;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Run(const std::string& command, std::string* out) {
  FILE* f = ::popen(command.c_str(), "r");
  if (f == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    if (out) out->append(buf, n);
  int status = ::pclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace simtest
