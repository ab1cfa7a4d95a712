/*
 * Helpers that work on buffers and strings the caller owns and share no state. Functions that fill
 * a fixed span mostly go through CopyBounded, which cuts the text and terminates it; the path
 * functions cut at the last separator, and the byte-order functions swap in place and answer the
 * pointer they were given. The functions taking raw pointers rely on the caller for the buffer
 * size.
 */
#include "host/text_utilities.h"

#include <cstdio>
#include <cstring>

#include "platform/code_page.h"
#include "platform/local_time.h"
#include "platform/locale.h"
#include "platform/system_info.h"

bool CopyBounded(std::span<char> dst, std::string_view text)
{
    // With no room even for the terminator, only an empty text counts as copied whole.
    if (dst.empty()) {
        return text.empty();
    }
    // A text as long as dst is already cut, because one byte belongs to the terminator: "abcd"
    // into 4 bytes gives "abc" and false.
    const size_t n = text.size() < dst.size() ? text.size() : dst.size() - 1;
    if (n != 0) {
        std::memcpy(dst.data(), text.data(), n);
    }
    dst[n] = '\0';
    return n == text.size();
}

// The longest result, "-2147483648", has 11 characters and fills the 12 bytes with its terminator.
int IntToDecimal(int value, char* text) { return std::snprintf(text, 12, "%d", value); }

int BytesEqual(const char* a, const char* b, int n)
{
    if (n <= 0) {
        return 1;
    }
    return std::memcmp(a, b, static_cast<size_t>(n)) == 0 ? 1 : 0;
}

const char* FindBytes(const char* data, const char* pattern, int patternLength, int dataLength)
{
    if (data == nullptr || pattern == nullptr || patternLength <= 0 || dataLength < patternLength) {
        return nullptr;
    }
    const size_t length = static_cast<size_t>(patternLength);
    // The check above keeps this difference from going negative; with equal lengths last is 0 and
    // one position is tried.
    const size_t last = static_cast<size_t>(dataLength - patternLength);
    for (size_t i = 0; i <= last; ++i) {
        if (data[i] == pattern[0] && std::memcmp(data + i, pattern, length) == 0) {
            return data + i;
        }
    }
    return nullptr;
}

uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 255;
}

uint8_t* SwapBytes32(uint8_t* data, unsigned a, unsigned b)
{
    // Multiplied in 64 bits, since a product such as 65536 x 65536 would wrap to 0 in 32 bits.
    const uint64_t total = static_cast<uint64_t>(a) * b;
    uint64_t i = 0;
    for (; i + 4 <= total; i += 4) {
        uint8_t* p = data + i;
        const uint8_t b0 = p[0];
        const uint8_t b1 = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = b1;
        p[3] = b0;
    }
    // A short last group (never in the callers, whose sizes are multiples
    // of 4) stays as it is: there is no fourth byte to swap with.
    return data;
}

void* ReverseBytes(void* data, unsigned n)
{
    auto* bytes = static_cast<uint8_t*>(data);
    // j stays one past the partner byte, so n = 0 never forms index -1. For n = 5 the swaps are 0
    // with 4 and 1 with 3; the middle byte stays.
    for (unsigned i = 0, j = n; i + 1 < j; ++i, --j) {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[j - 1];
        bytes[j - 1] = t;
    }
    return data;
}

void AnsiToUtf8(const char* ansi, std::span<char> utf8)
{
    if (utf8.empty()) {
        return;
    }
    const size_t length = ansi == nullptr ? 0 : strnlen(ansi, 255);
    const std::string converted = vbp::Cp1252ToUtf8(std::string_view(ansi == nullptr ? "" : ansi, length));
    // Cut at a character boundary: never leave half a UTF-8 sequence.
    size_t n = converted.size() < utf8.size() ? converted.size() : utf8.size() - 1;
    // A byte of the form 10xxxxxx at the cut means a sequence would be split. With C3 A9 and a
    // 2-byte buffer, n starts at 1, finds A9 and drops to 0, leaving an empty text.
    while (n > 0 && n < converted.size() && (static_cast<unsigned char>(converted[n]) & 0xC0) == 0x80) {
        --n;
    }
    CopyBounded(utf8, std::string_view(converted).substr(0, n));
}

void GetHostFolder(std::span<char> out) { CopyBounded(out, vbp::HostProgramFolder()); }

int GetDriveAndDir(std::string_view path, std::span<char> out)
{
    const size_t cut = path.find_last_of("/\\");
    CopyBounded(out, cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut + 1));
    return 0;
}

SplitPathParts SplitPath(std::string_view path)
{
    SplitPathParts parts;
    const size_t cut = path.find_last_of("/\\");
    std::string_view file = path;
    if (cut != std::string_view::npos) {
        parts.dir = std::string(path.substr(0, cut + 1));
        file = path.substr(cut + 1);
    }
    // Searched in the file part only, so a dot in a folder name is not taken for an extension.
    // "a.tar.gz" gives "a.tar" and ".gz"; ".cfg" gives an empty name and ".cfg".
    const size_t dot = file.find_last_of('.');
    if (dot == std::string_view::npos) {
        parts.name = std::string(file);
    } else {
        parts.name = std::string(file.substr(0, dot));
        parts.ext = std::string(file.substr(dot));
    }
    return parts;
}

void FormatLocalTime(std::span<char> out)
{
    if (out.empty()) {
        return;
    }
    const vbp::LocalTime now = vbp::CurrentLocalTime();
    std::snprintf(out.data(), out.size(), "%d/%d/%d, %d:%d:%d", now.year, now.month, now.day, now.hour, now.minute,
                  now.second);
}

unsigned GetUiLanguage() { return vbp::ThreadUiLanguage() & 0x3FFu; }
