// The settings object and the address history file, on real files in a
// fresh temporary directory per test.
#include "common/set_data.h"

// Names that are not regular files, mounts and the program's own folder are
// Linux matters (FIFOs, links, mount namespaces): those tests are Linux only.
#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <iterator>
#include <new>
#include <sstream>

#include "common/resources.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "tests/support/scratch_dir.h"

// The largest single allocation since the last reset: shows that a length
// prefix is never trusted before it is checked against the file.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}

// Kept out of line so that the compiler does not pair the inlined malloc
// and free with the new and delete expressions of the callers.
[[gnu::noinline]] void* operator new(std::size_t size) {
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

std::string Utf8(const std::string& cp932) { return platform::Cp932ToUtf8(cp932); }
std::string Cp932(const char* utf8) { return platform::Utf8ToCp932(utf8); }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One entry as the program writes it: a one-byte length, then the bytes.
std::string Entry(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

// The longest prefix form: FF, FFFF, FFFFFFFF, then n as 64 bits.
std::string Len64(std::uint64_t n) {
  std::string out("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out;
}

std::string Empties(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }

const std::string kDefaultFile = "\x0D" "192.168.100.1" + Empties(9) + "\x0D" "192.168.100.1";

std::string FileOf(std::initializer_list<std::string> list, const std::string& last) {
  std::string bytes;
  int n = 0;
  for (const std::string& s : list) {
    bytes += Entry(s);
    ++n;
  }
  return bytes + Empties(10 - n) + Entry(last);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "qtn5570_dedovov.dat";
    platform::SetMessageBoxBackend(&boxes_);
    resources::InstallApplicationTitle();
  }
  void TearDown() override {
    platform::SetMessageBoxBackend(nullptr);
  }

  // Creates a settings object on dir_, lets body use it, saves it when the
  // history was set and deletes it, as the dialogs do.
  void WithSettings(const std::function<void(CSetData&)>& body) {
    g_settings = new CSetData(dir_);
    body(*g_settings);
    g_settings->SaveIfModified();
    delete g_settings;
    g_settings = nullptr;
  }

  // Applies the update rule for address, as a dialog does on success.
  void Remember(const std::string& address) {
    WithSettings([&](CSetData& s) {
      AddressHistory h;
      s.GetHistory(h);
      UpdateHistory(h, address);
      s.SetHistory(h);
    });
  }

  AddressHistory Loaded() {
    AddressHistory h;
    WithSettings([&](CSetData& s) { s.GetHistory(h); });
    return h;
  }

  testsupport::ScratchDir scratch_{"qtn_settings"};
  fs::path dir_ = scratch_.Path();
  fs::path file_;
  platform::HeadlessMessageBoxes boxes_;
};

TEST_F(SettingsTest, FirstStartWritesThe37ByteDefaultFile) {
  AddressHistory h;
  SessionParameters p;
  WithSettings([&](CSetData& s) {
    // Written at creation, before anyone asked for anything.
    EXPECT_EQ(ReadBytes(file_), kDefaultFile);
    s.GetHistory(h);
    s.GetSessionParameters(p);
    EXPECT_FALSE(s.IsModified());
  });
  EXPECT_EQ(kDefaultFile.size(), 37u);
  EXPECT_EQ(h, DefaultHistory());
  EXPECT_EQ(h[0], "192.168.100.1");
  EXPECT_EQ(h[10], "192.168.100.1");
  EXPECT_EQ(HistoryListCount(h), 1u);
  EXPECT_EQ(p.address, "192.168.100.1");
  EXPECT_EQ(p.loginPassword, "");
  EXPECT_EQ(p.adminPassword, "");
  EXPECT_EQ(p.reserved1, 1);
  EXPECT_EQ(p.reserved2, 10);
  EXPECT_TRUE(boxes_.Shown().empty());
  // Nothing but the history file is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, OneAddressGivesThe40ByteFile) {
  Remember("10.0.0.5");
  const std::string expected = "\x0D" "192.168.100.1" "\x08" "10.0.0.5" + Empties(8) + "\x08" "10.0.0.5";
  EXPECT_EQ(expected.size(), 40u);
  EXPECT_EQ(ReadBytes(file_), expected);
  AddressHistory h = Loaded();
  EXPECT_EQ(h[1], "10.0.0.5");
  EXPECT_EQ(h[10], "10.0.0.5");
  EXPECT_EQ(ReadBytes(file_), expected);  // reading alone does not rewrite
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(SettingsTest, ANewAddressOnAFullListDropsTheOldest) {
  WriteBytes(file_, FileOf({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
                            "10.0.0.8", "10.0.0.9", "10.0.0.10"},
                           "10.0.0.4"));
  Remember("10.0.0.11");
  EXPECT_EQ(ReadBytes(file_), FileOf({"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
                                      "10.0.0.8", "10.0.0.9", "10.0.0.10", "10.0.0.11"},
                                     "10.0.0.11"));
}

TEST_F(SettingsTest, AnAddressAlreadyListedChangesOnlyTheLastAddress) {
  WriteBytes(file_, FileOf({"10.0.0.1", "10.0.0.12", "172.16.0.1"}, "172.16.0.1"));
  // A prefix of a listed address is a different address.
  AddressHistory h;
  {
    CSetData s(dir_);
    s.GetHistory(h);
  }
  HistoryUpdate u = UpdateHistory(h, "10.0.0.12");
  EXPECT_FALSE(u.appended);
  EXPECT_FALSE(u.droppedOldest);
  WithSettings([&](CSetData& s) {
    // The file changes under us; setting the history marks the object
    // modified even when nothing differs, so the file is rewritten whole.
    WriteBytes(file_, "garbage");
    s.SetHistory(h);
  });
  EXPECT_EQ(ReadBytes(file_), FileOf({"10.0.0.1", "10.0.0.12", "172.16.0.1"}, "10.0.0.12"));
  u = UpdateHistory(h, "10.0.0.1");
  EXPECT_FALSE(u.appended);
  EXPECT_EQ(h[10], "10.0.0.1");
  u = UpdateHistory(h, "10.0.0.");
  EXPECT_TRUE(u.appended);
  EXPECT_EQ(h[3], "10.0.0.");
  EXPECT_EQ(HistoryListCount(h), 4u);
}

TEST_F(SettingsTest, UpdateFillsTheFirstEmptyEntry) {
  // An empty entry 0 ends the list at once, even with entries after it.
  AddressHistory h{};
  h[1] = "10.9.9.9";
  UpdateHistory(h, "10.0.0.1");
  EXPECT_EQ(h[0], "10.0.0.1");
  EXPECT_EQ(h[1], "10.9.9.9");
  EXPECT_EQ(h[10], "10.0.0.1");
}

TEST_F(SettingsTest, DestroyingAnUnchangedObjectWritesNothing) {
  WriteBytes(file_, FileOf({"10.0.0.1"}, "10.0.0.1"));
  WithSettings([&](CSetData& s) {
    SessionParameters p;
    s.GetSessionParameters(p);
    p.loginPassword = "x";
    s.SetSessionParameters(p);  // memory only
    WriteBytes(file_, "changed meanwhile");
  });
  EXPECT_EQ(ReadBytes(file_), "changed meanwhile");
}

// Only SaveIfModified writes: deleting a changed object neither writes the
// file nor shows anything, even where the write would fail.
TEST_F(SettingsTest, DestroyingAChangedObjectOnlyReleasesIt) {
  const std::string old = FileOf({"10.0.0.1"}, "10.0.0.1");
  WriteBytes(file_, old);
  AddressHistory h;
  {
    CSetData s(dir_);
    s.GetHistory(h);
    UpdateHistory(h, "10.0.0.2");
    s.SetHistory(h);
    EXPECT_TRUE(s.IsModified());
    // The directory goes away: a save now would have to report it.
    fs::remove_all(dir_);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_FALSE(fs::exists(dir_));

  // The same change saved explicitly reaches the file; an unchanged object
  // has nothing to write.
  fs::create_directory(dir_);
  WriteBytes(file_, old);
  {
    CSetData s(dir_);
    EXPECT_TRUE(s.SaveIfModified());
    EXPECT_EQ(ReadBytes(file_), old);
    s.SetHistory(h);
    EXPECT_TRUE(s.SaveIfModified());
  }
  EXPECT_EQ(ReadBytes(file_), FileOf({"10.0.0.1", "10.0.0.2"}, "10.0.0.2"));
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(SettingsTest, PasswordsNeverReachTheFile) {
  const std::string login = "LoginSecret7";
  const std::string admin = Cp932("管理者ひみつ");
  WithSettings([&](CSetData& s) {
    SessionParameters p{"10.0.0.5", login, admin, 1, 10};
    s.SetSessionParameters(p);
    SessionParameters back;
    s.GetSessionParameters(back);
    EXPECT_EQ(back.loginPassword, login);
    EXPECT_EQ(back.adminPassword, admin);
    AddressHistory h;
    s.GetHistory(h);
    UpdateHistory(h, "10.0.0.5");
    s.SetHistory(h);
  });
  std::string bytes = ReadBytes(file_);
  EXPECT_EQ(bytes.size(), 40u);
  EXPECT_EQ(bytes.find(login), std::string::npos);
  EXPECT_EQ(bytes.find(admin), std::string::npos);
  // A new object starts with the default session parameters again.
  WithSettings([&](CSetData& s) {
    SessionParameters p;
    s.GetSessionParameters(p);
    EXPECT_EQ(p.loginPassword, "");
    EXPECT_EQ(p.adminPassword, "");
  });
}

// Prefix forms other than the one the program writes, including the
// UTF-16 form, are read.
TEST_F(SettingsTest, EveryLengthPrefixFormIsRead) {
  auto utf16 = [](const char16_t* s) {
    std::string out;
    for (; *s; ++s) {
      out.push_back(static_cast<char>(*s & 0xFF));
      out.push_back(static_cast<char>(*s >> 8));
    }
    return out;
  };
  std::string longEntry(300, 'a');
  std::string bytes;
  bytes += std::string("\xFF\x0D\x00", 3) + "192.168.100.2";                          // 16-bit
  bytes += std::string("\xFF\xFF\xFF\x08\x00\x00\x00", 7) + "10.0.0.8";               // 32-bit
  bytes += std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x07\0\0\0\0\0\0\0", 15) + "1.2.3.4";  // 64-bit
  bytes += "\xFF\xFE\xFF\x08" + utf16(u"10.0.0.9");                                    // UTF-16
  bytes += "\xFF\xFE\xFF\x03" + utf16(u"テスト");                                      // converted to 932
  bytes += std::string("\xFF\xFE\xFF\xFF\x02\x00", 6) + utf16(u"ab");                  // UTF-16, 16-bit count
  bytes += std::string("\xFF\x2C\x01", 3) + longEntry;                                 // 300 bytes
  bytes += Empties(3);
  bytes += std::string("\xFF\xFE\xFF\x00", 4);  // empty UTF-16 entry 10
  WriteBytes(file_, bytes);
  AddressHistory h = Loaded();
  EXPECT_EQ(h[0], "192.168.100.2");
  EXPECT_EQ(h[1], "10.0.0.8");
  EXPECT_EQ(h[2], "1.2.3.4");
  EXPECT_EQ(h[3], "10.0.0.9");
  EXPECT_EQ(h[4], Cp932("テスト"));
  EXPECT_EQ(h[4], "\x83\x65\x83\x58\x83\x67");
  EXPECT_EQ(h[5], "ab");
  EXPECT_EQ(h[6], longEntry);
  EXPECT_EQ(h[10], "");
  EXPECT_EQ(ReadBytes(file_), bytes);  // read as it was, not rewritten
  EXPECT_TRUE(boxes_.Shown().empty());

  // Written back in the program's own forms: one byte up to 254, FF and
  // 16 bits from 255, never the UTF-16 form.
  std::string written = EncodeHistory(h);
  EXPECT_EQ(written.substr(0, 14), "\x0D" "192.168.100.2");
  std::size_t at = written.find(longEntry);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(written.substr(at - 3, 3), std::string("\xFF\x2C\x01", 3));
  EXPECT_EQ(DecodeHistory(written), h);
}

TEST(HistoryCodec, LongStringsUseTheWiderPrefixes) {
  AddressHistory h{};
  h[0] = std::string(254, 'x');
  h[1] = std::string(255, 'y');
  h[2] = std::string(65533, 'z');
  h[3] = std::string(65534, 'w');
  std::string bytes = EncodeHistory(h);
  std::size_t pos = 0;
  EXPECT_EQ(bytes.substr(pos, 1), "\xFE");
  pos += 1 + 254;
  EXPECT_EQ(bytes.substr(pos, 3), std::string("\xFF\xFF\x00", 3));
  pos += 3 + 255;
  EXPECT_EQ(bytes.substr(pos, 3), std::string("\xFF\xFD\xFF", 3));
  pos += 3 + 65533;
  EXPECT_EQ(bytes.substr(pos, 7), std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7));
  pos += 7 + 65534;
  EXPECT_EQ(bytes.size(), pos + 7);  // seven empty entries
  EXPECT_EQ(DecodeHistory(bytes), h);
}

// A file that opens but is no complete history is treated like a missing
// one: the defaults are written and read back, with no message. No length
// prefix makes the reader allocate more than the file holds.
TEST_F(SettingsTest, TruncatedAndMalformedFilesAreReplacedByTheDefaults) {
  const std::string tenStrings = FileOf({"10.0.0.1"}, "10.0.0.1").substr(0, 18);  // entries 0..9 only
  std::string oversized = std::string("\xFF\xFF\xFF\x00\x00\x20\x00", 7) + std::string(0x200000, 'a') + Empties(10);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"ten strings", tenStrings},
      {"last string cut short", tenStrings + "\x08" "10.0"},
      {"cut inside a 16-bit length", "\xFF\x05"},
      {"cut inside a 32-bit length", std::string("\xFF\xFF\xFF\x05\x00", 5)},
      {"cut inside a 64-bit length", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x05", 8)},
      {"cut inside the UTF-16 tag's length", "\xFF\xFE\xFF"},
      {"UTF-16 text cut inside a character", tenStrings + std::string("\xFF\xFE\xFF\x02" "a\0b", 7)},
      {"64-bit length above 0x7FFFFFFF", Len64(0x80000000u) + Empties(11)},
      {"64-bit length 2^63", Len64(std::uint64_t{1} << 63) + Empties(11)},
      {"64-bit length 0x7FFFFFFF, few bytes", Len64(0x7FFFFFFFu) + Empties(11)},
      {"32-bit length 0xFFFFFFFE, few bytes", std::string("\xFF\xFF\xFF\xFE\xFF\xFF\xFF", 7) + Empties(11)},
      {"UTF-16 count 0x7FFFFFFF, few bytes", "\xFF\xFE\xFF" + Len64(0x7FFFFFFFu) + Empties(11)},
      {"second FFFE is a length, not a tag", std::string("\xFF\xFE\xFF\xFF\xFE\xFF", 6) + Empties(11)},
      {"file larger than any history", oversized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file_, c.bytes);
    g_largestAllocation = 0;
    std::optional<AddressHistory> decoded = DecodeHistory(c.bytes);
    EXPECT_FALSE(decoded.has_value());
    EXPECT_LE(g_largestAllocation.load(), c.bytes.size() + 4096);
    AddressHistory h = Loaded();
    EXPECT_EQ(h, DefaultHistory());
    EXPECT_EQ(ReadBytes(file_), kDefaultFile);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(SettingsTest, BytesAfterTheEleventhStringAreIgnored) {
  const std::string bytes = FileOf({"10.0.0.1"}, "10.0.0.1") + "trailing";
  WriteBytes(file_, bytes);
  AddressHistory h = Loaded();
  EXPECT_EQ(h[0], "10.0.0.1");
  EXPECT_EQ(h[10], "10.0.0.1");
  EXPECT_EQ(ReadBytes(file_), bytes);
}

// --- Names that are not regular files ------------------------------------

std::string ExpectedFailureText(const std::string& reasonUtf8WithPath) {
  return "初期化に失敗しました。\n\n" + reasonUtf8WithPath;
}


#ifndef _WIN32
// Creates a settings object on dir_ on another thread and waits at most a
// few seconds for it; a load that blocks is released (a writer opens the
// FIFO, then closes it) and reported.
AddressHistory LoadWithin(const fs::path& dir, const fs::path& fifo, bool& blocked) {
  std::packaged_task<AddressHistory()> task([dir] {
    CSetData s(dir);
    AddressHistory h;
    s.GetHistory(h);
    return h;
  });
  std::future<AddressHistory> result = task.get_future();
  std::thread worker(std::move(task));
  blocked = result.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  if (blocked && !fifo.empty()) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  worker.join();
  return result.get();
}

// A FIFO, a directory, a device or a dangling link under the file's name is
// a missing file: the load neither blocks nor reads it, and the defaults
// are saved by renaming a new regular file over the name (which replaces a
// link or a FIFO and writes through neither). A directory cannot be
// replaced so: string 250, and the tool goes on with the defaults.
TEST_F(SettingsTest, NamesThatAreNotRegularFilesCountAsMissing) {
  enum class Outcome { Replaced, Refused };
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& aside)> make;
    Outcome outcome;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       Outcome::Replaced},
      {"link to a FIFO",
       [](const fs::path& file, const fs::path& aside) {
         ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0);
         fs::create_symlink(aside, file);
       },
       Outcome::Replaced},
      {"dangling link", [](const fs::path& file, const fs::path& aside) { fs::create_symlink(aside, file); },
       Outcome::Replaced},
      {"link to a device", [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); },
       Outcome::Replaced},
      {"directory",
       [](const fs::path& file, const fs::path&) {
         fs::create_directory(file);
         WriteBytes(file / "inside", "kept");
       },
       Outcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path aside = dir_ / "aside";
    c.make(file_, aside);
    platform::HeadlessMessageBoxes boxes;
    platform::SetMessageBoxBackend(&boxes);
    bool blocked = false;
    AddressHistory h = LoadWithin(dir_, fs::is_fifo(file_) ? file_ : fs::path{}, blocked);
    platform::SetMessageBoxBackend(&boxes_);
    EXPECT_FALSE(blocked);
    EXPECT_EQ(h, DefaultHistory());
    if (c.outcome == Outcome::Replaced) {
      EXPECT_TRUE(boxes.Shown().empty());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
      EXPECT_EQ(ReadBytes(file_), kDefaultFile);
    } else {
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(Utf8(boxes.Shown()[0].text), ExpectedFailureText(file_.string() + " へのアクセスは拒否されました。"));
      EXPECT_EQ(boxes.Shown()[0].icon, platform::BoxIcon::Stop);
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(file_)));
      EXPECT_EQ(ReadBytes(file_ / "inside"), "kept");
    }
    // What a link pointed at is left alone, and nothing else is left behind.
    if (std::string(c.name) == "link to a FIFO") {
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(aside)));
    }
    if (std::string(c.name) == "dangling link") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
    }
    std::size_t others = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
      if (e.path() != file_ && e.path() != aside) ++others;
    EXPECT_EQ(others, 0u);
    std::error_code ec;
    fs::remove_all(file_, ec);
    fs::remove_all(aside, ec);
  }
}

