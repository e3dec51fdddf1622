#include "transfer/tftp_mng.h"

#include <cstring>
#include <new>

#include "platform/file_system.h"
#include "transfer/image_store.h"

CTftpMng::CTftpMng() : m_endpoint(std::make_unique<CUdpMng>()) {}

CTftpMng::CTftpMng(std::unique_ptr<CUdpMng> endpoint) : m_endpoint(std::move(endpoint)) {}

CTftpMng::~CTftpMng() {
  ReleaseBlocks();
  // Deleting the endpoint closes its socket if a transfer still holds it.
  m_endpoint.reset();
}

void CTftpMng::SetBlockAllocator(BlockAllocator allocator) { m_allocator = std::move(allocator); }

ErrorCode CTftpMng::StartTransfer(const TransferRequest& request, platform::Window* owner) {
  if (m_socketOpen) return ERR_UDP_OPEN;
  m_direction = request.direction;
  m_fileKind = request.fileKind;
  m_host = request.host;
  m_nameSuffix = request.nameSuffix;
  m_noReboot = request.noReboot != 0;
  m_block = 0;
  m_lastLength = 0;
  m_done = 0;
  m_lastBlock = false;
  m_errorCode = 0;
  m_total = 0;
  m_peerErrorText.clear();
  m_failureForced = false;
  // The list is released at the end of every transfer; should anything be
  // left, it is released here rather than lost.
  ReleaseBlocks();
  m_owner = owner;
  m_subState = SUB_NONE;
  m_state = TS_OPEN;
  return 0;
}

std::int16_t CTftpMng::GetProgress() const {
  if (m_done == 0 || m_total == 0) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint64_t>(m_done) * 100 / m_total);
}

bool CTftpMng::IsWaiting() const {
  if (m_state < TS_WAIT_PEER || m_state > TS_FLASH_WRITE) return false;
  if (m_subState != SUB_WAIT_ACK && m_subState != SUB_WAIT_DATA && m_subState != SUB_WAIT_LAST_ACK) return false;
  return !m_timedOut && !m_endpoint->HasPacket();
}

void CTftpMng::OnTimerExpired() {
  m_timedOut = true;
  Disarm();
}

void CTftpMng::Fail(ErrorCode code) {
  // Called between steps (from the owner's WM_UDP_NOTIFY): the next step
  // keeps TS_FAILED, so that the owner, which looks at the state after each
  // step, sees it as it does for a failure inside a step.
  m_failureForced = true;
  m_errorCode = code;
  m_subState = SUB_NONE;
  m_state = TS_FAILED;
}

std::uint32_t CTftpMng::CalcImageChecksum() const { return ::CalcImageChecksum(); }

// ---------------------------------------------------------------- timer

void CTftpMng::Arm(unsigned ms) {
  m_timedOut = false;
  if (ms > 0 && m_owner != nullptr) m_timerId = m_owner->SetTimer(TIMER_ID_TRANSFER, ms);
}

void CTftpMng::Disarm() {
  if (m_timerId != 0 && m_owner != nullptr) {
    m_owner->KillTimer(m_timerId);
    m_timerId = 0;
  }
}

// ---------------------------------------------------------------- step

ErrorCode CTftpMng::Step() {
  ErrorCode result = 0;
  switch (m_state) {
    case TS_OPEN:
      result = StepOpen();
      break;
    case TS_PREPARE:
      result = StepPrepare();
      break;
    case TS_WAIT_PEER:
    case TS_SENDING:
    case TS_RECEIVING:
    case TS_FLASH_WRITE:
      result = m_direction == TRANSFER_WRITE ? WriteMachine() : ReadMachine();
      break;
    case TS_FAILED:
      if (m_failureForced)
        m_failureForced = false;
      else
        m_state = TS_DONE;
      break;
    case TS_DONE:
      result = StepDone();
      break;
    case TS_CLOSE:
      StepClose();
      break;
    case TS_IDLE:
    default:
      break;
  }
  if (result != 0) {
    m_errorCode = result;
    // Out of memory for a received block: the read machine has set up the
    // error packet for the router, which the next step sends before failing.
    // Any other failure sends nothing; an error packet from the router in
    // particular is not answered.
    if (result != ERR_RECV_MEMORY) {
      m_subState = SUB_NONE;
      m_state = TS_FAILED;
    }
  }
  return result;
}

ErrorCode CTftpMng::StepOpen() {
  ErrorCode r = m_endpoint->OpenEndpoint(TFTP_PORT, m_host);
  if (r != 0) return ERR_UDP_OPEN;
  m_socketOpen = true;
  m_endpoint->SetOwner(m_owner);
  m_state = TS_PREPARE;
  return 0;
}

ErrorCode CTftpMng::StepPrepare() {
  if (m_direction == TRANSFER_WRITE) {
    m_total = IMAGE_SIZE;  // the 256 image blocks; the terminator carries none
    m_block = 0;
  } else {
    m_block = 1;
  }
  m_subState = SUB_SEND_REQUEST;
  m_state = TS_WAIT_PEER;
  return 0;
}

