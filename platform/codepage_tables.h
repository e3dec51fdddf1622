#pragma once
// Code-page conversion from compiled-in tables: glibc iconv's CP932 and
// EUC-JP mappings (codepage_tables.inc), with the same treatment of bytes
// that cannot be converted as the iconv-based conversion of codepage.cpp.
// Used where there is no glibc (Windows); on Linux the suite compares it
// with iconv itself. Internal to the platform library.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::cptables {

enum class Charset { Cp932, EucJp, Utf8, Utf16Le };

// Converts `from` to `to`. A sequence that cannot be decoded, or a
// character that has no form in `to`, becomes `replacement` and the input
// moves on by skipUnit bytes (fewer at the end).
std::string Convert(Charset to, Charset from, std::string_view input, std::size_t skipUnit,
                    std::string_view replacement);

}  // namespace platform::cptables
