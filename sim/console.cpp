#include "sim/console.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace sim {
namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr uint8_t kSb = 250, kSe = 240;
constexpr uint8_t kOptEcho = 1, kOptSga = 3, kOptTtype = 24;

constexpr uint32_t kMemoryBase = 0xFFFA0600u;
constexpr uint32_t kMemoryEnd = 0xFFFA0E00u;

// First words the diagnosis knows as sound version codes.
constexpr uint32_t kVersionCodes[] = {
    0x00000000, 0x01000100, 0x01000101, 0x01000200, 0x01000201, 0x01000202,
    0x01000203, 0x01000204, 0x01000205, 0x01000206, 0x01000207, 0x01000208,
    0x01000209, 0x0100020a, 0x0100020b, 0x0100020c, 0x0100020d, 0x0100020e,
    0x0100020f, 0x01000400, 0x01000500,
};
constexpr int kCodedRecords = 21;  // records 0..20 carry codes, the rest erased

std::string Lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

uint32_t MemoryWord(const SimConfig& cfg, uint32_t addr) {
  if (addr < kMemoryBase || addr >= kMemoryEnd || cfg.memory == MemoryImage::kErased)
    return 0xFFFFFFFFu;
  uint32_t wordIndex = (addr - kMemoryBase) / 4;
  int record = static_cast<int>(wordIndex / 8);
  int pos = static_cast<int>(wordIndex % 8);
  if (cfg.memory == MemoryImage::kAbnormal && record == cfg.abnormalRecord) {
    if (cfg.abnormalKind == AbnormalKind::kUnknownCode)
      return pos == 0 ? 0x5A3C96E1u : 0x00010000u + static_cast<uint32_t>(pos);
    return pos == 1 ? 0x00000000u : 0xFFFFFFFFu;  // ffffffff 00000000 ffffffff ...
  }
  if (record >= kCodedRecords) return 0xFFFFFFFFu;
  if (pos == 0) return kVersionCodes[record];
  return 0x20000000u + static_cast<uint32_t>(record) * 0x100u + static_cast<uint32_t>(pos);
}

std::vector<std::string> ConfigLines(const SimConfig& cfg, const SimState& state) {
  std::string host = state.tftpHost;
  if (host == "any" && cfg.tftpHostAnyUpper) host = "ANY";
  std::vector<std::string> lines = {
      "console character " + std::string(CharsetName(state.charset)),
      "login timer 300",
      "ip lan address 192.168.0.1/24",
      "ip lan routing protocol none",
      "ip lan proxyarp off",
      "ip wan address dhcp",
      "ip route default gateway dhcp",
      "ip filter 1 reject * * udp,tcp 135 *",
      "ip filter 2 reject * * udp,tcp * 135",
      "ip filter 3 reject * * udp,tcp netbios_ns-netbios_ssn *",
      "ip filter 4 reject * * udp,tcp * netbios_ns-netbios_ssn",
      "ip filter 5 reject * * udp,tcp 445 *",
      "ip filter 6 reject * * udp,tcp * 445",
      "ip filter 10 pass * * * * *",
      "ip wan secure filter in 1 2 3 4 5 6 10",
      "nat descriptor type 1 masquerade",
      "nat descriptor address outer 1 primary",
      "dhcp service server",
      "dhcp scope 1 192.168.0.2-192.168.0.191/24",
      "dns server dhcp",
      "dns private address spoof on",
      "syslog notice off",
      "syslog info off",
      "analog supplementary-service pseudo call-waiting",
      "analog extension dial prefix sip prefix=\"9#\"",
      "analog call pstn off",
      "tftp host " + host,
      "telnetd service on",
      "httpd service on",
      "schedule at 1 */* 03:00 * ntpdate ntp.local",
      "statistics traffic on",
      "pp select none",
      "bri line off",
      "analog arrive number display on",
      "analog local address 1 type=tel",
      "system packet-buffer small max-free=1024",
      "system packet-buffer middle max-free=512",
      "system packet-buffer large max-free=256",
      "description router \"office\"",
  };
  return lines;
}

