#pragma once
// Helpers for the console session tests: an owner window that forwards the
// port's notifications and the response timer to the session as the dialogs
// do, a settings object in a scratch directory, and a scripted router on
// 127.0.0.1:23 for answers the simulated router never gives. The queue is
// served with tests/support/pump.h; it holds the virtual clock still.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/set_data.h"
#include "console/kv_command.h"
#include "platform/message_queue.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socket_compat.h"
#include "tests/support/wire_bytes.h"

namespace sessiontest {

using testsupport::Bytes;
using testsupport::Escaped;
using testsupport::PumpFor;
using testsupport::PumpUntil;

// The owner window: forwards to the session exactly as the dialogs must and
// records what it is told and what it would show.
class SessionOwner final : public platform::Window {
 public:
  explicit SessionOwner(CKVCommand& session) : session_(session) {}

  platform::LResult WindowProc(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    messages.push_back(msg);
    if (msg == WM_SESSION_NOTIFY) sessionNotices.push_back(static_cast<int>(wParam));
    if (ErrorCode shown = ForwardToSession(session_, msg, wParam, lParam); shown != 0) shownCodes.push_back(shown);
    if (onMessage) onMessage(msg);
    return 0;
  }

  // Called for every message after the forwarding.
  std::function<void(unsigned)> onMessage;

  std::vector<unsigned> messages;
  std::vector<int> sessionNotices;  // wParam of each WM_SESSION_NOTIFY
  std::vector<ErrorCode> shownCodes;

 private:
  CKVCommand& session_;
};

// A settings object in a scratch directory, installed as g_settings.
class ScratchSettings {
 public:
  ScratchSettings() : settings_(std::make_unique<CSetData>(dir_.Path())) { g_settings = settings_.get(); }
  ~ScratchSettings() {
    g_settings = nullptr;
    settings_.reset();
  }
  void Set(const std::string& address, const std::string& loginPassword, const std::string& adminPassword) {
    SessionParameters p;
    settings_->GetSessionParameters(p);
    p.address = address;
    p.loginPassword = loginPassword;
    p.adminPassword = adminPassword;
    settings_->SetSessionParameters(p);
  }

 private:
  testsupport::ScratchDir dir_{"kvcommand_test"};
  std::unique_ptr<CSetData> settings_;
};

// A router on 127.0.0.1:23 that follows a script on its own thread: each
// step waits until the bytes received since the previous step contain
// `expect`, then sends `reply`. Afterwards it keeps reading until the client
// closes, or ends the connection as asked.
class ScriptedRouter {
 public:
  struct Step {
    std::string expect;
    std::string reply;
  };
  enum class End { Keep, Close, Reset };

  ScriptedRouter(std::vector<Step> steps, End end = End::Keep) : steps_(std::move(steps)), end_(end) {
    listen_ = testsupport::OpenSocket(SOCK_STREAM, false);
    testsupport::SetIntOption(listen_, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in addr = testsupport::Ipv4Address("127.0.0.1", 23);
    bound_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_, 4) == 0;
    if (bound_) thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedRouter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) testsupport::CloseSocket(listen_);
  }
  ScriptedRouter(const ScriptedRouter&) = delete;
  ScriptedRouter& operator=(const ScriptedRouter&) = delete;

  bool Bound() const { return bound_; }
  std::string Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int StepsDone() const { return stepsDone_; }
  bool ClientClosed() const { return clientClosed_; }

 private:
  // Reads what is there within ms; false once the stream ended.
  bool ReadSome(int fd, int ms) {
    if (!testsupport::WaitReadable(fd, ms)) return true;
    char buffer[4096];
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      clientClosed_ = true;
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  void Run() {
    bool pending = false;
    for (int waited = 0; !stop_ && !pending && waited < 10000; waited += 50)
      pending = testsupport::WaitReadable(listen_, 50);
    if (stop_ || !pending) return;
    int fd = testsupport::AcceptNonBlocking(listen_);
    if (fd < 0) return;
    std::size_t mark = 0;
    bool open = true;
    for (const Step& step : steps_) {
      for (;;) {
        std::size_t at;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          at = received_.find(step.expect, mark);
        }
        if (at != std::string::npos) {
          mark = at + step.expect.size();
          break;
        }
        if (stop_ || !open) break;
        open = ReadSome(fd, 50);
      }
      if (stop_ || !open) break;
      if (!step.reply.empty())
        ::send(fd, step.reply.data(), static_cast<int>(step.reply.size()), testsupport::kNoSignal);
      ++stepsDone_;
    }
    if (end_ == End::Keep)
      while (!stop_ && open) open = ReadSome(fd, 50);
    if (end_ == End::Reset) testsupport::ResetSocket(fd);
    else testsupport::CloseSocket(fd);
  }

  std::vector<Step> steps_;
  End end_;
  int listen_ = -1;
  bool bound_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> clientClosed_{false};
  std::atomic<int> stepsDone_{0};
  mutable std::mutex mutex_;
  std::string received_;
};

}  // namespace sessiontest
