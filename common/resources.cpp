#include "common/resources.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/codepage.h"
#include "platform/message_box.h"

namespace resources {

namespace {

// Texts are written here in UTF-8 and converted to code page 932 once.
struct SourceString {
  unsigned id;
  const char* utf8;
};

// Ascending id order. "\n" is a line feed (message boxes), "\r\n" a line
// break in a multi-line edit field.
constexpr SourceString kStrings[] = {
    {IDS_ABOUTBOX, "バージョン情報 (QTN5570 対策ツール) (&A)..."},
    {IDS_SOCKETS_INIT_FAILED, "Windowsソケットの初期化に失敗しました。"},
    {IDS_VERSION, "1.02"},
    {IDS_NO_PROBLEM, "問題は検出されませんでした。"},
    {IDS_PROBLEM_FOUND, "問題が検出されました。"},
    {IDS_DEVICE_FOUND,
     "該当するIPアドレスの機器が見つかりました。\n"
     "本ダイアログを閉じて「実行」をクリックすると診断を開始します。"},
    {IDS_CHECKING_BOOTROM, "BootROMバージョンを確認しています..."},
    {IDS_DIAGNOSING, "ルーターを診断しています..."},
    {IDS_DIAGNOSIS_DONE, "診断が完了しました。"},
    {IDS_CONNECTING, "接続しています..."},
    {IDS_WRITE_DONE,
     "対策ソフトウェアの書き込みが完了しました。\n"
     "QTN5570が自動的に再起動します。\n"
     "\n"
     "「終了」をクリックし、アプリケーションを終了してください。"},
    {IDS_ALREADY_REPAIRED,
     "このQTN5570はすでに対策済みです。\n"
     "本ダイアログを閉じ、「終了」をクリックしてアプリケーションを終了してください。"},
    {IDS_NO_REBOOT_SUFFIX, "/no-reboot"},
    {IDS_WRITE_QUESTION,
     "\n対策ソフトウェアの書き込みを実行しますか？\n"
     "\n"
     "「はい」をクリックすると、書き込みを開始します。\n"
     "「いいえ」をクリックすると、書き込みをせず元の画面に戻ります。"},
    {IDS_INIT_FAILED, "初期化に失敗しました。\n\n"},
    {IDS_CONNECT_FAILED, "接続に失敗しました。"},
    {IDS_PROBE_ADVICE,
     "以下を確認して再接続ください。\r\n"
     "\r\n"
     "・ルーター - PC間のケーブル接続\r\n"
     "・ルーターおよびPCのネットワークの設定\r\n"
     "・接続先のQTN5570のIPアドレス"},
    {IDS_APP_TITLE, "QTN5570 対策ツール"},
    // File-error reasons by class (61856 + class).
    {IDS_FILE_ERROR_BASE + 0, "エラーはありませんでした。"},
    {IDS_FILE_ERROR_BASE + 1, "%1 へのアクセス中に不明なエラーが発生しました。"},
    {IDS_FILE_ERROR_BASE + 2, "%1 が見つかりませんでした。"},
    {IDS_FILE_ERROR_BASE + 3, "%1 には無効なパスが含まれています。"},
    {IDS_FILE_ERROR_BASE + 4, "開いているファイルが多すぎるため、%1 を開けませんでした。"},
    {IDS_FILE_ERROR_BASE + 5, "%1 へのアクセスは拒否されました。"},
    {IDS_FILE_ERROR_BASE + 6, "%1 へ無効なファイル ハンドルが関連付けられていました。"},
    {IDS_FILE_ERROR_BASE + 7, "現在のディレクトリ %1 は削除できませんでした。"},
    {IDS_FILE_ERROR_BASE + 8, "%1 を作成できませんでした。そのディレクトリはいっぱいです。"},
    {IDS_FILE_ERROR_BASE + 9, "%1 のシークに失敗しました。"},
    {IDS_FILE_ERROR_BASE + 10, "%1 へのアクセス中にハードウェア I/O エラーが報告されました。"},
    {IDS_FILE_ERROR_BASE + 11, "%1 へのアクセス中に共有違反が発生しました。"},
    {IDS_FILE_ERROR_BASE + 12, "%1 へのアクセス中にロック違反が発生しました。"},
    {IDS_FILE_ERROR_BASE + 13, "%1 へのアクセス中にディスクがいっぱいになりました。"},
    {IDS_FILE_ERROR_BASE + 14, "%1 の末尾以降にアクセスしようとしました。"},
};

struct SourceControl {
  int id;
  ControlKind kind;
  int x, y, width, height;
  std::uint32_t style;
  const char* utf8;
  int iconId = 0;
};

struct SourceDialog {
  int id;
  const char* caption;
  int width, height;
  std::uint32_t style;
  FontCharset charset;
  std::span<const SourceControl> controls;
};

using K = ControlKind;

// Template 132: target address dialog.
constexpr SourceControl kTargetControls[] = {
    {IDC_OK, K::PushButton, 40, 110, 50, 14, CS_DEFAULT_BUTTON | CS_TAB_STOP, "開始"},
    {IDC_CANCEL, K::PushButton, 108, 110, 50, 14, CS_TAB_STOP, "キャンセル"},
    {IDC_STATIC, K::StaticText, 15, 25, 63, 8, CS_ALIGN_LEFT | CS_GROUP, "QTN5570のIPアドレス"},
    {IDC_TARGET_ADDRESS, K::ComboBox, 87, 23, 99, 135, CS_DROP_DOWN | CS_NO_INTEGRAL_HEIGHT | CS_TAB_STOP, ""},
    {IDC_STATIC, K::GroupBox, 13, 48, 172, 48, 0, ""},
    {IDC_TARGET_PROMPT, K::StaticText, 23, 59, 150, 10, CS_ALIGN_LEFT | CS_GROUP, ""},
    {IDC_TARGET_NOTE, K::StaticText, 23, 72, 150, 20, CS_ALIGN_LEFT | CS_GROUP, ""},
};

// Template 129: probe dialog. The two buttons lie on top of each other;
// the dialog enables and shows the one it needs.
constexpr SourceControl kProbeControls[] = {
    {IDC_OK, K::PushButton, 77, 96, 50, 14, CS_DISABLED | CS_TAB_STOP, "OK"},
    {IDC_PROBE_HEADING, K::StaticText, 26, 18, 156, 8, CS_ALIGN_LEFT | CS_GROUP, "QTN5570を検索しています..."},
    {IDC_PROBE_DETAIL, K::Edit, 26, 35, 156, 52,
     CS_BORDER | CS_READ_ONLY | CS_MULTI_LINE | CS_AUTO_VSCROLL | CS_WANT_RETURN, ""},
    {IDC_CANCEL, K::PushButton, 77, 96, 50, 14, CS_DISABLED | CS_TAB_STOP, "OK"},
};

// Template 102: main dialog.
constexpr SourceControl kMainControls[] = {
    {IDC_MAIN_ADDRESS, K::ComboBox, 88, 7, 120, 135, CS_DROP_DOWN | CS_NO_INTEGRAL_HEIGHT | CS_TAB_STOP, ""},
    {IDC_MAIN_LOGIN_PASSWORD, K::Edit, 88, 30, 120, 14, CS_BORDER | CS_PASSWORD | CS_AUTO_HSCROLL | CS_TAB_STOP, ""},
    {IDC_MAIN_ADMIN_PASSWORD, K::Edit, 88, 55, 120, 14, CS_BORDER | CS_PASSWORD | CS_AUTO_HSCROLL | CS_TAB_STOP, ""},
    {IDC_MAIN_EXECUTE, K::PushButton, 56, 130, 50, 14, CS_DISABLED | CS_TAB_STOP, "実行(&T)"},
    {IDC_CANCEL, K::PushButton, 122, 130, 50, 14, CS_TAB_STOP, "終了(&E)"},
    {IDC_MAIN_ADDRESS_LABEL, K::StaticText, 12, 10, 64, 8, CS_ALIGN_RIGHT, "QTN5570のIPアドレス"},
    {IDC_MAIN_LOGIN_LABEL, K::StaticText, 12, 34, 64, 8, CS_ALIGN_RIGHT, "ログインパスワード"},
    {IDC_MAIN_STATUS, K::Edit, 29, 89, 135, 12, CS_READ_ONLY | CS_AUTO_HSCROLL, ""},
    {IDC_MAIN_PERCENT, K::Edit, 175, 89, 17, 12,
     CS_READ_ONLY | CS_ALIGN_RIGHT | CS_MULTI_LINE | CS_EX_RIGHT | CS_AUTO_HSCROLL, ""},
    {IDC_MAIN_PROGRESS, K::ProgressBar, 21, 101, 187, 14, CS_BORDER, "Progress1"},
    {IDC_MAIN_PERCENT_SIGN, K::StaticText, 195, 89, 9, 12, CS_ALIGN_LEFT, "%"},
    {IDC_MAIN_STATUS_GROUP, K::GroupBox, 13, 78, 203, 44, 0, "ステータス"},
    {IDC_MAIN_ADMIN_LABEL, K::StaticText, 12, 58, 64, 8, CS_ALIGN_RIGHT, "管理者パスワード"},
};

// Template 100: about dialog.
constexpr SourceControl kAboutControls[] = {
    {IDC_OK, K::PushButton, 128, 82, 32, 14, CS_DEFAULT_BUTTON | CS_GROUP | CS_TAB_STOP, "OK"},
    {IDC_STATIC, K::StaticText, 68, 14, 100, 12, CS_ALIGN_LEFT | CS_NO_PREFIX | CS_GROUP,
     "QTN5570 対策ツール   Ver."},
    {IDC_STATIC, K::StaticText, 7, 65, 277, 8, CS_ALIGN_CENTER | CS_GROUP,
     "本ツールは Vellix QTN5570 専用です。"},
    {IDC_ABOUT_VERSION, K::Edit, 151, 14, 40, 12, CS_READ_ONLY | CS_AUTO_HSCROLL, ""},
    {IDC_ABOUT_DESCRIPTION, K::StaticText, 54, 35, 181, 22, CS_ALIGN_CENTER,
     "このアプリケーションは、Vellix QTN5570の問題を検出し、\n"
     "対策を行うためのアプリケーション です。"},
    {IDC_STATIC, K::StaticIcon, 15, 14, 20, 20, 0, "", IDI_APP},
};

constexpr const char* kFontFace = "ＭＳ Ｐゴシック";
constexpr int kFontPoints = 9;

const SourceDialog kDialogs[] = {
    {IDD_ABOUT, "バージョン情報 QTN5570 対策ツール", 291, 109, DS_SYSTEM_MENU, FontCharset::Ansi,
     kAboutControls},
    {IDD_MAIN, "QTN5570 対策ツール", 229, 151, DS_VISIBLE | DS_SYSTEM_MENU | DS_FOREGROUND | DS_APP_WINDOW,
     FontCharset::Default, kMainControls},
    {IDD_PROBE, "QTN5570 対策ツール", 211, 117, DS_VISIBLE, FontCharset::Ansi, kProbeControls},
    {IDD_TARGET, "QTN5570 対策ツール", 199, 139, DS_VISIBLE | DS_SYSTEM_MENU, FontCharset::Ansi,
     kTargetControls},
};

constexpr std::size_t kDialogCount = std::size(kDialogs);

// The code page 932 form of all resources, built once.
struct Cp932Resources {
  std::vector<StringEntry> strings;
  std::array<std::vector<ControlTemplate>, kDialogCount> controls;
  std::array<DialogTemplate, kDialogCount> dialogs;

