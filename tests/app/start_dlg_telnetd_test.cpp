// The probe dialog against a real TELNET server: Debian's telnetd, started
// per connection on 127.0.0.1:23 of the private network namespace, serving
// the console program of the console tests on a real pseudo-terminal.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/start_dlg.h"
#include "console/kv_command.h"
#include "dialogs_test_support.h"
#include "tests/support/inetd_launcher.h"

namespace dialogtest {
namespace {

constexpr const char* kTelnetd = "/usr/sbin/telnetd";

struct ProbeCase {
  const char* name;
  const char* options;              // of the console program
  std::vector<std::string> inputs;  // what the console program reads
};

class ProbeTelnetd : public DialogTest, public ::testing::WithParamInterface<ProbeCase> {
 protected:
  ProbeTelnetd() {
    queue_.SetClock(&clock_);
    WriteHistory(History({"127.0.0.1"}, "127.0.0.1"));
    g_settings = new CSetData;
    g_console = new CKVCommand;
  }
  ~ProbeTelnetd() override {
    delete g_console;
    g_console = nullptr;
    delete g_settings;
    g_settings = nullptr;
    server_.reset();
    queue_.SetClock(nullptr);
  }

  std::vector<std::string> Inputs() const {
    std::ifstream in(dir_ / "inputs.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // telnetd and the console answer in real time: a long grace period keeps
  // the virtual clock from ending a wait that real time would not.
  VirtualClock clock_{1'000'000, 5000};
  std::unique_ptr<testsupport::InetdLauncher> server_;
};

TEST_P(ProbeTelnetd, FindsTheConsole) {
  ASSERT_EQ(::access(kTelnetd, X_OK), 0) << kTelnetd << " is missing: install inetutils-telnetd (scripts/setup.sh)";
  const std::string program = std::string(QTN_TELNETD_CONSOLE_PROGRAM) + " --log " +
                              (dir_ / "inputs.log").string() + " " + GetParam().options;
  server_ = std::make_unique<testsupport::InetdLauncher>(std::vector<std::string>{kTelnetd, "-h", "-E", program});
  ASSERT_EQ(server_->Error(), "");

  CStartDlg dlg;
  Watchdog watchdog(ui_.Backend());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty()) << watchdog.unexpectedBoxes.front();
  EXPECT_FALSE(watchdog.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(clock_.Jumps(), 0) << "a wait ended by its time-out";
  // One connection, closed by the tool: the server has ended.
  EXPECT_FALSE(g_console->IsEstablished());
  EXPECT_TRUE(server_->WaitServersEnded(5000));
  EXPECT_EQ(server_->Connections(), 1);
  EXPECT_EQ(Inputs(), GetParam().inputs);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ProbeTelnetd,
    ::testing::Values(
        ProbeCase{"logs_in",
                  "",
                  {"secret:", "line:kvdummy", "line:administrator", "secret:", "line:no console info",
                   "line:console character ja.sjis"}},
        // A console that wants a login password the probe does not know is
        // found as well; the probe leaves after three refused attempts.
        ProbeCase{"login_password", "--login lpw", {"secret:", "secret:", "secret:"}}),
    [](const ::testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dialogtest
