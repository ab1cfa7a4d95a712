// Head-ID rank compensation: the printer record, the ink map, the head-ID
// reference (raw or IcData text), the merge of head rows, the ranked dot
// table, the rank curves and their application; and the writers of these
// formats.
#include "engine/head_id_compensation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/colour_lut_files.h"
#include "engine/dot_tables.h"
#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"
#include "engine/print_mode_table.h"

namespace {

using namespace eng_status;

// Closes a group in both the printer record and the ink map, so neither an ID nor a channel value
// can be 254.
constexpr uint8_t kGroupEnd = 254;
constexpr uint8_t kRecordEnd = 255;
// Marks an unused half of a merge pair and the end of the pair list. It cannot clash with a
// position, because ReadColourConversion accepts positions up to 19.
constexpr uint8_t kNoPosition = 255;
// From this table version on, the engine supplies the rank curve id itself; below it,
// StepReference asks for the print-mode table again to find the id.
constexpr int32_t kModernTable = 500;

// Default rank parameters of a raw reference by its kind byte.
RankParams RawDefaults(int kind)
{
    if (kind == 2) return {1, 0, 32, 36, 0};
    if (kind == 3) return {1, 0, 25, 50, 0};
    return {2, 3, 30, 20, 0};
}

// The outer max lets the lower bound win if the bounds are crossed, which values from the text can
// bring about; std::clamp would be undefined in that case.
int32_t ClampRank(int32_t rank, const RankParams& p) { return std::max(std::min(rank, p.upper), p.lower); }

// ---------------------------------------------------------------------------
// IcData text.

bool IsSpace(uint8_t c) { return c <= 32; }
bool NameStart(uint8_t c) { return c >= 'A'; }
// The excluded range from ':' to 'A' contains '=' and '>', the two characters that end an element
// name in a tag. Digits and '_' are accepted after the first character.
bool NameChar(uint8_t c) { return !(c <= '/' || (c >= ':' && c <= 'A')); }

// A bounded cursor over text.
struct Cursor {
    // The cursor is a view and owns nothing, so the text must outlive it. Copies move
    // independently, which lets the element readers take one by value without disturbing the
    // caller's position.
    std::span<const uint8_t> t;
    size_t at = 0;
    bool End() const { return at >= t.size(); }
    uint8_t Peek() const { return End() ? 0 : t[at]; }
    void SkipSpace()
    {
        while (!End() && IsSpace(t[at])) ++at;
    }
    // Moves forward on a full match and stays put otherwise, so callers can try one alternative
    // after another at the same place.
    bool Take(std::string_view s)
    {
        // Taking the smaller of the position and the size keeps the unsigned subtraction from
        // wrapping around.
        if (t.size() - std::min(at, t.size()) < s.size()) return false;
        if (std::memcmp(t.data() + at, s.data(), s.size()) != 0) return false;
        at += s.size();
        return true;
    }
    bool Looking(std::string_view s) const
    {
        return t.size() - std::min(at, t.size()) >= s.size() && std::memcmp(t.data() + at, s.data(), s.size()) == 0;
    }
    // A decimal digit run of 1 to 10 digits.
    bool Number(int64_t& v)
    {
        size_t n = 0;
        v = 0;
        while (!End() && t[at] >= '0' && t[at] <= '9') {
            // The eleventh digit fails the read. Ten digits reach 9999999999 at most, which fits
            // 64 bits, so the sum below cannot overflow; callers that need 32 bits check the range
            // themselves.
            if (++n > 10) return false;
            v = v * 10 + (t[at++] - '0');
        }
        return n > 0;
    }
    bool Name(std::string& out, size_t limit)
    {
        out.clear();
        if (End() || !NameStart(t[at])) return false;
        out.push_back(static_cast<char>(t[at++]));
        while (!End() && NameChar(t[at])) {
            // A name longer than the limit is an error and is not cut short.
            if (out.size() >= limit) return false;
            out.push_back(static_cast<char>(t[at++]));
        }
        return true;
    }
};

// What the text says, before the references are worked out.
struct IcDataRead {
    bool inkNumSeen = false;
    int64_t inkNum = 0;
    bool modeChosen = false;
    int32_t kind = 0;
    char letters[3] = {};
    int32_t refRows[3] = {};
    int32_t refCount = 0;
    int64_t rateFactors[3] = {};
};

// The limit is inclusive, and the output keeps its old value on failure.
bool SmallNumber(Cursor& c, int32_t& out, int64_t limit)
{
    int64_t v = 0;
    if (!c.Number(v) || v > limit) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Reads a row number, a colon and IDs joined by dashes: "0:50-48-52" fills row 0 with 50, 48, 52
// and zeros, and sets idCount to 3. The context is written after the whole element has parsed. The
// count is shared by the rows, so the last element read decides it.
bool ReadIdElement(HeadIdContext& ctx, Cursor v)
{
    int32_t row = 0;
    if (!SmallNumber(v, row, 3) || !v.Take(":")) return false;
    int32_t n = 0;
    int32_t ids[kHeadIdMax] = {};
    do {
        if (n >= kHeadIdMax || !SmallNumber(v, ids[n], 255)) return false;
        ++n;
    } while (v.Take("-"));
    if (!v.End()) return false;
    std::copy(ids, ids + kHeadIdMax, ctx.idRows[row]);
    ctx.idCount = n;
    return true;
}

// Reads an ink set number, an optional name and the list of positions to merge. With ink set 5 and
// an empty name, "5:::0,1:2" gives the pairs (0, 1) and (2, none). An element for another ink set
// or name is skipped with success, and its list is not examined.
bool ReadColourConversion(HeadIdContext& ctx, Cursor v)
{
    int64_t d = 0;
    if (!v.Number(d) || !v.Take(":")) return false;
    const size_t nameAt = v.at;
    while (!v.End() && v.Peek() != ':') ++v.at;
    const std::string_view name(reinterpret_cast<const char*>(v.t.data()) + nameAt, v.at - nameAt);
    if (!v.Take("::")) return false;
    const LutColorEngine& e = *ctx.engine;
    const bool matches = d == e.engineParams.inkSetType && (name.empty() || name == std::string_view(e.inkSetName));
    if (!matches) return true;
    if (ctx.mergeSeen) return false;  // a second matching element
    // Filling the list with the marker first means that the pairs after the last one written end
    // the list for CcMergeHeadRows.
    std::memset(ctx.mergePairs, kNoPosition, sizeof(ctx.mergePairs));
    int n = 0;
    do {
        int32_t a = 0, b = kNoPosition;
        if (n >= kHeadIdMax || !SmallNumber(v, a, 19)) return false;
        // The second position is optional; b keeps the marker when no comma follows, and the ink
        // is then taken over unmerged.
        if (v.Take(",") && !SmallNumber(v, b, 19)) return false;
        ctx.mergePairs[n][0] = static_cast<uint8_t>(a);
        ctx.mergePairs[n][1] = static_cast<uint8_t>(b);
        ++n;
    } while (v.Take(":"));
    if (!v.End()) return false;
    ctx.mergeSeen = 1;
    return true;
}

// Tokens of the mode block: white-space separated, '&' always a token.
bool NextToken(Cursor& c, std::string_view& token)
{
    c.SkipSpace();
    if (c.End()) return false;
    const size_t from = c.at;
    // The ampersand is split off even when it touches a word, so "1&" yields "1" and then "&". The
    // cursor is left directly behind the token, which ReadModeBlock relies on when it steps back.
    if (c.t[c.at] == '&') {
        ++c.at;
    } else {
        while (!c.End() && !IsSpace(c.t[c.at]) && c.t[c.at] != '&') ++c.at;
    }
    token = std::string_view(reinterpret_cast<const char*>(c.t.data()) + from, c.at - from);
    return true;
}

// The whole token has to be digits, unlike Cursor::Number, which stops at the first other
// character.
bool TokenNumber(std::string_view t, int64_t& v)
{
    if (t.empty() || t.size() > 10) return false;
    v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    return true;
}

// Reads the rest of a matching row: the kind, its references as letter and row number, the three
// factors for "smbrate", and the closing ampersand. "dual n 1 a 2 m 3 &" gives kind 2 with letters
// n, a, m and rows 1, 2, 3. Fields may already be set when it fails, and the caller then rejects
// the text.
bool ReadModeRow(IcDataRead& out, Cursor& c)
{
    std::string_view t;
    if (!NextToken(c, t)) return false;
    int refs = 0;
    if (t == "single") {
        out.kind = 1;
        refs = 1;
    } else if (t == "dual") {
        out.kind = 2;
        refs = 3;
    } else if (t == "smbrate") {
        out.kind = 4;
        refs = 1;
    } else {
        return false;
    }
    for (int i = 0; i < refs; ++i) {
        int64_t d = 0;
        if (!NextToken(c, t) || t.size() != 1 || (t[0] != 'n' && t[0] != 'a' && t[0] != 'm')) return false;
        out.letters[i] = t[0];
        // Row numbers in the text count from 1; BuildReferenceRows subtracts the 1 when it
        // indexes.
        if (!NextToken(c, t) || !TokenNumber(t, d) || d < 1 || d > kHeadIdGroups) return false;
        out.refRows[i] = static_cast<int32_t>(d);
    }
    out.refCount = refs;
    if (out.kind == 4)
        for (int64_t& f : out.rateFactors)
            if (!NextToken(c, t) || !TokenNumber(t, f)) return false;
    return NextToken(c, t) && t == "&";
}

// Reads a header that names the columns up to "mode", then rows whose columns are compared with
// the engine's resolutions. After the header "h_res v_res mode &", the row "600 * single n 1 &"
// fits a horizontal resolution of 600 and any vertical one. The first fitting row is used, so
// special rows must stand before general ones.
bool ReadModeBlock(const HeadIdContext& ctx, IcDataRead& out, Cursor c)
{
    constexpr size_t kColumnsMax = 7;
    constexpr size_t kTokenMax = 20;
    enum Column { kH, kV } columns[kColumnsMax];
    size_t count = 0;
    std::string_view t;
    for (;;) {
        if (!NextToken(c, t) || t.size() > kTokenMax) return false;
        if (t == "mode") break;
        // At most six resolution columns are accepted; the seventh is an error.
        if (count >= kColumnsMax - 1) return false;
        if (t == "h_res")
            columns[count++] = kH;
        else if (t == "v_res")
            columns[count++] = kV;
        else
            return false;
    }
    if (!NextToken(c, t) || t != "&") return false;
    const EngineParams& ep = ctx.engine->engineParams;
    while (NextToken(c, t)) {
        bool match = true;
        for (size_t k = 0; k < count; ++k) {
            // The loop condition has already fetched the token of the first column.
            if (k > 0 && !NextToken(c, t)) return false;
            int64_t v = 0;
            if (t == "*") continue;
            if (!TokenNumber(t, v)) return false;
            // A mismatch does not leave the loop, so the remaining columns of the row are still
            // checked for form.
            if (v != (columns[k] == kH ? ep.resolutionX : ep.resolutionY)) match = false;
        }
        if (match && !out.modeChosen) {
            // NextToken stopped right behind the token, so going back by its length puts the
            // cursor on the kind again for ReadModeRow.
            if (count == 0) c.at -= t.size();  // the kind was the row's first token
            if (!ReadModeRow(out, c)) return false;
            out.modeChosen = true;
            continue;
        }
        // Skips the rest of a row that does not fit or comes after the chosen one. A row without
        // its closing ampersand fails the block.
        while (t != "&")
            if (!NextToken(c, t)) return false;
    }
    return true;
}

// Stores the value of one element in the context or the interim record. A value must be used up to
// its end, and an unknown name fails, which rejects the whole text.
bool ReadNamedValue(HeadIdContext& ctx, IcDataRead& read, const std::string& name, Cursor v)
{
    int64_t n = 0;
    auto number = [&](int32_t& field) {
        if (!v.Number(n) || !v.End() || n > INT32_MAX) return false;
        field = static_cast<int32_t>(n);
        return true;
    };
    if (name == "version") {
        // The value is exactly seven bytes: a quote, 10_0, one character of any kind, and a quote.
        // The increment steps over that free character.
        return v.t.size() - v.at == 7 && v.Take("\"10_0") && (++v.at, v.Take("\"")) && v.End();
    }
    if (name == "ink_num") {
        if (!v.Number(n) || !v.End()) return false;
        read.inkNumSeen = true;
        // Kept in 64 bits here; BuildReferenceRows checks it against kHeadIdMax before narrowing
        // it.
        read.inkNum = n;
        return true;
    }
    if (name == "id_row") return number(ctx.idRowCount);
    if (name == "id") return ReadIdElement(ctx, v);
    if (name == "color_cnv") return ReadColourConversion(ctx, v);
    if (name == "default_id_step") return number(ctx.rankParams.step);
    if (name == "default_id_lowest_value") return number(ctx.rankParams.lowest);
    if (name == "default_rank_lower_limmt") return number(ctx.rankParams.lower);
    if (name == "default_rank_upper_limmt") return number(ctx.rankParams.upper);
    if (name == "default_nc_range") return number(ctx.rankParams.ncRange);
    return false;
}

// One row of IDs transformed by a reference letter.
bool TransformRow(char letter, const int32_t* from, int32_t n, int32_t* to)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += from[i];
    // Stops an empty row before the divisions by n below.
    if (n <= 0) return false;
    if (letter == 'a') {
        // Shifts the row so that its mean comes close to 50. For 40, 44, 48 the sum is 132 and the
        // offset (1 + 150 - 132) / 3 = 6, which gives 46, 50, 54.
        const int64_t offset = (n / 2 + 50 * int64_t{n} - sum) / n;
        for (int32_t i = 0; i < n; ++i) to[i] = static_cast<int32_t>(from[i] + offset);
    } else if (letter == 'm') {
        // Keeps the mean roughly where it is and scales the spread around it by a + 100 percent, a
        // being the mean's distance from 50. For 54, 60, 66, a is 10: the first becomes (94 * 110
        // + 50) / 100 - 50 = 53, and the row 53, 60, 67.
        const int64_t a = (sum - 50 * int64_t{n}) / n;
        for (int32_t i = 0; i < n; ++i) to[i] = static_cast<int32_t>(((from[i] - a + 50) * (a + 100) + 50) / 100 - 50);
    } else {
        std::copy(from, from + n, to);
    }
    return true;
}

// Builds the reference and measured rows side by side. Both get the same letter transform over the
// same number of positions, so that their differences stay comparable. It runs after the closing
// tag, because the mode block may stand before the ID rows it refers to.
bool BuildReferenceRows(HeadIdContext& ctx, const IcDataRead& read)
{
    if (!read.modeChosen) return false;
    const int32_t n = std::min(ctx.idCount, ctx.printerIds.count);
    HeadIdRows& ref = ctx.referenceIds;
    HeadIdRows& measured = ctx.measuredIds;
    ref = HeadIdRows{};
    measured = HeadIdRows{};
    for (int32_t i = 0; i < read.refCount; ++i) {
        const int32_t d = read.refRows[i];
        if (d > ctx.printerIds.rows || d > ctx.idRowCount) return false;
        if (!TransformRow(read.letters[i], ctx.idRows[d - 1], n, ref.ids[i])) return false;
        if (!TransformRow(read.letters[i], ctx.printerIds.ids[d - 1], n, measured.ids[i])) return false;
    }
    ref.rows = measured.rows = read.refCount;
    if (read.inkNumSeen && read.inkNum > kHeadIdMax) return false;
    // The stated ink count may exceed the n positions filled above, and the rest are then zero.
    // StepReference compares this count with the printer's, while InkCount takes the smaller of
    // the two counts, so the zeros are not ranked.
    ref.count = read.inkNumSeen ? static_cast<int32_t>(read.inkNum) : n;
    measured.count = n;
    ctx.rankKind = read.kind;
    for (int i = 0; i < 3; ++i)
        ctx.rateFactors[i] = static_cast<int32_t>(std::min<int64_t>(read.rateFactors[i], INT32_MAX));
    return true;
}

// ---------------------------------------------------------------------------
// Ranked dot table: per level the three dot amounts, and three weights.

struct RankedDots {
    int64_t p[256][3];
    int64_t q[3];
};

// Reads a table with one set of amounts: a 32-byte header, three amounts for each level side by
// side, then three 16-bit weights that start 4 bytes after the amounts. With 256 levels of one
// byte the amounts take 768 bytes and the weights start at 804.
int ReadRankedSingle(std::span<const uint8_t> c, int type, RankedDots& out)
{
    if (c.size() < 32 || EngReadLE32(c.data()) < 32 || std::memcmp(c.data() + 4, kDotTableTag, 4) != 0) return kBadData;
    const int columns = EngReadLE16(c.data() + 16);
    const int levels = EngReadLE16(c.data() + 18);
    const size_t b = type == 3 ? 2 : 1;
    if (type == 3 && (EngReadLE16(c.data() + 20) != 16 || EngReadLE16(c.data() + 22) > 4)) return kBadData;
    if (columns != 3 || (levels != 256 && levels != 512)) return kBadData;
    const size_t data = b * size_t(levels) * 3;
    // The last weight ends at 36 + data + 6, hence the 42.
    if (!EngHasBytes(c, 0, data + 42)) return kBadData;
    for (int k = 0; k < 3; ++k) out.q[k] = EngReadLE16(c.data() + 36 + data + 2 * size_t(k));
    const int step = levels == 512 ? 2 : 1;
    for (int l = 0; l < 256; ++l) {
        // A table of 512 levels is thinned to 256 by taking the odd entries: level 1 reads entry 3
        // and level 255 reads entry 511. Level 0 keeps entry 0.
        const int from = (l == 0 || step == 1) ? l : 2 * l + 1;
        for (int k = 0; k < 3; ++k) {
            const uint8_t* v = c.data() + 32 + b * (size_t(from) * 3 + size_t(k));
            out.p[l][k] = b == 2 ? EngReadLE16(v) : *v;
        }
    }
    return kOk;
}

// Reads a table that holds several blocks behind a directory of 8-byte entries at offset 48.
// Unlike the single table, a block stores its amounts as three separate columns of 16-bit words,
// after 96 bytes that contain the weights.
int ReadRankedPerInk(std::span<const uint8_t> c, RankedDots& out)
{
    if (c.size() < 112 || EngReadLE32(c.data()) < 112) return kBadData;
    const int levels = EngReadLE16(c.data() + 18);
    const int bits = EngReadLE16(c.data() + 20);
    const int extra = EngReadLE16(c.data() + 22);
    const int scale = EngReadLE16(c.data() + 24);
    if ((levels != 256 && levels != 512) || bits != 16 || extra > 8 || scale > 1) return kBadData;
    const int count = EngReadLE16(c.data() + 34);
    if (count < 1 || !EngHasBytes(c, 48, 8 * size_t(count))) return kBadData;
    // The first entry with a non-zero leading byte is chosen; if there is none, the last entry
    // stands in.
    int chosen = count - 1;
    for (int i = 0; i < count; ++i)
        if (c[48 + 8 * size_t(i)] != 0) {
            chosen = i;
            break;
        }
    const size_t offset = EngReadLE32(c.data() + 48 + 8 * size_t(chosen) + 1);
    const size_t column = 2 * size_t(levels);
    // The block's first 96 bytes are checked on their own, so that the sum in the second check
    // starts from a position known to lie inside the chunk.
    if (!EngHasBytes(c, offset, 96) || !EngHasBytes(c, offset + 96, 3 * column)) return kBadData;
    for (int k = 0; k < 3; ++k) out.q[k] = EngReadLE16(c.data() + offset + 32 + 4 * size_t(k));
    const int step = levels == 512 ? 2 : 1;
    for (int l = 0; l < 256; ++l) {
        const int from = (l == 0 || step == 1) ? l : 2 * l + 1;
        for (int k = 0; k < 3; ++k)
            out.p[l][k] = EngReadLE16(c.data() + offset + 96 + column * size_t(k) + 2 * size_t(from));
    }
    return kOk;
}

// The number of inks that have both a measured and a reference ID. The loops over inks stop here,
// which keeps them inside the arrays even when the two counts differ.
int32_t InkCount(const HeadIdContext& ctx)
{
    return std::min({ctx.measuredIds.count, ctx.referenceIds.count, int32_t{kHeadIdMax}});
}

// ---------------------------------------------------------------------------
// Applying the channel curves.

int ApplyToCurveRecord(HeadIdContext& ctx, int32_t channels)
{
    CurveRecord* r = ctx.descriptor->curveRecord;
    if (!r || !r->values) return kOk;
    // The code minus 8 is the number of fraction bits: 12 leaves 4, so that a stored 168 means
    // 10.5.
    const int32_t s = static_cast<int32_t>(r->baseCode) - 8;
    // The fraction bits of the values: fewer than none is malformed, and
    // more than 16 leave no integer part in a 16-bit value.
    if (s < 0 || s > 16) return kBadData;
    const uint32_t ch = std::min<uint32_t>(r->channelCount, static_cast<uint32_t>(channels));
    const int64_t mask = (int64_t{1} << s) - 1;
    for (uint32_t n = 0; n < r->nodeCount; ++n)
        for (uint32_t c = 0; c < ch; ++c) {
            uint16_t& v = r->values[size_t{n} * r->channelCount + c];
            const uint8_t* curve = ctx.channelCurves + 256 * size_t{c};
            const int64_t i = v >> s;
            const int64_t f = v & mask;
            // Interpolates between two neighbouring curve entries in the record's own fixed-point
            // format. With 4 fraction bits, 168 splits into i = 10 and f = 8; for entries 20 and
            // 24 the result is 8 * 4 + 320 = 352, which is 22. From i = 255 on there is no next
            // entry, so the last one is used as it is.
            int64_t x;
            if (i > 254)
                x = int64_t{curve[255]} << s;
            else if (f == 0)
                x = int64_t{curve[i]} << s;
            else
                x = f * (curve[i + 1] - curve[i]) + (int64_t{curve[i]} << s);
            // With more than 8 fraction bits a curve value can outgrow 16 bits, for instance 255
            // << 9 = 130560, and is then held at 65535.
            v = static_cast<uint16_t>(std::clamp<int64_t>(x, 0, 65535));
        }
    return kOk;
}

// Rewrites the descriptor's LUT nodes and curve record in place, so a second run would apply the
// curves on top of themselves. The ink map plays no part here: it was used when the curves were
// filled, and curve c belongs to output channel c.
int ApplyChannelCurves(HeadIdContext& ctx)
{
    TableDescriptor& d = *ctx.descriptor;
    const uint32_t ch = d.outputChannels;
    const uint32_t used = std::min<uint32_t>(static_cast<uint32_t>(ctx.printerIds.count), ch);
    if (d.lut) {
        const size_t nodes = TdNodeCount(d);
        for (size_t n = 0; n < nodes; ++n) {
            uint8_t* node = d.lut + n * ch;
            // A node is ch bytes wide even if fewer channels are corrected; the channels from used
            // upwards keep their values.
            for (uint32_t c = 0; c < used; ++c) node[c] = ctx.channelCurves[256 * size_t{c} + node[c]];
        }
    }
    return ApplyToCurveRecord(ctx, static_cast<int32_t>(used));
}

// The chunk is a row of 256-byte curves indexed by rank. The upper rank bound may come from the
// text and need not suit the chunk, so a rank without a complete curve answers null and the
// callers turn that into bad data.
const uint8_t* RankCurve(std::span<const uint8_t> chunk, int32_t rank)
{
    if (rank < 0 || !EngHasBytes(chunk, 256 * size_t(rank), 256)) return nullptr;
    return chunk.data() + 256 * size_t(rank);
}

// Reads the reference and decides which chunk comes next. Kinds 2 to 4 need the ranked dot table
// first, while kind 1 goes to the rank curves, directly or by way of the print-mode table.
int StepReference(HeadIdContext& ctx, std::span<const uint8_t> chunk, int32_t& next)
{
    if (int s = CcReadHeadIdReference(ctx, chunk); s != kOk) return s;
    next = -1;
    // Finished is the starting assumption: if the counts differ and nothing was merged, the
    // sequence ends here with success and the tables stay uncorrected.
    ctx.state = kHeadIdFinished;
    if (!ctx.mergeSeen && ctx.referenceIds.count != ctx.printerIds.count) return kOk;
    const LutColorEngine& e = *ctx.engine;
    const bool modern = e.tableVersion >= kModernTable;
    if (ctx.rankKind >= 2 && ctx.rankKind <= 4) {
        // The dot table id is requested as it stands, whereas the rank curve id below is relative
        // to the engine's mode base.
        if (!modern || ctx.descriptor->interiorDotTableId < 0) return kBadData;
        next = ctx.descriptor->interiorDotTableId;
        ctx.state = kHeadIdRankedDots;
        return kOk;
    }
    if (ctx.rankKind != 1) return kBadData;
    if (modern) {
        if (e.rankCurveId < 0) return kBadData;
        next = e.modeBase + e.rankCurveId;
        ctx.state = kHeadIdRankCurves;
    } else {
        next = e.modeBase + kSecondPrintModeOffset;
        ctx.state = kHeadIdPrintModes;
    }
    return kOk;
}

// A print-mode table read again on a copy of the engine's choice with mode
// selector 0: its row's main LUT id names the rank curves.
int StepPrintModes(HeadIdContext& ctx, std::span<const uint8_t> chunk, int32_t& next)
{
    EngScratchBlock rowsBlock;
    if (int s = rowsBlock.Allocate(sizeof(PrintModeRow) * kPrintModeMaxRows); s != kOk) return s;
    std::span<PrintModeRow> rows(static_cast<PrintModeRow*>(rowsBlock.data()), kPrintModeMaxRows);
    PrintModeTableInfo info{};
    int status = kOk;
    const int count = CcReadPrintModeTable(rows, chunk, info, status);
    if (status != kOk) return status;
    const LutColorEngine& e = *ctx.engine;
    int32_t selector = 0;
    const int row =
        CcMatchPrintModeRow(rows.first(static_cast<size_t>(count)), info, e.engineParams, e.colorParams, selector);
    // A row without a positive LUT id names no rank curves, so it counts as bad data just as a
    // missing row does.
    if (row < 0 || rows[static_cast<size_t>(row)].mainLutId <= 0) return kBadData;
    next = rows[static_cast<size_t>(row)].mainLutId;
    ctx.state = kHeadIdRankCurves;
    return kOk;
}

}  // namespace

