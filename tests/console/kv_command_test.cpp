// The console session against the simulated router (and a scripted router
// for answers the simulated one never gives) on 127.0.0.1:23 in a private
// network namespace, over real loopback sockets. Time-outs run on the
// virtual clock: a 10-second wait costs a short real grace period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/kv_command.h"
#include "console/telnet_port.h"
#include "platform/clock.h"
#include "session_test_support.h"
#include "sim/console.h"
#include "sim/simulator.h"
#include "tests/support/text_search.h"

namespace {

using sessiontest::Bytes;
using sessiontest::Escaped;
using sessiontest::PumpFor;
using sessiontest::PumpUntil;
using sessiontest::ScratchSettings;
using sessiontest::ScriptedRouter;
using sessiontest::SessionOwner;
using testsupport::CountOf;

// What the port sends in answer to the router's opening (WILL ECHO, WILL
// SUPPRESS GO AHEAD, DO TERMINAL TYPE): its own DO SUPPRESS GO AHEAD, then
// DO ECHO and WONT TERMINAL TYPE.
const std::string kNegotiation = Bytes("%FF%FD%03%FF%FD%01%FF%FC%18");
// A router that opens with console text only gets the port's own request.
const std::string kOpeningRequest = Bytes("%FF%FD%03");

const char* CharsetLabel(sim::Charset c) { return sim::CharsetName(c); }

int CharsetIndex(sim::Charset c) {
  switch (c) {
    case sim::Charset::kSjis: return 0;
    case sim::Charset::kAscii: return 1;
    case sim::Charset::kEuc: return 2;
    case sim::Charset::kUtf8: return 3;
  }
  return 0;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MessageQueue::Current().SetClock(&clock_); }
  void TearDown() override {
    session_.DisconnectRouter();
    if (sim_) sim_->Stop();
    platform::MessageQueue::Current().SetClock(nullptr);
  }

  void StartSim(sim::SimConfig cfg) {
    cfg.consolePort = 23;
    cfg.tftpPort = 0;
    sim_ = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(sim_->Start("127.0.0.1"), "");
  }
  void UsePasswords(const std::string& login, const std::string& admin) {
    settings_.Set("127.0.0.1", login, admin);
  }

  // What the router received on its first console connection.
  std::string Received() const {
    auto connections = sim_->Connections();
    return connections.empty() ? std::string() : connections[0].received;
  }
  std::string Sent() const {
    auto connections = sim_->Connections();
    return connections.empty() ? std::string() : connections[0].sent;
  }
  bool ClosedByClient() const {
    auto connections = sim_->Connections();
    return !connections.empty() && connections[0].closedByClient;
  }

  bool ConnectionEnded() const {
    auto connections = sim_->Connections();
    return !connections.empty() && (connections[0].closedByClient || connections[0].closedByRouter);
  }

  // Runs f and returns what the router received meanwhile.
  std::string ReceivedDuring(const std::function<void()>& f) {
    std::size_t before = Received().size();
    f();
    return Received().substr(before);
  }

  platform::VirtualClock clock_{1'000'000, 300};
  ScratchSettings settings_;
  SessionOwner owner_{session_};  // outlives the session's use of it
  CKVCommand session_;
  std::unique_ptr<sim::Simulator> sim_;
};

// ---- the connect sequence, byte for byte ---------------------------------

struct ConnectCase {
  sim::Charset charset;
  int full;
};

class ConnectBytes : public SessionTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectBytes, SendsExactlyTheSequence) {
  sim::SimConfig cfg;
  cfg.charset = GetParam().charset;
  cfg.loginPassword = "lpw";
  cfg.adminPassword = "apw";
  cfg.pageLines = 10;  // "show config" takes four pages: three continuations
  StartSim(cfg);
  UsePasswords("lpw", "apw");

  ASSERT_EQ(session_.ConnectRouter(&owner_, GetParam().full), 0);

  std::string expected = kNegotiation + "lpw\r" + "kvdummy\r" + "administrator\r" + "apw\r" + "no console info\r" +
                         "console character ja.sjis\r";
  if (GetParam().full == 1) expected += std::string("exit\r") + "N" + "show config\r" + "   " + "administrator\r" + "apw\r";
  EXPECT_EQ(Escaped(Received()), Escaped(expected));

