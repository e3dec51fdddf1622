#include "common/errors.h"

#include <array>
#include <string>

#include "platform/codepage.h"
#include "platform/message_box.h"

namespace {

struct SourceEntry {
  ErrorCode code;
  const char* utf8;
};

// The message table in lookup order. The first matching code wins; the
// terminator matches every code and carries the default text. Several
// codes share one text (TCP and UDP open/device failures, ERR_OTHER and
// the default). The texts are kept exactly as the tool has always shown
// them, including "にが" in the two TELNET messages.
constexpr SourceEntry kSource[] = {
    {ERR_NET_OPEN, "ネットワークデバイスがオープンできません"},
    {ERR_NET_DEVICE, "ネットワークデバイスに異常が発生しました"},
    {ERR_TELNET_SEND, "TELNETの送信時にがエラーが発生しました"},
    {ERR_TELNET_RECV, "TELNETの受信時にがエラーが発生しました"},
    {ERR_SERVER_CLOSED, "サーバ側から強制切断されました"},
    {ERR_NO_RESPONSE, "ルーターからの応答がありません"},
    {ERR_LOGIN_PASSWORD, "指定されたログインパスワードが無効です"},
    {ERR_ADMIN_PASSWORD, "指定された管理者パスワードが無効です"},
    {ERR_ADMIN_BUSY, "既に他者が管理者になっています"},
    {ERR_NOT_TARGET, "接続先の機器はQTN5570ではありません\nIPアドレスを確認してください"},
    {ERR_ROUTER_STATUS, "ルーターからエラーステータスを受け取りました"},
    {ERR_ROUTER_VERSION, "ルーターのバージョンが違います"},
    {ERR_NO_FREE_SLOT, "接続状態ボックスに空きがありません"},
    {ERR_ALREADY_CONNECTED, "指定された相手先は既に接続しています"},
    {ERR_UDP_OPEN, "ネットワークデバイスがオープンできません"},
    {ERR_UDP_DEVICE, "ネットワークデバイスに異常が発生しました"},
    {ERR_PEER_NO_RESPONSE, "相手からの応答がありません"},
    {ERR_PEER_ERROR, "相手先からエラー通知がありました"},
    {ERR_RECV_MEMORY, "受信時の空きメモリが足りません"},
    {ERR_NO_MEMORY, "空きメモリが足りません"},
    {ERR_FILE_OPEN, "指定されたファイルがオープンできません"},
    {ERR_FILE_READ, "ファイルの読み込みができません"},
    {ERR_FILE_WRITE, "ファイルの書き込みができません"},
    {ERR_FILE_SAVE, "ファイルの保存ができません"},
    {ERR_BAD_ADDRESS, "指定されたIPアドレスが無効です"},
    {ERR_BAD_PASSWORD, "指定されたパスワードが無効です"},
    {ERR_DATA_CORRUPT, "ルーターへ送信するデータが壊れています"},
    {ERR_OTHER, "その他のエラーが発生しました"},
    {ERR_TABLE_END, "その他のエラーが発生しました"},
};

constexpr std::size_t kEntries = std::size(kSource);

// The code page 932 form of the table, built once on first use. The
// strings are never modified afterwards, so their buffers stay put.
struct Cp932Table {
  std::array<std::string, kEntries> texts;
  std::array<ErrorMessageEntry, kEntries> entries;

  Cp932Table() {
    for (std::size_t i = 0; i < kEntries; ++i) {
      texts[i] = platform::Utf8ToCp932(kSource[i].utf8);
      entries[i] = {kSource[i].code, texts[i].c_str()};
    }
  }
};

const Cp932Table& Cp932() {
  static const Cp932Table table;
  return table;
}

}  // namespace

std::span<const ErrorMessageEntry> ZIZIridoroZev::Table() { return Cp932().entries; }

const char* ZIZIridoroZev::GetErrorMessage(ErrorCode code) {
  for (const ErrorMessageEntry& entry : Cp932().entries)
    if (entry.code == ERR_TABLE_END || entry.code == code) return entry.message;
  // Not reached: the table ends with its terminator.
  return Cp932().entries.back().message;
}

int ZIZIridoroZev::ShowErrorBox(ErrorCode code, const char* detail, unsigned kind) {
  std::string text = GetErrorMessage(code);
  if (detail != nullptr) {
    // "%s\n<%s>": the detail on a line of its own, in angle brackets.
    text += '\n';
    text += '<';
    text += detail;
    text += '>';
  }
  return platform::ShowMessageBox(text, kind);
}
