#pragma once
// The client side of a TFTP transfer with the router's TFTP service.
//
// The engine does no waiting of its own. Its owner window drives it: after
// StartTransfer it posts WM_TRANSFER_STEP to itself, calls Step once per such
// message, and posts again while GetState() is not TS_IDLE. Time-outs come
// from timer TIMER_ID_TRANSFER that the engine arms on the owner window (the
// owner forwards it to OnTimerExpired); datagrams come from the engine's UDP
// endpoint, which it polls. A WM_UDP_NOTIFY the owner receives goes to Fail.
//
// How the router differs from a textbook TFTP server, and what this engine
// therefore does:
//   - every packet goes to port 69 of the router, and only answers from port
//     69 of the same address count; the engine never follows a new port;
//   - blocks are always 512 bytes, no block-size option is sent, and an
//     option acknowledgement is dropped like any unexpected datagram;
//   - only the packet waited for is answered; duplicates and strays are
//     dropped silently, without an error packet.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/errors.h"
#include "platform/async_socket.h"
#include "platform/message_queue.h"
#include "transfer/data_block.h"
#include "transfer/tftp_packet.h"
#include "transfer/udp_mng.h"

// Posted by the owner to itself, once per step.
constexpr unsigned WM_TRANSFER_STEP = platform::WM_USER + 0x0B;  // 0x40B

// The owner's timer that limits each wait for the router's answer.
constexpr unsigned TIMER_ID_TRANSFER = 1;

inline constexpr std::uint16_t TFTP_PORT = 69;
// Retransmissions of one packet before the router is given up.
inline constexpr int MAX_RETRIES = 15;
inline constexpr unsigned PACKET_TIMEOUT_MS = 5000;
// Further wait for the last block's acknowledgement while the router writes
// its flash memory.
inline constexpr unsigned LAST_ACK_WAIT_MS = 180000;
// Most data blocks a read transfer keeps (the block number does not wrap).
inline constexpr std::uint32_t MAX_RECEIVED_BLOCKS = 65535;

enum : std::int16_t { TRANSFER_WRITE = 0, TRANSFER_READ = 1 };
enum : std::int16_t { FILE_CONFIG = 0, FILE_BOOT = 1 };

// Top-level states; they also index the owner's status texts.
enum TransferState : std::int16_t {
  TS_IDLE = 0,
  TS_OPEN = 1,
  TS_PREPARE = 2,
  TS_WAIT_PEER = 3,
  TS_SENDING = 4,
  TS_RECEIVING = 5,
  TS_FLASH_WRITE = 6,
  TS_FAILED = 7,
  TS_DONE = 8,
  TS_CLOSE = 9,
};

// States inside the data phase.
enum TransferSubState : std::int16_t {
  SUB_NONE = 0,
  SUB_SEND_REQUEST = 1,
  SUB_SEND_DATA = 2,
  SUB_WAIT_ACK = 3,
  SUB_SEND_ACK = 4,
  SUB_WAIT_DATA = 5,
  SUB_RESEND = 6,
  SUB_WAIT_LAST_ACK = 7,
  SUB_SEND_ERROR = 8,
};

struct TransferRequest {
  std::int16_t direction = TRANSFER_WRITE;
  std::int16_t fileKind = FILE_BOOT;
  std::string host;        // router address, dotted-decimal text
  std::string nameSuffix;  // "config" only: put after "config" and a "/"
  std::int32_t noReboot = 0;  // nonzero: the file name is "boot/no-reboot"
};

class CTftpMng : public platform::AsyncSocket {
 public:
  // Where the blocks of a read transfer come from. Allocate returns nullptr
  // when no memory is left; Release takes back what Allocate gave.
  struct BlockAllocator {
    std::function<DataBlock*()> allocate;
    std::function<void(DataBlock*)> release;
  };

  // Creates the engine's UDP endpoint (not opened yet).
  CTftpMng();
  // With an endpoint of the caller's (a test endpoint that plays the network).
  explicit CTftpMng(std::unique_ptr<CUdpMng> endpoint);
  // Releases any received blocks; deleting the endpoint closes its socket.
  ~CTftpMng() override;

  // ERR_UDP_OPEN, changing nothing, while the endpoint's socket is held by a
  // transfer (from the TS_OPEN step to the TS_CLOSE step). Otherwise copies
  // the request, resets the counters and the error code, and goes to
  // TS_OPEN; nothing is sent before the next Step.
  ErrorCode StartTransfer(const TransferRequest& request, platform::Window* owner);

