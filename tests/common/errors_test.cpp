// The error table, its lookup and the error box, on the headless boxes.
#include "common/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/codepage.h"
#include "platform/message_box.h"

namespace {

std::string Utf8(const char* cp932) { return platform::Cp932ToUtf8(cp932); }

TEST(ErrorTable, EveryRowInOrderWithItsText) {
  struct Row {
    ErrorCode code;
    const char* text;
  };
  const Row expected[] = {
      {0x8111, "ネットワークデバイスがオープンできません"},
      {0x811F, "ネットワークデバイスに異常が発生しました"},
      {0x8121, "TELNETの送信時にがエラーが発生しました"},
      {0x8122, "TELNETの受信時にがエラーが発生しました"},
      {0x812F, "サーバ側から強制切断されました"},
      {0x8131, "ルーターからの応答がありません"},
      {0x8132, "指定されたログインパスワードが無効です"},
      {0x8133, "指定された管理者パスワードが無効です"},
      {0x8134, "既に他者が管理者になっています"},
      {0x813D, "接続先の機器はQTN5570ではありません\nIPアドレスを確認してください"},
      {0x013E, "ルーターからエラーステータスを受け取りました"},
      {0x013F, "ルーターのバージョンが違います"},
      {0x0141, "接続状態ボックスに空きがありません"},
      {0x0142, "指定された相手先は既に接続しています"},
      {0x8211, "ネットワークデバイスがオープンできません"},
      {0x8212, "ネットワークデバイスに異常が発生しました"},
      {0x8213, "相手からの応答がありません"},
      {0x8214, "相手先からエラー通知がありました"},
      {0x8215, "受信時の空きメモリが足りません"},
      {0x8011, "空きメモリが足りません"},
      {0x8012, "指定されたファイルがオープンできません"},
      {0x8013, "ファイルの読み込みができません"},
      {0x8014, "ファイルの書き込みができません"},
      {0x8015, "ファイルの保存ができません"},
      {0x8021, "指定されたIPアドレスが無効です"},
      {0x8022, "指定されたパスワードが無効です"},
      {0x8023, "ルーターへ送信するデータが壊れています"},
      {0x807E, "その他のエラーが発生しました"},
      {-1, "その他のエラーが発生しました"},
  };
  auto table = ZIZIridoroZev::Table();
  ASSERT_EQ(table.size(), std::size(expected));
  std::set<ErrorCode> seen;
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(table[i].code, expected[i].code);
    EXPECT_EQ(Utf8(table[i].message), expected[i].text);
    // Every character survived the conversion to code page 932.
    EXPECT_EQ(std::string(table[i].message).find('?'), std::string::npos);
    EXPECT_TRUE(seen.insert(table[i].code).second) << "code twice in the table";
    if (expected[i].code != -1) {
      EXPECT_EQ(ZIZIridoroZev::GetErrorMessage(expected[i].code), table[i].message);
    }
  }
}

TEST(ErrorTable, TextsAreCodePage932Bytes) {
  // "サーバ側から強制切断されました" begins with サ (0x83 0x54) in code page 932.
  const char* text = ZIZIridoroZev::GetErrorMessage(ERR_SERVER_CLOSED);
  ASSERT_GE(std::string(text).size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0x83);
  EXPECT_EQ(static_cast<unsigned char>(text[1]), 0x54);
  // Row 10 holds a real line feed between its two lines.
  std::string notTarget = ZIZIridoroZev::GetErrorMessage(ERR_NOT_TARGET);
  EXPECT_EQ(std::count(notTarget.begin(), notTarget.end(), '\n'), 1);
  EXPECT_EQ(Utf8(notTarget.substr(notTarget.find('\n') + 1).c_str()), "IPアドレスを確認してください");
}

TEST(ErrorTable, SharedAndDefaultTexts) {
  // TCP and UDP share their texts; the text pointers are the table's own.
  EXPECT_STREQ(ZIZIridoroZev::GetErrorMessage(0x8111), ZIZIridoroZev::GetErrorMessage(0x8211));
  EXPECT_STREQ(ZIZIridoroZev::GetErrorMessage(0x811F), ZIZIridoroZev::GetErrorMessage(0x8212));
  const std::string other = "その他のエラーが発生しました";
  for (ErrorCode code : {0, 0x807E, 0x8000, -1, 0x13D, 0x7FFFFFFF, static_cast<ErrorCode>(0x80000000u), 0x18111}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Utf8(ZIZIridoroZev::GetErrorMessage(code)), other);
  }
  EXPECT_NE(Utf8(ZIZIridoroZev::GetErrorMessage(0x8111)), other);
}

