#include "common/set_data.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/resources.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/ui/backend.h"

CSetData* g_settings = nullptr;

namespace {

std::filesystem::path g_directoryOverride;

// The longest reason line a file failure shows.
constexpr std::size_t kMaxReasonBytes = 254;

// --- Length-prefixed strings ------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Remaining() const { return bytes_.size() - pos_; }

  bool Take(std::size_t n, std::string_view& out) {
    if (n > Remaining()) return false;
    out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }

  template <typename T>
  bool Number(T& out) {
    std::string_view raw;
    if (!Take(sizeof(T), raw)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(raw[i]);
    out = static_cast<T>(v);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// One length prefix. The 16-bit value FFFE after the first FF tags a
// UTF-16 string whose own length follows; that tag is honoured once only,
// so a second FFFE is an ordinary 16-bit length.
bool ReadLength(Reader& in, bool tagAllowed, bool& wide, std::uint64_t& length) {
  std::uint8_t b = 0;
  if (!in.Number(b)) return false;
  if (b < 0xFF) {
    length = b;
    return true;
  }
  std::uint16_t w = 0;
  if (!in.Number(w)) return false;
  if (w == 0xFFFE && tagAllowed) {
    wide = true;
    return ReadLength(in, false, wide, length);
  }
  if (w < 0xFFFF) {
    length = w;
    return true;
  }
  std::uint32_t d = 0;
  if (!in.Number(d)) return false;
  if (d < 0xFFFFFFFFu) {
    length = d;
    return true;
  }
  std::uint64_t q = 0;
  if (!in.Number(q)) return false;
  if (q > 0x7FFFFFFFu) return false;  // malformed
  length = q;
  return true;
}

bool ReadString(Reader& in, std::string& out) {
  bool wide = false;
  std::uint64_t length = 0;
  if (!ReadLength(in, true, wide, length)) return false;
  // Checked against what is left before anything is allocated; length is
  // below 2^32, so doubling it cannot overflow.
  std::uint64_t bytes = wide ? length * 2 : length;
  if (bytes > in.Remaining()) return false;
  std::string_view raw;
  in.Take(static_cast<std::size_t>(bytes), raw);
  out = wide ? platform::Utf16LeToCp932(raw) : std::string(raw);
  return true;
}

template <typename T>
void PutNumber(std::string& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

void WriteString(std::string& out, const std::string& s) {
  std::uint64_t n = s.size();
  if (n < 0xFF) {
    PutNumber<std::uint8_t>(out, static_cast<std::uint8_t>(n));
  } else if (n < 0xFFFE) {
    PutNumber<std::uint8_t>(out, 0xFF);
    PutNumber<std::uint16_t>(out, static_cast<std::uint16_t>(n));
  } else if (n < 0xFFFFFFFFu) {
    PutNumber<std::uint8_t>(out, 0xFF);
    PutNumber<std::uint16_t>(out, 0xFFFF);
    PutNumber<std::uint32_t>(out, static_cast<std::uint32_t>(n));
  } else {
    PutNumber<std::uint8_t>(out, 0xFF);
    PutNumber<std::uint16_t>(out, 0xFFFF);
    PutNumber<std::uint32_t>(out, 0xFFFFFFFFu);
    PutNumber<std::uint64_t>(out, n);
  }
  out += s;
}

// --- Files ------------------------------------------------------------

// The wait cursor for the life of the object, where there is a UI.
class WaitCursor {
 public:
  WaitCursor() : ui_(platform::ui::UiBackend::Current()) {
    if (ui_ != nullptr) ui_->BeginWaitCursor();
  }
  ~WaitCursor() {
    if (ui_ != nullptr) ui_->EndWaitCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  platform::ui::UiBackend* ui_;
};

// The history held by the file at path, or nothing when it cannot be
// opened or read, is not a regular file, is larger than any history file,
// or is not a history.
std::optional<AddressHistory> ReadHistoryFile(const std::filesystem::path& path) {
  // Only a regular file is opened at all (opening a device may act on it),
  // without waiting (a FIFO would wait for a writer), and a file larger than
  // any history is not read: the platform's ReadWholeFile does all that.
  std::string bytes;
  if (platform::files::ReadWholeFile(path, &bytes, kMaxHistoryFileBytes) != platform::files::ReadResult::Ok)
    return std::nullopt;
  return DecodeHistory(bytes);
}

// Cuts a code page 932 text to at most max bytes without splitting a
// double-byte character.
std::string CutCp932(const std::string& text, std::size_t max) {
  std::size_t end = 0;
  while (end < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[end]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    std::size_t width = lead && end + 1 < text.size() ? 2 : 1;
    if (end + width > max) break;
    end += width;
  }
  return text.substr(0, end);
}

}  // namespace

// --- History ----------------------------------------------------------

AddressHistory DefaultHistory() {
  AddressHistory history;
  history[0] = kDefaultAddress;
  history[kLastAddressEntry] = kDefaultAddress;
  return history;
}

std::size_t HistoryListCount(const AddressHistory& history) {
  std::size_t c = 0;
  while (c < kHistoryListSize && !history[c].empty()) ++c;
  return c;
}

HistoryUpdate UpdateHistory(AddressHistory& history, const std::string& address) {
  HistoryUpdate result;
  std::size_t c = HistoryListCount(history);
  bool found = false;
  for (std::size_t i = 0; i < c && !found; ++i) found = history[i] == address;
  if (!found) {
    if (c == kHistoryListSize) {
      for (std::size_t i = 1; i < kHistoryListSize; ++i) history[i - 1] = history[i];
      c = kHistoryListSize - 1;
      result.droppedOldest = true;
    }
    history[c] = address;
    result.appended = true;
  }
  history[kLastAddressEntry] = address;
  return result;
}

std::string EncodeHistory(const AddressHistory& history) {
  std::string out;
  for (const std::string& entry : history) WriteString(out, entry);
  return out;
}

std::optional<AddressHistory> DecodeHistory(std::string_view bytes) {
  if (bytes.size() > kMaxHistoryFileBytes) return std::nullopt;
  Reader in(bytes);
  AddressHistory history;
  for (std::string& entry : history)
    if (!ReadString(in, entry)) return std::nullopt;
  return history;
}

std::filesystem::path ProgramDirectory() { return platform::files::ProgramDirectory(); }

bool IsWritableDirectory(const std::filesystem::path& dir) { return platform::files::IsWritableDirectory(dir); }

std::filesystem::path UserHistoryDirectory() {
  // Without any home: a folder of that name in the current directory.
  return platform::files::UserConfigDirectory() / "qtn5570";
}

HistoryLocation ChooseHistoryLocation() {
  if (!g_directoryOverride.empty()) return {g_directoryOverride, false};
  std::filesystem::path program = ProgramDirectory();
  if (IsWritableDirectory(program)) return {program, false};
  return {UserHistoryDirectory(), true};
}

std::filesystem::path HistoryDirectory() { return ChooseHistoryLocation().directory; }

void SetHistoryDirectory(const std::filesystem::path& dir) { g_directoryOverride = dir; }

std::string FileErrorReason(int cls, const std::filesystem::path& path) {
  constexpr int kLastClass = static_cast<int>(resources::IDS_FILE_ERROR_LAST - resources::IDS_FILE_ERROR_BASE);
  if (cls < 0 || cls > kLastClass) cls = 1;
  std::string text = resources::LoadString(resources::IDS_FILE_ERROR_BASE + static_cast<unsigned>(cls));
  std::string name = path.empty() ? platform::Utf8ToCp932("無題のファイル") : platform::Utf8ToCp932(platform::files::Utf8FromPath(path));
  std::size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, name);
  return CutCp932(text, kMaxReasonBytes);
}

int FileErrorClass(int err) {
  switch (err) {
    case 0:
      return 0;
    // Creating a file: what cannot be found is a directory on the way.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
      return 5;
    case EBADF:
      return 6;
    case ESPIPE:
      return 9;
    case EIO:
      return 10;
    case EBUSY:
    case ETXTBSY:
      return 11;
    case ENOLCK:
    case EDEADLK:
      return 12;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return 13;
    default:
      return 1;
  }
}

// --- CSetData ---------------------------------------------------------

CSetData::CSetData() : CSetData(ChooseHistoryLocation()) {}

CSetData::CSetData(std::filesystem::path dir) : CSetData(HistoryLocation{std::move(dir), false}) {}

CSetData::CSetData(const HistoryLocation& location)
    : m_path(location.directory / kHistoryFileName), m_createDirectory(location.createDirectory) {
  m_modified = 0;
  Load();
  SetDefaultSessionParameters();
}

CSetData::~CSetData() = default;

bool CSetData::SaveIfModified() { return m_modified != 1 || Save(); }

void CSetData::GetHistory(AddressHistory& out) const {
  for (std::size_t i = 0; i < kHistoryListSize; ++i) out[i] = m_history[i];
  out[kLastAddressEntry] = m_lastAddress;
}

void CSetData::SetHistory(const AddressHistory& in) {
  for (std::size_t i = 0; i < kHistoryListSize; ++i) m_history[i] = in[i];
  m_lastAddress = in[kLastAddressEntry];
  m_modified = 1;
}

void CSetData::GetSessionParameters(SessionParameters& out) const { out = m_session; }

void CSetData::SetSessionParameters(const SessionParameters& in) { m_session = in; }

void CSetData::SetDefaultHistory() {
  AddressHistory defaults = DefaultHistory();
  for (std::size_t i = 0; i < kHistoryListSize; ++i) m_history[i] = defaults[i];
  m_lastAddress = defaults[kLastAddressEntry];
}

void CSetData::SetDefaultSessionParameters() {
  m_session.address = kDefaultAddress;
  m_session.loginPassword.clear();
  m_session.adminPassword.clear();
  m_session.reserved1 = 1;
  m_session.reserved2 = 10;
}

bool CSetData::Load() {
  WaitCursor busy;
  // A file that cannot be opened, or that does not hold a complete
  // history, is replaced by the defaults, which are then read back.
  std::optional<AddressHistory> history = ReadHistoryFile(m_path);
  if (!history) {
    SetDefaultHistory();
    Save();
    history = ReadHistoryFile(m_path);
    if (!history) return false;
  }
  for (std::size_t i = 0; i < kHistoryListSize; ++i) m_history[i] = std::move((*history)[i]);
  m_lastAddress = std::move((*history)[kLastAddressEntry]);
  return true;
}

bool CSetData::Save() {
  WaitCursor busy;
  if (m_createDirectory) {
    if (auto err = platform::files::MakeDirectories(m_path.parent_path()); err != platform::files::FileError::None) {
      ReportSaveFailure(static_cast<int>(err));
      return false;
    }
  }
  AddressHistory history;
  GetHistory(history);
  // Written completely beside the old file and then renamed over it, so the
  // file is always either the old or the new one.
  auto err = platform::files::WriteWholeFile(m_path, EncodeHistory(history));
  if (err != platform::files::FileError::None) {
    ReportSaveFailure(static_cast<int>(err));
    return false;
  }
  return true;
}

void CSetData::ReportSaveFailure(int cls) {
  std::string text = resources::LoadString(resources::IDS_INIT_FAILED);
  text += FileErrorReason(cls, m_path);
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONHAND);
}
