// The simulated router's console over real loopback TCP, driven by a
// scripted TELNET client: negotiation, login, administrator mode, paging,
// the save question, "show environment", "debug md/l", the three character
// sets, and every console fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

#include "sim/simulator.h"
#include "sim_client.h"

namespace {

using simtest::TelnetClient;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string IAC = "\xFF";
std::string Opt(uint8_t cmd, uint8_t opt) { return {'\xFF', static_cast<char>(cmd), static_cast<char>(opt)}; }
constexpr uint8_t WILL = 251, WONT = 252, DO = 253, DONT = 254;

// Markers as the router must print them in each character set.
struct CharsetCase {
  sim::Charset charset;
  const char* name;
  std::string more, error, save;
  friend void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }
};

const CharsetCase kCharsets[] = {
    {sim::Charset::kAscii, "en.ascii", "---more---", "Error:", "Save new configuration ? (Y/N)"},
    {sim::Charset::kSjis, "ja.sjis", "---\x82\xC2\x82\xC3\x82\xAD---", "\x83G\x83\x89\x81[:",
     "\x90V\x82\xB5\x82\xA2\x90\xDD\x92\xE8\x82\xF0\x95\xDB\x91\xB6\x82\xB5\x82\xDC\x82\xB7\x82\xA9? (Y/N)"},
    {sim::Charset::kEuc, "ja.euc", "---\xA4\xC4\xA4\xC5\xA4\xAF---", "\xA5\xA8\xA5\xE9\xA1\xBC:",
     "\xBF\xB7\xA4\xB7\xA4\xA4\xC0\xDF\xC4\xEA\xA4\xF2\xCA\xDD\xC2\xB8\xA4\xB7\xA4\xDE\xA4\xB9\xA4\xAB? (Y/N)"},
};

class ConsoleTest : public ::testing::Test {
 protected:
  void Start(sim::SimConfig cfg) {
    cfg.consolePort = 0;
    cfg.tftpPort = 0;
    sim_ = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(sim_->Start("127.0.0.1"), "");
  }
  // Connects and logs in with the empty password; the client has the user
  // prompt in front of it afterwards.
  void Login(TelnetClient& c, const std::string& password = "") {
    ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
    ASSERT_TRUE(c.ReadUntil("Password:"));
    ASSERT_TRUE(c.Command(password + "\r", "\r\n> ")) << c.text();
  }
  void Admin(TelnetClient& c, const std::string& password = "") {
    ASSERT_TRUE(c.Command("administrator\r", "Password:")) << c.text();
    ASSERT_TRUE(c.Command(password + "\r", "\r\n# ")) << c.text();
  }
  // Sends bytes on console connection index (from 1), waits until the
  // router has handled them, then reads until the client holds every byte
  // the router sent on the connection: whatever the router answered, or
  // did not answer, is in front of the client afterwards. (Not for paced
  // output: lineDelayMs and segmentSize send later.)
  void Exchange(TelnetClient& c, const std::string& bytes, int index = 1) {
    const size_t i = static_cast<size_t>(index - 1);
    auto received = [i](const sim::SimState& s) {
      return s.connections.size() > i ? s.connections[i].received.size() : size_t{0};
    };
    ASSERT_TRUE(sim_->WaitFor([i](const sim::SimState& s) { return s.connections.size() > i; }, kLimit));
    const size_t want = received(sim_->State()) + bytes.size();
    c.Send(bytes);
    ASSERT_TRUE(sim_->WaitFor([&](const sim::SimState& s) { return received(s) >= want; }, kLimit));
    ASSERT_TRUE(c.ReadUntilRawSize(sim_->Connections().at(i).sent.size(), kLimit)) << c.raw();
  }
  static constexpr milliseconds kLimit{5000};  // only a failing test waits this long
  std::unique_ptr<sim::Simulator> sim_;
};

// ---- TELNET negotiation ----------------------------------------------------

