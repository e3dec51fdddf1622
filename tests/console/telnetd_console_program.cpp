// A small QTN5570-like console for a real TELNET server to serve on its
// pseudo-terminal (telnetd -E). It talks only to its terminal: passwords are
// read with the terminal's echo off, the page marker and the save question
// read a single key with canonical input off, and everything else is plain
// lines through the kernel's line discipline (its echo, its CR to NL and NL
// to CR NL conversions).
//
// Options:
//   --login PW        login password (default empty)
//   --admin PW        administrator password (default empty)
//   --model NAME      model named in the banners (default QTN5570)
//   --tftp-host V     the "tftp host" setting (default 192.168.0.5)
//   --bootrom VER     BootROM version in "show environment" (default 1.03)
//   --bad-record N    memory record N holds an unknown version code
//   --page-lines N    lines per page of "show config" (default 10)
//   --log FILE        every input, one per line: "line:", "secret:" or
//                     "key:" and the bytes read
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Config {
  std::string login;
  std::string admin;
  std::string model = "QTN5570";
  std::string tftpHost = "192.168.0.5";
  std::string bootrom = "1.03";
  int badRecord = -1;
  int pageLines = 10;
  std::string log;
};

enum class Charset { kAscii, kSjis, kEuc };

struct Markers {
  const char* name;
  const char* error;
  const char* more;
  const char* save;
};

const Markers kMarkers[] = {
    {"en.ascii", "Error:", "---more---", "Save new configuration ? (Y/N)"},
    // "エラー:", "---つづく---", "新しい設定を保存しますか? (Y/N)" in Shift_JIS and EUC-JP.
    {"ja.sjis", "\x83G\x83\x89\x81[:", "---\x82\xC2\x82\xC3\x82\xAD---",
     "\x90V\x82\xB5\x82\xA2\x90\xDD\x92\xE8\x82\xF0\x95\xDB\x91\xB6\x82\xB5\x82\xDC\x82\xB7\x82\xA9? (Y/N)"},
    {"ja.euc", "\xA5\xA8\xA5\xE9\xA1\xBC:", "---\xA4\xC4\xA4\xC5\xA4\xAF---",
     "\xBF\xB7\xA4\xB7\xA4\xA4\xC0\xDF\xC4\xEA\xA4\xF2\xCA\xDD\xC2\xB8\xA4\xB7\xA4\xDE\xA4\xB9\xA4\xAB? (Y/N)"},
};

class Console {
 public:
  explicit Console(Config cfg) : cfg_(std::move(cfg)) {}

  int Run() {
    Out("\n" + cfg_.model + " Remote Console\n\n");
    for (;;) {
      std::string pw;
      if (!ReadSecret("Password:", pw)) return 0;
      if (pw == cfg_.login) break;
      Out("\n");
    }
    Out("\n" + cfg_.model + " Rev.1.00R01\n\n" + Prompt());
    std::string line;
    while (ReadLine(line)) {
      if (!Command(line)) return 0;
    }
    return 0;
  }

 private:
  // ---- the terminal