ErrorCode CTftpMng::StepDone() {
  ErrorCode result = 0;
  if (m_direction == TRANSFER_READ && m_errorCode == 0) {
    m_total = m_done;
    result = SaveReceivedFile();
  }
  ReleaseBlocks();
  m_state = TS_CLOSE;
  return result;
}

void CTftpMng::StepClose() {
  // A timer left armed by a forced failure would only fire into an idle engine.
  Disarm();
  if (m_socketOpen) {
    m_endpoint->Close();
    m_socketOpen = false;
    m_endpoint->SetOwner(nullptr);
  }
  m_state = TS_IDLE;
}

// ---------------------------------------------------------------- sending

ErrorCode CTftpMng::Send() { return m_endpoint->SendPacket(m_host, m_sendBuffer, static_cast<int>(m_sendLength)); }

ErrorCode CTftpMng::SendRequest(std::int16_t waitSubState) {
  m_sendLength = static_cast<std::uint32_t>(
      BuildTftpRequest(m_sendBuffer, m_direction, m_fileKind, m_noReboot, m_nameSuffix));
  // A name suffix too long for the send buffer: nothing goes out.
  if (m_sendLength == 0) return ERR_OTHER;
  if (ErrorCode r = Send()) return r;
  m_retries = 0;
  Arm(PACKET_TIMEOUT_MS);
  m_subState = waitSubState;
  return 0;
}

ErrorCode CTftpMng::Resend(std::int16_t waitSubState) {
  if (ErrorCode r = Send()) return r;
  ++m_retries;
  Arm(PACKET_TIMEOUT_MS);
  m_subState = waitSubState;
  return 0;
}

TftpPacketKind CTftpMng::ReceivePacket() {
  int length = UDP_BUFFER_SIZE;
  m_endpoint->ReadPacket(m_host, length, m_receiveBuffer);
  m_receiveLength = static_cast<std::uint32_t>(length);
  std::span<const std::uint8_t> packet(m_receiveBuffer, m_receiveLength);
  TftpPacketKind kind = ClassifyTftpPacket(packet, m_block);
  // Only the bytes of this packet: no 00 byte in it means the text runs to
  // its end, never into what an earlier packet left in the buffer.
  if (kind == TftpPacketKind::Error) m_peerErrorText = TftpErrorText(packet);
  return kind;
}

// ---------------------------------------------------------------- write machine

ErrorCode CTftpMng::WriteMachine() {
  switch (m_subState) {
    case SUB_SEND_REQUEST:
      return SendRequest(SUB_WAIT_ACK);
    case SUB_SEND_DATA:
      return SendData();
    case SUB_WAIT_ACK:
      return WaitAck();
    case SUB_WAIT_LAST_ACK:
      return WaitLastAck();
    case SUB_RESEND:
      return Resend(SUB_WAIT_ACK);
    default:
      return 0;
  }
}

ErrorCode CTftpMng::SendData() {
  // Block n is entry n - 1 of the image store, whatever the file kind. The
  // image is a multiple of 512 bytes long, so the last block, 257, is the
  // store's empty terminator.
  if (m_block < 1 || m_block > IMAGE_TABLE_SIZE) return ERR_OTHER;
  const DataBlock* block = ImageBlockTable[m_block - 1];
  std::uint32_t length = block->length < 0 ? 0 : static_cast<std::uint32_t>(block->length);
  if (length > DATA_BLOCK_SIZE) length = DATA_BLOCK_SIZE;
  if (length < DATA_BLOCK_SIZE) m_lastBlock = true;
  m_lastLength = length;
  m_sendLength = static_cast<std::uint32_t>(
      BuildTftpData(m_sendBuffer, m_block, std::span<const std::uint8_t>(block->data, length)));
  if (ErrorCode r = Send()) return r;
  m_retries = 0;
  Arm(PACKET_TIMEOUT_MS);
  m_subState = SUB_WAIT_ACK;
  if (m_lastBlock) m_state = TS_FLASH_WRITE;
  return 0;
}

ErrorCode CTftpMng::WaitAck() {
  if (!m_endpoint->HasPacket()) return WaitAckTimedOut();
  switch (ReceivePacket()) {
    case TftpPacketKind::Ack:
      m_done += m_lastLength;
      ++m_block;
      Disarm();
      if (!m_lastBlock) {
        m_subState = SUB_SEND_DATA;
        if (m_state == TS_WAIT_PEER) m_state = TS_SENDING;
      } else {
        // The router has written its flash memory: the transfer succeeded.
        m_subState = SUB_NONE;
        m_state = TS_DONE;
      }
      return 0;
    case TftpPacketKind::Error:
      Disarm();
      return ERR_PEER_ERROR;
    default:
      return 0;  // dropped; keep waiting
  }
}

ErrorCode CTftpMng::WaitAckTimedOut() {
  if (!m_timedOut) return 0;
  Disarm();
  if (m_retries < MAX_RETRIES) {
    m_subState = SUB_RESEND;
    return 0;
  }
  if (m_lastBlock) {
    // The router writes its flash memory before it acknowledges the last
    // block: one long wait more, without sending anything.
    Arm(LAST_ACK_WAIT_MS);
    m_subState = SUB_WAIT_LAST_ACK;
    return 0;
  }
  return ERR_PEER_NO_RESPONSE;
}

