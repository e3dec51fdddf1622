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

// Writes bytes to a temporary file in path's folder and renames it over
// path (atomically where the system can): a reader sees the old file or
// the new one, never part of one. False (and path untouched) on failure.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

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
