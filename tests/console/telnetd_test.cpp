// The console session against a real TELNET server: Debian's telnetd,
// started per connection on 127.0.0.1:23 of the private network namespace
// as inetd starts it (telnetd -h -E PROGRAM), serving a small QTN5570-like
// console program on its pseudo-terminal. The server's negotiation (its
// opening asks about options beyond ENCRYPT), the kernel's line discipline
// with its echo and CR/NL conversions, and the console's password prompts
// without echo and single-key questions are all the real ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/diagnosis.h"
#include "common/errors.h"
#include "console/command_ids.h"
#include "console/kv_command.h"
#include "platform/clock.h"
#include "session_test_support.h"
#include "tests/support/inetd_launcher.h"

namespace {

using sessiontest::ScratchSettings;
using sessiontest::SessionOwner;

constexpr const char* kTelnetd = "/usr/sbin/telnetd";

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TelnetdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/telnetd_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    platform::MessageQueue::Current().SetClock(&clock_);
  }
  void TearDown() override {
    session_.DisconnectRouter();
    if (server_) {
      // The server ends once the tool has closed the connection.
      EXPECT_TRUE(server_->WaitServersEnded(5000)) << "telnetd outlived the connection";
      server_.reset();
    }
    platform::MessageQueue::Current().SetClock(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Serves the console program with these options behind telnetd.
  void StartServer(const std::string& options) {
    ASSERT_EQ(::access(kTelnetd, X_OK), 0) << kTelnetd << " is missing: install inetutils-telnetd (scripts/setup.sh)";
    std::string program = std::string(QTN_TELNETD_CONSOLE_PROGRAM) + " --log " + Log().string() + " " + options;
    server_ = std::make_unique<testsupport::InetdLauncher>(std::vector<std::string>{kTelnetd, "-h", "-E", program});
    ASSERT_EQ(server_->Error(), "");
  }

  std::filesystem::path Log() const { return dir_ / "inputs.log"; }
  // What the console program read from its terminal, one entry per input.
  std::vector<std::string> Inputs() const { return ReadLines(Log()); }

  // A long real grace period: telnetd, the pty and the program answer in
  // real time, and no wait here may end by a simulated time-out.
  platform::VirtualClock clock_{1'000'000, 5000};
  std::filesystem::path dir_;
  ScratchSettings settings_;
  SessionOwner owner_{session_};
  CKVCommand session_;
  std::unique_ptr<testsupport::InetdLauncher> server_;
};

std::vector<std::string> ConnectInputs(const std::string& loginPassword, const std::string& adminPassword) {
  return {"secret:" + loginPassword,
          "line:kvdummy",
          "line:administrator",
          "secret:" + adminPassword,
          "line:no console info",
          "line:console character ja.sjis"};
}

// ---- the whole diagnosis ------------------------------------------------------

struct DiagnosisCase {
  const char* name;
  const char* options;
  std::int64_t version;  // 100 x the BootROM version read
  bool repaired;
  int badRecord;  // -1: every record is sound
};

class TelnetdDiagnosis : public TelnetdTest, public ::testing::WithParamInterface<DiagnosisCase> {};

TEST_P(TelnetdDiagnosis, RunsToItsEndWithTheRightResults) {
  const DiagnosisCase& c = GetParam();
  StartServer(std::string("--login lpw --admin apw --tftp-host 192.168.0.5 ") + c.options);
  settings_.Set("127.0.0.1", "lpw", "apw");

  // The first connection of the countermeasure sequence: login, model
  // check, administrator mode, console preparation, "exit" with the save
  // question, "show config" over three pages, administrator mode again.
  ASSERT_EQ(session_.ConnectRouter(&owner_, 1), 0);
  EXPECT_TRUE(session_.IsEstablished());
  EXPECT_EQ(session_.Prompt(), "# ");
  EXPECT_EQ(session_.TftpHostKind(), 1);
  EXPECT_EQ(session_.TftpHostValue(), "192.168.0.5");
  EXPECT_EQ(session_.CapturedTftpHost(), "192.168.0.5") << "taken at the page marker";

  // The BootROM version.
  ASSERT_EQ(session_.ShowEnvironment(), 0);
  EXPECT_EQ(BootRomVersionValue(BootRomVersionText(session_.ResponseView())), c.version);
  EXPECT_EQ(IsRepaired(session_.ResponseView()), c.repaired);

  // The records, read until the first unsound one as the diagnosis does.
  int stoppedAt = -1;
  int reads = 0;
  if (!c.repaired) {
    for (int i = 0; i < kRecordCount; ++i) {
      ASSERT_EQ(session_.DebugMemory(RecordAddressText(i)), 0) << "record " << i;
      ++reads;
      std::string_view response = session_.ResponseView();
      EXPECT_NE(response.find("[" + RecordAddressText(i).substr(2) + "]"), std::string_view::npos) << i;
      if (!CheckRecord(RecordWords(response))) {
        stoppedAt = i;
        break;
      }
    }
  }
  EXPECT_EQ(stoppedAt, c.badRecord);

  // The write's preparation and its restore.
  ASSERT_EQ(session_.SetTftpHost(1), 0);
  ASSERT_EQ(session_.SetTftpHost(0), 0);
  EXPECT_EQ(clock_.Jumps(), 0) << "a wait ended by its time-out";
  EXPECT_TRUE(owner_.shownCodes.empty());
  session_.DisconnectRouter();

  std::vector<std::string> expected = ConnectInputs("lpw", "apw");
  for (const char* input : {"line:exit", "key:N", "line:show config", "key: ", "key: ", "line:administrator",
                            "secret:apw", "line:show environment"})
    expected.push_back(input);
  for (int i = 0; i < reads; ++i) expected.push_back("line:debug md/l " + RecordAddressText(i) + " c");
  expected.push_back("line:tftp host any");
  expected.push_back("line:tftp host 192.168.0.5");
  EXPECT_EQ(Inputs(), expected);
  EXPECT_EQ(server_->Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Memory, TelnetdDiagnosis,
    ::testing::Values(DiagnosisCase{"sound", "", 103, false, -1},
                      DiagnosisCase{"unknown_code_in_record_12", "--bad-record 12", 103, false, 12},
                      DiagnosisCase{"repaired_bootrom", "--bootrom 1.04", 104, true, -1}),
    [](const ::testing::TestParamInfo<DiagnosisCase>& p) { return std::string(p.param.name); });

// ---- the probe's connection and refusals ---------------------------------------

struct ConnectCase {
  const char* name;
  const char* options;
  const char* loginPassword;
  const char* adminPassword;
  ErrorCode result;
  int timeOuts;  // waits that end by the 10-second time-out
  std::vector<std::string> inputs;
};

class TelnetdConnect : public TelnetdTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(TelnetdConnect, EndsWithTheRightResult) {
  const ConnectCase& c = GetParam();
  StartServer(c.options);
  settings_.Set("127.0.0.1", c.loginPassword, c.adminPassword);
  EXPECT_EQ(session_.ConnectRouter(&owner_, 0), c.result);
  EXPECT_EQ(session_.IsEstablished(), c.result == 0);
  EXPECT_EQ(clock_.Jumps(), c.timeOuts);
  session_.DisconnectRouter();
  EXPECT_TRUE(server_->WaitServersEnded(5000));
  EXPECT_EQ(Inputs(), c.inputs);
}

INSTANTIATE_TEST_SUITE_P(
    Logins, TelnetdConnect,
    ::testing::Values(
        // What the probe dialog sends: empty passwords.
        ConnectCase{"probe", "", "", "", 0, 0, ConnectInputs("", "")},
        ConnectCase{"passwords", "--login lpw --admin apw", "lpw", "apw", 0, 0, ConnectInputs("lpw", "apw")},
        // The refused login password is tried twice more.
        ConnectCase{"wrong_login_password", "--login lpw", "bad", "", ERR_LOGIN_PASSWORD, 0,
                    {"secret:bad", "secret:bad", "secret:bad"}},
        // The console answers with its error line and the user prompt, which
        // the session, expecting the administrator prompt, waits out.
        ConnectCase{"wrong_admin_password", "--admin apw", "", "bad", ERR_ADMIN_PASSWORD, 1,
                    {"secret:", "line:kvdummy", "line:administrator", "secret:bad"}},
        ConnectCase{"another_model", "--model QTN5580", "", "", ERR_NOT_TARGET, 0, {"secret:"}}),
    [](const ::testing::TestParamInfo<ConnectCase>& p) { return std::string(p.param.name); });

}  // namespace
