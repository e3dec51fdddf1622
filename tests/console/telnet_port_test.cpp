// CTelnetPort against a real peer listening on 127.0.0.1:23 inside a
// private network namespace; every test asserts the exact bytes the peer
// received and the notifications the owner got.
#include "console/telnet_port.h"

#include <gtest/gtest.h>

#include <memory>

#include "console_test_support.h"

namespace {

using consoletest::Bytes;
using consoletest::Escaped;
using consoletest::Listener;
using consoletest::Notice;
using consoletest::Owner;
using consoletest::Peer;
using consoletest::PumpFor;
using consoletest::PumpUntil;

constexpr unsigned kTcpNotify = 0x403;
constexpr unsigned kTelnetNotify = 0x40C;

class TelnetPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.Valid()) << "cannot listen on 127.0.0.1:23";
    port_ = std::make_unique<CTelnetPort>();
    owner_.readText = [this] { return port_ ? std::string(port_->Text(), static_cast<std::size_t>(port_->TextLength())) : ""; };
  }

  // Opens the port and accepts it at the peer.
  void Connect() {
    ASSERT_EQ(port_->OpenPort(3, 0, "127.0.0.1", &owner_), 0);
    peer_ = listener_.Accept();
    ASSERT_TRUE(peer_.Valid());
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Notice& n : owner_.notices)
      if (n.msg == kTelnetNotify && n.wParam == 1) texts.push_back(n.text);
    return texts;
  }
  std::size_t TextCount() const { return Texts().size(); }

  // Waits until the peer holds exactly `expected` (escaped) and then a bit
  // longer, so that anything extra would show.
  void ExpectPeerReceived(const std::string& expected) {
    std::string bytes = Bytes(expected);
    PumpUntil([&] { return peer_.Received().size() >= bytes.size(); });
    PumpFor(20);
    EXPECT_EQ(Escaped(peer_.Received()), Escaped(bytes));
  }

  Owner owner_;
  Listener listener_{23};
  std::unique_ptr<CTelnetPort> port_;
  Peer peer_;
};

// A recorded router session: each step is one segment from the router, the
// bytes the port must answer with, and the console text it must hand on
// (nullptr: no text notification for this segment).
struct Step {
  const char* routerSends;
  const char* portAnswers;  // cumulative at the peer
  const char* text;
};

TEST_F(TelnetPortTest, GoldenSession) {
  Connect();
  // Nothing leaves on connect: the opening request waits for the router.
  PumpFor(100);
  EXPECT_EQ(peer_.Received(), "");
  EXPECT_EQ(port_->Mode(), 2);

  const Step steps[] = {
      // First segment: the opening DO SUPPRESS-GO-AHEAD, then the answers;
      // ECHO answered once, SGA not at all, TERMINAL TYPE refused.
      {"%FF%FB%01%FF%FB%03%FF%FD%18%FF%FB%01%0D%0APassword: ",
       "%FF%FD%03" "%FF%FD%01%FF%FC%18", "%0D%0APassword: "},
      // Negotiation only: replies, no text notification. SGA is answered now.
      {"%FF%FB%03%FF%FD%00%FF%FB%27%FF%FD%27",
       "%FF%FD%03" "%FF%FD%01%FF%FC%18" "%FF%FD%03%FF%FC%00%FF%FE%27%FF%FC%27", nullptr},
      // IAC IAC, NULs, and a sub-negotiation whose contents reach the text.
      {"a%FF%FFb%00c%FF%FA%18%01%FF%F0>",
       "%FF%FD%03" "%FF%FD%01%FF%FC%18" "%FF%FD%03%FF%FC%00%FF%FE%27%FF%FC%27", "a%FFbc%18%01>"},
      // A sequence cut at the end of the segment is dropped...
      {"ok%FF%FD",
       "%FF%FD%03" "%FF%FD%01%FF%FC%18" "%FF%FD%03%FF%FC%00%FF%FE%27%FF%FC%27", "ok"},
      // ...and its missing option byte, arriving next, is plain text.
      {"%01# ",
       "%FF%FD%03" "%FF%FD%01%FF%FC%18" "%FF%FD%03%FF%FC%00%FF%FE%27%FF%FC%27", "%01# "},
  };
  std::size_t texts = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.routerSends);
    peer_.Send(Bytes(step.routerSends));
    if (step.text) {
      ASSERT_TRUE(PumpUntil([&] { return TextCount() == texts + 1; }));
      EXPECT_EQ(Escaped(Texts().back()), Escaped(Bytes(step.text)));
      ++texts;
    }
    ExpectPeerReceived(step.portAnswers);
    EXPECT_EQ(TextCount(), texts);
    EXPECT_EQ(port_->Mode(), 3);
  }
  // Only console text notifications, nothing else.
  EXPECT_EQ(owner_.notices.size(), texts);
  EXPECT_EQ(port_->Options()[3], 0xFB);  // the last SGA command received: WILL
}

