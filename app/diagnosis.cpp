#include "app/diagnosis.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Characters [from, from + count) of text, cut where the text ends.
std::string_view Cut(std::string_view text, std::size_t from, std::size_t count) {
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

}  // namespace

bool ParseAddress(std::string_view text, std::string& normalised) {
  unsigned parts[4] = {};
  std::size_t pos = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos >= text.size() || !IsDigit(text[pos])) return false;
    unsigned value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      if (value > 255) return false;  // also keeps long digit runs from overflowing
      ++pos;
    }
    parts[k] = value;
    if (k < 3) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
  }
  if (pos != text.size()) return false;
  bool allZero = parts[0] == 0 && parts[1] == 0 && parts[2] == 0 && parts[3] == 0;
  bool allOnes = parts[0] == 255 && parts[1] == 255 && parts[2] == 255 && parts[3] == 255;
  if (allZero || allOnes) return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  normalised = buf;
  return true;
}

bool PasswordsAcceptable(std::string_view loginPassword, std::string_view adminPassword) {
  return !(loginPassword.size() > kMaxPasswordBytes && adminPassword.size() > kMaxPasswordBytes);
}

std::string_view BootRomVersionText(std::string_view response) {
  std::size_t p1 = response.find(kBootRomMarker);
  std::size_t p2 = response.find(kFlashRomMarker);
  // Without the BootROM marker there is no version to read (the text at a
  // fixed offset would be whatever the router printed there).
  if (p1 == std::string_view::npos || p2 == std::string_view::npos) return {};
  std::size_t start = p1 + kBootRomMarker.size();
  if (p2 < start || start > response.size()) return {};
  return response.substr(start, p2 - start);
}

std::int64_t BootRomVersionValue(std::string_view text) {
  // The number is read without the C locale functions: the decimal point is
  // always ".", whatever locale the UI toolkit installed.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Only a number that starts with a digit or a point counts ("inf" and
  // "nan" are words, not versions).
  if (i >= text.size() || !(IsDigit(text[i]) || text[i] == '.')) return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return 0;
  if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  (void)end;
  if (negative) value = -value;
  double scaled = value * 100.0;
  if (std::isnan(scaled)) return 0;
  constexpr double kMax = 9.0e18;  // below 2^63
  if (scaled >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);  // truncates toward zero
}

bool IsRepaired(std::string_view environmentResponse) {
  return BootRomVersionValue(BootRomVersionText(environmentResponse)) >= kRepairedVersionValue;
}

std::string RecordAddressText(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(kFirstRecordAddress + kRecordDistance * static_cast<std::uint32_t>(i)));
  return buf;
}

int RecordProgress(int i) { return i * 3200 / 2016; }

std::string_view RecordWords(std::string_view response) {
  std::size_t marker = response.find(kWordsMarker);
  if (marker == std::string_view::npos) return Cut(response, 1, kWordsLength);
  return Cut(response, marker + kWordsMarker.size(), kWordsLength);
}

bool CheckRecord(std::string_view words) {
  std::string_view w0 = Cut(words, 0, 8);
  std::string_view w1 = Cut(words, 9, 8);
  std::string_view w2 = Cut(words, 18, 8);
  if (!EqualNoCase(w0, kErasedWord)) {
    for (std::string_view code : VersionCodeTable)
      if (EqualNoCase(w0, code)) return true;
    return false;
  }
  return EqualNoCase(w1, kErasedWord) && EqualNoCase(w2, kErasedWord);
}