// ---------------------------------------------------------------------------

int CcParsePrinterIds(const uint8_t* p, HeadIdRows& ids, int32_t& key)
{
    ids = HeadIdRows{};
    if (!p) return kBadData;
    size_t at = 0;
    for (int g = 0; g < kHeadIdGroups; ++g) {
        if (p[at] != 'C' || p[at + 1] != 'W' || p[at + 2] != ':') return kBadData;
        const int32_t groupKey = p[at + 3];
        at += 4;
        int32_t n = 0;
        while (p[at] < 0x80) {
            if (n >= kHeadIdMax) return kBadData;
            ids.ids[g][n++] = p[at++];
        }
        if (p[at++] != kGroupEnd) return kBadData;
        if (g == 0) {
            key = groupKey;
            ids.count = n;
        } else if (groupKey != key || n != ids.count) {
            return kBadData;
        }
        ids.rows = g + 1;
        if (p[at] == kRecordEnd) return ids.count > 0 ? kOk : kBadData;
    }
    return kBadData;
}

int CcReadInkMap(HeadIdContext& ctx, std::span<const uint8_t> chunk)
{
    // Positions that the chunk does not mention keep their own number. With printer key 7, the
    // bytes 7, 1, 0, 254, 255 swap the first two positions and leave the rest.
    for (int i = 0; i < kHeadIdMax; ++i) ctx.inkMap[i] = i;
    size_t at = 0;
    for (;;) {
        if (at >= chunk.size()) return kBadData;
        const uint8_t key = chunk[at++];
        if (key == kRecordEnd) break;
        int32_t values[kHeadIdMax];
        int32_t n = 0;
        for (;;) {
            if (at >= chunk.size()) return kBadData;
            const uint8_t v = chunk[at++];
            if (v == kGroupEnd) break;
            if (n >= kHeadIdMax) return kBadData;
            values[n++] = v;
        }
        // Groups for other keys are still read in full, since their end is found by scanning for
        // it. If a key occurs twice, the later group overwrites the earlier one.
        if (key != ctx.printerKey) continue;
        for (int32_t i = 0; i < n; ++i) ctx.inkMap[i] = values[i];
    }
    // The entries of the printer's positions are used: each must name one
    // of its channel curves.
    for (int32_t i = 0; i < ctx.printerIds.count; ++i)
        if (ctx.inkMap[i] >= ctx.printerIds.count) return kBadData;
    return kOk;
}