  EXPECT_TRUE(session_.IsEstablished());
  EXPECT_EQ(session_.Prompt(), "# ");
  EXPECT_EQ(clock_.Jumps(), 0) << "a wait ended by its time-out";
  EXPECT_EQ(sim_->State().charset, sim::Charset::kSjis);
  EXPECT_EQ(session_.TftpHostKind(), 0);
  EXPECT_EQ(session_.TftpHostValue(), "");
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, std::vector<int>{1});
  EXPECT_TRUE(owner_.shownCodes.empty());
}

INSTANTIATE_TEST_SUITE_P(Charsets, ConnectBytes,
                         ::testing::Values(ConnectCase{sim::Charset::kSjis, 0}, ConnectCase{sim::Charset::kAscii, 0},
                                           ConnectCase{sim::Charset::kEuc, 0}, ConnectCase{sim::Charset::kSjis, 1},
                                           ConnectCase{sim::Charset::kAscii, 1}, ConnectCase{sim::Charset::kEuc, 1}),
                         [](const ::testing::TestParamInfo<ConnectCase>& param) {
                           std::string name = CharsetLabel(param.param.charset);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name + "_full" + std::to_string(param.param.full);
                         });

// ---- page continuations and the save question in each marker language ----

class Markers : public SessionTest, public ::testing::WithParamInterface<sim::Charset> {};

