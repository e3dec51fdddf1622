// The transfer engine's receive path: arbitrary datagrams, from the
// router's service port and from elsewhere, into a write (or read) transfer
// in every state, through a test endpoint that plays the network: it keeps
// what the engine sends and delivers datagrams through the endpoint's own
// acceptance rules (port 69 of the router's address only; longer than 1024
// bytes: a failed receive).
//
// Input: byte 0 chooses the transfer (write of "boot", with or without
// "/no-reboot", or read of "config"); then events, each one byte and its
// operands:
//   0 datagram: source (1 byte: peer, peer's other port, other address),
//     length (2 bytes, beyond the input: zeros), bytes
//   1 the acknowledgement of the last block the engine sent (from the peer)
//   2 the acknowledgement of a later block (1 byte: how much later)
//   3 the transfer timer fires
//   4 the endpoint reports a socket failure
//   5 a data block the read waits for (1 byte: its length / 2)
//   6 a datagram of 65507 bytes from the given source (1 byte)
// The engine steps after every event (as its owner posts a step per message).
//
// Checked: the engine sends only blocks of the image, each as the image
// holds it, never a block before the one before it was acknowledged by the
// peer, and ends a write in success only after the peer acknowledged block
// 257 (after its acknowledgement of block 256); peer error texts are at most 512 bytes and hold no NUL; state,
// sub-state and progress stay in range; whatever the state, a failure ends
// the transfer and closes the endpoint.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/message_queue.h"
#include "transfer/image_store.h"
#include "transfer/tftp_mng.h"

#include "fuzz_check.h"

namespace {

const std::string kRouter = "192.0.2.1";

struct Sent {
  std::vector<std::uint8_t> bytes;
};

class FuzzEndpoint final : public CUdpMng {
 public:
  ErrorCode SendPacket(const std::string& host, const void* bytes, int length) override {
    Check(host == kRouter);
    Check(length >= 4 && static_cast<std::size_t>(length) <= TFTP_BUFFER_SIZE);
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    sent.push_back({std::vector<std::uint8_t>(b, b + length)});
    return 0;
  }
  void Deliver(const std::uint8_t* bytes, int length, const std::string& address, std::uint16_t port) {
    if (length > UDP_BUFFER_SIZE) {
      ReceiveFailed();
      return;
    }
    Accept(bytes, length, address, port);
  }
  std::vector<Sent> sent;
};

class Owner final : public platform::Window {
 public:
  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    if (engine == nullptr) return 0;
    if (msg == WM_UDP_NOTIFY && wParam == UDP_NOTIFY_FAILURE) engine->Fail(static_cast<ErrorCode>(lParam));
    if (msg == platform::WM_TIMER && wParam == TIMER_ID_TRANSFER) engine->OnTimerExpired();
    return 0;
  }
  CTftpMng* engine = nullptr;
};

struct World {
  platform::VirtualClock clock;
  Owner owner;
  std::string localFile;
  World() {
    platform::MessageQueue::Current().SetClock(&clock);
    char pattern[] = "/tmp/fuzz_tftp_datagram.XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    localFile = pattern;
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

std::vector<std::uint8_t> Packet(std::uint16_t op, std::uint16_t field, std::size_t extra = 0, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(op >> 8), static_cast<std::uint8_t>(op),
                                 static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field)};
  p.resize(4 + extra, fill);
  return p;
}