TEST(ErrorTable, TextsAreStableAcrossCalls) {
  // The same pointer every time: nothing is built per call.
  for (const auto& entry : ZIZIridoroZev::Table()) {
    EXPECT_EQ(ZIZIridoroZev::GetErrorMessage(entry.code == -1 ? 0x1234 : entry.code),
              ZIZIridoroZev::GetErrorMessage(entry.code == -1 ? 0x1234 : entry.code));
  }
  ZIZIridoroZev reporter;  // callers make a temporary one; it changes nothing
  EXPECT_EQ(reporter.GetErrorMessage(ERR_OTHER), ZIZIridoroZev::GetErrorMessage(ERR_OTHER));
}

TEST(ErrorTable, ConnectionFatalBit) {
  EXPECT_TRUE(IsConnectionFatal(ERR_NO_RESPONSE));
  EXPECT_TRUE(IsConnectionFatal(ERR_BAD_ADDRESS));
  EXPECT_FALSE(IsConnectionFatal(ERR_ROUTER_STATUS));
  EXPECT_FALSE(IsConnectionFatal(ERR_ALREADY_CONNECTED));
}

class ErrorBox : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxBackend(&boxes_);
    platform::SetApplicationTitle(platform::Utf8ToCp932("QTN5570 対策ツール"));
  }
  void TearDown() override { platform::SetMessageBoxBackend(nullptr); }

  const platform::BoxRequest& Only() {
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    return boxes_.Shown().back();
  }

  platform::HeadlessMessageBoxes boxes_;
};

TEST_F(ErrorBox, CodeAloneIsAnOkBoxWithTheExclamationIcon) {
  EXPECT_EQ(ZIZIridoroZev::ShowErrorBox(ERR_NO_RESPONSE), platform::IDOK);
  const auto& box = Only();
  EXPECT_EQ(Utf8(box.text.c_str()), "ルーターからの応答がありません");
  EXPECT_EQ(Utf8(box.caption.c_str()), "QTN5570 対策ツール");
  EXPECT_EQ(box.type & platform::MB_TYPEMASK, platform::MB_OK);
  EXPECT_EQ(box.icon, platform::BoxIcon::Exclamation);
}

TEST_F(ErrorBox, DetailOnItsOwnLineInAngleBrackets) {
  struct Case {
    const char* detail;  // nullptr: no detail
    const char* expected;
  };
  const Case cases[] = {
      {"File not found", "相手先からエラー通知がありました\n<File not found>"},
      {"", "相手先からエラー通知がありました\n<>"},
      {nullptr, "相手先からエラー通知がありました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail ? c.detail : "(none)");
    ZIZIridoroZev::ShowErrorBox(ERR_PEER_ERROR, c.detail);
    EXPECT_EQ(Utf8(boxes_.Shown().back().text.c_str()), c.expected);
    EXPECT_EQ(boxes_.Shown().back().icon, platform::BoxIcon::Exclamation);
  }
  // The std::string form carries code page 932 details through unchanged.
  std::string detail = platform::Utf8ToCp932("ファイル");
  ZIZIridoroZev::ShowErrorBox(ERR_PEER_ERROR, detail);
  EXPECT_EQ(boxes_.Shown().back().text,
            std::string(ZIZIridoroZev::GetErrorMessage(ERR_PEER_ERROR)) + "\n<" + detail + ">");
  EXPECT_EQ(boxes_.Shown().size(), 4u);
}

TEST_F(ErrorBox, RowTenSpansTwoLinesWithoutDetail) {
  ZIZIridoroZev::ShowErrorBox(ERR_NOT_TARGET);
  EXPECT_EQ(Utf8(Only().text.c_str()), "接続先の機器はQTN5570ではありません\nIPアドレスを確認してください");
}

TEST_F(ErrorBox, UnknownCodeShowsTheDefaultText) {
  ZIZIridoroZev::ShowErrorBox(0x8000);
  EXPECT_EQ(Utf8(Only().text.c_str()), "その他のエラーが発生しました");
}

TEST_F(ErrorBox, ExplicitKindAndButtonPassThrough) {
  platform::HeadlessMessageBoxes answering([](const platform::BoxRequest&) { return platform::IDNO; });
  platform::SetMessageBoxBackend(&answering);
  EXPECT_EQ(ZIZIridoroZev::ShowErrorBox(ERR_OTHER, nullptr, platform::MB_YESNO), platform::IDNO);
  ASSERT_EQ(answering.Shown().size(), 1u);
  EXPECT_EQ(answering.Shown()[0].icon, platform::BoxIcon::Question);
}

}  // namespace