  void Out(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(1, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) std::exit(0);
      done += static_cast<std::size_t>(n);
    }
  }

  void Terminal(bool echo, bool canonical) {
    termios t{};
    if (::tcgetattr(0, &t) != 0) return;
    t.c_lflag = echo ? (t.c_lflag | ECHO) : (t.c_lflag & ~static_cast<tcflag_t>(ECHO));
    t.c_lflag = canonical ? (t.c_lflag | ICANON) : (t.c_lflag & ~static_cast<tcflag_t>(ICANON));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &t);
  }

  bool ReadByte(char& c) {
    for (;;) {
      ssize_t n = ::read(0, &c, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;  // hang-up: the connection is gone
    }
  }

  bool ReadLineRaw(std::string& line) {
    line.clear();
    char c;
    while (ReadByte(c)) {
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }

  bool ReadLine(std::string& line) {
    if (!ReadLineRaw(line)) return false;
    Log("line:" + line);
    return true;
  }

  bool ReadSecret(const std::string& prompt, std::string& secret) {
    Terminal(false, true);
    Out(prompt);
    bool ok = ReadLineRaw(secret);
    Terminal(true, true);
    if (ok) Log("secret:" + secret);
    return ok;
  }

  // Shows the question, then reads one key, echoed by the terminal; keys
  // not in `accepted` are ignored. Canonical input is off before the
  // question leaves, so an answer that comes at once is a key already.
  bool AskKey(const std::string& question, const std::string& accepted, char& key) {
    Terminal(true, false);
    Out(question);
    bool ok;
    while ((ok = ReadByte(key)) && accepted.find(key) == std::string::npos) {
    }
    Terminal(true, true);
    if (ok) Log(std::string("key:") + key);
    return ok;
  }

  void Log(const std::string& entry) {
    if (cfg_.log.empty()) return;
    if (std::FILE* f = std::fopen(cfg_.log.c_str(), "a")) {
      std::fprintf(f, "%s\n", entry.c_str());
      std::fclose(f);
    }
  }

  // ---- the console

  const Markers& M() const { return kMarkers[static_cast<int>(charset_)]; }
  std::string Prompt() const { return admin_ ? "# " : "> "; }
  void Reply(const std::string& text) { Out(text + Prompt()); }
  void Error(const std::string& detail) { Reply(std::string(M().error) + " " + detail + "\n"); }

  static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    for (char c : line + " ") {
      if (c == ' ' || c == '\t' || c == '\r') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += c;
      }
    }
    return words;
  }

  // False when the session ends.
  bool Command(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    const std::size_t n = w.size();
    if (n == 0) {
      Reply("");
    } else if (n == 1 && w[0] == "administrator") {
      Administrator();
    } else if (n == 1 && w[0] == "exit") {
      return Exit();
    } else if (n == 2 && w[0] == "show" && w[1] == "config") {
      ShowConfig();
    } else if (n == 2 && w[0] == "show" && w[1] == "environment") {
      Reply(cfg_.model + " BootROM Ver. " + cfg_.bootrom + "\n" + cfg_.model + " FlashROM Table Ver. 1.00\n" +
            cfg_.model + " Firmware Ver. 1.00R01\nSerial number: N2A000001\n");
    } else if (!admin_ && (w[0] == "no" || w[0] == "console" || w[0] == "tftp" || w[0] == "debug")) {
      Error("Administrator mode is required.");
    } else if (n == 3 && w[0] == "no" && w[1] == "console" && w[2] == "info") {
      Changed();
    } else if (n == 3 && w[0] == "console" && w[1] == "character") {
      bool known = false;
      for (int i = 0; i < 3; ++i)
        if (w[2] == kMarkers[i].name) {
          charset_ = static_cast<Charset>(i);
          known = true;
        }
      if (known)
        Changed();
      else
        Error("Invalid parameter.");
    } else if (n == 3 && w[0] == "tftp" && w[1] == "host") {
      cfg_.tftpHost = w[2];
      Changed();
    } else if (n >= 3 && w[0] == "debug" && w[1] == "md/l") {
      DebugMemory(w[2]);
    } else {
      Error("Invalid command name: " + w[0]);
    }
    return true;
  }

  void Changed() {
    changed_ = true;
    Reply("");
  }

  void Administrator() {
    if (admin_) {
      Reply("");
      return;
    }
    std::string pw;
    if (!ReadSecret("Password:", pw)) std::exit(0);
    if (pw != cfg_.admin) {
      Out("\n");
      Error("Password incorrect");
      return;
    }
    admin_ = true;
    changed_ = false;
    Out("\n" + Prompt());
  }

  bool Exit() {
    if (!admin_) return false;
    if (changed_) {
      char key;
      if (!AskKey(M().save, "YyNn", key)) return false;
      Out("\n\n");
    }
    admin_ = false;
    Reply("");
    return true;
  }

  void ShowConfig() {
    const std::vector<std::string> lines = {
        std::string("console character ") + M().name,
        "login timer 300",
        "ip lan address 192.168.0.1/24",
        "ip lan proxyarp off",
        "ip wan address dhcp",
        "ip route default gateway dhcp",
        "ip filter 1 reject * * udp,tcp 135 *",
        "ip filter 2 reject * * udp,tcp * 135",
        "ip filter 10 pass * * * * *",
        "ip wan secure filter in 1 2 10",
        "nat descriptor type 1 masquerade",
        "dhcp service server",
        "dhcp scope 1 192.168.0.2-192.168.0.191/24",
        "dns server dhcp",
        "tftp host " + cfg_.tftpHost,
        "syslog notice off",
        "analog call pstn off",
        "analog arrive number display on",
        "statistics traffic on",
        "schedule at 1 */* 03:00 * ntpdate ntp.local",
        "pp select none",
        "bri line off",
        "httpd service on",
        "telnetd service on",
        "description router \"office\"",
        "system packet-buffer small max-free=1024",
        "system packet-buffer large max-free=256",
    };
    const std::size_t perPage = static_cast<std::size_t>(cfg_.pageLines > 0 ? cfg_.pageLines : 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0 && i % perPage == 0) {
        const std::string more = M().more;
        char key;
        if (!AskKey(more, " q", key)) std::exit(0);
        if (key == 'q') {
          Reply("\n");
          return;
        }
        // The marker and the echoed key are wiped from the line.
        Out("\r" + std::string(more.size() + 1, ' ') + "\r");
      }
      Out(lines[i] + "\n");
    }
    Reply("");
  }

  // One record of eight words from the address. Records 0 to 9 of the
  // table area carry version codes, the rest is erased.
  void DebugMemory(std::string address) {
    if (address.size() > 2 && address[0] == '0' && (address[1] == 'x' || address[1] == 'X'))
      address = address.substr(2);
    char* end = nullptr;
    unsigned long value = std::strtoul(address.c_str(), &end, 16);
    if (address.empty() || address.size() > 8 || *end != '\0') {
      Error("Invalid address.");
      return;
    }
    const std::uint32_t at = static_cast<std::uint32_t>(value);
    static const char* const kCodes[] = {"01000100", "01000101", "01000200", "0100020a", "01000400", "01000500"};
    const long record = at >= 0xFFFA0600u ? static_cast<long>((at - 0xFFFA0600u) / 0x20u) : -1;
    char text[160];
    int used = std::snprintf(text, sizeof text, "[%08x]", at);
    for (int k = 0; k < 8; ++k) {
      std::string word = "ffffffff";
      if (record == cfg_.badRecord)
        word = k == 0 ? "5a3c96e1" : "00010000";
      else if (record >= 0 && record < 10)
        word = k == 0 ? kCodes[record % 6] : "2000" + std::to_string(1000 + record * 10 + k);
      used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), " %s", word.c_str());
    }
    Reply(std::string(text) + "\n");
  }

  Config cfg_;
  Charset charset_ = Charset::kAscii;
  bool admin_ = false;
  bool changed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--login") cfg.login = value;
    else if (name == "--admin") cfg.admin = value;
    else if (name == "--model") cfg.model = value;
    else if (name == "--tftp-host") cfg.tftpHost = value;
    else if (name == "--bootrom") cfg.bootrom = value;
    else if (name == "--bad-record") cfg.badRecord = std::atoi(value.c_str());
    else if (name == "--page-lines") cfg.pageLines = std::atoi(value.c_str());
    else if (name == "--log") cfg.log = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  return Console(cfg).Run();
}