class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool More() const { return at_ < n_; }
  std::uint8_t Byte() { return at_ < n_ ? d_[at_++] : 0; }
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count, 0);
    std::size_t have = std::min(count, n_ - at_);
    if (have > 0) std::memcpy(out.data(), d_ + at_, have);
    at_ += have;
    return out;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = TheWorld();
  Reader in(data, size);
  const std::uint8_t choice = in.Byte() % 3;

  auto endpointOwned = std::make_unique<FuzzEndpoint>();
  FuzzEndpoint& endpoint = *endpointOwned;
  CTftpMng engine(std::move(endpointOwned));
  w.owner.engine = &engine;
  engine.SetLocalFilePath(w.localFile);

  TransferRequest request;
  request.direction = choice == 2 ? TRANSFER_READ : TRANSFER_WRITE;
  request.fileKind = choice == 2 ? FILE_CONFIG : FILE_BOOT;
  request.host = kRouter;
  request.noReboot = choice == 1 ? 1 : 0;
  Check(engine.StartTransfer(request, &w.owner) == 0);
  const bool write = request.direction == TRANSFER_WRITE;

  // What the peer (port 69 of the router's address) acknowledged, and what
  // the engine sent.
  std::vector<bool> ackedByPeer(65536, false);
  int highestDataSent = 0;
  bool finalAckedAfterLastSent = false;
  bool lastSent = false;
  std::size_t checkedSends = 0;
  std::uint16_t lastAckSent = 0;

  auto deliver = [&](const std::vector<std::uint8_t>& p, int source) {
    std::string address = source == 2 ? std::string("192.0.2.2") : kRouter;
    std::uint16_t port = source == 1 ? 1069 : TFTP_PORT;
    if (source == 0 && p.size() == 4 && U16(p.data()) == TFTP_OP_ACK) {
      ackedByPeer[U16(p.data() + 2)] = true;
      // The final acknowledgement counts once the peer has acknowledged
      // block 256: from then on the engine's next read is the answer to
      // block 257, whether the datagram came just before or just after the
      // block left (a socket cannot tell the engine which). Earlier ones
      // are answers to other blocks and must be dropped.
      if (U16(p.data() + 2) == IMAGE_TABLE_SIZE && (lastSent || ackedByPeer[IMAGE_TABLE_SIZE - 1]))
        finalAckedAfterLastSent = true;
    }
    endpoint.Deliver(p.data(), static_cast<int>(p.size()), address, port);
  };

  auto checkSends = [&] {
    for (; checkedSends < endpoint.sent.size(); ++checkedSends) {
      const std::vector<std::uint8_t>& p = endpoint.sent[checkedSends].bytes;
      const std::uint16_t op = U16(p.data());
      if (write) {
        Check(op == TFTP_OP_WRQ || op == TFTP_OP_DATA);
        if (op != TFTP_OP_DATA) continue;
        const int block = U16(p.data() + 2);
        // Only blocks of the image, each as the image holds it.
        Check(block >= 1 && block <= static_cast<int>(IMAGE_TABLE_SIZE));
        const DataBlock& b = *ImageBlockTable[static_cast<std::size_t>(block - 1)];
        Check(p.size() == 4 + static_cast<std::size_t>(b.length));
        Check(std::memcmp(p.data() + 4, b.data, static_cast<std::size_t>(b.length)) == 0);
        // No block skipped: a new block only after the one before it was
        // acknowledged by the peer.
        if (block > highestDataSent) {
          Check(block == highestDataSent + 1);
          Check(ackedByPeer[static_cast<std::size_t>(block - 1)]);
          highestDataSent = block;
        }
        if (block == static_cast<int>(IMAGE_TABLE_SIZE)) lastSent = true;
      } else {
        Check(op == TFTP_OP_RRQ || op == TFTP_OP_ACK || op == TFTP_OP_ERROR);
        if (op == TFTP_OP_ACK) lastAckSent = U16(p.data() + 2);
      }
    }
  };

  auto step = [&] {
    engine.Step();
    checkSends();
    const int state = engine.GetState();
    Check(state >= TS_IDLE && state <= TS_CLOSE);
    Check(engine.GetSubState() >= SUB_NONE && engine.GetSubState() <= SUB_SEND_ERROR);
    Check(engine.GetProgress() >= 0 && engine.GetProgress() <= 100);
    const std::string& text = engine.GetPeerErrorText();
    Check(text.size() <= static_cast<std::size_t>(TFTP_BLOCK_SIZE));
    Check(text.find('\0') == std::string::npos);
    if (state == TS_DONE && engine.GetErrorCode() == 0 && write) Check(finalAckedAfterLastSent);
  };

  // Open, prepare, and the request.
  for (int i = 0; i < 3; ++i) step();

  for (int events = 0; in.More() && events < 2000; ++events) {
    switch (in.Byte() % 7) {
      case 0: {
        const int source = in.Byte() % 3;
        std::size_t length = (static_cast<std::size_t>(in.Byte()) << 8) | in.Byte();
        length %= 1100;
        deliver(in.Bytes(length), source);
        break;
      }
      case 1: {
        std::uint16_t block = 0;
        if (write) {
          // The last block the engine sent (0: the request).
          for (auto it = endpoint.sent.rbegin(); it != endpoint.sent.rend(); ++it)
            if (U16(it->bytes.data()) == TFTP_OP_DATA) {
              block = U16(it->bytes.data() + 2);
              break;
            }
        }
        deliver(Packet(TFTP_OP_ACK, block), 0);
        break;
      }
      case 2:
        deliver(Packet(TFTP_OP_ACK, static_cast<std::uint16_t>(highestDataSent + 1 + in.Byte())), 0);
        break;
      case 3:
        engine.OnTimerExpired();
        break;
      case 4:
        w.owner.SendMessage(WM_UDP_NOTIFY, UDP_NOTIFY_FAILURE, ERR_UDP_DEVICE);
        break;
      case 5: {
        const std::size_t length = std::min<std::size_t>(2u * in.Byte() + (in.Byte() & 1), TFTP_BLOCK_SIZE);
        deliver(Packet(TFTP_OP_DATA, static_cast<std::uint16_t>(lastAckSent + 1), length, 0x5A), 0);
        break;
      }
      case 6:
        deliver(std::vector<std::uint8_t>(65507, 0), in.Byte() % 3);
        break;
    }
    step();
    if (engine.GetState() == TS_IDLE) break;
  }
  // Whatever state it is in, the transfer can be ended and its resources go.
  engine.Fail(ERR_UDP_DEVICE);
  for (int i = 0; i < 5 && engine.GetState() != TS_IDLE; ++i) step();
  Check(engine.GetState() == TS_IDLE);
  Check(!engine.SocketOpen());
  w.owner.engine = nullptr;
  return 0;
}
