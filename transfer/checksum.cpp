#include "transfer/checksum.h"

namespace {

constexpr std::uint32_t kPolynomial = 0x8005;  // x^16 + x^15 + x^2 + 1

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    std::uint32_t r = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 0x8000) != 0 ? (r << 1) ^ kPolynomial : r << 1;
      r &= 0xFFFF;
    }
    table[i] = r;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

static_assert(kTable[1] == 0x8005 && kTable[128] == 0x8303 && kTable[255] == 0x0202);

}  // namespace

const std::array<std::uint32_t, 256>& CCheckSum::Table() { return kTable; }

std::uint32_t CCheckSum::Update(std::uint32_t byte, std::uint32_t checksum) const {
  const std::uint32_t r = checksum & 0xFFFF;
  // The byte goes in at the low end after the shift, not into the index.
  return ((r & 0xFF) << 8) ^ kTable[r >> 8] ^ (byte & 0xFF);
}
