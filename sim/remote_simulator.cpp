/*
 * The client side of the control connection. Each public call takes mu_, sends one request through
 * the Link and reads its answer before a deadline. The constructor connects and sends "create"
 * with the whole configuration. The Link keeps its first fault and closes the socket, so from then
 * on the calls return the values cached from the last good answer: ports, state, packets and
 * config text. A state answer is applied onto a copy and adopted with its generation only if it
 * reads whole. Packets are asked for from the count already held, and WaitFor repeats "wait" until
 * its predicate holds, time runs out or the link fails.
 */
#include "sim/remote_simulator.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "sim/control_protocol.h"

namespace sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// How long the server may take to answer a request (beyond the wait it was
// asked for): it answers at once, so only a hung server takes this long.
constexpr milliseconds kAnswerLimit(30000);

#ifdef _WIN32
using Socket = SOCKET;
// Winsock and POSIX differ in the invalid socket value, where an error code is found and how a
// socket is closed. These names keep the Link code the same on both.
const Socket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
std::string SocketError(const char* what) { return std::string(what) + ": Winsock error " + std::to_string(WSAGetLastError()); }
void CloseSocket(Socket s) { ::closesocket(s); }
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
// With MSG_NOSIGNAL, a server that went away makes send fail instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
std::string SocketError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
void CloseSocket(Socket s) { ::close(s); }
#endif

}  // namespace

// An unset variable and an empty one are treated alike. The result is "" with why filled in, or
// the value with why cleared, the pair the constructor takes.
std::string ControlEndpointFromEnvironment(std::string& why) {
  const char* value = std::getenv(kControlVariable);
  if (value == nullptr || *value == '\0') {
    why = std::string(kControlVariable) +
          " is not set: it names the simulated router's control server, \"qtn5570-sim --control ADDR:PORT\" "
          "(scripts/test-windows.sh starts one)";
    return "";
  }
  why.clear();
  return value;
}

// The control connection: one blocking TCP socket, each read bounded in
// time and size.
struct RemoteSimulator::Link {
  Socket fd = kNoSocket;
  std::string endpoint;
  std::string error;  // the first failure; the link is unusable after it
#ifdef _WIN32
  // Records that WSAStartup succeeded, so the destructor calls WSACleanup only then.
  bool wsa = false;
#endif

  ~Link() {
    if (fd != kNoSocket) CloseSocket(fd);
#ifdef _WIN32
    if (wsa) ::WSACleanup();
#endif
  }

  bool ok() const { return error.empty(); }

  // Only the first fault is kept and logged. Closing the socket makes the link unusable: Call
  // checks ok() first, so no request is sent after a fault.
  void Fail(const std::string& why) {
    if (!error.empty()) return;
    error = "the simulated router's control connection to " + endpoint + ": " + why;
    std::cerr << "sim: " << error << std::endl;
    if (fd != kNoSocket) CloseSocket(fd);
    fd = kNoSocket;
  }

