// The pass advance: the first pass of a page, the step to the next pass
// within a phase, the search for the next phase that still has passes, the
// body's hand-overs to the bottom phase and the tail, and the band window
// moving down the page.
#include "weave/weave_pass_advance.h"

#include <algorithm>

#include "weave/weave_bottom_seams.h"
#include "weave/weave_steps.h"

namespace weave {

namespace {

void Remember(WeaveContext& ctx, int start, int phase)
{
    ctx.history[static_cast<size_t>(ctx.historyCount % kPassHistory)] = {start, phase};
    ++ctx.historyCount;
}

// The bottom makes one more pass at `line` (its next position) because the
// late phase cannot take over yet; false when the band is done.
bool ExtendBottom(WeaveContext& ctx, int passIndex, int line)
{
    // Each extension must move down, so that steps of 0 cannot repeat it.
    if (line >= ctx.bandWindowEnd || line <= ctx.bottomExtendedAt) return false;
    ctx.bottomExtendedAt = line;
    PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    ctx.phase = kPhaseBottom;
    ctx.passIndex = passIndex;
    // Room for this pass and the step after it.
    bottom.passCount = std::max(bottom.passCount, passIndex + 2);
    bottom.limit = std::max(bottom.limit, line + 1);
    ctx.passStart = line;
    return true;
}

// Moves on to the next phase that still has passes; false at the end of the
// phases (page complete).
bool PhaseSearch(WeaveContext& ctx)
{
    const int previousStart = ctx.passStart;
    const int previousPhase = ctx.phase;
    const int previousIndex = ctx.passIndex;
    const bool afterPasses = ctx.passCounter > 0;
    for (;;) {
        const PhaseBlock& block = ctx.phases[static_cast<size_t>(ctx.phase)];
        if (ctx.passIndex < block.passCount && ctx.passStart < block.limit) return true;
        if (ctx.phase >= ctx.lastPhase) return Fail(ctx, kWvErrPageComplete);
        ++ctx.phase;
        ctx.passIndex = 0;
        ctx.passStart = ctx.phases[static_cast<size_t>(ctx.phase)].start;
        bool placed = true;
        if (ctx.phase == kPhaseTail && afterPasses && HasPasses(ctx, kPhaseTail))
            placed = PlaceLatePhase(ctx, kPhaseTail, previousStart, ctx.phases[kPhaseTail].start);
        if (ctx.phase == kPhaseLast && afterPasses && HasPasses(ctx, kPhaseLast)) {
            int candidate = ctx.phases[kPhaseLast].start;
            if (!ctx.lastPhasePlanned) {
                int first = 0;
                GetStep(ctx, 0, kPhaseLast, &first);
                candidate = previousStart + first;
            }
            placed = PlaceLatePhase(ctx, kPhaseLast, previousStart, candidate);
        }
        if (!placed && previousPhase == kPhaseBottom && ExtendBottom(ctx, previousIndex, previousStart)) return true;
    }
}

// The body hands over to the tail directly when there is no bottom phase.
bool EnterTailFromBody(WeaveContext& ctx)
{
    const int remaining = ctx.pageLines + (1 - ctx.pass.count) * ctx.pitch - ctx.passStart - 1;
    const int advance = TailAdvance(ctx, remaining);
    if (advance < 0) return Fail(ctx, kWvErrStepCode);
    const int64_t candidate = static_cast<int64_t>(ctx.passStart) + advance + ctx.params[kPhaseTail].groups[0];
    const int previous = ctx.passStart;
    ctx.phase = kPhaseTail;
    ctx.passIndex = 0;
    PlaceLatePhase(ctx, kPhaseTail, previous, static_cast<int>(std::min<int64_t>(candidate, kMaxLineNumber)));
    return PhaseSearch(ctx);
}

// The body's next pass or the hand-over to the bottom phase.
bool AdvanceBody(WeaveContext& ctx)
{
    int step = 0;
    if (!GetStep(ctx, ctx.passIndex - 1, kPhaseBody, &step)) return false;
    const int next = ctx.passStart + step;
    // Steps of 0 are part of some patterns, but a body that stops advancing
    // would never reach the end of the page.
    ctx.zeroSteps = step == 0 ? ctx.zeroSteps + 1 : 0;
    if (ctx.zeroSteps > 4 * kMaxPitch) return Fail(ctx, kWvErrScheduling);
    if (ctx.sequenceMode == 1 && HasPasses(ctx, kPhaseBottom)) {
        int following = 0;
        if (!GetStep(ctx, ctx.passIndex, kPhaseBody, &following)) return false;
        if (next + following >= ctx.phases[kPhaseBottom].start) {
            bool handedOver = false;
            if (!EnterBottom(ctx, next, following, &handedOver)) return false;
            if (handedOver) return true;
        }
    }
    if (next >= ctx.phases[kPhaseBody].limit) {
        if (ctx.lastPhase >= kPhaseTail && HasPasses(ctx, kPhaseTail)) return EnterTailFromBody(ctx);
        if (ctx.lastPhase >= kPhaseLast && HasPasses(ctx, kPhaseLast)) {
            // No bottom and no tail: the last phase takes over.
            ctx.phase = kPhaseTail;
            ctx.passIndex = 0;
            return PhaseSearch(ctx);
        }
        ctx.passStart = next;
        return Fail(ctx, kWvErrPageComplete);
    }
    ctx.passStart = next;
    return true;
}

}  // namespace

bool AdvanceBandWindow(WeaveContext& ctx, int64_t end)
{
    if (end <= ctx.bandWindowEnd) return true;
    if (ctx.bandStep <= 0) return Fail(ctx, kWvErrStoreLine);
    const int64_t steps = (end - ctx.bandWindowEnd + ctx.bandStep - 1) / ctx.bandStep;
    const int64_t shift = steps * ctx.bandStep;
    // Every limit moves with the window; all of them must stay well inside
    // 32 bits, with room for the steps of the passes below them.
    if (static_cast<int64_t>(ctx.bandWindowEnd) + shift > kMaxLineNumber) return Fail(ctx, kWvErrStoreLine);
    const int by = static_cast<int>(shift);
    for (PhaseBlock& block : ctx.phases) {
        block.limit = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(block.limit) + by, kMaxLineNumber));
        block.pageLimit =
            static_cast<int>(std::min<int64_t>(static_cast<int64_t>(block.pageLimit) + by, kMaxLineNumber));
    }
    ctx.phases[kPhaseBottom].start += by;
    ctx.pageLines += by;
    ctx.bandWindowEnd += by;
    return true;
}

