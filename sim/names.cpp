/*
 * Name tables for the enumerations that the options and the control connection spell, each bound
 * to NamesOf by an explicit specialisation. NameOf and ParseName in names.h search these tables
 * row by row. The first row of each table matters: NameOf falls back to it for a value the table
 * lacks, and names.h says it is the value of a default SimConfig. MarkerText gives the console's
 * marker texts in each charset.
 */
#include "sim/names.h"

#include "sim/console.h"

namespace sim {
namespace {

// kSjis comes first, so it is both the fallback name and, per names.h, the default charset.
constexpr Named<Charset> kCharsets[] = {
    {Charset::kSjis, "ja.sjis"},
    {Charset::kAscii, "en.ascii"},
    {Charset::kEuc, "ja.euc"},
    {Charset::kUtf8, "ja.utf8"},
};

// Only the strings are seen outside the program: for example kBannerOnly is spelled "no-prompt".
// Renaming a string changes both the option and the control protocol.
constexpr Named<ConsoleHostile> kConsoleHostiles[] = {
    {ConsoleHostile::kNone, "none"},
    {ConsoleHostile::kRandomBytes, "random-bytes"},
    {ConsoleHostile::kEndlessSubnegotiation, "endless-subnegotiation"},
    {ConsoleHostile::kNegotiationStorm, "negotiation-storm"},
    {ConsoleHostile::kNulFlood, "nul-flood"},
    {ConsoleHostile::kLongLine, "long-line"},
    {ConsoleHostile::kDribble, "dribble"},
    {ConsoleHostile::kBannerOnly, "no-prompt"},
    {ConsoleHostile::kPromptRepeated, "prompt-repeated"},
};

// Each table is searched on its own, so "none" here does not clash with "none" in
// kConsoleHostiles.
constexpr Named<TftpHostile> kTftpHostiles[] = {
    {TftpHostile::kNone, "none"},
    {TftpHostile::kJunk, "junk"},
    {TftpHostile::kOddLengths, "odd-lengths"},
    {TftpHostile::kOversized, "oversized"},
    {TftpHostile::kErrorWithoutNul, "error-without-nul"},
    {TftpHostile::kFutureAcks, "future-acks"},
    {TftpHostile::kAckStorm, "ack-storm"},
    {TftpHostile::kAckFromOtherAddress, "ack-from-other-address"},
};

// Reordering these rows changes which value a default configuration is taken to hold.
constexpr Named<MemoryImage> kMemoryImages[] = {
    {MemoryImage::kSound, "sound"},
    {MemoryImage::kErased, "erased"},
    {MemoryImage::kAbnormal, "abnormal"},
};

constexpr Named<AbnormalKind> kAbnormalKinds[] = {
    {AbnormalKind::kUnknownCode, "code"},
    {AbnormalKind::kPartlyErased, "partly-erased"},
};

// "never" also appears in kSaveQuestions. The two are told apart by the enum type, never by the
// name alone.
constexpr Named<FinalAck> kFinalAcks[] = {
    {FinalAck::kAfterDelay, "delay"},
    {FinalAck::kAfterRetransmissions, "retransmissions"},
    {FinalAck::kNever, "never"},
};

// Rows use the nested SimConfig::SaveQuestion type, matching the last declaration in names.h.
constexpr Named<SimConfig::SaveQuestion> kSaveQuestions[] = {
    {SimConfig::SaveQuestion::kWhenChanged, "changed"},
    {SimConfig::SaveQuestion::kAlways, "always"},
    {SimConfig::SaveQuestion::kNever, "never"},
};

}  // namespace

// These definitions must match the declarations in names.h. NameOf or ParseName on any other enum
// finds no definition when the program is linked.
template <>
std::span<const Named<Charset>> NamesOf() { return kCharsets; }
template <>
std::span<const Named<ConsoleHostile>> NamesOf() { return kConsoleHostiles; }
template <>
std::span<const Named<TftpHostile>> NamesOf() { return kTftpHostiles; }
template <>
std::span<const Named<MemoryImage>> NamesOf() { return kMemoryImages; }
template <>
std::span<const Named<AbnormalKind>> NamesOf() { return kAbnormalKinds; }
template <>
std::span<const Named<FinalAck>> NamesOf() { return kFinalAcks; }
template <>
std::span<const Named<SimConfig::SaveQuestion>> NamesOf() { return kSaveQuestions; }

// Thin wrappers that fix E. A Parse function given an unknown name returns false and leaves out as
// it was.
const char* CharsetName(Charset c) { return NameOf(c); }
bool ParseCharset(const std::string& name, Charset& out) { return ParseName(name, out); }
const char* ConsoleHostileName(ConsoleHostile h) { return NameOf(h); }
bool ParseConsoleHostile(const std::string& name, ConsoleHostile& out) { return ParseName(name, out); }
const char* TftpHostileName(TftpHostile h) { return NameOf(h); }
bool ParseTftpHostile(const std::string& name, TftpHostile& out) { return ParseName(name, out); }

// Switches over both enums with no default case. A value outside them breaks out of the switch,
// and the function then returns "".
std::string MarkerText(Marker m, Charset c) {
  // The Japanese markers as the router's console prints them, byte for byte:
  // "---つづく---", "エラー:" and "新しい設定を保存しますか? (Y/N)".
  switch (m) {
    case Marker::kMore:
      switch (c) {
        case Charset::kAscii: return "---more---";
        case Charset::kSjis: return "---\x82\xC2\x82\xC3\x82\xAD---";
        case Charset::kEuc: return "---\xA4\xC4\xA4\xC5\xA4\xAF---";
        case Charset::kUtf8: return "---\xE3\x81\xA4\xE3\x81\xA5\xE3\x81\x8F---";
      }
      break;
    case Marker::kError:
      switch (c) {
        case Charset::kAscii: return "Error:";
        // Adjacent literals join into one string. Ending a literal right after an escape stops a
        // hex escape from reading on into the next character.
        case Charset::kSjis: return "\x83" "G" "\x83\x89\x81" "[:";
        case Charset::kEuc: return "\xA5\xA8\xA5\xE9\xA1\xBC:";
        case Charset::kUtf8: return "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC:";
      }
      break;
    case Marker::kSaveQuestion:
      switch (c) {
        case Charset::kAscii: return "Save new configuration ? (Y/N)";
        case Charset::kSjis:
          return "\x90" "V" "\x82\xB5\x82\xA2\x90\xDD\x92\xE8\x82\xF0\x95\xDB\x91\xB6"
                 "\x82\xB5\x82\xDC\x82\xB7\x82\xA9" "? (Y/N)";
        case Charset::kEuc:
          return "\xBF\xB7\xA4\xB7\xA4\xA4\xC0\xDF\xC4\xEA\xA4\xF2\xCA\xDD\xC2\xB8"
                 "\xA4\xB7\xA4\xDE\xA4\xB9\xA4\xAB" "? (Y/N)";
        case Charset::kUtf8:
          return "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84\xE8\xA8\xAD\xE5\xAE\x9A\xE3\x82\x92"
                 "\xE4\xBF\x9D\xE5\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B"
                 "? (Y/N)";
      }
      break;
  }
  // Reached only for a Marker or Charset value that none of the cases covers.
  return "";
}

}  // namespace sim
