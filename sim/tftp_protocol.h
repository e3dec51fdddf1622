#pragma once
// The router's TFTP wire vocabulary: opcodes, the block size, and the error
// codes with the texts its error packets carry. Every error packet the
// simulated router sends takes its code and text from here (the flash write
// fault excepted, whose code and text are options of SimConfig).

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint16_t kTftpRrq = 1;
constexpr uint16_t kTftpWrq = 2;
constexpr uint16_t kTftpData = 3;
constexpr uint16_t kTftpAck = 4;
constexpr uint16_t kTftpError = 5;
constexpr uint16_t kTftpOack = 6;

constexpr size_t kTftpBlockSize = 512;

// The error codes the router uses, with their wire values.
enum class TftpError : uint16_t {
  kFileNotFound = 1,
  kAccessViolation = 2,
  kDiskFull = 3,
  kIllegalOperation = 4,
  kUnknownTransferId = 5,
};

struct TftpErrorEntry {
  TftpError error;
  const char* text;
};

// The text of each code, byte for byte as the router sends it.
constexpr TftpErrorEntry kTftpErrors[] = {
    {TftpError::kFileNotFound, "File not found"},
    {TftpError::kAccessViolation, "Access violation"},
    {TftpError::kDiskFull, "Disk full or allocation exceeded"},
    {TftpError::kIllegalOperation, "Illegal TFTP operation"},
    {TftpError::kUnknownTransferId, "Unknown transfer ID"},
};

constexpr const char* TftpErrorText(TftpError error) {
  for (const auto& e : kTftpErrors)
    if (e.error == error) return e.text;
  return "";
}

// What the router reports when its flash write fails (code 0, "not
// defined"): the default of the error fault.
constexpr const char* kFlashWriteErrorText = "Flash write error";

}  // namespace sim