#endif  // _WIN32

// --- Files that cannot be written ---------------------------------------

// A directory that is a regular file, or that does not exist, cannot take
// the history file whatever the process's privileges.
TEST_F(SettingsTest, AnUnusableDirectoryShowsString250WithTheReason) {
  const fs::path notADirectory = dir_ / "plain-file";
  WriteBytes(notADirectory, "x");
  const fs::path missing = dir_ / "missing" / "deeper";
  for (const fs::path& where : {notADirectory, missing}) {
    SCOPED_TRACE(where.string());
    platform::HeadlessMessageBoxes boxes;
    platform::SetMessageBoxBackend(&boxes);
    AddressHistory h;
    {
      CSetData s(where);
      s.GetHistory(h);
      // One box for the failed save at creation.
      ASSERT_EQ(boxes.Shown().size(), 1u);
      UpdateHistory(h, "10.0.0.5");
      s.SetHistory(h);
      // A second one when the changed object is saved.
      EXPECT_FALSE(s.SaveIfModified());
    }
    ASSERT_EQ(boxes.Shown().size(), 2u);
    const fs::path file = where / "qtn5570_dedovov.dat";
    for (const platform::BoxRequest& box : boxes.Shown()) {
      EXPECT_EQ(Utf8(box.text), ExpectedFailureText(file.string() + " には無効なパスが含まれています。"));
      EXPECT_EQ(box.type, platform::MB_OK | platform::MB_ICONHAND);
      EXPECT_EQ(box.icon, platform::BoxIcon::Stop);
      EXPECT_EQ(Utf8(box.caption), "QTN5570 対策ツール");
    }
    EXPECT_EQ(h[10], "10.0.0.5");  // the tool goes on with what it has in memory
  }
  platform::SetMessageBoxBackend(&boxes_);
  EXPECT_EQ(ReadBytes(notADirectory), "x");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(FileErrorReason, ClassesPathAndLength) {
  EXPECT_EQ(Utf8(FileErrorReason(5, "/opt/tool/qtn5570_dedovov.dat")),
            "/opt/tool/qtn5570_dedovov.dat へのアクセスは拒否されました。");
  EXPECT_EQ(Utf8(FileErrorReason(2, "")), "無題のファイル が見つかりませんでした。");
  EXPECT_EQ(Utf8(FileErrorReason(0, "/x")), "エラーはありませんでした。");
  EXPECT_EQ(Utf8(FileErrorReason(99, "/x")), "/x へのアクセス中に不明なエラーが発生しました。");
  // Cut to 254 bytes, never inside a double-byte character.
  for (std::size_t pathLength : {205u, 206u, 230u, 231u, 300u}) {
    std::string reason = FileErrorReason(13, "/" + std::string(pathLength - 1, 'p'));
    EXPECT_LE(reason.size(), 254u) << pathLength;
    EXPECT_GE(reason.size(), 253u) << pathLength;
    EXPECT_EQ(platform::Utf8ToCp932(Utf8(reason)), reason) << pathLength;
  }
  EXPECT_EQ(FileErrorClass(EACCES), 5);
  EXPECT_EQ(FileErrorClass(EROFS), 5);
  EXPECT_EQ(FileErrorClass(ENOTDIR), 3);
  EXPECT_EQ(FileErrorClass(ENOSPC), 13);
  EXPECT_EQ(FileErrorClass(EMFILE), 4);
  EXPECT_EQ(FileErrorClass(EXDEV), 1);
}

#ifndef _WIN32
// Runs body in a child process that has a mount namespace of its own (a
// user namespace too when not privileged), after setup has changed the
// mounts there. body's output comes back through a pipe. Returns false when
// the system allows no mount namespace or setup fails.
bool RunInMountNamespace(const std::function<bool()>& setup, const std::function<std::string()>& body,
                         std::string& output) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
      auto put = [](const char* file, const std::string& text) {
        int fd = ::open(file, O_WRONLY);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
        ::close(fd);
      };
      put("/proc/self/setgroups", "deny");
      put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (!setup()) ::_exit(77);
    std::string out = body();
    [[maybe_unused]] ssize_t n = ::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  output.clear();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same, with a tmpfs of the given options mounted on dir.
bool RunWithTmpfs(const fs::path& dir, unsigned long flags, const char* options,
                  const std::function<std::string()>& body, std::string& output) {
  return RunInMountNamespace([&] { return ::mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0; }, body,
                             output);
}

// A read-only file system refuses the file even to root.
TEST_F(SettingsTest, AReadOnlyDirectoryShowsAccessDenied) {
  std::string output;
  bool ran = RunWithTmpfs(dir_, MS_RDONLY, "size=64k", [&] {
    platform::HeadlessMessageBoxes boxes;
    platform::SetMessageBoxBackend(&boxes);
    AddressHistory h;
    {
      CSetData s(dir_);
      s.GetHistory(h);
    }
    std::string out = h == DefaultHistory() ? "defaults" : "other";
    for (const platform::BoxRequest& box : boxes.Shown())
      out += "|" + std::to_string(box.type) + "|" + Utf8(box.caption) + "|" + Utf8(box.text);
    return out;
  }, output);
  if (!ran) GTEST_SKIP() << "no mount namespace available here";
  EXPECT_EQ(output, "defaults|" + std::to_string(platform::MB_OK | platform::MB_ICONHAND) + "|QTN5570 対策ツール|" +
                        ExpectedFailureText(file_.string() + " へのアクセスは拒否されました。"));
}

// A write that fails after the new file was created (the disk is full)
// leaves the old file exactly as it was and no partial file behind.
TEST_F(SettingsTest, AFailedWriteKeepsTheOldFileWhole) {
  const std::string old = FileOf({"10.0.0.1", "10.0.0.2"}, "10.0.0.2");
  std::string output;
  bool ran = RunWithTmpfs(dir_, 0, "size=4k", [&] {
    WriteBytes(file_, old);
    // Fill what is left of the file system.
    {
      int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
      std::string block(4096, 'f');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    }
    platform::HeadlessMessageBoxes boxes;
    platform::SetMessageBoxBackend(&boxes);
    {
      CSetData s(dir_);
      AddressHistory h;
      s.GetHistory(h);
      UpdateHistory(h, "10.0.0.3");
      s.SetHistory(h);
      s.SaveIfModified();
    }
    std::string out = ReadBytes(file_) == old ? "old kept" : "old changed";
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      (void)e;
      ++files;
    }
    out += "|" + std::to_string(files);
    for (const platform::BoxRequest& box : boxes.Shown()) out += "|" + Utf8(box.text);
    return out;
  }, output);
  if (!ran) GTEST_SKIP() << "no mount namespace available here";
  EXPECT_EQ(output, "old kept|2|" +
                        ExpectedFailureText(file_.string() + " へのアクセス中にディスクがいっぱいになりました。"));
}