  // One transition; 0 when the step went well. Callers look at the state.
  ErrorCode Step();

  std::int16_t GetState() const { return m_state; }
  std::int16_t GetSubState() const { return m_subState; }
  ErrorCode GetErrorCode() const { return m_errorCode; }
  // Per cent of the bytes acknowledged (write) or, once done, received (read).
  std::int16_t GetProgress() const;
  // The router's text from the error packet that ended the transfer with
  // ERR_PEER_ERROR (code page 932 bytes; only bytes that arrived).
  const std::string& GetPeerErrorText() const { return m_peerErrorText; }

  // True when Step would change nothing until a datagram arrives or the
  // transfer timer fires: the owner may wait for the queue instead of
  // stepping again at once.
  bool IsWaiting() const;

  // Timer TIMER_ID_TRANSFER fired: note it, and disarm.
  void OnTimerExpired();
  // Ends the transfer with `code`, whatever the state: TS_FAILED now, and
  // still after the next Step (then TS_DONE, TS_CLOSE, TS_IDLE).
  void Fail(ErrorCode code);

  // Checksum of the countermeasure image store.
  std::uint32_t CalcImageChecksum() const;

  // Read direction: where the received file is saved.
  void SetLocalFilePath(const std::string& path) { m_localFilePath = path; }
  void SetNameSuffix(const std::string& suffix) { m_nameSuffix = suffix; }
  // Replaces how received blocks are allocated (empty functions: the heap).
  void SetBlockAllocator(BlockAllocator allocator);

  CUdpMng& Endpoint() { return *m_endpoint; }
  bool SocketOpen() const { return m_socketOpen; }

 private:
  // States of Step.
  ErrorCode StepOpen();
  ErrorCode StepPrepare();
  ErrorCode StepDone();
  void StepClose();

  // Sub-states of the write machine.
  ErrorCode WriteMachine();
  ErrorCode SendRequest(std::int16_t waitSubState);
  ErrorCode SendData();
  ErrorCode WaitAck();
  ErrorCode WaitAckTimedOut();
  ErrorCode WaitLastAck();

  // Sub-states of the read machine.
  ErrorCode ReadMachine();
  ErrorCode SendAck();
  ErrorCode WaitData();
  ErrorCode SendError();

  // Sends the kept send buffer again and waits once more.
  ErrorCode Resend(std::int16_t waitSubState);
  ErrorCode Send();
  // Takes the held datagram into the receive buffer and classifies it.
  TftpPacketKind ReceivePacket();
  bool StoreBlock();
  ErrorCode SaveReceivedFile();
  void ReleaseBlocks();

  void Arm(unsigned ms);
  void Disarm();

  platform::Window* m_owner = nullptr;
  bool m_timedOut = false;
  unsigned m_timerId = 0;
  std::string m_host;
  bool m_socketOpen = false;
  std::int16_t m_direction = TRANSFER_WRITE;
  std::int16_t m_fileKind = FILE_BOOT;
  std::int16_t m_state = TS_IDLE;
  std::int16_t m_subState = SUB_NONE;
  std::uint32_t m_sendLength = 0;
  std::uint32_t m_receiveLength = 0;
  ErrorCode m_errorCode = 0;
  std::int16_t m_retries = 0;
  std::string m_localFilePath;
  std::string m_nameSuffix;
  std::uint32_t m_total = 0;
  std::uint16_t m_block = 0;
  std::uint32_t m_lastLength = 0;
  std::uint32_t m_done = 0;
  bool m_lastBlock = false;
  bool m_noReboot = false;
  std::string m_peerErrorText;
  bool m_failureForced = false;  // Fail() ran since the last step

  // The packet being sent, kept for retransmission, and the last packet
  // taken from the endpoint.
  std::uint8_t m_sendBuffer[TFTP_BUFFER_SIZE] = {};
  std::uint8_t m_receiveBuffer[TFTP_BUFFER_SIZE] = {};

  // Blocks of a read transfer, linked through next.
  DataBlock* m_firstBlock = nullptr;
  DataBlock* m_lastReceived = nullptr;
  std::uint32_t m_blockCount = 0;
  BlockAllocator m_allocator;

  std::unique_ptr<CUdpMng> m_endpoint;
};
