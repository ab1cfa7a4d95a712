/*
 * Reads the line form of the IcData text into a record and writes the same form. CcReadIcDataLines
 * clears the record, matches three fixed header lines and hands its line reader on to
 * CcParseIcDataBody, which expects the remaining sections in one fixed order. Of the colour
 * conversions and of the mode rows, the first that fits the query is taken and later ones are
 * passed over. All steps share the one reader, and each Next() overwrites the line the previous
 * one gave, so pieces of a line must be used or copied before moving on.
 */
#include "engine/ic_data_lines.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/engine_status.h"

namespace {

using eng_status::kBadData;
using eng_status::kOk;

constexpr std::size_t kLineChars = 127;  // the line buffer holds 128 bytes with the zero
constexpr int kMaxRefNumber = 20;
constexpr std::size_t kMaxNameChars = 19;

// 0x1A, the old DOS end-of-file character, ends the text just as a zero byte does.
bool EndsText(std::uint8_t b) { return b == 0 || b == 0x1A; }
bool EndsLine(std::uint8_t b) { return b == '\r' || b == '\n' || EndsText(b); }

// Cursor over the text; every read stays inside the chunk.
class IcLineReader {
public:
    explicit IcLineReader(std::span<const std::uint8_t> text) : text_(text) {}

    // The next line by the text rules into line_: its length, or -1 when it
    // does not fit the line buffer. An empty line is the end of the text.
    int Next()
    {
        length_ = 0;
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        // A run of blanks is held back until another character follows, so it shrinks to one space
        // and vanishes at the end of a line: "a \t b  " becomes "a b".
        bool pendingBlank = false;
        while (pos_ < text_.size() && !EndsLine(text_[pos_])) {
            const std::uint8_t b = text_[pos_++];
            if (b == ' ' || b == '\t') {
                pendingBlank = true;
                continue;
            }
            if (pendingBlank) {
                // On overflow the rest of the line stays unread, so the reader cannot be used to
                // resume at the next line; the callers stop at any answer of 0 or less.
                if (!Put(' ')) return -1;
                pendingBlank = false;
            }
            if (!Put(static_cast<char>(b))) return -1;
        }
        // A zero byte or 0x1A stays where it is, so every later line is empty.
        while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
        // Line ends are consumed as a run, so empty lines between two lines disappear. A line of
        // blanks alone still gives length 0 and counts as the end of the text.
        return static_cast<int>(length_);
    }
    // The view looks into the line buffer and holds good until the next call of Next().
    std::string_view Line() const { return {line_, length_}; }

private:
    bool Put(char c)
    {
        if (length_ >= kLineChars) return false;
        line_[length_++] = c;
        return true;
    }