TEST_F(ConsoleTest, OpensWithItsOwnRequestsAndNeverReconfirms) {
  Start({});
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  // The router asks first, in one go with its banner.
  EXPECT_EQ(c.raw().substr(0, 9), Opt(WILL, 1) + Opt(WILL, 3) + Opt(DO, 24));
  EXPECT_NE(c.text().find("QTN5570"), std::string::npos);

  // The tool's answers: its own DO SGA, DO ECHO, WONT TERMINAL-TYPE; then,
  // from its second segment on, it answers every option command again.
  c.ClearOptions();
  ASSERT_NO_FATAL_FAILURE(Exchange(c, Opt(DO, 3) + Opt(DO, 1) + Opt(WONT, 24)));
  ASSERT_NO_FATAL_FAILURE(Exchange(c, Opt(DO, 1) + Opt(DO, 3) + Opt(WONT, 24) + Opt(DONT, 24)));
  EXPECT_TRUE(c.options().empty()) << "the router re-confirmed an option";
  EXPECT_TRUE(c.Command("\r", "\r\n> "));
}

TEST_F(ConsoleTest, RefusedOptionsAndUnknownOptionsEndWithoutALoop) {
  Start({});
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  c.ClearOptions();
  // Refusals of every request: nothing to answer.
  ASSERT_NO_FATAL_FAILURE(Exchange(c, Opt(DONT, 1) + Opt(DONT, 3) + Opt(WONT, 24)));
  EXPECT_TRUE(c.options().empty());
  // Unknown options are refused once.
  ASSERT_NO_FATAL_FAILURE(Exchange(c, Opt(DO, 39) + Opt(WILL, 39) + Opt(DO, 0)));
  EXPECT_EQ(c.options(), (std::vector<std::string>{Opt(WONT, 39), Opt(DONT, 39), Opt(WONT, 0)}));
  // A client that answers every option command by the tool's table
  // (WILL->DONT, WONT->DONT, DO->WONT, DONT->WONT for these options) gets
  // nothing more: the exchange ends.
  c.ClearOptions();
  ASSERT_NO_FATAL_FAILURE(Exchange(c, Opt(DONT, 39) + Opt(WONT, 39) + Opt(DONT, 0)));
  EXPECT_TRUE(c.options().empty());
  // Whatever was refused, the console keeps working (and keeps echoing).
  EXPECT_TRUE(c.Command("\r", "\r\n> "));
  EXPECT_TRUE(c.Command("kvdummy\r", "\r\n> "));
  EXPECT_EQ(c.text().substr(0, 9), "kvdummy\r\n");
}

// ---- the walk in each character set -------------------------------------------

class CharsetWalk : public ConsoleTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(CharsetWalk, LoginAdministratorCommandsPagingAndSaveQuestion) {
  const CharsetCase& cs = GetParam();
  sim::SimConfig cfg;
  cfg.charset = sim::Charset::kAscii;  // switched by "console character"
  cfg.loginPassword = "login";
  cfg.adminPassword = "admin";
  Start(cfg);
  TelnetClient c;
  std::string sent;
  auto cmd = [&](const std::string& line, const std::string& tail) {
    sent += line;
    return c.Command(line, tail);
  };
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  // The password is not echoed; the banner after it names the model and the
  // prompt stands alone on its last line.
  ASSERT_TRUE(cmd("login\r", "\r\n> "));
  EXPECT_EQ(c.text().find("login"), std::string::npos);
  EXPECT_NE(c.text().find("QTN5570"), std::string::npos);

  ASSERT_TRUE(cmd("kvdummy\r", "\r\n> "));
  EXPECT_EQ(c.text().substr(0, 9), "kvdummy\r\n");  // the echo comes first
  EXPECT_NE(c.text().find("Error:"), std::string::npos);

  ASSERT_TRUE(cmd("administrator\r", "Password:"));
  EXPECT_EQ(c.text().substr(0, 15), "administrator\r\n");
  ASSERT_TRUE(cmd("admin\r", "\r\n# "));
  ASSERT_TRUE(cmd("no console info\r", "\r\n# "));
  ASSERT_TRUE(cmd(std::string("console character ") + cs.name + "\r", "\r\n# "));
  EXPECT_EQ(sim_->State().charset, cs.charset);

  ASSERT_TRUE(cmd("kvdummy\r", "\r\n# "));
  EXPECT_NE(c.text().find(cs.error), std::string::npos) << c.text();

