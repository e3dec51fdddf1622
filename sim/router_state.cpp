#include "sim/router_state.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "sim/console.h"

namespace sim {

void Timers::Add(int ms, std::function<void()> fn) {
  timers_.push_back({Clock::now() + std::chrono::milliseconds(std::max(0, ms)), seq_++, std::move(fn)});
}

Clock::time_point Timers::NextDue(Clock::time_point limit) const {
  for (const auto& t : timers_) limit = std::min(limit, t.due);
  return limit;
}

void Timers::RunDue(Clock::time_point now) {
  std::vector<Timer> due;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  for (auto& t : due) t.fn();  // may add timers: they run in a later pass
}

RouterState::RouterState(SimConfig config) : cfg(std::move(config)) {
  state.tftpHost = cfg.tftpHost;
  state.bootRomVersion = cfg.bootRomVersion;
  state.charset = cfg.charset;
  Save();
}

void RouterState::Save() { saved_ = {state.tftpHost, state.charset, consoleInfo}; }

void RouterState::LoadSaved() {
  state.tftpHost = saved_.tftpHost;
  state.charset = saved_.charset;
  consoleInfo = saved_.consoleInfo;
}

std::string RouterState::LoadExpected() {
  if (!expected.empty()) return "";
  if (!cfg.expectedImage.empty()) {
    expected = cfg.expectedImage;
  } else if (!cfg.expectedImagePath.empty()) {
    std::ifstream in(cfg.expectedImagePath, std::ios::binary);
    if (!in) return "cannot read the expected image " + cfg.expectedImagePath;
    expected.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return "";
}

std::string RouterState::ConfigText() const {
  std::string text;
  for (const auto& l : ConfigLines(cfg, state)) text += l + "\r\n";
  return text;
}

}  // namespace sim