ErrorCode CTftpMng::WaitLastAck() {
  if (m_endpoint->HasPacket()) return WaitAck();
  if (!m_timedOut) return 0;
  Disarm();
  return ERR_PEER_NO_RESPONSE;
}

// ---------------------------------------------------------------- read machine

ErrorCode CTftpMng::ReadMachine() {
  switch (m_subState) {
    case SUB_SEND_REQUEST:
      return SendRequest(SUB_WAIT_DATA);
    case SUB_SEND_ACK:
      return SendAck();
    case SUB_WAIT_DATA:
      return WaitData();
    case SUB_RESEND:
      return Resend(SUB_WAIT_DATA);
    case SUB_SEND_ERROR:
      return SendError();
    default:
      return 0;
  }
}

ErrorCode CTftpMng::SendAck() {
  m_sendLength = static_cast<std::uint32_t>(BuildTftpAck(m_sendBuffer, m_block));
  if (ErrorCode r = Send()) return r;
  ++m_block;
  m_retries = 0;
  if (!m_lastBlock) {
    Arm(PACKET_TIMEOUT_MS);
    m_subState = SUB_WAIT_DATA;
  } else {
    // The final acknowledgement goes out once and is never repeated.
    m_subState = SUB_NONE;
    m_state = TS_DONE;
  }
  return 0;
}

ErrorCode CTftpMng::WaitData() {
  if (!m_endpoint->HasPacket()) {
    if (!m_timedOut) return 0;
    Disarm();
    if (m_retries < MAX_RETRIES) {
      m_subState = SUB_RESEND;
      return 0;
    }
    return ERR_PEER_NO_RESPONSE;
  }
  switch (ReceivePacket()) {
    case TftpPacketKind::Data:
      if (!StoreBlock()) {
        Disarm();
        m_subState = SUB_SEND_ERROR;
        return ERR_RECV_MEMORY;
      }
      m_done += m_lastLength;
      Disarm();
      m_subState = SUB_SEND_ACK;
      if (m_state == TS_WAIT_PEER) m_state = TS_RECEIVING;
      return 0;
    case TftpPacketKind::Error:
      Disarm();
      return ERR_PEER_ERROR;
    default:
      return 0;
  }
}

ErrorCode CTftpMng::SendError() {
  m_sendLength = static_cast<std::uint32_t>(
      BuildTftpError(m_sendBuffer, static_cast<std::uint16_t>(m_errorCode & 0xFFFF)));
  if (ErrorCode r = Send()) return r;
  m_subState = SUB_NONE;
  m_state = TS_FAILED;
  return 0;
}

bool CTftpMng::StoreBlock() {
  // The block number cannot wrap: a longer file is refused like one that
  // does not fit in memory.
  if (m_blockCount >= MAX_RECEIVED_BLOCKS) return false;
  DataBlock* block = m_allocator.allocate ? m_allocator.allocate() : new (std::nothrow) DataBlock{};
  if (block == nullptr) return false;
  std::uint32_t length = m_receiveLength - TFTP_HEADER_SIZE;  // 0 to 512, checked by the classification
  block->length = static_cast<std::int16_t>(length);
  if (length > 0) std::memcpy(block->data, m_receiveBuffer + TFTP_HEADER_SIZE, length);
  block->next = nullptr;
  if (m_lastReceived != nullptr)
    m_lastReceived->next = block;
  else
    m_firstBlock = block;
  m_lastReceived = block;
  ++m_blockCount;
  // A block shorter than 512 bytes ends the file; one of exactly 512 is
  // followed by another, if need be an empty one.
  if (length < DATA_BLOCK_SIZE) m_lastBlock = true;
  m_lastLength = length;
  return true;
}

void CTftpMng::ReleaseBlocks() {
  DataBlock* block = m_firstBlock;
  while (block != nullptr) {
    DataBlock* next = block->next;
    if (m_allocator.release)
      m_allocator.release(block);
    else
      delete block;
    block = next;
  }
  m_firstBlock = nullptr;
  m_lastReceived = nullptr;
  m_blockCount = 0;
}

// ---------------------------------------------------------------- saving

ErrorCode CTftpMng::SaveReceivedFile() {
  using platform::files::OutputFile;
  OutputFile file;
  if (m_localFilePath.empty() || file.Create(platform::files::PathFromUtf8(m_localFilePath)) != OutputFile::Result::Ok)
    return ERR_FILE_OPEN;

  for (const DataBlock* block = m_firstBlock; block != nullptr; block = block->next) {
    std::uint8_t copy[DATA_BLOCK_SIZE];
    std::size_t length = static_cast<std::size_t>(block->length);
    std::memcpy(copy, block->data, length);
    if (file.Write(copy, length) != OutputFile::Result::Ok) {
      // Abort the file: close it without reporting anything more.
      file.Abandon();
      return ERR_FILE_WRITE;
    }
  }
  if (file.Close() != OutputFile::Result::Ok) return ERR_FILE_SAVE;
  return 0;
}
