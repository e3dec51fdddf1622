// The target address dialog with real widgets: the history list and the
// address at opening, the address check and its normalisation, the history
// file after "開始" and after cancel, and the image check that comes first.

#include <array>
#include <cstring>

#include "app/diagnosis.h"
#include "common/errors.h"
#include "confirm_dlg_test_support.h"
#include "transfer/image_store.h"

namespace dialogtest {
namespace {

constexpr int kAddress = resources::IDC_TARGET_ADDRESS;
constexpr int kTarget = resources::IDD_TARGET;

// ---------------------------------------------------------------- ParseAddress

struct AddressCase {
  const char* text;
  const char* normalised;  // nullptr: refused
};

TEST(ConfirmParseAddress, AcceptsPlainDottedAddressesAndNormalisesThem) {
  const AddressCase cases[] = {
      {"192.168.100.1", "192.168.100.1"},
      {"192.168.001.010", "192.168.1.10"},
      {"010.001.002.003", "10.1.2.3"},
      {"0.0.0.1", "0.0.0.1"},
      {"255.255.255.254", "255.255.255.254"},
      {"0.1.2.3", "0.1.2.3"},
      {"127.0.0.1", "127.0.0.1"},
      {"224.0.0.1", "224.0.0.1"},
      {"000000000255.0.0.0", "255.0.0.0"},
      {"0.0.0.0", nullptr},
      {"255.255.255.255", nullptr},
      {"000.000.000.000", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.3.256", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.4 ", nullptr},
      {" 1.2.3.4", nullptr},
      {"1..2.3", nullptr},
      {"1.2.3.", nullptr},
      {".1.2.3", nullptr},
      {"+1.2.3.4", nullptr},
      {"-1.2.3.4", nullptr},
      {"1.2.3.4294967295", nullptr},
      {"1.2.3.4294967296", nullptr},
      {"1.2.3.99999999999999999999999", nullptr},
      {"", nullptr},
      {"1.2.3.4\n", nullptr},
      {"1,2,3,4", nullptr},
      {"0x1.2.3.4", nullptr},
      {"１.2.3.4", nullptr},  // a full-width digit is no digit
  };
  for (const AddressCase& c : cases) {
    std::string out = "untouched";
    bool ok = ParseAddress(Sjis(c.text), out);
    if (c.normalised) {
      EXPECT_TRUE(ok) << '"' << c.text << '"';
      EXPECT_EQ(out, c.normalised) << '"' << c.text << '"';
    } else {
      EXPECT_FALSE(ok) << '"' << c.text << '"';
      EXPECT_EQ(out, "untouched") << '"' << c.text << '"';
    }
  }
}

// ---------------------------------------------------------------- the dialog

TEST_F(ConfirmDialogTest, FirstStartOffersTheFactoryAddressAndWritesTheDefaultFile) {
  ASSERT_FALSE(std::filesystem::exists(HistoryFile()));
  CConfirmDlg dlg;
  // The constructor created the settings object, which wrote the defaults.
  ASSERT_NE(g_settings, nullptr);
  EXPECT_EQ(FileBytes(), EncodeHistory(DefaultHistory()));
  EXPECT_EQ(FileBytes().size(), 37u);
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(kTarget, [&](Operator& op) {
    EXPECT_EQ(op.Caption(), "QTN5570 対策ツール");
    EXPECT_EQ(ComboEntries(op, kAddress), (std::vector<std::string>{"192.168.100.1"}));
    EXPECT_EQ(op.Text(kAddress), "192.168.100.1");
    EXPECT_EQ(op.Text(resources::IDC_TARGET_PROMPT), "QTN5570のIPアドレスを指定してください。");
    EXPECT_EQ(op.Text(resources::IDC_TARGET_NOTE),
              "QTN5570のIPアドレスを変更していない場合は、\n192.168.100.1を使用してください。");
    EXPECT_EQ(op.Text(IDOK), "開始");
    EXPECT_EQ(op.Text(IDCANCEL), "キャンセル");
    // The first tab stop, "開始", has the focus and is the default button
    // (drawn as such: widgets_qt_test.cpp).
    EXPECT_EQ(op.Focused(), IDOK);
    EXPECT_EQ(op.ActiveDialog()->DefaultId(), IDOK);
    EXPECT_TRUE(op.Screenshot("screenshots/target_address_dialog.png"));
    op.PressKey(Key::Enter);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
  // The settings object is gone; the file was rewritten with the same history.
  EXPECT_EQ(g_settings, nullptr);
  EXPECT_EQ(FileBytes(), EncodeHistory(DefaultHistory()));
}

// Every refused text gets the address box and leaves the dialog open with
// the text as typed; nothing reaches the file until a good address closes it.
TEST_F(ConfirmDialogTest, RefusedTextsKeepTheDialogOpenAndTheGoodOneIsRecordedNormalised) {
  const char* refused[] = {"256.1.1.1", "1.2.3",    "1.2.3.4.5", "1.2.3.4 ", " 1.2.3.4", "1..2.3",
                           "+1.2.3.4",  "1.2.3.4294967295", "",   "0.0.0.0", "255.255.255.255"};
  WriteHistory(DefaultHistory());
  const std::string before = FileBytes();
  CConfirmDlg dlg;
  Watchdog watchdog(ui_.Backend(), /*boxesExpected=*/true);
  Script script(ui_.Backend());
  for (const char* text : refused) {
    script.OnDialog(kTarget, [text](Operator& op) {
      op.Type(kAddress, text);
      op.Click(IDOK);
    }, std::string("type ") + text);
    script.OnBox([text](Operator& op) {
      EXPECT_EQ(op.BoxText(), "指定されたIPアドレスが無効です") << '"' << text << '"';
      EXPECT_EQ(op.BoxCaption(), "QTN5570 対策ツール");
      EXPECT_EQ(op.BoxIconShown(), BoxIcon::Exclamation);
      EXPECT_EQ(op.BoxButtons(), std::vector<int>{IDOK});
      op.Answer(IDOK);
    }, std::string("box for ") + text);
    script.OnDialog(kTarget, [text](Operator& op) {
      EXPECT_EQ(op.Text(kAddress), text) << "the text stays as typed";
    }, std::string("after ") + text);
  }
  script.OnDialog(kTarget, [&](Operator& op) {
    EXPECT_EQ(FileBytes(), before);
    op.Type(kAddress, "192.168.001.010");
    op.PressKey(Key::Enter);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(FileHistory(), History({"192.168.100.1", "192.168.1.10"}, "192.168.1.10"));

  // The same address typed again finds its entry: no second one.
  CConfirmDlg again;
  Script script2(ui_.Backend());
  script2.OnDialog(kTarget, [](Operator& op) {
    EXPECT_EQ(ComboEntries(op, kAddress), (std::vector<std::string>{"192.168.100.1", "192.168.1.10"}));
    EXPECT_EQ(op.Text(kAddress), "192.168.1.10");
    op.Type(kAddress, "192.168.1.10");
    op.Click(IDOK);
  });
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_TRUE(script2.Done()) << script2.Failure();
  EXPECT_EQ(FileHistory(), History({"192.168.100.1", "192.168.1.10"}, "192.168.1.10"));
}

TEST_F(ConfirmDialogTest, AnEmptyHistoryShowsOnlyTheFactoryEntryAndTheFirstAddressBecomesEntryZero) {
  WriteHistory(History({}, ""));
  CConfirmDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(kTarget, [](Operator& op) {
    EXPECT_EQ(ComboEntries(op, kAddress), (std::vector<std::string>{"192.168.100.1"}));
    op.Type(kAddress, "10.0.0.5");
    op.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
  // The factory entry was shown, not counted: the address is entry 0.
  EXPECT_EQ(FileHistory(), History({"10.0.0.5"}, "10.0.0.5"));
  EXPECT_EQ(FileBytes().size(), 1 + 8 + 9 + 1 + 8u);
}

TEST_F(ConfirmDialogTest, WithTenEntriesANewAddressDropsTheOldestAndIsAppended) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("10.0.0." + std::to_string(i));
  WriteHistory(History(ten, "10.0.0.3"));
  CConfirmDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(kTarget, [&](Operator& op) {
    EXPECT_EQ(ComboEntries(op, kAddress), ten);
    EXPECT_EQ(op.Text(kAddress), "10.0.0.3");
    op.Type(kAddress, "172.16.0.99");
    op.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  std::vector<std::string> expected(ten.begin() + 1, ten.end());
  expected.push_back("172.16.0.99");
  EXPECT_EQ(FileHistory(), History(expected, "172.16.0.99"));

  // An address already among the ten changes only the last address.
  CConfirmDlg again;
  Script script2(ui_.Backend());
  script2.OnDialog(kTarget, [](Operator& op) {
    op.Type(kAddress, "10.0.0.004");
    op.Click(IDOK);
  });
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_TRUE(script2.Done()) << script2.Failure();
  EXPECT_EQ(FileHistory(), History(expected, "10.0.0.4"));
}

TEST_F(ConfirmDialogTest, AChosenListEntryIsUsedWithoutTouchingTheEditField) {
  WriteHistory(History({"10.1.1.1", "10.2.2.2", "10.3.3.3"}, "10.3.3.3"));
  CConfirmDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(kTarget, [](Operator& op) {
    EXPECT_EQ(op.Text(kAddress), "10.3.3.3");
    op.ChooseComboEntry(kAddress, 0);
  });
  script.OnDialog(kTarget, [](Operator& op) {
    EXPECT_EQ(op.Text(kAddress), "10.1.1.1");
    op.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(FileHistory(), History({"10.1.1.1", "10.2.2.2", "10.3.3.3"}, "10.1.1.1"));
}

// The last address is shown as it is, even where an earlier entry begins
// with it: the dialog never offers another router's address in its place.
TEST_F(ConfirmDialogTest, AtOpeningTheLastAddressItselfIsSelected) {
  WriteHistory(History({"10.0.0.12", "10.0.0.1"}, "10.0.0.1"));
  CConfirmDlg dlg;
  Watchdog watchdog(ui_.Backend());
  Script script(ui_.Backend());
  script.OnDialog(kTarget, [](Operator& op) {
    EXPECT_EQ(op.Text(kAddress), "10.0.0.1");
    EXPECT_EQ(op.ActiveDialog()->ComboGetCurSel(kAddress), 1);
    op.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(FileHistory(), History({"10.0.0.12", "10.0.0.1"}, "10.0.0.1"));
}

// A file the tool would never write itself (a UTF-16 entry, bytes after the
// eleventh string): any rewrite would show.
std::string ForeignHistoryFile() {
  std::string bytes;
  bytes += '\xFF';
  bytes += "\xFE\xFF";
  bytes += '\x08';
  for (char c : std::string("10.9.8.7")) {
    bytes += c;
    bytes += '\0';
  }
  for (int i = 1; i < 10; ++i) bytes += '\0';
  bytes += '\x08';
  bytes += "10.9.8.7";
  bytes += "trailing";
  return bytes;
}

TEST_F(ConfirmDialogTest, CancelLeavesTheHistoryFileByteForByteUnchanged) {
  enum class Way { Button, Escape, CloseBox };
  for (Way way : {Way::Button, Way::Escape, Way::CloseBox}) {
    SCOPED_TRACE(static_cast<int>(way));
    WriteBytes(HistoryFile(), ForeignHistoryFile());
    auto stamp = std::filesystem::last_write_time(HistoryFile());
    CConfirmDlg dlg;
    Watchdog watchdog(ui_.Backend());
    Script script(ui_.Backend());
    script.OnDialog(kTarget, [](Operator& op) {
      EXPECT_EQ(ComboEntries(op, kAddress), (std::vector<std::string>{"10.9.8.7"}));
      // A valid new address typed, then given up.
      op.Type(kAddress, "10.20.30.40");
    });
    script.OnDialog(kTarget, [way](Operator& op) {
      if (way == Way::Button) op.Click(IDCANCEL);
      if (way == Way::Escape) op.PressKey(Key::Escape);
      if (way == Way::CloseBox) op.RequestClose();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Done()) << script.Failure();
    EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_EQ(FileBytes(), ForeignHistoryFile());
    EXPECT_EQ(std::filesystem::last_write_time(HistoryFile()), stamp);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kHistoryFileName}) << "no stray temporary file";
  }
}

// The file cannot be written at "開始": the reason is shown, and the run goes
// on with the address all the same.
TEST_F(ConfirmDialogTest, AHistoryFileThatCannotBeWrittenIsReportedAndTheDialogStillCloses) {
  StartWithTheHistoryDirectoryGone([&](Operator& op) {
    std::string path = (dir_ / kHistoryFileName).string();
    EXPECT_EQ(op.BoxText(), "初期化に失敗しました。\n\n" + path + " には無効なパスが含まれています。");
    EXPECT_EQ(op.BoxIconShown(), BoxIcon::Stop);
    // The box comes from inside the write, which shows the wait cursor.
    EXPECT_EQ(op.WaitCursorDepth(), 1);
    op.Answer(IDOK);
  });
  EXPECT_EQ(g_settings, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_));
  EXPECT_EQ(ui_.Backend().WaitCursorDepth(), 0);
}

// Reading and writing the history file show the wait cursor for their
// duration and take it away afterwards, also when the write fails and the
// failure box is shown from inside it. (What the Qt backend draws meanwhile:
// widgets_qt_test.cpp.)
TEST_F(ConfirmDialogTest, TheHistoryFileIsReadAndWrittenUnderTheWaitCursor) {
  std::vector<int> seen;  // the wait cursor's depth at each box
  auto noteBox = [&](Operator& op) {
    seen.push_back(op.WaitCursorDepth());
    op.Answer(IDOK);
  };
  Watchdog watchdog(ui_.Backend(), /*boxesExpected=*/true);
  FailedHistoryRound(noteBox, [&] { EXPECT_EQ(ui_.Backend().WaitCursorDepth(), 0); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 2);  // the read, and the write inside it
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(ui_.Backend().WaitCursorDepth(), 0);

  // Where the file can be written, no box, and no cursor left behind.
  SetHistoryDirectory(dir_);
  EXPECT_TRUE(HistoryRound("10.0.0.6", [&] { EXPECT_EQ(ui_.Backend().WaitCursorDepth(), 0); }));
  EXPECT_EQ(FileHistory()[kLastAddressEntry], "10.0.0.6");
  EXPECT_EQ(ui_.Backend().WaitCursorDepth(), 0);
  EXPECT_TRUE(watchdog.unexpectedBoxes.empty());
}

// A quit request ends the modal loop without "開始" or cancel: the settings
// object goes with the dialog, unwritten.
TEST_F(ConfirmDialogTest, ADialogEndedByAQuitRequestReleasesItsSettingsWithoutWriting) {
  WriteBytes(HistoryFile(), ForeignHistoryFile());
  {
    CConfirmDlg dlg;
    Script script(ui_.Backend());
    script.OnDialog(kTarget, [&](Operator& op) {
      op.Type(kAddress, "10.20.30.40");
      queue_.PostQuit(0);
    });
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_TRUE(script.Done()) << script.Failure();
    EXPECT_NE(g_settings, nullptr);
  }
  EXPECT_EQ(g_settings, nullptr);
  EXPECT_EQ(FileBytes(), ForeignHistoryFile());
  // The request was left for the loops outside; take it away.
  Message m;
  while (queue_.Peek(m, MessageQueue::Remove::Yes)) {
  }
}

// A copy of the image store with one payload byte changed: the real check
// of the store, run over the damaged copy.
class DamagedStore {
 public:
  DamagedStore() {
    std::copy(ImageBlockTable.begin(), ImageBlockTable.end(), table_.begin());
    block_ = ImageBlocks[37];
    block_.data[100] ^= 0x01;
    table_[37] = &block_;
  }
  int Check() const { return CheckImageStore(table_, IMAGE_CHECKSUM); }

 private:
  DataBlock block_{};
  std::array<const DataBlock*, IMAGE_TABLE_SIZE> table_{};
};

TEST_F(ConfirmDialogTest, ADamagedImageIsRefusedAtEveryPressBeforeTheAddressIsJudged) {
  DamagedStore damaged;
  ASSERT_EQ(damaged.Check(), 0);
  ASSERT_EQ(CheckImage(), 1) << "the tool's own image is intact";
  WriteHistory(DefaultHistory());
  const std::string before = FileBytes();
  int checks = 0;
  CConfirmDlg dlg([&] {
    ++checks;
    return damaged.Check();
  });
  Watchdog watchdog(ui_.Backend(), /*boxesExpected=*/true);
  Script script(ui_.Backend());
  // An invalid address, a valid one, the untouched default: always the image box.
  for (const char* text : {"999.1.1.1", "10.0.0.1", ""}) {
    script.OnDialog(kTarget, [text](Operator& op) {
      if (*text) op.Type(kAddress, text);
      op.Click(IDOK);
    }, std::string("press with ") + text);
    script.OnBox([](Operator& op) {
      EXPECT_EQ(op.BoxText(), "ルーターへ送信するデータが壊れています");
      EXPECT_EQ(op.BoxIconShown(), BoxIcon::Exclamation);
      op.Answer(IDOK);
    }, std::string("image box after ") + text);
  }
  script.OnDialog(kTarget, [](Operator& op) { op.Click(IDCANCEL); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.Done()) << script.Failure();
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace dialogtest
