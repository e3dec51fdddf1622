#pragma once
// Error codes and their messages.
//
// Every failure the tool reports travels as a 32-bit error code; 0 means
// success. Bits 8-15 name the group:
//   0x80  local conditions (input, memory, files, internal)
//   0x81  console connection (TCP, TELNET, dialogue with the router)
//   0x82  file transfer (UDP endpoint, TFTP)
//   0x01  conditions the router reports while the console stays usable
// Bit 0x8000 marks codes after which the console connection cannot go on:
// a dialog that gets one through a socket notification closes the console
// connection before showing it.
//
// The messages are code page 932 byte strings; this is the only place
// where failure texts come from.

#include <cstdint>
#include <span>
#include <string>

using ErrorCode = std::int32_t;

constexpr ErrorCode ERR_NET_OPEN = 0x8111;
constexpr ErrorCode ERR_NET_DEVICE = 0x811F;
constexpr ErrorCode ERR_TELNET_SEND = 0x8121;
constexpr ErrorCode ERR_TELNET_RECV = 0x8122;
constexpr ErrorCode ERR_SERVER_CLOSED = 0x812F;
constexpr ErrorCode ERR_NO_RESPONSE = 0x8131;
constexpr ErrorCode ERR_LOGIN_PASSWORD = 0x8132;
constexpr ErrorCode ERR_ADMIN_PASSWORD = 0x8133;
constexpr ErrorCode ERR_ADMIN_BUSY = 0x8134;
constexpr ErrorCode ERR_NOT_TARGET = 0x813D;
constexpr ErrorCode ERR_ROUTER_STATUS = 0x013E;
constexpr ErrorCode ERR_ROUTER_VERSION = 0x013F;
constexpr ErrorCode ERR_NO_FREE_SLOT = 0x0141;
constexpr ErrorCode ERR_ALREADY_CONNECTED = 0x0142;
constexpr ErrorCode ERR_UDP_OPEN = 0x8211;
constexpr ErrorCode ERR_UDP_DEVICE = 0x8212;
constexpr ErrorCode ERR_PEER_NO_RESPONSE = 0x8213;
constexpr ErrorCode ERR_PEER_ERROR = 0x8214;
constexpr ErrorCode ERR_RECV_MEMORY = 0x8215;
constexpr ErrorCode ERR_NO_MEMORY = 0x8011;
constexpr ErrorCode ERR_FILE_OPEN = 0x8012;
constexpr ErrorCode ERR_FILE_READ = 0x8013;
constexpr ErrorCode ERR_FILE_WRITE = 0x8014;
constexpr ErrorCode ERR_FILE_SAVE = 0x8015;
constexpr ErrorCode ERR_BAD_ADDRESS = 0x8021;
constexpr ErrorCode ERR_BAD_PASSWORD = 0x8022;
constexpr ErrorCode ERR_DATA_CORRUPT = 0x8023;
constexpr ErrorCode ERR_OTHER = 0x807E;

// Closes the message table; its message is the default text.
constexpr ErrorCode ERR_TABLE_END = -1;

// True for codes after which the console connection cannot go on.
constexpr bool IsConnectionFatal(ErrorCode code) { return (code & 0x8000) != 0; }

struct ErrorMessageEntry {
  ErrorCode code;
  const char* message;  // code page 932, lives as long as the program
};

// Holds no data; callers create a temporary one where they report an error.
// Both operations depend on nothing but their arguments.
class ZIZIridoroZev {
 public:
  ZIZIridoroZev() = default;
  ~ZIZIridoroZev() = default;

  // The message for code, or the default text for a code not in the table.
  // Never fails; allocates nothing after the table's first use; the text
  // lives as long as the program.
  static const char* GetErrorMessage(ErrorCode code);

  // Shows the message as a modal box with the application title and returns
  // the button that closed it. With a detail (code page 932) the box reads
  // "message\n<detail>"; nullptr means no detail. Kind 0 is a single OK
  // button; without an explicit icon an OK box carries the exclamation mark.
  static int ShowErrorBox(ErrorCode code, const char* detail = nullptr, unsigned kind = 0);
  static int ShowErrorBox(ErrorCode code, const std::string& detail) {
    return ShowErrorBox(code, detail.c_str());
  }

  // The whole table in lookup order, terminator (code -1) last.
  static std::span<const ErrorMessageEntry> Table();
};
