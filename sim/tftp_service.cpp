#include "sim/tftp_service.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

constexpr size_t kImageSize = 131072;
constexpr size_t kFlashSize = 4 * kImageSize;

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

bool SamePeer(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

namespace {

std::string Packet(uint16_t op, uint16_t field, size_t length, char fill) {
  std::string p;
  Put16(p, op);
  Put16(p, field);
  if (length < p.size()) return p.substr(0, length);
  p.resize(length, fill);
  return p;
}

}  // namespace

std::string TftpService::Open(in_addr addr, uint16_t port) {
  const SimConfig& cfg = router_.cfg;
  std::string err = Bind(udpFd_, addr, port, &port_);
  if (err.empty() && (cfg.answerFromOtherPort || cfg.tftpHostile == TftpHostile::kJunk))
    err = Bind(otherFd_, addr, 0, nullptr);
  if (err.empty() && cfg.tftpHostile == TftpHostile::kAckFromOtherAddress) {
    in_addr other{};
    if (::inet_pton(AF_INET, cfg.tftpOtherAddress.c_str(), &other) != 1)
      return "not a dotted IPv4 address: " + cfg.tftpOtherAddress;
    err = Bind(altFd_, other, port_, nullptr);
  }
  return err;
}

std::string TftpService::Bind(int& fd, in_addr addr, uint16_t port, uint16_t* bound) {
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    std::string err = std::string("tftp port: ") + std::strerror(errno);
    ::close(fd);
    fd = -1;
    return err;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  if (bound) *bound = ntohs(sa.sin_port);
  return "";
}

void TftpService::CloseAll() {
  for (int* fd : {&udpFd_, &otherFd_, &altFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void TftpService::Prepare(std::vector<pollfd>& fds) const {
  fds.push_back({udpFd_, POLLIN, 0});
  fds.push_back({otherFd_, POLLIN, 0});  // -1 unless answers leave from another port
}

void TftpService::Read(const pollfd* fds) {
  if (fds[0].revents) ReadSocket(udpFd_);
  if (fds[1].fd >= 0 && fds[1].revents) ReadSocket(otherFd_);
}

void TftpService::SendUdp(const std::string& bytes, const sockaddr_in& to) {
  // Answers leave from port 69 itself, unless the fault asks for another
  // port or another address.
  int fd = router_.cfg.answerFromOtherPort && otherFd_ >= 0 ? otherFd_ : udpFd_;
  if (altFd_ >= 0) fd = altFd_;
  SendRaw(fd, bytes, to);
}

void TftpService::SendRaw(int fd, const std::string& bytes, const sockaddr_in& to) {
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool TftpService::Hostile(uint16_t block) {
  const SimConfig& cfg = router_.cfg;
  if (cfg.tftpHostile == TftpHostile::kNone || block < cfg.tftpHostileAtBlock) return true;
  const sockaddr_in& to = tx_.peer;
  switch (cfg.tftpHostile) {
    case TftpHostile::kJunk: {
      // From port 69: nothing the client waits for (requests, option
      // acknowledgements, unknown opcodes, packets cut short); from another
      // port: anything, acknowledgements of this block and the last included.
      const uint16_t ops[] = {0, 1, 2, 6, 7, 0xFFFF};
      for (int i = 0; i < 6; ++i) {
        junkSeed_ = junkSeed_ * 1103515245u + 12345u;
        size_t length = (junkSeed_ >> 8) % 600;
        SendRaw(udpFd_, Packet(ops[i], static_cast<uint16_t>(junkSeed_), length, static_cast<char>(junkSeed_ >> 3)), to);
      }
      SendRaw(udpFd_, Packet(kTftpAck, block, 3, 0), to);
      SendRaw(udpFd_, Packet(kTftpError, 0, 4, 0), to);
      for (uint16_t b : {block, static_cast<uint16_t>(block + 1), static_cast<uint16_t>(257)})
        SendRaw(otherFd_, Packet(kTftpAck, b, 4, 0), to);
      SendRaw(otherFd_, Packet(kTftpError, 0, 20, 'x'), to);
      return true;
    }
    case TftpHostile::kOddLengths:
      if (hostileOnceDone_) return true;
      hostileOnceDone_ = true;
      for (size_t length = 0; length <= 1024; ++length) {
        SendRaw(udpFd_, Packet(kTftpData, static_cast<uint16_t>(block + 1), length, 'd'), to);
        if (length != 4) SendRaw(udpFd_, Packet(kTftpAck, block, length, 0), to);
        if (length <= 4 || length > 516) SendRaw(udpFd_, Packet(kTftpError, 0, length, 'e'), to);
      }
      return true;
    case TftpHostile::kOversized:
      if (hostileOnceDone_) return true;
      hostileOnceDone_ = true;
      SendRaw(udpFd_, Packet(kTftpData, static_cast<uint16_t>(block + 1), 1025, 'd'), to);
      SendRaw(udpFd_, Packet(kTftpAck, block, 65507, 0), to);
      SendRaw(udpFd_, Packet(kTftpError, 0, 65507, 'e'), to);
      return true;
    case TftpHostile::kErrorWithoutNul:
      SendRaw(udpFd_, Packet(kTftpError, 0, 4 + kTftpBlockSize, 'E'), to);
      return false;
    case TftpHostile::kFutureAcks:
      for (uint16_t b : {static_cast<uint16_t>(block + 1), static_cast<uint16_t>(block + 2), static_cast<uint16_t>(257)})
        SendRaw(udpFd_, Packet(kTftpAck, b, 4, 0), to);
      return false;
    case TftpHostile::kAckStorm: {
      const std::string previous = Packet(kTftpAck, static_cast<uint16_t>(block - 1), 4, 0);
      const std::string ack = Packet(kTftpAck, block, 4, 0);
      for (int i = 0; i < 5; ++i) SendRaw(udpFd_, previous, to);
      for (int i = 0; i < 19; ++i) SendRaw(udpFd_, ack, to);
      return true;  // the 20th
    }
    case TftpHostile::kAckFromOtherAddress:
    case TftpHostile::kNone:
      return true;
  }
  return true;
}

void TftpService::SendErrorPacket(uint16_t code, const std::string& text, const sockaddr_in& to, bool bare) {
  std::string p;
  Put16(p, kTftpError);
  Put16(p, code);
  if (!bare) {
    p += text;
    p += '\0';
  }
  SendUdp(p, to);
}

void TftpService::SendError(TftpError error, const sockaddr_in& to) {
  SendErrorPacket(static_cast<uint16_t>(error), TftpErrorText(error), to, false);
}

void TftpService::SendFault(const sockaddr_in& to) {
  const SimConfig& cfg = router_.cfg;
  SendErrorPacket(cfg.errorCode, cfg.errorText, to, cfg.errorBare);
}

void TftpService::SendAck(uint16_t block) {
  const SimConfig& cfg = router_.cfg;
  int b = block;
  if (Contains(cfg.dropAckBlocks, b) && droppedAcks_[b] < cfg.dropAckTimes) {
    ++droppedAcks_[b];
    return;
  }
  if (!Hostile(block)) return;
  std::string p;
  Put16(p, kTftpAck);
  Put16(p, block);
  SendUdp(p, tx_.peer);
  if (Contains(cfg.duplicateAckBlocks, b)) SendUdp(p, tx_.peer);
}

void TftpService::SendDataBlock() {
  size_t at = static_cast<size_t>(tx_.block - 1) * kTftpBlockSize;
  std::string chunk = at < tx_.content.size() ? tx_.content.substr(at, kTftpBlockSize) : std::string();
  tx_.lastLen = chunk.size();
  std::string p;
  Put16(p, kTftpData);
  Put16(p, tx_.block);
  p += chunk;
  SendUdp(p, tx_.peer);
}

void TftpService::SendFinalAck() {
  if (!tx_.active || !tx_.write || tx_.finalSent) return;
  tx_.finalSent = true;
  SendAck(tx_.lastBlock);
  CompleteWrite();
}

void TftpService::CompleteWrite() {
  SimState& state = router_.state;
  const std::vector<uint8_t>& expected = router_.expected;
  state.imageReceived = true;
  state.image = tx_.data;
  state.dataBlocksStored = tx_.stored;
  state.imageChecksumValue = ImageChecksum(tx_.data);
  bool match = !expected.empty() && tx_.data == expected && tx_.data.size() == kImageSize;
  if (match) {
    uint16_t want = router_.cfg.imageChecksum ? *router_.cfg.imageChecksum : ImageChecksum(expected);
    match = state.imageChecksumValue == want;
  }
  state.imageMatchesExpected = match;
  if (match) state.bootRomVersion = "1.04";
  if (!tx_.noReboot) restart_();
}

void TftpService::HandleRequest(uint16_t op, const std::string& p, const sockaddr_in& from) {
  const SimConfig& cfg = router_.cfg;
  std::vector<std::string> f = RequestFields(p);
  if (f.size() < 2) {
    SendError(TftpError::kIllegalOperation, from);
    return;
  }
  const std::string& name = f[0];
  std::string mode = LowerAscii(f[1]);
  if (op == kTftpWrq) {
    if (name != "boot" && name != "boot/no-reboot") {
      SendError(TftpError::kAccessViolation, from);
      return;
    }
    if (mode != "octet") {
      SendError(TftpError::kIllegalOperation, from);
      return;
    }
    // A repeated request of the transfer that has not started yet gets
    // its acknowledgement again; any other request starts afresh.
    if (tx_.active && tx_.write && SamePeer(tx_.peer, from) && tx_.expect == 1) {
      SendAck(0);
      return;
    }
    tx_ = Transfer{};
    tx_.active = true;
    tx_.write = true;
    tx_.peer = from;
    tx_.generation = ++generations_;
    tx_.noReboot = name == "boot/no-reboot";
    if (cfg.errorAtBlock == 0) {
      SendFault(from);
      tx_.active = false;
      return;
    }
    SendAck(0);  // the first acknowledgement carries block 0
    return;
  }
  // Read request.
  if (name != "config" && name.rfind("config/", 0) != 0) {
    SendError(TftpError::kFileNotFound, from);
    return;
  }
  tx_ = Transfer{};
  tx_.active = true;
  tx_.write = false;
  tx_.peer = from;
  tx_.content = cfg.configText.empty() ? router_.ConfigText() : cfg.configText;
  bool tsize = false;
  for (size_t i = 2; i + 1 < f.size(); i += 2)
    if (LowerAscii(f[i]) == "tsize") tsize = true;
  if (cfg.configOack && tsize) {
    std::string o;
    Put16(o, kTftpOack);
    o += "tsize";
    o += '\0';
    o += std::to_string(tx_.content.size());
    o += '\0';
    tx_.block = 0;
    SendUdp(o, from);
    return;
  }
  // Options are ignored: the data answers the request directly.
  tx_.block = 1;
  SendDataBlock();
}

void TftpService::HandleData(const std::string& p, const sockaddr_in& from) {
  const SimConfig& cfg = router_.cfg;
  if (!tx_.active || !tx_.write || !SamePeer(tx_.peer, from)) {
    SendError(TftpError::kUnknownTransferId, from);
    return;
  }
  uint16_t block = Get16(p, 2);
  size_t len = p.size() - 4;
  if (len > kTftpBlockSize) {
    SendError(TftpError::kIllegalOperation, from);
    return;
  }
  if (block == tx_.expect && !tx_.lastArrived) {
    // The flash holds the image and nothing more.
    if (tx_.data.size() + len > kFlashSize) {
      SendError(TftpError::kDiskFull, from);
      tx_.active = false;
      return;
    }
    if (cfg.errorAtBlock >= 1 && block == cfg.errorAtBlock) {
      SendFault(from);
      tx_.active = false;
      return;
    }
    tx_.data.insert(tx_.data.end(), p.begin() + 4, p.end());
    ++tx_.stored;
    ++tx_.expect;
    if (len < kTftpBlockSize) {
      // The last block: the router writes its flash before it answers.
      tx_.lastArrived = true;
      tx_.lastBlock = block;
      if (cfg.finalAck == FinalAck::kAfterDelay) {
        uint64_t gen = tx_.generation;
        router_.timers.Add(cfg.flashWriteMs, [this, gen] {
          if (tx_.generation == gen) SendFinalAck();
        });
      } else if (cfg.finalAck == FinalAck::kAfterRetransmissions && cfg.finalAckRetransmissions <= 0) {
        SendFinalAck();
      }
      return;
    }
    SendAck(block);
    return;
  }
  if (static_cast<uint16_t>(block + 1) == tx_.expect) {
    // A repeated block: acknowledged again, not stored twice.
    if (tx_.lastArrived && block == tx_.lastBlock && !tx_.finalSent) {
      ++tx_.lastRetransmissions;
      if (cfg.finalAck == FinalAck::kAfterRetransmissions &&
          tx_.lastRetransmissions >= cfg.finalAckRetransmissions)
        SendFinalAck();
      return;  // busy writing the flash
    }
    SendAck(block);
  }
}

void TftpService::HandleAck(const std::string& p, const sockaddr_in& from) {
  if (!tx_.active || tx_.write || !SamePeer(tx_.peer, from) || p.size() != 4) return;
  uint16_t block = Get16(p, 2);
  if (block == tx_.block) {
    if (tx_.block > 0 && tx_.lastLen < kTftpBlockSize) {
      tx_.active = false;  // the last block is acknowledged
      return;
    }
    ++tx_.block;
    SendDataBlock();
  } else if (tx_.block > 0 && static_cast<uint16_t>(block + 1) == tx_.block) {
    SendDataBlock();  // the client missed our block and acknowledges the previous one again
  }
}

void TftpService::ReadSocket(int fd) {
  char buf[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    std::string p(buf, static_cast<size_t>(n));
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    router_.packets.push_back({Clock::now() - router_.start, ip, ntohs(from.sin_port), p});
    ++router_.state.tftpPacketsReceived;
    if (router_.cfg.tftpSilent || p.size() < 4) continue;
    uint16_t op = Get16(p, 0);
    switch (op) {
      case kTftpRrq:
      case kTftpWrq: HandleRequest(op, p, from); break;
      case kTftpData: HandleData(p, from); break;
      case kTftpAck: HandleAck(p, from); break;
      case kTftpError:
        if (tx_.active && SamePeer(tx_.peer, from)) tx_.active = false;
        break;
      default: SendError(TftpError::kIllegalOperation, from); break;
    }
  }
}

}  // namespace sim
