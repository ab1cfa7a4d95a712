#pragma once
// Quoted-string tables ("STR\STR00000.bin" with the table number over its
// zeros, and the language text files "STR\<L>\STR00000"): text in which every
// string stands between double quotes, a doubled quote inside a string
// stands for one quote character, and everything outside the quotes is
// ignored. Strings are counted from 1.
//
// The reader and the writer of the format live here together.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class QuotedStringResult {
    Found,         // dst holds the string
    Missing,       // fewer strings than asked for
    Unterminated,  // an opening quote without its closing quote
    TooLong,       // the string does not fit dst (dst holds its start)
};

enum class QuotedStringMode {
    // String tables: a counter of appended pieces runs over the whole
    // search; beyond 512 pieces a doubled quote ends the string.
    Table,
    // Language text files: no piece counter.
    LangText,
};

// String k (from 1) of the table in data; dst receives it with its
// terminator. k of 0 answers Missing. dst must hold at least one byte.
QuotedStringResult FindQuotedString(std::span<const uint8_t> data, unsigned k, std::span<char> dst,
                                    QuotedStringMode mode = QuotedStringMode::Table);

// The text of a table holding these strings, one a line ("..." CR LF),
// quotes doubled.
std::string WriteQuotedStringTable(std::span<const std::string> strings);
// Writes the table to a file; throws std::runtime_error when it cannot.
void WriteQuotedStringTableFile(const std::filesystem::path& path, std::span<const std::string> strings);

// Seed inputs for the string-table fuzz target: well-formed tables and the
// edge cases of the format (doubled quotes, unterminated strings, no
// quotes, empty). Creates the folder when needed.
void WriteStringTableSeeds(const std::filesystem::path& folder);
