#include "codepage_tables.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace platform::cptables {

namespace {

struct CodeEntry {
  std::uint32_t key;
  std::uint32_t value;
};

#include "codepage_tables.inc"

template <std::size_t N>
std::optional<std::uint32_t> Find(const CodeEntry (&table)[N], std::uint32_t key) {
  const CodeEntry* end = table + N;
  const CodeEntry* it = std::lower_bound(table, end, key, [](const CodeEntry& e, std::uint32_t k) { return e.key < k; });
  if (it == end || it->key != key) return std::nullopt;
  return it->value;
}

struct Decoded {
  std::uint32_t codePoint;
  std::size_t length;
};

// One character from a table charset: the shortest sequence the table knows
// (no character of these charsets is the start of another).
template <std::size_t N>
std::optional<Decoded> DecodeTable(const CodeEntry (&table)[N], std::string_view in) {
  std::uint32_t bytes = 0;
  for (std::size_t length = 1; length <= 3 && length <= in.size(); ++length) {
    bytes = (bytes << 8) | static_cast<unsigned char>(in[length - 1]);
    if (auto cp = Find(table, static_cast<std::uint32_t>(length) << 24 | bytes)) return Decoded{*cp, length};
  }
  return std::nullopt;
}

std::optional<Decoded> DecodeUtf8(std::string_view in) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length;
  std::uint32_t cp;
  std::uint32_t minimum;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (in.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

std::optional<Decoded> DecodeUtf16Le(std::string_view in) {
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]) | static_cast<unsigned char>(in[i + 1]) << 8);
  };
  if (in.size() < 2) return std::nullopt;
  std::uint32_t u0 = unit(0);
  if (u0 < 0xD800 || u0 > 0xDFFF) return Decoded{u0, 2};
  if (u0 >= 0xDC00 || in.size() < 4) return std::nullopt;
  std::uint32_t u1 = unit(2);
  if (u1 < 0xDC00 || u1 > 0xDFFF) return std::nullopt;
  return Decoded{0x10000 + ((u0 - 0xD800) << 10) + (u1 - 0xDC00), 4};
}

std::optional<Decoded> Decode(Charset from, std::string_view in) {
  switch (from) {
    case Charset::Cp932: return DecodeTable(kCp932Decode, in);
    case Charset::EucJp: return DecodeTable(kEucJpDecode, in);
    case Charset::Utf8: return DecodeUtf8(in);
    case Charset::Utf16Le: return DecodeUtf16Le(in);
  }
  return std::nullopt;
}

void AppendKeyBytes(std::uint32_t key, std::string& out) {
  std::size_t length = key >> 24;
  for (std::size_t i = length; i-- > 0;) out += static_cast<char>((key >> (8 * i)) & 0xFF);
}

bool Encode(Charset to, std::uint32_t cp, std::string& out) {
  switch (to) {
    case Charset::Cp932:
    case Charset::EucJp: {
      // Like glibc, the language tags of plane 14 are dropped silently.
      if (cp >= 0xE0000 && cp <= 0xE007F) return true;
      auto key = to == Charset::Cp932 ? Find(kCp932Encode, cp) : Find(kEucJpEncode, cp);
      if (!key) return false;
      AppendKeyBytes(*key, out);
      return true;
    }
    case Charset::Utf8:
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
      return true;
    case Charset::Utf16Le: {
      auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
      };
      if (cp < 0x10000) {
        unit(cp);
      } else {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
      return true;
    }
  }
  return false;
}

}  // namespace

std::string Convert(Charset to, Charset from, std::string_view input, std::size_t skipUnit,
                    std::string_view replacement) {
  std::string out;
  // Room for the input's size: no conversion from untrusted bytes sets aside
  // more than it was given (a longer result grows as it needs).
  out.reserve(input.size() + 8);
  std::size_t at = 0;
  while (at < input.size()) {
    std::string_view rest = input.substr(at);
    auto decoded = Decode(from, rest);
    if (decoded && Encode(to, decoded->codePoint, out)) {
      at += decoded->length;
      continue;
    }
    out.append(replacement);
    at += std::min(skipUnit, rest.size());
  }
  return out;
}

}  // namespace platform::cptables
