#pragma once
// Shared by the tests of the target address, probe and about dialogs: a
// queue with the UI backend of the build (ui/operator.h), the history file
// in a scratch directory, a watchdog against unexpected boxes and hangs,
// and screenshots under the build directory.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/resources.h"
#include "common/set_data.h"
#include "platform/codepage.h"
#include "platform/message_queue.h"
#include "platform/ui/dialog.h"
#include "platform/ui/operator.h"
#include "tests/support/scratch_dir.h"

namespace dialogtest {

using namespace platform;
using namespace platform::ui;

inline std::string Sjis(const char* utf8) { return Utf8ToCp932(utf8); }


inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline AddressHistory History(std::vector<std::string> list, std::string last) {
  AddressHistory h;
  for (std::size_t i = 0; i < list.size() && i < kHistoryListSize; ++i) h[i] = list[i];
  h[kLastAddressEntry] = std::move(last);
  return h;
}

// Ends the innermost modal window when a test goes wrong instead of letting
// it hang: answers any box nobody expected (recording its text) and, after
// boundMs of real time, ends the active dialog with kTimedOut.
class Watchdog {
 public:
  static constexpr int kTimedOut = -77;

  Watchdog(UiBackend& ui, bool boxesExpected = false, int boundMs = 15000)
      : ui_(ui), op_(ui), since_(std::chrono::steady_clock::now()) {
    UiBackend::IdleHook hook;
    hook.run = [this, boxesExpected, boundMs] {
      if (!boxesExpected && op_.BoxActive()) {
        unexpectedBoxes.push_back(op_.BoxText());
        op_.Answer(IDOK);
        return true;
      }
      if (!timedOut && std::chrono::steady_clock::now() - since_ > std::chrono::milliseconds(boundMs)) {
        if (Dialog* d = op_.ActiveDialog()) {
          timedOut = true;
          d->EndDialog(kTimedOut);
          // The modal loop looks at the end request after a message.
          d->PostMessage(WM_NULL);
          return true;
        }
      }
      return false;
    };
    hook.armed = [] { return true; };
    hook.periodMs = 50;
    handle_ = ui_.AddIdleHook(std::move(hook));
  }
  ~Watchdog() { ui_.RemoveIdleHook(handle_); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  std::vector<std::string> unexpectedBoxes;  // UTF-8
  bool timedOut = false;

 private:
  UiBackend& ui_;
  Operator op_;
  std::chrono::steady_clock::time_point since_;
  int handle_ = 0;
};

// A queue with the UI backend, the application title and icon, and the
// history file in a scratch directory of its own.
class DialogTest : public ::testing::Test {
 protected:
  DialogTest() : ui_(queue_, resources::IDI_APP) {
    resources::InstallApplicationTitle();
    SetHistoryDirectory(dir_);
    std::filesystem::create_directories("screenshots");
  }
  ~DialogTest() override {
    SetHistoryDirectory({});
  }

  std::filesystem::path HistoryFile() const { return dir_ / kHistoryFileName; }
  void WriteHistory(const AddressHistory& h) { WriteBytes(HistoryFile(), EncodeHistory(h)); }
  std::string FileBytes() const { return ReadBytes(HistoryFile()); }
  AddressHistory FileHistory() const {
    auto h = DecodeHistory(FileBytes());
    EXPECT_TRUE(h.has_value());
    return h.value_or(AddressHistory{});
  }

  // The dialogs live on the thread's queue, as in the program.
  MessageQueue& queue_ = MessageQueue::Current();
  TestUi ui_;
  testsupport::ScratchDir scratch_{"app_dialogs_test"};
  std::filesystem::path dir_ = scratch_.Path();
};

// The entries of a combo box's list, in UTF-8.
inline std::vector<std::string> ComboEntries(const Operator& op, int id) {
  std::vector<std::string> out;
  Dialog* d = op.ActiveDialog();
  if (!d) return out;
  for (int i = 0; i < d->ComboCount(id); ++i) out.push_back(Cp932ToUtf8(d->ComboGetString(id, i)));
  return out;
}

}  // namespace dialogtest