TEST(HistoryDirectory, DefaultsToTheExecutablesDirectory) {
  SetHistoryDirectory({});
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(ProgramDirectory(), exe.parent_path());
  // The build tree is writable, as a portable copy's folder is.
  ASSERT_TRUE(IsWritableDirectory(exe.parent_path()));
  EXPECT_EQ(HistoryDirectory(), exe.parent_path());
  EXPECT_FALSE(ChooseHistoryLocation().createDirectory);
  SetHistoryDirectory("/some/where");
  EXPECT_EQ(HistoryDirectory(), fs::path("/some/where"));
  SetHistoryDirectory({});
  EXPECT_EQ(HistoryDirectory(), exe.parent_path());
}

// --- Where the file lives: the program's folder or the user's -----------

// The mount flags a remount of dir must keep (a user namespace may not
// drop them), with MS_RDONLY added.
unsigned long ReadOnlyRemountFlags(const fs::path& dir) {
  struct statvfs st {};
  unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
  if (::statvfs(dir.c_str(), &st) != 0) return flags;
  if (st.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (st.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (st.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (st.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (st.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (st.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

// The program's real folder, made writable or read-only inside a mount
// namespace of the test's own (the rest of the system sees no change). A
// read-only mount refuses writing even to root, so this holds whatever the
// user the tests run as; a mode of 0555 would not stop root.
class HistoryLocationTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    SetHistoryDirectory({});
    program_ = ProgramDirectory();
    ASSERT_FALSE(program_.empty());
  }

  bool MakeProgramFolderReadOnly() {
    return ::mount(program_.c_str(), program_.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, program_.c_str(), nullptr, ReadOnlyRemountFlags(program_), nullptr) == 0;
  }
  // A fresh, writable, empty folder in place of the program's.
  bool MakeProgramFolderFresh() { return ::mount("tmpfs", program_.c_str(), "tmpfs", 0, "size=64k") == 0; }

  // Creates a settings object as the program does, records where it put
  // the file and what the folder and file look like, remembers address,
  // and reads the history back through a second object.
  std::string Describe(const std::string& address) {
    std::string out;
    platform::HeadlessMessageBoxes boxes;
    platform::SetMessageBoxBackend(&boxes);
    fs::path file;
    {
      g_settings = new CSetData();
      file = g_settings->FilePath();
      out += "file=" + file.string();
      out += "|first=" + std::string(ReadBytes(file) == kDefaultFile ? "defaults" : "other");
      struct stat st {};
      if (::stat(file.parent_path().c_str(), &st) == 0) out += "|mode=" + std::to_string(st.st_mode & 0777);
      AddressHistory h;
      g_settings->GetHistory(h);
      UpdateHistory(h, address);
      g_settings->SetHistory(h);
      g_settings->SaveIfModified();
      delete g_settings;
      g_settings = nullptr;
    }
    out += "|saved=" + std::to_string(ReadBytes(file).size());
    {
      CSetData again;
      AddressHistory h;
      again.GetHistory(h);
      out += "|again=" + again.FilePath().string() + "|" + h[kLastAddressEntry];
    }
    out += "|beside=" + std::string(fs::exists(program_ / kHistoryFileName) ? "yes" : "no");
    for (const platform::BoxRequest& box : boxes.Shown()) out += "|box=" + Utf8(box.text);
    return out;
  }

  fs::path program_;
};

TEST_F(HistoryLocationTest, APortableCopyKeepsItsHistoryBesideItself) {
  std::string output;
  bool ran = RunInMountNamespace([&] { return MakeProgramFolderFresh(); }, [&] {
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    std::string out = IsWritableDirectory(program_) ? "writable|" : "read-only|";
    out += Describe("10.0.0.5");
    // Byte for byte the file of before.
    std::string expected = "\x0D" "192.168.100.1" "\x08" "10.0.0.5" + Empties(8) + "\x08" "10.0.0.5";
    out += ReadBytes(program_ / kHistoryFileName) == expected ? "|bytes ok" : "|bytes differ";
    out += fs::exists(dir_ / "xdg") ? "|xdg made" : "|xdg untouched";
    return out;
  }, output);
  if (!ran) GTEST_SKIP() << "no mount namespace available here";
  const std::string file = (program_ / kHistoryFileName).string();
  EXPECT_EQ(output, "writable|file=" + file + "|first=defaults|mode=" + std::to_string(01777 & 0777) +
                        "|saved=40|again=" + file + "|10.0.0.5|beside=yes|bytes ok|xdg untouched");
}

TEST_F(HistoryLocationTest, AReadOnlyProgramFolderMovesTheHistoryToTheUsersConfigFolder) {
  struct Case {
    const char* name;
    const char* xdg;   // nullptr: unset; below dir_ unless relative
    bool xdgRelative;  // a relative value is ignored
    const char* home;  // below dir_
    const char* expectedFolder;  // below dir_
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", "xdg/config", false, "home", "xdg/config/qtn5570"},
      {"no XDG_CONFIG_HOME", nullptr, false, "home", "home/.config/qtn5570"},
      {"relative XDG_CONFIG_HOME", "xdg/config", true, "home", "home/.config/qtn5570"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir_ / "xdg", ec);
    fs::remove_all(dir_ / "home", ec);
    bool besideBefore = fs::exists(program_ / kHistoryFileName);
    std::string output;
    bool ran = RunInMountNamespace([&] { return MakeProgramFolderReadOnly(); }, [&] {
      if (c.xdg) {
        ::setenv("XDG_CONFIG_HOME", c.xdgRelative ? c.xdg : (dir_ / c.xdg).c_str(), 1);
      } else {
        ::unsetenv("XDG_CONFIG_HOME");
      }
      ::setenv("HOME", (dir_ / c.home).c_str(), 1);
      std::string out = IsWritableDirectory(program_) ? "writable|" : "read-only|";
      return out + Describe("10.0.0.6");
    }, output);
    if (!ran) GTEST_SKIP() << "no mount namespace available here";
    const std::string file = (dir_ / c.expectedFolder / kHistoryFileName).string();
    // Created when first needed, private to the user; read back from the
    // same place; nothing beside the program, no message.
    EXPECT_EQ(output, "read-only|file=" + file + "|first=defaults|mode=" + std::to_string(0700) +
                          "|saved=40|again=" + file + "|10.0.0.6|beside=" + (besideBefore ? "yes" : "no"));
    EXPECT_EQ(ReadBytes(file), "\x0D" "192.168.100.1" "\x08" "10.0.0.6" + Empties(8) + "\x08" "10.0.0.6");
  }
}

// A user folder that cannot be made is reported like any other place that
// cannot take the file.
TEST_F(HistoryLocationTest, AUserFolderThatCannotBeMadeShowsString250) {
  WriteBytes(dir_ / "home", "a plain file where the home should be");
  std::string output;
  bool ran = RunInMountNamespace([&] { return MakeProgramFolderReadOnly(); }, [&] {
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    platform::HeadlessMessageBoxes boxes;
    platform::SetMessageBoxBackend(&boxes);
    AddressHistory h;
    {
      CSetData s;
      s.GetHistory(h);
    }
    std::string out = h == DefaultHistory() ? "defaults" : "other";
    for (const platform::BoxRequest& box : boxes.Shown()) out += "|" + Utf8(box.text);
    return out;
  }, output);
  if (!ran) GTEST_SKIP() << "no mount namespace available here";
  const fs::path file = dir_ / "home" / ".config" / "qtn5570" / kHistoryFileName;
  EXPECT_EQ(output, "defaults|" + ExpectedFailureText(file.string() + " には無効なパスが含まれています。"));
}

#endif  // _WIN32

}  // namespace
