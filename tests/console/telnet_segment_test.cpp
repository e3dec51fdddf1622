// The TELNET segment parser without sockets: one row per case, bytes
// written with %XX escapes for anything that is not printable.
#include "console/telnet_segment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/wire_bytes.h"

namespace {

using telnet::MODE_FIRST_SEGMENT;
using telnet::MODE_RUNNING;

using testsupport::Bytes;
using testsupport::Escaped;

struct Parsed {
  std::string text;
  std::string replies;
};

// Runs the parser over a heap copy of exactly the segment's size, so that
// a read past the received bytes shows up under the address sanitizer.
Parsed Parse(int mode, telnet::OptionState& options, const std::string& segment) {
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[segment.size() == 0 ? 1 : segment.size()]);
  for (std::size_t i = 0; i < segment.size(); ++i) bytes[i] = static_cast<std::uint8_t>(segment[i]);
  telnet::SegmentResult out;
  telnet::ProcessSegment(mode, options, bytes.get(), segment.size(), out);
  EXPECT_EQ(out.text[out.textLength], '\0');
  return {std::string(out.text, static_cast<std::size_t>(out.textLength)),
          std::string(reinterpret_cast<const char*>(out.replies), static_cast<std::size_t>(out.replyLength))};
}

struct Row {
  const char* name;
  int mode;
  const char* in;       // escaped
  const char* text;     // escaped
  const char* replies;  // escaped
};

const Row kRows[] = {
    // plain text and the bytes that are not TELNET commands
    {"plain", MODE_RUNNING, "login: ", "login: ", ""},
    {"cr lf backspace escape kept", MODE_RUNNING, "a%0D%0A%08%1B[0m", "a%0D%0A%08%1B[0m", ""},
    {"iac iac is one 0xFF", MODE_RUNNING, "a%FF%FFb", "a%FFb", ""},
    {"iac iac iac iac", MODE_RUNNING, "%FF%FF%FF%FF", "%FF%FF", ""},
    {"nul dropped", MODE_RUNNING, "%00a%00%00b%00", "ab", ""},
    {"subnegotiation contents reach the text", MODE_RUNNING, "%FF%FA%18%01%FF%F0", "%18%01", ""},
    {"ga and nop dropped", MODE_RUNNING, "x%FF%F9y%FF%F1z", "xyz", ""},
    {"shift_jis text unchanged", MODE_RUNNING, "%83%8D%83O%83C%83%93", "%83%8D%83O%83C%83%93", ""},

    // the reply table in the running mode
    {"will echo", MODE_RUNNING, "%FF%FB%01", "", "%FF%FD%01"},
    {"wont echo", MODE_RUNNING, "%FF%FC%01", "", "%FF%FE%01"},
    {"do echo", MODE_RUNNING, "%FF%FD%01", "", "%FF%FB%01"},
    {"dont echo", MODE_RUNNING, "%FF%FE%01", "", "%FF%FC%01"},
    {"will sga", MODE_RUNNING, "%FF%FB%03", "", "%FF%FD%03"},
    {"wont sga", MODE_RUNNING, "%FF%FC%03", "", "%FF%FE%03"},
    {"do sga", MODE_RUNNING, "%FF%FD%03", "", "%FF%FB%03"},
    {"dont sga", MODE_RUNNING, "%FF%FE%03", "", "%FF%FC%03"},
    {"will binary", MODE_RUNNING, "%FF%FB%00", "", "%FF%FE%00"},
    {"wont binary", MODE_RUNNING, "%FF%FC%00", "", "%FF%FE%00"},
    {"do binary", MODE_RUNNING, "%FF%FD%00", "", "%FF%FC%00"},
    {"dont binary", MODE_RUNNING, "%FF%FE%00", "", "%FF%FC%00"},
    {"will terminal type", MODE_RUNNING, "%FF%FB%18", "", "%FF%FE%18"},
    {"do option 38", MODE_RUNNING, "%FF%FD%26", "", "%FF%FC%26"},
    {"will option 39", MODE_RUNNING, "%FF%FB%27", "", "%FF%FE%27"},
    {"do option 39", MODE_RUNNING, "%FF%FD%27", "", "%FF%FC%27"},
    {"wont option 39", MODE_RUNNING, "%FF%FC%27", "", "%FF%FE%27"},
    {"dont option 200", MODE_RUNNING, "%FF%FE%C8", "", "%FF%FC%C8"},
    {"do option 255", MODE_RUNNING, "%FF%FD%FF", "", "%FF%FC%FF"},
    {"acknowledgements answered while running", MODE_RUNNING, "%FF%FB%01%FF%FB%01", "",
     "%FF%FD%01%FF%FD%01"},

    // the first segment: each option once, SUPPRESS GO AHEAD not at all
    {"first: will echo once", MODE_FIRST_SEGMENT, "%FF%FB%01%FF%FB%01", "", "%FF%FD%01"},
    {"first: will sga unanswered", MODE_FIRST_SEGMENT, "%FF%FB%03", "", ""},
    {"first: do sga unanswered", MODE_FIRST_SEGMENT, "%FF%FD%03", "", ""},
    {"first: other options once each", MODE_FIRST_SEGMENT, "%FF%FD%00%FF%FB%18%FF%FD%00%FF%FB%01",
     "", "%FF%FC%00%FF%FE%18%FF%FD%01"},
    {"first: option 39 every time", MODE_FIRST_SEGMENT, "%FF%FB%27%FF%FD%27%FF%FD%27", "",
     "%FF%FE%27%FF%FC%27%FF%FC%27"},
    // A common server's opening: X-DISPLAY-LOCATION (35), NEW-ENVIRON (39)
    // and the others are refused one by one, each with its own answer.
    {"first: opening of a common server", MODE_FIRST_SEGMENT,
     "%FF%FB%25%FF%FB%26%FF%FD%18%FF%FD%20%FF%FD%23%FF%FD%27%FF%FD%24", "",
     "%FF%FE%25%FF%FE%26%FF%FC%18%FF%FC%20%FF%FC%23%FF%FC%27%FF%FC%24"},
    {"first: text around negotiation", MODE_FIRST_SEGMENT, "%FF%FB%01%FF%FB%03%0D%0ALogin: ",
     "%0D%0ALogin: ", "%FF%FD%01"},

    // sequences cut by the end of the segment are dropped
    {"cut: lone iac", MODE_RUNNING, "ab%FF", "ab", ""},
    {"cut: iac will", MODE_RUNNING, "ab%FF%FB", "ab", ""},
    {"cut: iac do", MODE_RUNNING, "%FF%FD", "", ""},
    {"cut: only iac", MODE_RUNNING, "%FF", "", ""},
    {"cut: iac sb", MODE_RUNNING, "x%FF%FA", "x", ""},
    {"empty segment", MODE_RUNNING, "", "", ""},
};

