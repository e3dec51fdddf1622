#pragma once
// Code-page conversion at the edges. Texts inside the tool are code page
// 932 (Shift_JIS) byte strings; the UI and the source code's literals are
// UTF-8, the history file may hold UTF-16LE, and the console may speak
// EUC-JP. Bytes that cannot be converted become '?'; no conversion fails.

#include <string>
#include <string_view>

namespace platform {

std::string Utf8ToCp932(std::string_view utf8);
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf16LeToCp932(std::string_view utf16le);
std::string SjisToEucJp(std::string_view sjis);
std::string EucJpToSjis(std::string_view eucjp);

}  // namespace platform
