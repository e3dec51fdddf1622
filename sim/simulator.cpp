#include "sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "sim/console.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint16_t kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5, kOack = 6;
constexpr size_t kBlockSize = 512;
constexpr size_t kImageSize = 131072;
constexpr size_t kFlashSize = 4 * kImageSize;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }


uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

void Put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v >> 8);
  b += static_cast<char>(v & 0xFF);
}

// Splits the NUL-terminated strings of a request after its opcode; a string
// without its terminator ends the list.
std::vector<std::string> RequestFields(const std::string& p) {
  std::vector<std::string> out;
  size_t at = 2;
  while (at < p.size()) {
    size_t nul = p.find('\0', at);
    if (nul == std::string::npos) break;
    out.push_back(p.substr(at, nul - at));
    at = nul + 1;
  }
  return out;
}

std::string LowerAscii(std::string s) {
  for (auto& c : s) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct Pending {
  Clock::time_point due;
  std::string bytes;
};

struct Conn {
  int fd = -1;
  size_t record = 0;
  std::unique_ptr<ConsoleSession> session;
  std::deque<Pending> out;
  Clock::time_point lastDue{};
  bool closeWhenDrained = false;
  bool dead = false;
};

struct Timer {
  Clock::time_point due;
  uint64_t seq;
  std::function<void()> fn;
};

struct Transfer {
  bool active = false;
  bool write = false;
  sockaddr_in peer{};
  uint64_t generation = 0;
  // write
  uint16_t expect = 1;
  std::vector<uint8_t> data;
  bool lastArrived = false;
  bool finalSent = false;
  bool noReboot = false;
  uint16_t lastBlock = 0;
  int lastRetransmissions = 0;
  int stored = 0;
  // read
  std::string content;
  uint16_t block = 0;
  size_t lastLen = 0;
};

}  // namespace

struct Simulator::Impl {
  SimConfig cfg;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  SimState state;
  RouterShared shared;
  std::vector<ConsoleConnection> records;
  std::vector<TftpPacket> packets;
  std::vector<uint8_t> expected;

  in_addr addr{};
  int listenFd = -1, udpFd = -1, otherFd = -1, wakeR = -1, wakeW = -1;
  uint16_t consolePort = 0, tftpPort = 0;
  bool running = false;
  std::atomic<bool> stopping{false};
  std::thread thread;
  Clock::time_point start;

  std::list<Conn> conns;
  std::vector<Timer> timers;
  uint64_t timerSeq = 0;
  Transfer tx;
  std::map<int, int> droppedAcks;

  explicit Impl(SimConfig c) : cfg(std::move(c)) {
    state.tftpHost = cfg.tftpHost;
    state.bootRomVersion = cfg.bootRomVersion;
    state.charset = cfg.charset;
    shared.state = &state;
    shared.Save();
  }

