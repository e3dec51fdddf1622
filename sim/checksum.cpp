#include <array>

#include "sim/simulator.h"

namespace sim {
namespace {

// MSB-first CRC-16 table of x^16 + x^15 + x^2 + 1 (0x8005).
std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int k = 0; k < 8; ++k) r = (r & 0x8000u) ? ((r << 1) ^ 0x8005u) & 0xFFFFu : (r << 1) & 0xFFFFu;
    t[i] = static_cast<uint16_t>(r);
  }
  return t;
}

const std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

// The byte enters the low end of the register after the shift (it is not
// folded into the table index): the result is the plain polynomial
// remainder of the message.
uint16_t ChecksumUpdate(uint16_t sum, uint8_t byte) {
  return static_cast<uint16_t>(((sum & 0xFFu) << 8) ^ kTable[sum >> 8] ^ byte);
}

uint16_t Checksum(const uint8_t* data, size_t size, uint16_t start) {
  uint16_t r = start;
  for (size_t i = 0; i < size; ++i) r = ChecksumUpdate(r, data[i]);
  return r;
}

uint16_t ImageChecksum(const std::vector<uint8_t>& image) {
  uint16_t r = Checksum(image.data(), image.size());
  const uint8_t zeros[512] = {};
  return Checksum(zeros, sizeof zeros, r);
}

}  // namespace sim
