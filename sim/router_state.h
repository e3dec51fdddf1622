#pragma once
// The router as both of its services see it: the behaviour options, the
// settings and the configuration kept in flash, the records, the expected
// image and the timers of the serving loop. One mutex guards all of it; the
// serving loop holds it while it handles a pass of events, and the
// simulator's public calls take it to read.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// Work the serving loop does at a given time (the final acknowledgement
// after the flash write, the end of the console's refusal).
class Timers {
 public:
  void Add(int ms, std::function<void()> fn);
  // The earlier of limit and the first deadline.
  Clock::time_point NextDue(Clock::time_point limit) const;
  // Runs every timer due at now, ordered by (deadline, order of Add).
  void RunDue(Clock::time_point now);

 private:
  struct Timer {
    Clock::time_point due;
    uint64_t seq;
    std::function<void()> fn;
  };
  std::vector<Timer> timers_;
  uint64_t seq_ = 0;
};

struct RouterState {
  explicit RouterState(SimConfig config);

  const SimConfig cfg;
  mutable std::mutex mu;
  mutable std::condition_variable changed;  // notified after every pass

  SimState state;                  // settings and records (see SimState)
  std::vector<TftpPacket> packets;  // every datagram received
  std::vector<uint8_t> expected;   // the image a write must equal
  Clock::time_point start;         // of the serving, for TftpPacket::at
  Timers timers;

  // Console settings beside SimState's: the connection in administrator
  // mode (0 when none) and "console info".
  int adminOwner = 0;
  bool consoleInfo = true;

  // The configuration kept in flash: what "Y" to the save question stores,
  // and what a restart brings back. Changes answered "N" live only until
  // the next restart.
  void Save();
  void LoadSaved();

  // Reads the expected image from the options (once). "" or the reason.
  std::string LoadExpected();
  // The text "show config" prints, lines ended by CR LF.
  std::string ConfigText() const;

 private:
  struct Saved {
    std::string tftpHost;
    Charset charset = Charset::kSjis;
    bool consoleInfo = true;
  } saved_;
};

}  // namespace sim
