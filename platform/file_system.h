#pragma once
// Files, as the tool needs them: the program's own folder, reading a whole
// (regular) file, replacing a file so that it is never seen half-written,
// and writing a received file anew.
//
// Paths are std::filesystem::path: bytes on POSIX systems, UTF-16 on
// Windows, so that a folder with a Japanese name works there. Text paths in
// the tool are UTF-8 (PathFromUtf8 / Utf8FromPath).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::files {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The folder that holds the running program; empty when the system cannot
// tell.
std::filesystem::path ProgramDirectory();

enum class ReadResult {
  Ok,
  Missing,     // nothing of that name
  NotRegular,  // a directory, device, pipe, ...: never opened for reading
  TooLarge,    // longer than the limit: nothing is returned
  Failed,      // it exists but could not be read
};
// Reads the whole of a regular file (symbolic links followed) into *bytes.
ReadResult ReadWholeFile(const std::filesystem::path& path, std::string* bytes, std::size_t limit);

// Why a file operation failed, in classes the tool's messages name (the
// numbers are those of its message table).
enum class FileError {
  None = 0,
  Other = 1,
  NotFound = 2,
  BadPath = 3,  // a folder on the way is missing, or the name is not valid
  TooManyOpen = 4,
  AccessDenied = 5,  // also: read-only, a directory of that name
  BadHandle = 6,
  HardIo = 10,
  Sharing = 11,  // in use by another program
  Lock = 12,
  DiskFull = 13,
};

// Writes bytes to a temporary file in path's folder and renames it over
// path (atomically where the system can): a reader sees the old file or
// the new one, never part of one. On failure path is untouched and no
// temporary file is left.
FileError WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// Makes dir and the missing folders above it (private to the user where
// the system has modes: 0700).
FileError MakeDirectories(const std::filesystem::path& dir);

// True when this process may create files in dir.
bool IsWritableDirectory(const std::filesystem::path& dir);

// The user's own folder for the settings of programs:
// $XDG_CONFIG_HOME or ~/.config on POSIX systems, %APPDATA% (the roaming
// application data folder) on Windows. Empty when there is none.
std::filesystem::path UserConfigDirectory();

// A file written anew: Create removes whatever file or link has the name
// (never a directory) and makes an empty file; Write appends; Close ends it.
class OutputFile {
 public:
  enum class Result { Ok, OpenFailed, WriteFailed, CloseFailed };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Result Create(const std::filesystem::path& path);
  // Writes all of data or fails (the file stays open; Abandon or Close it).
  Result Write(const void* data, std::size_t length);
  Result Close();
  // Closes without reporting anything.
  void Abandon();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace platform::files
