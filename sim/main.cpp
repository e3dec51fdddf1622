// qtn5570-sim: the simulated QTN5570 as a program, for the demo and for
// tests that drive the tool as a separate process.
//
//   qtn5570-sim --address ADDR [--transcript FILE] [behaviour options]
//
// Binds ADDR (console TCP 23, TFTP UDP 69), prints "ready" once it listens,
// serves until SIGINT or SIGTERM, then writes the transcript.

#include <arpa/inet.h>
#include <net/if.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "sim/transcript.h"

namespace {

struct Option {
  std::string name;
  std::string arg;  // empty: a switch without value
  std::string help;
  std::string def;
  std::function<bool(const std::string&)> set;
};

bool ToInt(const std::string& s, int& out) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  out = static_cast<int>(v);
  return true;
}

std::vector<Option> Options(sim::SimConfig& c, std::string& address, std::string& transcript) {
  const sim::SimConfig d;
  auto text = [](std::string& field) {
    return [&field](const std::string& v) { field = v; return true; };
  };
  auto num = [](int& field) {
    return [&field](const std::string& v) { return ToInt(v, field); };
  };
  auto flag = [](bool& field) {
    return [&field](const std::string&) { field = true; return true; };
  };
  auto port = [](uint16_t& field) {
    return [&field](const std::string& v) {
      int n = 0;
      if (!ToInt(v, n) || n < 0 || n > 65535) return false;
      field = static_cast<uint16_t>(n);
      return true;
    };
  };
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  auto yesno = [](bool b) { return std::string(b ? "on" : "off"); };
  return {
      {"--address", "ADDR", "dotted IPv4 address to bind", "required", text(address)},
      {"--transcript", "FILE", "write the records as JSON to FILE on exit", "none", text(transcript)},
      {"--console-port", "N", "console TCP port (0: any free)", std::to_string(d.consolePort), port(c.consolePort)},
      {"--tftp-port", "N", "TFTP UDP port (0: any free)", std::to_string(d.tftpPort), port(c.tftpPort)},
      // console
      {"--model", "TEXT", "model named in the banners (another model: not the target)", d.model, text(c.model)},
      {"--login-password", "TEXT", "login password", q(d.loginPassword), text(c.loginPassword)},
      {"--admin-password", "TEXT", "administrator password", q(d.adminPassword), text(c.adminPassword)},
      {"--prompt", "TEXT", "user prompt (administrator: last '>' becomes '#')", q(d.prompt), text(c.prompt)},
      {"--username-prompt", "", "after the login password ask \"Username:\" and \"Password:\"", yesno(d.usernamePrompt), flag(c.usernamePrompt)},
      {"--username", "TEXT", "user name accepted at \"Username:\"", q(d.username), text(c.username)},
      {"--user-password", "TEXT", "password accepted after \"Username:\"", q(d.userPassword), text(c.userPassword)},
      {"--admin-busy", "", "\"administrator\" is answered with the error marker", yesno(d.adminBusy), flag(c.adminBusy)},
      {"--charset", "NAME", "console character set at start: ja.sjis, en.ascii, ja.euc, ja.utf8", sim::CharsetName(d.charset),
       [&c](const std::string& v) { return sim::ParseCharset(v, c.charset); }},
      {"--tftp-host", "VALUE", "\"tftp host\" setting: none, any or an address", d.tftpHost, text(c.tftpHost)},
      {"--tftp-host-any-upper", "", "print the \"any\" setting as \"ANY\" in the configuration", yesno(d.tftpHostAnyUpper), flag(c.tftpHostAnyUpper)},
      {"--bootrom-version", "X.YY", "BootROM version before a successful write", d.bootRomVersion, text(c.bootRomVersion)},
      {"--page-lines", "N", "lines per page of \"show config\"", std::to_string(d.pageLines), num(c.pageLines)},
      {"--save-question", "WHEN", "save question on \"exit\": changed, always, never", "changed",
       [&c](const std::string& v) {
         using S = sim::SimConfig::SaveQuestion;
         if (v == "changed") c.saveQuestion = S::kWhenChanged;
         else if (v == "always") c.saveQuestion = S::kAlways;
         else if (v == "never") c.saveQuestion = S::kNever;
         else return false;
         return true;
       }},
      {"--memory", "KIND", "memory for \"debug md/l\": sound, erased, abnormal", "sound",
       [&c](const std::string& v) {
         if (v == "sound") c.memory = sim::MemoryImage::kSound;
         else if (v == "erased") c.memory = sim::MemoryImage::kErased;
         else if (v == "abnormal") c.memory = sim::MemoryImage::kAbnormal;
         else return false;
         return true;
       }},
      {"--abnormal-record", "N", "record (from 0xfffa0600, 32 bytes each) that is abnormal", std::to_string(d.abnormalRecord), num(c.abnormalRecord)},
      {"--abnormal-kind", "KIND", "abnormal record: code (unknown first word) or partly-erased", "code",
       [&c](const std::string& v) {
         if (v == "code") c.abnormalKind = sim::AbnormalKind::kUnknownCode;
         else if (v == "partly-erased") c.abnormalKind = sim::AbnormalKind::kPartlyErased;
         else return false;
         return true;
       }},
      // console faults
      {"--silence-after", "N", "answer the first N inputs, then nothing (0: silent from the start; -1 off)", std::to_string(d.silenceAfterInput), num(c.silenceAfterInput)},
      {"--drop-before", "N", "close the connection when input N arrives, unanswered (-1 off)", std::to_string(d.dropBeforeInput), num(c.dropBeforeInput)},
      {"--drop-after", "N", "answer input N, then close the connection (-1 off)", std::to_string(d.dropAfterInput), num(c.dropAfterInput)},
      {"--fault-connection", "K", "console faults apply to connection K only (0: every connection)", std::to_string(d.faultConnection), num(c.faultConnection)},
      {"--line-delay-ms", "MS", "slow answers: delay before each output line", std::to_string(d.lineDelayMs), num(c.lineDelayMs)},
      {"--segment-size", "N", "send output in TCP segments of at most N bytes (0 off)", std::to_string(d.segmentSize), num(c.segmentSize)},
      {"--segment-gap-ms", "MS", "delay between those segments", std::to_string(d.segmentGapMs), num(c.segmentGapMs)},
      {"--endless-paging", "", "\"show config\" never ends: every page ends in the page marker", yesno(d.endlessPaging), flag(c.endlessPaging)},
      // console: hostile modes
      {"--hostile", "MODE", "hostile console: none, random-bytes, endless-subnegotiation, negotiation-storm, "
                            "nul-flood, long-line, dribble, no-prompt, prompt-repeated", sim::ConsoleHostileName(d.hostile),
       [&c](const std::string& v) { return sim::ParseConsoleHostile(v, c.hostile); }},
      {"--hostile-after", "N", "the hostile stream replaces the answer to input N (0: the opening)", std::to_string(d.hostileAfterInput), num(c.hostileAfterInput)},
      {"--hostile-bytes", "N", "volume of the floods in bytes", std::to_string(d.hostileBytes),
       [&c](const std::string& v) {
         int n = 0;
         if (!ToInt(v, n) || n < 0) return false;
         c.hostileBytes = static_cast<size_t>(n);
         return true;
       }},
      {"--dribble-ms", "MS", "dribble: time between two bytes of the console's output", std::to_string(d.dribbleMs), num(c.dribbleMs)},
      // TFTP
      {"--expected-image", "FILE", "image whose write makes the BootROM version 1.04", "none", text(c.expectedImagePath)},
      {"--image-checksum", "HEX", "checksum the written image must have", "that of the expected image",
       [&c](const std::string& v) {
         int n = 0;
         if (!ToInt(v, n) || n < 0 || n > 0xFFFF) return false;
         c.imageChecksum = static_cast<uint16_t>(n);
         return true;
       }},
      {"--config-file", "FILE", "content of \"config\" for read requests", "the \"show config\" text",
       [&c](const std::string& v) {
         std::ifstream in(v, std::ios::binary);
         if (!in) return false;
         std::ostringstream s;
         s << in.rdbuf();
         c.configText = s.str();
         return true;
       }},
      {"--config-oack", "", "answer a \"config\" read request with options by an option acknowledgement", yesno(d.configOack), flag(c.configOack)},
      {"--final-ack", "WHEN", "final acknowledgement: delay (after --flash-write-ms), retransmissions (after "
                              "--final-ack-retransmissions repeats of the last block), never", "delay",
       [&c](const std::string& v) {
         if (v == "delay") c.finalAck = sim::FinalAck::kAfterDelay;
         else if (v == "retransmissions") c.finalAck = sim::FinalAck::kAfterRetransmissions;
         else if (v == "never") c.finalAck = sim::FinalAck::kNever;
         else return false;
         return true;
       }},
      {"--flash-write-ms", "MS", "flash write time before the final acknowledgement", std::to_string(d.flashWriteMs), num(c.flashWriteMs)},
      {"--final-ack-retransmissions", "N", "repeats of the last block before the final acknowledgement", std::to_string(d.finalAckRetransmissions), num(c.finalAckRetransmissions)},
      {"--restart-refuse-ms", "MS", "after the write the console refuses connections this long", std::to_string(d.restartRefuseMs), num(c.restartRefuseMs)},
      // TFTP faults
      {"--error-at-block", "N", "answer data block N (0: the request) with an error packet (-1 off)", std::to_string(d.errorAtBlock), num(c.errorAtBlock)},
      {"--error-code", "N", "code of that error packet", std::to_string(d.errorCode), port(c.errorCode)},
      {"--error-text", "TEXT", "text of that error packet", q(d.errorText), text(c.errorText)},
      {"--error-bare", "", "that error packet has 4 bytes: no text, no terminator", yesno(d.errorBare), flag(c.errorBare)},
      {"--tftp-silent", "", "never answer a TFTP packet", yesno(d.tftpSilent), flag(c.tftpSilent)},
      {"--answer-from-other-port", "", "TFTP answers leave from another port than 69", yesno(d.answerFromOtherPort), flag(c.answerFromOtherPort)},
      {"--drop-ack", "BLOCK", "do not send the first acknowledgement(s) of BLOCK (repeatable)", "none",
       [&c](const std::string& v) { int n = 0; if (!ToInt(v, n)) return false; c.dropAckBlocks.push_back(n); return true; }},
      {"--drop-ack-times", "N", "how many acknowledgements of each such block are dropped", std::to_string(d.dropAckTimes), num(c.dropAckTimes)},
      {"--tftp-hostile", "MODE", "hostile TFTP: none, junk, odd-lengths, oversized, error-without-nul, future-acks, "
                                 "ack-storm, ack-from-other-address", sim::TftpHostileName(d.tftpHostile),
       [&c](const std::string& v) { return sim::ParseTftpHostile(v, c.tftpHostile); }},
      {"--tftp-hostile-at", "BLOCK", "first data block the hostile TFTP mode concerns (0: the request)", std::to_string(d.tftpHostileAtBlock), num(c.tftpHostileAtBlock)},
      {"--tftp-other-address", "ADDR", "ack-from-other-address: the address the answers leave from", d.tftpOtherAddress, text(c.tftpOtherAddress)},
      {"--duplicate-ack", "BLOCK", "send the acknowledgement of BLOCK twice (repeatable)", "none",
       [&c](const std::string& v) { int n = 0; if (!ToInt(v, n)) return false; c.duplicateAckBlocks.push_back(n); return true; }},
  };
}

