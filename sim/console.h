#pragma once
// The router's console on one TELNET connection, free of I/O: bytes in,
// bytes out. The simulator's loop moves the bytes to and from the socket.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/router_state.h"
#include "sim/simulator.h"

namespace sim {

// Marker texts in each console character set.
enum class Marker { kMore, kError, kSaveQuestion };
std::string MarkerText(Marker m, Charset c);

// The 32-bit word at addr of the memory image (diagnosed range
// 0xfffa0600..0xfffa0dff; every other address reads erased).
uint32_t MemoryWord(const SimConfig& cfg, uint32_t addr);

// The configuration as "show config" prints it, one line per entry.
std::vector<std::string> ConfigLines(const SimConfig& cfg, const SimState& state);

class ConsoleSession {
 public:
  struct Output {
    std::string bytes;
    bool close = false;  // close the connection once bytes are sent
  };

  ConsoleSession(const SimConfig& cfg, RouterState& router, int index, bool faulty);
  ~ConsoleSession();

  // What the router sends when the connection opens.
  Output Open();
  // The same, without a hostile mode.
  Output OpenOrdinary();
  // Bytes received from the client.
  Output Feed(const uint8_t* data, size_t size);

  int inputs() const { return inputs_; }
  // kDribble: the output of the current input leaves byte by byte.
  bool Dribbling() const;

 private:
  enum class Mode {
    kLoginPassword, kUsername, kUserPassword, kCommand, kAdminPassword,
    kMore, kSave, kClosed,
  };
  enum class Opt : uint8_t { kNo, kYes, kWantYes };
  enum class Tn { kData, kIac, kOption, kSb, kSbIac };

  void TelnetByte(uint8_t b, Output& out);
  void Negotiate(uint8_t cmd, uint8_t opt, Output& out);
  void ConsoleByte(uint8_t b, Output& out);
  void Input(const std::string& line, bool isKey, Output& out);
  void Act(const std::string& line, Output& out);
  void Command(const std::string& line, Output& out);

  // The commands, one handler each (see kCommands in console.cpp); args are
  // the words after the command's own.
  using Args = std::vector<std::string>;
  struct CommandSpec;
  static const CommandSpec kCommands[];
  void Reply(const std::string& text, Output& out) const;  // text, then the prompt
  void CmdAdministrator(const Args& args, Output& out);
  void CmdExit(const Args& args, Output& out);
  void CmdShowConfig(const Args& args, Output& out);
  void CmdShowEnvironment(const Args& args, Output& out);
  void CmdNoConsoleInfo(const Args& args, Output& out);
  void CmdConsoleInfo(const Args& args, Output& out);
  void CmdConsoleCharacter(const Args& args, Output& out);
  void CmdTftpHost(const Args& args, Output& out);
  void CmdDebugMemory(const Args& args, Output& out);
  void NextPage(Output& out);
  std::string Prompt() const;
  std::string Error(const std::string& detail) const;
  void LeaveAdmin();
  // The hostile mode's stream in place of the answer `normal`.
  std::string HostileStream(const std::string& normal) const;
  bool HostileNow() const;

  const SimConfig& cfg_;
  RouterState& router_;
  int index_;
  bool faulty_;
  Mode mode_ = Mode::kLoginPassword;
  bool admin_ = false;
  bool changed_ = false;
  bool silent_ = false;
  bool userOk_ = false;
  bool hostileDone_ = false;  // the hostile stream went out: say nothing more
  int inputs_ = 0;

  // TELNET receive state, kept across segments.
  Tn tn_ = Tn::kData;
  uint8_t tnCmd_ = 0;
  Opt us_[256] = {};
  Opt him_[256] = {};

  // Line assembly.
  std::string line_;
  bool skipLf_ = false;
  static constexpr size_t kMaxLine = 512;

  // Paging of "show config".
  std::vector<std::string> pageLines_;
  size_t pageNext_ = 0;
};

}  // namespace sim
