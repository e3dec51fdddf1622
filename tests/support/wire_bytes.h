#pragma once
// Wire bytes written readably in tests: "a%FF%FDb" stands for the bytes
// 'a', 0xFF, 0xFD, 'b' (as in recorded TELNET transcripts), and Escaped()
// turns received bytes back into that form for readable comparisons.

#include <string>

namespace testsupport {

inline std::string Bytes(const std::string& escaped) {
  std::string out;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      out += static_cast<char>(std::stoul(escaped.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

inline std::string Escaped(const std::string& bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace testsupport