void PrintHelp(const std::vector<Option>& opts) {
  std::cout << "usage: qtn5570-sim --address ADDR [--transcript FILE] [options]\n\n"
               "The simulated QTN5570: TELNET console and TFTP service. Prints \"ready\"\n"
               "once it listens and serves until SIGINT or SIGTERM. A non-loopback address\n"
               "is refused unless the program runs in a network namespace holding only\n"
               "the loopback interface.\n\n";
  for (const auto& o : opts) {
    std::string head = "  " + o.name + (o.arg.empty() ? "" : " " + o.arg);
    if (head.size() < 34) head.resize(34, ' ');
    else head += "\n" + std::string(34, ' ');
    std::cout << head << o.help << " (default: " << o.def << ")\n";
  }
  std::cout << "  --help                          this text\n";
}

// Only loopback is allowed, except inside a network namespace of our own
// whose only interface is lo: there nothing can reach a real network.
std::string CheckAddress(const std::string& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return "not a dotted IPv4 address: " + address;
  if ((ntohl(a.s_addr) >> 24) == 127) return "";
  struct if_nameindex* list = ::if_nameindex();
  if (list == nullptr) return "cannot list the network interfaces";
  std::string others;
  for (auto* i = list; i->if_index != 0; ++i)
    if (std::string(i->if_name) != "lo") others += std::string(others.empty() ? "" : ", ") + i->if_name;
  ::if_freenameindex(list);
  if (!others.empty())
    return "refusing the non-loopback address " + address +
           ": this network namespace has other interfaces (" + others + ")";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimConfig config;
  std::string address, transcript;
  std::vector<Option> opts = Options(config, address, transcript);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintHelp(opts);
      return 0;
    }
    const Option* found = nullptr;
    for (const auto& o : opts)
      if (o.name == a) found = &o;
    if (found == nullptr) {
      std::cerr << "qtn5570-sim: unknown option " << a << " (see --help)\n";
      return 2;
    }
    std::string value;
    if (!found->arg.empty()) {
      if (i + 1 >= argc) {
        std::cerr << "qtn5570-sim: " << a << " needs " << found->arg << "\n";
        return 2;
      }
      value = argv[++i];
    }
    if (!found->set(value)) {
      std::cerr << "qtn5570-sim: bad value for " << a << ": " << value << "\n";
      return 2;
    }
  }
  if (address.empty()) {
    std::cerr << "qtn5570-sim: --address is required (see --help)\n";
    return 2;
  }
  if (std::string err = CheckAddress(address); !err.empty()) {
    std::cerr << "qtn5570-sim: " << err << "\n";
    return 2;
  }

  // The signals are taken by sigwait below; the simulator's thread inherits
  // the mask and never sees them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  sim::Simulator simulator(config);
  if (std::string err = simulator.Start(address); !err.empty()) {
    std::cerr << "qtn5570-sim: " << err << "\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  simulator.Stop();
  if (!transcript.empty()) {
    std::ofstream out(transcript, std::ios::binary | std::ios::trunc);
    out << sim::TranscriptJson(simulator);
    if (!out) {
      std::cerr << "qtn5570-sim: cannot write " << transcript << "\n";
      return 1;
    }
  }
  return 0;
}
