#pragma once
// TFTP packets as the engine builds and recognises them: pure functions over
// byte buffers, no sockets. All 16-bit fields on the wire are big-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::uint16_t TFTP_OP_RRQ = 1;
inline constexpr std::uint16_t TFTP_OP_WRQ = 2;
inline constexpr std::uint16_t TFTP_OP_DATA = 3;
inline constexpr std::uint16_t TFTP_OP_ACK = 4;
inline constexpr std::uint16_t TFTP_OP_ERROR = 5;

// Fixed size of the send and receive buffers.
inline constexpr std::size_t TFTP_BUFFER_SIZE = 1032;
// Opcode and block number (or error code).
inline constexpr int TFTP_HEADER_SIZE = 4;
inline constexpr int TFTP_BLOCK_SIZE = 512;
inline constexpr int TFTP_MAX_PACKET = TFTP_HEADER_SIZE + TFTP_BLOCK_SIZE;  // 516

// Appended to "boot" when the router must not restart after the write.
inline constexpr char TFTP_NO_REBOOT_SUFFIX[] = "/no-reboot";
// The text of the engine's own error packet.
inline constexpr char TFTP_CLIENT_ERROR_TEXT[] = "Client Error!!";

void PutU16(std::uint8_t* at, std::uint16_t value);
std::uint16_t GetU16(const std::uint8_t* at);

// Builds a read (direction 1) or write (direction 0) request for file kind
// 1 ("boot", mode "octet", "/no-reboot" appended when noReboot) or 0
// ("config", "/" and the suffix when it is not empty, mode "netascii", and
// for a read the size query "tsize" "0"). Returns the length, or 0 when the
// request does not fit `out`.
std::size_t BuildTftpRequest(std::span<std::uint8_t> out, int direction, int fileKind, bool noReboot,
                             const std::string& nameSuffix);

// 00 03, block, then the data bytes. Returns 4 + data.size() (out must hold it).
std::size_t BuildTftpData(std::span<std::uint8_t> out, std::uint16_t block, std::span<const std::uint8_t> data);
// 00 04, block.
std::size_t BuildTftpAck(std::span<std::uint8_t> out, std::uint16_t block);
// 00 05, code, "Client Error!!", 00 (19 bytes).
std::size_t BuildTftpError(std::span<std::uint8_t> out, std::uint16_t code);

enum class TftpPacketKind {
  Other,  // anything the engine does not wait for: dropped
  Data,   // data of the expected block, 4 to 516 bytes
  Ack,    // acknowledgement of the expected block, exactly 4 bytes
  Error,  // error packet of 5 to 516 bytes
};

// Classifies the `packet` that arrived while `block` is expected. Only the
// bytes of the packet are looked at.
TftpPacketKind ClassifyTftpPacket(std::span<const std::uint8_t> packet, std::uint16_t block);

// The message text of an error packet: from byte 4 up to its 00 byte, or up
// to the end of the packet when it has none.
std::string TftpErrorText(std::span<const std::uint8_t> packet);