// Reads the tagged text: the "zzzz" lead, then elements in free order up to the closing tag. An
// element is a comment, a name with a value, or the mode block. Results gather in the context and
// in an interim record, from which the rows are built at the end. Anything after the closing tag
// is ignored.
int CcParseIcDataTags(HeadIdContext& ctx, std::span<const uint8_t> text)
{
    Cursor c{text};
    if (!c.Take("zzzz")) return kBadData;
    c.SkipSpace();
    if (!c.Take("<ic_data>")) return kBadData;
    // Elements missing from the text leave their parameter at the default set here.
    ctx.rankParams = RankParams{};
    IcDataRead read;
    bool closed = false;
    while (!closed) {
        c.SkipSpace();
        if (c.Take("</ic_data>")) {
            closed = true;
            break;
        }
        if (!c.Take("<")) return kBadData;
        if (c.Peek() == '!') {
            while (!c.End() && c.Peek() != '>') ++c.at;
            if (!c.Take(">")) return kBadData;
            continue;
        }
        std::string name;
        if (!c.Name(name, 40)) return kBadData;
        if (c.Take("=")) {
            const size_t from = c.at;
            while (!c.End() && c.Peek() != '>') ++c.at;
            if (c.End()) return kBadData;
            // The element reader gets a cursor bounded by the closing bracket, so it cannot run on
            // into the next tag.
            Cursor value{text.subspan(from, c.at - from)};
            ++c.at;
            if (!ReadNamedValue(ctx, read, name, value)) return kBadData;
        } else if (c.Take(">") && name == "mode") {
            const size_t from = c.at;
            while (!c.End() && !c.Looking("</mode>")) ++c.at;
            if (c.End()) return kBadData;
            // One mode block is allowed, and it has to contain a row that fits the engine's
            // resolutions.
            if (read.modeChosen || !ReadModeBlock(ctx, read, Cursor{text.subspan(from, c.at - from)})) return kBadData;
            if (!read.modeChosen) return kBadData;
            c.Take("</mode>");
        } else {
            return kBadData;
        }
    }
    // The rank formulas divide by the step.
    if (ctx.rankParams.step == 0) return kBadData;
    return BuildReferenceRows(ctx, read) ? kOk : kBadData;
}

