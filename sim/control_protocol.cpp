#include "sim/control_protocol.h"

#include <algorithm>
#include <limits>

#include "sim/config_fields.h"
#include "sim/field_count.h"
#include "sim/names.h"

namespace sim {
namespace {

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string SizesText(const std::vector<size_t>& sizes, size_t from) {
  std::string s;
  for (size_t i = from; i < sizes.size(); ++i) s += (i == from ? "" : ",") + std::to_string(sizes[i]);
  return s;
}

// The state members as WriteState and ReadState send them: check these
// when the records change.
static_assert(MemberCount<SimState>() == 13, "WriteState and ReadState send every member of SimState");
static_assert(MemberCount<ConsoleConnection>() == 6, "WriteState and ReadState send every member of ConsoleConnection");
static_assert(MemberCount<TftpPacket>() == 4, "WritePackets and ReadPackets send every member of TftpPacket");

constexpr long long kCountLimit = std::numeric_limits<int>::max();

}  // namespace

uint32_t FrameLength(const char (&header)[kFrameHeaderBytes]) { return Get32(header); }

MessageWriter& MessageWriter::Add(std::string_view item) {
  Put32(body_, static_cast<uint32_t>(item.size()));
  body_.append(item);
  return *this;
}

MessageWriter& MessageWriter::Add(long long number) { return Add(std::to_string(number)); }

MessageWriter& MessageWriter::AddFlag(bool flag) { return Add(flag ? "1" : "0"); }

MessageWriter& MessageWriter::AddGrowth(std::string_view before, std::string_view now) {
  // The records only grow; anything else (a new image) is sent whole.
  const bool grown = now.size() >= before.size() && now.substr(0, before.size()) == before;
  const size_t kept = grown ? before.size() : 0;
  Add(static_cast<long long>(kept));
  return Add(now.substr(kept));
}

std::string MessageWriter::Frame() const {
  std::string frame;
  frame.reserve(kFrameHeaderBytes + body_.size());
  Put32(frame, static_cast<uint32_t>(body_.size()));
  return frame + body_;
}

void MessageReader::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

std::string MessageReader::Text() {
  if (!ok()) return "";
  if (body_.size() - at_ < kFrameHeaderBytes) {
    Fail("the message ends early");
    return "";
  }
  const uint32_t length = Get32(body_.data() + at_);
  if (body_.size() - at_ - kFrameHeaderBytes < length) {
    Fail("an item runs past the end of the message");
    return "";
  }
  std::string item = body_.substr(at_ + kFrameHeaderBytes, length);
  at_ += kFrameHeaderBytes + length;
  return item;
}

long long MessageReader::Number(long long lo, long long hi) {
  const std::string text = Text();
  if (!ok()) return lo;
  long long v = 0;
  const bool negative = !text.empty() && text[0] == '-';
  const size_t at0 = negative ? 1 : 0;
  // At most 18 digits: no overflow on the way.
  bool valid = text.size() > at0 && text.size() - at0 <= 18;
  size_t at = at0;
  for (; valid && at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') valid = false;
    else v = v * 10 + (text[at] - '0');
  }
  if (negative) v = -v;
  if (!valid || v < lo || v > hi) {
    Fail("not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + text.substr(0, 40));
    return lo;
  }
  return v;
}

bool MessageReader::Flag() { return Number(0, 1) == 1; }

void MessageReader::Growth(std::string& value) {
  const auto kept = static_cast<size_t>(Number(0, static_cast<long long>(value.size())));
  const std::string gained = Text();
  if (!ok()) return;
  value.resize(kept);
  value += gained;
}

void WriteConfig(const SimConfig& config, MessageWriter& w) {
  for (const auto& field : ConfigFields()) w.Add(field.name).Add(field.Format(config));
}

void ReadConfig(MessageReader& r, SimConfig& config) {
  while (r.ok() && !r.AtEnd()) {
    const std::string name = r.Text();
    const std::string value = r.Text();
    if (!r.ok()) return;
    const ConfigField* field = FindConfigField(name);
    if (field == nullptr) return r.Fail("no such member of SimConfig: " + name.substr(0, 60));
    if (!field->Parse(value, config)) return r.Fail("bad value for " + name + ": " + value.substr(0, 60));
  }
}

void WriteState(const SimState& before, const SimState& now, MessageWriter& w) {
  w.Add(now.tftpHost).Add(now.bootRomVersion).Add(NameOf(now.charset)).AddFlag(now.imageReceived);
  w.AddGrowth(AsText(before.image), AsText(now.image));
  w.Add(now.imageChecksumValue).AddFlag(now.imageMatchesExpected);
  w.Add(now.restarts).Add(now.consoleConnections).Add(now.dataBlocksStored);
  w.Add(static_cast<long long>(now.connections.size()));
  for (size_t i = 0; i < now.connections.size(); ++i) {
    static const ConsoleConnection kNone;
    const ConsoleConnection& was = i < before.connections.size() ? before.connections[i] : kNone;
    const ConsoleConnection& c = now.connections[i];
    w.Add(c.index).AddGrowth(was.received, c.received).AddGrowth(was.sent, c.sent);
    w.AddGrowth(SizesText(was.sendSizes, 0), SizesText(c.sendSizes, 0));
    w.AddFlag(c.closedByRouter).AddFlag(c.closedByClient);
  }
  w.AddFlag(now.consoleRefusing).Add(now.tftpPacketsReceived);
}

namespace {

// The send sizes back from their text.
bool ParseSizes(const std::string& text, std::vector<size_t>& out) {
  std::vector<size_t> sizes;
  size_t value = 0;
  bool digit = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      if (!digit) return text.empty();
      sizes.push_back(value);
      value = 0;
      digit = false;
    } else if (text[i] >= '0' && text[i] <= '9' && value < (size_t{1} << 40)) {
      value = value * 10 + static_cast<size_t>(text[i] - '0');
      digit = true;
    } else {
      return false;
    }
  }
  out = std::move(sizes);
  return true;
}

}  // namespace

