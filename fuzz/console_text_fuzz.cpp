// The console session's handling of router output: arbitrary console text
// (as the TELNET core hands it on: no NUL bytes, at most 80 bytes at a
// time) fed to the waiting command of each kind, through the session's own
// wait, recognition, automatic answers and bounds; then the readings taken
// from a response: the "tftp host" capture and parse, the learnt prompt,
// the BootROM version and the memory-record verdict.
//
// Input: byte 0 chooses the command, byte 1 the prompt, byte 2 the number n
// of piece lengths (0..7), the next n bytes the lengths (1..80, in turn;
// none: 80), the rest is the router's text. When the text is used up the
// response time-out fires.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/diagnosis.h"
#include "console/console_text.h"
#include "console/kv_command.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

#include "fuzz_check.h"

namespace {

constexpr unsigned WM_FEED = platform::WM_USER + 100;
constexpr unsigned WM_END = platform::WM_USER + 101;

// Plays the router: each WM_FEED hands the session the next piece of text;
// after the last piece the response time-out fires.
class Router final : public platform::Window {
 public:
  explicit Router(CKVCommand& session) : session_(session) {}
  platform::LResult WindowProc(unsigned msg, platform::WParam, platform::LParam) override {
    if (msg == WM_FEED) {
      std::string_view piece = Next();
      // Queued before the text is handed on: a page continuation waits
      // inside this call and needs the next piece.
      PostMessage(more() ? WM_FEED : WM_END);
      session_.OnConsoleText(piece);
    } else if (msg == WM_END || msg == platform::WM_TIMER) {
      session_.OnResponseTimeout();
    }
    return 0;
  }
  void Load(std::string text, std::vector<std::size_t> lengths) {
    text_ = std::move(text);
    lengths_ = std::move(lengths);
    at_ = 0;
    n_ = 0;
  }
  bool more() const { return at_ < text_.size(); }

 private:
  std::string_view Next() {
    std::size_t count = std::min(lengths_[n_++ % lengths_.size()], text_.size() - at_);
    std::string_view piece(text_.data() + at_, count);
    at_ += count;
    return piece;
  }
  CKVCommand& session_;
  std::string text_;
  std::vector<std::size_t> lengths_;
  std::size_t at_ = 0;
  std::size_t n_ = 0;
};

struct World {
  platform::VirtualClock clock;
  CKVCommand session;
  Router router{session};
  World() { platform::MessageQueue::Current().SetClock(&clock); }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

const char* const kPrompts[] = {"> ", "QTN5570> ", "QTN5570# ", "office> "};

// Issues the command of the given kind on the port-less session.
ErrorCode IssueKind(CKVCommand& session, int kind) {
  switch (kind) {
    case 0: return session.Issue(CMD_WAIT_PROMPT, 0);
    case 1:
      session.SetArgument(CMD_PASSWORD, 0, std::string("pw"));
      return session.Issue(CMD_PASSWORD, 1);
    case 2: return session.Issue(CMD_PROBE, 0);
    case 3: return session.Issue(CMD_SHOW_CONFIG, 0);
    case 4: return session.Issue(CMD_EXIT, 0);
    case 5: return session.ShowEnvironment();
    default: return session.DebugMemory(RecordAddressText(0));
  }
}

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  World& w = TheWorld();
  const int kind = data[0] % 7;
  const std::string prompt = kPrompts[data[1] % 4];
  std::size_t cuts = std::min<std::size_t>(data[2] % 8, size - 3);
  std::vector<std::size_t> lengths;
  for (std::size_t k = 0; k < cuts; ++k) lengths.push_back(1 + data[3 + k] % 80);
  if (lengths.empty()) lengths.push_back(80);
  std::string text;
  for (std::size_t i = 3 + cuts; i < size; ++i)
    if (data[i] != 0) text += static_cast<char>(data[i]);  // the TELNET core drops NUL

  CKVCommand& s = w.session;
  s.AttachWithoutPort(&w.router);
  s.SetPrompt(prompt);
  w.router.Load(text, lengths);
  w.router.PostMessage(w.router.more() ? WM_FEED : WM_END);
  const ErrorCode result = IssueKind(s, kind);
  // What is left of the text arrives while no command waits.
  while (platform::MessageQueue::Current().PumpOne()) {
  }

  Check(result == 0 || result == ERR_OTHER || result == ERR_ROUTER_STATUS || result == ERR_NO_RESPONSE);
  Check(s.WaitStateValue() == WAIT_COMPLETE);
  Check(s.ResponseLength() >= 0 && static_cast<std::size_t>(s.ResponseLength()) < kResponseCapacity);
  Check(s.Response()[s.ResponseLength()] == '\0');
  // The command line, then at most kMaxNestedAnswers answers nested in it
  // (and the one refused at the bound is never sent).
  Check(s.SentLines().size() <= 1 + kMaxNestedAnswers + 1);
  for (std::size_t i = 1; i < s.SentLines().size(); ++i) Check(s.SentLines()[i] == " " || s.SentLines()[i] == "N");
  Check(s.CapturedTftpHost().size() <= console::kMaxTftpHostValue);

  const std::string_view response = s.ResponseView();
  int tftpKind = -1;
  std::string tftpValue;
  console::ParseTftpHost(s.CapturedTftpHost(), response, tftpKind, tftpValue);
  Check(tftpKind >= 0 && tftpKind <= 2);
  Check(tftpKind == console::TFTP_HOST_ADDRESS || tftpValue.empty());
  Check(tftpValue.size() <= console::kMaxTftpHostValue);

  const std::string learnt = console::LearnPrompt(response, prompt);
  Check(learnt == prompt || (response.size() >= learnt.size() &&
                             response.substr(response.size() - learnt.size()) == learnt &&
                             learnt.find(prompt) != std::string::npos));
  const std::string admin = console::AdministratorPrompt(learnt);
  Check(admin.size() == learnt.size());

  const std::string_view version = BootRomVersionText(response);
  Check(Within(version, response));
  const std::int64_t value = BootRomVersionValue(version);
  Check(IsRepaired(response) == (value >= kRepairedVersionValue));
  const std::string_view words = RecordWords(response);
  Check(Within(words, response) && words.size() <= kWordsLength);
  (void)CheckRecord(words);
  return 0;
}
