#pragma once
// The invariants of the fuzz targets: one that does not hold names itself
// (file and line), then crashes, so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

inline void Check(bool condition, const char* file, int line) {
  if (condition) return;
  std::fprintf(stderr, "invariant at %s:%d does not hold\n", file, line);
  std::abort();
}

}  // namespace fuzzcheck

#define Check(condition) ::fuzzcheck::Check((condition), __FILE__, __LINE__)