void ReadState(MessageReader& r, SimState& state) {
  SimState s = state;
  s.tftpHost = r.Text();
  s.bootRomVersion = r.Text();
  if (!ParseName(r.Text(), s.charset)) r.Fail("unknown character set");
  s.imageReceived = r.Flag();
  std::string image = AsText(s.image);
  r.Growth(image);
  s.image.assign(image.begin(), image.end());
  s.imageChecksumValue = static_cast<uint16_t>(r.Number(0, 0xFFFF));
  s.imageMatchesExpected = r.Flag();
  s.restarts = static_cast<int>(r.Number(0, kCountLimit));
  s.consoleConnections = static_cast<int>(r.Number(0, kCountLimit));
  s.dataBlocksStored = static_cast<int>(r.Number(0, kCountLimit));
  const auto count = static_cast<size_t>(r.Number(0, kCountLimit));
  // A count beyond the items the message holds fails at its first missing
  // item: connections are made one by one as they are read.
  if (r.ok() && count < s.connections.size()) s.connections.resize(count);
  for (size_t i = 0; r.ok() && i < count; ++i) {
    if (i == s.connections.size()) s.connections.emplace_back();
    ConsoleConnection& c = s.connections[i];
    c.index = static_cast<int>(r.Number(0, kCountLimit));
    r.Growth(c.received);
    r.Growth(c.sent);
    std::string sizes = SizesText(c.sendSizes, 0);
    r.Growth(sizes);
    if (r.ok() && !ParseSizes(sizes, c.sendSizes)) r.Fail("bad send sizes");
    c.closedByRouter = r.Flag();
    c.closedByClient = r.Flag();
  }
  s.consoleRefusing = r.Flag();
  s.tftpPacketsReceived = static_cast<int>(r.Number(0, kCountLimit));
  if (r.ok() && !r.AtEnd()) r.Fail("more items than a state has");
  if (r.ok()) state = std::move(s);
}

void WritePackets(std::span<const TftpPacket> packets, MessageWriter& w) {
  w.Add(static_cast<long long>(packets.size()));
  for (const auto& p : packets) {
    w.Add(std::chrono::duration_cast<std::chrono::nanoseconds>(p.at).count());
    w.Add(p.fromAddress).Add(p.fromPort).Add(p.bytes);
  }
}

void ReadPackets(MessageReader& r, std::vector<TftpPacket>& packets) {
  const auto count = static_cast<size_t>(r.Number(0, kCountLimit));
  std::vector<TftpPacket> read;
  for (size_t i = 0; r.ok() && i < count; ++i) {
    TftpPacket p;
    p.at = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(r.Number(0, std::numeric_limits<long long>::max())));
    p.fromAddress = r.Text();
    p.fromPort = static_cast<uint16_t>(r.Number(0, 0xFFFF));
    p.bytes = r.Text();
    read.push_back(std::move(p));
  }
  if (r.ok() && !r.AtEnd()) r.Fail("more items than the packets");
  if (r.ok()) packets.insert(packets.end(), read.begin(), read.end());
}

}  // namespace sim