// Replaces the rows with one entry per merge pair: the mean of two positions, or a single one
// taken over. IDs 50, 53, 47 with the pairs (0, 1) and (2, none) become 51 and 47, as 103 >> 1 is
// 51. All pairs are checked before a row is changed.
int CcMergeHeadRows(HeadIdContext& ctx)
{
    const int32_t printer = ctx.printerIds.count;
    int32_t k = 0;
    while (k < kHeadIdMax && ctx.mergePairs[k][0] != kNoPosition) {
        const uint8_t a = ctx.mergePairs[k][0], b = ctx.mergePairs[k][1];
        if (a >= printer || (b != kNoPosition && b >= printer)) return kBadData;
        ++k;
    }
    // Every merged ink needs a channel curve of its own.
    if (k == 0 || k > printer) return kBadData;
    for (HeadIdRows* rows : {&ctx.measuredIds, &ctx.referenceIds}) {
        for (int32_t r = 0; r < rows->rows; ++r) {
            int32_t merged[kHeadIdMax] = {};
            for (int32_t i = 0; i < k; ++i) {
                const uint8_t a = ctx.mergePairs[i][0], b = ctx.mergePairs[i][1];
                merged[i] = b == kNoPosition ? rows->ids[r][a] : (rows->ids[r][a] + rows->ids[r][b]) >> 1;
            }
            std::copy(merged, merged + kHeadIdMax, rows->ids[r]);
        }
        rows->count = k;
    }
    // After the merge a position stands for a new ink, so the map read for the printer's old
    // positions no longer applies.
    for (int i = 0; i < kHeadIdMax; ++i) ctx.inkMap[i] = i;
    return kOk;
}