  // ---- sockets ---------------------------------------------------------
  std::string OpenListener() {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return Errno("socket");
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(consolePort);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd, 8) != 0) {
      std::string err = Errno("console port");
      ::close(listenFd);
      listenFd = -1;
      return err;
    }
    socklen_t len = sizeof sa;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    consolePort = ntohs(sa.sin_port);
    return "";
  }

  std::string OpenUdp(int& fd, uint16_t port, uint16_t* bound) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Errno("socket");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      std::string err = Errno("tftp port");
      ::close(fd);
      fd = -1;
      return err;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (bound) *bound = ntohs(sa.sin_port);
    return "";
  }

  void CloseAll() {
    for (int* fd : {&listenFd, &udpFd, &otherFd, &wakeR, &wakeW}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    for (auto& c : conns) {
      if (c.fd >= 0) ::close(c.fd);
      c.fd = -1;
    }
    conns.clear();
  }

  void AddTimer(int ms, std::function<void()> fn) {
    timers.push_back({Clock::now() + milliseconds(std::max(0, ms)), timerSeq++, std::move(fn)});
  }

  // ---- console ---------------------------------------------------------
  void Accept() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int index = ++state.consoleConnections;
      bool faulty = cfg.faultConnection == 0 || cfg.faultConnection == index;
      records.push_back({});
      records.back().index = index;
      conns.emplace_back();
      Conn& c = conns.back();
      c.fd = fd;
      c.record = records.size() - 1;
      c.session = std::make_unique<ConsoleSession>(cfg, shared, index, faulty);
      Enqueue(c, c.session->Open());
    }
  }

  void Enqueue(Conn& c, ConsoleSession::Output o) {
    if (o.close) c.closeWhenDrained = true;
    if (o.bytes.empty()) return;
    Clock::time_point t = std::max(Clock::now(), c.lastDue);
    std::vector<std::string> pieces;
    if (cfg.lineDelayMs > 0) {
      size_t at = 0;
      while (at < o.bytes.size()) {
        size_t nl = o.bytes.find('\n', at);
        size_t end = nl == std::string::npos ? o.bytes.size() : nl + 1;
        pieces.push_back(o.bytes.substr(at, end - at));
        at = end;
      }
    } else {
      pieces.push_back(std::move(o.bytes));
    }
    for (auto& p : pieces) {
      if (cfg.lineDelayMs > 0) t += milliseconds(cfg.lineDelayMs);
      if (cfg.segmentSize > 0) {
        for (size_t at = 0; at < p.size(); at += static_cast<size_t>(cfg.segmentSize)) {
          if (at > 0 || !c.out.empty()) t += milliseconds(cfg.segmentGapMs);
          c.out.push_back({t, p.substr(at, static_cast<size_t>(cfg.segmentSize))});
        }
      } else {
        c.out.push_back({t, std::move(p)});
      }
    }
    c.lastDue = t;
  }

  void CloseConn(Conn& c, bool byRouter) {
    if (c.dead) return;
    if (byRouter) records[c.record].closedByRouter = true;
    else records[c.record].closedByClient = true;
    ::close(c.fd);
    c.fd = -1;
    c.session.reset();  // gives up administrator mode
    c.dead = true;
  }

  void ReadConn(Conn& c) {
    uint8_t buf[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        records[c.record].received.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        Enqueue(c, c.session->Feed(buf, static_cast<size_t>(n)));
        if (c.closeWhenDrained) return;  // nothing more is read once leaving
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) CloseConn(c, false);
      return;
    }
  }

  void FlushConn(Conn& c, Clock::time_point now) {
    while (!c.dead && !c.out.empty() && c.out.front().due <= now) {
      Pending& p = c.out.front();
      ssize_t n = ::send(c.fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        CloseConn(c, false);
        return;
      }
      records[c.record].sent.append(p.bytes, 0, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < p.bytes.size()) {
        p.bytes.erase(0, static_cast<size_t>(n));
        return;
      }
      c.out.pop_front();
    }
    if (!c.dead && c.out.empty() && c.closeWhenDrained) CloseConn(c, true);
  }

  // The restart after the flash write: every console connection drops, the
  // configuration is the saved one again, and the console refuses new
  // connections for a while.
  void Restart() {
    ++state.restarts;
    shared.LoadSaved();  // unsaved changes are gone after a restart
    for (auto& c : conns) CloseConn(c, true);
    if (cfg.restartRefuseMs > 0 && listenFd >= 0) {
      ::close(listenFd);
      listenFd = -1;
      AddTimer(cfg.restartRefuseMs, [this] { OpenListener(); });
    }
  }

  // ---- TFTP --------------------------------------------------------------
  void SendUdp(const std::string& bytes, const sockaddr_in& to) {
    // Answers leave from port 69 itself, unless the fault asks for another.
    int fd = cfg.answerFromOtherPort && otherFd >= 0 ? otherFd : udpFd;
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  void SendError(uint16_t code, const std::string& text, const sockaddr_in& to, bool bare = false) {
    std::string p;
    Put16(p, kError);
    Put16(p, code);
    if (!bare) {
      p += text;
      p += '\0';
    }
    SendUdp(p, to);
  }

  void SendAck(uint16_t block) {
    int b = block;
    if (std::find(cfg.dropAckBlocks.begin(), cfg.dropAckBlocks.end(), b) != cfg.dropAckBlocks.end() &&
        droppedAcks[b] < cfg.dropAckTimes) {
      ++droppedAcks[b];
      return;
    }
    std::string p;
    Put16(p, kAck);
    Put16(p, block);
    SendUdp(p, tx.peer);
    if (std::find(cfg.duplicateAckBlocks.begin(), cfg.duplicateAckBlocks.end(), b) != cfg.duplicateAckBlocks.end())
      SendUdp(p, tx.peer);
  }

  void SendDataBlock() {
    size_t at = static_cast<size_t>(tx.block - 1) * kBlockSize;
    std::string chunk = at < tx.content.size() ? tx.content.substr(at, kBlockSize) : std::string();
    tx.lastLen = chunk.size();
    std::string p;
    Put16(p, kData);
    Put16(p, tx.block);
    p += chunk;
    SendUdp(p, tx.peer);
  }

  static bool SamePeer(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
  }

  void SendFinalAck() {
    if (!tx.active || !tx.write || tx.finalSent) return;
    tx.finalSent = true;
    SendAck(tx.lastBlock);
    CompleteWrite();
  }

  void CompleteWrite() {
    state.imageReceived = true;
    state.image = tx.data;
    state.dataBlocksStored = tx.stored;
    state.imageChecksumValue = ImageChecksum(tx.data);
    bool match = !expected.empty() && tx.data == expected && tx.data.size() == kImageSize;
    if (match) {
      uint16_t want = cfg.imageChecksum ? *cfg.imageChecksum : ImageChecksum(expected);
      match = state.imageChecksumValue == want;
    }
    state.imageMatchesExpected = match;
    if (match) state.bootRomVersion = "1.04";
    if (!tx.noReboot) Restart();
  }

  void HandleRequest(uint16_t op, const std::string& p, const sockaddr_in& from) {
    std::vector<std::string> f = RequestFields(p);
    if (f.size() < 2) {
      SendError(4, "Illegal TFTP operation", from);
      return;
    }
    const std::string& name = f[0];
    std::string mode = LowerAscii(f[1]);
    if (op == kWrq) {
      if (name != "boot" && name != "boot/no-reboot") {
        SendError(2, "Access violation", from);
        return;
      }
      if (mode != "octet") {
        SendError(4, "Illegal TFTP operation", from);
        return;
      }
      // A repeated request of the transfer that has not started yet gets
      // its acknowledgement again; any other request starts afresh.
      if (tx.active && tx.write && SamePeer(tx.peer, from) && tx.expect == 1) {
        SendAck(0);
        return;
      }
      tx = Transfer{};
      tx.active = true;
      tx.write = true;
      tx.peer = from;
      tx.generation = ++timerSeq;
      tx.noReboot = name == "boot/no-reboot";
      if (cfg.errorAtBlock == 0) {
        SendError(cfg.errorCode, cfg.errorText, from, cfg.errorBare);
        tx.active = false;
        return;
      }
      SendAck(0);  // the first acknowledgement carries block 0
      return;
    }
    // Read request.
    if (name != "config" && name.rfind("config/", 0) != 0) {
      SendError(1, "File not found", from);
      return;
    }
    tx = Transfer{};
    tx.active = true;
    tx.write = false;
    tx.peer = from;
    tx.content = cfg.configText.empty() ? ConfigTextLocked() : cfg.configText;
    bool tsize = false;
    for (size_t i = 2; i + 1 < f.size(); i += 2)
      if (LowerAscii(f[i]) == "tsize") tsize = true;
    if (cfg.configOack && tsize) {
      std::string o;
      Put16(o, kOack);
      o += "tsize";
      o += '\0';
      o += std::to_string(tx.content.size());
      o += '\0';
      tx.block = 0;
      SendUdp(o, from);
      return;
    }
    // Options are ignored: the data answers the request directly.
    tx.block = 1;
    SendDataBlock();
  }

  void HandleData(const std::string& p, const sockaddr_in& from) {
    if (!tx.active || !tx.write || !SamePeer(tx.peer, from)) {
      SendError(5, "Unknown transfer ID", from);
      return;
    }
    uint16_t block = Get16(p, 2);
    size_t len = p.size() - 4;
    if (len > kBlockSize) {
      SendError(4, "Illegal TFTP operation", from);
      return;
    }
    if (block == tx.expect && !tx.lastArrived) {
      // The flash holds the image and nothing more.
      if (tx.data.size() + len > kFlashSize) {
        SendError(3, "Disk full or allocation exceeded", from);
        tx.active = false;
        return;
      }
      if (cfg.errorAtBlock >= 1 && block == cfg.errorAtBlock) {
        SendError(cfg.errorCode, cfg.errorText, from, cfg.errorBare);
        tx.active = false;
        return;
      }
      tx.data.insert(tx.data.end(), p.begin() + 4, p.end());
      ++tx.stored;
      ++tx.expect;
      if (len < kBlockSize) {
        // The last block: the router writes its flash before it answers.
        tx.lastArrived = true;
        tx.lastBlock = block;
        if (cfg.finalAck == FinalAck::kAfterDelay) {
          uint64_t gen = tx.generation;
          AddTimer(cfg.flashWriteMs, [this, gen] {
            if (tx.generation == gen) SendFinalAck();
          });
        } else if (cfg.finalAck == FinalAck::kAfterRetransmissions && cfg.finalAckRetransmissions <= 0) {
          SendFinalAck();
        }
        return;
      }
      SendAck(block);
      return;
    }
    if (static_cast<uint16_t>(block + 1) == tx.expect) {
      // A repeated block: acknowledged again, not stored twice.
      if (tx.lastArrived && block == tx.lastBlock && !tx.finalSent) {
        ++tx.lastRetransmissions;
        if (cfg.finalAck == FinalAck::kAfterRetransmissions &&
            tx.lastRetransmissions >= cfg.finalAckRetransmissions)
          SendFinalAck();
        return;  // busy writing the flash
      }
      SendAck(block);
    }
  }

  void HandleAck(const std::string& p, const sockaddr_in& from) {
    if (!tx.active || tx.write || !SamePeer(tx.peer, from) || p.size() != 4) return;
    uint16_t block = Get16(p, 2);
    if (block == tx.block) {
      if (tx.block > 0 && tx.lastLen < kBlockSize) {
        tx.active = false;  // the last block is acknowledged
        return;
      }
      ++tx.block;
      SendDataBlock();
    } else if (tx.block > 0 && static_cast<uint16_t>(block + 1) == tx.block) {
      SendDataBlock();  // the client missed our block and acknowledges the previous one again
    }
  }

  void ReadUdp(int fd) {
    char buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      std::string p(buf, static_cast<size_t>(n));
      char ip[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
      packets.push_back({Clock::now() - start, ip, ntohs(from.sin_port), p});
      if (cfg.tftpSilent || p.size() < 4) continue;
      uint16_t op = Get16(p, 0);
      switch (op) {
        case kRrq:
        case kWrq: HandleRequest(op, p, from); break;
        case kData: HandleData(p, from); break;
        case kAck: HandleAck(p, from); break;
        case kError:
          if (tx.active && SamePeer(tx.peer, from)) tx.active = false;
          break;
        default: SendError(4, "Illegal TFTP operation", from); break;
      }
    }
  }

  std::string ConfigTextLocked() const {
    std::string text;
    for (const auto& l : ConfigLines(cfg, state)) text += l + "\r\n";
    return text;
  }

  // ---- loop ----------------------------------------------------------------
  void Run() {
    while (!stopping.load()) {
      std::vector<pollfd> fds;
      std::vector<Conn*> polled;
      Clock::time_point next = Clock::now() + milliseconds(1000);
      {
        std::lock_guard<std::mutex> lock(mu);
        fds.push_back({wakeR, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});  // -1 while refusing: ignored
        fds.push_back({udpFd, POLLIN, 0});
        fds.push_back({otherFd, POLLIN, 0});
        for (auto& c : conns) {
          short ev = c.closeWhenDrained ? 0 : POLLIN;
          if (!c.out.empty()) {
            if (c.out.front().due <= Clock::now()) ev |= POLLOUT;
            else next = std::min(next, c.out.front().due);
          }
          fds.push_back({c.fd, ev, 0});
          polled.push_back(&c);
        }
        for (auto& t : timers) next = std::min(next, t.due);
      }
      auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count() + 1;
      ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));

      std::lock_guard<std::mutex> lock(mu);
      if (fds[0].revents) {
        char drain[64];
        while (::read(wakeR, drain, sizeof drain) > 0) {}
      }
      // Phases: new connections, datagrams, console input, due timers,
      // due output; then closed connections are forgotten.
      if (listenFd >= 0 && fds[1].fd == listenFd && fds[1].revents) Accept();
      if (fds[2].revents) ReadUdp(udpFd);
      if (fds[3].fd >= 0 && fds[3].revents) ReadUdp(otherFd);
      for (size_t i = 0; i < polled.size(); ++i) {
        Conn& c = *polled[i];
        if (!c.dead && (fds[4 + i].revents & (POLLIN | POLLHUP | POLLERR))) ReadConn(c);
      }
      auto now = Clock::now();
      std::vector<Timer> due;
      for (auto it = timers.begin(); it != timers.end();) {
        if (it->due <= now) {
          due.push_back(std::move(*it));
          it = timers.erase(it);
        } else {
          ++it;
        }
      }
      std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      for (auto& t : due) t.fn();
      now = Clock::now();
      for (auto& c : conns) FlushConn(c, now);
      conns.remove_if([](const Conn& c) { return c.dead; });
      changed.notify_all();
    }
  }
};