TEST_P(Markers, OneSpacePerPageAndNForTheSaveQuestion) {
  sim::SimConfig cfg;
  cfg.pageLines = 10;
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);

  const sim::Charset charset = GetParam();
  ASSERT_TRUE(session_.SetArgument(CMD_CONSOLE_CHARACTER, 0, CharsetIndex(charset)));
  ASSERT_EQ(session_.Issue(CMD_CONSOLE_CHARACTER, 1), 0);
  ASSERT_EQ(sim_->State().charset, charset);

  const std::string more = sim::MarkerText(sim::Marker::kMore, charset);
  std::size_t sentBefore = Sent().size();
  EXPECT_EQ(Escaped(ReceivedDuring([&] { EXPECT_EQ(session_.Issue(CMD_SHOW_CONFIG, 0), 0); })),
            Escaped("show config\r   "));
  EXPECT_EQ(CountOf(Sent().substr(sentBefore), more), 3) << "the pages were not marked in this language";
  EXPECT_EQ(session_.CapturedTftpHost(), "none");

  // Leaving administrator mode after a change asks whether to save.
  session_.SetPrompt("> ");
  sentBefore = Sent().size();
  EXPECT_EQ(Escaped(ReceivedDuring([&] { EXPECT_EQ(session_.Issue(CMD_EXIT, 0), 0); })), Escaped("exit\rN"));
  EXPECT_EQ(CountOf(Sent().substr(sentBefore), sim::MarkerText(sim::Marker::kSaveQuestion, charset)), 1);
  EXPECT_EQ(clock_.Jumps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, Markers,
                         ::testing::Values(sim::Charset::kAscii, sim::Charset::kSjis, sim::Charset::kEuc),
                         [](const ::testing::TestParamInfo<sim::Charset>& param) {
                           std::string name = CharsetLabel(param.param);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---- login branches and connect failures -----------------------------------

struct LoginCase {
  const char* name;
  std::function<void(sim::SimConfig&)> configure;
  std::string loginPassword;
  std::string adminPassword;
  ErrorCode expected;
  std::string received;  // what the router gets, negotiation included
  int timeouts;          // waits ended by the 10-second time-out
};

class LoginBranches : public SessionTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginBranches, EndAsTheRouterAnswers) {
  const LoginCase& c = GetParam();
  sim::SimConfig cfg;
  c.configure(cfg);
  StartSim(cfg);
  UsePasswords(c.loginPassword, c.adminPassword);

  EXPECT_EQ(session_.ConnectRouter(&owner_, 0), c.expected);
  EXPECT_EQ(Escaped(Received()), Escaped(c.received));
  EXPECT_EQ(clock_.Jumps(), c.timeouts);
  EXPECT_TRUE(owner_.shownCodes.empty()) << "a failure before the login completed was passed on";
  PumpFor(30);
  if (c.expected == 0) {
    EXPECT_TRUE(session_.IsEstablished());
    EXPECT_EQ(owner_.sessionNotices, std::vector<int>{1});
  } else {
    // A failed connect leaves no connection behind and posts nothing.
    EXPECT_FALSE(session_.IsEstablished());
    EXPECT_EQ(session_.Port(), nullptr);
    EXPECT_EQ(session_.Owner(), nullptr);
    EXPECT_TRUE(owner_.sessionNotices.empty());
    EXPECT_TRUE(PumpUntil([&] { return ConnectionEnded(); }, 2000));
  }
}

const std::string kFull0Tail = "kvdummy\r" "administrator\r" "\r" "no console info\r" "console character ja.sjis\r";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginBranches,
    ::testing::Values(
        LoginCase{"accepted", [](sim::SimConfig&) {}, "", "", 0, kNegotiation + "\r" + kFull0Tail, 0},
        LoginCase{"username_mode_accepted",
                  [](sim::SimConfig& c) { c.usernamePrompt = true; }, "", "", 0,
                  kNegotiation + "\r" + "\r" + "\r" + kFull0Tail, 0},
        // The empty user name is refused: two more rounds of password, empty
        // user name and empty password, then the password is reported.
        LoginCase{"username_mode_refused",
                  [](sim::SimConfig& c) {
                    c.usernamePrompt = true;
                    c.username = "operator";
                  },
                  "", "", ERR_LOGIN_PASSWORD, kNegotiation + std::string(9, '\r'), 0},
        LoginCase{"password_refused", [](sim::SimConfig& c) { c.loginPassword = "right"; }, "wrong", "",
                  ERR_LOGIN_PASSWORD, kNegotiation + "wrong\r" + "wrong\r" + "wrong\r", 0},
        LoginCase{"not_the_target_model", [](sim::SimConfig& c) { c.model = "QTN9999"; }, "", "", ERR_NOT_TARGET,
                  kNegotiation + "\r", 0},
        LoginCase{"another_administrator", [](sim::SimConfig& c) { c.adminBusy = true; }, "", "", ERR_ADMIN_BUSY,
                  kNegotiation + "\r" + "kvdummy\r" + "administrator\r", 0},
        // The refusal is followed by the user prompt, not the administrator
        // prompt: the password wait ends by its time-out.
        LoginCase{"administrator_password_refused", [](sim::SimConfig& c) { c.adminPassword = "apw"; }, "", "bad",
                  ERR_ADMIN_PASSWORD, kNegotiation + "\r" + "kvdummy\r" + "administrator\r" + "bad\r", 1},
        // No banner, no negotiation: the first prompt's time-out is accepted,
        // the password's is not.
        LoginCase{"silent_router", [](sim::SimConfig& c) { c.silenceAfterInput = 0; }, "", "", ERR_NO_RESPONSE, "\r",
                  2},
        // The router drops the connection when the password arrives: the
        // report is not passed on during the login, but the wait ends at
        // once with the time-out's result.
        LoginCase{"dropped_before_login_completes", [](sim::SimConfig& c) { c.dropBeforeInput = 1; }, "", "",
                  ERR_NO_RESPONSE, kNegotiation + "\r", 0}),
    [](const ::testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

TEST_F(SessionTest, LearnsANamedPromptAndItsAdministratorForm) {
  sim::SimConfig cfg;
  cfg.prompt = "office> ";
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 1), 0);
  EXPECT_EQ(session_.Prompt(), "office# ");
  EXPECT_EQ(clock_.Jumps(), 0);
  // The user prompt came back for "exit" and "show config": both completed
  // without a time-out, and the setting was read.
  EXPECT_EQ(session_.TftpHostKind(), 0);
  EXPECT_EQ(session_.ShowEnvironment(), 0);
  EXPECT_NE(session_.ResponseView().find("QTN5570 BootROM Ver. 1.03"), std::string::npos);
}