// Tells the two formats apart by the first byte: 0 to 9 is a kind byte before raw IDs, 30 to 70 is
// already the first raw ID, and all else is parsed as text, whose leading 'z' is 122. Either way
// the reference and measured rows are filled, together with the rank parameters and the kind.
int CcReadHeadIdReference(HeadIdContext& ctx, std::span<const uint8_t> chunk)
{
    if (chunk.empty()) return kBadData;
    const uint8_t first = chunk[0];
    const bool raw = first <= 9 || (first >= 30 && first <= 70);
    if (!raw) {
        if (CcParseIcDataTags(ctx, chunk) != kOk) return kBadData;
        return ctx.mergeSeen ? CcMergeHeadRows(ctx) : kOk;
    }
    const bool kindByte = first <= 9;
    const size_t from = kindByte ? 1 : 0;
    uint32_t n = ctx.descriptor->outputChannels;
    // The number of raw IDs follows from the output channels and not from the chunk's length; a
    // table of eight channels has seven of them.
    if (n == 8) n = 7;
    n = std::min<uint32_t>(n, kHeadIdMax);
    if (!EngHasBytes(chunk, from, n)) return kBadData;
    ctx.referenceIds = HeadIdRows{};
    ctx.referenceIds.count = static_cast<int32_t>(n);
    ctx.referenceIds.rows = 1;
    for (uint32_t i = 0; i < n; ++i) ctx.referenceIds.ids[0][i] = chunk[from + i];
    // A reference without a kind byte is given the general defaults, which 1 selects.
    ctx.rankParams = RawDefaults(kindByte ? first : 1);
    ctx.measuredIds = HeadIdRows{};
    ctx.measuredIds.count = ctx.printerIds.count;
    ctx.measuredIds.rows = 1;
    std::copy(ctx.printerIds.ids[0], ctx.printerIds.ids[0] + kHeadIdMax, ctx.measuredIds.ids[0]);
    ctx.rankKind = 1;
    return kOk;
}

