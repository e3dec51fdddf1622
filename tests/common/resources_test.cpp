// The string table and the dialog templates.
#include "common/resources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/codepage.h"
#include "platform/message_box.h"

namespace {

using namespace resources;

std::string Utf8(const std::string& cp932) { return platform::Cp932ToUtf8(cp932); }

TEST(StringTable, EveryIdTheToolShowsResolvesWithoutLoss) {
  std::set<unsigned> used = {101, 103, 105, 200, 201, 202, 203, 204, 205, 206, 208,
                             209, 211, 213, 250, 251, 252, 57344};
  for (unsigned id = 61856; id <= 61870; ++id) used.insert(id);
  for (unsigned id : used) {
    SCOPED_TRACE(id);
    const std::string* text = FindString(id);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->empty());
    // A character without a code page 932 form would have become '?'; no
    // text of the table contains an ASCII question mark of its own.
    EXPECT_EQ(text->find('?'), std::string::npos);
  }
  // Nothing else is in the table, and ids in between are absent.
  EXPECT_EQ(StringTable().size(), used.size());
  for (unsigned absent : {0u, 100u, 102u, 207u, 210u, 212u, 253u, 57345u, 61855u, 61871u}) {
    EXPECT_EQ(FindString(absent), nullptr) << absent;
    EXPECT_EQ(LoadString(absent), "") << absent;
  }
}

TEST(StringTable, TextsWhoseExactBytesMatter) {
  // The reason line of a file failure follows after one empty line.
  EXPECT_EQ(Utf8(LoadString(IDS_INIT_FAILED)), "初期化に失敗しました。\n\n");
  // The probe dialog's multi-line edit needs CR LF; message boxes use LF.
  EXPECT_EQ(Utf8(LoadString(IDS_PROBE_ADVICE)),
            "以下を確認して再接続ください。\r\n\r\n・ルーター - PC間のケーブル接続\r\n"
            "・ルーターおよびPCのネットワークの設定\r\n・接続先のQTN5570のIPアドレス");
  EXPECT_EQ(Utf8(LoadString(IDS_WRITE_QUESTION)),
            "\n対策ソフトウェアの書き込みを実行しますか？\n\n「はい」をクリックすると、書き込みを開始します。\n"
            "「いいえ」をクリックすると、書き込みをせず元の画面に戻ります。");
  EXPECT_EQ(LoadString(IDS_VERSION), "1.02");
  EXPECT_EQ(LoadString(IDS_NO_REBOOT_SUFFIX), "/no-reboot");
  EXPECT_EQ(Utf8(LoadString(IDS_APP_TITLE)), "QTN5570 対策ツール");
  EXPECT_EQ(Utf8(LoadString(IDS_ABOUTBOX)), "バージョン情報 (QTN5570 対策ツール) (&A)...");
  EXPECT_EQ(Utf8(LoadString(IDS_FILE_ERROR_BASE + 5)), "%1 へのアクセスは拒否されました。");
  // Code page 932 bytes, not UTF-8: "問" is 0x96 0xE2.
  EXPECT_EQ(LoadString(IDS_NO_PROBLEM).substr(0, 2), "\x96\xE2");
}

TEST(StringTable, ApplicationTitleBecomesTheBoxCaption) {
  platform::HeadlessMessageBoxes boxes;
  platform::SetMessageBoxBackend(&boxes);
  InstallApplicationTitle();
  platform::ShowMessageBox(LoadString(IDS_CONNECT_FAILED), platform::MB_OK);
  platform::SetMessageBoxBackend(nullptr);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(Utf8(boxes.Shown()[0].caption), "QTN5570 対策ツール");
}