ConsoleSession::ConsoleSession(const SimConfig& cfg, RouterState& router, int index, bool faulty)
    : cfg_(cfg), router_(router), index_(index), faulty_(faulty) {}

ConsoleSession::~ConsoleSession() { LeaveAdmin(); }

void ConsoleSession::LeaveAdmin() {
  if (admin_ && router_.adminOwner == index_) router_.adminOwner = 0;
  admin_ = false;
}

std::string ConsoleSession::Prompt() const {
  if (!admin_) return cfg_.prompt;
  std::string p = cfg_.prompt;
  auto pos = p.rfind('>');
  if (pos == std::string::npos) return p + "# ";
  p[pos] = '#';
  return p;
}

std::string ConsoleSession::Error(const std::string& detail) const {
  return MarkerText(Marker::kError, router_.state.charset) + " " + detail + "\r\n";
}

bool ConsoleSession::HostileNow() const {
  return faulty_ && cfg_.hostile != ConsoleHostile::kNone && cfg_.hostile != ConsoleHostile::kDribble &&
         inputs_ == cfg_.hostileAfterInput;
}

bool ConsoleSession::Dribbling() const {
  return faulty_ && cfg_.hostile == ConsoleHostile::kDribble && inputs_ >= cfg_.hostileAfterInput;
}

std::string ConsoleSession::HostileStream(const std::string& normal) const {
  const size_t n = cfg_.hostileBytes;
  std::mt19937 random(static_cast<uint32_t>(0x5A3C + index_));
  std::string s;
  switch (cfg_.hostile) {
    case ConsoleHostile::kRandomBytes:
      s.reserve(n);
      while (s.size() < n) s += static_cast<char>(random() & 0xFF);
      return s;
    case ConsoleHostile::kEndlessSubnegotiation: {
      s = {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kOptTtype)};
      s.reserve(n + 3);
      // Never IAC, so the sub-negotiation is never ended.
      while (s.size() < n + 3) s += static_cast<char>(random() % 255);
      return s;
    }
    case ConsoleHostile::kNegotiationStorm: {
      const uint8_t commands[] = {kWill, kWont, kDo, kDont};
      s.reserve(n + 3);
      for (unsigned i = 0; s.size() < n; ++i) {
        s += static_cast<char>(kIac);
        s += static_cast<char>(commands[i % 4]);
        s += static_cast<char>((i / 4) & 0xFF);
      }
      return s;
    }
    case ConsoleHostile::kNulFlood:
      return std::string(n, '\0');
    case ConsoleHostile::kLongLine:
      s.reserve(n);
      for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
      return s;
    case ConsoleHostile::kBannerOnly: {
      size_t lf = normal.rfind('\n');
      return lf == std::string::npos ? std::string() : normal.substr(0, lf + 1);
    }
    case ConsoleHostile::kPromptRepeated: {
      size_t lf = normal.rfind('\n');
      std::string prompt = lf == std::string::npos ? normal : normal.substr(lf + 1);
      if (prompt.empty()) prompt = Prompt();
      s = normal;
      while (s.size() < n) s += prompt;
      return s;
    }
    case ConsoleHostile::kNone:
    case ConsoleHostile::kDribble:
      break;
  }
  return normal;
}

ConsoleSession::Output ConsoleSession::Open() {
  Output out;
  if (faulty_ && cfg_.silenceAfterInput == 0) {
    silent_ = true;
    return out;
  }
  if (HostileNow()) {
    // Something other than the router's console answers the connection.
    Output normal = OpenOrdinary();
    out.bytes = HostileStream(normal.bytes);
    hostileDone_ = true;
    return out;
  }
  return OpenOrdinary();
}

