// qtn5570-sim: the simulated QTN5570 as a program, for the demo and for
// tests that drive the tool as a separate process.
//
//   qtn5570-sim --address ADDR [--transcript FILE] [behaviour options]
//   qtn5570-sim --control ADDR:PORT
//
// Binds ADDR (console TCP 23, TFTP UDP 69), prints "ready" once it listens,
// serves until SIGINT or SIGTERM, then writes the transcript. With --control
// it serves simulated routers to test programs of another system (the
// Windows build's, under Wine) through control connections instead.

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sim/config_fields.h"
#include "sim/control_server.h"
#include "sim/simulator.h"
#include "sim/transcript.h"

namespace {

// The program's own options; SimConfig's come from sim/config_fields.h.
struct ProgramOption {
  const char* name;
  const char* arg;
  const char* help;
  const char* def;
  std::string* value;
};

void PrintHelp(const std::vector<ProgramOption>& own) {
  std::cout << "usage: qtn5570-sim --address ADDR [--transcript FILE] [options]\n"
               "       qtn5570-sim --control ADDR:PORT\n\n"
               "The simulated QTN5570: TELNET console and TFTP service. Prints \"ready\"\n"
               "once it listens and serves until SIGINT or SIGTERM. A non-loopback address\n"
               "is refused unless the program runs in a network namespace holding only\n"
               "the loopback interface.\n\n"
               "With --control it serves control connections on a loopback address instead:\n"
               "each one creates, starts, reads and stops a simulated router of its own\n"
               "(sim/control_protocol.h); the other options do not apply.\n\n";
  auto line = [](const std::string& name, const std::string& arg, const std::string& help, const std::string& def) {
    std::string head = "  " + name + (arg.empty() ? "" : " " + arg);
    if (head.size() < 34) head.resize(34, ' ');
    else head += "\n" + std::string(34, ' ');
    std::cout << head << help << " (default: " << def << ")\n";
  };
  for (const auto& o : own) line(o.name, o.arg, o.help, o.def);
  for (const auto& f : sim::ConfigFields())
    if (f.option != nullptr) line(f.option, f.arg, f.help, sim::DefaultHelp(f));
  std::cout << "  --help                          this text\n";
}

// SIGINT and SIGTERM, blocked before any thread starts: every thread
// inherits the mask, and only the caller's sigwait takes them.
sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// qtn5570-sim --control ADDR:PORT: serves until SIGINT or SIGTERM.
int ServeControl(const std::string& endpoint) {
  const size_t colon = endpoint.rfind(':');
  const std::string address = endpoint.substr(0, colon == std::string::npos ? 0 : colon);
  const std::string portText = colon == std::string::npos ? "" : endpoint.substr(colon + 1);
  char* end = nullptr;
  const long port = std::strtol(portText.c_str(), &end, 10);
  if (portText.empty() || *end != '\0' || port < 1 || port > 65535) {
    std::cerr << "qtn5570-sim: --control takes ADDR:PORT, not " << endpoint << "\n";
    return 2;
  }
  const sigset_t set = BlockStopSignals();
  sim::ControlServer server;
  if (std::string err = server.Listen(address, static_cast<uint16_t>(port)); !err.empty()) {
    std::cerr << "qtn5570-sim: " << err << "\n";
    return 1;
  }
  server.Start();
  std::cout << "ready" << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  server.Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimConfig config;
  std::string address, transcript, control;
  const std::vector<ProgramOption> own = {
      {"--address", "ADDR", "dotted IPv4 address to bind", "required", &address},
      {"--transcript", "FILE", "write the records as JSON to FILE on exit", "none", &transcript},
      {"--control", "ADDR:PORT", "serve control connections on this loopback address", "off", &control},
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      PrintHelp(own);
      return 0;
    }
    const ProgramOption* mine = nullptr;
    for (const auto& o : own)
      if (a == o.name) mine = &o;
    const sim::ConfigField* field = mine ? nullptr : sim::FindConfigOption(a);
    if (mine == nullptr && field == nullptr) {
      std::cerr << "qtn5570-sim: unknown option " << a << " (see --help)\n";
      return 2;
    }
    std::string value;
    if (mine != nullptr || field->form != sim::OptionForm::kSwitch) {
      if (i + 1 >= argc) {
        std::cerr << "qtn5570-sim: " << a << " needs " << (mine ? mine->arg : field->arg) << "\n";
        return 2;
      }
      value = argv[++i];
    }
    if (mine != nullptr) {
      *mine->value = value;
    } else if (std::string err = sim::ApplyOption(*field, value, config); !err.empty()) {
      std::cerr << "qtn5570-sim: " << err << "\n";
      return 2;
    }
  }
  if (!control.empty()) return ServeControl(control);
  if (address.empty()) {
    std::cerr << "qtn5570-sim: --address is required (see --help)\n";
    return 2;
  }
  if (std::string err = sim::CheckServingAddress(address); !err.empty()) {
    std::cerr << "qtn5570-sim: " << err << "\n";
    return 2;
  }

  const sigset_t set = BlockStopSignals();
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
