#include "codepage.h"

#ifdef _WIN32

// Windows has no iconv, and its own code pages 932 and 20932 map some
// characters differently: the tables of glibc's mapping keep the bytes the
// same as on Linux.
#include "codepage_tables.h"

namespace platform {

namespace {

using cptables::Charset;

std::string Convert(Charset to, Charset from, std::string_view input, std::size_t skipUnit) {
  return cptables::Convert(to, from, input, skipUnit, "?");
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) { return Convert(Charset::Cp932, Charset::Utf8, utf8, 1); }
std::string Cp932ToUtf8(std::string_view cp932) { return Convert(Charset::Utf8, Charset::Cp932, cp932, 1); }
std::string Utf16LeToCp932(std::string_view utf16le) { return Convert(Charset::Cp932, Charset::Utf16Le, utf16le, 2); }
std::string SjisToEucJp(std::string_view sjis) { return Convert(Charset::EucJp, Charset::Cp932, sjis, 1); }
std::string EucJpToSjis(std::string_view eucjp) { return Convert(Charset::Cp932, Charset::EucJp, eucjp, 1); }

}  // namespace platform

#else

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// Converts with glibc's iconv. An input sequence that cannot be converted
// becomes one '?' (in the target encoding's ASCII range) and the input
// skips `skipUnit` bytes; a truncated sequence at the end becomes '?' too.
std::string Convert(const char* to, const char* from, std::string_view input, std::size_t skipUnit,
                    std::string_view replacement) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  std::string out;
  // Room for the input's size: no conversion from untrusted bytes sets aside
  // more than it was given (a longer result grows as it needs).
  out.reserve(input.size() + 8);
  std::vector<char> chunk(256);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  while (inLeft > 0) {
    char* dst = chunk.data();
    std::size_t dstLeft = chunk.size();
    std::size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(chunk.data(), chunk.size() - dstLeft);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace and move on.
    out.append(replacement);
    std::size_t skip = inLeft < skipUnit ? inLeft : skipUnit;
    in += skip;
    inLeft -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = chunk.data();
  std::size_t dstLeft = chunk.size();
  ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(chunk.data(), chunk.size() - dstLeft);
  ::iconv_close(cd);
  return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, 1, "?"); }
std::string Cp932ToUtf8(std::string_view cp932) { return Convert("UTF-8", "CP932", cp932, 1, "?"); }
std::string Utf16LeToCp932(std::string_view utf16le) { return Convert("CP932", "UTF-16LE", utf16le, 2, "?"); }
std::string SjisToEucJp(std::string_view sjis) { return Convert("EUC-JP", "CP932", sjis, 1, "?"); }
std::string EucJpToSjis(std::string_view eucjp) { return Convert("CP932", "EUC-JP", eucjp, 1, "?"); }

}  // namespace platform

#endif
