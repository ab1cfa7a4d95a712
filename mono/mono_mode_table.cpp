/*
 * Finds the row of a text table that fits the current print job and copies its ids and names into
 * the colour engine; it also writes such tables. One text cursor reads in a fixed order: the
 * version line, one skipped line, the column header, then forward past the rows to the name lists
 * and back to the rows. The detour is needed because rows hold names, and a name becomes a number
 * only through its place in those lists. Column positions, lists and the current row's values
 * share one work record inside the engine.
 */
#include "mono/mono_mode_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/engine_status.h"

namespace {

using eng_status::kBadData;
using eng_status::kOk;

// Counts characters before blanks are collapsed, with a comment as one: 1023 fit, the 1024th makes
// ReadLine fail.
constexpr std::size_t kLogicalLineChars = 1023;
constexpr std::int32_t kMinVersion = 500;

bool IsBreak(std::uint8_t b) { return b == '\r' || b == '\n'; }

// Cursor into the table text. The text ends at the chunk's end or at its
// first zero or 0x1A byte, whichever comes first.
class ModeTableText {
public:
    // Keeps a view, not a copy, so the chunk's bytes must outlive this object. Without an end byte
    // the whole chunk is text.
    explicit ModeTableText(std::span<const std::uint8_t> chunk)
    {
        const auto end = std::find_if(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b == 0 || b == 0x1A; });
        text_ = chunk.first(static_cast<std::size_t>(end - chunk.begin()));
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Position() const { return pos_; }
    // The clamp keeps pos_ within the text; otherwise the size subtraction in FindEndMark would
    // wrap.
    void Seek(std::size_t pos) { pos_ = std::min(pos, text_.size()); }

    // The next logical line into line_: false when it is longer than the
    // line buffer. At the end of the text the line is empty.
    bool ReadLine()
    {
        length_ = 0;
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        while (pos_ < text_.size() && !IsBreak(text_[pos_])) {
            const std::uint8_t b = text_[pos_++];
            if (b == '@') {
                // A comment is one blank; the logical line goes on with the
                // next physical line.
                if (!Put(' ')) return false;
                while (pos_ < text_.size() && !IsBreak(text_[pos_])) ++pos_;
                while (pos_ < text_.size() && IsBreak(text_[pos_])) ++pos_;
                // Going on without ending the line is what joins the two: "5 @ note" followed by
                // "7" reads as "5 7".
                continue;
            }
            if (!Put(b == '\t' ? ' ' : static_cast<char>(b))) return false;
        }
        while (pos_ < text_.size() && IsBreak(text_[pos_])) ++pos_;
        // The breaks were skipped as one run, so AtEnd turns true right after the last line even
        // when several breaks follow it.
        CollapseBlanks();
        return true;
    }
    // The view points into line_, which the next ReadLine overwrites.
    std::string_view Line() const { return {line_, length_}; }

    void SkipLine()
    {
        while (pos_ < text_.size() && !IsBreak(text_[pos_])) ++pos_;
        while (pos_ < text_.size() && IsBreak(text_[pos_])) ++pos_;
    }

    // Moves to the next "//" from the cursor on; false when there is none.
    bool FindEndMark()
    {
        // The search sees raw bytes, so a "//" inside an @ comment counts too. The cursor stops on
        // the mark itself; the caller skips the rest of that line.
        const std::string_view rest(reinterpret_cast<const char*>(text_.data()) + pos_, text_.size() - pos_);
        const std::size_t at = rest.find("//");
        if (at == std::string_view::npos) return false;
        pos_ += at;
        return true;
    }

private:
    bool Put(char c)
    {
        if (length_ >= kLogicalLineChars) return false;
        line_[length_++] = c;
        return true;
    }
    // Runs of blanks become one blank; one trailing blank is dropped.
    void CollapseBlanks()
    {
        // Compacts in place: out never runs ahead of i, so no unread character is overwritten. One
        // blank can stay at the front when the line opens with a comment; Words skips it.
        std::size_t out = 0;
        for (std::size_t i = 0; i < length_; ++i) {
            if (line_[i] == ' ' && out > 0 && line_[out - 1] == ' ') continue;
            line_[out++] = line_[i];
        }
        if (out > 0 && line_[out - 1] == ' ') --out;
        length_ = out;
    }

