// Files on POSIX systems.
#include "platform/file_system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace platform::files {

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

namespace {

FileError FromErrno(int err) {
  switch (err) {
    case 0: return FileError::None;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return FileError::BadPath;
    case EMFILE:
    case ENFILE: return FileError::TooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return FileError::AccessDenied;
    case EBADF: return FileError::BadHandle;
    case EIO: return FileError::HardIo;
    case EBUSY:
    case ETXTBSY: return FileError::Sharing;
    case ENOLCK:
    case EDEADLK: return FileError::Lock;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::DiskFull;
    default: return FileError::Other;
  }
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  std::size_t written = 0;
  while (written < length) {
    ssize_t n = ::write(fd, data + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ReadResult ReadWholeFile(const std::filesystem::path& path, std::string* bytes, std::size_t limit) {
  // Only a regular file is opened at all: opening a device may act on it.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  if (!S_ISREG(status.st_mode)) return ReadResult::NotRegular;
  // Without waiting, and checked again on what was opened: the name may
  // have become a FIFO in between, whose open would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return ReadResult::Failed;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return ReadResult::NotRegular;
  }
  // Room for exactly the file; a file over the limit is not read at all.
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    ::close(fd);
    return ReadResult::TooLarge;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return ReadResult::TooLarge;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  *bytes = std::move(out);
  return ReadResult::Ok;
}

FileError WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  // Written completely beside the old file and then renamed over it. The
  // temporary name is the process's own; 0666 less the umask, as any new
  // file of the user's.
  std::filesystem::path temp = path;
  temp += "." + std::to_string(::getpid()) + ".tmp";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left behind by an earlier run of ours that ended mid-write.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), flags, 0666);
  }
  if (fd < 0) return FromErrno(errno);
  int err = 0;
  if (!WriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) err = errno ? errno : EIO;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return FromErrno(err);
}

FileError MakeDirectories(const std::filesystem::path& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return FileError::None;
  if (errno != ENOENT) return FromErrno(errno);
  std::filesystem::path parent = dir.parent_path();
  if (parent != dir)
    if (FileError err = MakeDirectories(parent); err != FileError::None) return err;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return FromErrno(errno);
  return FileError::None;
}

bool IsWritableDirectory(const std::filesystem::path& dir) {
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path UserConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config";
  return {};
}

OutputFile::~OutputFile() { Abandon(); }

OutputFile::Result OutputFile::Create(const std::filesystem::path& path) {
  Abandon();
  // Whatever has the name goes first: a link is removed, not followed.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && ::unlink(path.c_str()) != 0) return Result::OpenFailed;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::OpenFailed;
  handle_ = fd;
  return Result::Ok;
}

OutputFile::Result OutputFile::Write(const void* data, std::size_t length) {
  if (handle_ < 0) return Result::WriteFailed;
  return WriteAll(static_cast<int>(handle_), static_cast<const char*>(data), length) ? Result::Ok
                                                                                      : Result::WriteFailed;
}

OutputFile::Result OutputFile::Close() {
  if (handle_ < 0) return Result::CloseFailed;
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  return ::close(fd) == 0 ? Result::Ok : Result::CloseFailed;
}

void OutputFile::Abandon() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace platform::files
