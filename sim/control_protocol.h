#pragma once
// The control connection between a test program and "qtn5570-sim --control":
// the messages, free of I/O. The client (remote_simulator.h) and the server
// (control_server.h) move them over a TCP connection on loopback.
//
// A message is a frame: a 4-byte big-endian length, then that many bytes of
// items, each item again a 4-byte big-endian length and its bytes (any
// bytes). The first item of a request is its verb; the first item of an
// answer is "ok", followed by the results, or "error", followed by the
// reason. Numbers are decimal text. One request at a time: each is answered
// before the next is sent.
//
//   create NAME VALUE ...   the simulator's SimConfig, member by member as
//                           sim/config_fields.h writes them; a member left
//                           out keeps its default. First, and once.
//   start ADDRESS           -> the result of Simulator::Start ("" or why not)
//   stop                    -> (nothing)
//   ports                   -> console port, TFTP port
//   config-text             -> the text "show config" prints
//   state GEN               -> GEN2, the state (see below)
//   wait GEN MS             -> the same as state, once the state differs
//                              from generation GEN, or when MS have passed
//   packets FROM            -> count, then for each TftpPacket from index
//                              FROM on: at (ns since Start), address, port,
//                              bytes
//
// The state travels as a change of the one the connection sent before
// (generation GEN; the first, generation 0, is a default SimState): the
// records only grow, so each byte string (the image, a connection's bytes)
// is sent as the length of the earlier value it keeps, then the bytes it
// gains. An unchanged image costs a few bytes, a new one is sent once.
//
// Closing the connection stops and deletes its simulator.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace sim {

// Frame bounds: a request carries at most the configuration with its image,
// an answer at most the records.
constexpr uint32_t kMaxRequestBytes = 16u << 20;
constexpr uint32_t kMaxAnswerBytes = 256u << 20;
constexpr size_t kFrameHeaderBytes = 4;

// The longest wait one request asks for; longer waits take several.
constexpr long long kMaxWaitMs = 600000;

// The length in a frame's header.
uint32_t FrameLength(const char (&header)[kFrameHeaderBytes]);

class MessageWriter {
 public:
  MessageWriter& Add(std::string_view item);
  MessageWriter& Add(long long number);
  MessageWriter& AddFlag(bool flag);
  // now as the change of before: the length kept, the bytes gained.
  MessageWriter& AddGrowth(std::string_view before, std::string_view now);
  // The frame: header and items.
  std::string Frame() const;

 private:
  std::string body_;
};

// Reads the items of a frame's body in order. The first fault sticks: every
// later read gives an empty value, and error() says what was wrong.
class MessageReader {
 public:
  explicit MessageReader(std::string body) : body_(std::move(body)) {}
  std::string Text();
  long long Number(long long lo, long long hi);
  bool Flag();
  // Applies a growth written by AddGrowth to value.
  void Growth(std::string& value);
  bool AtEnd() const { return at_ == body_.size(); }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void Fail(const std::string& why);

 private:
  std::string body_;
  size_t at_ = 0;
  std::string error_;
};

// The configuration: every member as a name and its value
// (sim/config_fields.h), and back into config (its defaults where a member
// is not named). ReadConfig fails the reader on an unknown member or value.
void WriteConfig(const SimConfig& config, MessageWriter& w);
void ReadConfig(MessageReader& r, SimConfig& config);

// The state: `now` as a change of `before`, and back (state holds before
// and becomes now).
void WriteState(const SimState& before, const SimState& now, MessageWriter& w);
void ReadState(MessageReader& r, SimState& state);

// TFTP packets (the records from some index on); read ones are appended.
void WritePackets(std::span<const TftpPacket> packets, MessageWriter& w);
void ReadPackets(MessageReader& r, std::vector<TftpPacket>& packets);

}  // namespace sim