  ASSERT_TRUE(cmd("show environment\r", "\r\n# "));
  size_t boot = c.text().find("QTN5570 BootROM Ver. 1.03\r\n");
  ASSERT_NE(boot, std::string::npos) << c.text();
  EXPECT_NE(c.text().find("QTN5570 FlashROM Table Ver.", boot), std::string::npos);

  ASSERT_TRUE(cmd("debug md/l 0xfffa0620 c\r", "\r\n# "));
  EXPECT_NE(c.text().find("[fffa0620] 01000100 "), std::string::npos) << c.text();

  ASSERT_TRUE(cmd("tftp host any\r", "\r\n# "));
  EXPECT_EQ(sim_->State().tftpHost, "any");

  // Leaving administrator mode after changes asks the save question in the
  // console's character set; the single letter is echoed.
  ASSERT_TRUE(cmd("exit\r", cs.save));
  ASSERT_TRUE(cmd("N", "\r\n> "));
  EXPECT_EQ(c.text().substr(0, 1), "N");

  // "show config" pages; a space continues and is echoed.
  ASSERT_TRUE(cmd("show config\r", cs.more));
  EXPECT_NE(c.text().find(std::string("console character ") + cs.name + "\r\n"), std::string::npos);
  ASSERT_TRUE(cmd(" ", "\r\n> "));
  EXPECT_EQ(c.text().substr(0, 1), " ");
  EXPECT_NE(c.text().find("\r\ntftp host any\r\n"), std::string::npos) << c.text();

  // The record holds exactly what was sent, without a byte more.
  EXPECT_EQ(sim_->ConsoleReceived(), sent);
}

INSTANTIATE_TEST_SUITE_P(Charsets, CharsetWalk, ::testing::ValuesIn(kCharsets),
                         [](const auto& p) {
                           std::string n = p.param.name;
                           return n.substr(3);
                         });

// A command is its words in any case, followed by exactly as many words as
// it takes; anything else is an unknown command named by its first word.
TEST_F(ConsoleTest, CommandsMatchTheirWordsInAnyCaseAndCountTheirArguments) {
  struct Case {
    const char* line;
    bool admin;         // typed in administrator mode
    const char* reply;  // part of the answer before the prompt
  };
  const Case cases[] = {
      {"SHOW  Environment", false, "QTN5570 BootROM Ver. 1.03\r\n"},
      {"show config extra", false, "Error: Invalid command name: show\r\n"},
      {"show", false, "Error: Invalid command name: show\r\n"},
      {"administrator now", false, "Error: Invalid command name: administrator\r\n"},
      {"tftp host any", false, "Error: Administrator mode is required.\r\n"},
      {"debug md/l fffa0600", false, "Error: Administrator mode is required.\r\n"},
      {"TFTP Host", true, "Error: Invalid command name: TFTP\r\n"},
      {"tftp host any extra", true, "Error: Invalid command name: tftp\r\n"},
      {"Tftp HOST Any", true, ""},
      {"console info", true, "Error: Invalid command name: console\r\n"},
      {"console info off", true, ""},
      {"console character ja.sjis.x", true, "Error: Invalid parameter.\r\n"},
      {"debug md/l", true, "Error: Invalid command name: debug\r\n"},
      {"debug md/l fffa0600 c extra", true, "[fffa0600] 00000000 20000001 "},
      {"debug md/l 0xfffa06z0", true, "Error: Invalid address.\r\n"},
      {"no console", true, "Error: Invalid command name: no\r\n"},
  };
  sim::SimConfig cfg;
  cfg.charset = sim::Charset::kAscii;
  cfg.saveQuestion = sim::SimConfig::SaveQuestion::kNever;
  Start(cfg);
  TelnetClient c;
  Login(c);
  for (bool admin : {false, true}) {
    if (admin) Admin(c);
    const std::string prompt = admin ? "\r\n# " : "\r\n> ";
    for (const Case& k : cases) {
      if (k.admin != admin) continue;
      ASSERT_TRUE(c.Command(std::string(k.line) + "\r", prompt)) << k.line << ": " << c.text();
      const std::string expected = std::string(k.line) + "\r\n" + k.reply;
      EXPECT_EQ(c.text().substr(0, expected.size()), expected) << k.line;
    }
  }
  EXPECT_EQ(sim_->State().tftpHost, "any");
  // "quit" with words after it leaves administrator mode, then the console.
  ASSERT_TRUE(c.Command("QUIT now\r", "\r\n> ")) << c.text();
  c.Send("exit now\r");
  EXPECT_TRUE(c.WaitClosed());
  EXPECT_TRUE(sim_->Connections().at(0).closedByRouter);
}

