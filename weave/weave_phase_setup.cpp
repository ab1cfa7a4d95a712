// The phase set-up: where each phase of a page starts, how many passes it
// makes and where it ends. A page is printed by the top phase, the body and
// the bottom phase in sequence mode 1, or by the body alone from line 0
// otherwise; the extended band adds the tail below the page and the phase
// order the first top phase and the last phase. The body's start below the
// top phase is checked by simulating which lines the passes reach.
#include "weave/weave_phase_setup.h"

#include <algorithm>
#include <vector>

#include "weave/weave_steps.h"

namespace weave {

namespace {

// The body start: the latest start, not before the top phase's last pass,
// at which the top and body passes together reach every line of the page
// top as often as it needs.
bool FindTopTransition(WeaveContext& ctx, int candidate, int topStart, int topCount)
{
    const int lastTop = ctx.phases[kPhaseBody].start;  // set by the caller to the top's last pass
    const int needed = HitsNeeded(ctx, kPhaseBody);
    const int span = ctx.pitch * std::max(1, NozzleLines(ctx, kPhaseBody));
    const int hi = std::min(ctx.pageLines, candidate + 2 * span);
    std::vector<int> top;
    if (!PhasePassStarts(ctx, kPhaseTop, topStart, topCount, 0x3FFFFFFF, &top)) return Fail(ctx, kWvErrScheduling);
    // With the phase order, the passes of top phase 0 come first.
    std::vector<int> top0;
    if (ctx.phaseOrder && HasPasses(ctx, kPhaseFirstTop) &&
        !PhasePassStarts(ctx, kPhaseFirstTop, ctx.phases[kPhaseFirstTop].start, ctx.phases[kPhaseFirstTop].passCount,
                         0x3FFFFFFF, &top0))
        return Fail(ctx, kWvErrScheduling);
    for (int b = candidate; b >= lastTop; --b) {
        Coverage coverage(FirstCoveredLine(ctx), hi);
        for (int s : top0) coverage.AddPass(ctx, s, kPhaseFirstTop);
        for (int s : top) coverage.AddPass(ctx, s, kPhaseTop);
        std::vector<int> body;
        if (!PhasePassStarts(ctx, kPhaseBody, b, 0x3FFFFFFF, hi, &body)) return Fail(ctx, kWvErrScheduling);
        for (int s : body) coverage.AddPass(ctx, s, kPhaseBody);
        if (coverage.AllReach(needed)) {
            ctx.phases[kPhaseBody].start = b;
            return true;
        }
    }
    return Fail(ctx, kWvErrScheduling);
}

// Top phase a (0 or 1). Phase 0 exists only with the phase order; phase 1
// then follows it where its passes end.
void SetupTopPhase(WeaveContext& ctx, int a)
{
    PhaseBlock& top = ctx.phases[static_cast<size_t>(a)];
    const PhaseParams& params = ctx.params[static_cast<size_t>(a)];
    const int p = ctx.pitch;
    const int kind = std::max(1, params.maskKind);
    if (ctx.phases[kPhaseTop].stepCode == kStepNone || top.passCount == 0) {
        top.passCount = 0;
        top.start = 0;
        return;
    }
    if (top.passCount == kAutoPasses) top.passCount = kind * p;
    if (ctx.edgeModeBits & 1) top.stepCode = kind < 2 ? kStepOne : kStepMaskCycle;
    const int counted = a == kPhaseFirstTop ? kind * p : top.passCount;
    int steps = 0;
    SumSteps(ctx, 0, counted - 1, a, &steps);
    top.start = -(p * (params.groups[2] - 1) + steps + 1) - ctx.largestOffset + ctx.topOffsetLines;
    top.refPhase = a == kPhaseFirstTop ? kPhaseFirstTop : kPhaseBody;
    if (a == kPhaseTop && ctx.phaseOrder && HasPasses(ctx, kPhaseFirstTop)) {
        int sum = 0;
        SumSteps(ctx, 0, ctx.phases[kPhaseFirstTop].passCount, kPhaseFirstTop, &sum);
        top.start = ctx.phases[kPhaseFirstTop].start + sum;
        return;
    }
    // Edge modes start the top phase with the head's highest row above the
    // page. Bits 0 and 3 make the largest offset the top margin; bit 4 adds
    // it to the pattern's own margin override and prints without a top
    // margin, leaving room for the edge reserve.
    if (ctx.edgeModeBits & (1 | 8)) {
        top.start = -ctx.largestOffset;
        ctx.topMarginLines = ctx.largestOffset;
    } else if (ctx.edgeModeBits & 16) {
        top.start = -ctx.largestOffset - ctx.edgeReserve;
        ctx.patternTopMargin += ctx.largestOffset;
        ctx.topMarginLines = 0;
    }
}

void SetupBottomPhase(WeaveContext& ctx)
{
    PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    const int kind = std::max(1, ctx.params[kPhaseBottom].maskKind);
    if (ctx.phases[kPhaseTop].stepCode == kStepNone) {
        bottom.passCount = 0;
        return;
    }
    if (bottom.passCount == kAutoPasses) bottom.passCount = kind * ctx.pitch;
    bottom.start = ctx.pageLines - ctx.pitch * NozzleLines(ctx, kPhaseBody);
    if (ctx.edgeModeBits & 2) {
        bottom.endCode = 100;
        bottom.stepCode = kind < 2 ? kStepOne : kStepMaskCycle;
    }
    if (bottom.masks.values.empty()) bottom.masks = ctx.phases[kPhaseBody].masks;
    bottom.refPhase = kPhaseBottom;
}

// The tail phase of the extended band: it advances by its own nozzle block
// from the page end down to the end of the band.
bool SetupTailPhase(WeaveContext& ctx)
{
    PhaseBlock& tail = ctx.phases[kPhaseTail];
    if (!ctx.extendedBand) {
        // Only the phase order keeps a tail of its own steps on a plain page.
        if (!ctx.phaseOrder) tail.passCount = 0;
        if (tail.passCount == kAutoPasses) tail.passCount = kUnlimitedPasses;
        return true;
    }
    if (tail.steps.id != -1) return Fail(ctx, kWvErrScheduling);
    tail.stepCode = kStepNozzleBlock;
    tail.start = ctx.pageLines - ctx.pitch * NozzleLines(ctx, kPhaseTail);
    if (tail.passCount == kAutoPasses) tail.passCount = kUnlimitedPasses;
    tail.refPhase = kPhaseTail;
    return true;
}

// The tail and the last phase end where their first printing nozzle would
// pass the later of the band end and the bottom's end line E.
void SetTailLimits(WeaveContext& ctx, int bottomEnd)
{
    for (int phase : {kPhaseTail, kPhaseLast}) {
        PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
        block.pageLimit = ctx.bandWindowEnd;
        const int64_t limit = static_cast<int64_t>(std::max(ctx.bandWindowEnd, bottomEnd)) -
                              static_cast<int64_t>(ctx.pitch) * ctx.params[static_cast<size_t>(phase)].groups[2];
        block.limit = ClampLine(limit);
    }
}

bool SetupBodyStart(WeaveContext& ctx)
{
    PhaseBlock& top = ctx.phases[kPhaseTop];
    PhaseBlock& body = ctx.phases[kPhaseBody];
    if (!HasPasses(ctx, kPhaseTop)) {
        body.start = top.start;
        return true;
    }
    int steps = 0;
    if (!SumSteps(ctx, 0, top.passCount - 1, kPhaseTop, &steps)) return Fail(ctx, kWvErrScheduling);
    const int lastTop = top.start + steps;
    if (body.endCode != -1 && body.endCode != -400) {
        body.start = lastTop + body.endCode;
        return true;
    }
    int first = 0;
    if (!GetStep(ctx, 0, kPhaseBody, &first)) return Fail(ctx, kWvErrScheduling);
    body.start = lastTop;
    return FindTopTransition(ctx, lastTop + first, top.start, top.passCount);
}

}  // namespace

bool SetupPhases(WeaveContext& ctx)
{
    for (int i = 0; i < kPhases; ++i) ctx.phases[static_cast<size_t>(i)].index = i;
    PhaseBlock& body = ctx.phases[kPhaseBody];
    body.passCount = kUnlimitedPasses;
    body.refPhase = kPhaseBody;
    const int end = ctx.bandWindowEnd;
    if (ctx.sequenceMode != 1) {
        for (int i : {kPhaseFirstTop, kPhaseTop, kPhaseBottom, kPhaseTail, kPhaseLast})
            ctx.phases[static_cast<size_t>(i)].passCount = 0;
        body.start = 0;
        body.limit = end;
        body.pageLimit = end;
        ctx.phases[kPhaseBottom].start = end;
        return true;
    }
    if (ctx.phaseOrder) {
        SetupTopPhase(ctx, kPhaseFirstTop);
        PhaseBlock& last = ctx.phases[kPhaseLast];
        if (last.passCount == kAutoPasses) last.passCount = kUnlimitedPasses;
        last.refPhase = kPhaseLast;
    } else {
        ctx.phases[kPhaseFirstTop].passCount = 0;
        ctx.phases[kPhaseLast].passCount = 0;
    }
    SetupTopPhase(ctx, kPhaseTop);
    SetupBottomPhase(ctx);
    if (!SetupTailPhase(ctx)) return false;
    if (!SetupBodyStart(ctx)) return false;
    // The bottom's end line E: where its passes end, or the band end for
    // the bottom step codes that follow the body to it.
    PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    if (bottom.endCode != 100) bottom.start = ctx.pageLines - ctx.pitch * (NozzleLines(ctx, kPhaseBody) - 1);
    int bottomEnd = 0;
    if (bottom.stepCode == kStepNozzleBlock || bottom.stepCode == kStepNone || bottom.stepCode == kStepEarlierPhase) {
        bottom.start = ctx.bandWindowEnd;
        bottomEnd = ctx.bandWindowEnd;
    } else {
        int sum = 0;
        if (HasPasses(ctx, kPhaseBottom) && !SumSteps(ctx, 0, bottom.passCount, kPhaseBottom, &sum))
            return Fail(ctx, kWvErrScheduling);
        bottomEnd = ClampLine(static_cast<int64_t>(bottom.start) + sum);
    }
    // Phases 0 to 3 end at E, but never inside the page: a limit above the
    // page end would skip the top phases of a page shorter than the head
    // (the bottom's first feed then goes back above the paper) and cut off
    // the body pass that the bottom transition search adds, losing the last
    // lines of the page.
    const int upperLimit = std::max(bottomEnd, ctx.pageLines);
    for (int i = kPhaseFirstTop; i <= kPhaseBottom; ++i) {
        ctx.phases[static_cast<size_t>(i)].limit = upperLimit;
        ctx.phases[static_cast<size_t>(i)].pageLimit = ctx.pageLines;
    }
    if (ctx.phaseOrder) ctx.phases[kPhaseBottom].pageLimit = ctx.bandWindowEnd;
    SetTailLimits(ctx, bottomEnd);
    // Pass positions of the top phases and the body (failures leave them
    // empty: they only guide the mask rotation).
    FillPassPositions(ctx, kPhaseFirstTop, 0);
    FillPassPositions(ctx, kPhaseTop, 1);
    FillPassPositions(ctx, kPhaseBody, 1);
    ctx.error = 0;
    return true;
}

}  // namespace weave
