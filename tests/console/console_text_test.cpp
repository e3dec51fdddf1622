// Recognition of the router's console output, prompt learning, the
// "tftp host" value and the command table, on plain text (no sockets).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "console/console_text.h"
#include "console/kv_command.h"

namespace {

using namespace console;

const MarkerTables& Tables() {
  static const MarkerTables tables = MakeMarkerTables();
  return tables;
}

// The markers as the router prints them, byte for byte.
const std::string kSjisMore = "---\x82\xC2\x82\xC3\x82\xAD---";
const std::string kEucMore = "---\xA4\xC4\xA4\xC5\xA4\xAF---";
const std::string kSjisError = "\x83G\x83\x89\x81[:";
const std::string kEucError = "\xA5\xA8\xA5\xE9\xA1\xBC:";
const std::string kSjisSave =
    "\x90V\x82\xB5\x82\xA2\x90\xDD\x92\xE8\x82\xF0\x95\xDB\x91\xB6\x82\xB5\x82\xDC\x82\xB7\x82\xA9? (Y/N)";
const std::string kEucSave =
    "\xBF\xB7\xA4\xB7\xA4\xA4\xC0\xDF\xC4\xEA\xA4\xF2\xCA\xDD\xC2\xB8\xA4\xB7\xA4\xDE\xA4\xB9\xA4\xAB? (Y/N)";

TEST(MarkerTables, HoldTheMarkersInSearchOrderWithTheEucTableConvertedFromShiftJis) {
  const MarkerTables& t = Tables();
  const std::string expected[3][5] = {
      {kSjisError, "Password:", kSjisMore, kSjisSave, "Username:"},
      {"Error:", "Password:", "---more---", "Save new configuration ? (Y/N)", "Username:"},
      {kEucError, "Password:", kEucMore, kEucSave, "Username:"},
  };
  for (int table = 0; table < 3; ++table) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(t.tables[table][i].code, i + 1) << table;
      EXPECT_EQ(t.tables[table][i].text, expected[table][i]) << "table " << table << " entry " << i;
    }
    EXPECT_EQ(t.tables[table][5].code, NOT_YET);
    EXPECT_EQ(t.tables[table][5].text, "");
  }
}

struct RecogniseCase {
  const char* name;
  bool withErrors;
  std::string text;
  std::string commandLine;
  int command;
  std::string prompt;
  int expected;
};

class RecogniseTable : public ::testing::TestWithParam<RecogniseCase> {};

TEST_P(RecogniseTable, Classifies) {
  const RecogniseCase& c = GetParam();
  EXPECT_EQ(Recognise(Tables(), c.withErrors, c.text, c.commandLine, c.command, c.prompt), c.expected)
      << c.name;
}

const std::string kEnv = "show environment\r";