TEST_F(TelnetPortTest, LongOutputArrivesInPiecesOfAtMost80Bytes) {
  Connect();
  std::string output;
  for (int i = 0; i < 200; ++i) output += static_cast<char>('A' + i % 26);
  peer_.Send(output);
  std::string joined;
  ASSERT_TRUE(PumpUntil([&] {
    joined.clear();
    for (const auto& t : Texts()) joined += t;
    return joined.size() >= output.size();
  }));
  EXPECT_EQ(joined, output);
  for (const auto& t : Texts()) EXPECT_LE(t.size(), 80u);
  EXPECT_GE(TextCount(), 3u);
  ExpectPeerReceived("%FF%FD%03");  // the opening request, once
}

TEST_F(TelnetPortTest, RouterClosingIsPostedAfterWhatIsQueued) {
  Connect();
  peer_.Send("bye\r\n");
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));
  // The router reads what it was sent before it closes (closing with
  // unread data would reset the connection instead).
  ExpectPeerReceived("%FF%FD%03");
  peer_.Close();
  // Let the queue notice the close, then queue a marker behind it: a posted
  // report comes after the marker, a sent one would come before it.
  constexpr unsigned kMarker = 0x7000;
  platform::Message m;
  ASSERT_TRUE(PumpUntil([&] { return platform::MessageQueue::Current().PostedCount() > 0 ||
                                       platform::MessageQueue::Current().Peek(m, platform::MessageQueue::Remove::No); }));
  owner_.PostMessage(kMarker);
  ASSERT_TRUE(PumpUntil([&] { return owner_.Count(kTelnetNotify, 2, 0x812F) == 1; }));
  PumpFor(50);
  ASSERT_EQ(owner_.notices.size(), 3u);
  EXPECT_EQ(owner_.notices[1].msg, kMarker);
  EXPECT_EQ(owner_.notices[2].msg, kTelnetNotify);
  EXPECT_EQ(owner_.notices[2].wParam, 2u);
  EXPECT_EQ(owner_.notices[2].lParam, 0x812F);
  // The port stays marked open until it is closed.
  EXPECT_TRUE(port_->IsPortOpen());
  port_->ClosePort(3);
  EXPECT_FALSE(port_->IsPortOpen());
}

TEST_F(TelnetPortTest, ResetByTheRouterIsReportedAsADeviceError) {
  if (testsupport::RunningUnderWine())
    GTEST_SKIP() << "Wine 8.0 reports a reset connection to recv() as an orderly end (0), where Windows "
                    "and Linux report the reset (WSAECONNRESET, ECONNRESET)";
  Connect();
  peer_.Send("x");
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));
  peer_.Reset();
  ASSERT_TRUE(PumpUntil([&] { return owner_.Count(kTcpNotify, 2, 0x811F) == 1; }));
  PumpFor(50);
  EXPECT_EQ(owner_.notices.size(), 2u);
  EXPECT_EQ(owner_.Count(kTelnetNotify, 2, 0x812F), 0u);
  // Sending on the dead connection fails as a TELNET send.
  EXPECT_EQ(port_->SendTelnet("x", 1), 0x8121);
}

