// The history file of the Windows program: beside the program by default,
// in a folder with a Japanese name, written whole, read back, and a save
// that cannot be made shows string 250 with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/resources.h"
#include "common/set_data.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HistoryFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxBackend(&boxes);
    resources::InstallApplicationTitle();
    fs::create_directories(dir);
  }
  void TearDown() override { platform::SetMessageBoxBackend(nullptr); }

  platform::HeadlessMessageBoxes boxes;
  testsupport::ScratchDir scratch{"history_windows_test"};
  // "ツール フォルダ": a folder name outside any ANSI code page but 932.
  fs::path dir = scratch.Path() / platform::files::PathFromUtf8("ツール フォルダ");
};

TEST_F(HistoryFileWindowsTest, LivesBesideTheProgramByDefault) {
  SetHistoryDirectory({});
  fs::path program = platform::files::ProgramDirectory();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(fs::exists(program / "common_history_file_windows_test.exe"));
  EXPECT_EQ(HistoryDirectory(), program);
}

TEST_F(HistoryFileWindowsTest, WrittenAndReadBackInAFolderWithAJapaneseName) {
  {
    CSetData settings(dir);
    EXPECT_EQ(ReadBytes(dir / kHistoryFileName).size(), 37u) << "the defaults are written at once";
    AddressHistory h;
    settings.GetHistory(h);
    h[1] = "10.0.0.5";
    h[kLastAddressEntry] = "10.0.0.5";
    settings.SetHistory(h);
    EXPECT_TRUE(settings.SaveIfModified());
  }
  const std::string expected = std::string("\x0D") + "192.168.100.1" + "\x08" "10.0.0.5" + std::string(8, '\0') +
                               "\x08" "10.0.0.5";
  EXPECT_EQ(ReadBytes(dir / kHistoryFileName), expected);
  CSetData again(dir);
  AddressHistory h;
  again.GetHistory(h);
  EXPECT_EQ(h[1], "10.0.0.5");
  EXPECT_EQ(h[kLastAddressEntry], "10.0.0.5");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(HistoryFileWindowsTest, AFolderThatCannotBeWrittenShowsString250WithTheReason) {
  fs::path missing = dir / "missing";
  {
    CSetData settings(missing);  // the defaults cannot be saved there
    AddressHistory h;
    settings.GetHistory(h);
    EXPECT_EQ(h, DefaultHistory());
  }
  ASSERT_FALSE(boxes.Shown().empty());
  const platform::BoxRequest& box = boxes.Shown().front();
  EXPECT_EQ(box.type & platform::MB_ICONMASK, static_cast<unsigned>(platform::MB_ICONHAND));
  std::string text = platform::Cp932ToUtf8(box.text);
  EXPECT_EQ(text.rfind(platform::Cp932ToUtf8(resources::LoadString(resources::IDS_INIT_FAILED)), 0), 0u) << text;
  EXPECT_NE(text.find("ツール フォルダ\\missing\\qtn5570_dedovov.dat"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
