#pragma once
// The checks of the diagnosis, free of windows and sockets: the address and
// password checks of Execute, the BootROM version read from "show
// environment", and the verdict on one record read with "debug md/l".
//
// Router output is untrusted: every function here reads only the bytes it
// is given and never more than a fixed number of them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// ---- Execute -------------------------------------------------------------

// Exactly four decimal parts (leading zeros allowed), each at most 255,
// separated by single dots, nothing before or after; 0.0.0.0 and
// 255.255.255.255 are refused. On success normalised becomes "%d.%d.%d.%d".
bool ParseAddress(std::string_view text, std::string& normalised);

// Longest password each field takes when the other one is longer too.
constexpr std::size_t kMaxPasswordBytes = 32;
// Refused only when both passwords are longer than 32 bytes.
bool PasswordsAcceptable(std::string_view loginPassword, std::string_view adminPassword);

// ---- BootROM version -------------------------------------------------------

inline constexpr std::string_view kBootRomMarker = "QTN5570 BootROM Ver. ";
inline constexpr std::string_view kFlashRomMarker = "QTN5570 FlashROM Table Ver.";
// Versions from 1.04 on carry the countermeasure (100 x version, truncated).
constexpr std::int64_t kRepairedVersionValue = 104;

// The text between the BootROM marker and the FlashROM marker of a "show
// environment" response; empty when either marker is missing or they are
// in the wrong order.
std::string_view BootRomVersionText(std::string_view response);

// 100 x the decimal number at the start of the version text (blanks, sign,
// digits with point and exponent), truncated toward zero; 0 when there is
// no number. Saturates instead of overflowing.
std::int64_t BootRomVersionValue(std::string_view versionText);

bool IsRepaired(std::string_view environmentResponse);

// ---- Memory records ----------------------------------------------------------

constexpr std::uint32_t kFirstRecordAddress = 0xFFFA0600u;
constexpr std::uint32_t kRecordDistance = 0x20u;
constexpr std::uint32_t kRecordsEnd = 0xFFFA0E00u;  // first address not read
constexpr int kRecordCount = 64;

// "0x%08x" of the address of record i.
std::string RecordAddressText(int i);
// Progress shown before read i: i x 100 / 63, rounded down.
int RecordProgress(int i);

inline constexpr std::string_view kWordsMarker = "] ";
constexpr std::size_t kWordsLength = 26;  // three words of 8 digits, 2 blanks
inline constexpr std::string_view kErasedWord = "ffffffff";

// The 26 characters after the first "] " of a "debug md/l" response, or,
// without the marker, from its second character on; fewer where the text
// ends sooner.
std::string_view RecordWords(std::string_view response);

// First words of sound records, front to back (the table names one code
// twice).
inline constexpr std::array<std::string_view, 22> VersionCodeTable = {
    "00000000", "01000100", "01000100", "01000101", "01000200", "01000201", "01000202", "01000203",
    "01000204", "01000205", "01000206", "01000207", "01000208", "01000209", "0100020a", "0100020b",
    "0100020c", "0100020d", "0100020e", "0100020f", "01000400", "01000500",
};

// True when the record is sound: its first word is a known version code,
// or all three words are erased. Case is ignored.
bool CheckRecord(std::string_view words);
