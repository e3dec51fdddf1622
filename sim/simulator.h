#pragma once
// The simulated QTN5570 router: its TELNET console (TCP) and its TFTP
// service (UDP), both served by one background thread.
//
// The simulator is an independent peer of the tool: it shares none of the
// tool's protocol code, so a misreading of the wire on one side is caught by
// the other instead of being repeated. Every behaviour and every fault is an
// option of SimConfig; everything the router receives is recorded and can be
// read back while it runs or after Stop().

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/tftp_protocol.h"

namespace sim {

// Character set of the console's markers ("console character ...").
enum class Charset { kSjis, kAscii, kEuc, kUtf8 };

// What "debug md/l" reads in the diagnosed memory range.
enum class MemoryImage {
  kSound,     // version codes of the known table, then erased records
  kErased,    // every word ffffffff
  kAbnormal,  // sound, except record abnormalRecord
};

// How record abnormalRecord of kAbnormal looks.
enum class AbnormalKind {
  kUnknownCode,     // first word is not a known version code
  kPartlyErased,    // ffffffff 00000000 ffffffff ...
};

// When the acknowledgement of the last data block (the end of the flash
// write) is sent.
enum class FinalAck {
  kAfterDelay,            // finalAckDelayMs after the last block arrived
  kAfterRetransmissions,  // once the client has sent the last block
                          // finalAckRetransmissions more times
  kNever,
};

// Hostile console behaviours: what a half-broken router, the wrong device or
// something that is no QTN5570 at all may send on the console.
enum class ConsoleHostile {
  kNone,
  kRandomBytes,            // hostileBytes of random bytes (TELNET commands included)
  kEndlessSubnegotiation,  // IAC SB TERMINAL-TYPE, then hostileBytes without IAC SE
  kNegotiationStorm,       // hostileBytes of option commands for every option
  kNulFlood,               // hostileBytes of NUL
  kLongLine,               // one line of hostileBytes without a line end
  kDribble,                // the ordinary answers, one byte every dribbleMs
  kBannerOnly,             // the answer without its last line (no prompt)
  kPromptRepeated,         // the answer, then its last line (the prompt)
                           // again and again, hostileBytes in all
};

// Hostile TFTP behaviours, from data block tftpHostileAtBlock on.
enum class TftpHostile {
  kNone,
  kJunk,              // junk datagrams before each acknowledgement: from
                      // port 69 (no packet the client waits for) and from
                      // another port (anything, acknowledgements included)
  kOddLengths,        // once: DATA, ACK and ERROR packets of every length
                      // from 0 to 1024 bytes that the client must drop,
                      // then the acknowledgement
  kOversized,         // once: DATA, ACK and ERROR packets of 1025 to 65507
                      // bytes, then the acknowledgement
  kErrorWithoutNul,   // an error packet of 516 bytes whose text has no NUL
                      // instead of the acknowledgement
  kFutureAcks,        // acknowledgements of later blocks (the next ones and
                      // the last) instead of the acknowledgement
  kAckStorm,          // every acknowledgement 20 times, and the previous
                      // block's 5 times
  kAckFromOtherAddress,  // every answer leaves from port 69 of
                         // tftpOtherAddress instead of the service address
};

struct SimConfig {
  // --- addresses ------------------------------------------------------
  uint16_t consolePort = 23;  // 0: any free port (see Simulator::ConsolePort)
  uint16_t tftpPort = 69;     // 0: any free port (see Simulator::TftpPort)

  // --- console: identity and login -----------------------------------
  std::string model = "QTN5570";   // named in the banners; another model
                                   // makes the "not the target" case
  std::string loginPassword;       // "" by default, as the probe expects
  std::string adminPassword;
  std::string prompt = "> ";       // user prompt, alone on its line; the
                                   // administrator prompt has its last '>'
                                   // replaced by '#'
  bool usernamePrompt = false;     // after the login password, ask
                                   // "Username:" then "Password:" once more
  std::string username;            // accepted at that "Username:"
  std::string userPassword;        // accepted at the second "Password:"
  bool adminBusy = false;          // "administrator" always answers the
                                   // error marker (another user holds it)

