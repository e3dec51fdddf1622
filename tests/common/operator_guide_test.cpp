// The operator's guide (docs/operator-guide.ja.md) against the program's own
// tables: its troubleshooting section has exactly one row for every message
// the program can show, and the row holds the program's text byte for byte
// (converted to UTF-8).
//
// The first cell of a row is the message as the program shows it: each line
// in a code span, the lines joined with "<br>"; an empty line is nothing
// between two "<br>". So "A\n\nB" is `A`<br><br>`B`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/resources.h"
#include "common/set_data.h"
#include "platform/codepage.h"
#include "platform/file_system.h"

namespace {

using namespace resources;

const std::filesystem::path kGuide = QTN_OPERATOR_GUIDE;

std::string Utf8(const std::string& cp932) { return platform::Cp932ToUtf8(cp932); }

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The first cell of the message's row in the guide.
std::string MessageCell(const std::string& utf8) {
  // A text with these characters could not be written in one cell this way.
  EXPECT_EQ(utf8.find_first_of("`|\r"), std::string::npos) << utf8;
  std::string cell;
  bool first = true;
  for (const std::string& line : SplitLines(utf8)) {
    if (!first) cell += "<br>";
    first = false;
    if (!line.empty()) cell += "`" + line + "`";
  }
  return cell;
}

// How the program uses each entry of its string table. Every entry has to
// be placed here, so a new text cannot pass the guide by unnoticed.
const std::set<unsigned> kBoxes = {IDS_SOCKETS_INIT_FAILED, IDS_DEVICE_FOUND, IDS_WRITE_DONE,
                                   IDS_ALREADY_REPAIRED};
// The write question: one of these, then IDS_WRITE_QUESTION.
const std::set<unsigned> kQuestionHeads = {IDS_NO_PROBLEM, IDS_PROBLEM_FOUND};
// Not in a message box: the system-menu item, the about dialog's version,
// the status line, the transfer's file-name suffix, the probe dialog's
// detail field (beside an error text, which has its own row), the caption.
const std::set<unsigned> kNotInABox = {IDS_ABOUTBOX,        IDS_VERSION,          IDS_CHECKING_BOOTROM,
                                       IDS_DIAGNOSING,      IDS_DIAGNOSIS_DONE,   IDS_CONNECTING,
                                       IDS_CONNECT_FAILED,  IDS_NO_REBOOT_SUFFIX, IDS_PROBE_ADVICE,
                                       IDS_APP_TITLE};

bool IsFileErrorReason(unsigned id) { return id >= IDS_FILE_ERROR_BASE && id <= IDS_FILE_ERROR_LAST; }

// The reason classes a failed save can report: every class the tool's
// mapping gives for a nonzero error number.
std::set<int> ReportedReasonClasses() {
  std::set<int> classes;
  for (int err = 1; err < 4096; ++err) classes.insert(FileErrorClass(err));
  return classes;
}

// Where the guide shows the program's folder in a path.
const std::filesystem::path kGuideFolder = platform::files::PathFromUtf8("…");

// The guide writes the path with "/"; the Windows program separates the
// folder and the name with "\" (a yen sign on a Japanese Windows), as the
// guide says.
std::string AsInGuide(std::string utf8) {
  const std::string shown = platform::files::Utf8FromPath(kGuideFolder / kHistoryFileName);
  const std::string written = "…/" + std::string(kHistoryFileName);
  for (std::size_t at = 0; (at = utf8.find(shown, at)) != std::string::npos; at += written.size())
    utf8.replace(at, shown.size(), written);
  return utf8;
}

struct Message {
  std::string text;    // UTF-8
  std::string origin;  // for failure reports
};

// Every message the program can show, from its own tables.
std::vector<Message> ProgramMessages() {
  std::vector<Message> messages;
  // The error table: its texts appear in error boxes and in the probe
  // dialog's heading. A text shared by several codes is one message.
  std::set<std::string> seen;
  for (const ErrorMessageEntry& entry : ZIZIridoroZev::Table()) {
    std::string text = Utf8(entry.message);
    if (seen.insert(text).second) messages.push_back({text, "error code " + std::to_string(entry.code)});
  }
  // Boxes of string-table texts.
  for (unsigned id : kBoxes) messages.push_back({Utf8(LoadString(id)), "string " + std::to_string(id)});
  for (unsigned id : kQuestionHeads)
    messages.push_back({Utf8(LoadString(id) + LoadString(IDS_WRITE_QUESTION)),
                        "strings " + std::to_string(id) + " + " + std::to_string(IDS_WRITE_QUESTION)});
  // The history file cannot be saved: string 250 and the reason line with
  // the file's path, as the settings object composes it.
  for (int cls : ReportedReasonClasses()) {
    std::string box = LoadString(IDS_INIT_FAILED) + FileErrorReason(cls, kGuideFolder / kHistoryFileName);
    messages.push_back({AsInGuide(Utf8(box)), "string 250 with reason class " + std::to_string(cls)});
  }
  return messages;
}

// The troubleshooting section: from its heading "## 4." to the next "## ".
std::vector<std::string> TroubleshootingLines(const std::string& guide) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : SplitLines(guide)) {
    if (line.starts_with("## ")) inside = line.starts_with("## 4.");
    if (inside) section.push_back(line);
  }
  return section;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t start = 1;  // after the leading '|'
  for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1) {
    std::string cell = row.substr(start, bar - start);
    std::size_t first = cell.find_first_not_of(' ');
    std::size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

bool IsSeparatorRow(const std::string& row) {
  return row.starts_with("|") && row.find_first_not_of("|-: ") == std::string::npos;
}

// The first cell of every message row in the troubleshooting section;
// header rows (those followed by a separator row) and separators excluded.
std::vector<std::string> GuideMessageCells(const std::vector<std::string>& section) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const std::string& line = section[i];
    if (!line.starts_with("|") || IsSeparatorRow(line)) continue;
    if (i + 1 < section.size() && IsSeparatorRow(section[i + 1])) continue;
    std::vector<std::string> row = Cells(line);
    EXPECT_EQ(row.size(), 4u) << "a row has message, meaning, causes and remedy: " << line;
    if (!row.empty()) cells.push_back(row[0]);
  }
  return cells;
}

