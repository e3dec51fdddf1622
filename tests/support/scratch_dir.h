#pragma once
// A directory of a test's own under the temporary directory ($TMPDIR or
// /tmp), made with a unique name and removed with everything in it when the
// object goes (a test may remove it earlier itself).

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testsupport {

class ScratchDir {
 public:
  // prefix names the test in the directory's name: <tmp>/<prefix>.XXXXXX
  explicit ScratchDir(const std::string& prefix) {
#ifdef _WIN32
    // No mkdtemp: a random name, made only when it does not exist yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate = std::filesystem::temp_directory_path() / (prefix + "." + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::system_error(EEXIST, std::generic_category(), "no scratch directory for " + prefix);
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
#endif
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