TEST_F(TelnetPortTest, RefusedConnect) {
  listener_.Close();
  ASSERT_EQ(port_->OpenPort(3, 0, "127.0.0.1", &owner_), 0);
  ASSERT_TRUE(PumpUntil([&] { return !owner_.notices.empty(); }));
  PumpFor(50);
  ASSERT_EQ(owner_.notices.size(), 1u);
  EXPECT_EQ(owner_.Count(kTcpNotify, 2, 0x811F), 1u);
}

TEST_F(TelnetPortTest, OpenPortErrorsLeaveThePortClosed) {
  EXPECT_EQ(port_->OpenPort(3, 0, "0.0.0.0", &owner_), 0x8021);
  EXPECT_FALSE(port_->IsPortOpen());
  EXPECT_EQ(port_->Mode(), 1);
  EXPECT_EQ(port_->NotifyWindow(), nullptr);
  EXPECT_EQ(port_->OpenPort(3, 1, "not an address", &owner_), 0x8111);
  EXPECT_FALSE(port_->IsPortOpen());
  EXPECT_FALSE(port_->IsOpen());
}

TEST_F(TelnetPortTest, OpenPortOnAnOpenPort) {
  Connect();
  Peer first = std::move(peer_);
  Owner other;

  // force 0: nothing changes, no new connection.
  EXPECT_EQ(port_->OpenPort(5, 0, "127.0.0.1", &other), 0);
  EXPECT_EQ(port_->Id(), 3);
  EXPECT_EQ(port_->NotifyWindow(), &owner_);
  Peer none = listener_.Accept(200);
  EXPECT_FALSE(none.Valid());
  first.Send("still here");
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));
  EXPECT_EQ(Texts()[0], "still here");

  // force 1: the old connection is closed and a new one is made.
  EXPECT_EQ(port_->OpenPort(5, 1, "127.0.0.1", &other), 0);
  EXPECT_EQ(port_->Id(), 5);
  EXPECT_EQ(port_->NotifyWindow(), &other);
  EXPECT_EQ(port_->Mode(), 2);
  Peer second = listener_.Accept();
  ASSERT_TRUE(second.Valid());
  ASSERT_TRUE(PumpUntil([&] { return first.Ended(); }));
  EXPECT_EQ(Escaped(first.Received()), "%FF%FD%03");

  // The new connection starts over: a fresh opening request on its first bytes.
  second.Send("%");
  ASSERT_TRUE(PumpUntil([&] { return other.notices.size() == 1; }));
  PumpUntil([&] { return second.Received().size() >= 3; });
  EXPECT_EQ(Escaped(second.Received()), "%FF%FD%03");
  EXPECT_EQ(owner_.notices.size(), 1u);  // nothing more for the old owner
}

TEST_F(TelnetPortTest, ClosePortWithAForeignIdDoesNothing) {
  Connect();
  port_->ClosePort(4);
  EXPECT_TRUE(port_->IsPortOpen());
  EXPECT_EQ(port_->Id(), 3);
  peer_.Send("abc");
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));

  port_->ClosePort(3);
  EXPECT_FALSE(port_->IsPortOpen());
  EXPECT_EQ(port_->Mode(), 0);
  EXPECT_EQ(port_->Id(), 0);
  EXPECT_EQ(port_->NotifyWindow(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return peer_.Ended(); }));
  // Nothing reaches the owner after the close, whatever the router does.
  peer_.Send("late");
  PumpFor(100);
  EXPECT_EQ(owner_.notices.size(), 1u);
}

TEST_F(TelnetPortTest, RepliesLeaveBeforeTheOwnersOwnBytes) {
  Connect();
  // The owner answers each text at once, as the console does for a page
  // continuation; the port's replies for the segment are already out.
  owner_.onMessage = [this](const Notice& n) {
    if (n.msg == kTelnetNotify && n.wParam == 1) {
      EXPECT_EQ(port_->SendTelnet(" ", 1), 0);
    }
  };
  peer_.Send(Bytes("%FF%FB%01---more---"));
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));
  ExpectPeerReceived("%FF%FD%03%FF%FD%01 ");
}