TEST(OperatorGuide, EveryStringTableEntryHasAKnownUse) {
  for (const StringEntry& entry : StringTable()) {
    SCOPED_TRACE(entry.id);
    int uses = kBoxes.count(entry.id) + kQuestionHeads.count(entry.id) + kNotInABox.count(entry.id) +
               (entry.id == IDS_WRITE_QUESTION) + (entry.id == IDS_INIT_FAILED) + IsFileErrorReason(entry.id);
    EXPECT_EQ(uses, 1) << "place the text in one group above, and give a box its row in the guide: "
                       << Utf8(entry.text);
  }
}

TEST(OperatorGuide, EveryMessageHasExactlyOneRowWithTheProgramsText) {
  const std::string guide = ReadText(kGuide);
  ASSERT_FALSE(guide.empty()) << kGuide;
  const std::vector<std::string> section = TroubleshootingLines(guide);
  ASSERT_FALSE(section.empty()) << "no section \"## 4.\" in " << kGuide;

  std::map<std::string, int> rows;
  for (const std::string& cell : GuideMessageCells(section)) ++rows[cell];

  const std::vector<Message> messages = ProgramMessages();
  std::set<std::string> expected;
  for (const Message& message : messages) {
    std::string cell = MessageCell(message.text);
    expected.insert(cell);
    int count = rows.count(cell) ? rows[cell] : 0;
    EXPECT_EQ(count, 1) << message.origin << ": the guide needs exactly one row whose first cell is\n" << cell;
  }
  for (const auto& [cell, count] : rows)
    EXPECT_TRUE(expected.count(cell)) << "a row for a text the program does not show:\n" << cell;
  // The error table alone has 26 different texts; the boxes add more.
  EXPECT_GT(messages.size(), 26u);
}

TEST(OperatorGuide, IsLinkedFromTheReadmeAndItsPicturesExist) {
  const std::string guide = ReadText(kGuide);
  const std::filesystem::path docs = kGuide.parent_path();
  EXPECT_NE(ReadText(docs.parent_path() / "README.md").find("(docs/operator-guide.ja.md)"), std::string::npos);

  // The pictures come from the end-to-end run, whose command the guide keeps.
  EXPECT_NE(guide.find("QTN_E2E_SCREENSHOTS=docs/screenshots bash tests/e2e/keyboard_repair.sh"), std::string::npos);
  int pictures = 0;
  for (std::size_t at = 0; (at = guide.find("](screenshots/", at)) != std::string::npos; ++at) {
    std::size_t start = at + 2;
    std::string name = guide.substr(start, guide.find(')', start) - start);
    EXPECT_TRUE(std::filesystem::is_regular_file(docs / name)) << name;
    ++pictures;
  }
  EXPECT_GE(pictures, 6);
}

}  // namespace