INSTANTIATE_TEST_SUITE_P(
    Cases, RecogniseTable,
    ::testing::Values(
        RecogniseCase{"echo, output and the prompt at the end", false,
                      kEnv + "\nQTN5570 BootROM Ver. 1.03\r\n# ", kEnv, 41, "# ", READY},
        RecogniseCase{"the same without the final prompt", false, kEnv + "\nQTN5570 BootROM Ver. 1.03\r\n", kEnv, 41,
                      "# ", NOT_YET},
        RecogniseCase{"prompt earlier than at the end: only the first occurrence counts", false,
                      kEnv + "\nabc# def\r\n# ", kEnv, 41, "# ", NOT_YET},
        RecogniseCase{"show config: any CR LF + prompt counts", false,
                      "show config\r\nabc\r\n# \r\nmore lines\r\n# ", "show config\r", 38, "# ", READY},
        RecogniseCase{"show config: the prompt inside a line does not", false, "show config\r\nhost abc# def",
                      "show config\r", 38, "# ", NOT_YET},
        RecogniseCase{"page continuation: CR LF + prompt after the erased marker", false,
                      " \r          \rtftp host none\r\n> ", " ", 3, "> ", READY},
        RecogniseCase{"page continuation: recognition starts after the first space", false, "Password: rest", " ", 3,
                      "> ", NOT_YET},
        RecogniseCase{"command 0: empty command line, recognition from the start", false,
                      "\r\nQTN5570 Remote Console\r\n\r\nPassword: rest", "", 0, "> ", PASSWORD_PROMPT},
        RecogniseCase{"the echo is skipped: a marker only in the echo is not seen", false,
                      "kvdummy Password:\r\n", "kvdummy Password:\r", 1, "> ", NOT_YET},
        RecogniseCase{"the echo is skipped: administrator then its password prompt", false,
                      "administrator\r\nPassword:", "administrator\r", 17, "> ", PASSWORD_PROMPT},
        RecogniseCase{"the prompt overrides a hit", false, "show config\r\n---more---\r\n> ", "show config\r", 38, "> ",
                      READY},
        RecogniseCase{"without errors an error marker is never a hit", false, "kvdummy\r\nError: bad\r\n",
                      "kvdummy\r", 1, "> ", NOT_YET},
        RecogniseCase{"with errors it is", true, "kvdummy\r\nError: bad\r\n", "kvdummy\r", 1, "> ", ERROR_MARK},
        RecogniseCase{"Shift_JIS error marker", true, "x\r\n" + kSjisError + " bad\r\n", "x\r", 1, "> ", ERROR_MARK},
        RecogniseCase{"EUC-JP error marker", true, "x\r\n" + kEucError + " bad\r\n", "x\r", 1, "> ", ERROR_MARK},
        RecogniseCase{"Error: and Password: together: the Shift_JIS table hits Password: first", true,
                      "x\r\nError: bad\r\nPassword:", "x\r", 2, "# ", PASSWORD_PROMPT},
        RecogniseCase{"English page marker", false, "show config\r\nline\r\n---more---", "show config\r", 38, "> ",
                      MORE_MARK},
        RecogniseCase{"Shift_JIS page marker", false, "show config\r\nline\r\n" + kSjisMore, "show config\r", 38,
                      "> ", MORE_MARK},
        RecogniseCase{"EUC-JP page marker", false, "show config\r\nline\r\n" + kEucMore, "show config\r", 38, "> ",
                      MORE_MARK},
        RecogniseCase{"English save question", false, "exit\r\nSave new configuration ? (Y/N)", "exit\r", 21, "> ",
                      SAVE_QUESTION},
        RecogniseCase{"Shift_JIS save question", false, "exit\r\n" + kSjisSave, "exit\r", 21, "> ", SAVE_QUESTION},
        RecogniseCase{"EUC-JP save question", false, "exit\r\n" + kEucSave, "exit\r", 21, "> ", SAVE_QUESTION},
        RecogniseCase{"user name prompt", false, "\r\n\r\nUsername:", "\r", 2, "> ", USERNAME_PROMPT},
        RecogniseCase{"nothing yet", false, "", "", 0, "> ", NOT_YET}),
    [](const ::testing::TestParamInfo<RecogniseCase>& param) { return "case" + std::to_string(param.index); });

TEST(SearchMarkers, IsTheTableSearchAloneFromTheSameStartingPoint) {
  // Complete (prompt at the end) and holding the error marker: the search
  // with errors finds it, the one without does not.
  const std::string text = "kvdummy\r\nError: Invalid command name: kvdummy\r\n> ";
  EXPECT_EQ(SearchMarkers(Tables(), true, text, "kvdummy\r"), ERROR_MARK);
  EXPECT_EQ(SearchMarkers(Tables(), false, text, "kvdummy\r"), NOT_YET);
  // The marker in the echo alone is skipped.
  EXPECT_EQ(SearchMarkers(Tables(), true, "x Error:\r\n> ", "x Error:\r"), NOT_YET);
  // Password: in the Shift_JIS table comes before the English Error:.
  EXPECT_EQ(SearchMarkers(Tables(), true, "Error: x Password:", ""), PASSWORD_PROMPT);
}

struct PromptCase {
  const char* name;
  std::string response;
  std::string prompt;
  std::string learned;
};

TEST(LearnPrompt, TakesTheRoutersLastLine) {
  const PromptCase cases[] = {
      {"default prompt alone on its line", "\r\nQTN5570 Rev.1.00R01\r\n\r\n> ", "> ", "> "},
      {"named prompt", "\r\nQTN5570 Rev.1.00R01\r\n\r\noffice> ", "> ", "office> "},
      {"prompt at the very start", "> ", "> ", "> "},
      {"no line feed before it", "office> ", "> ", "> "},
      {"prompt missing", "\r\nQTN5570\r\n", "> ", "> "},
      {"line feed as the first byte", "\noffice> ", "> ", "office> "},
      {"everything after the line feed up to the end", "x\r\nab> cd\r\nrouter> ", "> ", "ab> cd\r\nrouter> "},
  };
  for (const PromptCase& c : cases) EXPECT_EQ(LearnPrompt(c.response, c.prompt), c.learned) << c.name;
}