// The port runs only after the first segment has been handled: a segment
// that arrives while the owner handles the first text is another first
// segment. It repeats the opening request and answers only options not
// answered yet; the router's acknowledgement (WILL ECHO again) stays
// unanswered. Segments after the handler are later ones.
TEST_F(TelnetPortTest, SegmentsHandledInsideTheOwnersHandler) {
  Connect();
  // While handling the first text the owner waits in a nested loop for the
  // next segment, as the console's command wait does.
  bool nested = false;
  owner_.onMessage = [&](const Notice& n) {
    if (n.msg != kTelnetNotify || n.wParam != 1 || nested) return;
    nested = true;
    EXPECT_EQ(port_->SendTelnet("\r", 1), 0);
    peer_.Send(Bytes("%FF%FB%01%FF%FD%00two"));
    EXPECT_TRUE(PumpUntil([&] { return TextCount() == 2; }));
    EXPECT_EQ(Texts()[1], "two");
  };
  peer_.Send(Bytes("%FF%FB%01one"));
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 2; }));
  EXPECT_EQ(Texts()[0], "one");
  ExpectPeerReceived("%FF%FD%03%FF%FD%01" "%0D" "%FF%FD%03%FF%FC%00");
  EXPECT_EQ(port_->Mode(), 3);

  // Running now: every option command is answered, and no opening request.
  peer_.Send(Bytes("%FF%FB%01three"));
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 3; }));
  ExpectPeerReceived("%FF%FD%03%FF%FD%01" "%0D" "%FF%FD%03%FF%FC%00" "%FF%FD%01");
}

// The owner opens a new connection on the same port while it handles the
// first text: the new connection keeps its first-segment mode, so its own
// first bytes bring its opening request, and it negotiates from the start.
TEST_F(TelnetPortTest, ReopenedFromInsideTheFirstTextHandler) {
  Connect();
  Peer second;
  owner_.onMessage = [&](const Notice& n) {
    if (n.msg != kTelnetNotify || n.wParam != 1 || second.Valid()) return;
    EXPECT_EQ(port_->OpenPort(3, 1, "127.0.0.1", &owner_), 0);
    second = listener_.Accept();
  };
  peer_.Send(Bytes("%FF%FB%01first"));
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));
  ASSERT_TRUE(second.Valid());
  EXPECT_EQ(port_->Mode(), 2);
  second.Send(Bytes("%FF%FB%01again"));
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 2; }));
  PumpUntil([&] { return second.Received().size() >= 6; });
  PumpFor(20);
  EXPECT_EQ(Escaped(second.Received()), "%FF%FD%03%FF%FD%01");
  EXPECT_EQ(port_->Mode(), 3);
}

TEST_F(TelnetPortTest, ClosedFromInsideTheTextHandler) {
  Connect();
  owner_.onMessage = [this](const Notice& n) {
    if (n.msg == kTelnetNotify && n.wParam == 1) port_->ClosePort(3);
  };
  peer_.Send(Bytes("%FF%FD%01bye"));
  ASSERT_TRUE(PumpUntil([&] { return TextCount() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return peer_.Ended(); }));
  EXPECT_EQ(Escaped(peer_.Received()), "%FF%FD%03%FF%FB%01");
  EXPECT_FALSE(port_->IsPortOpen());
  EXPECT_EQ(port_->Mode(), 0);  // not put back to running after the handler
  PumpFor(50);
  EXPECT_EQ(owner_.notices.size(), 1u);
}

TEST_F(TelnetPortTest, DeletedFromInsideTheTextHandler) {
  Connect();
  owner_.onMessage = [this](const Notice& n) {
    if (n.msg == kTelnetNotify && n.wParam == 1) {
      port_->ClosePort(3);
      port_.reset();
    }
  };
  peer_.Send(Bytes("%FF%FB%01gone"));
  ASSERT_TRUE(PumpUntil([&] { return !port_; }));
  ASSERT_TRUE(PumpUntil([&] { return peer_.Ended(); }));
  EXPECT_EQ(Escaped(peer_.Received()), "%FF%FD%03%FF%FD%01");
  EXPECT_EQ(owner_.notices.size(), 1u);
}

}  // namespace