TEST_F(ConsoleTest, SaveQuestionOnlyAfterChangesAndTftpHostForms) {
  sim::SimConfig cfg;
  cfg.tftpHost = "any";
  cfg.tftpHostAnyUpper = true;
  cfg.charset = sim::Charset::kAscii;
  Start(cfg);
  TelnetClient c;
  Login(c);
  ASSERT_TRUE(c.Command("show config\r", "---more---"));
  ASSERT_TRUE(c.Command(" ", "\r\n> "));
  EXPECT_NE(c.text().find("tftp host ANY\r\n"), std::string::npos);
  Admin(c);
  ASSERT_TRUE(c.Command("exit\r", "\r\n> ")) << "no change, no question";
  Admin(c);
  ASSERT_TRUE(c.Command("tftp host 192.168.0.10\r", "\r\n# "));
  ASSERT_TRUE(c.Command("tftp host 192.168.0.300\r", "\r\n# "));
  EXPECT_NE(c.text().find("Error:"), std::string::npos);
  EXPECT_EQ(sim_->State().tftpHost, "192.168.0.10");
  ASSERT_TRUE(c.Command("exit\r", "(Y/N)"));
  c.ClearText();
  ASSERT_NO_FATAL_FAILURE(Exchange(c, "x"));  // not an answer: ignored, not echoed
  EXPECT_EQ(c.text(), "");
  ASSERT_TRUE(c.Command("N", "\r\n> "));
  ASSERT_TRUE(c.Command("show config\r", "---more---"));
  ASSERT_TRUE(c.Command(" ", "\r\n> "));
  EXPECT_NE(c.text().find("tftp host 192.168.0.10\r\n"), std::string::npos);
  ASSERT_TRUE(c.Command("tftp host none\r", "\r\n> "));
  EXPECT_NE(c.text().find("Error:"), std::string::npos) << "settings need administrator mode";
}

// ---- login and administrator variants --------------------------------------------