ConsoleSession::Output ConsoleSession::OpenOrdinary() {
  Output out;
  // The router asks first: it will echo and suppress go-ahead, and it wants
  // to know the terminal type.
  const uint8_t opening[] = {kIac, kWill, kOptEcho, kIac, kWill, kOptSga, kIac, kDo, kOptTtype};
  out.bytes.append(reinterpret_cast<const char*>(opening), sizeof opening);
  us_[kOptEcho] = Opt::kWantYes;
  us_[kOptSga] = Opt::kWantYes;
  him_[kOptTtype] = Opt::kWantYes;
  out.bytes += "\r\n" + cfg_.model + " Remote Console\r\n\r\nPassword:";
  mode_ = Mode::kLoginPassword;
  return out;
}

ConsoleSession::Output ConsoleSession::Feed(const uint8_t* data, size_t size) {
  Output out;
  for (size_t i = 0; i < size && mode_ != Mode::kClosed; ++i) TelnetByte(data[i], out);
  if (mode_ == Mode::kClosed) out.close = true;
  if (silent_) out.bytes.clear();
  return out;
}

void ConsoleSession::TelnetByte(uint8_t b, Output& out) {
  switch (tn_) {
    case Tn::kData:
      if (b == kIac) tn_ = Tn::kIac;
      else ConsoleByte(b, out);
      return;
    case Tn::kIac:
      if (b == kIac) {
        tn_ = Tn::kData;
        ConsoleByte(b, out);
      } else if (b >= kWill) {
        tnCmd_ = b;
        tn_ = Tn::kOption;
      } else if (b == kSb) {
        tn_ = Tn::kSb;
      } else {
        tn_ = Tn::kData;  // NOP, GA, AYT and the rest: nothing to do
      }
      return;
    case Tn::kOption:
      tn_ = Tn::kData;
      Negotiate(tnCmd_, b, out);
      return;
    case Tn::kSb:
      if (b == kIac) tn_ = Tn::kSbIac;
      return;
    case Tn::kSbIac:
      tn_ = (b == kSe) ? Tn::kData : Tn::kSb;
      return;
  }
}

// Option negotiation without loops: a request that matches the state the
// option is already in (or was asked for) is never answered, so a client
// that answers every option command does not get a confirmation back.
void ConsoleSession::Negotiate(uint8_t cmd, uint8_t opt, Output& out) {
  auto reply = [&](uint8_t c) {
    if (silent_ || hostileDone_) return;
    out.bytes += static_cast<char>(kIac);
    out.bytes += static_cast<char>(c);
    out.bytes += static_cast<char>(opt);
  };
  const bool weOffer = (opt == kOptEcho || opt == kOptSga);
  const bool weWant = (opt == kOptTtype || opt == kOptSga);
  switch (cmd) {
    case kDo:
      if (us_[opt] == Opt::kYes) return;
      if (us_[opt] == Opt::kWantYes) { us_[opt] = Opt::kYes; return; }
      if (weOffer) { us_[opt] = Opt::kYes; reply(kWill); }
      else reply(kWont);
      return;
    case kDont:
      if (us_[opt] == Opt::kYes) { us_[opt] = Opt::kNo; reply(kWont); }
      else us_[opt] = Opt::kNo;  // a refusal of our offer: nothing to say
      return;
    case kWill:
      if (him_[opt] == Opt::kYes) return;
      if (him_[opt] == Opt::kWantYes) { him_[opt] = Opt::kYes; return; }
      if (weWant) { him_[opt] = Opt::kYes; reply(kDo); }
      else reply(kDont);
      return;
    case kWont:
      if (him_[opt] == Opt::kYes) { him_[opt] = Opt::kNo; reply(kDont); }
      else him_[opt] = Opt::kNo;
      return;
    default:
      return;
  }
}