TEST(TelnetSegment, TableOfCases) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    telnet::OptionState options = telnet::InitialOptionState();
    Parsed p = Parse(row.mode, options, Bytes(row.in));
    EXPECT_EQ(Escaped(p.text), Escaped(Bytes(row.text)));
    EXPECT_EQ(Escaped(p.replies), Escaped(Bytes(row.replies)));
  }
}

// Options above 38 are refused like the known options the port does not
// take: WILL and WONT get DONT, DO and DONT get WONT. No state is kept for
// them, so they are answered every time, in the first segment too.
TEST(TelnetSegment, OptionsAbove38AreRefusedByCommand) {
  struct Answer {
    const char* name;
    std::uint8_t command;
    std::uint8_t reply;
  };
  const Answer kAnswers[] = {
      {"will", telnet::WILL, telnet::DONT},
      {"wont", telnet::WONT, telnet::DONT},
      {"do", telnet::DO, telnet::WONT},
      {"dont", telnet::DONT, telnet::WONT},
  };
  const int kOptions[] = {39, 40, 44, 127, 128, 200, 240, 250, 251, 254, 255};
  for (int mode : {MODE_FIRST_SEGMENT, MODE_RUNNING}) {
    for (const Answer& a : kAnswers) {
      for (int option : kOptions) {
        SCOPED_TRACE(std::string(a.name) + " " + std::to_string(option) + " in mode " + std::to_string(mode));
        const std::uint8_t opt = static_cast<std::uint8_t>(option);
        const std::string command = {static_cast<char>(telnet::IAC), static_cast<char>(a.command),
                                     static_cast<char>(opt)};
        const std::string reply = {static_cast<char>(telnet::IAC), static_cast<char>(a.reply), static_cast<char>(opt)};
        telnet::OptionState options = telnet::InitialOptionState();
        // Twice in one segment, between text: both answered, text intact.
        Parsed p = Parse(mode, options, "a" + command + "b" + command + "c");
        EXPECT_EQ(Escaped(p.replies), Escaped(reply + reply));
        EXPECT_EQ(p.text, "abc");
        EXPECT_EQ(options, telnet::InitialOptionState());
        EXPECT_EQ(telnet::ReplyFor(a.command, option), a.reply);
      }
    }
  }
}

TEST(TelnetSegment, UnescapeHelperIsExact) {
  EXPECT_EQ(Bytes("a%FF%00b"), std::string("a\xFF\0b", 4));
  EXPECT_EQ(Escaped(std::string("a\xFF\0%", 4)), "a%FF%00%25");
}

