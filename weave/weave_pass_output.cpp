// Pass output: when a pass is due and ready, the commands of one pass (page
// start, feed, planes in head-row order with their raster data), the release
// of the slots a pass completes, margin trimming and the dot-column split.
#include "weave/weave_pass_output.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "weave/weave_commands.h"
#include "weave/weave_context.h"
#include "weave/weave_line_store.h"
#include "weave/weave_pass_advance.h"
#include "weave/weave_pass_assignment.h"
#include "weave/weave_slots.h"
#include "weave/weave_steps.h"

namespace weave {

namespace {

// Before the page end every line from the top offset on may still arrive:
// lines below the band window move the window down.
bool InStoredRange(const WeaveContext& ctx, int line)
{
    const int lo = ctx.topOffsetLines - ctx.largestOffset;
    return line >= lo && (!ctx.pageEnded || line <= ctx.lastStored);
}

int RoundDown(int value, int unit) { return unit > 0 ? value / unit * unit : value; }

const PhaseParams& CurrentParams(const WeaveContext& ctx) { return ctx.params[static_cast<size_t>(ctx.phase)]; }

// The column unit of a start position in capped dots.
int ColumnUnit(const WeaveContext& ctx)
{
    int t = CurrentParams(ctx).columnPhases * ctx.bitsPerPixel * 8;
    if (!ctx.noCap) {
        if (ctx.cappedRes < ctx.resY) {
            t /= ctx.resY / ctx.cappedRes;
        } else {
            t *= ctx.cappedRes / ctx.resY;
        }
    }
    return std::max(1, t);
}

}  // namespace

bool EntryPrintsPlane(const WeaveContext&, const PassEntry& entry, int plane)
{
    if (entry.flags & kEntryNoLine) return false;
    const LineSlot* slot = entry.planeSlots[static_cast<size_t>(plane)];
    return slot && !slot->blank[static_cast<size_t>(plane)] && !slot->done[static_cast<size_t>(plane)];
}

int TrimMargins(WeaveContext& ctx, int plane, int* startDots)
{
    PassList& pass = ctx.pass;
    const auto p = static_cast<size_t>(plane);
    int left = ctx.stride;
    int right = ctx.stride;
    bool any = false;
    for (int i = 0; i < pass.count; ++i) {
        const PassEntry& entry = pass.entries[static_cast<size_t>(i)];
        if (!EntryPrintsPlane(ctx, entry, plane)) continue;
        any = true;
        left = std::min(left, entry.planeSlots[p]->firstNonZero[p]);
        right = std::min(right, entry.planeSlots[p]->trailingBlank[p]);
    }
    const bool widthPass = ctx.passCounter == 0 && plane == 0 && ctx.printableWidthBytes > 0;
    if (widthPass) {
        right = ctx.stride - ctx.printableWidthBytes;
        left = 0;
    } else if (!any) {
        pass.leftBytes = ctx.stride;
        pass.rightBytes = 0;
        pass.dataBytes = 0;
        *startDots = 0;
        return 0;
    }
    const int unit = ctx.strideUnit;
    const int t = ColumnUnit(ctx);
    int leftBytes = RoundDown(std::max(0, left), unit);
    int start = BytesToDots(ctx, leftBytes);
    while (start % t != 0) {
        // Move the cut left until the start is a whole column unit; every
        // round moves it by at least one stride unit.
        int next = unit * ((leftBytes - DotsToBytes(ctx, start % t)) / unit);
        if (next >= leftBytes) next = leftBytes - unit;
        leftBytes = std::max(0, next);
        start = BytesToDots(ctx, leftBytes);
    }
    int rightBytes = RoundDown(std::max(0, right), unit);
    if (leftBytes + rightBytes > ctx.stride) rightBytes = RoundDown(ctx.stride - leftBytes, unit);
    pass.leftBytes = leftBytes;
    pass.rightBytes = rightBytes;
    pass.dataBytes = ctx.stride - leftBytes - rightBytes;
    *startDots = start;
    return pass.dataBytes * HeaderLines(ctx, ctx.phase);
}

namespace {

// The bytes line i of the pass sends for a plane: its data from leftBytes
// (or the zero line), through the column split when the pass or the line
// prints only some columns. Answers false when the split fails.
bool SentBytes(WeaveContext& ctx, int i, int plane, const uint8_t** data, unsigned* count)
{
    PassList& pass = ctx.pass;
    const PhaseParams& params = CurrentParams(ctx);
    const PassEntry* entry = i < pass.count ? &pass.entries[static_cast<size_t>(i)] : nullptr;
    *data = ctx.zeroLine.data() + pass.leftBytes;
    if (entry && EntryPrintsPlane(ctx, *entry, plane))
        *data = PassLineData(ctx, i, *entry->planeSlots[static_cast<size_t>(plane)], plane) + pass.leftBytes;
    *count = static_cast<unsigned>(pass.dataBytes);
    const bool split = pass.columnMask != 0xFFFF || (entry && entry->mask != -1);
    if (!split) return true;
    const bool missing = !entry || (entry->flags & kEntryNoLine);
    if (!missing && entry->mask == -1) {
        // A line of all columns in a pass of split columns (the middle
        // nozzles of a head whose group 1 is smaller than group 0) goes
        // out whole; the split has no table for it. With several column
        // phases the block's byte count cannot hold it.
        return params.columnPhases <= 1 || Fail(ctx, kWvErrStepCode);
    }
    if (missing) {
        const int perPhase = params.columnPhases > 0 ? params.maskKind / params.columnPhases : 0;
        if (perPhase <= 0) return Fail(ctx, kWvErrStepCode);
        const int f = params.maskKind / perPhase;
        *count = static_cast<unsigned>((pass.dataBytes + f - 1) / f);
        *data = ctx.zeroLine.data();
        return true;
    }
    const auto mask = static_cast<uint16_t>(entry->mask);
    if (!SplitColumns(*data, ctx.lineBuffer.data(), mask, count, params, ctx.bitsPerPixel))
        return Fail(ctx, kWvErrStepCode);
    *data = ctx.lineBuffer.data();
    return true;
}

}  // namespace

bool ChooseCompression(WeaveContext& ctx, int plane, int* startDots)
{
    const int raw = TrimMargins(ctx, plane, startDots);
    PassList& pass = ctx.pass;
    std::fill(pass.packedLength.begin(), pass.packedLength.end(), -1);
    if (pass.dataBytes == 0) return false;
    if (CurrentParams(ctx).columnPhases > 1) return true;
    const int lines = HeaderLines(ctx, ctx.phase);
    const auto bytes = static_cast<size_t>(pass.dataBytes);
    const auto p = static_cast<size_t>(plane);
    int64_t estimate = 0;
    // The estimate stops once it reaches the raw size: the answer cannot
    // change after that.
    for (int i = 0; i < lines && estimate < raw; ++i) {
        const PassEntry* entry = i < pass.count ? &pass.entries[static_cast<size_t>(i)] : nullptr;
        if (!entry || !EntryPrintsPlane(ctx, *entry, plane)) {
            estimate += 2 * static_cast<int64_t>((bytes + 127) / 128);
            continue;
        }
        LineSlot& slot = *entry->planeSlots[p];
        // A spilled line is not read back yet: the plane is packed.
        if (!(slot.flags & kSlotInMemory)) return true;
        // The estimate packs the slot's line as stored, before any column
        // split. A line the pass sends whole is kept packed for sending.
        const uint8_t* data = slot.address + p * static_cast<size_t>(ctx.stride) + static_cast<size_t>(pass.leftBytes);
        const bool whole = entry->mask == -1;
        uint8_t* out = whole ? pass.packed.data() + static_cast<size_t>(i) * pass.packedStride : nullptr;
        const size_t length = PackBits(data, bytes, out, ctx.packRunByte);
        if (whole)
            pass.packedLength[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<size_t>(length, 0x7FFFFFFF));
        estimate += static_cast<int64_t>(length);
    }
    return estimate < raw;
}

int PhaseColumnOffset(int maskKind, int columnPhases, uint16_t mask)
{
    if (columnPhases < 2) return 0;
    int c = 0;
    switch (maskKind) {
    case 2: c = (mask == 0x3333 || mask == 0x5555) ? 1 : 0; break;
    case 4:
        if (mask == 0x0303 || mask == 0x1111)
            c = 3;
        else if (mask == 0x0C0C || mask == 0x2222)
            c = 2;
        else if (mask == 0x3030 || mask == 0x4444)
            c = 1;
        break;
    case 8: {
        static constexpr uint16_t kMasks[] = {0x0003, 0x000C, 0x0030, 0x00C0, 0x0300, 0x0C00, 0x3000};
        for (int i = 0; i < 7; ++i)
            if (mask == kMasks[i]) c = 7 - i;
        break;
    }
    default: break;
    }
    return c % columnPhases;
}

namespace {

// Table set (0 base, 1 masked high half, 2 masked low half) and mask index
// of a column mask, from the rows {low half, full, high half}.
struct MaskRow {
    uint16_t low;
    uint16_t full;
    uint16_t high;
    int index;
};
constexpr MaskRow kMaskRows2[] = {
    {0x2222, 0xAAAA, 0x8888, 0}, {0x1111, 0x5555, 0x4444, 1}, {0x0C0C, 0xCCCC, 0xC0C0, 0}, {0x0303, 0x3333, 0x3030, 1}};
constexpr MaskRow kMaskRows4[] = {{0x0808, 0x8888, 0x8080, 0}, {0x0404, 0x4444, 0x4040, 1}, {0x0202, 0x2222, 0x2020, 2},
                                  {0x0101, 0x1111, 0x1010, 3}, {0x00C0, 0xC0C0, 0xC000, 0}, {0x0030, 0x3030, 0x3000, 1},
                                  {0x000C, 0x0C0C, 0x0C00, 2}, {0x0003, 0x0303, 0x0300, 3}};

// Eight column phases: four tables of the row gather one output byte from
// the even (columns 0 to 3) or the odd (columns 4 to 7) bytes of a group of
// eight source bytes.
struct MaskRow8 {
    uint16_t mask;
    int index;
    unsigned parity;
};
constexpr MaskRow8 kMaskRows8[] = {{0xC000, 0, 0}, {0x3000, 1, 0}, {0x0C00, 2, 0}, {0x0300, 3, 0},
                                   {0x00C0, 0, 1}, {0x0030, 1, 1}, {0x000C, 2, 1}, {0x0003, 3, 1}};

bool SplitColumns8(const uint8_t* source, uint8_t* dest, uint16_t mask, unsigned* count, const PhaseParams& phase)
{
    const MaskRow8* found = nullptr;
    for (const MaskRow8& row : kMaskRows8)
        if (row.mask == mask) found = &row;
    if (!found) return false;
    const std::vector<SplitTable>& tables = phase.splitTables[0];
    constexpr size_t kRowTables = 4;
    if (phase.splitRowStride[0] != static_cast<int>(kRowTables) ||
        tables.size() < (static_cast<size_t>(found->index) + 1) * kRowTables)
        return false;
    const SplitTable* row = &tables[static_cast<size_t>(found->index) * kRowTables];
    const unsigned n = *count;
    const unsigned parity = found->parity;
    unsigned out = 0;
    unsigned at = 0;
    for (; at + 8 <= n; at += 8) {
        dest[out++] = static_cast<uint8_t>(row[0][source[at + parity]] | row[1][source[at + 2 + parity]] |
                                           row[2][source[at + 4 + parity]] | row[3][source[at + 6 + parity]]);
    }
    if (at < n) {
        unsigned value = 0;
        for (unsigned j = 0; j < kRowTables; ++j) {
            const unsigned from = at + 2 * j + parity;
            if (from < n) value |= row[j][source[from]];
        }
        dest[out++] = static_cast<uint8_t>(value);
    }
    *count = out;
    return true;
}

template <size_t N>
bool FindMaskRow(const MaskRow (&rows)[N], uint16_t mask, int* set, int* index)
{
    for (const MaskRow& row : rows) {
        if (mask == row.full)
            *set = 0;
        else if (mask == row.high)
            *set = 1;
        else if (mask == row.low)
            *set = 2;
        else
            continue;
        *index = row.index;
        return true;
    }
    return false;
}

}  // namespace

bool SplitColumns(const uint8_t* source, uint8_t* dest, uint16_t mask, unsigned* count, const PhaseParams& phase,
                  int bitsPerPixel)
{
    const int K = phase.maskKind;
    const int k = phase.columnPhases;
    if ((bitsPerPixel != 1 && bitsPerPixel != 2) || K <= 0 || k <= 0 || K < k) return false;
    if (K == 8) return SplitColumns8(source, dest, mask, count, phase);
    int set = 0;
    int index = 0;
    bool found = false;
    if (K <= 2)
        found = FindMaskRow(kMaskRows2, mask, &set, &index);
    else if (K == 4)
        found = FindMaskRow(kMaskRows4, mask, &set, &index);
    if (!found) return false;
    const std::vector<SplitTable>& tables = phase.splitTables[static_cast<size_t>(set)];
    const int stride = phase.splitRowStride[static_cast<size_t>(set)];
    if (stride != k || tables.size() < static_cast<size_t>((index + 1) * k)) return false;
    const SplitTable* row = &tables[static_cast<size_t>(index * k)];
    const unsigned n = *count;
    const auto group = static_cast<unsigned>(k);
    unsigned out = 0;
    unsigned at = 0;
    if (group == 1) {
        const SplitTable& t = row[0];
        for (; at + 4 <= n; at += 4) {
            dest[at] = t[source[at]];
            dest[at + 1] = t[source[at + 1]];
            dest[at + 2] = t[source[at + 2]];
            dest[at + 3] = t[source[at + 3]];
        }
        for (; at < n; ++at) dest[at] = t[source[at]];
        return true;  // count unchanged
    }
    for (; at + group <= n; at += group) {
        unsigned value = 0;
        for (unsigned j = 0; j < group; ++j) value |= row[j][source[at + j]];
        dest[out++] = static_cast<uint8_t>(value);
    }
    if (at < n) {
        unsigned value = 0;
        for (unsigned j = 0; at + j < n; ++j) value |= row[j][source[at + j]];
        dest[out++] = static_cast<uint8_t>(value);
    }
    *count = out;
    return true;
}

bool AllSlotsComplete(WeaveContext& ctx)
{
    for (LineSlot& slot : ctx.slots) {
        if (slot.flags & kSlotFree) continue;
        if (!SlotComplete(ctx, slot)) return false;
        slot.flags |= kSlotFree;
    }
    return true;
}

namespace {

// True when a slot still holds dots that no pass has printed.
bool AnyUnprintedDots(WeaveContext& ctx)
{
    for (LineSlot& slot : ctx.slots) {
        if ((slot.flags & kSlotFree) || SlotComplete(ctx, slot)) continue;
        for (int i = 0; i < ctx.planeCount; ++i) {
            const auto p = static_cast<size_t>(i);
            if (!slot.blank[p] && !slot.done[p]) return true;
        }
    }
    return false;
}

bool PassReady(WeaveContext& ctx, bool* anyDots)
{
    PassList& pass = ctx.pass;
    *anyDots = ctx.passCounter == 0 && ctx.printableWidthBytes > 0;
    for (int i = 0; i < pass.count; ++i) {
        PassEntry& entry = pass.entries[static_cast<size_t>(i)];
        if (entry.flags & kEntryNoLine) continue;
        for (int plane = 0; plane < ctx.planeCount; ++plane) {
            const auto p = static_cast<size_t>(plane);
            const int line = LinePlusOffset(ctx, entry.line, plane);
            LineSlot* slot = LookupSlot(ctx, line);
            entry.planeSlots[p] = slot;
            if (ctx.headOffset[p] == 0 && slot) entry.slot = slot;
            if (!slot && line > ctx.lastStored && InStoredRange(ctx, line)) return Fail(ctx, kWvErrPassNotReady);
            if (EntryPrintsPlane(ctx, entry, plane)) *anyDots = true;
        }
        if (!entry.slot) entry.slot = LookupSlot(ctx, entry.line);
    }
    return true;
}

bool WritePageStart(WeaveContext& ctx)
{
    switch (ctx.mode[kModeWeaveCommand]) {
    case 0: break;
    case 1:
        if (!CmdWeaveOn(ctx)) return false;
        break;
    case 2:
        if (!CmdWeaveParams(ctx)) return false;
        break;
    default: return false;  // fails the pass; the error field stays as it is
    }
    if (ctx.mode[kModeDotSizeAtPage] && !CmdDotSize(ctx, 0)) return false;
    if (ctx.mode[kModeNewRaster] && !CmdResolution(ctx)) return false;
    ctx.pageStartWritten = true;
    return true;
}

// Monochrome when no colour plane of the lines of the next pitch passes
// holds dots. Every stored-range line of those passes must be there: one
// without a slot (not stored yet, or already freed) fails the pass without
// a code of its own, since taking it for monochrome could let colour dots
// follow a monochrome command.
bool WriteInkMode(WeaveContext& ctx)
{
    bool colour = false;
    const int lines = NozzleLines(ctx, ctx.phase);
    int start = ctx.pass.firstLine;
    for (int k = 0; k < ctx.pitch && !colour; ++k) {
        for (int j = 0; j < lines && !colour; ++j) {
            const int line = start + j * ctx.pitch;
            if (line >= ctx.bandWindowEnd || (ctx.pageEnded && line > ctx.lastStored)) continue;
            if (line < ctx.topOffsetLines - ctx.largestOffset) continue;  // above the stored range
            const LineSlot* slot = LookupSlot(ctx, line);
            if (!slot) return false;
            for (int plane = 1; plane < ctx.planeCount; ++plane)
                if (!slot->blank[static_cast<size_t>(plane)]) colour = true;
        }
        int step = 0;
        if (!GetStep(ctx, ctx.passIndex + k, ctx.phase, &step)) {
            ctx.error = 0;
            break;
        }
        start += step;
    }
    return CmdInkMode(ctx, !colour, ctx.inkModeByte);
}

bool WriteFeed(WeaveContext& ctx)
{
    const int margin = ctx.patternTopMargin > 0 ? ctx.patternTopMargin : ctx.topMarginLines;
    const int64_t feed = static_cast<int64_t>(margin) + ctx.pass.firstLine - ctx.fedLines;
    if (feed < 0) return false;  // fails the pass without a code of its own
    if (feed > 0) {
        if (!CmdFeed(ctx, feed)) return false;
        ctx.printedSinceFeed = false;
        return true;
    }
    if (ctx.mode[kModePassEnd] == 2 && ctx.printedSinceFeed) {
        if (!CmdPassEnd(ctx)) return false;
        ctx.printedSinceFeed = false;
    }
    return true;
}

bool WritePlaneData(WeaveContext& ctx, int i, int plane, bool compressed)
{
    PassList& pass = ctx.pass;
    const int32_t kept =
        i < static_cast<int>(pass.packedLength.size()) ? pass.packedLength[static_cast<size_t>(i)] : -1;
    if (compressed && kept >= 0)
        return CmdRasterData(ctx, static_cast<size_t>(kept),
                             pass.packed.data() + static_cast<size_t>(i) * pass.packedStride);
    const uint8_t* data = nullptr;
    unsigned count = 0;
    if (!SentBytes(ctx, i, plane, &data, &count)) return false;
    if (!compressed) return CmdRasterData(ctx, count, data);
    const size_t packed = PackBits(data, count, ctx.packBuffer.data(), ctx.packRunByte);
    return CmdRasterData(ctx, packed, ctx.packBuffer.data());
}

// One plane of the pass: trim and choose the compression, colour and
// horizontal start, read the spilled lines back (once for planes of one
// head-row offset), then the raster header and a data line per nozzle line.
bool WritePlane(WeaveContext& ctx, int plane, bool* startWritten, int* readOffset)
{
    int start = 0;
    const bool compressed = ChooseCompression(ctx, plane, &start);
    if (ctx.pass.dataBytes == 0) return true;
    const PhaseParams& params = CurrentParams(ctx);
    const int column = PhaseColumnOffset(params.maskKind, params.columnPhases, ctx.pass.columnMask);
    const bool oldRaster = !ctx.mode[kModeNewRaster];
    if (ctx.mode[kModeDotSizeStart]) {
        if (!*startWritten && !CmdDotSize(ctx, column)) return false;
        *startWritten = true;
        if (oldRaster && !CmdColor(ctx, plane)) return false;
    } else {
        if (oldRaster && !CmdColor(ctx, plane)) return false;
        if (start % ColumnUnit(ctx) != 0) return false;  // without a code of its own
        if (!CmdHorizontalMove(ctx, start + column)) return false;
    }
    const int offset = ctx.headOffset[static_cast<size_t>(plane)];
    if (ctx.spill.IsOpen() && offset != *readOffset) {
        if (!ReadBackSlots(ctx, plane)) return false;
        *readOffset = offset;
    }
    const int lines = HeaderLines(ctx, ctx.phase);
    if (!CmdRasterHeader(ctx, ctx.pass.dataBytes, lines, plane, compressed ? 1 : 0)) return false;
    for (int i = 0; i < lines; ++i)
        if (!WritePlaneData(ctx, i, plane, compressed)) return false;
    ctx.printedSinceFeed = true;
    return CmdCarriageReturn(ctx);
}

bool WritePass(WeaveContext& ctx)
{
    if (!ctx.pageStartWritten && !WritePageStart(ctx)) return false;
    if (ctx.inkModeByte != -1 && ctx.planeCount > 1 && ctx.passIndex % ctx.pitch == 0 && !WriteInkMode(ctx))
        return false;
    if (!WriteFeed(ctx)) return false;
    if (ctx.mode[kModeDirection] && ctx.planeShiftsPresent && !CmdDirection(ctx, ctx.passCounter % 2 == 0))
        return false;
    bool startWritten = false;
    int readOffset = INT_MIN;  // head-row offset of the lines last read back
    for (int k = 0; k < ctx.planeCount; ++k)
        if (!WritePlane(ctx, ctx.headOrder[static_cast<size_t>(k)], &startWritten, &readOffset)) return false;
    if (ctx.mode[kModePassEnd] == 1 && !CmdPassEnd(ctx)) return false;
    return true;
}

void ReleasePassSlots(WeaveContext& ctx)
{
    PassList& pass = ctx.pass;
    for (int i = 0; i < pass.count; ++i) {
        PassEntry& entry = pass.entries[static_cast<size_t>(i)];
        if ((entry.flags & kEntryNoLine) || !entry.slot) continue;
        entry.slot->columnState |= entry.mask & 0xFFFF;
        if (!(entry.flags & kEntryCompletes)) continue;
        for (int plane = 0; plane < ctx.planeCount; ++plane) {
            LineSlot* slot = entry.planeSlots[static_cast<size_t>(plane)];
            if (slot) slot->done[static_cast<size_t>(plane)] = 1;
        }
        for (int plane = 0; plane < ctx.planeCount; ++plane) {
            LineSlot* slot = entry.planeSlots[static_cast<size_t>(plane)];
            if (slot && SlotComplete(ctx, *slot)) slot->flags |= kSlotFree;
        }
        if (SlotComplete(ctx, *entry.slot)) entry.slot->flags |= kSlotFree;
        entry.slot = nullptr;
    }
}

}  // namespace

bool OutputNextPass(WeaveContext& ctx)
{
    ctx.error = 0;
    if (ctx.pageEnded && AllSlotsComplete(ctx)) return Fail(ctx, kWvErrPageComplete);
    if (ctx.advancePending) {
        if (!AdvancePass(ctx)) {
            // The phases ran out: at the page end this is the page complete,
            // unless dots were left that no pass printed.
            if (ctx.error == kWvErrPageComplete && ctx.pageEnded && AnyUnprintedDots(ctx)) ctx.error = kWvErrScheduling;
            return false;
        }
        ctx.advancePending = false;
    }
    if (!NextPass(ctx)) return false;
    bool anyDots = false;
    if (!PassReady(ctx, &anyDots)) return false;
    // A pass that fails leaves the code its step set, or none: a negative
    // feed, a bad page-start form or start position and a missing ink-mode
    // line fail it without one.
    if (anyDots && !WritePass(ctx)) return false;
    ReleasePassSlots(ctx);
    ctx.advancePending = true;
    return true;
}

bool PassFits(WeaveContext& ctx, int line, bool* fits)
{
    *fits = false;
    if (line >= ctx.bandWindowEnd) {
        *fits = true;
        return true;
    }
    const int64_t last = static_cast<int64_t>(ctx.passStart) +
                         static_cast<int64_t>(ctx.pitch) * (NozzleLines(ctx, ctx.phase) - 1) + ctx.largestOffset;
    int next = 0;
    if (!GetStep(ctx, std::max(0, ctx.passIndex), ctx.phase, &next)) return Fail(ctx, kWvErrScheduling);
    int following = 0;
    const int after = ctx.phase + 1;
    // A following phase without passes is never entered: its step counts 0.
    if (ctx.phase < ctx.lastPhase && ctx.phases[static_cast<size_t>(after)].passCount > 0 &&
        !GetStep(ctx, 0, after, &following))
        return Fail(ctx, kWvErrScheduling);
    *fits = last + std::max(next, following) < line;
    return true;
}

namespace {

// With a spill file, passes go out as soon as their lines are all stored, so
// that the lines they print are read back while few slots are spilled. A
// pass that turns out not ready ends the early output; the caller then waits
// for its slot as without a spill file.
bool OutputFittingPasses(WeaveContext& ctx, int line)
{
    for (;;) {
        bool fits = false;
        if (!PassFits(ctx, line, &fits)) return false;
        if (!fits) return true;
        if (!OutputNextPass(ctx)) {
            if (ctx.error == kWvErrPassNotReady) {
                ctx.error = 0;
                return true;
            }
            return false;
        }
        if (ctx.error != 0) return false;
    }
}

}  // namespace

LineSlot* GetFreeSlot(WeaveContext& ctx, int line, bool mayOutput)
{
    for (;;) {
        if (LineSlot* slot = FindFreeSlot(ctx, line)) return slot;
        if (!mayOutput) {
            ctx.error = kWvErrNoFreeSlot;
            return nullptr;
        }
        if (ctx.spill.IsOpen()) {
            if (!OutputFittingPasses(ctx, line)) {
                if (ctx.error == kWvErrPageComplete) ctx.error = kWvErrNoFreeSlot;
                return nullptr;
            }
            if (LineSlot* slot = FindFreeSlot(ctx, line)) return slot;
        }
        // One more pass, also when none fitted: the slot waits for it.
        if (!OutputNextPass(ctx)) {
            // No pass can be output that would free the slot.
            if (ctx.error == kWvErrPageComplete || ctx.error == kWvErrPassNotReady) ctx.error = kWvErrNoFreeSlot;
            return nullptr;
        }
    }
}

}  // namespace weave