    std::span<const std::uint8_t> text_;
    std::size_t pos_ = 0;
    char line_[kLogicalLineChars + 1] = {};
    std::size_t length_ = 0;
};

// Blank-separated words of a collapsed line, one at a time.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}
    // Splitting at blanks is enough because ReadLine has turned tabs into blanks. A returned word
    // has at least one character, so callers may read word[0].
    bool Next(std::string_view& word)
    {
        while (!rest_.empty() && rest_[0] == ' ') rest_.remove_prefix(1);
        if (rest_.empty()) return false;
        const std::size_t end = std::min(rest_.find(' '), rest_.size());
        word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return true;
    }

private:
    std::string_view rest_;
};

// An optional sign and decimal digits up to the first other character; no
// digits read as 0. false when the value does not fit 32 bits.
bool Decimal(std::string_view s, std::int32_t& out)
{
    // "12ab" gives 12; an empty string or a lone "-" gives 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // One above INT32_MAX passes here so that "-2147483648" can still be negated into range;
        // "2147483648" falls to the test after the loop. Testing after each digit also keeps v
        // from overflowing on long digit strings.
        if (v > static_cast<std::int64_t>(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool CopyName(std::string_view word, char* out, std::size_t room)
{
    // The terminator needs a place too: a room of 32 takes names of up to 31 characters. Longer
    // names are refused, not cut.
    if (word.size() >= room) return false;
    std::memcpy(out, word.data(), word.size());
    out[word.size()] = '\0';
    return true;
}

// Lines without "//" are passed over. "TABLE //500 grey" gives 500, but in "// 500" a blank
// follows the mark, so the number is empty, reads as 0 and fails the minimum.
int MonoReadModeVersion(ModeTableText& text, std::int32_t& version)
{
    while (!text.AtEnd()) {
        if (!text.ReadLine()) return kBadData;
        const std::string_view line = text.Line();
        const std::size_t at = line.find("//");
        if (at == std::string_view::npos) continue;
        std::string_view number = line.substr(at + 2);
        number = number.substr(0, std::min(number.find(' '), number.size()));
        if (!Decimal(number, version)) return kBadData;
        return version >= kMinVersion ? kOk : kBadData;
    }
    return kBadData;
}

// Turns the header line into column positions counted from 0. An absent heading leaves -1, which
// no cell position equals, so its value is not taken from the rows. Unknown headings still use up
// a position.
int MonoReadModeColumns(ModeTableText& text, MonoModeTableWork& w)
{
    if (text.AtEnd() || !text.ReadLine()) return kBadData;
    std::int32_t* const all[] = {&w.colInk,     &w.colSmb,     &w.colHalftone, &w.colMedia,  &w.colResX, &w.colResY,
                                 &w.colDocType, &w.colSubType, &w.colOutBit,   &w.colInkSet, &w.colLacet};
    for (std::int32_t* c : all) *c = -1;
    // This column has a default instead: without its heading, the first column is taken.
    w.colCmm = 0;
    struct Known {
        std::string_view name;
        std::int32_t* column;
    };
    const Known known[] = {{"CMM-ID", &w.colCmm},      {"INK-ID", &w.colInk},        {"SMB-ID", &w.colSmb},
                           {"cSMB-ID", &w.colSmb},     {"Halftone", &w.colHalftone}, {"media", &w.colMedia},
                           {"H-RES", &w.colResX},      {"V-RES", &w.colResY},        {"DocType", &w.colDocType},
                           {"subType", &w.colSubType}, {"OUT_BIT", &w.colOutBit},    {"ink_set", &w.colInkSet},
                           {"Lacet", &w.colLacet}};
    Words words(text.Line());
    std::string_view word;
    for (std::int32_t position = 0; words.Next(word); ++position) {
        for (const Known& k : known) {
            // There is no early exit, so a repeated heading ends at its last position, as do
            // SMB-ID and cSMB-ID, which share one column.
            if (word == k.name) *k.column = position;
        }
    }
    // Beyond column 0 the ink set must directly follow OUT_BIT: with OUT_BIT in column 7 only 8
    // passes. Without OUT_BIT the sum is 0 and the ink set is refused.
    if (w.colInkSet > 0 && w.colInkSet != w.colOutBit + 1) return kBadData;
    return kOk;
}

// One name line into a list of 32-character entries.
int ReadNames(std::string_view line, char (*names)[kMonoModeNameChars], int capacity, std::int32_t& count,
              std::int32_t* base)
{
    count = 0;
    Words words(line);
    std::string_view word;
    bool named = false;
    while (words.Next(word)) {
        // Numbers set the base only until the first name; after that, or with a null base, a word
        // starting with a digit is a name. "100 Plain Photo" gives base 100 and two names, so
        // Photo in a row becomes 101.
        if (base != nullptr && !named && word[0] >= '0' && word[0] <= '9') {
            if (!Decimal(word, *base)) return kBadData;
            continue;
        }
        named = true;
        if (count >= capacity || !CopyName(word, names[count], kMonoModeNameChars)) return kBadData;
        ++count;
    }
    return kOk;
}

// Expects the cursor after the header and leaves it behind the rows, so the caller has to save and
// restore the position. A missing list line reads as empty and gives an empty list, in which no
// name of a row is found.
int MonoReadModeVocabulary(ModeTableText& text, MonoModeTableWork& w)
{
    if (!text.FindEndMark()) return kBadData;
    text.SkipLine();
    w.mediaBase = 0;
    if (!text.ReadLine()) return kBadData;
    if (ReadNames(text.Line(), w.halftoneNames, kMonoModeShortList, w.halftoneCount, nullptr) != kOk) {
        return kBadData;
    }
    if (!text.ReadLine()) return kBadData;
    if (ReadNames(text.Line(), w.mediaNames, kMonoModeMediaList, w.mediaCount, &w.mediaBase) != kOk) {
        return kBadData;
    }
    if (!text.ReadLine()) return kBadData;
    return ReadNames(text.Line(), w.docTypeNames, kMonoModeShortList, w.docTypeCount, nullptr);
}

// Index of word in a name list, or -1.
std::int32_t FindName(std::string_view word, const char (*names)[kMonoModeNameChars], std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (word == names[i]) return i;
    }
    return -1;
}

// Each cell is offered to every column test, so two columns at one position both get the word. A
// name that is not in its list fails the whole table, not just this row.
int MonoParseModeRow(std::string_view line, MonoModeTableWork& w)
{
    struct DecimalColumn {
        std::int32_t column;
        std::int32_t* value;
    };
    const DecimalColumn decimals[] = {{w.colCmm, &w.cmmId},    {w.colInk, &w.inkId}, {w.colSmb, &w.smbId},
                                      {w.colResX, &w.resX},    {w.colResY, &w.resY}, {w.colSubType, &w.subType},
                                      {w.colOutBit, &w.outBit}};
    // An ink set in column 0 stands for no name: it is emptied here, and the cell test below wants
    // a position above 0.
    if (w.colInkSet == 0) w.inkSet[0] = '\0';
    Words words(line);
    std::string_view word;
    for (std::int32_t position = 0; words.Next(word); ++position) {
        for (const DecimalColumn& d : decimals) {
            if (position == d.column && !Decimal(word, *d.value)) return kBadData;
        }
        if (position == w.colHalftone) {
            w.halftone = FindName(word, w.halftoneNames, w.halftoneCount);
            if (w.halftone < 0) return kBadData;
        }
        if (position == w.colMedia) {
            const std::int32_t index = FindName(word, w.mediaNames, w.mediaCount);
            if (index < 0) return kBadData;
            w.media = w.mediaBase + index;
        }
        if (position == w.colDocType) {
            w.docType = FindName(word, w.docTypeNames, w.docTypeCount);
            if (w.docType < 0) return kBadData;
        }
        if (position == w.colInkSet && w.colInkSet > 0 && !CopyName(word, w.inkSet, kMonoNameChars)) {
            return kBadData;
        }
        if (position == w.colLacet && !CopyName(word, w.lacet, kMonoNameChars)) return kBadData;
    }
    return kOk;
}

// Returns -1 when any of the seven job keys differs. On a match the engine's fields are set before
// the caller judges the CMM-ID, so a later match overwrites them if this one is not positive.
std::int32_t MonoMatchModeRow(const MonoModeTableWork& w, MonoColorEngine& e)
{
    const MonoBandFormat& f = e.format;
    if (w.halftone != f.method || w.docType != e.docTypeKey || w.media != e.mediaKey || w.subType != e.subTypeKey ||
        w.resX != f.resolutionX || w.resY != f.resolutionY || w.outBit != f.dotBits) {
        return -1;
    }
    e.cmmId = w.cmmId;
    e.inkId = w.inkId;
    e.smbId = w.smbId;
    // The length is that of the engine's array, so the work record's array must be at least as
    // long; the same holds for the next copy.
    std::memcpy(e.inkSetName, w.inkSet, sizeof e.inkSetName);
    std::memcpy(e.lacetName, w.lacet, sizeof e.lacetName);
    return w.cmmId;
}

}  // namespace

int MonoReadModeTable(std::span<const std::uint8_t> chunk, MonoColorEngine& engine)
{
    MonoModeTableWork& w = engine.modeTable;
    w = MonoModeTableWork{};
    ModeTableText text(chunk);
    if (const int status = MonoReadModeVersion(text, engine.tableVersion); status != kOk) return status;
    // The cursor already stands behind the version line, so this drops one whole physical line.
    // MonoWriteModeTable puts its comment there; without such a line the column header would be
    // lost.
    text.SkipLine();
    if (const int status = MonoReadModeColumns(text, w); status != kOk) return status;
    const std::size_t rowsAt = text.Position();
    if (const int status = MonoReadModeVocabulary(text, w); status != kOk) return status;
    text.Seek(rowsAt);
    while (!text.AtEnd()) {
        if (!text.ReadLine()) return kBadData;
        const std::string_view line = text.Line();
        // Reaching the end mark means that no row was accepted.
        if (line.find("//") != std::string_view::npos) return kBadData;
        if (const int status = MonoParseModeRow(line, w); status != kOk) return status;
        // The first match with a positive CMM-ID ends the search; rows after it are not parsed.
        if (MonoMatchModeRow(w, engine) > 0) return kOk;
    }
    return kBadData;
}

// ---------------------------------------------------------------------------

std::vector<std::uint8_t> MonoWriteModeTable(const MonoModeTableSpec& layout)
{
    // Words must not be empty or contain blanks: the reader would drop an empty cell and shift the
    // following ones left, and would split "a b" into two cells.
    auto join = [](const std::vector<std::string>& words) {
        std::string line;
        for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
        return line;
    };
    std::string t = "MONOCHROME MODE TABLE //" + std::to_string(layout.version) + " grey to eight inks\r\n";
    t += "@ one row a print mode; the three lines after the end mark name the lists\r\n";
    t += join(layout.columns) + "\r\n";
    for (const std::vector<std::string>& row : layout.rows) t += join(row) + "\r\n";
    t += "// end of rows\r\n";
    t += join(layout.halftoneNames) + "\r\n";
    // The base comes first because the reader takes leading numbers as the base. A first media
    // name that starts with a digit would be read that way too.
    t += (layout.mediaBase.empty() ? "" : layout.mediaBase + " ") + join(layout.mediaNames) + "\r\n";
    t += join(layout.docTypeNames) + "\r\n";
    return {t.begin(), t.end()};
}
