/*
 * Serves the control protocol. Listen binds a loopback listener and a wake-up pipe, and Start runs
 * Accept on a thread of its own; Accept polls both, gives each accepted connection a Session, and
 * serves it on another thread. A Session owns one Simulator, made by "create" and deleted when its
 * connection ends, and keeps the state it last sent with a generation count, so "state" and "wait"
 * answer as a change of that state. Sessions sit in a list guarded by mu_: Reap joins the ended
 * ones at each accept, and Shutdown joins all of them. Shutdown first wakes the acceptor through
 * the pipe, then shuts every socket down.
 */
#include "sim/control_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

#include "sim/control_protocol.h"
#include "sim/simulator.h"
#include "sim/tcp_listener.h"

namespace sim {

namespace {

// The longest single WaitFor inside a "wait". Between slices the session checks the client, so a
// hangup or Shutdown ends a wait within about this long.
constexpr std::chrono::milliseconds kWaitSlice(250);

// Reads errno, so it must run right after the failing call, before anything else can change errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Loops until exactly size bytes have arrived, retrying on EINTR. End of stream (recv gives 0) and
// any other error give false, so a frame cut short counts as a closed connection.
bool ReadAll(int fd, char* out, size_t size) {
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::recv(fd, out + at, size - at, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL: a client that hung up makes send fail instead of raising SIGPIPE, which would end
// the whole server.
bool SendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// True when the client closed its end or sent something (it sends nothing
// while it waits for an answer): a wait for it ends early.
bool ClientStirred(int fd) {
  // A zero timeout makes poll only look, never block. Any reported event counts, including the
  // error and hangup events that poll reports unasked.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

std::string CheckServingAddress(const std::string& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return "not a dotted IPv4 address: " + address;
  if ((ntohl(a.s_addr) >> 24) == 127) return "";
  struct if_nameindex* list = ::if_nameindex();
  if (list == nullptr) return "cannot list the network interfaces";
  std::string others;
  // The list from if_nameindex ends at an entry whose index is 0.
  for (auto* i = list; i->if_index != 0; ++i)
    if (std::string(i->if_name) != "lo") others += std::string(others.empty() ? "" : ", ") + i->if_name;
  ::if_freenameindex(list);
  if (!others.empty())
    return "refusing the non-loopback address " + address +
           ": this network namespace has other interfaces (" + others + ")";
  return "";
}

// One control connection and its simulator.
struct ControlServer::Session {
  // Set by Accept before the thread starts; -1 means no socket, so the destructor closes nothing.
  int fd = -1;
  int index = 0;
  std::thread thread;
  // Written by Serve's thread as its last step and read by Reap on the acceptor's thread, hence
  // atomic.
  std::atomic<bool> done{false};

  std::unique_ptr<Simulator> sim;
  SimState sent;            // the state as last sent (generation)
  // Rises by one each time an answer carries a changed state. The client must send back exactly
  // this number, because it applies each change onto the state of that generation.
  long long generation = 0;

  ~Session() {
    if (fd >= 0) ::close(fd);
  }

  // Each frame is read, bounded, handled and answered in turn. A refusal sends an "error" answer
  // and ends the connection, so one fault is final for a session.
  void Serve() {
    for (;;) {
      char header[kFrameHeaderBytes];
      if (!ReadAll(fd, header, sizeof header)) break;  // closed: the usual end
      const uint32_t length = FrameLength(header);
      // The length is checked before the body is allocated, so a bad header cannot make the server
      // allocate up to 4 GiB.
      if (length > kMaxRequestBytes) {
        Refuse("a request of " + std::to_string(length) + " bytes (at most " + std::to_string(kMaxRequestBytes) + ")");
        break;
      }
      std::string body(length, '\0');
      if (!ReadAll(fd, body.data(), body.size())) break;
      MessageReader request(std::move(body));
      MessageWriter answer;
      // "ok" is added before Handle runs. If Handle refuses, this answer is dropped and Refuse
      // sends "error" instead.
      answer.Add("ok");
      const std::string error = Handle(request, answer);
      if (!error.empty()) {
        Refuse(error);
        break;
      }
      if (!SendAll(fd, answer.Frame())) break;
    }
    // A closed connection stops and deletes its simulator. The socket is
    // shut down now and closed when the thread is joined (its number must
    // not be reused while Shutdown may still name it).
    sim.reset();
    ::shutdown(fd, SHUT_RDWR);
    done = true;
  }

  // Logs to stderr and sends the reason. A failed send is ignored, because the connection ends
  // right after.
  void Refuse(const std::string& why) {
    std::cerr << "qtn5570-sim: control connection " << index << ": " << why << std::endl;
    MessageWriter answer;
    answer.Add("error").Add(why);
    SendAll(fd, answer.Frame());
  }

  // Answers one request; "" or why it is refused.
  std::string Handle(MessageReader& request, MessageWriter& answer) {
    const std::string verb = request.Text();
    // Text fails only when the body has no item at all.
    if (!request.ok()) return "an empty request";
    if (verb == "create") return Create(request);
    // The verb is cut to 40 characters, so a long junk item cannot flood the log or the answer.
    if (!sim) return "\"" + verb.substr(0, 40) + "\" before \"create\"";
    if (verb == "start") {
      const std::string address = request.Text();
      if (!request.ok() || !request.AtEnd()) return "\"start\" takes an address";
      // The same rule as the program's --address. A refused address comes back as the result of
      // "start" inside an "ok" answer, so the connection stays usable.
      std::string why = CheckServingAddress(address);
      answer.Add(why.empty() ? sim->Start(address) : why);
    } else if (verb == "stop") {
      sim->Stop();
    } else if (verb == "ports") {
      answer.Add(sim->ConsolePort()).Add(sim->TftpPort());
    } else if (verb == "config-text") {
      answer.Add(sim->ConfigText());
    } else if (verb == "state" || verb == "wait") {
      const long long known = request.Number(0, std::numeric_limits<long long>::max());
      const long long waitMs = verb == "wait" ? request.Number(0, kMaxWaitMs) : 0;
      // Checks after each read test request.ok(), because a failed read yields 0. The read fault
      // itself is reported at the end of Handle.
      if (request.ok() && known != generation)
        return "the client holds state " + std::to_string(known) + ", the last sent was " + std::to_string(generation);
      if (request.ok() && verb == "wait") {
        // In slices: a client that hangs up (or a Shutdown) ends the wait
        // even while the simulator is stopped and its state stays still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // The loop ends at the deadline, when the client stirs, or when WaitFor sees a state that
        // differs from sent. ceil turns a leftover of 0.4 ms into a 1 ms wait rather than a 0 ms
        // one.
        for (;;) {
          const auto left = deadline - std::chrono::steady_clock::now();
          if (left <= std::chrono::steady_clock::duration::zero() || ClientStirred(fd)) break;
          const auto slice = std::min<std::chrono::steady_clock::duration>(left, kWaitSlice);
          if (sim->WaitFor([&](const SimState& s) { return s != sent; },
                           std::chrono::ceil<std::chrono::milliseconds>(slice)))
            break;
        }
      }
      SimState now = sim->State();
      // An unchanged state keeps its generation, and the answer then carries growths that add
      // nothing.
      if (now != sent) ++generation;
      answer.Add(generation);
      WriteState(sent, now, answer);
      // From here on, the next answer is a change of what this one carried.
      sent = std::move(now);
    } else if (verb == "packets") {
      // From may equal the count, which sends an empty span (count 0); only a value beyond the
      // count is refused.
      const auto from = static_cast<size_t>(request.Number(0, std::numeric_limits<int>::max()));
      const std::vector<TftpPacket> packets = sim->TftpPackets();
      if (request.ok() && from > packets.size()) return "packets from " + std::to_string(from) + " of " + std::to_string(packets.size());
      if (request.ok()) WritePackets(std::span(packets).subspan(from), answer);
    } else {
      return "unknown request \"" + verb.substr(0, 40) + "\"";
    }
    // Reached after any branch that did not return early. Read faults and leftover items are both
    // refused here.
    if (!request.ok()) return "\"" + verb + "\": " + request.error();
    if (!request.AtEnd()) return "\"" + verb + "\" with items too many";
    return "";
  }

  // A second "create" is refused. Members the request leaves out keep SimConfig's defaults, and
  // ReadConfig fails the reader on an unknown member or value.
  std::string Create(MessageReader& request) {
    if (sim) return "a second \"create\"";
    SimConfig config;
    ReadConfig(request, config);
    if (!request.ok()) return "\"create\": " + request.error();
    sim = std::make_unique<Simulator>(std::move(config));
    return "";
  }
};

ControlServer::ControlServer() = default;
ControlServer::~ControlServer() { Shutdown(); }

std::string ControlServer::Listen(const std::string& address, uint16_t port) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return "not a dotted IPv4 address: " + address;
  // Control connections are not authenticated: loopback only.
  if ((ntohl(a.s_addr) >> 24) != 127) return "the control server listens on loopback only, not on " + address;
  std::string error;
  // If this fails, nothing is left open; port_ and the pipe stay unset.
  listenFd_ = ListenTcp(a, port, 16, false, error);
  if (listenFd_ < 0) return error;
  port_ = port;
  int pipefd[2];
  // Non-blocking, so the single byte Shutdown writes can never block. On failure the listener
  // stays open until Shutdown closes it.
  if (::pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) return Errno("pipe");
  wakeR_ = pipefd[0];
  wakeW_ = pipefd[1];
  return "";
}

void ControlServer::Start() {
  // Needs a successful Listen first: Accept polls listenFd_ and wakeR_.
  acceptor_ = std::thread([this] { Accept(); });
}

void ControlServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeR_, POLLIN, 0}};
    // Blocks with no timeout. An interrupted poll loops again, and any other poll error ends
    // accepting.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Any byte on the pipe, or an error on it, ends the acceptor.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A connection that failed before it could be accepted is skipped.
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Called before taking mu_, because Reap locks mu_ itself. Joining ended sessions here stops
    // the list from growing with every connection.
    Reap(false);
    std::lock_guard<std::mutex> lock(mu_);
    auto session = std::make_unique<Session>();
    session->fd = fd;
    session->index = nextIndex_++;
    Session* s = session.get();
    // The Session lives on the heap, so s stays valid after the unique_ptr moves into the list.
    // Serve never touches sessions_.
    s->thread = std::thread([s] { s->Serve(); });
    sessions_.push_back(std::move(session));
  }
}

// Joins the threads of ended sessions (all: of every session, after their
// connections were shut down).
void ControlServer::Reap(bool all) {
  // Joins while holding mu_. Serve never takes mu_, so this cannot deadlock. Erasing a session
  // destroys it, which closes its fd only after its thread has ended.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (all || (*it)->done) {
      (*it)->thread.join();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

// The order matters. The acceptor is stopped first so no session can appear; each socket is then
// shut down, which unblocks recv in Serve and ends a wait through ClientStirred; only then are the
// threads joined. A second call, as from the destructor, finds nothing left to do.
void ControlServer::Shutdown() {
  if (acceptor_.joinable()) {
    char b = 1;
    // The result is ignored: any byte, or none if the pipe is full, leaves the pipe readable.
    if (::write(wakeW_, &b, 1) < 0) {}
    acceptor_.join();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& s : sessions_) ::shutdown(s->fd, SHUT_RDWR);
  }
  Reap(true);
  // Each fd is reset to -1, so a repeated call closes nothing twice.
  for (int* fd : {&listenFd_, &wakeR_, &wakeW_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace sim
