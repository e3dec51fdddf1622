// The settings reader: arbitrary contents of the history file, read by a
// settings object from a scratch directory (as the dialogs create it), and
// the decoder of its bytes.
//
// Checked: no single allocation while reading exceeds the file's size (plus
// a fixed allowance for the path, the read buffer and the C library's
// conversion state, which takes 32640 bytes for every UTF-16 string); a file the decoder refuses leaves the settings object with the
// default history; an accepted file gives exactly the decoded history, and
// decoding its re-encoding gives the same history again.

#include <fcntl.h>
#include <unistd.h>
#if QTN_FUZZING
#include <sanitizer/allocator_interface.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/set_data.h"
#include "platform/codepage.h"

#include "fuzz_check.h"

namespace {

// Bytes allowed above the file's size in one allocation.
constexpr std::size_t kAllowance = 40960;

bool g_watching = false;
std::size_t g_largest = 0;

void Note(std::size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
}

#if QTN_FUZZING
void OnMalloc(const volatile void*, std::size_t size) { Note(size); }
void OnFree(const volatile void*) {}
#endif

struct World {
  std::filesystem::path dir;
  World() {
#if QTN_FUZZING
    // Under the sanitizers every allocation is seen, the C library's too.
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif
    // The C library loads its code page tables once per process, on the
    // first conversion; that is not the file's doing.
    (void)platform::Utf16LeToCp932(std::string_view("a\0", 2));
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/fuzz_history.XXXXXX" : "/tmp/fuzz_history.XXXXXX";
    std::string pattern = base;
    dir = ::mkdtemp(pattern.data());
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

#if !QTN_FUZZING
// Without the sanitizers (the normal suite's replay) the program's own
// allocations are seen through operator new.
void* operator new(std::size_t size) {
  Note(size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement pair is malloc and free; the compiler cannot tell.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = TheWorld();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  g_largest = 0;
  g_watching = true;
  std::optional<AddressHistory> decoded = DecodeHistory(bytes);
  g_watching = false;
  if (std::getenv("FUZZ_DEBUG")) std::fprintf(stderr, "largest %zu of %zu\n", g_largest, size);
  Check(g_largest <= size + kAllowance);

  if (decoded) {
    std::optional<AddressHistory> again = DecodeHistory(EncodeHistory(*decoded));
    Check(again && *again == *decoded);
  }

  // The same bytes as the file a settings object reads.
  WriteFile(w.dir / kHistoryFileName, data, size);
  g_largest = 0;
  g_watching = true;
  std::optional<AddressHistory> loaded;
  {
    CSetData settings(w.dir);
    g_watching = false;
    AddressHistory history;
    settings.GetHistory(history);
    loaded = history;
  }
  Check(!decoded || g_largest <= size + kAllowance);
  Check(*loaded == (decoded ? *decoded : DefaultHistory()));
  return 0;
}