  // --- console: router settings ---------------------------------------
  Charset charset = Charset::kSjis;      // console character set at start
  std::string tftpHost = "none";         // "none", "any" or an address
  bool tftpHostAnyUpper = false;         // print "any" as "ANY" in the
                                         // configuration
  std::string bootRomVersion = "1.03";   // before a successful write
  int pageLines = 20;                    // lines per page of "show config"
  enum class SaveQuestion { kWhenChanged, kAlways, kNever };
  SaveQuestion saveQuestion = SaveQuestion::kWhenChanged;

  // --- console: memory image for "debug md/l" --------------------------
  MemoryImage memory = MemoryImage::kSound;
  int abnormalRecord = 10;               // record index from 0xfffa0600
  AbnormalKind abnormalKind = AbnormalKind::kUnknownCode;

  // --- console: faults ------------------------------------------------
  // Inputs are counted per connection: every line (password, user name,
  // command) and every single key the console acts on (the page
  // continuation, the answer to the save question) is one input, from 1.
  int silenceAfterInput = -1;   // -1 off; N: inputs after the Nth get no
                                // answer, not even their echo; 0 makes the
                                // router silent from the start (no
                                // negotiation, no banner)
  int dropBeforeInput = -1;     // -1 off; N: close the connection when the
                                // Nth input arrives, without answering it
  int dropAfterInput = -1;      // -1 off; N: answer the Nth input, then close
  int faultConnection = 0;      // 0: the faults above apply to every console
                                // connection; K: only to the Kth (from 1)
  int lineDelayMs = 0;          // slow answers: delay before each output line
  int segmentSize = 0;          // 0 off; N: output leaves in TCP segments of
                                // at most N bytes ...
  int segmentGapMs = 5;         // ... this far apart
  bool endlessPaging = false;   // "show config" never ends: every page,
                                // however many, ends in the page marker

  // --- console: hostile modes ----------------------------------------------
  ConsoleHostile hostile = ConsoleHostile::kNone;
  int hostileAfterInput = 0;    // 0: instead of the opening; N: instead of
                                // the answer to input N. After the hostile
                                // stream the console says nothing more
                                // (kDribble: from then on, every answer)
  size_t hostileBytes = 1 << 20;  // volume of the floods
  int dribbleMs = 9000;         // kDribble: time between two bytes

  // --- TFTP -----------------------------------------------------------
  // Expected image: the BootROM version becomes 1.04 after a write whose
  // image equals it (and passes the checksum). The bytes win over the path.
  std::vector<uint8_t> expectedImage;
  std::string expectedImagePath;
  // Checksum the received image (with the empty terminator block's 512
  // zero bytes) must have; unset: the expected image's own checksum.
  std::optional<uint16_t> imageChecksum;
  std::string configText;       // content of "config" for read requests;
                                // empty: the "show config" text
  bool configOack = false;      // answer a "config" read request that
                                // carries options with an option
                                // acknowledgement (tsize) instead of data

  FinalAck finalAck = FinalAck::kAfterDelay;
  int flashWriteMs = 0;               // kAfterDelay: delay of the final ack
  int finalAckRetransmissions = 15;   // kAfterRetransmissions
  int restartRefuseMs = 0;            // after the final ack (unless
                                      // "boot/no-reboot"), the console
                                      // refuses connections this long

  // --- TFTP: faults -----------------------------------------------------
  int errorAtBlock = -1;        // -1 off; N: answer data block N (0: the
                                // write request) with an error packet
  uint16_t errorCode = 0;
  std::string errorText = kFlashWriteErrorText;
  bool errorBare = false;       // error packet of 4 bytes: no text, no NUL
  bool tftpSilent = false;      // never answer anything
  bool answerFromOtherPort = false;   // answers leave from another port
  std::vector<int> dropAckBlocks;     // the first dropAckTimes acks of
  int dropAckTimes = 1;               // these blocks are not sent
  std::vector<int> duplicateAckBlocks;  // acks of these blocks go out twice

  // --- TFTP: hostile modes ------------------------------------------------
  TftpHostile tftpHostile = TftpHostile::kNone;
  int tftpHostileAtBlock = 1;   // first data block concerned (0: the request)
  std::string tftpOtherAddress = "127.0.0.2";  // kAckFromOtherAddress