TEST_F(ConsoleTest, WrongPasswordsBusyAdministratorAndOtherModel) {
  sim::SimConfig cfg;
  cfg.loginPassword = "secret";
  cfg.adminPassword = "boss";
  cfg.charset = sim::Charset::kAscii;
  Start(cfg);
  TelnetClient a;
  ASSERT_EQ(a.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(a.ReadUntil("Password:"));
  ASSERT_TRUE(a.Command("wrong\r", "Password:"));
  EXPECT_EQ(a.text().find("> "), std::string::npos);
  ASSERT_TRUE(a.Command("secret\r", "\r\n> "));
  // Wrong administrator password: error marker, back at the user prompt.
  ASSERT_TRUE(a.Command("administrator\r", "Password:"));
  ASSERT_TRUE(a.Command("nope\r", "\r\n> "));
  EXPECT_NE(a.text().find("Error:"), std::string::npos);
  Admin(a, "boss");
  // A second connection finds the administrator taken.
  TelnetClient b;
  Login(b, "secret");
  ASSERT_TRUE(b.Command("administrator\r", "\r\n> "));
  EXPECT_NE(b.text().find("Error:"), std::string::npos);
  ASSERT_TRUE(a.Command("exit\r", "\r\n> "));
  ASSERT_TRUE(b.Command("administrator\r", "Password:"));
}

TEST_F(ConsoleTest, AdministratorBusyOnDemand) {
  sim::SimConfig cfg;
  cfg.adminBusy = true;
  cfg.charset = sim::Charset::kSjis;
  Start(cfg);
  TelnetClient c;
  Login(c);
  ASSERT_TRUE(c.Command("administrator\r", "\r\n> "));
  EXPECT_NE(c.text().find(kCharsets[1].error), std::string::npos);
}

TEST_F(ConsoleTest, UsernameModeAndAnotherModel) {
  sim::SimConfig cfg;
  cfg.usernamePrompt = true;
  cfg.model = "QTN9000";
  Start(cfg);
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  ASSERT_TRUE(c.Command("\r", "Username:"));
  ASSERT_TRUE(c.Command("someone\r", "Password:"));
  ASSERT_TRUE(c.Command("\r", "Username:")) << "unknown user name";
  ASSERT_TRUE(c.Command("\r", "Password:"));
  ASSERT_TRUE(c.Command("\r", "\r\n> "));
  EXPECT_NE(c.text().find("QTN9000"), std::string::npos);
  EXPECT_EQ(c.raw().find("QTN5570"), std::string::npos);
}

// ---- memory image -------------------------------------------------------------

// The diagnosis' verdict on one record: first abnormal record index, or -1.
bool SoundRecord(const std::string& words) {
  static const std::set<std::string> codes = {
      "00000000", "01000100", "01000101", "01000200", "01000201", "01000202", "01000203", "01000204",
      "01000205", "01000206", "01000207", "01000208", "01000209", "0100020a", "0100020b", "0100020c",
      "0100020d", "0100020e", "0100020f", "01000400", "01000500"};
  std::string w0 = words.substr(0, 8), w1 = words.substr(9, 8), w2 = words.substr(18, 8);
  if (w0 != "ffffffff") return codes.count(w0) == 1;
  return w1 == "ffffffff" && w2 == "ffffffff";
}

struct MemoryCase {
  sim::MemoryImage image;
  sim::AbnormalKind kind;
  int record;
  int firstAbnormal;
  bool allErased;
  friend void PrintTo(const MemoryCase& m, std::ostream* os) { *os << "record " << m.record; }
};

class MemoryTest : public ConsoleTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryTest, SixtyFourRecordsAsTheDiagnosisReadsThem) {
  const MemoryCase& m = GetParam();
  sim::SimConfig cfg;
  cfg.memory = m.image;
  cfg.abnormalKind = m.kind;
  cfg.abnormalRecord = m.record;
  Start(cfg);
  TelnetClient c;
  Login(c);
  Admin(c);
  int firstAbnormal = -1;
  bool allErased = true;
  for (int i = 0; i < 64; ++i) {
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08x", 0xFFFA0600u + 32u * static_cast<unsigned>(i));
    ASSERT_TRUE(c.Command(std::string("debug md/l ") + addr + " c\r", "\r\n# "));
    size_t at = c.text().find("] ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(c.text().substr(c.text().find('[') + 1, 8), std::string(addr + 2));
    std::string words = c.text().substr(at + 2, 26);
    ASSERT_EQ(words.size(), 26u);
    if (words != "ffffffff ffffffff ffffffff") allErased = false;
    if (firstAbnormal < 0 && !SoundRecord(words)) firstAbnormal = i;
  }
  EXPECT_EQ(firstAbnormal, m.firstAbnormal);
  EXPECT_EQ(allErased, m.allErased);
}

INSTANTIATE_TEST_SUITE_P(Images, MemoryTest,
                         ::testing::Values(
                             MemoryCase{sim::MemoryImage::kSound, sim::AbnormalKind::kUnknownCode, 0, -1, false},
                             MemoryCase{sim::MemoryImage::kErased, sim::AbnormalKind::kUnknownCode, 0, -1, true},
                             MemoryCase{sim::MemoryImage::kAbnormal, sim::AbnormalKind::kUnknownCode, 10, 10, false},
                             MemoryCase{sim::MemoryImage::kAbnormal, sim::AbnormalKind::kPartlyErased, 40, 40, false},
                             MemoryCase{sim::MemoryImage::kAbnormal, sim::AbnormalKind::kUnknownCode, 63, 63, false}));

// ---- faults ----------------------------------------------------------------------

TEST_F(ConsoleTest, SilentFromTheStart) {
  sim::SimConfig cfg;
  cfg.silenceAfterInput = 0;
  Start(cfg);
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_NO_FATAL_FAILURE(Exchange(c, "\r"));
  EXPECT_EQ(c.raw(), "");
  EXPECT_FALSE(c.closed());
  EXPECT_FALSE(sim_->Connections().at(0).closedByRouter);
  EXPECT_EQ(sim_->ConsoleReceived(), "\r");
}

TEST_F(ConsoleTest, SilenceAfterInputN) {
  sim::SimConfig cfg;
  cfg.silenceAfterInput = 2;  // the password and "kvdummy" are answered
  Start(cfg);
  TelnetClient c;
  Login(c);
  ASSERT_TRUE(c.Command("kvdummy\r", "\r\n> "));
  c.ClearText();
  ASSERT_NO_FATAL_FAILURE(Exchange(c, "show environment\r"));
  EXPECT_EQ(c.text(), "") << "not even the echo";
  EXPECT_FALSE(c.closed());
  EXPECT_FALSE(sim_->Connections().at(0).closedByRouter);
}

TEST_F(ConsoleTest, DropBeforeAndAfterInputN) {
  {
    sim::SimConfig cfg;
    cfg.dropBeforeInput = 2;
    Start(cfg);
    TelnetClient c;
    Login(c);
    c.ClearText();
    c.Send("kvdummy\r");
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.text(), "");
    EXPECT_TRUE(sim_->Connections().at(0).closedByRouter);
  }
  {
    sim::SimConfig cfg;
    cfg.dropAfterInput = 2;
    cfg.charset = sim::Charset::kAscii;
    Start(cfg);
    TelnetClient c;
    Login(c);
    c.ClearText();
    c.Send("kvdummy\r");
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_NE(c.text().find("Error:"), std::string::npos);
    EXPECT_EQ(c.text().substr(c.text().size() - 2), "> ");
  }
}