  // Failures return through Fail, and the constructor still goes on to Call, which then returns
  // false.
  void Connect() {
#ifdef _WIN32
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("WSAStartup failed");
    wsa = true;
#endif
    const size_t colon = endpoint.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    const std::string host = endpoint.substr(0, colon == std::string::npos ? 0 : colon);
    const std::string port = colon == std::string::npos ? "" : endpoint.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    if (colon == std::string::npos || port.empty() || *end != '\0' || number < 1 || number > 65535 ||
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
      return Fail("not ADDR:PORT with a dotted IPv4 address");
    addr.sin_port = htons(static_cast<uint16_t>(number));
    fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == kNoSocket) return Fail(SocketError("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return Fail(SocketError("connect"));
    // Requests and answers are small and each waits for the other.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  }

  bool SendAll(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      // Each send takes at most 1 MiB, so the length fits the int that Winsock's send takes.
      const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - at, 1 << 20));
      const auto n = ::send(fd, bytes.data() + at, chunk, kSendFlags);
      // There is no retry here. Any send that writes nothing or fails ends the link.
      if (n <= 0) {
        Fail(SocketError("send"));
        return false;
      }
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads exactly size bytes into out before the deadline.
  bool ReadAll(char* out, size_t size, Clock::time_point deadline) {
    for (size_t at = 0; at < size;) {
      // The time left is recomputed on each round. Because the deadline is shared, header and body
      // together must arrive within it.
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        Fail("no answer in time");
        return false;
      }
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval limit{};
      limit.tv_sec = static_cast<decltype(limit.tv_sec)>(left / 1000000);
      limit.tv_usec = static_cast<decltype(limit.tv_usec)>(left % 1000000);
      // The first argument is select's descriptor bound; Winsock ignores it.
      const int ready = ::select(static_cast<int>(fd + 1), &readable, nullptr, nullptr, &limit);
      if (ready < 0) {
#ifndef _WIN32
        if (errno == EINTR) continue;
#endif
        Fail(SocketError("select"));
        return false;
      }
      // A timeout loops back, and the deadline check at the top then fails the link.
      if (ready == 0) continue;
      const int chunk = static_cast<int>(std::min<size_t>(size - at, 1 << 20));
      const auto n = ::recv(fd, out + at, chunk, 0);
      if (n == 0) {
        Fail("the server closed the connection");
        return false;
      }
      if (n < 0) {
        Fail(SocketError("recv"));
        return false;
      }
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // Sends the request and reads its answer; the reader stands after "ok".
  // False (and the link failed) on any fault or an "error" answer.
  bool Call(const MessageWriter& request, const char* verb, milliseconds limit, MessageReader& answer) {
    if (!ok() || !SendAll(request.Frame())) return false;
    const auto deadline = Clock::now() + limit;
    char header[kFrameHeaderBytes];
    if (!ReadAll(header, sizeof header, deadline)) return false;
    const uint32_t length = FrameLength(header);
    // Checked before allocating, so a bad header cannot make the client allocate up to 4 GiB.
    if (length > kMaxAnswerBytes) {
      Fail("an answer of " + std::to_string(length) + " bytes (at most " + std::to_string(kMaxAnswerBytes) + ")");
      return false;
    }
    std::string body(length, '\0');
    if (!ReadAll(body.data(), body.size(), deadline)) return false;
    answer = MessageReader(std::move(body));
    const std::string status = answer.Text();
    if (status == "error") {
      Fail(std::string("the server refused ") + verb + ": " + answer.Text());
      return false;
    }
    if (status != "ok") {
      Fail(std::string("a malformed answer to ") + verb);
      return false;
    }
    return true;
  }

  // Checks that the answer was read whole and well.
  bool Read(MessageReader& answer, const char* verb) {
    if (answer.ok() && !answer.AtEnd()) answer.Fail("more items than expected");
    if (!answer.ok()) Fail(std::string("a malformed answer to ") + verb + ": " + answer.error());
    return ok();
  }
};

RemoteSimulator::RemoteSimulator(const SimConfig& config, const std::string& endpoint,
                                 const std::string& endpointError)
    : link_(std::make_unique<Link>()) {
  link_->endpoint = endpoint;
  // With no endpoint, no connection is tried; the error is set here and every later Call returns
  // false.
  if (endpoint.empty()) {
    link_->error = endpointError.empty() ? "no control server named" : endpointError;
    std::cerr << "sim: " << link_->error << std::endl;
    return;
  }
  link_->Connect();
  MessageWriter create;
  create.Add("create");
  WriteConfig(config, create);
  // A placeholder that Call replaces with the answer's reader.
  MessageReader answer("");
  if (link_->Call(create, "create", kAnswerLimit, answer)) link_->Read(answer, "create");
}

RemoteSimulator::~RemoteSimulator() = default;  // closing the connection ends the simulator

std::string RemoteSimulator::Error() const {
  std::lock_guard<std::mutex> lock(mu_);
  return link_->error;
}

std::string RemoteSimulator::Start(const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  MessageWriter request;
  request.Add("start").Add(address);
  MessageReader answer("");
  // The result is the server's answer ("" when the start worked), or the link's error, so a dead
  // link reads as a failed start.
  if (!link_->Call(request, "start", kAnswerLimit, answer)) return link_->error;
  std::string result = answer.Text();
  if (!link_->Read(answer, "start")) return link_->error;
  return result;
}

void RemoteSimulator::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  MessageWriter request;
  request.Add("stop");
  MessageReader answer("");
  if (link_->Call(request, "stop", kAnswerLimit, answer)) link_->Read(answer, "stop");
}

uint16_t RemoteSimulator::ConsolePort() const {
  std::lock_guard<std::mutex> lock(mu_);
  MessageWriter request;
  request.Add("ports");
  MessageReader answer("");
  // Both ports are cached only when the answer reads whole. Otherwise the last good values are
  // returned, which are 0 before any answer.
  if (link_->Call(request, "ports", kAnswerLimit, answer)) {
    const auto console = static_cast<uint16_t>(answer.Number(0, 0xFFFF));
    const auto tftp = static_cast<uint16_t>(answer.Number(0, 0xFFFF));
    if (link_->Read(answer, "ports")) {
      consolePort_ = console;
      tftpPort_ = tftp;
    }
  }
  return consolePort_;
}

uint16_t RemoteSimulator::TftpPort() const {
  // Called before taking the lock, because ConsolePort takes mu_ itself and std::mutex is not
  // recursive.
  ConsolePort();  // asks for both
  std::lock_guard<std::mutex> lock(mu_);
  return tftpPort_;
}

// Runs with mu_ held by its caller. A negative waitMs sends "state", and any other value sends
// "wait" with that many ms. The answer's limit grows by the wait: 5000 ms of wait gives 35000 ms.
void RemoteSimulator::Refresh(long long waitMs) const {
  MessageWriter request;
  const char* verb = waitMs < 0 ? "state" : "wait";
  request.Add(verb).Add(generation_);
  if (waitMs >= 0) request.Add(waitMs);
  MessageReader answer("");
  if (!link_->Call(request, verb, kAnswerLimit + milliseconds(std::max(0LL, waitMs)), answer)) return;
  // The lower bound is generation_, so an answer whose generation went backwards is malformed and
  // fails the link.
  const long long generation = answer.Number(generation_, std::numeric_limits<long long>::max());
  // The change is applied onto a copy, so state_ and generation_ change together or not at all.
  SimState state = state_;
  ReadState(answer, state);
  if (!link_->Read(answer, verb)) return;
  generation_ = generation;
  state_ = std::move(state);
}

SimState RemoteSimulator::State() const {
  std::lock_guard<std::mutex> lock(mu_);
  Refresh(-1);
  return state_;
}

// Each of these asks the server for a fresh state. ConsoleReceived joins the received bytes of
// every connection in order.
std::vector<ConsoleConnection> RemoteSimulator::Connections() const { return State().connections; }

std::string RemoteSimulator::ConsoleReceived() const {
  std::string all;
  for (const auto& c : Connections()) all += c.received;
  return all;
}

std::vector<TftpPacket> RemoteSimulator::TftpPackets() const {
  std::lock_guard<std::mutex> lock(mu_);
  MessageWriter request;
  // Asks only for packets past those already held. The server refuses a start index beyond its own
  // count.
  request.Add("packets").Add(static_cast<long long>(packets_.size()));
  MessageReader answer("");
  if (link_->Call(request, "packets", kAnswerLimit, answer)) {
    std::vector<TftpPacket> packets = packets_;
    ReadPackets(answer, packets);
    if (link_->Read(answer, "packets")) packets_ = std::move(packets);
  }
  return packets_;
}

std::string RemoteSimulator::ConfigText() const {
  std::lock_guard<std::mutex> lock(mu_);
  MessageWriter request;
  request.Add("config-text");
  MessageReader answer("");
  if (link_->Call(request, "config-text", kAnswerLimit, answer)) {
    std::string text = answer.Text();
    if (link_->Read(answer, "config-text")) configText_ = std::move(text);
  }
  return configText_;
}

// The first Refresh fetches the current state, so a predicate that already holds returns without
// any wait. Each later request waits on the server until the state changes, for at most
// kMaxWaitMs. For example, 1.5 s left becomes a wait of 1500 ms. mu_ is held throughout, so the
// other calls wait until this one returns.
bool RemoteSimulator::WaitFor(const std::function<bool(const SimState&)>& pred, milliseconds limit) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto deadline = Clock::now() + limit;
  Refresh(-1);
  for (;;) {
    if (pred(state_)) return true;
    // After a fault state_ no longer changes, so waiting longer could not make the predicate hold.
    if (!link_->ok()) return false;  // nothing more will come
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Whole milliseconds, rounded up: the server's wait ends at or after
    // the deadline, never in a burst of short waits before it.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    Refresh(std::min<long long>(ms, kMaxWaitMs));
  }
}

}  // namespace sim
