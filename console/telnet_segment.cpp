#include "console/telnet_segment.h"

namespace telnet {
namespace {

// Indexed by option number: 1 where the port agrees to the option.
constexpr std::array<std::uint8_t, kOptionCount> kOptionAccept = [] {
  std::array<std::uint8_t, kOptionCount> accept{};
  accept[OPT_ECHO] = 1;
  accept[OPT_SUPPRESS_GO_AHEAD] = 1;
  return accept;
}();

// Replies indexed by [command - WILL][accepted]; command order WILL, WONT, DO, DONT.
constexpr std::uint8_t kReply[4][2] = {
    /* WILL */ {DONT, DO},
    /* WONT */ {DONT, DONT},
    /* DO   */ {WONT, WILL},
    /* DONT */ {WONT, WONT},
};

bool IsOptionCommand(std::uint8_t b) { return b >= WILL && b <= DONT; }

void QueueReply(SegmentResult& out, std::uint8_t command, std::uint8_t option) {
  if (out.replyLength + 3 > kReplyCapacity) return;
  out.replies[out.replyLength++] = IAC;
  out.replies[out.replyLength++] = command;
  out.replies[out.replyLength++] = option;
}

void AddText(SegmentResult& out, std::uint8_t b) {
  if (out.textLength < kTextCapacity) out.text[out.textLength++] = static_cast<char>(b);
}

void Negotiate(int mode, OptionState& options, std::uint8_t command, std::uint8_t option,
               SegmentResult& out) {
  if (option >= kOptionCount) {
    // Options above ENCRYPT are refused whatever the mode, each with the
    // refusal that answers its command: DONT to WILL/WONT, WONT to DO/DONT.
    // A DONT in answer to DO is no answer at all, and a server that waits
    // for one (NEW-ENVIRON, 39, on common servers) never starts its console.
    QueueReply(out, ReplyFor(command, option), option);
    return;
  }
  // In the first segment each option is answered once at most, and
  // SUPPRESS GO AHEAD not at all: its state already holds the DO the port
  // sent when the router's first bytes arrived. From then on every option
  // command is answered, acknowledgements included.
  bool answer = mode == MODE_RUNNING || (mode == MODE_FIRST_SEGMENT && options[option] == kNoCommandYet);
  if (!answer) return;
  options[option] = command;
  QueueReply(out, ReplyFor(command, option), option);
}

}  // namespace

OptionState InitialOptionState() {
  OptionState state;
  state.fill(kNoCommandYet);
  state[OPT_SUPPRESS_GO_AHEAD] = DO;
  return state;
}

bool OptionAccepted(int option) {
  return option >= 0 && option < kOptionCount && kOptionAccept[static_cast<std::size_t>(option)] != 0;
}

std::uint8_t ReplyFor(std::uint8_t command, int option) {
  if (!IsOptionCommand(command)) return DONT;
  // OptionAccepted is false for every option outside 0-38: those get the
  // refusal of the table's right-hand column.
  return kReply[command - WILL][OptionAccepted(option) ? 1 : 0];
}

void ProcessSegment(int mode, OptionState& options, const std::uint8_t* bytes, std::size_t count,
                    SegmentResult& out) {
  out.replyLength = 0;
  out.textLength = 0;
  std::size_t i = 0;
  while (i < count) {
    std::uint8_t b = bytes[i];
    if (b == IAC) {
      if (i + 1 >= count) break;  // IAC cut by the end of the segment: dropped
      std::uint8_t command = bytes[i + 1];
      if (command == IAC) {
        AddText(out, IAC);
        i += 2;
      } else if (IsOptionCommand(command)) {
        if (i + 2 >= count) break;  // option byte missing: the sequence is dropped
        Negotiate(mode, options, command, bytes[i + 2], out);
        i += 3;
      } else {
        // GA, NOP, SB, SE and the rest: only IAC and the command are taken.
        i += 2;
      }
    } else {
      if (b != NUL) AddText(out, b);
      ++i;
    }
  }
  out.text[out.textLength] = '\0';
}

}  // namespace telnet
