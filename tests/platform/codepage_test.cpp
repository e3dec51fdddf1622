#include <gtest/gtest.h>

#include "platform/codepage.h"

using namespace platform;

namespace {

TEST(Codepage, ConversionsAtTheEdges) {
  // "エラー:" in Shift_JIS and EUC-JP, "つづく" likewise.
  const std::string sjisError = "\x83\x47\x83\x89\x81\x5B:";
  const std::string eucError = "\xA5\xA8\xA5\xE9\xA1\xBC:";
  EXPECT_EQ(Utf8ToCp932("エラー:"), sjisError);
  EXPECT_EQ(Cp932ToUtf8(sjisError), "エラー:");
  EXPECT_EQ(SjisToEucJp(sjisError), eucError);
  EXPECT_EQ(EucJpToSjis(eucError), sjisError);
  EXPECT_EQ(SjisToEucJp("---\x82\xC2\x82\xC3\x82\xAD---"), "---\xA4\xC4\xA4\xC5\xA4\xAF---");
  // UTF-16LE "192.168.1.1" and a Japanese character.
  std::string utf16("1\0" "9\0" "2\0" ".\0" "1\0", 10);
  EXPECT_EQ(Utf16LeToCp932(utf16), "192.1");
  EXPECT_EQ(Utf16LeToCp932(std::string("\x42\x30", 2)), "\x82\xA0");
  EXPECT_EQ(Utf8ToCp932(""), "");
  // The 932 extensions (NEC row 13, IBM): "①" and "髙".
  EXPECT_EQ(Utf8ToCp932("①"), "\x87\x40");
}

TEST(Codepage, UnconvertibleInputBecomesQuestionMarksAndNeverFails) {
  EXPECT_EQ(Cp932ToUtf8("a\x81"), "a?");                  // cut double-byte character
  EXPECT_EQ(Utf8ToCp932("a\xFF" "b"), "a?b");             // not UTF-8
  EXPECT_EQ(Utf8ToCp932("😀"), "????");                    // no 932 form: one '?' per byte skipped
  EXPECT_EQ(Utf16LeToCp932(std::string("A\0B", 3)), "A?");  // odd byte count
}

}  // namespace