  friend bool operator==(const SimConfig&, const SimConfig&) = default;
};

// One console connection as the router saw it.
struct ConsoleConnection {
  int index = 0;               // 1 for the first connection
  std::string received;        // every byte, negotiation included
  std::string sent;            // every byte the router sent
  std::vector<size_t> sendSizes;  // the size of each send, in order; with
                                  // TCP_NODELAY each leaves as its own
                                  // segment (segmentSize, lineDelayMs)
  bool closedByRouter = false;
  bool closedByClient = false;

  friend bool operator==(const ConsoleConnection&, const ConsoleConnection&) = default;
};

struct TftpPacket {
  std::chrono::steady_clock::duration at;  // since Start()
  std::string fromAddress;
  uint16_t fromPort = 0;
  std::string bytes;

  friend bool operator==(const TftpPacket&, const TftpPacket&) = default;
};

struct SimState {
  std::string tftpHost;          // "none", "any" or the address
  std::string bootRomVersion;
  Charset charset = Charset::kSjis;
  bool imageReceived = false;    // a complete write of "boot" ended
  std::vector<uint8_t> image;    // its bytes (without duplicates)
  uint16_t imageChecksumValue = 0;
  bool imageMatchesExpected = false;
  int restarts = 0;
  int consoleConnections = 0;    // accepted so far
  int dataBlocksStored = 0;      // distinct data blocks of the last write

  // Records, kept with the state so that Simulator::WaitFor can wait for
  // what happens on the wire (a connection closed, an input arrived, a
  // datagram handled) instead of polling.
  std::vector<ConsoleConnection> connections;  // every console connection,
                                               // as Connections() returns them
  bool consoleRefusing = false;  // the console refuses connections (for
                                 // restartRefuseMs after a restart)
  int tftpPacketsReceived = 0;   // datagrams recorded (and handled) so far

  friend bool operator==(const SimState&, const SimState&) = default;
};

class Simulator {
 public:
  explicit Simulator(SimConfig config = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds the console and the TFTP ports on the dotted IPv4 address and
  // starts serving on a thread of its own. Returns "" or the reason.
  std::string Start(const std::string& address);
  // Stops serving and closes every socket; the records stay readable.
  void Stop();

  uint16_t ConsolePort() const;
  uint16_t TftpPort() const;

  // Records (thread-safe copies).
  std::vector<ConsoleConnection> Connections() const;
  std::string ConsoleReceived() const;  // all connections, in order
  std::vector<TftpPacket> TftpPackets() const;
  SimState State() const;

  // Waits (really) until pred(State()) holds or the time is up. The
  // predicate sees the state between two passes of the serving loop: a
  // datagram or console input that is recorded has been answered (unless an
  // option delays the answer), and whatever the answer closed is closed.
  bool WaitFor(const std::function<bool(const SimState&)>& pred,
               std::chrono::milliseconds limit) const;

  // The text "show config" prints right now (without paging).
  std::string ConfigText() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The image checksum: the remainder of the bytes, read as one polynomial,
// divided by x^16 + x^15 + x^2 + 1, from 0, without final inversion.
uint16_t ChecksumUpdate(uint16_t sum, uint8_t byte);
uint16_t Checksum(const uint8_t* data, size_t size, uint16_t start = 0);
// Checksum of a 131072-byte image as the router checks it: the 256 blocks
// followed by the 512 zero bytes of the empty terminator block.
uint16_t ImageChecksum(const std::vector<uint8_t>& image);

// Names of the console character sets ("ja.sjis", "en.ascii", "ja.euc",
// "ja.utf8").
const char* CharsetName(Charset c);
bool ParseCharset(const std::string& name, Charset& out);

// Names of the hostile modes (as the program's options spell them).
const char* ConsoleHostileName(ConsoleHostile h);
bool ParseConsoleHostile(const std::string& name, ConsoleHostile& out);
const char* TftpHostileName(TftpHostile h);
bool ParseTftpHostile(const std::string& name, TftpHostile& out);

}  // namespace sim