TEST(DialogTemplates, CommonTraits) {
  ASSERT_EQ(DialogTemplates().size(), 4u);
  struct Row {
    int id;
    const char* caption;
    int width, height;
    std::uint32_t style;
    FontCharset charset;
  };
  const Row rows[] = {
      {100, "バージョン情報 QTN5570 対策ツール", 291, 109, DS_SYSTEM_MENU, FontCharset::Ansi},
      {102, "QTN5570 対策ツール", 229, 151, DS_VISIBLE | DS_SYSTEM_MENU | DS_FOREGROUND | DS_APP_WINDOW,
       FontCharset::Default},
      {129, "QTN5570 対策ツール", 211, 117, DS_VISIBLE, FontCharset::Ansi},
      {132, "QTN5570 対策ツール", 199, 139, DS_VISIBLE | DS_SYSTEM_MENU, FontCharset::Ansi},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const DialogTemplate* d = FindDialogTemplate(row.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Utf8(d->caption), row.caption);
    EXPECT_EQ(d->width, row.width);
    EXPECT_EQ(d->height, row.height);
    EXPECT_EQ(d->style, row.style);
    EXPECT_EQ(d->charset, row.charset);
    EXPECT_EQ(Utf8(d->fontFace), "ＭＳ Ｐゴシック");
    EXPECT_EQ(d->fontPoints, 9);
    // Every addressed id occurs once, so FindControl is unambiguous.
    std::set<int> ids;
    for (const ControlTemplate& c : d->controls) {
      if (c.id == IDC_STATIC) continue;
      EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
      EXPECT_EQ(d->FindControl(c.id), &c);
    }
  }
  EXPECT_EQ(FindDialogTemplate(101), nullptr);
  EXPECT_EQ(FindDialogTemplate(IDD_MAIN)->FindControl(IDC_STATIC), nullptr);
}

// The main dialog in full: its order is the tab order, and the dialogs
// address controls by these ids.
TEST(DialogTemplates, MainDialogControlsInTemplateOrder) {
  struct Row {
    int id;
    ControlKind kind;
    int x, y, w, h;
    std::uint32_t style;
    const char* text;
  };
  const std::uint32_t password = CS_BORDER | CS_PASSWORD | CS_AUTO_HSCROLL | CS_TAB_STOP;
  const Row rows[] = {
      {1016, ControlKind::ComboBox, 88, 7, 120, 135, CS_DROP_DOWN | CS_NO_INTEGRAL_HEIGHT | CS_TAB_STOP, ""},
      {1003, ControlKind::Edit, 88, 30, 120, 14, password, ""},
      {1004, ControlKind::Edit, 88, 55, 120, 14, password, ""},
      {1000, ControlKind::PushButton, 56, 130, 50, 14, CS_DISABLED | CS_TAB_STOP, "実行(&T)"},
      {2, ControlKind::PushButton, 122, 130, 50, 14, CS_TAB_STOP, "終了(&E)"},
      {1011, ControlKind::StaticText, 12, 10, 64, 8, CS_ALIGN_RIGHT, "QTN5570のIPアドレス"},
      {1012, ControlKind::StaticText, 12, 34, 64, 8, CS_ALIGN_RIGHT, "ログインパスワード"},
      {1007, ControlKind::Edit, 29, 89, 135, 12, CS_READ_ONLY | CS_AUTO_HSCROLL, ""},
      {1008, ControlKind::Edit, 175, 89, 17, 12,
       CS_READ_ONLY | CS_ALIGN_RIGHT | CS_MULTI_LINE | CS_EX_RIGHT | CS_AUTO_HSCROLL, ""},
      {1041, ControlKind::ProgressBar, 21, 101, 187, 14, CS_BORDER, "Progress1"},
      {1014, ControlKind::StaticText, 195, 89, 9, 12, CS_ALIGN_LEFT, "%"},
      {1013, ControlKind::GroupBox, 13, 78, 203, 44, 0, "ステータス"},
      {1015, ControlKind::StaticText, 12, 58, 64, 8, CS_ALIGN_RIGHT, "管理者パスワード"},
  };
  const DialogTemplate* d = FindDialogTemplate(IDD_MAIN);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->controls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const ControlTemplate& c = d->controls[i];
    EXPECT_EQ(c.id, rows[i].id);
    EXPECT_EQ(c.kind, rows[i].kind);
    EXPECT_EQ(c.x, rows[i].x);
    EXPECT_EQ(c.y, rows[i].y);
    EXPECT_EQ(c.width, rows[i].w);
    EXPECT_EQ(c.height, rows[i].h);
    EXPECT_EQ(c.style, rows[i].style);
    EXPECT_EQ(Utf8(c.text), rows[i].text);
  }
  // The named ids the dialogs use point at the same controls.
  EXPECT_EQ(d->FindControl(IDC_MAIN_ADDRESS)->kind, ControlKind::ComboBox);
  EXPECT_EQ(d->FindControl(IDC_MAIN_PERCENT_SIGN)->text, "%");
  EXPECT_EQ(d->FindControl(IDC_MAIN_EXECUTE)->style & CS_DISABLED, CS_DISABLED);
}

