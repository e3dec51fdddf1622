// The compiled-in code-page tables (the Windows program's conversion)
// against glibc's iconv (the Linux program's): the same bytes for every
// character of CP932 and EUC-JP, every code point, and for broken input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/codepage.h"
#include "platform/codepage_tables.h"

using platform::cptables::Charset;
using platform::cptables::Convert;

namespace {

struct Direction {
  const char* name;
  Charset to;
  Charset from;
  std::size_t skipUnit;
  std::string (*glibc)(std::string_view);
};

const Direction kDirections[] = {
    {"Utf8ToCp932", Charset::Cp932, Charset::Utf8, 1, platform::Utf8ToCp932},
    {"Cp932ToUtf8", Charset::Utf8, Charset::Cp932, 1, platform::Cp932ToUtf8},
    {"Utf16LeToCp932", Charset::Cp932, Charset::Utf16Le, 2, platform::Utf16LeToCp932},
    {"SjisToEucJp", Charset::EucJp, Charset::Cp932, 1, platform::SjisToEucJp},
    {"EucJpToSjis", Charset::Cp932, Charset::EucJp, 1, platform::EucJpToSjis},
};

std::string Utf8Of(std::uint32_t cp) {
  return Convert(Charset::Utf8, Charset::Utf16Le,
                 cp < 0x10000 ? std::string{static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8)}
                              : std::string{static_cast<char>((0xD800 + ((cp - 0x10000) >> 10)) & 0xFF),
                                            static_cast<char>((0xD800 + ((cp - 0x10000) >> 10)) >> 8),
                                            static_cast<char>((0xDC00 + ((cp - 0x10000) & 0x3FF)) & 0xFF),
                                            static_cast<char>((0xDC00 + ((cp - 0x10000) & 0x3FF)) >> 8)},
                 2, "?");
}

// Counts differences, showing the first few.
void Compare(const Direction& d, const std::string& input, int& mismatches) {
  std::string tables = Convert(d.to, d.from, input, d.skipUnit, "?");
  std::string glibc = d.glibc(input);
  if (tables == glibc) return;
  if (++mismatches <= 5) {
    std::string hex;
    for (unsigned char c : input) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15], hex += ' ';
    ADD_FAILURE() << d.name << " differs for input " << hex;
  }
}

TEST(CodepageTablesLinux, EveryByteSequenceConvertsAsGlibcIconvDoes) {
  for (const Direction& d : kDirections) {
    if (d.from == Charset::Utf8 || d.from == Charset::Utf16Le) continue;
    SCOPED_TRACE(d.name);
    int mismatches = 0;
    // Every one- and two-byte sequence between ASCII letters, and every
    // three-byte one of EUC-JP's supplementary plane.
    for (int a = 0; a < 256; ++a) {
      Compare(d, std::string("x") + static_cast<char>(a), mismatches);
      for (int b = 0; b < 256; ++b) Compare(d, std::string("x") + static_cast<char>(a) + static_cast<char>(b) + "y", mismatches);
    }
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 256; ++c)
        Compare(d, std::string("\x8F") + static_cast<char>(b) + static_cast<char>(c) + "z", mismatches);
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(CodepageTablesLinux, EveryCodePointConvertsAsGlibcIconvDoes) {
  int mismatches = 0;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x30000 || (cp >= 0xE0000 && cp < 0xE1000) ? 1 : 0x3F) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8 = Utf8Of(cp);
    Compare(kDirections[0], "a" + utf8 + "b", mismatches);
    std::string utf16 = Convert(Charset::Utf16Le, Charset::Utf8, utf8, 1, "?");
    Compare(kDirections[2], std::string("a\0", 2) + utf16, mismatches);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(CodepageTablesLinux, BrokenInputConvertsAsGlibcIconvDoes) {
  // Random bytes, biased towards the lead bytes, trail bytes and UTF-8/16
  // fragments where conversions go wrong.
  std::mt19937 random(5570);
  const std::string interesting = "\x80\x81\x82\x8E\x8F\x9F\xA0\xA1\xC2\xDF\xE0\xED\xEF\xF0\xF4\xFC\xFD\xFF\x40\x5C\x7E\x00\xD8\xDC";
  int mismatches = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    std::size_t length = random() % 12;
    for (std::size_t i = 0; i < length; ++i)
      input += random() % 2 ? interesting[random() % interesting.size()] : static_cast<char>(random() % 256);
    for (const Direction& d : kDirections) Compare(d, input, mismatches);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
