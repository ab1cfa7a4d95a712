// The pass assignment: which stored line each nozzle of the current pass
// prints and with which column mask. Blank skipping moves the pass down to
// the first line with dots; the pass's mask takes up the columns a line
// already has, and the group classes take their masks from the row of the
// column-mask table.
#include "weave/weave_pass_assignment.h"

#include <algorithm>
#include <array>
#include <span>

#include "weave/weave_slots.h"
#include "weave/weave_steps.h"

namespace weave {

namespace {

uint16_t BaseMask(WeaveContext& ctx, bool* ok)
{
    *ok = true;
    const int phase = ctx.phase;
    if (!UsesMasks(ctx, phase)) return 0xFFFF;
    const ValueList* list = &ctx.phases[static_cast<size_t>(phase)].masks;
    if (list->values.empty()) list = &ctx.phases[kPhaseBody].masks;
    if (!list->values.empty()) return list->values[static_cast<size_t>(ctx.passIndex) % list->values.size()];
    if (ctx.params[static_cast<size_t>(phase)].maskKind <= 2)
        return ctx.passIndex % 2 == 0 ? ctx.dotMaskEven : ctx.dotMaskOdd;
    *ok = false;
    return 0;
}

// Lines a pass must print or wait for: before the page end a line below the
// band window may still arrive (the window moves down for it), so only the
// page end bounds the range from below.
bool InStoredRange(const WeaveContext& ctx, int line)
{
    const int lo = ctx.topOffsetLines - ctx.largestOffset;
    return line >= lo && (!ctx.pageEnded || line <= ctx.lastStored);
}

// The pass start that puts the first printing nozzle on the first stored
// line still holding unprinted dots in some plane; false when no stored
// line holds any.
bool FirstDotsStart(const WeaveContext& ctx, int* start)
{
    bool found = false;
    int first = 0;
    for (const LineSlot& slot : ctx.slots) {
        if (slot.flags & kSlotFree) continue;
        for (int plane = 0; plane < ctx.planeCount; ++plane) {
            const auto p = static_cast<size_t>(plane);
            if (slot.blank[p] || slot.done[p]) continue;
            const int line = slot.line - ctx.headOffset[p];
            if (!found || line < first) first = line;
            found = true;
        }
    }
    if (!found) return false;
    *start = first - ctx.pitch * ctx.params[static_cast<size_t>(ctx.phase)].groups[2];
    return true;
}

// Blank skipping: at every pitch-th pass the start moves down to the first
// line with dots; lines above it are blank or printed. Taking that line
// from the stored slots, rather than from the last line stored with dots,
// keeps a line stored ahead of the passes from being jumped over.
bool SkipBlankLines(WeaveContext& ctx)
{
    if (!ctx.blankSkip || ctx.pitch <= 0 || ctx.passIndex % ctx.pitch != 0) return true;
    int start = 0;
    if (!FirstDotsStart(ctx, &start) || start >= ctx.bandWindowEnd) {
        // Nothing to print yet: wait for lines, or the page is complete.
        return Fail(ctx, ctx.pageEnded ? kWvErrPageComplete : kWvErrPassNotReady);
    }
    ctx.firstDotsLine = start;
    if (start > ctx.passStart) {
        // The bottom phase's limit was set from its pass count: its passes
        // still to come move down with the skip, else the lines below would
        // be left to passes beyond the limit.
        if (ctx.phase == kPhaseBottom) {
            PhaseBlock& bottom = ctx.phases[kPhaseBottom];
            const int64_t moved = static_cast<int64_t>(bottom.limit) + (start - ctx.passStart);
            bottom.limit = static_cast<int>(std::min<int64_t>(moved, kMaxLineNumber));
        }
        ctx.passStart = start;
        if (ctx.historyCount > 0) ctx.history[static_cast<size_t>((ctx.historyCount - 1) % kPassHistory)].start = start;
    }
    return true;
}

}  // namespace

namespace {

// The column-mask tables: rows {low half, full, high half}.
struct MaskTableRow {
    uint16_t member[3];
};
constexpr MaskTableRow kColumnMasks2[] = {
    {{0x2222, 0xAAAA, 0x8888}}, {{0x1111, 0x5555, 0x4444}}, {{0x0C0C, 0xCCCC, 0xC0C0}}, {{0x0303, 0x3333, 0x3030}}};
constexpr MaskTableRow kColumnMasks4[] = {
    {{0x0808, 0x8888, 0x8080}}, {{0x0404, 0x4444, 0x4040}}, {{0x0202, 0x2222, 0x2020}}, {{0x0101, 0x1111, 0x1010}},
    {{0x00C0, 0xC0C0, 0xC000}}, {{0x0030, 0x3030, 0x3000}}, {{0x000C, 0x0C0C, 0x0C00}}, {{0x0003, 0x0303, 0x0300}}};

}  // namespace

bool ColumnMaskLookup(int maskKind, uint16_t mask, int column, uint16_t* out)
{
    *out = mask;
    std::span<const MaskTableRow> rows;
    if (maskKind == 1 || maskKind == 2)
        rows = kColumnMasks2;
    else if (maskKind == 4)
        rows = kColumnMasks4;
    else
        return false;  // kind 8 and others answer the mask unchanged
    for (const MaskTableRow& row : rows)
        for (const uint16_t m : row.member)
            if (m == mask) {
                *out = row.member[std::clamp(column, 0, 2)];
                return true;
            }
    return false;
}

namespace {

// The pass's mask adjusted to the columns a line already has: the
// complement of them, or, when that is no mask of the table, the complement
// of the full mask they belong to.
uint16_t AdjustMask(int maskKind, uint16_t mask, uint16_t printed)
{
    uint16_t found = 0;
    const auto complement = static_cast<uint16_t>(~printed & 0xFFFF);
    if (ColumnMaskLookup(maskKind, complement, 1, &found)) return found;
    uint16_t full = 0;
    ColumnMaskLookup(maskKind, printed, 1, &full);
    const auto other = static_cast<uint16_t>(~full & 0xFFFF);
    if (ColumnMaskLookup(maskKind, other, 1, &found)) return found;
    return mask;
}

// Lines of the pass that exist and are still stored for it: not beyond the
// last stored line and in the stored range. Lines at or beyond the band
// window end took the column state of a line that needs nothing, so the
// full-columns rule leaves them out; the page end is no bound, since the
// bottom's passes print the lines of an extended band below it.
LineSlot* StoredSlot(WeaveContext& ctx, int line)
{
    if (line > ctx.lastStored || !InStoredRange(ctx, line)) return nullptr;
    return LookupSlot(ctx, line);
}

// A phase that hands over to a later reference phase (top phase 1 before
// the body) leaves the pass's trailing nozzle rows to that phase when its
// passes will still print them as often as a line needs: counted from the
// last nozzle up.
int RowsAhead(WeaveContext& ctx)
{
    const int phase = ctx.phase;
    const int ref = ctx.phases[static_cast<size_t>(phase)].refPhase;
    if (ref <= phase || ref >= kPhases) return 0;
    const int total = NozzleLines(ctx, phase);
    const int needed = HitsNeeded(ctx, ref);
    const auto& g = ctx.params[static_cast<size_t>(ref)].groups;
    const int refTotal = NozzleLines(ctx, ref);
    const int64_t span = static_cast<int64_t>(ctx.pitch) * (refTotal - 1);
    int rows = 0;
    for (int i = total - 1; i >= 0; --i) {
        const int64_t line = static_cast<int64_t>(ctx.pass.firstLine) + static_cast<int64_t>(ctx.pitch) * i;
        int hits = 0;
        int64_t start = ctx.phases[static_cast<size_t>(ref)].start;
        for (int k = 0; k < kMaxSimulatedPasses && start <= line && hits < needed; ++k) {
            const int64_t offset = line - start;
            if (offset >= static_cast<int64_t>(ctx.pitch) * g[2] && offset <= span && offset % ctx.pitch == 0) ++hits;
            int step = 0;
            if (!GetStep(ctx, k, ref, &step) || step <= 0) break;
            start += step;
        }
        if (hits < needed) break;
        ++rows;
    }
    ctx.error = 0;
    return rows;
}

}  // namespace

bool NextPass(WeaveContext& ctx)
{
    if (!SkipBlankLines(ctx)) return false;
    PassList& pass = ctx.pass;
    const int phase = ctx.phase;
    const PhaseParams& params = ctx.params[static_cast<size_t>(phase)];
    const auto& g = params.groups;
    pass.firstLine = ctx.passStart;
    pass.count = NozzleLines(ctx, phase);
    if (pass.count > static_cast<int>(pass.entries.size())) return Fail(ctx, kWvErrScheduling);
    for (int i = 0; i < pass.count; ++i) {
        PassEntry& entry = pass.entries[static_cast<size_t>(i)];
        entry.index = i;
        entry.line = pass.firstLine + ctx.pitch * i;
        entry.flags = 0;
        entry.slot = nullptr;
        entry.planeSlots.fill(nullptr);
    }
    bool ok = true;
    uint16_t base = BaseMask(ctx, &ok);
    if (!ok) return Fail(ctx, kWvErrScheduling);
    // The first line that still needs columns sets the pass's mask to the
    // columns it lacks; the group classes then take their masks from the
    // row of the column-mask table: low half, full, high half.
    std::array<uint16_t, 3> classMask{base, base, base};
    if (UsesMasks(ctx, phase)) {
        for (int i = g[2]; i < pass.count; ++i) {
            const LineSlot* slot = StoredSlot(ctx, pass.entries[static_cast<size_t>(i)].line);
            if (!slot) continue;
            const auto printed = static_cast<uint16_t>(slot->columnState & 0xFFFF);
            if (printed == 0xFFFF) continue;
            if (printed != 0) base = AdjustMask(params.maskKind, base, printed);
            break;
        }
        classMask = {base, base, base};
        if (g[4] > 0) {
            ColumnMaskLookup(params.maskKind, base, 0, &classMask[0]);
            ColumnMaskLookup(params.maskKind, base, 2, &classMask[2]);
        }
        if (g[1] > 0 && g[1] < g[0]) classMask[1] = 0xFFFF;
    }
    pass.columnMask = base;
    const int ahead = RowsAhead(ctx);
    const int x = (g[1] > 0 && g[1] < g[0] ? g[1] : 0) + std::max(g[4], 0);
    for (int i = 0; i < pass.count; ++i) {
        PassEntry& entry = pass.entries[static_cast<size_t>(i)];
        entry.mask = base == 0xFFFF ? -1 : base;
        LineSlot* slot = i < g[2] || i >= pass.count - ahead ? nullptr : StoredSlot(ctx, entry.line);
        if (!slot) {
            entry.flags = kEntryNoLine;
            continue;
        }
        int cls = i < g[2] + x ? 0 : (i < pass.count - x ? 1 : 2);
        if (phase == kPhaseTop && cls == 0) cls = 1;
        if (phase == kPhaseBottom && cls == 2) cls = 1;
        const uint16_t mask = classMask[static_cast<size_t>(cls)];
        const auto printed = static_cast<uint16_t>(slot->columnState & 0xFFFF);
        // A line with every column printed, or one that needs no printing
        // (its column state is -1 from the start), takes nothing more.
        if (printed == 0xFFFF) {
            entry.flags = kEntryNoLine;
            continue;
        }
        if (mask & printed) {
            // Columns printed twice: the bottom phase leaves the line out,
            // elsewhere the pass cannot be assigned.
            if (phase == kPhaseBottom) {
                entry.flags = kEntryNoLine;
                continue;
            }
            return Fail(ctx, kWvErrScheduling);
        }
        entry.mask = mask == 0xFFFF ? -1 : mask;
        if (((mask | printed) & 0xFFFF) == 0xFFFF) entry.flags |= kEntryCompletes;
    }
    return true;
}

}  // namespace weave
