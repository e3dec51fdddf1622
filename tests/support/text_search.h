#pragma once
// Counting what a peer received or sent.

#include <cstddef>
#include <string_view>

namespace testsupport {

// How many times needle occurs in text, each occurrence whole and apart
// from the others: the search goes on after the end of each match, so
// "---more---more---" holds "---more---" once. That is the count of markers
// printed or of commands sent; an empty needle occurs nowhere.
inline int CountOf(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace testsupport
