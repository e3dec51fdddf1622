// Files on Windows: UTF-16 paths and the wide system calls throughout, so
// that folders with Japanese names work whatever the ANSI code page is.
#include "platform/file_system.h"

#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

namespace platform::files {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return std::filesystem::path(wide);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
  return utf8;
}

std::filesystem::path ProgramDirectory() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) return std::filesystem::path(std::wstring(name.data(), n)).parent_path();
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (Valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

FileError FromSystem(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return FileError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return FileError::BadPath;
    case ERROR_TOO_MANY_OPEN_FILES: return FileError::TooManyOpen;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE: return FileError::AccessDenied;
    case ERROR_INVALID_HANDLE: return FileError::BadHandle;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return FileError::HardIo;
    case ERROR_SHARING_VIOLATION: return FileError::Sharing;
    case ERROR_LOCK_VIOLATION: return FileError::Lock;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::DiskFull;
    default: return FileError::Other;
  }
}

bool WriteAll(HANDLE h, const char* data, std::size_t length) {
  while (length > 0) {
    DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!::WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

}  // namespace

ReadResult ReadWholeFile(const std::filesystem::path& path, std::string* bytes, std::size_t limit) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadResult::Missing : ReadResult::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadResult::NotRegular;
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadResult::Missing : ReadResult::Failed;
  }
  // Devices (CON, NUL, COM1, ...) and pipes are not files.
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return ReadResult::NotRegular;
  // Room for exactly the file; a file over the limit is not read at all.
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) return ReadResult::Failed;
  if (static_cast<unsigned long long>(size.QuadPart) > limit) return ReadResult::TooLarge;
  std::string out;
  out.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.Get(), chunk, sizeof chunk, &n, nullptr)) return ReadResult::Failed;
    if (n == 0) break;
    if (out.size() + n > limit) return ReadResult::TooLarge;
    out.append(chunk, n);
  }
  *bytes = std::move(out);
  return ReadResult::Ok;
}

FileError WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  // A name of the process's own beside the target: the same volume, so
  // the rename below never copies.
  std::wstring temp = path.native() + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
  Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return FromSystem(::GetLastError());
  DWORD err = ERROR_SUCCESS;
  if (!WriteAll(file.Get(), bytes.data(), bytes.size()) || !::FlushFileBuffers(file.Get())) err = ::GetLastError();
  if (!file.Close() && err == ERROR_SUCCESS) err = ::GetLastError();
  if (err == ERROR_SUCCESS &&
      !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = ::GetLastError();
  if (err != ERROR_SUCCESS) {
    ::DeleteFileW(temp.c_str());
    return FromSystem(err);
  }
  return FileError::None;
}

FileError MakeDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return FileError::None;
  DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileError::None : FileError::AccessDenied;
  std::filesystem::path parent = dir.parent_path();
  if (parent != dir && !parent.empty())
    if (FileError err = MakeDirectories(parent); err != FileError::None) return err;
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return FromSystem(::GetLastError());
  return FileError::None;
}

bool IsWritableDirectory(const std::filesystem::path& dir) {
  // The rights (ACLs, read-only media, virtualisation) are the system's to
  // judge: a file made there and deleted at once answers for them.
  std::filesystem::path folder = dir.empty() ? std::filesystem::path(L".") : dir;
  std::wstring probe =
      (folder / (L".qtn5570-probe." + std::to_wstring(::GetCurrentProcessId()))).native();
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

std::filesystem::path UserConfigDirectory() {
  PWSTR folder = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder)))
    result = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);
  return result;
}

OutputFile::~OutputFile() { Abandon(); }

OutputFile::Result OutputFile::Create(const std::filesystem::path& path) {
  Abandon();
  if (path.empty()) return Result::OpenFailed;
  // Whatever file or link has the name goes first; a directory stays and
  // fails the open.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Result::OpenFailed;
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!::DeleteFileW(path.c_str())) return Result::OpenFailed;
  }
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return Result::OpenFailed;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return Result::Ok;
}

OutputFile::Result OutputFile::Write(const void* data, std::size_t length) {
  if (handle_ == -1) return Result::WriteFailed;
  return WriteAll(reinterpret_cast<HANDLE>(handle_), static_cast<const char*>(data), length) ? Result::Ok
                                                                                              : Result::WriteFailed;
}

OutputFile::Result OutputFile::Close() {
  if (handle_ == -1) return Result::CloseFailed;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  return ::CloseHandle(h) ? Result::Ok : Result::CloseFailed;
}

void OutputFile::Abandon() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace platform::files