void ConsoleSession::ConsoleByte(uint8_t b, Output& out) {
  if (skipLf_) {
    skipLf_ = false;
    if (b == '\n' || b == 0) return;
  }
  if (mode_ == Mode::kMore || mode_ == Mode::kSave) {
    if (b == '\r' || b == '\n' || b == 0) {
      if (mode_ == Mode::kMore) Input(" ", true, out);  // Enter continues too
      if (b == '\r') skipLf_ = true;
      return;
    }
    Input(std::string(1, static_cast<char>(b)), true, out);
    return;
  }
  if (b == '\r' || b == '\n') {
    if (b == '\r') skipLf_ = true;
    std::string line;
    line.swap(line_);
    Input(line, false, out);
    return;
  }
  if (b == 0) return;
  if (b == 0x08 || b == 0x7F) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (line_.size() < kMaxLine) line_ += static_cast<char>(b);
}

void ConsoleSession::Input(const std::string& line, bool isKey, Output& out) {
  ++inputs_;
  if (silent_ || hostileDone_) return;
  if (faulty_ && cfg_.silenceAfterInput >= 0 && inputs_ > cfg_.silenceAfterInput) {
    silent_ = true;
    return;
  }
  if (faulty_ && cfg_.dropBeforeInput == inputs_) {
    mode_ = Mode::kClosed;
    return;
  }
  // The console echoes what it receives (passwords excepted), the single
  // keys of the page marker and of the save question included.
  const bool secret = !isKey && (mode_ == Mode::kLoginPassword || mode_ == Mode::kUserPassword ||
                                 mode_ == Mode::kAdminPassword);
  if (!secret) out.bytes += line;
  if (!isKey) out.bytes += "\r\n";
  Act(line, out);
  if (HostileNow()) {
    out.bytes = HostileStream(out.bytes);
    hostileDone_ = true;
  }
  if (faulty_ && cfg_.dropAfterInput == inputs_) mode_ = Mode::kClosed;
}

void ConsoleSession::Act(const std::string& line, Output& out) {
  switch (mode_) {
    case Mode::kLoginPassword:
      if (line != cfg_.loginPassword) {
        out.bytes += "\r\nPassword:";
        return;
      }
      if (cfg_.usernamePrompt) {
        mode_ = Mode::kUsername;
        out.bytes += "\r\nUsername:";
        return;
      }
      break;
    case Mode::kUsername:
      userOk_ = line == cfg_.username;
      mode_ = Mode::kUserPassword;
      out.bytes += "Password:";
      return;
    case Mode::kUserPassword:
      if (!userOk_ || line != cfg_.userPassword) {
        mode_ = Mode::kUsername;
        out.bytes += Error("Login incorrect") + "Username:";
        return;
      }
      break;
    case Mode::kAdminPassword:
      if (line != cfg_.adminPassword || (router_.adminOwner != 0 && router_.adminOwner != index_)) {
        mode_ = Mode::kCommand;
        out.bytes += Error("Password incorrect") + Prompt();
        return;
      }
      admin_ = true;
      router_.adminOwner = index_;
      changed_ = false;
      mode_ = Mode::kCommand;
      out.bytes += "\r\n" + Prompt();
      return;
    case Mode::kCommand:
      Command(line, out);
      return;
    case Mode::kMore:
      if (line == " ") {
        // Erase the marker, then go on with the next page.
        std::string marker = MarkerText(Marker::kMore, router_.state.charset);
        out.bytes += "\r" + std::string(marker.size(), ' ') + "\r";
        NextPage(out);
      } else if (line == "q" || line == "Q") {
        mode_ = Mode::kCommand;
        pageLines_.clear();
        out.bytes += "\r\n" + Prompt();
      } else {
        --inputs_;  // ignored keys are no input
        out.bytes.resize(out.bytes.size() - line.size());
      }
      return;
    case Mode::kSave:
      if (line == "Y" || line == "y" || line == "N" || line == "n") {
        if (line == "Y" || line == "y") router_.Save();
        LeaveAdmin();
        mode_ = Mode::kCommand;
        out.bytes += "\r\n\r\n" + Prompt();
      } else {
        --inputs_;  // ignored keys are no input
        out.bytes.resize(out.bytes.size() - line.size());
      }
      return;
    case Mode::kClosed:
      return;
  }
  // Logged in.
  mode_ = Mode::kCommand;
  out.bytes += "\r\n" + cfg_.model + " Rev.1.00R01 (build 2004/03/01)\r\n"
               "  Copyright (c) 2004 Vellix Corporation. All rights reserved.\r\n\r\n" + Prompt();
}

