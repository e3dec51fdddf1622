#pragma once
// The router's TFTP service on UDP: the write of "boot" into the flash
// (then the restart), the read of "config", and the TFTP faults of
// SimConfig. One transfer at a time. Driven by the simulator's serving loop
// with the router's mutex held.

#include <netinet/in.h>
#include <poll.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/router_state.h"
#include "sim/tftp_protocol.h"

namespace sim {

class TftpService {
 public:
  // restart runs when a write of "boot" (not "boot/no-reboot") completes.
  TftpService(RouterState& router, std::function<void()> restart)
      : router_(router), restart_(std::move(restart)) {}
  ~TftpService() { CloseAll(); }
  TftpService(const TftpService&) = delete;
  TftpService& operator=(const TftpService&) = delete;

  // Binds addr:port (0: any free port), and the other port the answers
  // leave from if the fault asks for it. "" or the reason.
  std::string Open(in_addr addr, uint16_t port);
  uint16_t port() const { return port_; }

  // Adds its sockets to the poll set; Read takes the entries it added.
  void Prepare(std::vector<pollfd>& fds) const;
  void Read(const pollfd* fds);

  void CloseAll();

 private:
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

  std::string Bind(int& fd, in_addr addr, uint16_t port, uint16_t* bound);
  void ReadSocket(int fd);
  void SendUdp(const std::string& bytes, const sockaddr_in& to);
  void SendError(TftpError error, const sockaddr_in& to);
  void SendFault(const sockaddr_in& to);  // the error fault of SimConfig
  void SendErrorPacket(uint16_t code, const std::string& text, const sockaddr_in& to, bool bare);
  void SendAck(uint16_t block);
  // The hostile mode's datagrams before the acknowledgement of block;
  // false when the acknowledgement itself must not go out.
  bool Hostile(uint16_t block);
  void SendRaw(int fd, const std::string& bytes, const sockaddr_in& to);
  void SendDataBlock();
  void SendFinalAck();
  void CompleteWrite();
  void HandleRequest(uint16_t op, const std::string& p, const sockaddr_in& from);
  void HandleData(const std::string& p, const sockaddr_in& from);
  void HandleAck(const std::string& p, const sockaddr_in& from);

  RouterState& router_;
  std::function<void()> restart_;
  int udpFd_ = -1;
  int otherFd_ = -1;
  int altFd_ = -1;    // port 69 of tftpOtherAddress (kAckFromOtherAddress)
  bool hostileOnceDone_ = false;
  uint32_t junkSeed_ = 0x1F2E3D4C;
  uint16_t port_ = 0;
  Transfer tx_;
  uint64_t generations_ = 0;
  std::map<int, int> droppedAcks_;
};

}  // namespace sim
