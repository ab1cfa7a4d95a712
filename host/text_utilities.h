#pragma once
// Byte-order, text, path, time and language helpers of the host side.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Decimal text of value (with '-' for negatives) and its terminator into
// text; answers the length. text must hold 12 bytes.
int IntToDecimal(int value, char* text);
// 1 when the first n bytes agree, else 0.
int BytesEqual(const char* a, const char* b, int n);
// The first position i in 0 .. dataLength - 1 at which the whole pattern
// matches inside data, or null. Never reads past data + dataLength.
const char* FindBytes(const char* data, const char* pattern, int patternLength, int dataLength);
// '0'-'9' 0-9, 'a'-'f' and 'A'-'F' 10-15, anything else 255.
uint8_t HexDigitValue(char c);
// Reverses the byte order of each 4-byte group of the a x b bytes at data;
// a last group shorter than 4 bytes is left as it is.
uint8_t* SwapBytes32(uint8_t* data, unsigned a, unsigned b);
// Reverses n bytes in place.
void* ReverseBytes(void* data, unsigned n);
// Converts system code-page text (at most 255 characters are taken) to
// UTF-8; utf8 receives at most utf8.size() - 1 bytes and a terminator, cut
// at a character boundary.
void AnsiToUtf8(const char* ansi, std::span<char> utf8);

// The host's program folder, without a trailing separator.
void GetHostFolder(std::span<char> out);
// Drive and folder part of path with its trailing separator ("" when the
// path has none); answers 0.
int GetDriveAndDir(std::string_view path, std::span<char> out);
struct SplitPathParts {
    std::string drive;  // always empty on this platform
    std::string dir;    // with its trailing separator
    std::string name;
    std::string ext;  // with its dot
};
// Splits at the last separator ('/' or '\') and the last dot of the name.
SplitPathParts SplitPath(std::string_view path);
// "%d/%d/%d, %d:%d:%d" of the local time (year, month, day, hour, minute,
// second, without leading zeros), bounded by out.
void FormatLocalTime(std::span<char> out);
// Primary language id (low 10 bits) of the calling thread's locale.
unsigned GetUiLanguage();

// Copies text into a fixed buffer, cut to fit, always terminated (when dst
// has room for the terminator). Answers true when nothing was cut.
bool CopyBounded(std::span<char> dst, std::string_view text);