void ConsoleSession::NextPage(Output& out) {
  const int perPage = std::max(1, cfg_.pageLines);
  for (int i = 0; i < perPage; ++i) {
    if (pageNext_ >= pageLines_.size()) {
      if (!cfg_.endlessPaging) {
        pageLines_.clear();
        mode_ = Mode::kCommand;
        out.bytes += Prompt();
        return;
      }
      pageNext_ = 0;
    }
    out.bytes += pageLines_[pageNext_++] + "\r\n";
  }
  if (pageNext_ >= pageLines_.size() && !cfg_.endlessPaging) {
    pageLines_.clear();
    mode_ = Mode::kCommand;
    out.bytes += Prompt();
    return;
  }
  mode_ = Mode::kMore;
  out.bytes += MarkerText(Marker::kMore, router_.state.charset);
}

// One row per command: its words (matched without regard to case), how many
// words may follow them, and whether it needs administrator mode. The first
// row that matches runs; a line no row matches is an unknown command.
struct ConsoleSession::CommandSpec {
  std::vector<const char*> words;
  size_t minArgs;
  size_t maxArgs;
  bool admin;
  void (ConsoleSession::*run)(const Args& args, Output& out);
};

constexpr size_t kAnyArgs = static_cast<size_t>(-1);

const ConsoleSession::CommandSpec ConsoleSession::kCommands[] = {
    {{"administrator"}, 0, 0, false, &ConsoleSession::CmdAdministrator},
    {{"exit"}, 0, kAnyArgs, false, &ConsoleSession::CmdExit},
    {{"quit"}, 0, kAnyArgs, false, &ConsoleSession::CmdExit},
    {{"show", "config"}, 0, 0, false, &ConsoleSession::CmdShowConfig},
    {{"show", "environment"}, 0, 0, false, &ConsoleSession::CmdShowEnvironment},
    {{"no", "console", "info"}, 0, 0, true, &ConsoleSession::CmdNoConsoleInfo},
    {{"console", "info"}, 1, 1, true, &ConsoleSession::CmdConsoleInfo},
    {{"console", "character"}, 1, 1, true, &ConsoleSession::CmdConsoleCharacter},
    {{"tftp", "host"}, 1, 1, true, &ConsoleSession::CmdTftpHost},
    {{"debug", "md/l"}, 1, kAnyArgs, true, &ConsoleSession::CmdDebugMemory},
};

void ConsoleSession::Reply(const std::string& text, Output& out) const { out.bytes += text + Prompt(); }

void ConsoleSession::Command(const std::string& line, Output& out) {
  const std::vector<std::string> w = Words(line);
  if (w.empty()) {
    Reply("", out);
    return;
  }
  for (const CommandSpec& row : kCommands) {
    const size_t n = row.words.size();
    if (w.size() < n + row.minArgs || (row.maxArgs != kAnyArgs && w.size() > n + row.maxArgs)) continue;
    bool match = true;
    for (size_t i = 0; i < n && match; ++i) match = Lower(w[i]) == row.words[i];
    if (!match) continue;
    if (row.admin && !admin_) {
      Reply(Error("Administrator mode is required."), out);
      return;
    }
    (this->*row.run)(Args(w.begin() + static_cast<std::ptrdiff_t>(n), w.end()), out);
    return;
  }
  Reply(Error("Invalid command name: " + w[0]), out);
}

