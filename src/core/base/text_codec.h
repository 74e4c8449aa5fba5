#pragma once
// Text encodings at the edges of the program: UTF-8 in memory; 8-bit bytes
// from files are taken as UTF-8 when valid, else as Latin-1.
#include <string>
#include <string_view>

namespace vortalis {

bool IsValidUtf8(std::string_view bytes);
std::string Latin1ToUtf8(std::string_view bytes);
// 8-bit bytes read from a file, as UTF-8 text.
std::string EightBitToUtf8(std::string_view bytes);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Case-insensitive (ASCII) comparison, the one place names are compared so.
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view s);
std::string Trim(std::string_view s);
// Text from outside (a file, a server) made safe to print on a terminal:
// control characters, C1 controls and bytes that are not UTF-8 become \xNN.
std::string Printable(std::string_view bytes);

}  // namespace vortalis