// A router that asks "Username:" after the login password: the prompt is
// learnt in that branch too, so a router whose prompt names itself completes
// "show config" (CR LF + prompt) without a time-out; "> " behaves as before.
class UsernamePrompt : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UsernamePrompt, LearnsThePromptAndReadsTheConfiguration) {
  const std::string prompt = GetParam();
  sim::SimConfig cfg;
  cfg.usernamePrompt = true;
  cfg.prompt = prompt;
  cfg.tftpHost = "192.168.100.7";
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 1), 0);
  std::string admin = prompt;
  admin[admin.rfind('>')] = '#';
  EXPECT_EQ(session_.Prompt(), admin);
  EXPECT_EQ(clock_.Jumps(), 0);
  EXPECT_EQ(session_.TftpHostKind(), console::TFTP_HOST_ADDRESS);
  EXPECT_EQ(session_.TftpHostValue(), "192.168.100.7");
  EXPECT_EQ(session_.ShowEnvironment(), 0);
  EXPECT_NE(session_.ResponseView().find("QTN5570 BootROM Ver. 1.03"), std::string::npos);
  EXPECT_EQ(clock_.Jumps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Prompts, UsernamePrompt, ::testing::Values("> ", "QTN5570> "));

// On the real clock: a connection that ends while the login runs (closed
// after three refused passwords, dropped, or refused because nothing
// listens) ends the waiting command at once with the verdict its time-out
// would have given.
TEST(SessionEndsAtOnce, ConnectionEndedDuringTheLogin) {
  struct Case {
    const char* name;
    bool listening;
    std::function<void(sim::SimConfig&)> configure;
    std::string loginPassword;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"probe of a router with a login password", true,
       [](sim::SimConfig& c) {
         c.loginPassword = "secret";
         c.dropAfterInput = 3;
       },
       "", ERR_LOGIN_PASSWORD},
      {"wrong login password", true,
       [](sim::SimConfig& c) {
         c.loginPassword = "secret";
         c.dropAfterInput = 3;
       },
       "guess", ERR_LOGIN_PASSWORD},
      {"dropped at the password", true, [](sim::SimConfig& c) { c.dropBeforeInput = 1; }, "", ERR_NO_RESPONSE},
      {"nothing listens", false, [](sim::SimConfig&) {}, "", ERR_NO_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchSettings settings;
    settings.Set("127.0.0.1", c.loginPassword, "");
    CKVCommand session;
    SessionOwner owner(session);
    sim::SimConfig cfg;
    cfg.consolePort = 23;
    cfg.tftpPort = 0;
    c.configure(cfg);
    sim::Simulator router(cfg);
    if (c.listening) {
      ASSERT_EQ(router.Start("127.0.0.1"), "");
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.ConnectRouter(&owner, 0), c.expected);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    EXPECT_TRUE(owner.shownCodes.empty());
    EXPECT_FALSE(session.IsEstablished());
    router.Stop();
  }
}

// A router that dribbles one byte every 9 seconds holds a command at most
// a minute: each byte would restart the 10-second time-out, the whole wait
// is bounded and ends like the time-out.
TEST_F(SessionTest, ADribblingRouterEndsTheCommandAfterAMinute) {
  sim::SimConfig cfg;
  cfg.hostile = sim::ConsoleHostile::kDribble;
  cfg.hostileAfterInput = 7;  // "show environment", after the connect (full 0)
  cfg.dribbleMs = 5;          // real time; the test moves the clock 9 s a byte
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  int bytes = 0;
  owner_.onMessage = [&](unsigned msg) {
    if (msg == WM_TELNET_NOTIFY) {
      ++bytes;
      clock_.Advance(9000);
    }
  };
  const std::int64_t start = clock_.NowMs();
  EXPECT_EQ(session_.ShowEnvironment(), ERR_NO_RESPONSE);
  const std::int64_t waited = clock_.NowMs() - start;
  owner_.onMessage = nullptr;
  EXPECT_GE(waited, static_cast<std::int64_t>(COMMAND_WAIT_LIMIT_MS));
  EXPECT_LE(waited, static_cast<std::int64_t>(COMMAND_WAIT_LIMIT_MS) + 9000);
  // Far fewer bytes than the answer has: the command did not wait for it.
  EXPECT_LE(bytes, 8);
  EXPECT_LT(session_.ResponseLength(), 20);
  EXPECT_EQ(session_.WaitStateValue(), WAIT_COMPLETE);
}

