#include "console/console_text.h"

#include "platform/codepage.h"

namespace console {

namespace {

constexpr std::string_view kTftpHostKeyword = "tftp host";

// The router's whitespace between a keyword and its value.
bool IsConsoleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

PromptTable JapaneseTable() {
  // The Japanese markers in Shift_JIS (code page 932), the console's own
  // character set; "Password:" and "Username:" stay English in every set.
  return PromptTable{{
      {ERROR_MARK, platform::Utf8ToCp932("エラー:")},
      {PASSWORD_PROMPT, "Password:"},
      {MORE_MARK, platform::Utf8ToCp932("---つづく---")},
      {SAVE_QUESTION, platform::Utf8ToCp932("新しい設定を保存しますか? (Y/N)")},
      {USERNAME_PROMPT, "Username:"},
      {NOT_YET, ""},
  }};
}

PromptTable EnglishTable() {
  return PromptTable{{
      {ERROR_MARK, "Error:"},
      {PASSWORD_PROMPT, "Password:"},
      {MORE_MARK, "---more---"},
      {SAVE_QUESTION, "Save new configuration ? (Y/N)"},
      {USERNAME_PROMPT, "Username:"},
      {NOT_YET, ""},
  }};
}

std::size_t StartingPoint(std::string_view text, std::string_view commandLine) {
  std::size_t echo = text.find(commandLine);
  return echo == std::string_view::npos ? 0 : echo + commandLine.size();
}

int SearchFrom(const MarkerTables& tables, bool withErrors, std::string_view rest) {
  for (const PromptTable& table : tables.tables) {
    for (const PromptEntry& entry : table) {
      if (entry.code == NOT_YET) break;
      if (entry.code == ERROR_MARK && !withErrors) continue;
      if (rest.find(entry.text) != std::string_view::npos) return entry.code;
    }
  }
  return NOT_YET;
}

}  // namespace

MarkerTables MakeMarkerTables() {
  MarkerTables t;
  t.tables[0] = JapaneseTable();
  t.tables[1] = EnglishTable();
  // The console in "ja.euc" prints the same markers in EUC-JP.
  t.tables[2] = JapaneseTable();
  for (PromptEntry& entry : t.tables[2]) entry.text = platform::SjisToEucJp(entry.text);
  return t;
}

int SearchMarkers(const MarkerTables& tables, bool withErrors, std::string_view text, std::string_view commandLine) {
  return SearchFrom(tables, withErrors, text.substr(StartingPoint(text, commandLine)));
}

int Recognise(const MarkerTables& tables, bool withErrors, std::string_view text, std::string_view commandLine,
              int currentCommand, std::string_view prompt) {
  // Skip the router's echo of the command line.
  std::string_view rest = text.substr(StartingPoint(text, commandLine));
  int hit = SearchFrom(tables, withErrors, rest);

  if (currentCommand == CMD_SHOW_CONFIG || currentCommand == CMD_PAGE_CONTINUATION) {
    // A page may hold the prompt inside a configuration line; only a prompt
    // at the start of a line ends the output.
    std::string lineAndPrompt = "\r\n";
    lineAndPrompt += prompt;
    if (rest.find(lineAndPrompt) != std::string_view::npos) return READY;
  } else {
    std::size_t at = rest.find(prompt);
    if (at != std::string_view::npos && at + prompt.size() == rest.size()) return READY;
  }
  return hit;
}

std::string LearnPrompt(std::string_view response, const std::string& prompt) {
  std::size_t at = response.find(prompt);
  if (at == std::string_view::npos || at == 0) return prompt;
  std::size_t lf = response.rfind('\n', at - 1);
  if (lf == std::string_view::npos) return prompt;
  return std::string(response.substr(lf + 1));
}

std::string AdministratorPrompt(std::string prompt) {
  std::size_t last = prompt.rfind('>');
  if (last != std::string::npos) prompt[last] = '#';
  return prompt;
}

bool HasTftpHost(std::string_view text) { return text.find(kTftpHostKeyword) != std::string_view::npos; }

std::string CaptureTftpHost(std::string_view text) {
  std::size_t at = text.find(kTftpHostKeyword);
  if (at == std::string_view::npos) return {};
  std::size_t i = at + kTftpHostKeyword.size();
  while (i < text.size() && IsConsoleSpace(text[i])) ++i;
  std::size_t end = i;
  // The setting is an address or a keyword; anything longer is cut.
  while (end < text.size() && !IsConsoleSpace(text[end]) && end - i < kMaxTftpHostValue) ++end;
  return std::string(text.substr(i, end - i));
}

void ParseTftpHost(std::string_view captured, std::string_view response, int& kind, std::string& value) {
  if (!captured.empty())
    value = std::string(captured);
  else
    value = CaptureTftpHost(response);

  if (value.empty() || value.find("none") != std::string::npos) {
    kind = TFTP_HOST_NONE;
    value.clear();
  } else if (value.find("ANY") != std::string::npos) {
    kind = TFTP_HOST_ANY;
    value.clear();
  } else {
    kind = TFTP_HOST_ADDRESS;
  }
}

}  // namespace console
