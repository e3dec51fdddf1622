#pragma once
// Reading the router's console output, free of I/O: the marker tables in
// the three console character sets, the recognition of a response, the
// learning of the prompt and the "tftp host" value. CKVCommand applies
// these to its response buffer; they are kept apart so that every case can
// be shown with plain text.

#include <array>
#include <string>
#include <string_view>

#include "console/command_ids.h"

namespace console {

// Recognition results. 1..5 are the marker codes of the tables.
enum RecognitionCode : int {
  READY = 0,            // the prompt ends the response
  ERROR_MARK = 1,       // "Error:" / "エラー:"
  PASSWORD_PROMPT = 2,  // "Password:"
  MORE_MARK = 3,        // "---more---" / "---つづく---"
  SAVE_QUESTION = 4,    // "Save new configuration ? (Y/N)" / its Japanese form
  USERNAME_PROMPT = 5,  // "Username:"
  NOT_YET = 255,        // nothing recognised (also ends a marker table)
};

struct PromptEntry {
  int code;
  std::string text;  // bytes in the table's character set
};

// Entries in code order, closed by an entry of code NOT_YET with no text.
using PromptTable = std::array<PromptEntry, 6>;

// The three tables in search order: Shift_JIS, English, EUC-JP.
struct MarkerTables {
  std::array<PromptTable, 3> tables;
};

// Builds the tables. The EUC-JP table is the Shift_JIS table converted.
MarkerTables MakeMarkerTables();

// Classifies a response.
//   Starting point: just after the first occurrence of commandLine (the
//   router's echo), or the beginning when it does not occur.
//   Table search: the first entry, tables in search order and entries in
//   code order, whose text occurs after the starting point; ERROR_MARK
//   entries only withErrors. No hit: NOT_YET.
//   Prompt test, overriding the hit: for "show config" (CMD_SHOW_CONFIG)
//   and page continuations (CMD_PAGE_CONTINUATION) any CR LF + prompt after
//   the starting point is READY;
//   for every other command the first occurrence of the prompt after the
//   starting point must end the text.
int Recognise(const MarkerTables& tables, bool withErrors, std::string_view text, std::string_view commandLine,
              int currentCommand, std::string_view prompt);

// The table search of Recognise alone, from the same starting point.
int SearchMarkers(const MarkerTables& tables, bool withErrors, std::string_view text, std::string_view commandLine);

// The prompt after a successful login: the router's complete last line,
// taken from the LF before the first occurrence of the current prompt to
// the end of the response. Unchanged when the prompt does not occur, starts
// the response, or has no LF before it.
std::string LearnPrompt(std::string_view response, const std::string& prompt);

// The prompt in administrator mode: the last '>' replaced by '#'.
std::string AdministratorPrompt(std::string prompt);

// The longest "tftp host" value kept; a longer one is cut.
constexpr std::size_t kMaxTftpHostValue = 255;

// The word after the first "tftp host" in text (whitespace skipped), cut at
// kMaxTftpHostValue bytes; empty when "tftp host" is not there or nothing
// follows it.
std::string CaptureTftpHost(std::string_view text);

// True when text contains "tftp host".
bool HasTftpHost(std::string_view text);

// Kinds of the router's "tftp host" setting (the forms of CMD_TFTP_HOST).
enum TftpHostKind : int { TFTP_HOST_NONE = 0, TFTP_HOST_ADDRESS = 1, TFTP_HOST_ANY = 2 };

// The setting read after "show config": the captured value when there is
// one, else the word after "tftp host" in the response. "none" or nothing
// is kind 0, a value containing "ANY" (upper case) kind 2, anything else
// kind 1 with the value kept.
void ParseTftpHost(std::string_view captured, std::string_view response, int& kind, std::string& value);

}  // namespace console
