// Print-mode table: tokenizer, reader, row matching and writer.
#include "engine/print_mode_table.h"

#include <algorithm>
#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_params.h"
#include "engine/engine_status.h"
#include "engine/lut_colour_engine.h"

namespace {

using namespace eng_status;

constexpr size_t kMaxLine = 511;   // lines are shorter than 512 characters
constexpr size_t kMaxToken = 255;  // tokens are shorter than 256 characters

bool IsLineBreak(uint8_t c) { return c == '\r' || c == '\n'; }
bool EndsText(uint8_t c) { return c == 0 || c == 0x1A; }

// Reads the chunk line by line and each line token by token. A line's text
// ends at CR or LF, and also at NUL or 0x1A; a run of CR and LF is one break.
class PmReader {
public:
    explicit PmReader(std::span<const uint8_t> chunk) : chunk_(chunk) { LoadLine(0); }

    bool AtEnd() const { return lineStart_ >= chunk_.size(); }
    // The flag stays set once raised, so ParseTable can test it a single time after the whole
    // table has been read.
    bool Failed() const { return failed_; }

    // Moves to the start of the next line.
    void NextLine() { LoadLine(nextLine_); }

    // Next token of the current line; '@' skips the rest of the line and goes
    // on with the next one; at the end of a line the token is empty and the
    // reader stays on that line.
    std::string_view Token()
    {
        // The loop runs again only after a comment, so several comment lines in a row are passed
        // in one call. A row or list with '@' in its middle therefore carries on with the tokens
        // of the following line.
        for (;;) {
            while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
            if (pos_ >= text_.size()) return {};
            if (text_[pos_] != '@') break;
            NextLine();
            if (AtEnd()) return {};
        }
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '@') ++pos_;
        // An overlong token is still returned in full; the flag makes the table fail later, while
        // CopyName and ReadNameList check lengths themselves before they copy.
        if (pos_ - start > kMaxToken) failed_ = true;
        return text_.substr(start, pos_ - start);
    }

    // Positions the reader on the line that holds byte `at` (just after it).
    void JumpTo(size_t lineStart, size_t column)
    {
        // lineStart must be the first byte of a line. LoadLine resets pos_ to 0, so the column can
        // only be set afterwards.
        LoadLine(lineStart);
        // The text may stop at a NUL before the column; the clamp then leaves the reader at the
        // end of the text and the next token is empty.
        pos_ = std::min(column, text_.size());
    }

private:
    void LoadLine(size_t start)
    {
        lineStart_ = start;
        size_t end = start;
        while (end < chunk_.size() && !IsLineBreak(chunk_[end])) ++end;
        // The text can end earlier than the line. Bytes between a NUL or 0x1A and the line break
        // are ignored, yet the next line still starts after the real break.
        size_t textEnd = start;
        while (textEnd < end && !EndsText(chunk_[textEnd])) ++textEnd;
        // The length counts the raw line, including bytes behind a NUL: 511 bytes pass, 512 raise
        // the flag.
        if (end - start > kMaxLine) failed_ = true;
        const auto* base = reinterpret_cast<const char*>(chunk_.data());
        // The view points into the chunk itself, so the chunk must outlive the reader and the
        // tokens it hands out.
        text_ = start < chunk_.size() ? std::string_view(base + start, textEnd - start) : std::string_view();
        pos_ = 0;
        nextLine_ = end;
        while (nextLine_ < chunk_.size() && IsLineBreak(chunk_[nextLine_])) ++nextLine_;
    }