bool FirstPass(WeaveContext& ctx)
{
    ctx.passCounter = 0;
    ctx.phase = kPhaseFirstTop;
    ctx.passIndex = 0;
    ctx.passStart = ctx.phases[kPhaseFirstTop].start;
    ctx.historyCount = 0;
    ctx.zeroSteps = 0;
    if (!PhaseSearch(ctx)) return false;
    Remember(ctx, ctx.passStart, ctx.phase);
    return true;
}

bool AdvancePass(WeaveContext& ctx)
{
    ++ctx.passCounter;
    ++ctx.passIndex;
    const int phase = ctx.phase;
    if (phase == kPhaseBody) {
        if (!AdvanceBody(ctx)) return false;
    } else {
        PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
        if (ctx.passIndex < block.passCount) {
            int step = 0;
            if (!GetStep(ctx, ctx.passIndex - 1, phase, &step)) return false;
            ctx.passStart += step;
            // A phase of unlimited passes that stops advancing would never
            // reach its limit.
            ctx.zeroSteps = step == 0 ? ctx.zeroSteps + 1 : 0;
            if (block.passCount == kUnlimitedPasses && ctx.zeroSteps > 4 * kMaxPitch)
                return Fail(ctx, kWvErrScheduling);
        }
        if (!PhaseSearch(ctx)) return false;
    }
    Remember(ctx, ctx.passStart, ctx.phase);
    return true;
}

}  // namespace weave
