#include "transfer/image_store.h"

#include "transfer/checksum.h"

// Zero-initialised: length 0, 512 zero bytes, no link. Not part of the payload.
const DataBlock ImageTerminator{};

constinit const std::array<const DataBlock*, IMAGE_TABLE_SIZE> ImageBlockTable = [] {
  std::array<const DataBlock*, IMAGE_TABLE_SIZE> table{};
  for (int i = 0; i < IMAGE_BLOCK_COUNT; ++i) {
    table[i] = &ImageBlocks[i];
  }
  table[IMAGE_BLOCK_COUNT] = &ImageTerminator;
  return table;
}();

std::uint32_t CalcBlockChecksum(std::span<const DataBlock* const> table) {
  const CCheckSum sum;
  std::uint32_t r = 0;
  for (const DataBlock* block : table) {
    for (std::uint8_t byte : block->data) {
      r = sum.Update(byte, r);
    }
  }
  return r;
}

std::uint32_t CalcImageChecksum() { return CalcBlockChecksum(ImageBlockTable); }

bool HasImageLayout(std::span<const DataBlock* const> table) {
  if (table.size() != IMAGE_TABLE_SIZE) {
    return false;
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const DataBlock* block = table[i];
    const int length = i < IMAGE_BLOCK_COUNT ? DATA_BLOCK_SIZE : 0;
    if (block == nullptr || block->length != length || block->next != nullptr) {
      return false;
    }
  }
  return true;
}

int CheckImageStore(std::span<const DataBlock* const> table, std::uint32_t expected) {
  return HasImageLayout(table) && CalcBlockChecksum(table) == expected ? 1 : 0;
}

int CheckImage() {
  return HasImageLayout(ImageBlockTable) && CalcImageChecksum() == IMAGE_CHECKSUM ? 1 : 0;
}