TEST(DialogTemplates, ProbeDialogButtonsLieOnTopOfEachOther) {
  const DialogTemplate* d = FindDialogTemplate(IDD_PROBE);
  ASSERT_NE(d, nullptr);
  const ControlTemplate* ok = d->FindControl(IDC_OK);
  const ControlTemplate* cancel = d->FindControl(IDC_CANCEL);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  for (const ControlTemplate* b : {ok, cancel}) {
    EXPECT_EQ(b->kind, ControlKind::PushButton);
    EXPECT_EQ(b->x, 77);
    EXPECT_EQ(b->y, 96);
    EXPECT_EQ(b->width, 50);
    EXPECT_EQ(b->height, 14);
    EXPECT_EQ(b->text, "OK");
    EXPECT_TRUE(b->style & CS_DISABLED);
  }
  const ControlTemplate* detail = d->FindControl(IDC_PROBE_DETAIL);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->style & (CS_MULTI_LINE | CS_READ_ONLY | CS_WANT_RETURN | CS_AUTO_VSCROLL),
            CS_MULTI_LINE | CS_READ_ONLY | CS_WANT_RETURN | CS_AUTO_VSCROLL);
  EXPECT_EQ(Utf8(d->FindControl(IDC_PROBE_HEADING)->text), "QTN5570を検索しています...");
}

TEST(DialogTemplates, TargetDialogStartsOnTheDefaultStartButton) {
  const DialogTemplate* d = FindDialogTemplate(IDD_TARGET);
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->controls.empty());
  const ControlTemplate& first = d->controls[0];
  EXPECT_EQ(first.id, IDC_OK);
  EXPECT_EQ(first.style & (CS_DEFAULT_BUTTON | CS_TAB_STOP), CS_DEFAULT_BUTTON | CS_TAB_STOP);
  EXPECT_EQ(Utf8(first.text), "開始");
  EXPECT_EQ(Utf8(d->FindControl(IDC_CANCEL)->text), "キャンセル");
  const ControlTemplate* combo = d->FindControl(IDC_TARGET_ADDRESS);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->kind, ControlKind::ComboBox);
  EXPECT_EQ(combo->style & (CS_DROP_DOWN | CS_SORTED), CS_DROP_DOWN);
  EXPECT_EQ(d->FindControl(IDC_TARGET_NOTE)->height, 20);  // two lines
}

TEST(DialogTemplates, AboutDialogVersionLine) {
  const DialogTemplate* d = FindDialogTemplate(IDD_ABOUT);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->controls.size(), 6u);
  // Three blanks before "Ver.", and "&" is not an access key here.
  EXPECT_EQ(Utf8(d->controls[1].text), "QTN5570 対策ツール   Ver.");
  EXPECT_TRUE(d->controls[1].style & CS_NO_PREFIX);
  const ControlTemplate* version = d->FindControl(IDC_ABOUT_VERSION);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->kind, ControlKind::Edit);
  EXPECT_TRUE(version->style & CS_READ_ONLY);
  EXPECT_FALSE(version->style & CS_BORDER);
  EXPECT_EQ(version->y, d->controls[1].y);
  EXPECT_EQ(Utf8(d->FindControl(IDC_ABOUT_DESCRIPTION)->text),
            "このアプリケーションは、Vellix QTN5570の問題を検出し、\n対策を行うためのアプリケーション です。");
  EXPECT_EQ(d->controls[5].kind, ControlKind::StaticIcon);
  EXPECT_EQ(d->controls[5].iconId, IDI_APP);
}

}  // namespace
