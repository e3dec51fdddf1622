#include "sim/transcript.h"

#include <chrono>
#include <cstdio>

namespace sim {

std::string JsonBytes(const std::string& bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += ch;
    } else if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    }
  }
  return out + "\"";
}

std::string TranscriptJson(const Simulator& simulator) {
  std::string j = "{\n  \"console\": [";
  bool first = true;
  for (const auto& c : simulator.Connections()) {
    j += first ? "\n" : ",\n";
    first = false;
    j += "    {\"connection\": " + std::to_string(c.index) + ", \"received\": " + JsonBytes(c.received) +
         ", \"closed_by_router\": " + (c.closedByRouter ? "true" : "false") + "}";
  }
  j += "\n  ],\n  \"tftp\": [";
  first = true;
  for (const auto& p : simulator.TftpPackets()) {
    j += first ? "\n" : ",\n";
    first = false;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.at).count();
    j += "    {\"ms\": " + std::to_string(ms) + ", \"from\": " + JsonBytes(p.fromAddress + ":" + std::to_string(p.fromPort)) +
         ", \"bytes\": " + JsonBytes(p.bytes) + "}";
  }
  SimState s = simulator.State();
  j += "\n  ],\n  \"state\": {\n";
  j += "    \"tftp_host\": " + JsonBytes(s.tftpHost) + ",\n";
  j += "    \"bootrom_version\": " + JsonBytes(s.bootRomVersion) + ",\n";
  j += "    \"console_character\": " + JsonBytes(CharsetName(s.charset)) + ",\n";
  j += std::string("    \"image_received\": ") + (s.imageReceived ? "true" : "false") + ",\n";
  j += "    \"image_length\": " + std::to_string(s.image.size()) + ",\n";
  j += "    \"image_checksum\": " + std::to_string(s.imageChecksumValue) + ",\n";
  j += std::string("    \"image_matches_expected\": ") + (s.imageMatchesExpected ? "true" : "false") + ",\n";
  j += "    \"restarts\": " + std::to_string(s.restarts) + ",\n";
  j += "    \"console_connections\": " + std::to_string(s.consoleConnections) + "\n";
  j += "  }\n}\n";
  return j;
}

}  // namespace sim
