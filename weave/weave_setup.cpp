// The weave set-up: print parameters, printer-mode flags, the weave pattern,
// the phase parameters with their step and mask lists, the head-row offsets
// and the dot-split tables, all read from the weave parameter files.
#include "weave/weave_setup.h"

#include <algorithm>

#include "weave/weave_context.h"
#include "weave/weave_slots.h"
#include "weave/weave_steps.h"

namespace weave {

namespace {

// Largest nozzle count of one group and largest head-row offset taken from
// a file; larger values are malformed.
constexpr int kMaxGroupNozzles = 512;
constexpr int kMaxHeadOffset = 4096;

// A value in 1/360 inch as lines of resY.
int From360(const WeaveContext& ctx, int q)
{
    // Whole-number scaling both ways: at resY 720 a value of 7 becomes 14 lines, at resY 180 it
    // becomes 7 / 2 = 3, the rest being dropped. resY must not be 0.
    if (ctx.resY >= 360) return q * (ctx.resY / 360);
    return q / (360 / ctx.resY);
}

// Loads a file and keeps it for the scope; freed on every path.
class LoadedParams {
public:
    // LoadParamFile first frees whatever file the record still holds, so one record has one file
    // loaded at a time. Once an inner LoadedParams has been opened on the same record, the values
    // of the outer one must not be read again.
    LoadedParams(OutputRecord& out, int number) : out_(out) { ok_ = LoadParamFile(out, number, &values_); }
    // FreeParamFile clears the record's pointer, so when two scopes nest, the second destructor
    // finds nothing to free.
    ~LoadedParams() { FreeParamFile(out_); }
    // A copy would free the shared file at the end of its own scope while the other object still
    // reads it.
    LoadedParams(const LoadedParams&) = delete;
    LoadedParams& operator=(const LoadedParams&) = delete;
    explicit operator bool() const { return ok_; }
    const ParamValues& values() const { return values_; }

private:
    OutputRecord& out_;
    ParamValues values_;
    bool ok_ = false;
};

// Fills a list with the entry stored under the id. The id -1 means no list: the result is empty
// and counts as success, without opening the file. An id that is not found, or whose entry is
// empty, is a failure.
bool LoadList(OutputRecord& out, int file, int id, ValueList* list)
{
    list->id = id;
    list->values.clear();
    if (id == -1) return true;
    LoadedParams f(out, file);
    if (!f) return false;
    size_t first = 0;
    int length = 0;
    if (!FindKeyedEntry(f.values(), id, &first, &length) || length <= 0) return false;
    for (int i = 0; i < length; ++i)
        list->values.push_back(static_cast<uint16_t>(f.values().At(first + static_cast<size_t>(i))));
    return true;
}

// Sets maskKind and then columnPhases, where later rules win over earlier ones. Without an
// explicit kind, the ratio of the first two groups decides: groups 30 and 90 give 90 / 30 + 1 = 4,
// equal groups give 2, and an empty first group or a smaller second one gives 1.
void DeriveColumns(const WeaveContext& ctx, PhaseParams& p)
{
    const auto& g = p.groups;
    if (p.columnPhasesRaw != -1) {
        p.maskKind = p.columnPhasesRaw;
    } else if (g[0] == 0 || g[1] < g[0]) {
        p.maskKind = 1;
    } else {
        p.maskKind = g[1] / g[0] + 1;
    }
    p.columnPhases = p.maskKind;
    // Two column phases are cut to one here while maskKind stays 2, so BuildDotTables later sees
    // the uneven pair 2 and 1.
    if (p.patternId < 108 && ctx.weaveMediaType == 1 && p.maskKind == 2) p.columnPhases = 1;
    // The override comes last so that it also replaces the cut made above; -1 leaves the derived
    // count alone.
    if (p.columnOverride != -1) p.columnPhases = p.columnOverride;
}

// Refuses what DeriveColumns can produce but the split tables have no form for: groups 30 and 60
// give a kind of 3 and fail here. An override of 0, or one above the kind, fails too.
bool ValidColumns(const PhaseParams& p)
{
    const bool kindOk = p.maskKind == 1 || p.maskKind == 2 || p.maskKind == 4 || p.maskKind == 8;
    return kindOk && p.columnPhases >= 1 && p.columnPhases <= p.maskKind;
}

// Each group must lie in 0 to kMaxGroupNozzles, and at least one nozzle must lie outside the
// fourth group. Groups 0, 0, 0, 40, 0 fail because 40 is not above 40, and five empty groups fail
// because 0 is not above 0.
bool ValidGroups(const std::array<int, 5>& g)
{
    int total = 0;
    for (int n : g) {
        if (n < 0 || n > kMaxGroupNozzles) return false;
        total += n;
    }
    return total > g[3];
}

// A step field: negative values are codes, others name a step list.
void SetStepField(PhaseBlock& block, int field)
{
    // With a code, the list id is set to -1 so that LoadPhaseLists leaves the step list empty.
    if (field < 0) {
        block.stepCode = field;
        block.steps.id = -1;
    } else {
        block.stepCode = kStepList;
        block.steps.id = field;
    }
}

// Copies the low byte of each mask into the high byte, so that an 8-bit mask repeats over 16 bits:
// 0x0011 becomes 0x1111. Above kind 4 the masks stay as the file gives them. Needs the phase's
// maskKind to be derived already.
void SpreadMasks(ValueList& list, int maskKind)
{
    if (maskKind > 4) return;
    for (auto& v : list.values) v = static_cast<uint16_t>((v | (v << 8)) & 0xFFFF);
}

// The selector joins two conditions. 0 and 1 ask for that dot mode; adding 4 also asks for
// phaseOrder off, adding 8 for phaseOrder on. So 9 matches dot mode 1 with phaseOrder set. -1, -4
// and -8 leave the dot mode open, and an unknown selector matches nothing.
bool MatchDotSelector(const WeaveContext& ctx, int selector)
{
    switch (selector) {
    case 0:
    case 1: return ctx.dotMode == selector;
    case -1: return true;
    case 4:
    case 5: return !ctx.phaseOrder && ctx.dotMode == selector - 4;
    case -4: return !ctx.phaseOrder;
    case 8:
    case 9: return ctx.phaseOrder && ctx.dotMode == selector - 8;
    case -8: return ctx.phaseOrder;
    default: return false;
    }
}

// -1 in the record fits every media type, and anyMediaType in the context makes every record fit.
bool MatchMedia(const WeaveContext& ctx, int media)
{
    return media == -1 || ctx.anyMediaType || media == ctx.weaveMediaType;
}

// The pitch is the number of output lines per nozzle distance: resY 720 with nozzles at 180 gives
// 4. A nozzle resolution above resY divides to 0 and is refused, which matters because RowOf
// divides by the pitch. On failure the old pitch stays.
bool SetPitch(WeaveContext& ctx, int nozzleRes)
{
    if (nozzleRes <= 0) return false;
    const int pitch = ctx.resY / nozzleRes;
    if (pitch < 1 || pitch > kMaxPitch) return false;
    ctx.pitch = pitch;
    return true;
}

// Searches the records in file order and takes the first that fits, so the order in the file is a
// priority. Besides the two pattern ids it sets the pitch, dot size code, the single weave byte
// and the ink mode byte. A fitting record with a bad pitch ends the search as a failure; later
// records are not tried.
bool MatchPatternA(WeaveContext& ctx, const ParamValues& v, int* first, int* second)
{
    const int records = RecordCount(v, kPatternARecordLength);
    if (records < 0) return false;
    for (int r = 0; r < records; ++r) {
        // The records start after value 0 of the file.
        const size_t at = 1 + static_cast<size_t>(r) * kPatternARecordLength;
        auto f = [&v, at](int i) { return v.At(at + static_cast<size_t>(i)); };
        if (!MatchMedia(ctx, f(0)) || f(1) != ctx.resX || f(2) != ctx.resY || f(3) != ctx.sequenceMode) continue;
        if (!MatchDotSelector(ctx, f(4))) continue;
        if (f(7) > 0 && f(7) != ctx.bitsPerPixel) continue;
        // 0 wants no edge mode bits, -1 takes either state, and other values want at least one bit
        // set.
        const int edge = f(11);
        if (edge == 0 && ctx.edgeModeBits != 0) continue;
        if (edge != 0 && edge != -1 && ctx.edgeModeBits == 0) continue;
        *first = f(5);
        *second = f(9);
        if (*first != 0) {
            // Changed only after the match, since the records are compared with the sequence mode
            // as it came in.
            ctx.sequenceMode = 1;
            if (!SetPitch(ctx, f(8))) return false;
        } else {
            ctx.pitch = 1;
        }
        ctx.dotSizeCode = f(6) & 0xFF;
        ctx.weaveBytes[0] = static_cast<uint8_t>(f(10) & 0xFF);
        ctx.weaveByteCount = 1;
        ctx.inkModeByte = f(12);
        return true;
    }
    return false;
}

// The first row holds a count followed by that many bytes; the second row gives the dot size code
// as its second value. The count is checked against both the limit of 16 and the row's own length,
// so that no value of a neighbouring row is taken.
bool LoadPatternBytes(WeaveContext& ctx, int bytesRow, int dotSizeRow)
{
    LoadedParams f(ctx.output, kPrecPatternBytesB);
    if (!f) return false;
    size_t first = 0;
    int length = 0;
    if (!FindTableRow(f.values(), bytesRow, &first, &length)) return false;
    const int count = f.values().At(first);
    if (count < 0 || count > 16 || count > length - 1) return false;
    for (int i = 0; i < count; ++i)
        ctx.weaveBytes[static_cast<size_t>(i)] =
            static_cast<uint8_t>(f.values().At(first + 1 + static_cast<size_t>(i)) & 0xFF);
    ctx.weaveByteCount = count;
    if (!FindTableRow(f.values(), dotSizeRow, &first, &length) || length < 2) return false;
    ctx.dotSizeCode = f.values().At(first + 1) & 0xFF;
    return true;
}

// Works in three stages: a record of the given file names a row, the row in kPrecPatternRowsB
// gives the pattern ids and the pitch, and that row in turn names the two rows LoadPatternBytes
// reads.
bool MatchPatternB(WeaveContext& ctx, const ParamValues& v, int* first, int* second)
{
    const int records = RecordCount(v, kPatternBRecordLength);
    if (records < 0) return false;
    int row = -1;
    for (int r = 0; r < records && row < 0; ++r) {
        const size_t at = 1 + static_cast<size_t>(r) * kPatternBRecordLength;
        auto f = [&v, at](int i) { return v.At(at + static_cast<size_t>(i)); };
        if (!MatchMedia(ctx, f(0)) || f(1) != ctx.resX || f(2) != ctx.resY || f(3) != ctx.sequenceMode) continue;
        if (f(4) != -1 && f(4) != ctx.dotMode) continue;
        if (f(5) > 0 && f(5) != ctx.bitsPerPixel) continue;
        row = f(9);
        // A fitting record without a row ends the search; otherwise the loop condition would go on
        // to later records.
        if (row < 0) return false;
    }
    if (row < 0) return false;
    int bytesRow = 0;
    int dotSizeRow = 0;
    {
        // This load releases the file behind v, so v must not be used from here on. The block ends
        // before LoadPatternBytes opens the next file.
        LoadedParams rows(ctx.output, kPrecPatternRowsB);
        if (!rows) return false;
        size_t at = 0;
        int length = 0;
        if (!FindTableRow(rows.values(), row, &at, &length) || length < 11) return false;
        auto f = [&rows, at](int i) { return rows.values().At(at + static_cast<size_t>(i)); };
        *first = ctx.edgeModeBits != 0 ? f(1) : (ctx.phaseOrder ? f(3) : f(0));
        *second = f(2);
        // The plain id in field 0 decides about sequence mode and pitch, even when the edge or
        // phase-order id was chosen as the first pattern.
        if (f(0) != 0) {
            ctx.sequenceMode = 1;
            if (!SetPitch(ctx, f(4))) return false;
        } else {
            ctx.pitch = 1;
        }
        if (*first < 0) return false;
        bytesRow = f(8);
        dotSizeRow = f(9);
        ctx.inkModeByte = f(10);
    }
    return LoadPatternBytes(ctx, bytesRow, dotSizeRow);
}

// The tail phase 4 of the extended band from its PREC 105 row; without
// the extended band, or without a row, the phase is empty and the band ends
// with the page.
bool LoadTailPhase(WeaveContext& ctx, int secondId)
{
    // The phase is emptied before any test, so that the early return below leaves no tail from an
    // earlier set-up. Must run after LoadPhaseParams, because it may replace the step code which
    // that method gave the bottom phase.
    PhaseParams& tail = ctx.params[kPhaseTail];
    PhaseBlock& block = ctx.phases[kPhaseTail];
    tail = PhaseParams{};
    tail.pitch = ctx.pitch;
    block.steps = ValueList{};
    block.masks = ValueList{};
    block.stepCode = kStepNozzleBlock;
    block.endCode = 0;
    block.passCount = 0;
    if (ctx.extendedBand) {
        // -1002 does the same as -1001 and also makes the bottom step by its nozzle block. The
        // bottom's list id may remain, but LoadPhaseLists ignores it once the code is no longer
        // kStepList.
        if (secondId == -1002) {
            ctx.phases[kPhaseBottom].stepCode = kStepNozzleBlock;
            secondId = -1001;
        }
        if (secondId == -1001) {
            // The band is printed as one page.
            ctx.extendedBand = false;
            ctx.pageLines = ctx.bandLines;
            secondId = -1;
        } else if (secondId >= -1000 && secondId <= -2) {
            // These ids name no row of their own: the bottom steps by its
            // nozzle block and the band gets no tail.
            ctx.phases[kPhaseBottom].stepCode = kStepNozzleBlock;
        }
    }
    // A negative id ends the extended band here even where the branches above left the flag set;
    // the tail then keeps 0 passes.
    if (!ctx.extendedBand || secondId < 0) {
        ctx.extendedBand = false;
        return true;
    }
    LoadedParams f(ctx.output, kPrecTailRows);
    if (!f) return false;
    size_t at = 0;
    int length = 0;
    if (!FindTableRow(f.values(), secondId, &at, &length) || length < 8) return false;
    auto v = [&f, at](int i) { return f.values().At(at + static_cast<size_t>(i)); };
    tail.groups = {v(0), v(1), v(2), v(3), 0};
    if (!ValidGroups(tail.groups)) return false;
    // The tail advances by its own nozzle block: it takes no step list.
    if (v(4) != -1) return false;
    // -1 makes DeriveColumns work the kind out from the groups, as a tail row has no field for it.
    tail.columnPhasesRaw = -1;
    tail.columnOverride = v(7);
    tail.patternId = secondId;
    DeriveColumns(ctx, tail);
    if (!ValidColumns(tail)) return false;
    block.masks.id = v(5);
    block.endCode = v(6);
    block.passCount = kUnlimitedPasses;
    return true;
}

// One row describes body, top and bottom together. The three share groups and columns and differ
// only in steps, masks, end code and passes. The tail is left to LoadTailPhase.
bool LoadPhaseParams(WeaveContext& ctx, int firstId)
{
    LoadedParams f(ctx.output, kPrecPhaseRows);
    if (!f) return false;
    size_t at = 0;
    int length = 0;
    if (!FindTableRow(f.values(), firstId, &at, &length) || length < 16) return false;
    auto v = [&f, at](int i) { return f.values().At(at + static_cast<size_t>(i)); };
    PhaseParams& body = ctx.params[kPhaseBody];
    // The fifth group is optional: -1 stands for none and is stored as 0, since ValidGroups
    // refuses negative counts.
    body.groups = {v(0), v(1), v(2), v(3), v(12) == -1 ? 0 : v(12)};
    if (!ValidGroups(body.groups)) return false;
    body.columnPhasesRaw = v(11);
    body.columnOverride = v(13);
    body.patternId = firstId;
    body.pitch = ctx.pitch;
    DeriveColumns(ctx, body);
    if (!ValidColumns(body)) return false;

    PhaseBlock& bodyBlock = ctx.phases[kPhaseBody];
    bodyBlock.stepCode = v(6) == -1 ? kStepNozzleBlock : kStepList;
    bodyBlock.steps.id = v(6);
    bodyBlock.masks.id = v(7);
    bodyBlock.endCode = v(14);
    bodyBlock.passCount = kUnlimitedPasses;

    PhaseBlock& top = ctx.phases[kPhaseTop];
    SetStepField(top, v(4));
    top.masks.id = v(5);
    top.endCode = 100;
    top.passCount = v(15) == -1 ? kAutoPasses : v(15);
    // Refuses negative pass counts from the file other than the automatic one.
    if (top.passCount < 0 && top.passCount != kAutoPasses) return false;

    PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    SetStepField(bottom, v(8));
    bottom.masks.id = v(9);
    bottom.endCode = v(10);
    bottom.passCount = kAutoPasses;

    // Values past the first 16 are optional and each is tested against the row length. A row of
    // exactly 16 keeps the zeros that SelectPattern stored before the call.
    if (length > 16) {
        // Replaces the edge mode bits only when some are set already; a row cannot switch edge
        // mode on.
        if (v(16) != -1 && ctx.edgeModeBits != 0) ctx.edgeModeBits = v(16);
        ctx.blankSkip = length > 17 && v(17) > 0;
        ctx.patternTopMargin = length > 18 && v(18) > 0 ? v(18) : 0;
        ctx.edgeReserve = length > 19 && v(19) > 0 ? v(19) : 0;
    }
    // Copied last, when the body's groups and columns are complete and checked.
    ctx.params[kPhaseTop] = body;
    ctx.params[kPhaseBottom] = body;
    return true;
}

// The six phase rows of the phase-order arrangement from PREC 106.
bool LoadPhaseSet(WeaveContext& ctx, int firstId)
{
    LoadedParams f(ctx.output, kPrecPhaseSet);
    if (!f) return false;
    size_t first = 0;
    int rows = 0;
    int rowLength = 0;
    if (!FindPhaseSetBlock(f.values(), firstId, &first, &rows, &rowLength)) return false;
    // Every row is read up to field 11, hence at least 12 values; fewer rows than phases would
    // leave a phase unset.
    if (rows < kPhases || rowLength < 12) return false;
    int topMargin = 0;
    for (int k = 0; k < kPhases; ++k) {
        const size_t at = first + static_cast<size_t>(k) * static_cast<size_t>(rowLength);
        auto v = [&f, at](int i) { return f.values().At(at + static_cast<size_t>(i)); };
        PhaseParams& params = ctx.params[static_cast<size_t>(k)];
        PhaseBlock& block = ctx.phases[static_cast<size_t>(k)];
        params = PhaseParams{};
        params.groups = {v(0), v(1), v(2), v(3), v(4) == -1 ? 0 : v(4)};
        // An empty phase skips the group check only; its column values must still pass
        // ValidColumns.
        const bool empty = std::all_of(params.groups.begin(), params.groups.end(), [](int g) { return g == 0; });
        // Only the body must print; another phase may be left empty.
        if (!(empty && k != 2) && !ValidGroups(params.groups)) return false;
        params.columnPhasesRaw = v(5);
        params.columnOverride = v(8);
        params.patternId = firstId;
        params.pitch = ctx.pitch;
        DeriveColumns(ctx, params);
        if (!ValidColumns(params)) return false;
        block.steps = ValueList{};
        block.masks = ValueList{};
        SetStepField(block, v(6));
        block.masks.id = v(7);
        const int passes = v(9);
        if (passes < -2) return false;
        // In the file -1 means an automatic pass count and -2 an unlimited one; 0 and above are
        // taken as they stand.
        block.passCount = passes == -1 ? kAutoPasses : (passes == -2 ? kUnlimitedPasses : passes);
        // Overrides the file, so that a phase without nozzles gets no passes whatever its row
        // says.
        if (empty) block.passCount = 0;
        block.endCode = v(10);
        // Each row overwrites the margin, so the one of the last phase counts.
        topMargin = v(11) == -1 ? 0 : v(11);
    }
    if (topMargin < 0) return false;
    ctx.patternTopMargin = topMargin;
    return true;
}

// Turns the list ids stored by the phase loaders into values, so it must follow them. A phase
// whose code is not kStepList gets an empty step list and the id -1. The masks are spread by the
// phase's own maskKind.
bool LoadPhaseLists(WeaveContext& ctx)
{
    for (int phase = 0; phase < kPhases; ++phase) {
        PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
        const int stepId = block.stepCode == kStepList ? block.steps.id : -1;
        if (!LoadList(ctx.output, kPrecStepLists, stepId, &block.steps)) return false;
        if (!LoadList(ctx.output, kPrecMaskLists, block.masks.id, &block.masks)) return false;
        SpreadMasks(block.masks, ctx.params[static_cast<size_t>(phase)].maskKind);
    }
    return true;
}

}  // namespace

// Value 0 is the count, the parameters follow. Parameters the file leaves out keep the defaults of
// PrintParams, and those after number 12 are ignored. Must run before SelectPattern, which reads
// patternSelector and dotSizeMode and may clear headRow and topMarginLines again.
bool LoadPrintParams(WeaveContext& ctx)
{
    LoadedParams f(ctx.output, kPrecPrintParams);
    if (!f) return false;
    const ParamValues& v = f.values();
    int count = 0;
    // A count beyond the values the file holds is malformed.
    if (!v.Get(0, &count) || count < 0 || static_cast<size_t>(count) > v.count() - 1) return false;
    const int given = count;
    PrintParams& p = ctx.print;
    p = PrintParams{};
    for (int i = 0; i < given && i <= 12; ++i) {
        const int value = v.At(static_cast<size_t>(i) + 1);
        switch (i) {
        case 0: p.runByte = value & 0xFF; break;
        case 1: p.topMargin = value; break;
        case 2: ++i; break;  // the pair at 2 and 3 has no further effect
        case 4: p.dotSizeMode = value; break;
        case 5: p.topMarginAlt = value; break;
        case 6: p.topOffset = value; break;
        case 7: p.patternSelector = value; break;
        case 8: p.headRow = value; break;
        case 9:
            p.hasEdgeReplace = true;
            p.edgeReplace = value;
            break;
        case 11: p.planeShiftRes = value; break;
        case 12: p.largestShift = ctx.planeShiftsPresent ? value : 0; break;
        default: break;
        }
    }
    // Like the replacement in LoadPhaseParams, this changes edge mode bits that are set but does
    // not introduce them. It comes before pattern matching, which tests the bits.
    if (p.hasEdgeReplace && ctx.edgeModeBits != 0) ctx.edgeModeBits = p.edgeReplace & 0xFFFF;
    if (p.largestShift < 0 || p.topMargin < 0) return false;
    // The alternative margin applies only in phase order and only when it is not negative;
    // otherwise the normal margin holds.
    const int margin = ctx.phaseOrder && p.topMarginAlt >= 0 ? p.topMarginAlt : p.topMargin;
    ctx.topMarginLines = From360(ctx, margin);
    ctx.topOffsetLines = ctx.phaseOrder ? From360(ctx, std::max(0, p.topOffset)) : 0;
    return true;
}

// Reads up to 12 flags; flags the file omits count as 0, and a longer file is refused.
bool LoadModeFlags(WeaveContext& ctx)
{
    LoadedParams f(ctx.output, kPrecModeFlags);
    if (!f) return false;
    const ParamValues& v = f.values();
    int count = 0;
    if (!v.Get(0, &count) || count < 0 || count > 12) return false;
    std::array<int, 12> raw{};
    for (int i = 0; i < count; ++i)
        if (!v.Get(static_cast<size_t>(i) + 1, &raw[static_cast<size_t>(i)])) return false;
    // Only the value 12 sets this flag; other non-zero values do not.
    ctx.mode[kModeTwoByteColour] = raw[0] == 12 ? 1 : 0;
    // These flags are reduced to 0 or 1, while 7, 8 and 11 keep their full value.
    for (int i : {1, 2, 3, 4, 5, 6, 9, 10}) ctx.mode[static_cast<size_t>(i)] = raw[static_cast<size_t>(i)] != 0 ? 1 : 0;
    for (int i : {7, 8, 11}) ctx.mode[static_cast<size_t>(i)] = raw[static_cast<size_t>(i)];
    ctx.leftSplit = ctx.mode[kModeDotSizeStart] == 0;
    ctx.noCap = ctx.mode[kModeNoCap] != 0;
    // Without the noCap flag, a resX of 1440 is held to 720 and a resX of 360 stays as it is.
    ctx.cappedRes = ctx.noCap ? ctx.resX : std::min(ctx.resX, 720);
    return true;
}

// Replaces a pattern id by one of the n ids in its remap entry, chosen by remapSelector. The
// entry's kind tells which part of the selector counts. The output is written only on success.
bool RemapPatternId(WeaveContext& ctx, int file, int id, int* out)
{
    int s = ctx.remapSelector;
    const bool bitRules = ctx.print.dotSizeMode == 1;
    // An unset selector starts as 5, binary 0101, under the bit rules, so both the low and the
    // high pair of bits read 1.
    if (s == -1) s = bitRules ? 5 : 1;
    LoadedParams f(ctx.output, file);
    if (!f) return false;
    int kind = 0;
    size_t first = 0;
    int n = 0;
    if (!FindRemapEntry(f.values(), id, &kind, &first, &n) || n <= 0) return false;
    // The selector holds two bit pairs here: 9, binary 1001, gives 1 for kind 3 and 2 for kind 12.
    // Kind -1 keeps the whole value.
    if (bitRules) {
        if (kind == 3 || kind == -1)
            s &= kind;
        else if (kind == 12)
            s = (s & 12) >> 2;
        else
            return false;
    } else {
        // Here the selector counts in threes: kind 3 takes the remainder, with 0 read as 3, so 4
        // gives 1 and 6 gives 3. Kind 12 takes the quotient plus one, so 5 gives 2.
        if (kind == 3) {
            s %= 3;
            if (s == 0) s = 3;
        } else if (kind == 12) {
            s = s / 3 + 1;
        } else if (kind != -1) {
            return false;
        }
    }
    // A choice outside the entry falls back to the first id instead of failing.
    if (s <= 0 || s > n) s = 1;
    // The reduced choice is kept, so the next call starts from it and not from the original
    // selector. The order of the two calls in SelectPattern therefore affects the result.
    ctx.remapSelector = s;
    *out = f.values().At(first + static_cast<size_t>(s - 1));
    return true;
}

// Picks the pattern ids for the current mode, remaps them, then loads the phases and their lists.
// Needs the results of LoadPrintParams, and must precede LoadHeadRowOffsets and LoadDotTables,
// which use the head row and phase parameters settled here.
bool SelectPattern(WeaveContext& ctx)
{
    const int which = ctx.print.patternSelector;
    if (which != 0 && which != 1) return false;
    int planes = 0;
    int file = 0;
    if (!WvInkModeTable(which, ctx.inkMode, &planes, &file)) return false;
    int first = 0;
    int second = -1;
    {
        // The scope closes before the remap and phase loads, which open files on the same record.
        LoadedParams f(ctx.output, file);
        if (!f) return false;
        const bool matched = which == 0 ? MatchPatternA(ctx, f.values(), &first, &second)
                                        : MatchPatternB(ctx, f.values(), &first, &second);
        if (!matched) return false;
    }
    // Ids from 1000 to 1999 are placeholders for the remap files. With a first id of 2000 or more,
    // neither id is remapped.
    if (first < 2000) {
        if (first >= 1000 && !RemapPatternId(ctx, kPrecRemapFirst, first, &first)) return false;
        if (second >= 1000 && !RemapPatternId(ctx, kPrecRemapSecond, second, &second)) return false;
    }
    // Placed after the remap so that an id that becomes 8 or 76 there is replaced as well.
    if ((first == 8 || first == 76) && ctx.edgeModeBits != 0) first = 100;
    // Cleared first, because the phase loaders set these only partly or not at all.
    ctx.blankSkip = false;
    ctx.patternTopMargin = 0;
    ctx.edgeReserve = 0;
    if (ctx.phaseOrder) {
        if (!LoadPhaseSet(ctx, first)) return false;
    } else {
        if (!LoadPhaseParams(ctx, first)) return false;
        if (!LoadTailPhase(ctx, second)) return false;
    }
    if (!LoadPhaseLists(ctx)) return false;
    // Without a top phase the head row is dropped, which makes LoadHeadRowOffsets leave all
    // offsets at 0.
    if (first == 0 || ctx.phases[kPhaseTop].stepCode == kStepNone) {
        ctx.print.headRow = -1;
        ctx.topMarginLines = 0;
    }
    return true;
}

// Converts each plane's offset from the file's own unit into lines of resY and ranks the planes by
// it. The row holds the unit per inch, one value not used here, then the plane offsets. All
// kMaxPlanes values must be valid, even those beyond planeCount.
bool LoadHeadRowOffsets(WeaveContext& ctx)
{
    ctx.headOffset.fill(0);
    const int row = ctx.print.headRow;
    if (row < 0 || (row & 0x8000)) {
        // All offsets 0.
    } else {
        LoadedParams f(ctx.output, kPrecHeadRows);
        if (!f) return false;
        size_t at = 0;
        int length = 0;
        if (!FindTableRow(f.values(), row, &at, &length) || length < 14) return false;
        const int base = f.values().At(at);
        if (base <= 0) return false;
        for (int i = 0; i < kMaxPlanes; ++i) {
            const int value = f.values().At(at + 2 + static_cast<size_t>(i));
            // With base 360 and resY 720, a value of 60 gives 120 lines. The product is formed in
            // 64 bits so that a large file value cannot overflow before the range check.
            const int64_t lines = static_cast<int64_t>(value) * ctx.resY / base;
            if (value < 0 || lines > kMaxHeadOffset) return false;
            ctx.headOffset[static_cast<size_t>(i)] = static_cast<int>(lines);
        }
    }
    // Planes by offset, largest first; equal offsets keep the plane order.
    for (int i = 0; i < kMaxPlanes; ++i) ctx.headOrder[static_cast<size_t>(i)] = i;
    // Only the planes in use are ranked: offsets 0, 8, 8 give the order 1, 2, 0.
    std::stable_sort(ctx.headOrder.begin(), ctx.headOrder.begin() + ctx.planeCount, [&ctx](int a, int b) {
        return ctx.headOffset[static_cast<size_t>(a)] > ctx.headOffset[static_cast<size_t>(b)];
    });
    ctx.largestOffset = 0;
    for (int i = 0; i < ctx.planeCount; ++i)
        ctx.largestOffset = std::max(ctx.largestOffset, ctx.headOffset[static_cast<size_t>(i)]);
    return true;
}

// Builds K times k tables of 256 bytes, where table i * k + j maps a data byte for mask i and
// column phase j. The phase is written only after all checks and reads succeed, so a failure
// leaves its earlier tables in place.
bool BuildDotTables(const ParamValues& file, PhaseParams& phase, int bitsPerPixel)
{
    int K = phase.maskKind;
    int k = phase.columnPhases;
    if (K <= 0 || k <= 0 || K < k) return false;
    // These changes are local: maskKind and columnPhases of the phase keep their values, but the
    // row stride stored below is the adjusted k. The pair 8 and 8 uses the 4 by 4 tables, and 1
    // and 1 the tables for kind 2.
    if (K == 8 && k == 8) K = k = 4;
    if (K == 1 && k == 1) K = 2;
    size_t region = 0;
    if (k == 1) {
        if (K == 1 || K == 2)
            region = kSplitOnePhaseKind2;
        else if (K == 4)
            region = kSplitOnePhaseKind4;
        else
            return false;
    } else if (k == 2) {
        region = kSplitTwoPhases;
    } else if (k == 4) {
        region = kSplitFourPhases;
    } else {
        return false;
    }
    const auto tables = static_cast<size_t>(K * k);
    std::vector<SplitTable> base(tables);
    // Equal counts, 2 by 2 or 4 by 4, are stored complete in the file and copied.
    if (K == k) {
        if (!file.Has(region, tables * 256)) return false;
        for (size_t t = 0; t < tables; ++t)
            for (size_t x = 0; x < 256; ++x) base[t][x] = static_cast<uint8_t>(file.At(region + t * 256 + x) & 0xFF);
    } else {
        // Unequal counts are composed from two lookups: the data byte goes through table i of the
        // one-phase region, and the result indexes a table of the chosen region. The pairs that
        // get through are 2 and 1, 4 and 1, and 4 and 2.
        const size_t baseSize = static_cast<size_t>(k == 1 ? K : k * k) * 256;
        size_t offsetRegion = 0;
        if (K == 2)
            offsetRegion = kSplitOnePhaseKind2;
        else if (K == 4)
            offsetRegion = kSplitOnePhaseKind4;
        else
            return false;
        if (!file.Has(region, baseSize) || !file.Has(offsetRegion, static_cast<size_t>(K) * 256)) return false;
        for (int i = 0; i < K; ++i)
            for (int j = 0; j < k; ++j)
                for (size_t x = 0; x < 256; ++x) {
                    const size_t offset =
                        static_cast<size_t>(file.At(offsetRegion + static_cast<size_t>(i) * 256 + x) & 0xFF);
                    // For K = 4 and k = 2 the base has 4 tables, 1024 bytes, so the masks 0 to 3
                    // start at 0, 512, 0 and 512. The highest index is 512 + 255 + 256 = 1023.
                    const size_t index =
                        (static_cast<size_t>(i * k) * 256) % baseSize + offset + static_cast<size_t>(j) * 256;
                    if (index >= baseSize) return false;
                    base[static_cast<size_t>(i * k + j)][x] = static_cast<uint8_t>(file.At(region + index) & 0xFF);
                }
    }
    phase.splitTables = {};
    phase.splitRowStride = {k, 0, 0};
    phase.splitTables[0] = base;
    // The fifth group prints alternate dots, so it gets two more table sets: one keeps every other
    // dot, the other the dots between. A dot is one bit wide with 0xAA and 0x55, two bits with
    // 0xCC and 0x33. Without this group both extra strides stay 0.
    if (phase.groups[4] >= 1) {
        const uint8_t high = bitsPerPixel == 1 ? 0xAA : 0xCC;
        const uint8_t low = bitsPerPixel == 1 ? 0x55 : 0x33;
        phase.splitTables[1] = base;
        phase.splitTables[2] = base;
        for (auto& t : phase.splitTables[1])
            for (auto& b : t) b &= high;
        for (auto& t : phase.splitTables[2])
            for (auto& b : t) b &= low;
        phase.splitRowStride[1] = k;
        phase.splitRowStride[2] = k;
    }
    return true;
}

// Opens the split file only if some phase has nozzles in the second or fifth group. Needs the
// phase parameters, so it follows SelectPattern.
bool LoadDotTables(WeaveContext& ctx)
{
    bool needed = false;
    for (const auto& p : ctx.params) needed = needed || p.groups[1] > 0 || p.groups[4] > 0;
    if (!needed) return true;
    LoadedParams f(ctx.output, ctx.bitsPerPixel == 1 ? kPrecSplit1Bit : kPrecSplit2Bit);
    if (!f) return false;
    // A phase after a split-column phase may finish a line whose other
    // columns are printed: every phase that prints gets its tables, and only
    // the phases that split columns themselves must have them.
    for (int phase = 0; phase < kPhases; ++phase) {
        PhaseParams& p = ctx.params[static_cast<size_t>(phase)];
        const bool splits = p.groups[1] > 0 || p.groups[4] > 0;
        if (!splits && NozzleLines(ctx, phase) == 0) continue;
        // The build is tried first and its failure counts only for a phase that splits columns;
        // another phase simply goes without new tables.
        if (!BuildDotTables(f.values(), p, ctx.bitsPerPixel) && splits) return false;
    }
    return true;
}

}  // namespace weave