// Works out an ID value per ink and level in levelIds, from which CcBuildRankCurves picks its
// ranks. For kind 2 it is an ID to be compared with the reference later; for kinds 3 and 4 it is
// already the difference from the reference plus 50.
int CcReadRankedDotTables(HeadIdContext& ctx, std::span<const uint8_t> chunk)
{
    EngScratchBlock block;
    if (int s = block.Allocate(sizeof(RankedDots)); s != kOk) return s;
    RankedDots& dots = *static_cast<RankedDots*>(block.data());
    const int type = EngDotTableFormat(chunk);
    int s = kBadData;
    if (type == 0 || type == 3) s = ReadRankedSingle(chunk, type, dots);
    if (type == 4) s = ReadRankedPerInk(chunk, dots);
    if (s != kOk) return s;
    const int32_t inks = InkCount(ctx);
    const int32_t kind = ctx.rankKind == 3 ? 4 : ctx.rankKind;
    if (kind == 2) {
        if (ctx.measuredIds.rows < 3) return kBadData;
        for (int32_t j = 0; j < inks; ++j) {
            ctx.levelIds[j][0] = ctx.measuredIds.ids[0][j];
            for (int i = 1; i < 256; ++i) {
                int64_t num = 0, den = 0;
                for (int k = 0; k < 3; ++k) {
                    // The mean of the three measured rows, weighted by the dots used at this
                    // level. IDs 40, 50, 60 with amounts 1, 2, 1 and equal weights give 200 / 4 =
                    // 50.
                    num += ctx.measuredIds.ids[k][j] * dots.p[i][k] * dots.q[k];
                    den += dots.p[i][k] * dots.q[k];
                }
                // A level without dots ranks as the first row, as level 0 does.
                ctx.levelIds[j][i] = den == 0 ? ctx.measuredIds.ids[0][j] : static_cast<int32_t>(num / den);
            }
        }
        return kOk;
    }
    if (kind != 4) return kBadData;
    const RankParams& rp = ctx.rankParams;
    for (int i = 0; i < 256; ++i) {
        const double c = double(dots.p[i][2]) * double(dots.q[2]);
        const double d = double(dots.q[1]) * double(dots.p[i][1]);
        const double e = double(dots.p[i][0]) * double(dots.q[0]);
        const double f = c + d + e;
        for (int32_t j = 0; j < inks; ++j) {
            // The difference is scaled by the dot-weighted mean of the three factors in percent.
            // With all factors at 50 and x = 4 the result is trunc(2 + 50.5) = 52. A level without
            // dots takes the difference unscaled.
            const int64_t x = int64_t{ctx.measuredIds.ids[0][j]} - ctx.referenceIds.ids[0][j];
            double m = double(x + 50);
            if (f != 0)
                m = std::trunc((d * ctx.rateFactors[1] + e * ctx.rateFactors[0] + c * ctx.rateFactors[2]) * double(x) /
                                   (f * 100) +
                               50.5);
            const double lo = double(rp.lowest) + rp.lower, hi = double(rp.lowest) + rp.upper;
            m = std::max(std::min(m, hi), lo);
            // The bounds come from the text and their sum may exceed 32 bits, so it is formed in
            // double and limited before the cast, which would be undefined out of range.
            ctx.levelIds[j][i] = static_cast<int32_t>(std::clamp(m, double(INT32_MIN), double(INT32_MAX)));
        }
    }
    return kOk;
}