// A refused first password ends in ERR_LOGIN_PASSWORD after two more
// attempts even when the second one is accepted.
TEST_F(SessionTest, RefusedFirstPasswordFailsEvenWhenALaterOneIsAccepted) {
  ScriptedRouter router({
      {"", "\r\nQTN5570 Remote Console\r\n\r\nPassword:"},
      {"pw\r", "\r\nPassword:"},
      {"pw\r", "\r\nQTN5570 Rev.1.00R01\r\n\r\n> "},
      {"pw\r", "pw\r\nError: Invalid command name: pw\r\n> "},
  });
  ASSERT_TRUE(router.Bound());
  UsePasswords("pw", "");
  EXPECT_EQ(session_.ConnectRouter(&owner_, 0), ERR_LOGIN_PASSWORD);
  EXPECT_TRUE(PumpUntil([&] { return router.ClientClosed(); }, 2000));
  EXPECT_EQ(router.StepsDone(), 4);
  EXPECT_EQ(Escaped(router.Received()), Escaped(kOpeningRequest + "pw\r" + "pw\r" + "pw\r"));
  EXPECT_EQ(clock_.Jumps(), 0);
}

// ---- the response buffer's bound ---------------------------------------------

TEST_F(SessionTest, AResponseOf32767BytesCompletes) {
  ScriptedRouter router({
      {"", std::string(32767 - 9, 'x') + "Password:"},
      {"\r", "\r\nanother device\r\n> "},
  });
  ASSERT_TRUE(router.Bound());
  UsePasswords("", "");
  // The first prompt was recognised, the password sent; the model check
  // then fails.
  EXPECT_EQ(session_.ConnectRouter(&owner_, 0), ERR_NOT_TARGET);
  EXPECT_TRUE(PumpUntil([&] { return router.ClientClosed(); }, 2000));
  EXPECT_EQ(Escaped(router.Received()), Escaped(kOpeningRequest + "\r"));
}

TEST_F(SessionTest, The32768thByteEndsTheCommandWithErrOther) {
  ScriptedRouter router({{"", std::string(32768 - 9, 'x') + "Password:"}});
  ASSERT_TRUE(router.Bound());
  UsePasswords("", "");
  EXPECT_EQ(session_.ConnectRouter(&owner_, 0), ERR_OTHER);
  // The response holds the first 32767 bytes: the marker lost its colon.
  ASSERT_EQ(session_.ResponseLength(), 32767);
  EXPECT_EQ(session_.ResponseView().substr(32759), "Password");
  EXPECT_EQ(session_.Response()[32767], '\0');
  EXPECT_TRUE(PumpUntil([&] { return router.ClientClosed(); }, 2000));
  EXPECT_EQ(Escaped(router.Received()), Escaped(kOpeningRequest)) << "the password went out";
  EXPECT_EQ(clock_.Jumps(), 0);
}

// ---- failures of an established session ----------------------------------------

TEST_F(SessionTest, SilenceWhileACommandWaitsEndsItWithNoResponse) {
  sim::SimConfig cfg;
  cfg.silenceAfterInput = 6;  // the six inputs of the connect are answered
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  ASSERT_EQ(clock_.Jumps(), 0);
  EXPECT_EQ(session_.ShowEnvironment(), ERR_NO_RESPONSE);
  EXPECT_EQ(clock_.Jumps(), 1);
  EXPECT_TRUE(session_.IsEstablished());
  EXPECT_TRUE(owner_.shownCodes.empty());
}

TEST_F(SessionTest, ADroppedConnectionEndsTheWaitingCommandWithItsCode) {
  sim::SimConfig cfg;
  cfg.dropBeforeInput = 7;  // "show environment"
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  EXPECT_EQ(session_.ShowEnvironment(), ERR_SERVER_CLOSED);
  EXPECT_EQ(clock_.Jumps(), 0);
  EXPECT_TRUE(owner_.shownCodes.empty()) << "the waiting command took the code";
  EXPECT_TRUE(session_.IsEstablished());
  session_.DisconnectRouter();
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2}));
}

TEST_F(SessionTest, ADroppedConnectionEndsANestedPageContinuation) {
  sim::SimConfig cfg;
  cfg.pageLines = 10;
  cfg.dropBeforeInput = 9;  // "show config" is input 7, its first space 8
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  EXPECT_EQ(Escaped(ReceivedDuring([&] { EXPECT_EQ(session_.Issue(CMD_SHOW_CONFIG, 0), ERR_SERVER_CLOSED); })),
            Escaped("show config\r  "));
  EXPECT_EQ(clock_.Jumps(), 0);
  EXPECT_TRUE(owner_.shownCodes.empty());
}