TEST(TelnetSegment, OptionStateTracksTheLastCommandAnswered) {
  telnet::OptionState options = telnet::InitialOptionState();
  EXPECT_EQ(options[telnet::OPT_SUPPRESS_GO_AHEAD], telnet::DO);
  for (int opt = 0; opt < telnet::kOptionCount; ++opt)
    if (opt != telnet::OPT_SUPPRESS_GO_AHEAD) {
      EXPECT_EQ(options[static_cast<std::size_t>(opt)], 0xFF) << opt;
    }

  // First segment: ECHO answered once, SGA left alone.
  Parsed first = Parse(MODE_FIRST_SEGMENT, options, Bytes("%FF%FB%01%FF%FE%01%FF%FB%03%FF%FB%27"));
  EXPECT_EQ(first.replies, Bytes("%FF%FD%01%FF%FE%27"));
  EXPECT_EQ(options[telnet::OPT_ECHO], telnet::WILL);  // the second command was not taken
  EXPECT_EQ(options[telnet::OPT_SUPPRESS_GO_AHEAD], telnet::DO);

  // A later segment answers everything, SGA included.
  Parsed second = Parse(MODE_RUNNING, options, Bytes("%FF%FB%03%FF%FC%01"));
  EXPECT_EQ(second.replies, Bytes("%FF%FD%03%FF%FE%01"));
  EXPECT_EQ(options[telnet::OPT_SUPPRESS_GO_AHEAD], telnet::WILL);
  EXPECT_EQ(options[telnet::OPT_ECHO], telnet::WONT);

  // A first segment after that (a state no port reaches twice) answers only
  // options with no command yet: the table is what decides.
  Parsed again = Parse(MODE_FIRST_SEGMENT, options, Bytes("%FF%FB%01%FF%FD%00"));
  EXPECT_EQ(again.replies, Bytes("%FF%FC%00"));
}

TEST(TelnetSegment, CutSequenceNeverReadsPastTheSegment) {
  // The bytes after the cut would complete a negotiation; the parser is
  // given only the first part and must neither answer nor read on.
  const std::string full = Bytes("ok%FF%FD%01");
  for (std::size_t cut = 2; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    telnet::OptionState options = telnet::InitialOptionState();
    Parsed p = Parse(MODE_RUNNING, options, full.substr(0, cut));
    EXPECT_EQ(p.text, "ok");
    EXPECT_EQ(p.replies, "");
    EXPECT_EQ(options, telnet::InitialOptionState());
  }
}

TEST(TelnetSegment, FullSegmentOfNegotiationFitsTheReplyBuffer) {
  // 26 negotiations (78 bytes) and two text bytes: the largest reply a
  // segment of 80 bytes can call for.
  std::string segment;
  for (int i = 0; i < 26; ++i) segment += Bytes("%FF%FB%01");
  segment += "ab";
  ASSERT_EQ(segment.size(), 80u);
  telnet::OptionState options = telnet::InitialOptionState();
  Parsed p = Parse(MODE_RUNNING, options, segment);
  EXPECT_EQ(p.replies.size(), 78u);
  EXPECT_EQ(p.text, "ab");
}

TEST(TelnetSegment, FullSegmentOfTextFillsTheTextBuffer) {
  std::string segment(80, 'x');
  telnet::OptionState options = telnet::InitialOptionState();
  Parsed p = Parse(MODE_RUNNING, options, segment);
  EXPECT_EQ(p.text, segment);
}

TEST(TelnetSegment, RandomSegmentsStayInsideTheirBuffers) {
  // Oversized and hostile input: the buffers bound what comes out, replies
  // are whole IAC triplets, and the text is terminated.
  std::mt19937 rng(5570);
  std::uniform_int_distribution<int> len(0, 300);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<int> any(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len(rng)));
    for (auto& b : bytes) {
      int p = pick(rng);
      b = static_cast<std::uint8_t>(p < 3 ? 255 : p < 5 ? 250 + pick(rng) % 6 : any(rng));
    }
    telnet::OptionState options = telnet::InitialOptionState();
    auto heap = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), heap.get());
    telnet::SegmentResult out;
    telnet::ProcessSegment(round % 2 ? MODE_RUNNING : MODE_FIRST_SEGMENT, options, heap.get(), bytes.size(), out);
    ASSERT_GE(out.textLength, 0);
    ASSERT_LE(out.textLength, telnet::kTextCapacity);
    ASSERT_EQ(out.text[out.textLength], '\0');
    ASSERT_LE(out.replyLength, telnet::kReplyCapacity);
    ASSERT_EQ(out.replyLength % 3, 0);
    for (int i = 0; i < out.replyLength; i += 3) ASSERT_EQ(out.replies[i], telnet::IAC);
    if (bytes.size() <= static_cast<std::size_t>(telnet::kSegmentCapacity)) {
      ASSERT_LE(out.replyLength, 78);
    }
  }
}

}  // namespace
