#pragma once
// TELNET segment processing, free of sockets.
//
// One received segment (at most 80 bytes from the console) becomes the
// console text it carries and the negotiation replies it calls for; the
// option state is updated on the way. CTelnetPort only moves the results:
// replies to the socket, text to its owner.
//
// The parser keeps nothing between segments. A sequence cut by the end of
// a segment (IAC, or IAC WILL/WONT/DO/DONT without its option byte, in the
// last positions) is dropped; nothing is ever read past the received bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace telnet {

enum : std::uint8_t {
  IAC = 255,
  DONT = 254,
  DO = 253,
  WONT = 252,
  WILL = 251,
  SB = 250,
  GA = 249,
  SE = 240,
  NUL = 0,
};

enum : std::uint8_t {
  OPT_BINARY = 0,
  OPT_ECHO = 1,
  OPT_SUPPRESS_GO_AHEAD = 3,
  OPT_TERMINAL_TYPE = 24,
};

// Negotiation modes of the port.
enum : int {
  MODE_IDLE = 0,
  MODE_CONNECTING = 1,
  MODE_FIRST_SEGMENT = 2,  // connected, waiting for the router's first bytes
  MODE_RUNNING = 3,
};

// Options 0 (BINARY) to 38 (ENCRYPT) are known; anything above is refused.
constexpr int kOptionCount = 39;
constexpr std::uint8_t kNoCommandYet = 0xFF;

// The last option command received per option; kNoCommandYet when none.
using OptionState = std::array<std::uint8_t, kOptionCount>;

// Fresh state of a new port: nothing received yet, except that
// SUPPRESS GO AHEAD counts as DO, the request the port sends itself.
OptionState InitialOptionState();

// The options the port agrees to: ECHO and SUPPRESS GO AHEAD.
bool OptionAccepted(int option);

constexpr int kSegmentCapacity = 80;  // bytes read per receive notification
constexpr int kTextCapacity = 80;     // text bytes, plus a terminating NUL
constexpr int kReplyCapacity = 128;   // 80 bytes yield at most 26 * 3 = 78

struct SegmentResult {
  int textLength = 0;
  char text[kTextCapacity + 1] = {};  // NUL-terminated
  int replyLength = 0;
  std::uint8_t replies[kReplyCapacity] = {};
};

// Parses bytes[0..count) in mode MODE_FIRST_SEGMENT or MODE_RUNNING:
//   IAC WILL/WONT/DO/DONT opt  negotiation (three bytes), see Negotiate
//   IAC IAC                    one 0xFF text byte
//   IAC other                  the two bytes are dropped; what follows is
//                              ordinary bytes (sub-negotiation contents
//                              reach the text)
//   NUL                        dropped
//   anything else              text, unchanged (CR, LF, escapes included)
// Text beyond kTextCapacity and replies beyond kReplyCapacity are dropped
// (never the case for segments of up to kSegmentCapacity bytes).
void ProcessSegment(int mode, OptionState& options, const std::uint8_t* bytes, std::size_t count,
                    SegmentResult& out);

// The reply command to a received option command, by the fixed table:
//                accepted option   other option (0-38)
//   WILL         DO                DONT
//   WONT         DONT              DONT
//   DO           WILL              WONT
//   DONT         WONT              WONT
// Options above 38 are never accepted: they get the same refusals as the
// other options, DONT to WILL and WONT, WONT to DO and DONT.
std::uint8_t ReplyFor(std::uint8_t command, int option);

}  // namespace telnet