TEST_F(SessionTest, ADropWhileIdleIsReportedAndLaterCommandsFindNoPort) {
  sim::SimConfig cfg;
  cfg.dropAfterInput = 6;  // closes right after the last answer of the connect
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);

  ASSERT_TRUE(PumpUntil([&] { return !owner_.shownCodes.empty(); }, 3000));
  EXPECT_EQ(owner_.shownCodes, std::vector<ErrorCode>{ERR_SERVER_CLOSED});
  // The owner closed the session first (the code has bit 0x8000).
  EXPECT_FALSE(session_.IsEstablished());
  EXPECT_EQ(session_.Port(), nullptr);
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2}));

  const std::string before = Received();
  EXPECT_EQ(session_.ShowEnvironment(), ERR_SERVER_CLOSED);
  EXPECT_EQ(session_.DebugMemory("0xfffa0600"), ERR_SERVER_CLOSED);
  EXPECT_EQ(session_.SetTftpHost(1), ERR_SERVER_CLOSED);
  EXPECT_EQ(session_.SetTftpHost(0), ERR_SERVER_CLOSED);
  EXPECT_EQ(Received(), before);
  EXPECT_EQ(clock_.Jumps(), 0);
  // A second disconnect posts nothing.
  session_.DisconnectRouter();
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2}));
}

// A reset reaches the owner as WM_TCP_NOTIFY sent from inside the port's own
// notification; the owner disconnects there, and the port must survive it.
TEST_F(SessionTest, AResetWhileIdleIsReportedFromInsideThePortsNotification) {
  if (testsupport::RunningUnderWine())
    GTEST_SKIP() << "Wine 8.0 reports a reset connection to recv() as an orderly end (0), where Windows "
                    "and Linux report the reset (WSAECONNRESET, ECONNRESET)";
  ScriptedRouter router(
      {
          {"", "\r\nQTN5570 Remote Console\r\n\r\nPassword:"},
          {"\r", "\r\nQTN5570 Rev.1.00R01\r\n\r\n> "},
          {"kvdummy\r", "kvdummy\r\nError: Invalid command name: kvdummy\r\n> "},
          {"administrator\r", "administrator\r\nPassword:"},
          {"\r", "\r\n# "},
          {"no console info\r", "no console info\r\n# "},
          {"console character ja.sjis\r", "console character ja.sjis\r\n# "},
      },
      ScriptedRouter::End::Reset);
  ASSERT_TRUE(router.Bound());
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  ASSERT_TRUE(PumpUntil([&] { return !owner_.shownCodes.empty(); }, 3000));
  EXPECT_EQ(owner_.shownCodes, std::vector<ErrorCode>{ERR_NET_DEVICE});
  EXPECT_FALSE(session_.IsEstablished());
  EXPECT_EQ(session_.ShowEnvironment(), ERR_SERVER_CLOSED);
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2}));
}

TEST_F(SessionTest, EndlessPagingEndsTheCommandWithErrOtherAfterTheBound) {
  sim::SimConfig cfg;
  cfg.endlessPaging = true;
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  std::string sent = ReceivedDuring([&] { EXPECT_EQ(session_.Issue(CMD_SHOW_CONFIG, 0), ERR_OTHER); });
  EXPECT_EQ(Escaped(sent), Escaped("show config\r" + std::string(kMaxNestedAnswers, ' ')));
  EXPECT_EQ(clock_.Jumps(), 0);
  EXPECT_EQ(session_.WaitStateValue(), WAIT_COMPLETE);
}

// ---- the wait loop ------------------------------------------------------------------