// Fills the channel curves by rank and applies them as the last step, so a failure on the way
// leaves the descriptor untouched. Kind 1 copies one whole curve per ink; the other kinds choose a
// rank for each level and assemble the curve from entries of several.
int CcBuildRankCurves(HeadIdContext& ctx, std::span<const uint8_t> chunk)
{
    const RankParams& p = ctx.rankParams;
    if (p.step == 0) return kBadData;
    const int32_t inks = InkCount(ctx);
    const int32_t* measured = ctx.measuredIds.ids[0];
    const int32_t* reference = ctx.referenceIds.ids[0];
    const int32_t kind = ctx.rankKind == 3 ? 4 : ctx.rankKind;
    if (kind == 1) {
        bool any = false;
        // One ink at or beyond the range is enough to correct all of them; if none reaches it, the
        // tables stay as they are and the call succeeds.
        for (int32_t i = 0; i < inks; ++i) any = any || std::abs(int64_t{measured[i]} - reference[i]) >= p.ncRange;
        if (!any) return kOk;
        for (int32_t i = 0; i < inks; ++i) {
            // With step 2, lowest value 3, measured 54 and reference 50 this is (4 - 3 + 50) / 2 =
            // 25, which is then held between the rank bounds.
            const int64_t raw = (int64_t{measured[i]} - reference[i] - p.lowest + 50) / p.step;
            const int32_t rank = ClampRank(static_cast<int32_t>(std::clamp<int64_t>(raw, INT32_MIN, INT32_MAX)), p);
            const uint8_t* curve = RankCurve(chunk, rank);
            if (!curve) return kBadData;
            std::memcpy(ctx.channelCurves + 256 * size_t(ctx.inkMap[i]), curve, 256);
        }
        return ApplyChannelCurves(ctx);
    }
    if (kind != 2 && kind != 4) return kBadData;
    for (int32_t j = 0; j < inks; ++j) {
        uint8_t* out = ctx.channelCurves + 256 * size_t(ctx.inkMap[j]);
        for (int i = 0; i < 256; ++i) {
            const int64_t v = ctx.levelIds[j][i];
            // The 50 is not added for kind 4, because levelIds already contains it.
            const int64_t raw = kind == 2 ? (v - reference[j] - p.lowest + 50) / p.step : (v - p.lowest) / p.step;
            const int32_t rank = ClampRank(static_cast<int32_t>(std::clamp<int64_t>(raw, INT32_MIN, INT32_MAX)), p);
            const uint8_t* curve = RankCurve(chunk, rank);
            if (!curve) return kBadData;
            out[i] = curve[i];
        }
    }
    return ApplyChannelCurves(ctx);
}

// Creates the context and sets the first state. A missing or malformed printer record is no error:
// the caller gets a context that is already finished and requests nothing, so the tables stay
// uncorrected.
int CcHeadIdOpen(LutColorEngine& e, int32_t* firstRequest, HeadIdContext** out)
{
    *out = nullptr;
    *firstRequest = -1;
    EngBlock block = nullptr;
    HeadIdContext* ctx = nullptr;
    if (int s = EngAllocRecord(block, ctx); s != kOk) return s;
    // Stored before anything else can fail, since CcHeadIdClose finds the context's own memory
    // through it.
    ctx->ownBlock = block;
    ctx->engine = &e;
    ctx->descriptor = e.descriptor;
    ctx->state = kHeadIdFinished;
    std::memset(ctx->mergePairs, kNoPosition, sizeof(ctx->mergePairs));
    for (int i = 0; i < kHeadIdMax; ++i) ctx->inkMap[i] = i;
    *out = ctx;
    const auto* record = static_cast<const uint8_t*>(CcGetOption(e.colorParams, 512));
    if (CcParsePrinterIds(record, ctx->printerIds, ctx->printerKey) != kOk) return kOk;
    // The parser accepts no record without IDs, so the size is at least 256 bytes.
    const size_t bytes = 256 * size_t(ctx->printerIds.count);
    ctx->channelCurvesBlock = EngAlloc(bytes, 0);
    if (!ctx->channelCurvesBlock) {
        CcHeadIdClose(ctx);
        *out = nullptr;
        return kAllocFailed;
    }
    ctx->channelCurves = static_cast<uint8_t*>(EngLock(ctx->channelCurvesBlock));
    if (!ctx->channelCurves) {
        // The block was never locked, so it is freed directly and the field cleared, which keeps
        // CcHeadIdClose from releasing it again.
        EngFree(ctx->channelCurvesBlock);
        ctx->channelCurvesBlock = nullptr;
        CcHeadIdClose(ctx);
        *out = nullptr;
        return kLockFailed;
    }
    // Channels no head-ID position maps to keep their values.
    for (int32_t c = 0; c < ctx->printerIds.count; ++c)
        for (int i = 0; i < 256; ++i) ctx->channelCurves[256 * size_t(c) + size_t(i)] = static_cast<uint8_t>(i);
    ctx->state = kHeadIdInkMap;
    *firstRequest = kInkMapChunk;
    return kOk;
}

