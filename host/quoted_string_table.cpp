/*
 * Decodes the k-th quoted string of a table and writes tables that decode back to the same
 * strings. FindQuotedString keeps nothing between calls: it walks from the start of the data,
 * decoding every string up to k into the same bounded buffer, so a call costs more as k grows. The
 * file writers store what WriteQuotedStringTable builds, apart from the seeds that are spelled out
 * by hand to break the format.
 */
#include "host/quoted_string_table.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Beyond this many appended pieces a doubled quote no longer continues a
// string (string tables only).
constexpr unsigned kMaxPieces = 512;

// dst filled from the front, never past its last byte, which is kept for
// the terminator.
class BoundedText {
public:
    // dst must not be empty: Clear writes its first byte at once, and Append relies on one byte
    // being kept for the terminator.
    explicit BoundedText(std::span<char> dst) : dst_(dst) { Clear(); }
    void Clear()
    {
        length_ = 0;
        overflow_ = false;
        dst_[0] = '\0';
    }
    void Append(const uint8_t* text, size_t n)
    {
        // length_ stays at or below size - 1, so this cannot wrap. With 5 characters in an 8-byte
        // dst room is 2: appending 4 copies 2 and sets overflow_, which then stays set until
        // Clear.
        const size_t room = dst_.size() - 1 - length_;
        const size_t take = n < room ? n : room;
        if (take != 0) {
            std::memcpy(dst_.data() + length_, text, take);
        }
        length_ += take;
        dst_[length_] = '\0';
        overflow_ = overflow_ || take < n;
    }
    bool overflow() const { return overflow_; }

private:
    std::span<char> dst_;
    size_t length_ = 0;
    bool overflow_ = false;
};

// Answers data.size() when no quote is left, which the callers test as "not found".
size_t FindQuote(std::span<const uint8_t> data, size_t from)
{
    for (size_t i = from; i < data.size(); ++i) {
        if (data[i] == '"') {
            return i;
        }
    }
    return data.size();
}

}  // namespace

QuotedStringResult FindQuotedString(std::span<const uint8_t> data, unsigned k, std::span<char> dst,
                                    QuotedStringMode mode)
{
    if (dst.empty()) {
        return QuotedStringResult::TooLong;
    }
    BoundedText text(dst);
    // Tested after text is built, so dst already holds an empty string when 0 is asked for.
    if (k == 0) {
        return QuotedStringResult::Missing;
    }
    // The text ends at its first zero byte, as a loaded file's appended zero
    // ends it.
    const void* zero = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
    if (zero != nullptr) {
        data = data.first(static_cast<size_t>(static_cast<const uint8_t*>(zero) - data.data()));
    }
    // Starts at 1 and is tested before each join, so a Table search joins 512 doubled quotes. At
    // the 513th the string ends on the first quote of the pair, and the second one opens the next
    // string.
    unsigned pieces = 1;
    size_t pos = 0;
    for (unsigned j = 1; j <= k; ++j) {
        // Clearing also resets the overflow mark, so a skipped string that is too long for dst
        // does not spoil the answer for string k.
        text.Clear();
        const size_t open = FindQuote(data, pos);
        if (open == data.size()) {
            return QuotedStringResult::Missing;
        }
        size_t close = FindQuote(data, open + 1);
        if (close == data.size()) {
            return QuotedStringResult::Unterminated;
        }
        text.Append(data.data() + open + 1, close - open - 1);
        // For "b""c" the first close is at 2 and a quote follows at 3: b, one quote and then c
        // from 4 are appended, and close moves to 5.
        while (close + 1 < data.size() && data[close + 1] == '"' &&
               (mode == QuotedStringMode::LangText || pieces <= kMaxPieces)) {
            ++pieces;
            static constexpr uint8_t kQuote = '"';
            text.Append(&kQuote, 1);
            const size_t next = FindQuote(data, close + 2);
            if (next == data.size()) {
                return QuotedStringResult::Unterminated;
            }
            text.Append(data.data() + close + 2, next - close - 2);
            close = next;
        }
        pos = close + 1;
    }
    return text.overflow() ? QuotedStringResult::TooLong : QuotedStringResult::Found;
}

std::string WriteQuotedStringTable(std::span<const std::string> strings)
{
    std::string out;
    for (const std::string& s : strings) {
        out += '"';
        for (const char c : s) {
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += "\"\r\n";
    }
    return out;
}

void WriteQuotedStringTableFile(const std::filesystem::path& path, std::span<const std::string> strings)
{
    const std::string text = WriteQuotedStringTable(strings);
    // Binary mode keeps the CR LF pairs as they were built on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test, so that a failure while the last buffered bytes are flushed is
    // caught too.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write string table " + path.string());
    }
}

void WriteStringTableSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const auto seed = [&](const char* name, const std::string& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write string-table seed " + (folder / name).string());
        }
    };
    const std::string plain[] = {"Vorne Lumo", "Second name", "Vozo000.bin"};
    const std::string quotes[] = {"a", "b\"c", "\"", ""};
    seed("plain.bin", WriteQuotedStringTable(plain));
    seed("quotes.bin", WriteQuotedStringTable(quotes));
    seed("comments.bin", "; media names\r\n\"Plain\" , \"Glossy\"\n# end\n");
    seed("unterminated.bin", "\"one\"\r\n\"two");
    seed("no_quotes.bin", "no strings in here\r\n");
    seed("empty.bin", "");
    // The explicit length of 7 keeps the bytes behind the zero, where the literal would otherwise
    // end.
    seed("embedded_zero.bin", std::string("\"a\"\0\"b\"", 7));
    // The 600 inner quotes are 300 doubled ones, so this string stays below the piece limit.
    seed("long.bin", "\"" + std::string(700, 'x') + "\"\r\n\"" + std::string(600, '"') + "\"");
}