TEST_F(SessionTest, TheWaitThrowsAwayOperatorInputAndDispatchesTheRest) {
  sim::SimConfig cfg;
  cfg.lineDelayMs = 20;  // the wait meets the queued input before the answer
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  PumpFor(30);
  owner_.messages.clear();

  auto& queue = platform::MessageQueue::Current();
  const unsigned thrownAway[] = {platform::WM_KEYDOWN,     platform::WM_SYSKEYDOWN,    platform::WM_CHAR,
                                 platform::WM_COMMAND,     platform::WM_SYSCOMMAND,    platform::WM_LBUTTONDOWN,
                                 platform::WM_LBUTTONDBLCLK, platform::WM_RBUTTONDOWN};
  for (unsigned msg : thrownAway) queue.PostInput(&owner_, msg, 1, 0);
  const unsigned kAppMessage = platform::WM_USER + 0x32;
  queue.Post(&owner_, kAppMessage, 0, 0);
  queue.PostInput(&owner_, platform::WM_MOUSEMOVE, 0, 0);

  ASSERT_EQ(session_.ShowEnvironment(), 0);
  PumpFor(30);  // whatever the wait left in the queue would arrive now
  for (unsigned msg : thrownAway)
    EXPECT_EQ(std::count(owner_.messages.begin(), owner_.messages.end(), msg), 0) << std::hex << msg;
  EXPECT_EQ(std::count(owner_.messages.begin(), owner_.messages.end(), kAppMessage), 1);
  EXPECT_EQ(std::count(owner_.messages.begin(), owner_.messages.end(), platform::WM_MOUSEMOVE), 1);
  EXPECT_GT(std::count(owner_.messages.begin(), owner_.messages.end(), WM_TELNET_NOTIFY), 0);
}

// The owner's window may go away while a command waits (closed through its
// title bar): disconnecting then ends the command at once.
TEST_F(SessionTest, DisconnectingUnderAWaitingCommandEndsIt) {
  StartSim({});
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  const unsigned kClose = platform::WM_USER + 0x33;
  owner_.onMessage = [&](unsigned msg) {
    if (msg == kClose) session_.DisconnectRouter();
  };
  owner_.PostMessage(kClose);  // queued ahead of the router's answer
  EXPECT_EQ(session_.ShowEnvironment(), ERR_SERVER_CLOSED);
  EXPECT_EQ(clock_.Jumps(), 0);
  EXPECT_FALSE(session_.IsEstablished());
  EXPECT_EQ(session_.WaitStateValue(), WAIT_COMPLETE);
}

// A quit request met by the wait ends the command and stays queued for the
// loop that owns it (a wait that kept going could never see its timer).
TEST_F(SessionTest, AQuitRequestEndsTheWaitAndStaysQueued) {
  sim::SimConfig cfg;
  cfg.silenceAfterInput = 6;
  StartSim(cfg);
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  auto& queue = platform::MessageQueue::Current();
  queue.PostQuit(7);
  EXPECT_EQ(session_.ShowEnvironment(), ERR_OTHER);
  EXPECT_EQ(clock_.Jumps(), 0);
  platform::Message m;
  ASSERT_TRUE(queue.Peek(m, platform::MessageQueue::Remove::Yes));
  EXPECT_EQ(m.msg, platform::WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(SessionTest, IdleNotificationsAndMalformedIssuesChangeNothing) {
  StartSim({});
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  ASSERT_EQ(session_.ShowEnvironment(), 0);
  const std::string response(session_.ResponseView());
  EXPECT_NE(response.find("QTN5570 BootROM Ver. 1.03\r\n"), std::string::npos);
  EXPECT_EQ(response.substr(response.size() - 4), "\r\n# ");

  // Console text and a time-out while no command waits.
  session_.OnConsoleText();
  session_.OnResponseTimeout();
  EXPECT_EQ(std::string(session_.ResponseView()), response);
  EXPECT_EQ(session_.WaitStateValue(), WAIT_COMPLETE);

  const std::string sent = ReceivedDuring([&] {
    EXPECT_EQ(session_.Issue(CMD_PASSWORD, 0), ERR_OTHER);
    EXPECT_EQ(session_.Issue(99, 0), ERR_OTHER);
    session_.SetConsoleVersion("1.00R00");
    EXPECT_EQ(session_.Issue(CMD_SHOW_ENVIRONMENT, 0), ERR_ROUTER_VERSION);
    session_.SetConsoleVersion("1.00R01");
    PumpFor(50);
  });
  EXPECT_EQ(Escaped(sent), "");
  EXPECT_EQ(std::string(session_.ResponseView()), response);

  // The session goes on normally.
  EXPECT_EQ(Escaped(ReceivedDuring([&] { EXPECT_EQ(session_.DebugMemory("0xfffa0600"), 0); })),
            Escaped("debug md/l 0xfffa0600 c\r"));
  EXPECT_NE(session_.ResponseView().find("[fffa0600] 00000000"), std::string::npos);
  std::string peer;
  session_.GetPeerAddress(peer);
  EXPECT_EQ(peer, "127.0.0.1");
}

TEST_F(SessionTest, DisconnectClosesOncePostsOnceAndAllowsAReconnect) {
  StartSim({});
  UsePasswords("", "");
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  session_.DisconnectRouter();
  session_.DisconnectRouter();
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2}));
  EXPECT_TRUE(PumpUntil([&] { return ClosedByClient(); }, 2000));

  // Connecting again while established disconnects first.
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  ASSERT_EQ(session_.ConnectRouter(&owner_, 0), 0);
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2, 1, 2, 1}));
  EXPECT_EQ(sim_->State().consoleConnections, 3);
}

