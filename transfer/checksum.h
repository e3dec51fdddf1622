#pragma once
// The 16-bit checksum that guards the countermeasure image.
//
// It is the remainder of the message, read as one polynomial over GF(2) with
// the first byte's highest bit as the highest term, divided by
// x^16 + x^15 + x^2 + 1 (0x8005): starting value 0, no appended zero bytes,
// no final inversion. Each byte enters the low end of the register after the
// shift, unlike the common table-driven CRC-16 step that mixes it into the
// table index.

#include <array>
#include <cstdint>

class CCheckSum {
 public:
  CCheckSum() = default;
  CCheckSum(const CCheckSum&) = default;
  CCheckSum& operator=(const CCheckSum&) = default;
  virtual ~CCheckSum() = default;

  // One step: returns the checksum after `byte` (low 8 bits used) has entered
  // `checksum` (low 16 bits used). The result has only its low 16 bits set.
  std::uint32_t Update(std::uint32_t byte, std::uint32_t checksum) const;

  // Entry i: the MSB-first CRC-16 table value of i for the polynomial 0x8005,
  // a 16-bit value held in a 32-bit word.
  static const std::array<std::uint32_t, 256>& Table();
};
