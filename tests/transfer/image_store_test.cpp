#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "transfer/checksum.h"
#include "transfer/image_store.h"

namespace {

// Bit-serial long division of the message polynomial by
// x^16 + x^15 + x^2 + 1, written independently of the table-driven code.
std::uint32_t ReferenceRemainder(const std::vector<std::uint8_t>& message) {
  std::uint32_t r = 0;  // holds up to 17 bits while dividing
  for (std::uint8_t byte : message) {
    for (int bit = 7; bit >= 0; --bit) {
      r = (r << 1) | ((byte >> bit) & 1U);
      if ((r & 0x10000) != 0) {
        r ^= 0x18005;
      }
    }
  }
  return r;
}

std::uint32_t Checksum(const std::vector<std::uint8_t>& message) {
  const CCheckSum sum;
  std::uint32_t r = 0;
  for (std::uint8_t byte : message) {
    r = sum.Update(byte, r);
  }
  return r;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The payload file the build embedded; empty when it cannot be read.
std::vector<std::uint8_t> PayloadFile() {
  std::ifstream in(QTN_IMAGE_FILE, std::ios::binary);
  EXPECT_TRUE(in) << QTN_IMAGE_FILE;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A writable copy of the image store, laid out like the real one, for
// damaging single bytes or length words.
class StoreCopy {
 public:
  StoreCopy() : blocks_(IMAGE_TABLE_SIZE) {
    for (int i = 0; i < IMAGE_TABLE_SIZE; ++i) {
      blocks_[i] = *ImageBlockTable[i];
      table_.push_back(&blocks_[i]);
    }
  }
  std::span<const DataBlock* const> Table() const { return table_; }
  DataBlock& Block(int i) { return blocks_[i]; }
  // Byte `pos` of the 131584 checksummed bytes (payload, then terminator).
  std::uint8_t& Byte(std::uint32_t pos) {
    return blocks_[pos / DATA_BLOCK_SIZE].data[pos % DATA_BLOCK_SIZE];
  }

 private:
  std::vector<DataBlock> blocks_;
  std::vector<const DataBlock*> table_;
};

TEST(CheckSumTest, TableEntries) {
  const auto& table = CCheckSum::Table();
  const struct {
    int index;
    std::uint32_t value;
  } cases[] = {{0, 0x0000}, {1, 0x8005}, {2, 0x800F}, {3, 0x000A}, {128, 0x8303}, {255, 0x0202}};
  for (const auto& c : cases) {
    EXPECT_EQ(table[c.index], c.value) << "entry " << c.index;
  }
  // A CRC table is linear: any fault in one entry breaks this for some pair.
  for (unsigned a = 0; a < 256; ++a) {
    EXPECT_LE(table[a], 0xFFFFU) << "entry " << a;
    for (unsigned b = 0; b < 256; ++b) {
      ASSERT_EQ(table[a ^ b], table[a] ^ table[b]) << a << " ^ " << b;
    }
  }
}

TEST(CheckSumTest, AbcGivesE326) {
  const CCheckSum sum;
  std::uint32_t r = 0;
  r = sum.Update(0x61, r);
  r = sum.Update(0x62, r);
  r = sum.Update(0x63, r);
  EXPECT_EQ(r, 0xE326U);
}

TEST(CheckSumTest, EqualsPolynomialRemainder) {
  std::vector<std::uint8_t> pseudoRandom(3000);
  std::uint32_t x = 12345;
  for (auto& b : pseudoRandom) {
    x = x * 1103515245U + 12345U;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  const std::vector<std::vector<std::uint8_t>> messages = {
      {},           {0x00},       {0x01},       {0x80},       {0xFF},
      {0x00, 0x01}, {0x01, 0x00}, {0xFF, 0xFF}, Bytes("abc"), Bytes("123456789"),
      pseudoRandom,
  };
  for (const auto& m : messages) {
    EXPECT_EQ(Checksum(m), ReferenceRemainder(m)) << "message of " << m.size() << " bytes";
  }
}

TEST(CheckSumTest, OnlyLowBitsOfArgumentsCount) {
  const CCheckSum sum;
  for (std::uint32_t r : {0x0000U, 0x1234U, 0x8630U, 0xFFFFU}) {
    for (std::uint32_t b : {0x00U, 0x5AU, 0xFFU}) {
      const std::uint32_t plain = sum.Update(b, r);
      EXPECT_LE(plain, 0xFFFFU);
      EXPECT_EQ(sum.Update(b | 0xFFFFFF00U, r | 0xABCD0000U), plain)
          << "byte " << b << " checksum " << r;
    }
  }
}

TEST(ImageStoreTest, StoreGivesImageChecksum) {
  EXPECT_EQ(CalcImageChecksum(), IMAGE_CHECKSUM);
  EXPECT_EQ(CheckImage(), 1);
  // The same value straight from the payload file, by the bit-serial
  // division: the file's bytes, then the terminator's 512 zero bytes.
  std::vector<std::uint8_t> message = PayloadFile();
  ASSERT_EQ(message.size(), IMAGE_SIZE);
  message.resize(message.size() + DATA_BLOCK_SIZE, 0);
  EXPECT_EQ(ReferenceRemainder(message), IMAGE_CHECKSUM);
}

// The placeholder in data/ is made to have the checksum 0x8630 (see
// scripts/make-placeholder-image.py); another payload brings its own value.
TEST(ImageStoreTest, PlaceholderHasItsChecksum) {
  const std::vector<std::uint8_t> file = PayloadFile();
  const std::string magic = "QTN5570 COUNTERMEASURE IMAGE - PLACEHOLDER\n";
  if (file.size() < magic.size() || !std::equal(magic.begin(), magic.end(), file.begin())) {
    GTEST_SKIP() << QTN_IMAGE_FILE << " is another payload";
  }
  EXPECT_EQ(IMAGE_CHECKSUM, 0x8630U);
}

TEST(ImageStoreTest, TerminatorBytesAreCovered) {
  const std::span<const DataBlock* const> payloadOnly(ImageBlockTable.data(), IMAGE_BLOCK_COUNT);
  EXPECT_NE(CalcBlockChecksum(payloadOnly), IMAGE_CHECKSUM);
  EXPECT_EQ(CheckImageStore(payloadOnly, IMAGE_CHECKSUM), 0);
}

TEST(ImageStoreTest, TableLinksAndLengths) {
  ASSERT_EQ(ImageBlockTable.size(), 257U);
  for (int i = 0; i < IMAGE_BLOCK_COUNT; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ImageBlockTable[i], &ImageBlocks[i]);
    EXPECT_EQ(ImageBlockTable[i]->length, 512);
    EXPECT_EQ(ImageBlockTable[i]->next, nullptr);
  }
  const DataBlock* terminator = ImageBlockTable[256];
  ASSERT_EQ(terminator, &ImageTerminator);
  EXPECT_FALSE(terminator >= &ImageBlocks[0] && terminator < &ImageBlocks[0] + IMAGE_BLOCK_COUNT);
  EXPECT_EQ(terminator->length, 0);
  EXPECT_EQ(terminator->next, nullptr);
  for (std::uint8_t b : terminator->data) {
    ASSERT_EQ(b, 0);
  }
}

TEST(ImageStoreTest, PayloadEqualsDataFile) {
  const std::vector<std::uint8_t> file = PayloadFile();
  ASSERT_EQ(file.size(), IMAGE_SIZE);
  ASSERT_EQ(IMAGE_SIZE, 131072U);
  for (int i = 0; i < IMAGE_BLOCK_COUNT; ++i) {
    ASSERT_EQ(std::memcmp(ImageBlockTable[i]->data, file.data() + i * DATA_BLOCK_SIZE, DATA_BLOCK_SIZE), 0)
        << "block " << i;
  }
}

TEST(ImageStoreTest, AnySingleChangedByteIsDetected) {
  StoreCopy store;
  ASSERT_EQ(CalcBlockChecksum(store.Table()), IMAGE_CHECKSUM);
  ASSERT_EQ(CheckImageStore(store.Table(), IMAGE_CHECKSUM), 1);

  constexpr std::uint32_t kTotal = IMAGE_TABLE_SIZE * DATA_BLOCK_SIZE;  // 131584
  std::vector<std::uint32_t> positions = {
      0,      1,      510,    511,    512,    65535, 65536,
      130560, 131070, 131071,                      // last payload block
      131072, 131073, 131327, 131582, kTotal - 1,  // terminator
  };
  std::uint32_t x = 2024;
  for (int i = 0; i < 24; ++i) {
    x = x * 1664525U + 1013904223U;
    positions.push_back(x % kTotal);
  }
  for (std::uint32_t pos : positions) {
    const std::uint8_t original = store.Byte(pos);
    for (std::uint8_t flip : {0x01, 0x80, 0xFF, 0x5A}) {
      store.Byte(pos) = static_cast<std::uint8_t>(original ^ flip);
      EXPECT_NE(CalcBlockChecksum(store.Table()), IMAGE_CHECKSUM) << "byte " << pos << " ^ " << int(flip);
      EXPECT_EQ(CheckImageStore(store.Table(), IMAGE_CHECKSUM), 0) << "byte " << pos;
    }
    store.Byte(pos) = original;
  }
  // Every other value of the first payload byte and the last terminator byte.
  for (std::uint32_t pos : {0U, kTotal - 1}) {
    const std::uint8_t original = store.Byte(pos);
    for (int v = 0; v < 256; ++v) {
      if (v == original) continue;
      store.Byte(pos) = static_cast<std::uint8_t>(v);
      ASSERT_NE(CalcBlockChecksum(store.Table()), IMAGE_CHECKSUM) << "byte " << pos << " = " << v;
    }
    store.Byte(pos) = original;
  }
  EXPECT_EQ(CalcBlockChecksum(store.Table()), IMAGE_CHECKSUM);
}

// The checksum does not cover the length words or the links; the image
// check still refuses a store whose layout is wrong.
TEST(ImageStoreTest, LengthWordsAndLinksAreNotChecksummed) {
  const struct {
    int block;
    std::int16_t length;
  } cases[] = {{0, 511}, {0, 0}, {100, 256}, {255, 1}, {255, -1}, {256, 512}, {256, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " length " << c.length);
    StoreCopy store;
    store.Block(c.block).length = c.length;
    EXPECT_EQ(CalcBlockChecksum(store.Table()), IMAGE_CHECKSUM);
    EXPECT_EQ(CheckImageStore(store.Table(), IMAGE_CHECKSUM), 0);
  }
  StoreCopy linked;
  linked.Block(3).next = &linked.Block(4);
  EXPECT_EQ(CalcBlockChecksum(linked.Table()), IMAGE_CHECKSUM);
  EXPECT_EQ(CheckImageStore(linked.Table(), IMAGE_CHECKSUM), 0);
}

TEST(ImageStoreTest, CheckRefusesMalformedTables) {
  StoreCopy store;
  std::vector<const DataBlock*> table(store.Table().begin(), store.Table().end());
  EXPECT_EQ(CheckImageStore(table, IMAGE_CHECKSUM), 1);
  EXPECT_EQ(CheckImageStore(table, IMAGE_CHECKSUM ^ 1), 0);

  std::vector<const DataBlock*> extra = table;
  extra.push_back(&ImageTerminator);
  EXPECT_EQ(CheckImageStore(extra, IMAGE_CHECKSUM), 0);

  std::vector<const DataBlock*> missing = table;
  missing[17] = nullptr;
  EXPECT_EQ(CheckImageStore(missing, IMAGE_CHECKSUM), 0);
}

}  // namespace
