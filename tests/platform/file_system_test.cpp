// The platform's files: the program's folder, whole-file reads that refuse
// what is not a regular file, replacing writes, received files written
// anew, and paths with Japanese names (UTF-16 on Windows).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "tests/support/scratch_dir.h"

namespace files = platform::files;
namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class FileSystemTest : public ::testing::Test {
 protected:
  testsupport::ScratchDir scratch{"file_system_test"};
  // "履歴" (history) in a folder named "テスト フォルダ".
  fs::path dir = scratch.Path() / files::PathFromUtf8("テスト フォルダ");
  void SetUp() override { fs::create_directories(dir); }
};

TEST(FileSystem, ProgramDirectoryHoldsTheRunningProgram) {
  fs::path folder = files::ProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().stem() == "platform_file_system_test") found = true;
  EXPECT_TRUE(found) << files::Utf8FromPath(folder);
}

TEST(FileSystem, Utf8PathsRoundTrip) {
  const std::string name = "C:/ツール/履歴 ①.txt";
  EXPECT_EQ(files::Utf8FromPath(files::PathFromUtf8(name)), name);
  EXPECT_EQ(files::PathFromUtf8("").empty(), true);
}

TEST_F(FileSystemTest, ReadWholeFileTellsWhatIsThere) {
  fs::path file = dir / files::PathFromUtf8("履歴.dat");
  Put(file, std::string("a\0b\r\n", 5));
  std::string bytes = "old";
  EXPECT_EQ(files::ReadWholeFile(file, &bytes, 100), files::ReadResult::Ok);
  EXPECT_EQ(bytes, std::string("a\0b\r\n", 5));

  bytes = "unchanged";
  EXPECT_EQ(files::ReadWholeFile(file, &bytes, 4), files::ReadResult::TooLarge);
  EXPECT_EQ(files::ReadWholeFile(dir / "missing.dat", &bytes, 100), files::ReadResult::Missing);
  EXPECT_EQ(files::ReadWholeFile(dir / "missing" / "x.dat", &bytes, 100), files::ReadResult::Missing);
  EXPECT_EQ(files::ReadWholeFile(dir, &bytes, 100), files::ReadResult::NotRegular);
  EXPECT_EQ(bytes, "unchanged");
}

#ifdef _WIN32
TEST_F(FileSystemTest, DeviceIsNotReadWindows) {
  std::string bytes;
  EXPECT_EQ(files::ReadWholeFile(fs::path(L"NUL"), &bytes, 100), files::ReadResult::NotRegular);
}
#else
TEST_F(FileSystemTest, NamedPipeIsNotReadAndDoesNotBlockPosix) {
  fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  EXPECT_EQ(files::ReadWholeFile(fifo, &bytes, 100), files::ReadResult::NotRegular);
}
#endif

TEST_F(FileSystemTest, WriteWholeFileReplacesAndLeavesNothingElse) {
  fs::path file = dir / files::PathFromUtf8("履歴.dat");
  ASSERT_EQ(files::WriteWholeFile(file, "first"), files::FileError::None);
  EXPECT_EQ(Contents(file), "first");
  Put(file, std::string(5000, 'x'));  // a longer old file is replaced whole
  ASSERT_EQ(files::WriteWholeFile(file, std::string("2\0nd", 4)), files::FileError::None);
  EXPECT_EQ(Contents(file), std::string("2\0nd", 4));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";

  // A folder that does not exist: nothing is written, nothing is left.
  EXPECT_EQ(files::WriteWholeFile(dir / "missing" / "x.dat", "x"), files::FileError::BadPath);
  // A directory of that name stays a directory.
  fs::create_directory(dir / "taken");
  EXPECT_EQ(files::WriteWholeFile(dir / "taken", "x"), files::FileError::AccessDenied);
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
  entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2) << "the file and the directory; no temporary file";
}

TEST_F(FileSystemTest, DirectoriesAreMadeAndJudgedWritable) {
  fs::path deep = dir / files::PathFromUtf8("設定") / "a" / "b";
  EXPECT_EQ(files::MakeDirectories(deep), files::FileError::None);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(files::MakeDirectories(deep), files::FileError::None) << "already there";
  EXPECT_TRUE(files::IsWritableDirectory(deep));
  EXPECT_FALSE(files::IsWritableDirectory(dir / "missing"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(deep)) ++entries;
  EXPECT_EQ(entries, 0) << "judging leaves nothing behind";

  // A file where a folder should be.
  std::ofstream(dir / "plain") << "x";
  EXPECT_NE(files::MakeDirectories(dir / "plain" / "sub"), files::FileError::None);
  EXPECT_FALSE(files::UserConfigDirectory().empty());
}

TEST_F(FileSystemTest, OutputFileWritesAnewAndNeverIntoADirectory) {
  fs::path file = dir / files::PathFromUtf8("受信.txt");
  Put(file, std::string(3000, '?'));
  {
    files::OutputFile out;
    ASSERT_EQ(out.Create(file), files::OutputFile::Result::Ok);
    EXPECT_EQ(out.Write("abc", 3), files::OutputFile::Result::Ok);
    EXPECT_EQ(out.Write("", 0), files::OutputFile::Result::Ok);
    EXPECT_EQ(out.Write("de", 2), files::OutputFile::Result::Ok);
    EXPECT_EQ(out.Close(), files::OutputFile::Result::Ok);
  }
  EXPECT_EQ(Contents(file), "abcde");

  files::OutputFile out;
  fs::create_directory(dir / "a_directory");
  EXPECT_EQ(out.Create(dir / "a_directory"), files::OutputFile::Result::OpenFailed);
  EXPECT_TRUE(fs::is_directory(dir / "a_directory"));
  EXPECT_EQ(out.Create(dir / "missing" / "x.txt"), files::OutputFile::Result::OpenFailed);
  EXPECT_EQ(out.Create(fs::path()), files::OutputFile::Result::OpenFailed);
  EXPECT_EQ(out.Write("x", 1), files::OutputFile::Result::WriteFailed) << "nothing is open";
}

}  // namespace
