// The steps of the phases: how far each phase advances between passes by
// its step code, the first lines of its coming passes, the mask rotation
// between phases and the coverage simulation of the seams.
#include "weave/weave_steps.h"

#include <algorithm>
#include <vector>

namespace weave {

int NozzleLines(const WeaveContext& ctx, int phase)
{
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    return g[0] + g[1] + g[2] + g[4];
}

int HeaderLines(const WeaveContext& ctx, int phase)
{
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    return g[0] + g[1] + g[2] + g[3] + g[4];
}

bool UsesMasks(const WeaveContext& ctx, int phase)
{
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    return g[1] > 0 || g[4] > 0;
}

bool HasPasses(const WeaveContext& ctx, int phase) { return ctx.phases[static_cast<size_t>(phase)].passCount > 0; }

int HitsNeeded(const WeaveContext& ctx, int phase)
{
    // A mask kind below 1 still asks for one hit, so a coverage check cannot pass on lines that no
    // pass touched.
    return UsesMasks(ctx, phase) ? std::max(1, ctx.params[static_cast<size_t>(phase)].maskKind) : 1;
}

bool GetStep(WeaveContext& ctx, int passNumber, int phase, int* step)
{
    *step = 0;
    if (phase < 0 || phase >= kPhases) return Fail(ctx, kWvErrStepCode);
    const PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
    const PhaseParams& params = ctx.params[static_cast<size_t>(phase)];
    int value = 0;
    switch (block.stepCode) {
    case kStepOne: value = 1; break;
    case kStepThree: value = 3; break;
    case kStepFive: value = 5; break;
    case kStepNozzleBlock:
        if (phase == kPhaseBody || phase == kPhaseTail) {
            value = params.groups[0];
        } else if (phase == kPhaseTop || phase == kPhaseBottom) {
            // Top and bottom resolve through the body's own step code, so they get the body's
            // group 0 only when the body uses this code too.
            return GetStep(ctx, passNumber, kPhaseBody, step);
        } else {
            return Fail(ctx, kWvErrStepCode);
        }
        break;
    case kStepList: {
        if (block.steps.values.empty() || passNumber < 0) return Fail(ctx, kWvErrStepCode);
        // The list repeats: with three entries, pass 4 takes index 1. An entry is read as signed
        // 16 bits, so 0xFFFF would become -1 and be rejected below.
        value = static_cast<int16_t>(block.steps.values[static_cast<size_t>(passNumber) % block.steps.values.size()]);
        break;
    }
    case kStepMaskCycle: {
        const int kind = std::max(1, params.maskKind);
        // Advances one line per mask cycle and stands still otherwise. With kind 2, passes 0, 1, 2
        // step 1, 0, 1; the top phase is shifted by one pass and steps 0, 1, 0.
        value = ((passNumber + (phase == kPhaseTop ? 1 : 0)) % kind == 0) ? 1 : 0;
        break;
    }
    case kStepEarlierPhase:
        // The nearest earlier phase that has passes and does not itself defer backwards decides,
        // with the pass number handed on unchanged.
        for (int p = phase - 1; p >= 0; --p)
            if (HasPasses(ctx, p) && ctx.phases[static_cast<size_t>(p)].stepCode != kStepEarlierPhase)
                return GetStep(ctx, passNumber, p, step);
        return Fail(ctx, kWvErrStepCode);
    case kStepGroupZero: value = params.groups[0]; break;
    case kStepNone: value = 0; break;
    case kStepLaterPhase:
        for (int p = phase + 1; p < kPhases; ++p)
            if (HasPasses(ctx, p) && ctx.phases[static_cast<size_t>(p)].stepCode != kStepLaterPhase)
                return GetStep(ctx, passNumber, p, step);
        return Fail(ctx, kWvErrStepCode);
    default: return Fail(ctx, kWvErrStepCode);
    }
    if (value < 0) return Fail(ctx, kWvErrStepCode);
    *step = value;
    return true;
}

bool SumSteps(WeaveContext& ctx, int from, int to, int phase, int* sum)
{
    *sum = 0;
    int64_t total = 0;
    for (int i = from; i < to; ++i) {
        int step = 0;
        if (!GetStep(ctx, i, phase, &step)) {
            *sum = 0;
            return false;
        }
        total += step;
        // Checked after each addition, so the total still fits an int when it is cast below. An
        // empty range skips the loop and gives 0.
        if (total > 0x3FFFFFFF) return Fail(ctx, kWvErrScheduling);
    }
    *sum = static_cast<int>(total);
    return true;
}

bool FillPassPositions(WeaveContext& ctx, int phase, int firstPassNumber)
{
    if (phase < 0 || phase >= kPhases) return false;
    PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
    block.positionCount = 0;
    const int n = std::max(1, ctx.params[static_cast<size_t>(phase)].maskKind) * ctx.pitch * 2;
    // The count was already set to 0, so a failure here or in a step below leaves no positions
    // marked valid. Mask kind 2 with pitch 6 gives 24.
    if (n < 0 || n > 255) return false;
    const int ref = std::clamp(block.refPhase, 0, kPhases - 1);
    int64_t line = ctx.phases[static_cast<size_t>(ref)].start;
    for (int i = 0; i < n; ++i) {
        block.positions[static_cast<size_t>(i)] = ClampLine(line);
        int step = 0;
        if (!GetStep(ctx, firstPassNumber + i, ref, &step)) return false;
        line += step;
    }
    block.positionCount = n;
    return true;
}

std::vector<uint16_t> RotateMasks(const std::vector<uint16_t>& masks, int offset, const PhaseBlock& from,
                                  const PhaseBlock& to, int pitch)
{
    std::vector<uint16_t> out(masks.size());
    if (masks.empty()) return out;
    const size_t size = masks.size();
    const size_t first = static_cast<size_t>(std::max(0, offset)) % size;
    // The second modulo keeps rows of negative lines in range: line -1 at pitch 6 gives row 5, not
    // -1.
    auto row = [pitch](int line) { return pitch > 0 ? ((line % pitch) + pitch) % pitch : 0; };
    const auto fromCount = static_cast<size_t>(std::clamp(from.positionCount, 0, 256));
    const auto toCount = static_cast<size_t>(std::clamp(to.positionCount, 0, 256));
    std::vector<bool> taken(size, false);
    for (size_t i = 0; i < size; ++i) {
        size_t pick = (first + i) % size;
        if (i < toCount) {
            const int want = row(to.positions[i]);
            // Index k is both a pass of `from` and a distance from the offset in the mask list.
            // Take masks A, B, C, offset 1, pitch 3, `from` at 0, 1, 2 and `to` at 1, 2, 0: the
            // result is C, A, B, where the plain cyclic reading gives B, C, A. Matches skip masks
            // already taken, so passes sharing a row can get different ones.
            for (size_t k = 0; k < std::min(size, fromCount); ++k) {
                const size_t at = (first + k) % size;
                if (taken[at]) continue;
                if (row(from.positions[k]) == want) {
                    pick = at;
                    break;
                }
            }
        }
        taken[pick] = true;
        out[i] = masks[pick];
    }
    return out;
}

void Coverage::AddPass(const WeaveContext& ctx, int start, int phase)
{
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    const int total = g[0] + g[1] + g[2] + g[4];
    for (int i = g[2]; i < total; ++i) {
        const int64_t line = static_cast<int64_t>(start) + static_cast<int64_t>(ctx.pitch) * i;
        if (line >= lo_ && line < lo_ + static_cast<int64_t>(hits_.size())) ++hits_[static_cast<size_t>(line - lo_)];
    }
}

bool PhasePassStarts(WeaveContext& ctx, int phase, int start, int count, int stopAt, std::vector<int>* starts)
{
    int line = start;
    for (int k = 0; k < count && line < stopAt; ++k) {
        // Steps of 0 never reach `stopAt`, so this bound ends the loop when `count` is huge.
        // Starts found before a failure stay in the list.
        if (k >= kMaxSimulatedPasses) return false;
        starts->push_back(line);
        int step = 0;
        if (!GetStep(ctx, k, phase, &step)) return false;
        line += step;
    }
    return true;
}

}  // namespace weave
