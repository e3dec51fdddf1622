// The socket-free TELNET core: arbitrary router bytes, cut into segments as
// the port reads them (at most 80 bytes each; the first input bytes choose
// the cuts), the first segment in the first-segment mode and the rest
// running, as CTelnetPort does.
//
// Input: byte 0 gives the number n of cut lengths (0..15), the next n bytes
// the lengths (1..80, used in turn; none: 80-byte segments), the rest is
// what the router sent.
//
// Checked for every segment, against the rules the core documents:
//   - the text is the segment without what the core consumed: negotiation
//     (IAC WILL/WONT/DO/DONT option), other IAC commands, NUL bytes, and one
//     byte of each IAC IAC; no byte of a consumed negotiation reaches it;
//   - every reply is IAC, the fixed table's answer for the command received,
//     and the option; in the first segment each option 0-38 is answered at
//     most once; options above 38 are always refused, as the table refuses
//     the options it does not accept;
//   - text, replies and the option state stay in their fixed bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/telnet_segment.h"

#include "fuzz_check.h"

namespace {

// The fixed reply table, indexed [command - WILL][accepted].
constexpr std::uint8_t kTable[4][2] = {
    /* WILL */ {telnet::DONT, telnet::DO},
    /* WONT */ {telnet::DONT, telnet::DONT},
    /* DO   */ {telnet::WONT, telnet::WILL},
    /* DONT */ {telnet::WONT, telnet::WONT},
};

bool Accepted(int option) { return option == telnet::OPT_ECHO || option == telnet::OPT_SUPPRESS_GO_AHEAD; }

struct Expected {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> replies;
  telnet::OptionState options;
};

// What one segment must give, from the byte rules alone.
Expected Model(int mode, telnet::OptionState options, const std::uint8_t* b, std::size_t count) {
  Expected e;
  std::size_t i = 0;
  while (i < count) {
    if (b[i] != telnet::IAC) {
      if (b[i] != 0) e.text.push_back(b[i]);
      ++i;
      continue;
    }
    if (i + 1 >= count) break;
    const std::uint8_t command = b[i + 1];
    if (command == telnet::IAC) {
      e.text.push_back(0xFF);
      i += 2;
    } else if (command >= telnet::WILL && command <= telnet::DONT) {
      if (i + 2 >= count) break;
      const std::uint8_t option = b[i + 2];
      if (option >= telnet::kOptionCount) {
        e.replies.insert(e.replies.end(), {telnet::IAC, kTable[command - telnet::WILL][false], option});
      } else if (mode == telnet::MODE_RUNNING || options[option] == telnet::kNoCommandYet) {
        options[option] = command;
        e.replies.insert(e.replies.end(), {telnet::IAC, kTable[command - telnet::WILL][Accepted(option)], option});
      }
      i += 3;
    } else {
      i += 2;
    }
  }
  e.options = options;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cuts = data[0] % 16;
  if (1 + cuts > size) cuts = size - 1;
  std::vector<std::size_t> lengths;
  for (std::size_t k = 0; k < cuts; ++k) lengths.push_back(1 + data[1 + k] % telnet::kSegmentCapacity);
  if (lengths.empty()) lengths.push_back(telnet::kSegmentCapacity);
  const std::uint8_t* stream = data + 1 + cuts;
  const std::size_t streamSize = size - 1 - cuts;

  telnet::OptionState options = telnet::InitialOptionState();
  telnet::SegmentResult out;
  std::size_t at = 0;
  std::size_t totalText = 0;
  for (std::size_t n = 0; at < streamSize; ++n) {
    const std::size_t count = std::min(lengths[n % lengths.size()], streamSize - at);
    const int mode = n == 0 ? telnet::MODE_FIRST_SEGMENT : telnet::MODE_RUNNING;
    const Expected e = Model(mode, options, stream + at, count);
    telnet::ProcessSegment(mode, options, stream + at, count, out);

    Check(out.textLength >= 0 && out.textLength <= telnet::kTextCapacity);
    Check(out.text[out.textLength] == '\0');
    Check(static_cast<std::size_t>(out.textLength) == e.text.size());
    Check(e.text.empty() || std::memcmp(out.text, e.text.data(), e.text.size()) == 0);
    Check(std::memchr(out.text, 0, static_cast<std::size_t>(out.textLength)) == nullptr);

    Check(out.replyLength >= 0 && out.replyLength <= telnet::kReplyCapacity && out.replyLength % 3 == 0);
    Check(static_cast<std::size_t>(out.replyLength) == e.replies.size());
    Check(e.replies.empty() || std::memcmp(out.replies, e.replies.data(), e.replies.size()) == 0);
    for (int r = 0; r < out.replyLength; r += 3) {
      Check(out.replies[r] == telnet::IAC);
      Check(out.replies[r + 1] >= telnet::WILL && out.replies[r + 1] <= telnet::DONT);
      // Options above the table are always refused.
      if (out.replies[r + 2] >= telnet::kOptionCount)
        Check(out.replies[r + 1] == telnet::DONT || out.replies[r + 1] == telnet::WONT);
    }

    Check(options == e.options);
    for (std::uint8_t v : options) Check(v == telnet::kNoCommandYet || (v >= telnet::WILL && v <= telnet::DONT));

    totalText += static_cast<std::size_t>(out.textLength);
    at += count;
  }
  Check(totalText <= streamSize);
  return 0;
}
