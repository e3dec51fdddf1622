#pragma once
// The settings object: the address history, kept in the file
// "qtn5570_dedovov.dat" beside the executable (or, where the program's
// folder is not writable, as in an installed copy, in the user's
// configuration folder), and the session parameters that the dialogs hand
// to the console session (memory only).
//
// File format: exactly 11 length-prefixed strings, entries 0..10, nothing
// before, between or after them; no terminating zeros; little-endian.
// Written prefix for n bytes:
//   n <= 254            n
//   n <= 65533          FF, n (16 bit)
//   n <= 4294967294     FF, FF FF, n (32 bit)
//   larger              FF, FF FF, FF FF FF FF, n (64 bit)
// On reading, FF followed by the 16-bit value FFFE tags a string of UTF-16LE
// characters whose length (in characters) follows in the same prefix forms;
// it is converted to code page 932.
//
// Passwords never reach the file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Entries 0..9: addresses used before, oldest first, contiguous from entry 0
// (the first empty entry ends the list). Entry 10: the last address used.
// Code page 932 byte strings.
constexpr std::size_t kHistoryListSize = 10;
constexpr std::size_t kLastAddressEntry = 10;
constexpr std::size_t kHistoryEntries = 11;
using AddressHistory = std::array<std::string, kHistoryEntries>;

// The record handed from the dialogs to the console session. The two
// numbers travel with the record and are read by nobody.
struct SessionParameters {
  std::string address;
  std::string loginPassword;
  std::string adminPassword;
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
};

constexpr const char* kHistoryFileName = "qtn5570_dedovov.dat";
constexpr const char* kDefaultAddress = "192.168.100.1";

// The default history: entry 0 and entry 10 are kDefaultAddress.
AddressHistory DefaultHistory();

// Number of entries in the history list: those before the first empty one,
// at most 10.
std::size_t HistoryListCount(const AddressHistory& history);

struct HistoryUpdate {
  bool appended = false;       // the address was added at the end of the list
  bool droppedOldest = false;  // entry 0 was dropped to make room
};

// The update rule both dialogs apply before SetHistory: an address already
// in the list (exact bytes) leaves the list alone; a new one is appended,
// dropping entry 0 first when the list is full. Entry 10 always becomes the
// address. Dialogs mirror the result in their combo box lists.
HistoryUpdate UpdateHistory(AddressHistory& history, const std::string& address);

// The file's bytes for a history.
std::string EncodeHistory(const AddressHistory& history);

// The history held by the bytes of a file, or nothing when they hold fewer
// than 11 complete strings or a malformed length, or are more than
// kMaxHistoryFileBytes. Bytes after the eleventh string are ignored. Never
// allocates more than the input holds.
std::optional<AddressHistory> DecodeHistory(std::string_view bytes);

// Files larger than this are treated like a malformed file. The program's
// own file is at most 176 bytes.
constexpr std::size_t kMaxHistoryFileBytes = 1 << 20;

// Where the history file lives, decided once per settings object: the
// executable's directory when this process may create files there (a
// portable copy keeps its history beside itself), else the per-user folder
// UserHistoryDirectory(), which is created when the file is first written.
// SetHistoryDirectory overrides both.
struct HistoryLocation {
  std::filesystem::path directory;
  bool createDirectory = false;  // make the folder (0700) when it is missing
};
HistoryLocation ChooseHistoryLocation();

// The directory ChooseHistoryLocation() picks.
std::filesystem::path HistoryDirectory();

// The executable's directory, or an empty path when it cannot be found (the
// file then goes to the current directory).
std::filesystem::path ProgramDirectory();

// Whether this process may create and replace files in dir. The kernel's
// own answer for the process's ids: a read-only mount refuses even root.
bool IsWritableDirectory(const std::filesystem::path& dir);

// "qtn5570" in $XDG_CONFIG_HOME when that is an absolute path, else in
// $HOME/.config, else in the home directory of the user database; on
// Windows in %APPDATA% (platform::files::UserConfigDirectory).
std::filesystem::path UserHistoryDirectory();

// Makes settings objects created afterwards use dir; an empty path restores
// the choice above. For tests and tools that run from elsewhere.
void SetHistoryDirectory(const std::filesystem::path& dir);

// The reason line of a file failure: the text of reason class cls with
// path (or "無題のファイル" when it is empty) in place of "%1", cut to at
// most 254 bytes at a character boundary. Code page 932; path is in the
// file system's encoding (UTF-8).
std::string FileErrorReason(int cls, const std::filesystem::path& path);

// The reason class of an errno value from creating or writing a file.
int FileErrorClass(int err);

class CSetData {
 public:
  // Reads the history file of ChooseHistoryLocation() (or writes the
  // defaults when it cannot be read) and sets the default session
  // parameters. Load and Save use that one place for the object's life.
  CSetData();
  explicit CSetData(std::filesystem::path dir);
  explicit CSetData(const HistoryLocation& location);
  // Only releases: a changed history is written by SaveIfModified, which
  // the owner calls before it deletes the object (a failed write shows a
  // message box, which has no place in a destructor).
  virtual ~CSetData();

  CSetData(const CSetData&) = delete;
  CSetData& operator=(const CSetData&) = delete;

  void GetHistory(AddressHistory& out) const;
  // Takes the 11 strings and marks the object modified, whether or not
  // anything changed; nothing is written yet.
  void SetHistory(const AddressHistory& in);

  void GetSessionParameters(SessionParameters& out) const;
  // Memory only: neither marks the object modified nor writes anything.
  void SetSessionParameters(const SessionParameters& in);

  void SetDefaultHistory();
  void SetDefaultSessionParameters();

  // Reads the file, with the wait cursor shown. Only a regular file (or a
  // link to one) is read, and opening never waits: a FIFO, directory,
  // device or dangling link of that name counts as a missing file. When it
  // cannot be opened or does not hold a complete history, the defaults are
  // put in place, saved, and read back once. Returns true when the file was
  // read; false keeps the defaults.
  bool Load();

  // Writes the file, with the wait cursor shown: the new content goes to a
  // temporary file in the same directory, which is renamed over the name
  // only once it is complete (the rename replaces whatever has the name, a
  // link or a FIFO included, and never writes through it). On failure
  // shows string 250 with the reason (stop icon, OK button) and returns
  // false; the old file and the in-memory state stay as they were.
  bool Save();

  // Save when SetHistory was called on this object; true when nothing
  // needed writing or the write succeeded.
  bool SaveIfModified();

  bool IsModified() const { return m_modified != 0; }
  const std::filesystem::path& FilePath() const { return m_path; }

 private:
  bool ReadFile();
  // cls: the reason class (FileErrorClass, platform::files::FileError).
  void ReportSaveFailure(int cls);

  std::int32_t m_modified = 0;
  std::array<std::string, kHistoryListSize> m_history;
  std::string m_lastAddress;
  SessionParameters m_session;
  std::filesystem::path m_path;
  bool m_createDirectory = false;
};

// The current settings object, or nullptr between a destruction and the
// next creation. Its creators (the target address dialog and the main
// dialog) set it, and call SaveIfModified before they delete what it
// points to.
extern CSetData* g_settings;
