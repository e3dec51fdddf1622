#pragma once
// The main dialog's tests: the thread's queue on a virtual clock with the
// UI backend of the build (ui/operator.h), the history file in a scratch
// directory, and the simulated router on 127.0.0.1 (ports 23 and 69 of the
// test's private network).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include "app/main_dialog.h"
#include "common/errors.h"
#include "common/resources.h"
#include "common/set_data.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/message_queue.h"
#include "platform/ui/operator.h"
#include "sim/simulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_search.h"

namespace maintest {

using namespace platform;
using namespace platform::ui;

// Texts as the operator reads them (UTF-8).
inline std::string Utf8(const std::string& cp932) { return Cp932ToUtf8(cp932); }
inline std::string StringText(unsigned id) { return Utf8(resources::LoadString(id)); }
inline std::string ErrorText(ErrorCode code) { return Utf8(ZIZIridoroZev::GetErrorMessage(code)); }

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testsupport::CountOf;

// Waits (really) until the simulator has seen every console connection
// closed; the close reaches its thread a little after the tool's.
inline bool AllConnectionsClosed(const sim::Simulator& router, int limitMs = 3000) {
  return router.WaitFor(
      [](const sim::SimState& s) {
        return std::all_of(s.connections.begin(), s.connections.end(),
                           [](const sim::ConsoleConnection& c) { return c.closedByClient || c.closedByRouter; });
      },
      std::chrono::milliseconds(limitMs));
}

// What the operator saw at one moment.
struct Seen {
  bool seen = false;
  std::string text;
  BoxIcon icon = BoxIcon::None;
  std::vector<int> buttons;
  std::string status;
  std::string percent;
  int progress = -1;
  bool established = false;
};

class MainDialogTest : public ::testing::Test {
 protected:
  MainDialogTest() : ui_(queue_, resources::IDI_APP) {
    queue_.SetClock(&clock_);
    resources::InstallApplicationTitle();
    SetHistoryDirectory(dir_);
    std::filesystem::create_directories("screenshots");
  }
  ~MainDialogTest() override {
    if (sim_) sim_->Stop();
    queue_.SetClock(nullptr);
    SetHistoryDirectory({});
  }

  // Inputs are counted per connection by the simulator. With no save
  // question and one page of configuration, a full connect takes inputs 1
  // to 10 (login password, "kvdummy", "administrator", administrator
  // password, "no console info", "console character", "exit", "show
  // config", "administrator", administrator password), "show environment"
  // is input 11 and read i is input 12 + i.
  static sim::SimConfig RouterConfig() {
    sim::SimConfig cfg;
    cfg.saveQuestion = sim::SimConfig::SaveQuestion::kNever;
    cfg.pageLines = 1000;
    return cfg;
  }
  static constexpr int kShowEnvironmentInput = 11;
  static constexpr int kFirstReadInput = 12;

  void StartRouter(const sim::SimConfig& cfg) {
    sim_ = std::make_unique<sim::Simulator>(cfg);
    ASSERT_EQ(sim_->Start("127.0.0.1"), "");
  }

  void WriteHistory(const AddressHistory& h) {
    std::ofstream out(dir_ / kHistoryFileName, std::ios::binary | std::ios::trunc);
    out << EncodeHistory(h);
  }
  AddressHistory FileHistory() const {
    auto h = DecodeHistory(ReadBytes(dir_ / kHistoryFileName));
    EXPECT_TRUE(h.has_value());
    return h.value_or(AddressHistory{});
  }

  // --- steps every run has -----------------------------------------------

  // Box 202 opens with the dialog.
  static void AcceptDeviceFound(Script& s) {
    s.OnBox(
        [](Operator& op) {
          EXPECT_EQ(op.BoxText(), StringText(resources::IDS_DEVICE_FOUND));
          EXPECT_EQ(op.BoxCaption(), "QTN5570 対策ツール");
          EXPECT_EQ(op.BoxIconShown(), BoxIcon::Information);
          EXPECT_EQ(op.BoxButtons(), std::vector<int>{IDOK});
          op.Answer(IDOK);
        },
        "box 202");
  }

  // Types the address (and passwords), then clicks Execute once the typing
  // has been handled: typing an address is what enables Execute when the
  // field was empty, and a click lands on what the screen shows when it is
  // made (on Windows a click at a disabled button goes to the dialog).
  static void Execute(Script& s, std::string address, std::string login = {}, std::string admin = {}) {
    s.OnDialog(
        resources::IDD_MAIN,
        [address, login, admin](Operator& op) {
          op.Type(resources::IDC_MAIN_ADDRESS, address);
          if (!login.empty()) op.Type(resources::IDC_MAIN_LOGIN_PASSWORD, login);
          if (!admin.empty()) op.Type(resources::IDC_MAIN_ADMIN_PASSWORD, admin);
        },
        "type the address");
    s.OnDialog(
        resources::IDD_MAIN, [](Operator& op) { EXPECT_TRUE(op.Click(resources::IDC_MAIN_EXECUTE)); }, "execute");
  }

  // Records the active box and the dialog under it, then answers.
  static void RecordBox(Script& s, CDUZivEdezoDlg& dlg, Seen& seen, int answer, std::string what) {
    s.OnBox(
        [&dlg, &seen, answer](Operator& op) {
          seen.seen = true;
          seen.text = op.BoxText();
          seen.icon = op.BoxIconShown();
          seen.buttons = op.BoxButtons();
          seen.status = Utf8(dlg.GetItemText(resources::IDC_MAIN_STATUS));
          seen.percent = Utf8(dlg.GetItemText(resources::IDC_MAIN_PERCENT));
          seen.progress = dlg.GetProgressPos(resources::IDC_MAIN_PROGRESS);
          seen.established = g_console && g_console->IsEstablished();
          op.Answer(answer);
        },
        std::move(what));
  }

  // The run is over: inputs enabled, the focus on Exit; then Exit.
  static void ExpectReadyAndExit(Script& s, CDUZivEdezoDlg& dlg, std::function<void(Operator&)> more = {}) {
    s.When(
        "run ended",
        // Step 12 has run and its frame has ended (the wait cursor is gone).
        [&dlg](Operator& op) { return op.ActiveDialog() == &dlg && !dlg.RunActive() && op.WaitCursorDepth() == 0; },
        [more](Operator& op) {
          EXPECT_EQ(op.Focused(), IDCANCEL);
          for (int id : std::vector<int>{resources::IDC_MAIN_ADDRESS, resources::IDC_MAIN_LOGIN_PASSWORD,
                         resources::IDC_MAIN_ADMIN_PASSWORD, resources::IDC_MAIN_EXECUTE, IDCANCEL})
            EXPECT_TRUE(op.Enabled(id)) << id;
          if (more) more(op);
          op.Click(IDCANCEL);
        });
  }

  MessageQueue& queue_ = MessageQueue::Current();
  VirtualClock clock_{1'000'000, 300};
  TestUi ui_;
  testsupport::ScratchDir scratch_{"app_main_dialog_test"};
  std::filesystem::path dir_ = scratch_.Path();
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace maintest