// ---- the router's "tftp host" setting, end to end, in each character set ----

struct TftpCase {
  sim::Charset charset;
  const char* host;  // as the router keeps it
  bool upper;        // the configuration prints "any" as "ANY"
  int kind;
  const char* value;
  const char* allowAny;  // line sent by SetTftpHost(1)
  const char* restore;   // line sent by SetTftpHost(0)
};

class TftpHostSetting : public SessionTest, public ::testing::WithParamInterface<TftpCase> {};

TEST_P(TftpHostSetting, IsReadChangedAndRestored) {
  const TftpCase& c = GetParam();
  sim::SimConfig cfg;
  cfg.charset = c.charset;
  cfg.tftpHost = c.host;
  cfg.tftpHostAnyUpper = c.upper;
  cfg.adminPassword = "apw";
  StartSim(cfg);
  UsePasswords("", "apw");

  ASSERT_EQ(session_.ConnectRouter(&owner_, 1), 0);
  EXPECT_EQ(session_.TftpHostKind(), c.kind);
  EXPECT_EQ(session_.TftpHostValue(), c.value);
  // Administrator mode again, and the router agrees.
  EXPECT_EQ(session_.Prompt(), "# ");
  const std::string sent = Sent();
  EXPECT_EQ(Escaped(sent.substr(sent.size() - 4)), Escaped("\r\n# "));

  EXPECT_EQ(Escaped(ReceivedDuring([&] { EXPECT_EQ(session_.SetTftpHost(1), 0); })), Escaped(c.allowAny));
  EXPECT_EQ(sim_->State().tftpHost, "any");
  EXPECT_EQ(Escaped(ReceivedDuring([&] { EXPECT_EQ(session_.SetTftpHost(0), 0); })), Escaped(c.restore));
  EXPECT_EQ(sim_->State().tftpHost, c.host);
  EXPECT_EQ(clock_.Jumps(), 0);

  session_.DisconnectRouter();
  EXPECT_TRUE(PumpUntil([&] { return ClosedByClient(); }, 2000));
  PumpFor(30);
  EXPECT_EQ(owner_.sessionNotices, (std::vector<int>{1, 2}));
}

std::vector<TftpCase> TftpCases() {
  std::vector<TftpCase> cases;
  for (sim::Charset cs : {sim::Charset::kSjis, sim::Charset::kAscii, sim::Charset::kEuc}) {
    cases.push_back({cs, "none", false, 0, "", "tftp host any\r", "tftp host none\r"});
    cases.push_back({cs, "192.168.0.10", false, 1, "192.168.0.10", "tftp host any\r", "tftp host 192.168.0.10\r"});
    // Printed in upper case, "ANY" is the any setting: nothing is sent.
    cases.push_back({cs, "any", true, 2, "", "", ""});
    // Printed in lower case it is taken as a value and written back as it was.
    cases.push_back({cs, "any", false, 1, "any", "tftp host any\r", "tftp host any\r"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Routers, TftpHostSetting, ::testing::ValuesIn(TftpCases()),
                         [](const ::testing::TestParamInfo<TftpCase>& param) {
                           std::string name = CharsetLabel(param.param.charset);
                           name += std::string("_") + param.param.host + (param.param.upper ? "_upper" : "");
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