Simulator::Simulator(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() { Stop(); }

std::string Simulator::Start(const std::string& address) {
  Impl& d = *impl_;
  if (d.running) return "already running";
  if (::inet_pton(AF_INET, address.c_str(), &d.addr) != 1) return "not a dotted IPv4 address: " + address;
  if (d.expected.empty()) {
    if (!d.cfg.expectedImage.empty()) {
      d.expected = d.cfg.expectedImage;
    } else if (!d.cfg.expectedImagePath.empty()) {
      std::ifstream in(d.cfg.expectedImagePath, std::ios::binary);
      if (!in) return "cannot read the expected image " + d.cfg.expectedImagePath;
      d.expected.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  d.consolePort = d.cfg.consolePort;
  std::string err = d.OpenListener();
  if (err.empty()) err = d.OpenUdp(d.udpFd, d.cfg.tftpPort, &d.tftpPort);
  if (err.empty() && d.cfg.answerFromOtherPort) err = d.OpenUdp(d.otherFd, 0, nullptr);
  int pipefd[2];
  if (err.empty()) {
    if (::pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) {
      err = Errno("pipe");
    } else {
      d.wakeR = pipefd[0];
      d.wakeW = pipefd[1];
    }
  }
  if (!err.empty()) {
    d.CloseAll();
    return err;
  }
  d.start = Clock::now();
  d.stopping = false;
  d.running = true;
  d.thread = std::thread([&d] { d.Run(); });
  return "";
}

void Simulator::Stop() {
  Impl& d = *impl_;
  if (!d.running) return;
  d.stopping = true;
  char b = 1;
  if (::write(d.wakeW, &b, 1) < 0) {}
  d.thread.join();
  std::lock_guard<std::mutex> lock(d.mu);
  for (auto& c : d.conns) d.CloseConn(c, true);
  d.CloseAll();
  d.running = false;
}

uint16_t Simulator::ConsolePort() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->consolePort;
}

uint16_t Simulator::TftpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->tftpPort;
}

std::vector<ConsoleConnection> Simulator::Connections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->records;
}

std::string Simulator::ConsoleReceived() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::string all;
  for (const auto& r : impl_->records) all += r.received;
  return all;
}

std::vector<TftpPacket> Simulator::TftpPackets() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->packets;
}

SimState Simulator::State() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state;
}

std::string Simulator::ConfigText() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->ConfigTextLocked();
}

bool Simulator::WaitFor(const std::function<bool(const SimState&)>& pred, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->changed.wait_for(lock, limit, [&] { return pred(impl_->state); });
}

}  // namespace sim