  Cp932Resources() {
    strings.reserve(std::size(kStrings));
    for (const SourceString& s : kStrings) strings.push_back({s.id, platform::Utf8ToCp932(s.utf8)});
    std::string face = platform::Utf8ToCp932(kFontFace);
    for (std::size_t i = 0; i < kDialogCount; ++i) {
      const SourceDialog& d = kDialogs[i];
      for (const SourceControl& c : d.controls)
        controls[i].push_back(
            {c.id, c.kind, c.x, c.y, c.width, c.height, c.style, platform::Utf8ToCp932(c.utf8), c.iconId});
      dialogs[i] = {d.id,     platform::Utf8ToCp932(d.caption), d.width, d.height, d.style, face, kFontPoints,
                    d.charset, controls[i]};
    }
  }
};

const Cp932Resources& Cp932() {
  static const Cp932Resources resources;
  return resources;
}

}  // namespace

const std::string* FindString(unsigned id) {
  const std::vector<StringEntry>& strings = Cp932().strings;
  auto it = std::lower_bound(strings.begin(), strings.end(), id,
                             [](const StringEntry& e, unsigned key) { return e.id < key; });
  if (it == strings.end() || it->id != id) return nullptr;
  return &it->text;
}

std::string LoadString(unsigned id) {
  const std::string* text = FindString(id);
  return text ? *text : std::string();
}

std::span<const StringEntry> StringTable() { return Cp932().strings; }

void InstallApplicationTitle() { platform::SetApplicationTitle(LoadString(IDS_APP_TITLE)); }

const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& d : Cp932().dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

std::span<const DialogTemplate> DialogTemplates() { return Cp932().dialogs; }

}  // namespace resources