// Takes the chunk requested last and moves on one state: ink map, reference, then print modes or
// ranked dots if needed, then rank curves. The id of the next chunk is left in next, or -1 when
// there is none. Chunks must arrive in the order requested, because the state alone decides how
// one is read.
int CcHeadIdInitStep(HeadIdContext& ctx, std::span<const uint8_t> chunk, int32_t* next)
{
    *next = -1;
    switch (ctx.state) {
    case kHeadIdFinished: return kOk;
    case kHeadIdInkMap:
        if (int s = CcReadInkMap(ctx, chunk); s != kOk) return s;
        ctx.state = kHeadIdReference;
        *next = kHeadIdReferenceChunk;
        return kOk;
    case kHeadIdReference: return StepReference(ctx, chunk, *next);
    case kHeadIdPrintModes: return StepPrintModes(ctx, chunk, *next);
    case kHeadIdRankedDots:
        if (int s = CcReadRankedDotTables(ctx, chunk); s != kOk) return s;
        *next = ctx.engine->modeBase + ctx.engine->rankCurveId;
        if (ctx.engine->rankCurveId < 0) return kBadData;
        ctx.state = kHeadIdRankCurves;
        return kOk;
    // The state changes before the curves are built, so they are not applied a second time if
    // another chunk arrives, even after a failure.
    case kHeadIdRankCurves: ctx.state = kHeadIdFinished; return CcBuildRankCurves(ctx, chunk);
    default: return kBadParam;
    }
}

int CcHeadIdClose(HeadIdContext* ctx)
{
    if (!ctx) return kOk;
    EngFirstError first;
    first.Note(CcReleaseBlock(ctx->channelCurvesBlock));
    // The context lies inside this block, so the handle is copied out first and the curves are
    // released before it. The pointer is dead afterwards.
    EngBlock own = ctx->ownBlock;
    first.Note(CcReleaseBlock(own));
    return first.Status();
}

// ---------------------------------------------------------------------------
// Writers.

std::vector<uint8_t> CcWritePrinterIds(const std::vector<PrinterIdGroupSpec>& groups)
{
    // Nothing is checked here. For CcParsePrinterIds to accept the record, IDs must be below 128
    // and all groups must share one key and length.
    std::vector<uint8_t> out;
    for (const PrinterIdGroupSpec& g : groups) {
        out.insert(out.end(), {'C', 'W', ':', g.key});
        out.insert(out.end(), g.ids.begin(), g.ids.end());
        out.push_back(kGroupEnd);
    }
    out.push_back(kRecordEnd);
    return out;
}

std::vector<uint8_t> CcWriteInkMap(const std::vector<InkMapGroupSpec>& groups)
{
    // A key of 255 or a channel of 254 would read back as an end mark.
    std::vector<uint8_t> out;
    for (const InkMapGroupSpec& g : groups) {
        out.push_back(g.key);
        out.insert(out.end(), g.channels.begin(), g.channels.end());
        out.push_back(kGroupEnd);
    }
    out.push_back(kRecordEnd);
    return out;
}

std::vector<uint8_t> CcWriteRawHeadIdReference(int kind, const std::vector<uint8_t>& ids)
{
    // A negative kind leaves out the kind byte. The first ID must then lie between 30 and 70 for
    // the reader to recognise the raw form.
    const size_t lead = kind >= 0 ? 1 : 0;
    std::vector<uint8_t> out(lead + ids.size(), static_cast<uint8_t>(kind));
    std::copy(ids.begin(), ids.end(), out.begin() + static_cast<std::ptrdiff_t>(lead));
    return out;
}

// Writes the elements that CcParseIcDataTags reads, without checking the values. To be read back,
// the version must be 10_0 and one more character, and a row of kind "smbrate" needs three factors
// where the others have none.
std::string CcWriteIcData(const IcDataSpec& s)
{
    std::string t = "zzzz\r\n<ic_data>\r\n";
    t += "<version=\"" + s.version + "\">\r\n";
    t += "<ink_num=" + std::to_string(s.inkNum) + ">\r\n";
    t += "<id_row=" + std::to_string(s.idRows.size()) + ">\r\n";
    for (size_t r = 0; r < s.idRows.size(); ++r) {
        t += "<id=" + std::to_string(r) + ":";
        for (size_t i = 0; i < s.idRows[r].size(); ++i) t += (i ? "-" : "") + std::to_string(s.idRows[r][i]);
        t += ">\r\n";
    }
    for (const auto& cc : s.conversions) {
        t += "<color_cnv=" + std::to_string(cc.inkSetType) + ":" + cc.name + "::";
        for (size_t i = 0; i < cc.entries.size(); ++i) {
            t += (i ? ":" : "") + std::to_string(cc.entries[i].first);
            // A negative second position means an unmerged ink: (0, 1) and (2, -1) are written as
            // "0,1:2".
            if (cc.entries[i].second >= 0) t += "," + std::to_string(cc.entries[i].second);
        }
        t += ">\r\n";
    }
    t += "<default_id_step=" + std::to_string(s.defaults.step) + ">\r\n";
    t += "<default_id_lowest_value=" + std::to_string(s.defaults.lowest) + ">\r\n";
    t += "<default_rank_lower_limmt=" + std::to_string(s.defaults.lower) + ">\r\n";
    t += "<default_rank_upper_limmt=" + std::to_string(s.defaults.upper) + ">\r\n";
    t += "<default_nc_range=" + std::to_string(s.defaults.ncRange) + ">\r\n";
    // The header fixes two resolution columns, so each row below begins with both values, either
    // of which may be "*".
    t += "<mode>\r\nh_res v_res mode &\r\n";
    for (const auto& row : s.modeRows) {
        t += row.hRes + " " + row.vRes + " " + row.kind;
        for (const auto& [letter, d] : row.references) t += std::string(" ") + letter + " " + std::to_string(d);
        for (int f : row.rateFactors) t += " " + std::to_string(f);
        t += " &\r\n";
    }
    t += "</mode>\r\n</ic_data>\r\n";
    return t;
}

std::vector<uint8_t> CcWriteRankCurves(const std::vector<std::vector<uint8_t>>& curves)
{
    // The index of a curve is its rank. Short curves are padded with zeros and longer ones cut at
    // 256 entries, which keeps the spacing RankCurve counts on.
    std::vector<uint8_t> out(256 * curves.size(), 0);
    for (size_t r = 0; r < curves.size(); ++r)
        for (size_t i = 0; i < 256 && i < curves[r].size(); ++i) out[256 * r + i] = curves[r][i];
    return out;
}