TEST_F(ConsoleTest, FaultsCanTargetOneConnection) {
  sim::SimConfig cfg;
  cfg.dropBeforeInput = 1;
  cfg.faultConnection = 2;
  Start(cfg);
  TelnetClient first;
  Login(first);
  TelnetClient second;
  ASSERT_EQ(second.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(second.ReadUntil("Password:"));
  second.Send("\r");
  EXPECT_TRUE(second.WaitClosed());
  TelnetClient third;
  Login(third);
}

TEST_F(ConsoleTest, SlowAnswersDelayEveryLine) {
  sim::SimConfig cfg;
  cfg.lineDelayMs = 40;
  Start(cfg);
  TelnetClient c;
  Login(c);
  auto t0 = Clock::now();
  ASSERT_TRUE(c.Command("show environment\r", "\r\n> "));
  auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  // Echo line, six lines of output, the prompt line: eight delays, each
  // line sent on its own. (The router's record of its sends, not the
  // client's reads: a client that reads late gets several lines at once.)
  EXPECT_GE(ms, 8 * 40);
  const sim::ConsoleConnection record = sim_->Connections().at(0);
  const std::string answer = "show environment\r\n";
  size_t at = record.sent.rfind(answer);
  ASSERT_NE(at, std::string::npos);
  size_t sends = 0;
  for (size_t sum = 0, k = 0; k < record.sendSizes.size(); sum += record.sendSizes[k++])
    if (sum >= at) ++sends;
  EXPECT_EQ(sends, 8u);
}

TEST_F(ConsoleTest, OutputInSmallSegments) {
  sim::SimConfig cfg;
  cfg.segmentSize = 8;
  cfg.segmentGapMs = 25;
  Start(cfg);
  TelnetClient c;
  const auto t0 = Clock::now();
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  const sim::ConsoleConnection record = sim_->Connections().at(0);
  EXPECT_EQ(record.sent, c.raw());
  // Every send is one segment of at most 8 bytes ...
  ASSERT_GT(record.sendSizes.size(), 4u);
  for (size_t n : record.sendSizes) EXPECT_LE(n, 8u);
  // ... and they leave 25 ms apart: the last one reaches the client that
  // long after the first. (How many reads the client needs depends on how
  // soon it reads.)
  EXPECT_GE(Clock::now() - t0, milliseconds(25) * (record.sendSizes.size() - 1));
}

TEST_F(ConsoleTest, EndlessPaging) {
  sim::SimConfig cfg;
  cfg.endlessPaging = true;
  cfg.charset = sim::Charset::kEuc;
  Start(cfg);
  TelnetClient c;
  Login(c);
  ASSERT_TRUE(c.Command("show config\r", kCharsets[2].more));
  for (int page = 0; page < 6; ++page) {
    ASSERT_TRUE(c.Command(" ", kCharsets[2].more)) << "page " << page;
    EXPECT_EQ(c.text().find("\r\n> "), std::string::npos);
  }
}

}  // namespace

