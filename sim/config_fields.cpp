#include "sim/config_fields.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <type_traits>
#include <vector>

#include "sim/field_count.h"
#include "sim/names.h"

namespace sim {
namespace {

// ---- each member type as text ---------------------------------------------
// Numbers in C notation (0x for hexadecimal), lists comma-separated, byte
// strings as they are, enumerations by name, an unset optional as "".

bool ReadNumber(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (end != s.c_str() + s.size() || errno == ERANGE || v < lo || v > hi) return false;
  out = v;
  return true;
}

constexpr long long kIntLimit = 1000000000LL;

template <class N>
  requires std::is_integral_v<N> && (!std::is_same_v<N, bool>)
std::string Text(N v) {
  return std::to_string(v);
}

template <class N>
  requires std::is_integral_v<N> && (!std::is_same_v<N, bool>)
bool Read(const std::string& s, N& out) {
  // int: -1 and the counts, bounded; unsigned: their whole range, bounded.
  constexpr long long lo = std::is_signed_v<N> ? -kIntLimit : 0;
  constexpr long long hi = sizeof(N) < sizeof(int) ? static_cast<long long>((1u << (8 * sizeof(N))) - 1) : kIntLimit;
  long long v = 0;
  if (!ReadNumber(s, lo, hi, v)) return false;
  out = static_cast<N>(v);
  return true;
}

std::string Text(bool v) { return v ? "1" : "0"; }
bool Read(const std::string& s, bool& out) {
  if (s != "0" && s != "1") return false;
  out = s == "1";
  return true;
}

std::string Text(const std::string& v) { return v; }
bool Read(const std::string& s, std::string& out) {
  out = s;
  return true;
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
bool Read(const std::string& s, std::vector<uint8_t>& out) {
  out.assign(s.begin(), s.end());
  return true;
}

std::string Text(const std::vector<int>& v) {
  std::string s;
  for (int n : v) s += (s.empty() ? "" : ",") + std::to_string(n);
  return s;
}
bool Read(const std::string& s, std::vector<int>& out) {
  std::vector<int> list;
  for (size_t at = 0; !s.empty() && at <= s.size();) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    int n = 0;
    if (!Read(s.substr(at, comma - at), n)) return false;
    list.push_back(n);
    at = comma + 1;
  }
  out = std::move(list);
  return true;
}

std::string Text(const std::optional<uint16_t>& v) { return v ? Text(*v) : ""; }
bool Read(const std::string& s, std::optional<uint16_t>& out) {
  if (s.empty()) {
    out.reset();
    return true;
  }
  uint16_t n = 0;
  if (!Read(s, n)) return false;
  out = n;
  return true;
}

template <class E>
  requires std::is_enum_v<E>
std::string Text(E v) {
  return NameOf(v);
}
template <class E>
  requires std::is_enum_v<E>
bool Read(const std::string& s, E& out) {
  return ParseName(s, out);
}

// ---- the rows ---------------------------------------------------------------

template <auto Member>
std::string FormatMember(const SimConfig& c) {
  return Text(c.*Member);
}

template <auto Member>
bool ParseMember(const std::string& s, SimConfig& c) {
  auto v = c.*Member;
  if (!Read(s, v)) return false;
  c.*Member = std::move(v);
  return true;
}

template <auto Member>
constexpr ConfigField Row(const char* name, const char* option, OptionForm form, const char* arg, const char* help,
                          const char* defaultHelp = nullptr) {
  return {name, option, form, arg, help, defaultHelp, &FormatMember<Member>, &ParseMember<Member>};
}

// The row of SimConfig::member, named after it.
#define SIM_FIELD(member, ...) Row<&SimConfig::member>(#member, __VA_ARGS__)

using F = OptionForm;

constexpr ConfigField kFields[] = {
    SIM_FIELD(consolePort, "--console-port", F::kValue, "N", "console TCP port (0: any free)"),
    SIM_FIELD(tftpPort, "--tftp-port", F::kValue, "N", "TFTP UDP port (0: any free)"),
    // console: identity and login
    SIM_FIELD(model, "--model", F::kValue, "TEXT", "model named in the banners (another model: not the target)"),
    SIM_FIELD(loginPassword, "--login-password", F::kValue, "TEXT", "login password"),
    SIM_FIELD(adminPassword, "--admin-password", F::kValue, "TEXT", "administrator password"),
    SIM_FIELD(prompt, "--prompt", F::kValue, "TEXT", "user prompt (administrator: last '>' becomes '#')"),
    SIM_FIELD(usernamePrompt, "--username-prompt", F::kSwitch, "",
              "after the login password ask \"Username:\" and \"Password:\""),
    SIM_FIELD(username, "--username", F::kValue, "TEXT", "user name accepted at \"Username:\""),
    SIM_FIELD(userPassword, "--user-password", F::kValue, "TEXT", "password accepted after \"Username:\""),
    SIM_FIELD(adminBusy, "--admin-busy", F::kSwitch, "", "\"administrator\" is answered with the error marker"),
    // console: router settings
    SIM_FIELD(charset, "--charset", F::kValue, "NAME",
              "console character set at start: ja.sjis, en.ascii, ja.euc, ja.utf8"),
    SIM_FIELD(tftpHost, "--tftp-host", F::kValue, "VALUE", "\"tftp host\" setting: none, any or an address"),
    SIM_FIELD(tftpHostAnyUpper, "--tftp-host-any-upper", F::kSwitch, "",
              "print the \"any\" setting as \"ANY\" in the configuration"),
    SIM_FIELD(bootRomVersion, "--bootrom-version", F::kValue, "X.YY", "BootROM version before a successful write"),
    SIM_FIELD(pageLines, "--page-lines", F::kValue, "N", "lines per page of \"show config\""),
    SIM_FIELD(saveQuestion, "--save-question", F::kValue, "WHEN",
              "save question on \"exit\": changed, always, never"),
    // console: memory image
    SIM_FIELD(memory, "--memory", F::kValue, "KIND", "memory for \"debug md/l\": sound, erased, abnormal"),
    SIM_FIELD(abnormalRecord, "--abnormal-record", F::kValue, "N",
              "record (from 0xfffa0600, 32 bytes each) that is abnormal"),
    SIM_FIELD(abnormalKind, "--abnormal-kind", F::kValue, "KIND",
              "abnormal record: code (unknown first word) or partly-erased"),
    // console: faults
    SIM_FIELD(silenceAfterInput, "--silence-after", F::kValue, "N",
              "answer the first N inputs, then nothing (0: silent from the start; -1 off)"),
    SIM_FIELD(dropBeforeInput, "--drop-before", F::kValue, "N",
              "close the connection when input N arrives, unanswered (-1 off)"),
    SIM_FIELD(dropAfterInput, "--drop-after", F::kValue, "N", "answer input N, then close the connection (-1 off)"),
    SIM_FIELD(faultConnection, "--fault-connection", F::kValue, "K",
              "console faults apply to connection K only (0: every connection)"),
    SIM_FIELD(lineDelayMs, "--line-delay-ms", F::kValue, "MS", "slow answers: delay before each output line"),
    SIM_FIELD(segmentSize, "--segment-size", F::kValue, "N", "send output in TCP segments of at most N bytes (0 off)"),
    SIM_FIELD(segmentGapMs, "--segment-gap-ms", F::kValue, "MS", "delay between those segments"),
    SIM_FIELD(endlessPaging, "--endless-paging", F::kSwitch, "",
              "\"show config\" never ends: every page ends in the page marker"),
    // console: hostile modes
    SIM_FIELD(hostile, "--hostile", F::kValue, "MODE",
              "hostile console: none, random-bytes, endless-subnegotiation, negotiation-storm, "
              "nul-flood, long-line, dribble, no-prompt, prompt-repeated"),
    SIM_FIELD(hostileAfterInput, "--hostile-after", F::kValue, "N",
              "the hostile stream replaces the answer to input N (0: the opening)"),
    SIM_FIELD(hostileBytes, "--hostile-bytes", F::kValue, "N", "volume of the floods in bytes"),
    SIM_FIELD(dribbleMs, "--dribble-ms", F::kValue, "MS", "dribble: time between two bytes of the console's output"),
    // TFTP
    SIM_FIELD(expectedImage, nullptr, F::kNone, "", "the bytes of the expected image (they win over its file)"),
    SIM_FIELD(expectedImagePath, "--expected-image", F::kValue, "FILE",
              "image whose write makes the BootROM version 1.04", "none"),
    SIM_FIELD(imageChecksum, "--image-checksum", F::kValue, "HEX", "checksum the written image must have",
              "that of the expected image"),
    SIM_FIELD(configText, "--config-file", F::kFile, "FILE", "content of \"config\" for read requests",
              "the \"show config\" text"),
    SIM_FIELD(configOack, "--config-oack", F::kSwitch, "",
              "answer a \"config\" read request with options by an option acknowledgement"),
    SIM_FIELD(finalAck, "--final-ack", F::kValue, "WHEN",
              "final acknowledgement: delay (after --flash-write-ms), retransmissions (after "
              "--final-ack-retransmissions repeats of the last block), never"),
    SIM_FIELD(flashWriteMs, "--flash-write-ms", F::kValue, "MS", "flash write time before the final acknowledgement"),
    SIM_FIELD(finalAckRetransmissions, "--final-ack-retransmissions", F::kValue, "N",
              "repeats of the last block before the final acknowledgement"),
    SIM_FIELD(restartRefuseMs, "--restart-refuse-ms", F::kValue, "MS",
              "after the write the console refuses connections this long"),
    // TFTP: faults
    SIM_FIELD(errorAtBlock, "--error-at-block", F::kValue, "N",
              "answer data block N (0: the request) with an error packet (-1 off)"),
    SIM_FIELD(errorCode, "--error-code", F::kValue, "N", "code of that error packet"),
    SIM_FIELD(errorText, "--error-text", F::kValue, "TEXT", "text of that error packet"),
    SIM_FIELD(errorBare, "--error-bare", F::kSwitch, "", "that error packet has 4 bytes: no text, no terminator"),
    SIM_FIELD(tftpSilent, "--tftp-silent", F::kSwitch, "", "never answer a TFTP packet"),
    SIM_FIELD(answerFromOtherPort, "--answer-from-other-port", F::kSwitch, "",
              "TFTP answers leave from another port than 69"),
    SIM_FIELD(dropAckBlocks, "--drop-ack", F::kRepeat, "BLOCK",
              "do not send the first acknowledgement(s) of BLOCK (repeatable)", "none"),
    SIM_FIELD(dropAckTimes, "--drop-ack-times", F::kValue, "N",
              "how many acknowledgements of each such block are dropped"),
    SIM_FIELD(duplicateAckBlocks, "--duplicate-ack", F::kRepeat, "BLOCK",
              "send the acknowledgement of BLOCK twice (repeatable)", "none"),
    // TFTP: hostile modes
    SIM_FIELD(tftpHostile, "--tftp-hostile", F::kValue, "MODE",
              "hostile TFTP: none, junk, odd-lengths, oversized, error-without-nul, future-acks, "
              "ack-storm, ack-from-other-address"),
    SIM_FIELD(tftpHostileAtBlock, "--tftp-hostile-at", F::kValue, "BLOCK",
              "first data block the hostile TFTP mode concerns (0: the request)"),
    SIM_FIELD(tftpOtherAddress, "--tftp-other-address", F::kValue, "ADDR",
              "ack-from-other-address: the address the answers leave from"),
};

#undef SIM_FIELD

static_assert(sizeof kFields / sizeof kFields[0] == MemberCount<SimConfig>(),
              "every member of SimConfig needs its row in kFields");

}  // namespace

std::span<const ConfigField> ConfigFields() { return kFields; }

const ConfigField* FindConfigField(const std::string& name) {
  for (const auto& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

const ConfigField* FindConfigOption(const std::string& option) {
  for (const auto& f : kFields)
    if (f.option != nullptr && option == f.option) return &f;
  return nullptr;
}

std::string ApplyOption(const ConfigField& field, const std::string& value, SimConfig& config) {
  std::string text = value;
  switch (field.form) {
    case OptionForm::kNone:
      return std::string("no option sets ") + field.name;
    case OptionForm::kValue:
      break;
    case OptionForm::kSwitch:
      text = "1";
      break;
    case OptionForm::kRepeat:
      text = field.Format(config);
      text += (text.empty() ? "" : ",") + value;
      break;
    case OptionForm::kFile: {
      std::ifstream in(value, std::ios::binary);
      if (!in) return "cannot read " + value;
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      break;
    }
  }
  if (!field.Parse(text, config)) return std::string("bad value for ") + field.option + ": " + value;
  return "";
}

std::string DefaultHelp(const ConfigField& field) {
  if (field.defaultHelp != nullptr) return field.defaultHelp;
  const std::string text = field.Format(SimConfig{});
  if (field.form == OptionForm::kSwitch) return text == "1" ? "on" : "off";
  if (text.empty() || text.find(' ') != std::string::npos) return "\"" + text + "\"";
  return text;
}

}  // namespace sim