TEST(AdministratorPrompt, ReplacesTheLastAngleBracket) {
  EXPECT_EQ(AdministratorPrompt("> "), "# ");
  EXPECT_EQ(AdministratorPrompt("office> "), "office# ");
  EXPECT_EQ(AdministratorPrompt("a>b> "), "a>b# ");
  EXPECT_EQ(AdministratorPrompt("plain"), "plain");
}

struct TftpHostCase {
  const char* name;
  std::string captured;
  std::string response;
  int kind;
  std::string value;
};

TEST(ParseTftpHost, ClassifiesTheRoutersSetting) {
  const std::string longValue(300, '1');
  const TftpHostCase cases[] = {
      {"address", "", "ip lan proxyarp off\r\ntftp host 192.168.0.10\r\nhttpd service on\r\n> ", 1, "192.168.0.10"},
      {"none", "", "tftp host none\r\n> ", 0, ""},
      {"upper-case ANY", "", "tftp host ANY\r\n> ", 2, ""},
      {"lower-case any is taken as a value (the comparison is exact)", "", "tftp host any\r\n> ", 1, "any"},
      {"no tftp host line at all", "", "ip lan proxyarp off\r\n> ", 0, ""},
      {"keyword at the end of the text", "", "tftp host", 0, ""},
      {"whitespace of every kind skipped", "", "tftp host \t\r\n\v\f 10.0.0.1 rest", 1, "10.0.0.1"},
      {"the value captured from an earlier page wins", "10.1.1.1", "tftp host none\r\n> ", 1, "10.1.1.1"},
      {"captured none", "none", "", 0, ""},
      {"a value longer than 255 bytes is cut", "", "tftp host " + longValue + "\r\n", 1, longValue.substr(0, 255)},
  };
  for (const TftpHostCase& c : cases) {
    int kind = -1;
    std::string value = "stale";
    ParseTftpHost(c.captured, c.response, kind, value);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  EXPECT_EQ(CaptureTftpHost("x tftp host 10.0.0.1\r\n"), "10.0.0.1");
  EXPECT_EQ(CaptureTftpHost("x tftp host ").size(), 0u);
}

// ---- the command table ---------------------------------------------------

struct LineCase {
  int id;
  std::function<void(CKVCommand&)> set;
  std::optional<std::string> line;
};

TEST(CommandTable, EveryRowBuildsItsLine) {
  auto num = [](int id, std::size_t slot, int v) {
    return [=](CKVCommand& s) { ASSERT_TRUE(s.SetArgument(id, slot, v)); };
  };
  auto text = [](int id, std::size_t slot, std::string v) {
    return [=](CKVCommand& s) { ASSERT_TRUE(s.SetArgument(id, slot, v)); };
  };
  auto both = [](std::function<void(CKVCommand&)> a, std::function<void(CKVCommand&)> b) {
    return [=](CKVCommand& s) {
      a(s);
      b(s);
    };
  };
  auto none = [](CKVCommand&) {};
  const std::vector<LineCase> cases = {
      {0, none, ""},
      {1, none, "kvdummy\r"},
      {2, text(2, 0, "secret"), "secret\r"},
      {3, none, " "},
      {17, none, "administrator\r"},
      {18, num(18, 0, 5), "connect 5\r"},
      {19, num(19, 0, 1), "console info on\r"},
      {19, num(19, 0, 0), "console info off\r"},
      {20, both(num(20, 0, 0), num(20, 1, 7)), "disconnect 7\r"},
      {20, both(num(20, 0, 1), num(20, 1, 3)), "disconnect anonymous03\r"},
      {20, num(20, 0, 2), "disconnect anonymous\r"},
      {20, num(20, 0, 3), "disconnect all\r"},
      {20, num(20, 0, 4), std::nullopt},
      {21, none, "exit\r"},
      {33, num(33, 0, 1), "show account\n"},
      {33, both(num(33, 0, 0), num(33, 1, 1)), "show account all\n"},
      {33, both(num(33, 1, 0), num(33, 2, 2)), "show account 2\n"},
      {34, none, "show status analog\r"},
      {35, none, "show status bri\r"},
      {36, none, "show tftp\r"},
      {37, num(37, 0, 0), "tftp host none\r"},
      {37, both(num(37, 0, 1), text(37, 1, "192.168.0.10")), "tftp host 192.168.0.10\r"},
      {37, num(37, 0, 2), "tftp host any\r"},
      {37, num(37, 0, 3), std::nullopt},
      {37, both(num(37, 0, 1), text(37, 1, std::string(250, '1'))), std::nullopt},  // longer than the buffer
      {38, none, "show config\r"},
      {39, none, "N"},
      {40, text(40, 0, "0xfffa0600"), "debug md/l 0xfffa0600 c\r"},
      {41, none, "show environment\r"},
      {42, num(42, 0, 0), "console character ja.sjis\r"},
      {42, num(42, 0, 1), "console character en.ascii\r"},
      {42, num(42, 0, 2), "console character ja.euc\r"},
      {42, num(42, 0, 3), "console character ja.utf8\r"},
      {42, num(42, 0, 4), std::nullopt},
      {43, none, "\r"},
      {44, none, "no console info\r"},
  };
  CKVCommand session;
  for (const LineCase& c : cases) {
    c.set(session);
    std::string line;
    bool built = session.BuildLine(c.id, line);
    if (c.line) {
      EXPECT_TRUE(built) << "row " << c.id;
      EXPECT_EQ(line, *c.line) << "row " << c.id;
    } else {
      EXPECT_FALSE(built) << "row " << c.id << " built " << line;
    }
  }
  std::string line;
  EXPECT_FALSE(session.BuildLine(255, line));
  EXPECT_FALSE(session.BuildLine(99, line));
  // Slots take only values of their kind.
  EXPECT_FALSE(session.SetArgument(2, 0, 5));
  EXPECT_FALSE(session.SetArgument(42, 0, std::string("x")));
  EXPECT_FALSE(session.SetArgument(41, 0, 1));
}

TEST(CommandTable, IssueRefusesUnknownRowsWrongCountsAndOldConsolesBeforeLookingForAPort) {
  CKVCommand session;
  EXPECT_EQ(session.Issue(2, 0), ERR_OTHER);
  EXPECT_EQ(session.CurrentCommand(), 2);
  EXPECT_EQ(session.Issue(99, 0), ERR_OTHER);
  EXPECT_EQ(session.Issue(255, 0), ERR_OTHER);
  EXPECT_EQ(session.Issue(40, 0), ERR_OTHER);
  EXPECT_EQ(session.ConsoleVersion(), "1.00R01");
  // With no port, a well-formed command sends nothing and names the reason.
  EXPECT_EQ(session.Issue(41, 0), ERR_SERVER_CLOSED);
  EXPECT_EQ(session.ShowEnvironment(), ERR_SERVER_CLOSED);
  EXPECT_EQ(session.DebugMemory("0xfffa0600"), ERR_SERVER_CLOSED);
  EXPECT_EQ(session.SetTftpHost(1), ERR_SERVER_CLOSED);
  // A console version that sorts before the row's minimum.
  session.SetConsoleVersion("1.00R00");
  EXPECT_EQ(session.Issue(41, 0), ERR_ROUTER_VERSION);
  session.SetConsoleVersion("1.00R01");
  // Nothing issued: no wait ever started.
  EXPECT_EQ(session.WaitStateValue(), WAIT_UNUSED);
  EXPECT_EQ(session.ResponseLength(), 0);
}

TEST(Session, StateAfterConstruction) {
  CKVCommand session;
  EXPECT_FALSE(session.IsEstablished());
  EXPECT_EQ(session.Port(), nullptr);
  EXPECT_EQ(session.Owner(), nullptr);
  EXPECT_EQ(session.WaitStateValue(), WAIT_UNUSED);
  EXPECT_EQ(session.CurrentCommand(), -1);
  EXPECT_EQ(session.Prompt(), "> ");
  // A time-out or a failure report before any use changes nothing.
  session.OnResponseTimeout();
  EXPECT_EQ(session.ReportFailure(ERR_SERVER_CLOSED), 0);
  EXPECT_EQ(session.WaitStateValue(), WAIT_UNUSED);
}

}  // namespace