// ---- hostile modes -----------------------------------------------------------

namespace {

int CountOf(const std::string& s, const std::string& needle) {
  int n = 0;
  for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

// Instead of its console the router sends the hostile stream, then says
// nothing more: a line sent afterwards gets no answer.
TEST_F(ConsoleTest, HostileStreamsAtTheOpening) {
  struct Case {
    sim::ConsoleHostile mode;
    size_t size;  // raw bytes the client receives
    std::function<void(const TelnetClient&)> check;
  };
  const size_t n = 4096;
  const Case cases[] = {
      {sim::ConsoleHostile::kRandomBytes, n, [](const TelnetClient&) {}},
      {sim::ConsoleHostile::kEndlessSubnegotiation, n + 3,
       [](const TelnetClient& c) {
         EXPECT_EQ(c.raw().substr(0, 3), "\xFF\xFA\x18");
         EXPECT_EQ(c.raw().find('\xFF', 3), std::string::npos);  // never IAC SE
       }},
      {sim::ConsoleHostile::kNegotiationStorm, (n + 2) / 3 * 3,
       [](const TelnetClient& c) {
         EXPECT_TRUE(c.text().empty());
         EXPECT_EQ(c.options().size() * 3, c.raw().size());
       }},
      {sim::ConsoleHostile::kNulFlood, n, [n](const TelnetClient& c) { EXPECT_EQ(c.raw(), std::string(n, '\0')); }},
      {sim::ConsoleHostile::kLongLine, n,
       [](const TelnetClient& c) {
         EXPECT_EQ(c.raw().find_first_of("\r\n"), std::string::npos);
         EXPECT_EQ(c.raw().substr(0, 3), "ABC");
       }},
      {sim::ConsoleHostile::kPromptRepeated, 0,
       [](const TelnetClient& c) { EXPECT_GE(CountOf(c.text(), "Password:"), 400); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(sim::ConsoleHostileName(k.mode));
    sim::SimConfig cfg;
    cfg.hostile = k.mode;
    cfg.hostileBytes = n;
    Start(cfg);
    TelnetClient c;
    ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
    const size_t want = k.size != 0 ? k.size : n;
    ASSERT_TRUE(c.ReadUntilRawSize(want));
    if (k.size != 0) {
      EXPECT_EQ(c.raw().size(), k.size);
    }
    k.check(c);
    const size_t before = sim_->Connections()[0].sent.size();
    c.Send("\r");
    ASSERT_TRUE(sim_->WaitFor([](const sim::SimState& s) { return s.connections[0].received.size() >= 1; }, kLimit));
    EXPECT_EQ(sim_->Connections()[0].sent.size(), before);
    sim_->Stop();
  }
}

// The banner without its prompt; after input N the answer without its prompt.
TEST_F(ConsoleTest, HostileAnswersWithoutAPrompt) {
  sim::SimConfig cfg;
  cfg.hostile = sim::ConsoleHostile::kBannerOnly;
  Start(cfg);
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Remote Console\r\n"));
  EXPECT_FALSE(c.ReadUntil("Password:", milliseconds(200)));
  sim_->Stop();

  cfg.hostileAfterInput = 2;  // the answer to "show environment" after the login
  Start(cfg);
  TelnetClient d;
  Login(d);
  d.ClearText();
  d.Send("show environment\r");
  ASSERT_TRUE(d.ReadUntil("Memory: 16Mbytes"));
  EXPECT_FALSE(d.ReadUntil("> ", milliseconds(200)));
}

// A dribbling router: every byte of its output in a send of its own.
TEST_F(ConsoleTest, DribbleSendsOneByteAtATime) {
  sim::SimConfig cfg;
  cfg.hostile = sim::ConsoleHostile::kDribble;
  cfg.dribbleMs = 2;
  Start(cfg);
  TelnetClient c;
  ASSERT_EQ(c.Connect(sim_->ConsolePort()), "");
  ASSERT_TRUE(c.ReadUntil("Password:"));
  auto sizes = sim_->Connections()[0].sendSizes;
  ASSERT_GT(sizes.size(), 20u);
  for (size_t s : sizes) EXPECT_EQ(s, 1u);
}