    std::span<const std::uint8_t> text_;
    std::size_t pos_ = 0;
    char line_[kLineChars + 1] = {};
    std::size_t length_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A number of decimal digits only, within 32 bits.
bool ParseNumber(std::string_view s, std::int32_t& out)
{
    // Signs and blanks fail the digit test, so a parsed number is never negative; leading zeros
    // are accepted. On failure out keeps its old value.
    if (s.empty()) return false;
    std::int64_t v = 0;
    for (const char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v stays far from the 64-bit limit however long the text is.
        // 2147483647 passes, 2147483648 does not.
        if (v > INT32_MAX) return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

// "<name=value>": the value up to the first '>'.
bool NamedValue(std::string_view line, std::string_view name, std::string_view& value)
{
    // The '=' must follow the name directly, so "id" does not match a line starting "<id_row=".
    // The size test comes first and makes the index of the '=' valid.
    if (line.size() < name.size() + 2 || line[0] != '<' || line.substr(1, name.size()) != name ||
        line[name.size() + 1] != '=') {
        return false;
    }
    const std::string_view rest = line.substr(name.size() + 2);
    // From "<id=0:1-2>" the value is "0:1-2"; anything after the first '>' is ignored.
    const std::size_t end = rest.find('>');
    if (end == std::string_view::npos) return false;
    value = rest.substr(0, end);
    return true;
}

bool NamedNumber(std::string_view line, std::string_view name, std::int32_t& out)
{
    std::string_view value;
    return NamedValue(line, name, value) && ParseNumber(value, out);
}

// Splits s at sep; false when more than max pieces.
template <std::size_t N>
bool Split(std::string_view s, char sep, std::string_view (&pieces)[N], std::size_t& count)
{
    count = 0;
    while (true) {
        const std::size_t at = s.find(sep);
        // Tested before the write, so the array is never overrun. Empty pieces are kept: "3::4"
        // split at ':' gives "3", "" and "4", and an empty text gives one empty piece.
        if (count == N) return false;
        pieces[count++] = s.substr(0, at);
        if (at == std::string_view::npos) return true;
        s.remove_prefix(at + 1);
    }
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "r:v-v-...-v" of the id line at position row.
int ParseIdLine(std::string_view line, int row, int n, IcDataLineRecord& out)
{
    std::string_view value;
    if (!NamedValue(line, "id", value)) return kBadData;
    // The row is a single digit that must equal the line's position, so the id lines have to come
    // in order from 0 without gaps.
    if (value.size() < 2 || !IsDigit(value[0]) || value[1] != ':' || value[0] - '0' != row) return kBadData;
    std::string_view pieces[kIcMaxInks];
    std::size_t count = 0;
    // The count must match ink_num exactly. Split yields at least one piece, so an ink_num of 0
    // fails here.
    if (!Split(value.substr(2), '-', pieces, count) || static_cast<int>(count) != n) return kBadData;
    for (std::size_t k = 0; k < count; ++k) {
        if (!ParseNumber(pieces[k], out.idRows[row][k])) return kBadData;
    }
    return kOk;
}

// The references "a,b" or "a" of a chosen color_cnv line.
int ParseRefs(std::string_view refs, int n, IcDataLineRecord& out)
{
    std::string_view pieces[kIcMaxInks];
    std::size_t count = 0;
    if (!Split(refs, ':', pieces, count) || static_cast<int>(count) != n) return kBadData;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t comma = pieces[k].find(',');
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (!ParseNumber(pieces[k].substr(0, comma), a)) return kBadData;
        // A lone number serves as both references: "5" gives 5 and 5, "5,7" gives 5 and 7. A
        // second comma fails, because "7,9" is not a number.
        if (comma == std::string_view::npos) {
            b = a;
        } else if (!ParseNumber(pieces[k].substr(comma + 1), b)) {
            return kBadData;
        }
        if (a > kMaxRefNumber || b > kMaxRefNumber) return kBadData;
        out.firstRefs[k] = a;
        out.secondRefs[k] = b;
    }
    return kOk;
}

// One color_cnv line while none is chosen: 0 with chosen set when it fits
// the query, 0 when skipped, 768 when malformed.
int ReadColourCnv(std::string_view line, const IcDataLineQuery& query, int n, IcDataLineRecord& out, bool& chosen)
{
    std::string_view value;
    if (!NamedValue(line, "color_cnv", value)) return kBadData;
    if (value.size() < 2 || !IsDigit(value[0]) || value[1] != ':') return kBadData;
    const int digit = value[0] - '0';
    // Lines for another ink-set type are skipped before the name and references are looked at, so
    // errors in that part go unreported.
    if (digit != query.inkSetType) return kOk;
    std::string_view rest = value.substr(2);
    std::string_view name;
    // Two forms are accepted: "1::3:4" has no name and references "3:4", while "1:abc::3:4" has
    // the name "abc" and the same references.
    if (!rest.empty() && rest[0] == ':') {
        rest.remove_prefix(1);
    } else {
        const std::size_t sep = rest.find("::");
        if (sep == std::string_view::npos) return kBadData;
        name = rest.substr(0, sep);
        rest.remove_prefix(sep + 2);
        if (name.empty() || name.size() > kMaxNameChars || !IsLetter(name[0])) return kBadData;
        for (const char c : name) {
            if (!IsLetter(c) && !IsDigit(c) && c != '_') return kBadData;
        }
    }
    const std::string_view wanted = query.name != nullptr ? std::string_view(query.name) : std::string_view();
    // A line without a name fits any query, and a query without a name fits any line of its type.
    // Otherwise the names must be equal, case included.
    if (!name.empty() && !wanted.empty() && name != wanted) return kOk;
    // References are parsed once the line is known to fit; the name and digit are stored only if
    // they are valid.
    if (const int status = ParseRefs(rest, n, out); status != kOk) return status;
    std::copy(name.begin(), name.end(), out.name);
    out.name[name.size()] = '\0';
    out.inkSetDigit = digit;
    chosen = true;
    return kOk;
}

bool ResolutionToken(std::string_view token, std::int32_t& out)
{
    if (token == "*") {
        out = kIcAbsent;
        return true;
    }
    return ParseNumber(token, out);
}

bool Fits(std::int32_t value, std::int32_t resolution) { return value == kIcAbsent || value == resolution; }

// The fields of a chosen mode row after h, v: kind, letters and numbers, "&".
int ParseModeFields(std::span<const std::string_view> tokens, IcDataLineRecord& out)
{
    if (tokens.empty()) return kBadData;
    enum Field { kLetter, kNumber };
    // The order of fields each kind expects after its name. A letter opens a group and the numbers
    // after it belong to that group.
    static constexpr Field kSingle[] = {kLetter, kNumber};
    static constexpr Field kDual[] = {kLetter, kNumber, kLetter, kNumber, kLetter, kNumber};
    static constexpr Field kSmbRate[] = {kLetter, kNumber, kNumber, kNumber, kNumber};
    std::span<const Field> fields;
    const std::string_view kind = tokens[0];
    if (kind == "single") {
        out.modeKind = kIcModeSingle;
        fields = kSingle;
    } else if (kind == "dual") {
        out.modeKind = kIcModeDual;
        fields = kDual;
    } else if (kind == "smbrate") {
        out.modeKind = kIcModeSmbRate;
        fields = kSmbRate;
    } else {
        return kBadData;
    }
    // Field targets: dual spreads its pairs over the three groups.
    std::size_t t = 1;
    int group = 0;
    int number = 0;
    // Fields may stop early at "&" or at the end of the row; those not given keep kIcAbsent. "dual
    // a 1 m 2 n 3" fills groups 0, 1 and 2 with one letter and one number each.
    for (std::size_t f = 0; f < fields.size() && t < tokens.size() && tokens[t] != "&"; ++f, ++t) {
        const std::string_view token = tokens[t];
        if (fields[f] == kLetter) {
            // The first letter belongs to group 0, so only later letters move on, and the numbers
            // start again at 0.
            if (f > 0) {
                ++group;
                number = 0;
            }
            if (token.empty() || (token[0] != 'a' && token[0] != 'm' && token[0] != 'n')) return kBadData;
            out.modeGroups[group].letter = token[0];
        } else {
            if (number >= 4 || !ParseNumber(token, out.modeGroups[group].numbers[number])) return kBadData;
            ++number;
        }
    }
    // The "&" is optional but must be the last token. A surplus field, as in "single a 3 4 &",
    // leaves tokens over and is refused.
    if (t < tokens.size() && tokens[t] == "&") ++t;
    return t == tokens.size() ? kOk : kBadData;
}

void ClearRecord(IcDataLineRecord& out)
{
    // Zeroes the whole record first, then marks as kIcAbsent the fields where 0 could pass for a
    // value that was read. The flag is 1 until the version line has been accepted.
    out = IcDataLineRecord{};
    out.versionFlag = 1;
    out.inkSetDigit = kIcAbsent;
    std::fill(std::begin(out.firstRefs), std::end(out.firstRefs), kIcAbsent);
    std::fill(std::begin(out.secondRefs), std::end(out.secondRefs), kIcAbsent);
    out.modeH = out.modeV = kIcAbsent;
    for (IcModeGroup& g : out.modeGroups) {
        g.letter = kIcAbsent;
        std::fill(std::begin(g.numbers), std::end(g.numbers), kIcAbsent);
    }
    out.modeKind = kIcModeNone;
}

int CcParseIcDataBody(IcLineReader& in, const IcDataLineQuery& query, IcDataLineRecord& out)
{
    // An empty line and one too long for the buffer both count as no line, which the callers below
    // turn into kBadData.
    auto next = [&in]() { return in.Next() > 0; };
    // The upper bound matters beyond this line: inkNum sets how many entries per row are filled in
    // the id and reference arrays.
    if (!next() || !NamedNumber(in.Line(), "ink_num", out.inkNum) || out.inkNum > kIcMaxInks) return kBadData;
    if (!next() || !NamedNumber(in.Line(), "id_row", out.rowCount)) return kBadData;
    // More rows than the record can hold ends the parse with kOk. Only inkNum and rowCount are
    // filled then; inkSetDigit and modeKind still hold their cleared values.
    if (out.rowCount > kIcMaxIdRows) return kOk;
    for (int r = 0; r < out.rowCount; ++r) {
        if (!next()) return kBadData;
        if (const int status = ParseIdLine(in.Line(), r, out.inkNum, out); status != kOk) return status;
    }

    bool chosen = false;
    if (!next()) return kBadData;
    while (StartsWith(in.Line(), "<color_cnv=")) {
        // Once a conversion is chosen, further color_cnv lines are passed over without being
        // parsed.
        if (!chosen) {
            if (const int status = ReadColourCnv(in.Line(), query, out.inkNum, out, chosen); status != kOk) {
                return status;
            }
        }
        if (!next()) return kBadData;
    }
    if (!chosen) return kBadData;

    // The targets and the names below are paired by index, and the text must give them in this
    // order. The spelling "limmt" is part of the format: the writer emits it too.
    std::int32_t* const defaults[] = {&out.defaultIdStep, &out.defaultIdLowestValue, &out.defaultRankLowerLimit,
                                      &out.defaultRankUpperLimit, &out.defaultNcRange};
    static constexpr std::string_view kDefaultNames[] = {"default_id_step", "default_id_lowest_value",
                                                         "default_rank_lower_limmt", "default_rank_upper_limmt",
                                                         "default_nc_range"};
    for (std::size_t k = 0; k < std::size(defaults); ++k) {
        // The loop over color_cnv lines stopped on the first default line, so that one is already
        // in the reader and must not be fetched again.
        if (k > 0 && !next()) return kBadData;
        if (!NamedNumber(in.Line(), kDefaultNames[k], *defaults[k])) return kBadData;
    }
    if (!next() || in.Line() != "<mode>") return kBadData;

    bool rowChosen = false;
    while (true) {
        if (!next()) return kBadData;
        const std::string_view line = in.Line();
        if (line == "</mode>") break;
        // After a row is chosen the loop goes on only to find "</mode>".
        if (rowChosen) continue;
        std::string_view tokens[kLineChars];
        std::size_t count = 0;
        // The result can be ignored: blanks are already single, so 127 characters hold at most 64
        // tokens and the array cannot fill up.
        Split(line, ' ', tokens, count);  // at most one token per two characters
        std::int32_t h = 0;
        std::int32_t v = 0;
        // Both resolutions must be valid even in rows that do not fit; the kind and its fields are
        // parsed for the fitting row alone.
        if (count < 2 || !ResolutionToken(tokens[0], h) || !ResolutionToken(tokens[1], v)) return kBadData;
        if (!Fits(h, query.resolutionX) || !Fits(v, query.resolutionY)) continue;
        out.modeH = h;
        out.modeV = v;
        if (const int status = ParseModeFields(std::span(tokens + 2, count - 2), out); status != kOk) {
            return status;
        }
        rowChosen = true;
    }
    if (!rowChosen) return kBadData;
    return next() && in.Line() == "</ic_data>" ? kOk : kBadData;
}

}  // namespace

int CcReadIcDataLines(std::span<const std::uint8_t> chunk, const IcDataLineQuery& query, IcDataLineRecord& out)
{
    ClearRecord(out);
    IcLineReader in(chunk);
    if (in.Next() <= 0 || in.Line() != "zzzz") return kBadData;
    if (in.Next() <= 0 || in.Line() != "<ic_data>") return kBadData;
    if (in.Next() <= 0 || in.Line() != "<version=\"10_03\">") return kBadData;
    // Cleared as soon as the version line matches, so it stays 0 even when the body is then
    // refused.
    out.versionFlag = 0;
    return CcParseIcDataBody(in, query, out);
}

// ---------------------------------------------------------------------------

std::vector<std::uint8_t> CcWriteIcDataLines(const IcDataLineSpec& layout)
{
    std::string t = "zzzz\r\n<ic_data>\r\n<version=\"10_03\">\r\n";
    auto number = [](int v) { return std::to_string(v); };
    t += "<ink_num=" + number(layout.inkNum) + ">\r\n";
    // A count of 0 or more replaces the real number of rows, so a text can declare a different
    // count than it carries.
    const int rows = layout.idRowCount >= 0 ? layout.idRowCount : static_cast<int>(layout.idRows.size());
    t += "<id_row=" + number(rows) + ">\r\n";
    for (std::size_t r = 0; r < layout.idRows.size(); ++r) {
        t += "<id=" + number(static_cast<int>(r)) + ":";
        for (std::size_t k = 0; k < layout.idRows[r].size(); ++k) {
            if (k > 0) t += "-";
            t += number(layout.idRows[r][k]);
        }
        t += ">\r\n";
    }
    for (const IcDataLineColourCnv& c : layout.colourCnv) {
        // With the colon after the digit this gives "1::" for no name and "1:abc::" for a name,
        // the two forms ReadColourCnv tells apart.
        t += "<color_cnv=" + number(c.inkSetDigit) + ":" + c.name + (c.name.empty() ? ":" : "::");
        for (std::size_t k = 0; k < c.refs.size(); ++k) {
            const auto [a, b] = c.refs[k];
            if (k > 0) t += ":";
            t += number(a);
            // An equal second reference is left out, since ParseRefs fills it in from the first.
            if (b != a) t += "," + number(b);
        }
        t += ">\r\n";
    }
    t += "<default_id_step=" + number(layout.defaultIdStep) + ">\r\n";
    t += "<default_id_lowest_value=" + number(layout.defaultIdLowestValue) + ">\r\n";
    t += "<default_rank_lower_limmt=" + number(layout.defaultRankLowerLimit) + ">\r\n";
    t += "<default_rank_upper_limmt=" + number(layout.defaultRankUpperLimit) + ">\r\n";
    t += "<default_nc_range=" + number(layout.defaultNcRange) + ">\r\n";
    t += "<mode>\r\n";
    for (const IcDataLineModeRow& row : layout.modeRows) {
        // A row comes out as "* * single a 3 &"; the fields are written as given, without checking
        // them against the kind.
        t += row.h + " " + row.v + " " + row.kind;
        for (const std::string& f : row.fields) t += " " + f;
        t += " &\r\n";
    }
    t += "</mode>\r\n</ic_data>\r\n";
    return {t.begin(), t.end()};
}