    std::span<const uint8_t> chunk_;
    size_t lineStart_ = 0;
    size_t nextLine_ = 0;
    std::string_view text_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Every character other than '-' adds its digit value to ten times the value
// so far; a '-' anywhere makes the result negative. Wraps like the 32-bit
// arithmetic it stands for.
int32_t LenientNumber(std::string_view token)
{
    // Unsigned arithmetic keeps overflow well defined; the sign is applied at the end.
    uint32_t value = 0;
    bool negative = false;
    for (char c : token) {
        if (c == '-') {
            negative = true;
            continue;
        }
        // Letters are not rejected: "CA" gives 19 * 10 + 17 = 207. "1-2" gives -12, and an empty
        // token gives 0, so a missing number reads as 0.
        value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(c) - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Copies a name into a fixed field; false when it does not fit.
template <size_t N>
bool CopyName(std::string_view token, char (&field)[N])
{
    // One byte is kept for the terminator: a field of 12 takes names of up to 11 characters.
    if (token.size() >= N) return false;
    std::copy(token.begin(), token.end(), field);
    field[token.size()] = '\0';
    return true;
}

// Position of the first "//" in the chunk, or npos.
size_t FindVersionMarker(std::span<const uint8_t> chunk)
{
    // Writing the bound as i + 1 < size keeps it right for an empty chunk, where size - 1 would
    // wrap. The scan looks at raw bytes and pays no regard to '@'.
    for (size_t i = 0; i + 1 < chunk.size(); ++i)
        if (chunk[i] == '/' && chunk[i + 1] == '/') return i;
    return std::string_view::npos;
}

struct NameList {
    // All three lists share this slot size: 49 characters and a terminator, enough for the longest
    // media name.
    char names[kPrintModeMediaNames][50];
    int count = 0;
    int32_t offset = 0;
};

// Reads the tokens of the current line into a list; false on too many or too
// long names.
bool ReadNameList(PmReader& in, NameList& list, int maxNames, size_t maxLength, bool withOffset)
{
    // The lists live in raw memory from ListBlock, where the member initialisers have not run, so
    // both fields must be set here.
    list.count = 0;
    list.offset = 0;
    std::string_view token = in.Token();
    // A first token that does not begin with 'P' is consumed as the offset: "100 Plain Photo"
    // gives offset 100 and two names, "Plain Photo" gives offset 0 and the same names.
    if (withOffset && !token.empty() && token[0] != 'P') {
        list.offset = LenientNumber(token);
        token = in.Token();
    }
    for (; !token.empty(); token = in.Token()) {
        // Both limits are tested before the copy, which relies on maxNames and maxLength staying
        // within the array's 256 slots and 49 characters.
        if (list.count >= maxNames || token.size() > maxLength) return false;
        std::memcpy(list.names[list.count], token.data(), token.size());
        list.names[list.count][token.size()] = '\0';
        ++list.count;
    }
    in.NextLine();
    return true;
}

// Position of the last entry equal to name, or -1.
int LastPosition(const NameList& list, std::string_view name)
{
    // The search does not stop at a hit, so with duplicates the later entry wins: "A" in A, B, A
    // is at 2.
    int found = -1;
    for (int i = 0; i < list.count; ++i)
        if (name == list.names[i]) found = i;
    return found;
}

// Positions of the header's named columns (first occurrence), -1 when absent.
struct HeaderColumns {
    int outBit = -1, inkSet = -1, smb = -1, bSmb = -1, cSmb = -1, mSmb = -1;
    int upper = -1, lower = -1, left = -1, right = -1, lacet = -1;
};

void NoteColumn(int& field, int position)
{
    // Any value from 0 up means the column was already seen, so a repeated name leaves the first
    // position in place.
    if (field < 0) field = position;
}

HeaderColumns ReadHeader(PmReader& in)
{
    // Positions count every token from 0, unknown names included, which is the same numbering as
    // the column counter in ReadLongRow.
    HeaderColumns h;
    int position = 0;
    for (std::string_view t = in.Token(); !t.empty(); t = in.Token(), ++position) {
        if (t == "OUT_BIT")
            NoteColumn(h.outBit, position);
        else if (t == "ink_set")
            NoteColumn(h.inkSet, position);
        else if (t == "SMB-ID")
            NoteColumn(h.smb, position);
        else if (t == "bSMB-ID")
            NoteColumn(h.bSmb, position);
        else if (t == "cSMB-ID")
            NoteColumn(h.cSmb, position);
        else if (t == "mSMB-ID")
            NoteColumn(h.mSmb, position);
        else if (t == "upper")
            NoteColumn(h.upper, position);
        else if (t == "lower")
            NoteColumn(h.lower, position);
        else if (t == "left")
            NoteColumn(h.left, position);
        else if (t == "right")
            NoteColumn(h.right, position);
        else if (t == "Lacet")
            NoteColumn(h.lacet, position);
    }
    in.NextLine();
    return h;
}

// The test on earlier matters: without it an absent column at -1 would appear to be followed by a
// column at 0.
bool Follows(int later, int earlier) { return earlier >= 0 && later == earlier + 1; }

// ReadLongRow takes most values by fixed order and not by name, so the header is refused here
// unless the optional columns stand where that order expects them.
bool HeaderValid(const HeaderColumns& h, int version)
{
    if (h.inkSet >= 0 && !Follows(h.inkSet, h.outBit)) return false;
    if (h.inkSet >= 0 && version <= 500) return false;
    const bool smb = h.smb >= 0 && h.bSmb >= 0;
    // Before version 510 neither SMB-ID nor bSMB-ID may appear. From 510 on a table has either
    // both of them or the cSMB-ID and mSMB-ID pair, side by side.
    if (version < 510) return h.smb < 0 && h.bSmb < 0;
    if (!smb) return Follows(h.mSmb, h.cSmb);
    // The four width columns must be adjacent in the order upper, lower, left, right, and start
    // right after OUT_BIT or, when present, ink_set.
    return Follows(h.bSmb, h.smb) && Follows(h.lower, h.upper) && Follows(h.left, h.lower) &&
           Follows(h.right, h.left) && (Follows(h.upper, h.outBit) || Follows(h.upper, h.inkSet));
}

// Reads one row of a table before version 500 (nine tokens).
bool ReadShortRow(PmReader& in, std::string_view first, PrintModeRow& r)
{
    // The caller has already taken the first token to test for the closing '/', so it is passed
    // in. Tokens missing at the end read as 0.
    r.mainLutId = LenientNumber(first);
    r.halftoneId = LenientNumber(in.Token());
    if (!CopyName(in.Token(), r.typeName) || !CopyName(in.Token(), r.mediaName)) return false;
    r.resolutionX = LenientNumber(in.Token());
    r.resolutionY = LenientNumber(in.Token());
    if (!CopyName(in.Token(), r.modeName)) return false;
    r.mediaSelector = LenientNumber(in.Token());
    r.dotBits = LenientNumber(in.Token());
    // A short row has no columns for these ids. ClearRow left them at 0, which would pass for an
    // id, so they are set to -1.
    std::fill(std::begin(r.clutIds), std::end(r.clutIds), -1);
    r.rankCurveId = -1;
    r.colourDotTableId = -1;
    r.greyDotTableId = -1;
    return true;
}

// Reads one row of a table from version 500 on.
bool ReadLongRow(PmReader& in, std::string_view first, const HeaderColumns& h, int version, PrintModeRow& r)
{
    int column = 0;
    // The counter moves before the read, so column is the position of the token just returned; the
    // first token, already taken, is position 0.
    auto next = [&]() {
        ++column;
        return in.Token();
    };
    r.mainLutId = LenientNumber(first);
    for (auto& id : r.clutIds) id = LenientNumber(next());
    r.rankCurveId = LenientNumber(next());
    const bool smb = version >= 510 && h.smb >= 0 && h.bSmb >= 0;
    // The same two places hold interior and edge ids in a table with SMB columns, and colour and
    // grey ids otherwise.
    const int32_t a = LenientNumber(next());
    const int32_t b = LenientNumber(next());
    if (smb) {
        r.interiorDotTableId = a;
        r.edgeDotTableId = b;
        r.colourDotTableId = -1;
        r.greyDotTableId = -1;
    } else {
        r.colourDotTableId = a;
        r.greyDotTableId = b;
    }
    r.halftoneId = LenientNumber(next());
    if (!CopyName(next(), r.typeName) || !CopyName(next(), r.mediaName)) return false;
    r.resolutionX = LenientNumber(next());
    r.resolutionY = LenientNumber(next());
    if (!CopyName(next(), r.modeName)) return false;
    r.mediaSelector = LenientNumber(next());
    r.dotBits = LenientNumber(next());
    if (h.inkSet >= 0 && !CopyName(next(), r.inkSetName)) return false;
    // ClearRow leaves the interior id at -1, so a table without SMB columns skips this read. The
    // writer uses the same condition, and the two must agree or the later columns shift.
    if (r.interiorDotTableId != -1)
        for (auto& w : r.transitionWidths) w = LenientNumber(next());
    // Nine further columns follow, of which only the one under Lacet is kept. With neither ink_set
    // nor SMB columns they are positions 15 to 23, so Lacet as the third of them is matched at
    // column 17.
    for (int k = 0; k < 9; ++k) {
        std::string_view t = next();
        if (column == h.lacet && !CopyName(t, r.lacetName)) return false;
    }
    r.variantColour = LenientNumber(next());
    r.variantGrey = LenientNumber(next());
    return true;
}

void ClearRow(PrintModeRow& r)
{
    // The rows come from locked raw memory, so everything is cleared first. Zeroed names are empty
    // strings, which CcTakePrintModeRow treats as not given.
    std::memset(&r, 0, sizeof(r));
    r.interiorDotTableId = -1;
    r.edgeDotTableId = -1;
    std::fill(std::begin(r.transitionWidths), std::end(r.transitionWidths), -1);
}

// The option line and the clut offset line.
bool ReadTrailer(PmReader& in, const NameList& modes, PrintModeTableInfo& info)
{
    std::string_view option = in.Token();
    info.optionLineMode = 0;
    // An option beginning with "CA", or a version up to 300, leaves mode 0. Otherwise the option
    // is looked up in the mode list: "Fine" in Draft, Normal, Fine gives 2, and an unknown name
    // gives 0.
    if (option.substr(0, 2) != "CA" && info.version > 300)
        info.optionLineMode = std::max(0, LastPosition(modes, option));
    in.NextLine();
    if (info.version <= 400) return true;
    std::string_view count = in.Token();
    // One line that begins with a separate "//" token may stand before the offsets and is passed
    // over.
    if (count == "//") {
        in.NextLine();
        count = in.Token();
    }
    const int32_t n = LenientNumber(count);
    // The test for an empty token is needed because LenientNumber would turn a missing count into
    // a valid 0.
    if (count.empty() || n < 0 || n > 3) return false;
    // Filling starts at 1, so entry 0 keeps the 0 set in ParseTable: "2 10 20" gives 0, 10, 20, 0.
    // Fewer or more tokens than the count fail the table.
    for (int i = 1; i <= n; ++i) {
        std::string_view t = in.Token();
        if (t.empty()) return false;
        info.clutOffsets[i] = LenientNumber(t);
    }
    return in.Token().empty();
}

struct NameLists {
    NameList types;
    NameList media;
    NameList modes;
};

int ParseTable(std::span<PrintModeRow> rows, std::span<const uint8_t> chunk, PrintModeTableInfo& info, NameLists& lists)
{
    info = {};
    info.version = kPrintModeDefaultVersion;
    PmReader in(chunk);
    const size_t marker = FindVersionMarker(chunk);
    if (marker == std::string_view::npos) return -1;
    // Start on the marker's line, just after the "//".
    size_t lineStart = marker;
    while (lineStart > 0 && !IsLineBreak(chunk[lineStart - 1])) --lineStart;
    // If the marker's line starts at byte 32 and the marker is there too, the column is 34 - 32 =
    // 2, just behind the slashes.
    in.JumpTo(lineStart, marker + 2 - lineStart);
    // The byte right after the slashes decides: "//510" is read as 510, while "//250" and "// 510"
    // keep the default 200.
    if (marker + 2 < chunk.size() && chunk[marker + 2] > '2') info.version = LenientNumber(in.Token());
    // The first call leaves the version line and the second the caption. In a short table the line
    // of column titles serves as the caption.
    in.NextLine();
    in.NextLine();  // caption line
    HeaderColumns header;
    if (info.version >= 500) {
        header = ReadHeader(in);
        if (!HeaderValid(header, info.version)) return -1;
    }
    int count = 0;
    for (;;) {
        if (in.AtEnd()) return -1;  // no terminating '/' line
        std::string_view first = in.Token();
        if (!first.empty() && first[0] == '/') break;
        // Token() can run through comment lines to the end of the chunk, so the end is tested
        // again before an empty token is taken for a row.
        if (in.AtEnd()) return -1;
        // A table with more rows than the caller's span holds is refused as a whole, not cut
        // short.
        if (count >= static_cast<int>(rows.size())) return -1;
        PrintModeRow& r = rows[count];
        ClearRow(r);
        const bool ok =
            info.version < 500 ? ReadShortRow(in, first, r) : ReadLongRow(in, first, header, info.version, r);
        if (!ok) return -1;
        if (r.halftoneId == 0) r.halftoneId = -1;
        ++count;
        in.NextLine();
    }
    in.NextLine();
    // The lists are read in file order, and the limits 11 and 49 match the name fields of a row.
    // The modes must be there before ReadTrailer looks up the option line.
    if (!ReadNameList(in, lists.types, kPrintModeShortNames, 11, false) ||
        !ReadNameList(in, lists.media, kPrintModeMediaNames, 49, true) ||
        !ReadNameList(in, lists.modes, kPrintModeShortNames, 11, false))
        return -1;
    if (!ReadTrailer(in, lists.modes, info)) return -1;
    if (in.Failed()) return -1;
    // Names become indexes only now because the lists stand after the rows in the text. An unknown
    // type or mode gets index 0, the same as the first entry.
    for (int i = 0; i < count; ++i) {
        PrintModeRow& r = rows[i];
        r.typeIndex = std::max(0, LastPosition(lists.types, r.typeName));
        const int media = LastPosition(lists.media, r.mediaName);
        // The offset applies to known media only: offset 100 and position 2 give 102, an unknown
        // name gives 0.
        r.mediaIndex = media < 0 ? 0 : media + lists.media.offset;
        r.modeIndex = std::max(0, LastPosition(lists.modes, r.modeName));
    }
    return count;
}

// Scratch for the name lists, taken through the engine memory primitives.
class ListBlock {
public:
    int Allocate()
    {
        block_ = EngAlloc(sizeof(NameLists), 0);
        if (!block_) return kAllocFailed;
        void* p = EngLock(block_);
        if (!p) {
            // A block that cannot be locked is freed here and the handle cleared, so the
            // destructor has nothing left to release.
            EngFree(block_);
            block_ = nullptr;
            return kLockFailed;
        }
        lists_ = static_cast<NameLists*>(p);
        return kOk;
    }
    // 0, 259 or 260; the block is given up in any case.
    int Release()
    {
        if (!block_) return kOk;
        EngBlock block = block_;
        // Clearing the handle before the calls makes a second Release harmless, as when the
        // destructor runs after an explicit release.
        block_ = nullptr;
        if (EngUnlock(block) != 0) return kUnlockFailed;
        return EngFree(block) != 0 ? kFreeFailed : kOk;
    }
    ~ListBlock() { Release(); }
    // The reference holds only between a successful Allocate and Release.
    NameLists& lists() { return *lists_; }

private:
    EngBlock block_ = nullptr;
    NameLists* lists_ = nullptr;
};

}  // namespace

int CcReadPrintModeTable(std::span<PrintModeRow> rows, std::span<const uint8_t> chunk, PrintModeTableInfo& info,
                         int& status)
{
    ListBlock scratch;
    status = scratch.Allocate();
    if (status != kOk) return 0;
    const int count = ParseTable(rows, chunk, info, scratch.lists());
    // The rows hold copies of names and indexes, not pointers into the lists, so the scratch can
    // go before they are used. A malformed table takes precedence over a failed release in the
    // status.
    const int released = scratch.Release();
    if (count < 0) {
        status = kBadData;
        return 0;
    }
    // A failed release is reported and leaves no rows.
    status = released;
    return released == kOk ? count : 0;
}

int CcMatchPrintModeRow(std::span<const PrintModeRow> rows, const PrintModeTableInfo& info, const EngineParams& ep,
                        const ColorParams& cp, int32_t& modeSelector)
{
    // This write happens before the search, so the caller's selector changes even when no row
    // matches.
    if (ep.pixelLayout == 0) modeSelector = info.version > 300 ? info.optionLineMode : 0;
    int match = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const PrintModeRow& r = rows[i];
        if (r.typeIndex != ep.halftoneType || r.modeIndex != modeSelector || r.mediaIndex != cp.mediaCode ||
            r.mediaSelector != cp.mediaSelector || r.resolutionX != ep.resolutionX || r.resolutionY != ep.resolutionY)
            continue;
        // Tables below version 300 match without regard to the dot bits.
        if (info.version >= 300 && r.dotBits != ep.dotBits) continue;
        match = static_cast<int>(i);
    }
    return match;
}

void CcTakePrintModeRow(const PrintModeRow& r, const PrintModeTableInfo& info, const EngineParams& ep,
                        PrintModeSelection& out)
{
    out.mainLutId = r.mainLutId;
    out.halftoneId = r.halftoneId;
    out.rankCurveId = r.rankCurveId;
    std::copy(std::begin(r.clutIds), std::end(r.clutIds), out.clutIds);
    const bool colour = ep.pixelLayout != 0;
    if (info.version >= 510 && r.interiorDotTableId != -1) {
        out.interiorId = r.interiorDotTableId;
        // Edge table 7 with widths 3, 3, 2, 2 becomes 7, 3, 3, 2, 2; without an interior table all
        // five entries are -1.
        out.edgeAndWidths[0] = r.edgeDotTableId;
        std::copy(std::begin(r.transitionWidths), std::end(r.transitionWidths), out.edgeAndWidths + 1);
    } else {
        out.interiorId = colour ? r.colourDotTableId : r.greyDotTableId;
        std::fill(std::begin(out.edgeAndWidths), std::end(out.edgeAndWidths), -1);
    }
    out.rowVariant = colour ? r.variantColour : r.variantGrey;
    // The names in the selection are replaced only when the row has its own, so the caller must
    // fill in what should remain otherwise.
    if (r.inkSetName[0]) std::memcpy(out.inkSetName, r.inkSetName, sizeof(out.inkSetName));
    if (r.lacetName[0]) std::memcpy(out.weaveName, r.lacetName, sizeof(out.weaveName));
}

int32_t CcSelectPrintMode(LutColorEngine& engine, std::span<const uint8_t> chunk, int& status)
{
    EngBlock block = EngAlloc(sizeof(PrintModeRow) * kPrintModeMaxRows, 1);
    if (!block) {
        status = kAllocFailed;
        return 0;
    }
    auto* rows = static_cast<PrintModeRow*>(EngLock(block));
    if (!rows) {
        EngFree(block);
        status = kLockFailed;
        return 0;
    }
    PrintModeTableInfo info{};
    const int count = CcReadPrintModeTable({rows, kPrintModeMaxRows}, chunk, info, status);
    int32_t mainLutId = 0;
    if (status == kOk) {
        // These values describe the table as a whole and are stored even when no row matches.
        engine.tableVersion = info.version;
        engine.optionLineMode = info.optionLineMode;
        std::copy(std::begin(info.clutOffsets), std::end(info.clutOffsets), engine.clutOffsets);
        if (engine.descriptor) {
            engine.descriptor->tableVersion = info.version;
            if (info.version < 500) {
                engine.descriptor->interiorDotTableId = -1;
                engine.descriptor->rowVariant = 1;
            }
        }
        const int match = CcMatchPrintModeRow({rows, static_cast<size_t>(count)}, info, engine.engineParams,
                                              engine.colorParams, engine.modeSelector);
        if (match >= 0) {
            PrintModeSelection sel{};
            // The selection starts with the engine's current names, so a row without names hands
            // them back unchanged.
            std::memcpy(sel.inkSetName, engine.inkSetName, sizeof(sel.inkSetName));
            std::memcpy(sel.weaveName, engine.weaveName, sizeof(sel.weaveName));
            CcTakePrintModeRow(rows[match], info, engine.engineParams, sel);
            CcLutTakeSelection(engine, sel);
            mainLutId = sel.mainLutId;
        }
    }
    // The rows are invalid from here on; the id to be returned was copied out before.
    EngUnlock(block);
    EngFree(block);
    return mainLutId;
}

// ---------------------------------------------------------------------------
// Writer.

namespace {

void Append(std::string& out, std::string_view token)
{
    // The space goes between tokens and not at the start of a line. An empty token leaves just a
    // space, which the reader skips, so that column would be lost.
    if (!out.empty() && out.back() != '\n') out += ' ';
    out += token;
}

void Append(std::string& out, int32_t value) { Append(out, std::to_string(value)); }

void EndLine(std::string& out) { out += "\r\n"; }

void WriteList(std::string& out, const std::vector<std::string>& names)
{
    for (const auto& n : names) Append(out, n);
    EndLine(out);
}

}  // namespace

std::string CcWritePrintModeTable(const PrintModeTableSpec& layout)
{
    // This line must not contain "//", since the reader takes the first pair in the chunk as the
    // version marker.
    std::string out = "@ print modes of this data set\r\n";
    out += "//" + std::to_string(layout.version) + "\r\n";
    const bool longRows = layout.version >= 500;
    const bool smb = longRows && layout.version >= 510 && layout.smbColumns;
    const bool inkSet = longRows && layout.inkSetColumn;
    if (!longRows) {
        out += "LUT HT TYPE MEDIA XRES YRES MODE MSEL BIT\r\n";
    } else {
        out += "print mode rows\r\n";
        std::string header = "LUT clutA clutB clutG RANK";
        header += smb ? " SMB-ID bSMB-ID" : " cSMB-ID mSMB-ID";
        header += " HT TYPE MEDIA XRES YRES MODE MSEL OUT_BIT";
        if (inkSet) header += " ink_set";
        if (smb) header += " upper lower left right";
        // The nine names fill the places that ReadLongRow steps through. A lacetColumn outside 0
        // to 8 writes no Lacet column, and the reader then leaves the name empty.
        for (int k = 0; k < 9; ++k)
            header += k == layout.lacetColumn ? std::string(" Lacet") : " x" + std::to_string(k);
        header += " VC VG";
        out += header + "\r\n";
    }
    for (const auto& r : layout.rows) {
        if (!r.comment.empty()) out += "@ " + r.comment + "\r\n";
        std::string line;
        Append(line, r.mainLutId);
        if (longRows) {
            for (int32_t id : r.clutIds) Append(line, id);
            Append(line, r.rankCurveId);
            Append(line, r.dotTableIds[0]);
            Append(line, r.dotTableIds[1]);
        }
        Append(line, r.halftoneId);
        Append(line, r.typeName);
        Append(line, r.mediaName);
        Append(line, r.resolutionX);
        Append(line, r.resolutionY);
        Append(line, r.modeName);
        Append(line, r.mediaSelector);
        Append(line, r.dotBits);
        if (longRows) {
            // The "-" holds the column's place, as an empty name would shift the tokens behind it
            // by one.
            if (inkSet) Append(line, r.inkSetName.empty() ? "-" : r.inkSetName);
            if (smb && r.dotTableIds[0] != -1)
                for (int32_t w : r.transitionWidths) Append(line, w);
            for (int k = 0; k < 9; ++k) Append(line, k == layout.lacetColumn ? r.lacetName : "0");
            Append(line, r.variantColour);
            Append(line, r.variantGrey);
        }
        out += line + "\r\n";
    }
    out += "/ end of rows\r\n";
    WriteList(out, layout.typeNames);
    std::string media;
    // The offset is written even when 0 if the first name does not begin with 'P', because the
    // reader would take that name as the number: "Film" becomes "0 Film". For an empty list the 0
    // also keeps the line from vanishing in a run of line breaks.
    if (layout.mediaOffset != 0 || layout.mediaNames.empty() || layout.mediaNames[0].empty() ||
        layout.mediaNames[0][0] != 'P')
        Append(media, layout.mediaOffset);
    for (const auto& n : layout.mediaNames) Append(media, n);
    out += media + "\r\n";
    WriteList(out, layout.modeNames);
    out += layout.optionLine + "\r\n";
    // The condition mirrors ReadTrailer, which expects the offset line above version 400. The
    // count comes first, and the reader accepts up to 3.
    if (layout.version > 400) {
        std::string offsets;
        Append(offsets, static_cast<int32_t>(layout.clutOffsets.size()));
        for (int32_t o : layout.clutOffsets) Append(offsets, o);
        out += offsets + "\r\n";
    }
    return out;
}