void ConsoleSession::CmdAdministrator(const Args&, Output& out) {
  if (admin_) {
    Reply("", out);
  } else if (cfg_.adminBusy || (router_.adminOwner != 0 && router_.adminOwner != index_)) {
    Reply(Error("Another user is in administrator mode."), out);
  } else {
    mode_ = Mode::kAdminPassword;
    out.bytes += "Password:";
  }
}

void ConsoleSession::CmdExit(const Args&, Output& out) {
  if (!admin_) {
    mode_ = Mode::kClosed;
    return;
  }
  bool ask = cfg_.saveQuestion == SimConfig::SaveQuestion::kAlways ||
             (cfg_.saveQuestion == SimConfig::SaveQuestion::kWhenChanged && changed_);
  if (ask) {
    mode_ = Mode::kSave;
    out.bytes += MarkerText(Marker::kSaveQuestion, router_.state.charset);
  } else {
    LeaveAdmin();
    Reply("", out);
  }
}

void ConsoleSession::CmdShowConfig(const Args&, Output& out) {
  pageLines_ = ConfigLines(cfg_, router_.state);
  pageNext_ = 0;
  NextPage(out);
}

void ConsoleSession::CmdShowEnvironment(const Args&, Output& out) {
  const std::string& m = cfg_.model;
  Reply(m + " BootROM Ver. " + router_.state.bootRomVersion + "\r\n" +
            m + " FlashROM Table Ver. 1.00\r\n" +
            m + " Firmware Ver. 1.00R01\r\n"
            "Serial number: N2A012345\r\n"
            "MAC address: 00:a0:de:12:34:56\r\n"
            "Memory: 16Mbytes, LAN x 1, WAN x 1, BRI x 1, ANALOG x 2\r\n",
        out);
}

void ConsoleSession::CmdNoConsoleInfo(const Args&, Output& out) {
  router_.consoleInfo = false;
  changed_ = true;
  Reply("", out);
}

void ConsoleSession::CmdConsoleInfo(const Args& args, Output& out) {
  router_.consoleInfo = Lower(args[0]) == "on";
  changed_ = true;
  Reply("", out);
}

void ConsoleSession::CmdConsoleCharacter(const Args& args, Output& out) {
  Charset c;
  if (!ParseCharset(args[0], c)) {
    Reply(Error("Invalid parameter."), out);
    return;
  }
  router_.state.charset = c;
  changed_ = true;
  Reply("", out);
}

void ConsoleSession::CmdTftpHost(const Args& args, Output& out) {
  std::string v = Lower(args[0]);
  in_addr a{};
  if (v == "any" || v == "none") {
    router_.state.tftpHost = v;
  } else if (::inet_pton(AF_INET, args[0].c_str(), &a) == 1) {
    router_.state.tftpHost = args[0];
  } else {
    Reply(Error("Invalid parameter."), out);
    return;
  }
  changed_ = true;
  Reply("", out);
}

// "debug md/l ADDR [count]": one record of eight words from ADDR (the count
// is accepted and ignored).
void ConsoleSession::CmdDebugMemory(const Args& args, Output& out) {
  std::string a = args[0];
  if (a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X')) a = a.substr(2);
  char* end = nullptr;
  unsigned long v = a.empty() || a.size() > 8 ? 0 : std::strtoul(a.c_str(), &end, 16);
  if (a.empty() || a.size() > 8 || end == nullptr || *end != '\0') {
    Reply(Error("Invalid address."), out);
    return;
  }
  uint32_t addr = static_cast<uint32_t>(v);
  std::string rec = "[" + Hex8(addr) + "]";
  for (uint32_t k = 0; k < 8; ++k) rec += " " + Hex8(MemoryWord(cfg_, addr + 4 * k));
  Reply(rec + "\r\n", out);
}

}  // namespace sim
