#pragma once
// The system code page of the original platform (Windows-1252) and its
// conversion to UTF-16 and UTF-8. Every byte converts: the five bytes that
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same value.
#include <string>
#include <string_view>

namespace vbp {

char16_t Cp1252ToUnicode(unsigned char byte);
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);  // lone surrogates give U+FFFD
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace vbp
