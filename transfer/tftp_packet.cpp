#include "transfer/tftp_packet.h"

#include <algorithm>
#include <cstring>

void PutU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::uint16_t GetU16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

namespace {

// Appends bytes at `pos`; false (and nothing written) when they do not fit.
bool Append(std::span<std::uint8_t> out, std::size_t& pos, const void* bytes, std::size_t count) {
  if (count > out.size() || pos > out.size() - count) return false;
  if (count > 0) std::memcpy(out.data() + pos, bytes, count);
  pos += count;
  return true;
}

// A text and its terminating 00.
bool AppendText(std::span<std::uint8_t> out, std::size_t& pos, const std::string& text) {
  return Append(out, pos, text.data(), text.size()) && Append(out, pos, "", 1);
}

}  // namespace

std::size_t BuildTftpRequest(std::span<std::uint8_t> out, int direction, int fileKind, bool noReboot,
                             const std::string& nameSuffix) {
  std::uint8_t opcode[2];
  PutU16(opcode, direction == 0 ? TFTP_OP_WRQ : TFTP_OP_RRQ);
  std::size_t pos = 0;
  bool fits = Append(out, pos, opcode, 2);
  if (fileKind == 1) {
    // The "boot" request never carries an option and ignores the suffix.
    std::string name = "boot";
    if (noReboot) name += TFTP_NO_REBOOT_SUFFIX;
    fits = fits && AppendText(out, pos, name) && AppendText(out, pos, "octet");
  } else {
    std::string name = "config";
    if (!nameSuffix.empty()) name += "/" + nameSuffix;
    fits = fits && AppendText(out, pos, name) && AppendText(out, pos, "netascii");
    // Size query; the answer is not used.
    if (direction != 0) fits = fits && AppendText(out, pos, "tsize") && AppendText(out, pos, "0");
  }
  return fits ? pos : 0;
}

std::size_t BuildTftpData(std::span<std::uint8_t> out, std::uint16_t block, std::span<const std::uint8_t> data) {
  PutU16(out.data(), TFTP_OP_DATA);
  PutU16(out.data() + 2, block);
  if (!data.empty()) std::memcpy(out.data() + TFTP_HEADER_SIZE, data.data(), data.size());
  return TFTP_HEADER_SIZE + data.size();
}

std::size_t BuildTftpAck(std::span<std::uint8_t> out, std::uint16_t block) {
  PutU16(out.data(), TFTP_OP_ACK);
  PutU16(out.data() + 2, block);
  return TFTP_HEADER_SIZE;
}

std::size_t BuildTftpError(std::span<std::uint8_t> out, std::uint16_t code) {
  PutU16(out.data(), TFTP_OP_ERROR);
  PutU16(out.data() + 2, code);
  std::size_t pos = TFTP_HEADER_SIZE;
  AppendText(out, pos, TFTP_CLIENT_ERROR_TEXT);
  return pos;
}

TftpPacketKind ClassifyTftpPacket(std::span<const std::uint8_t> packet, std::uint16_t block) {
  // Every packet the engine waits for has an opcode and a 16-bit field.
  const std::size_t length = packet.size();
  if (length < TFTP_HEADER_SIZE) return TftpPacketKind::Other;
  const std::uint16_t opcode = GetU16(packet.data());
  const std::uint16_t field = GetU16(packet.data() + 2);
  switch (opcode) {
    case TFTP_OP_DATA:
      // A repeated block of a server whose acknowledgement got lost fails
      // here; our own time-out resends that acknowledgement.
      if (length <= TFTP_MAX_PACKET && field == block) return TftpPacketKind::Data;
      return TftpPacketKind::Other;
    case TFTP_OP_ACK:
      // The first acknowledgement of a write carries block 0 and answers the
      // request.
      if (length == TFTP_HEADER_SIZE && field == block) return TftpPacketKind::Ack;
      return TftpPacketKind::Other;
    case TFTP_OP_ERROR:
      // The error code is not examined; a packet without any text is dropped.
      if (length > TFTP_HEADER_SIZE && length <= TFTP_MAX_PACKET) return TftpPacketKind::Error;
      return TftpPacketKind::Other;
    default:
      // Requests, option acknowledgements (6) and unknown opcodes.
      return TftpPacketKind::Other;
  }
}

std::string TftpErrorText(std::span<const std::uint8_t> packet) {
  if (packet.size() <= TFTP_HEADER_SIZE) return {};
  auto text = packet.subspan(TFTP_HEADER_SIZE);
  auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return std::string(text.begin(), end);
}
