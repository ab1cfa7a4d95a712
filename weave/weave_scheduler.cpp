// The pass and feed scheduler: which page line each nozzle of a pass prints,
// with which column mask, and how far the paper advances between passes.
//
// A page is printed by the top phase (1), the body (2) and the bottom phase
// (3) in sequence mode 1, or by the body alone from line 0 otherwise. The
// extended band adds the tail (4) below the page; the phase order adds top
// phase 0 before phase 1 and the last phase (5). The seams between the
// phases come from the pattern tables and the transition searches; each
// placement is checked by simulating which lines the passes reach, so that
// every line of the page receives the passes it needs.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "weave/weave_context.h"

namespace weave {

int NozzleLines(const WeaveContext& ctx, int phase) {
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    return g[0] + g[1] + g[2] + g[4];
}

int HeaderLines(const WeaveContext& ctx, int phase) {
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    return g[0] + g[1] + g[2] + g[3] + g[4];
}

namespace {

bool UsesMasks(const WeaveContext& ctx, int phase) {
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    return g[1] > 0 || g[4] > 0;
}

bool HasPasses(const WeaveContext& ctx, int phase) { return ctx.phases[static_cast<size_t>(phase)].passCount > 0; }

bool Fail(WeaveContext& ctx, int code) {
    ctx.error = code;
    return false;
}

}  // namespace

int HitsNeeded(const WeaveContext& ctx, int phase) {
    return UsesMasks(ctx, phase) ? std::max(1, ctx.params[static_cast<size_t>(phase)].maskKind) : 1;
}

bool GetStep(WeaveContext& ctx, int passNumber, int phase, int* step) {
    *step = 0;
    if (phase < 0 || phase >= kPhases) return Fail(ctx, kWvErrStepCode);
    const PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
    const PhaseParams& params = ctx.params[static_cast<size_t>(phase)];
    int value = 0;
    switch (block.stepCode) {
        case -1: value = 1; break;
        case -2: value = 3; break;
        case -3: value = 5; break;
        case -4:
            if (phase == 2 || phase == 4) {
                value = params.groups[0];
            } else if (phase == 1 || phase == 3) {
                return GetStep(ctx, passNumber, 2, step);
            } else {
                return Fail(ctx, kWvErrStepCode);
            }
            break;
        case -5: {
            if (block.steps.values.empty() || passNumber < 0) return Fail(ctx, kWvErrStepCode);
            value = static_cast<int16_t>(block.steps.values[static_cast<size_t>(passNumber) % block.steps.values.size()]);
            break;
        }
        case -6: {
            const int kind = std::max(1, params.maskKind);
            value = ((passNumber + (phase == 1 ? 1 : 0)) % kind == 0) ? 1 : 0;
            break;
        }
        case -7:
            for (int p = phase - 1; p >= 0; --p)
                if (HasPasses(ctx, p) && ctx.phases[static_cast<size_t>(p)].stepCode != -7)
                    return GetStep(ctx, passNumber, p, step);
            return Fail(ctx, kWvErrStepCode);
        case -8: value = params.groups[0]; break;
        case -9: value = 0; break;
        case -11:
            for (int p = phase + 1; p < kPhases; ++p)
                if (HasPasses(ctx, p) && ctx.phases[static_cast<size_t>(p)].stepCode != -11)
                    return GetStep(ctx, passNumber, p, step);
            return Fail(ctx, kWvErrStepCode);
        default: return Fail(ctx, kWvErrStepCode);
    }
    if (value < 0) return Fail(ctx, kWvErrStepCode);
    *step = value;
    return true;
}

bool SumSteps(WeaveContext& ctx, int from, int to, int phase, int* sum) {
    *sum = 0;
    int64_t total = 0;
    for (int i = from; i < to; ++i) {
        int step = 0;
        if (!GetStep(ctx, i, phase, &step)) {
            *sum = 0;
            return false;
        }
        total += step;
        if (total > 0x3FFFFFFF) return Fail(ctx, kWvErrScheduling);
    }
    *sum = static_cast<int>(total);
    return true;
}

namespace {

int ClampLine(int64_t line) { return static_cast<int>(std::clamp<int64_t>(line, -kMaxLineNumber, kMaxLineNumber)); }

}  // namespace

bool FillPassPositions(WeaveContext& ctx, int phase, int firstPassNumber) {
    if (phase < 0 || phase >= kPhases) return false;
    PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
    block.positionCount = 0;
    const int n = std::max(1, ctx.params[static_cast<size_t>(phase)].maskKind) * ctx.pitch * 2;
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
                                  const PhaseBlock& to, int pitch) {
    std::vector<uint16_t> out(masks.size());
    if (masks.empty()) return out;
    const size_t size = masks.size();
    const size_t first = static_cast<size_t>(std::max(0, offset)) % size;
    auto row = [pitch](int line) { return pitch > 0 ? ((line % pitch) + pitch) % pitch : 0; };
    const auto fromCount = static_cast<size_t>(std::clamp(from.positionCount, 0, 256));
    const auto toCount = static_cast<size_t>(std::clamp(to.positionCount, 0, 256));
    std::vector<bool> taken(size, false);
    for (size_t i = 0; i < size; ++i) {
        size_t pick = (first + i) % size;
        if (i < toCount) {
            const int want = row(to.positions[i]);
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

namespace {

// Counts the hits of passes on the lines [lo, hi) and answers whether every
// line gets `needed` of them.
class Coverage {
public:
    Coverage(int lo, int hi) : lo_(lo), hits_(static_cast<size_t>(std::max(0, hi - lo)), 0) {}

    void AddPass(const WeaveContext& ctx, int start, int phase) {
        const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
        const int total = g[0] + g[1] + g[2] + g[4];
        for (int i = g[2]; i < total; ++i) {
            const int64_t line = static_cast<int64_t>(start) + static_cast<int64_t>(ctx.pitch) * i;
            if (line >= lo_ && line < lo_ + static_cast<int64_t>(hits_.size()))
                ++hits_[static_cast<size_t>(line - lo_)];
        }
    }
    bool AllReach(int needed) const {
        return std::all_of(hits_.begin(), hits_.end(), [needed](int h) { return h >= needed; });
    }

private:
    int lo_;
    std::vector<int> hits_;
};

// The first line that needs passes: lines above the top offset need none.
int FirstCoveredLine(const WeaveContext& ctx) { return std::max(0, ctx.topOffsetLines - ctx.largestOffset); }

// Passes a seam simulation may take before it is given up: a phase whose
// steps do not advance would never reach the end.
constexpr int kMaxSimulatedPasses = 1 << 16;
// Bounds of the late-phase placement: lines checked, nozzle hits counted per
// start tried, and starts tried.
constexpr int kMaxCoverageLines = 1 << 14;
constexpr int64_t kMaxCoverageWork = 1 << 18;
constexpr int kMaxLateCandidates = 512;

// The starts of `count` passes of a phase from `start`; false when a step
// does not resolve.
bool PhasePassStarts(WeaveContext& ctx, int phase, int start, int count, int stopAt, std::vector<int>* starts) {
    int line = start;
    for (int k = 0; k < count && line < stopAt; ++k) {
        if (k >= kMaxSimulatedPasses) return false;
        starts->push_back(line);
        int step = 0;
        if (!GetStep(ctx, k, phase, &step)) return false;
        line += step;
    }
    return true;
}

// The body start: the latest start, not before the top phase's last pass,
// at which the top and body passes together reach every line of the page
// top as often as it needs.
bool FindTopTransition(WeaveContext& ctx, int candidate, int topStart, int topCount) {
    const int lastTop = ctx.phases[2].start;  // set by the caller to the top's last pass
    const int needed = HitsNeeded(ctx, 2);
    const int span = ctx.pitch * std::max(1, NozzleLines(ctx, 2));
    const int hi = std::min(ctx.pageLines, candidate + 2 * span);
    std::vector<int> top;
    if (!PhasePassStarts(ctx, 1, topStart, topCount, 0x3FFFFFFF, &top)) return Fail(ctx, kWvErrScheduling);
    // With the phase order, the passes of top phase 0 come first.
    std::vector<int> top0;
    if (ctx.phaseOrder && HasPasses(ctx, 0) &&
        !PhasePassStarts(ctx, 0, ctx.phases[0].start, ctx.phases[0].passCount, 0x3FFFFFFF, &top0))
        return Fail(ctx, kWvErrScheduling);
    for (int b = candidate; b >= lastTop; --b) {
        Coverage coverage(FirstCoveredLine(ctx), hi);
        for (int s : top0) coverage.AddPass(ctx, s, 0);
        for (int s : top) coverage.AddPass(ctx, s, 1);
        std::vector<int> body;
        if (!PhasePassStarts(ctx, 2, b, 0x3FFFFFFF, hi, &body)) return Fail(ctx, kWvErrScheduling);
        for (int s : body) coverage.AddPass(ctx, s, 2);
        if (coverage.AllReach(needed)) {
            ctx.phases[2].start = b;
            return true;
        }
    }
    return Fail(ctx, kWvErrScheduling);
}

// Top phase a (0 or 1). Phase 0 exists only with the phase order; phase 1
// then follows it where its passes end.
void SetupTopPhase(WeaveContext& ctx, int a) {
    PhaseBlock& top = ctx.phases[static_cast<size_t>(a)];
    const PhaseParams& params = ctx.params[static_cast<size_t>(a)];
    const int p = ctx.pitch;
    const int kind = std::max(1, params.maskKind);
    if (ctx.phases[1].stepCode == -9 || top.passCount == 0) {
        top.passCount = 0;
        top.start = 0;
        return;
    }
    if (top.passCount == kAutoPasses) top.passCount = kind * p;
    if (ctx.edgeModeBits & 1) top.stepCode = kind < 2 ? -1 : -6;
    const int counted = a == 0 ? kind * p : top.passCount;
    int steps = 0;
    SumSteps(ctx, 0, counted - 1, a, &steps);
    top.start = -(p * (params.groups[2] - 1) + steps + 1) - ctx.largestOffset + ctx.topOffsetLines;
    top.refPhase = a == 0 ? 0 : 2;
    if (a == 1 && ctx.phaseOrder && HasPasses(ctx, 0)) {
        int sum = 0;
        SumSteps(ctx, 0, ctx.phases[0].passCount, 0, &sum);
        top.start = ctx.phases[0].start + sum;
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

void SetupBottomPhase(WeaveContext& ctx) {
    PhaseBlock& bottom = ctx.phases[3];
    const int kind = std::max(1, ctx.params[3].maskKind);
    if (ctx.phases[1].stepCode == -9) {
        bottom.passCount = 0;
        return;
    }
    if (bottom.passCount == kAutoPasses) bottom.passCount = kind * ctx.pitch;
    bottom.start = ctx.pageLines - ctx.pitch * NozzleLines(ctx, 2);
    if (ctx.edgeModeBits & 2) {
        bottom.endCode = 100;
        bottom.stepCode = kind < 2 ? -1 : -6;
    }
    if (bottom.masks.values.empty()) bottom.masks = ctx.phases[2].masks;
    bottom.refPhase = 3;
}

// The tail phase of the extended band: it advances by its own nozzle block
// from the page end down to the end of the band.
bool SetupTailPhase(WeaveContext& ctx) {
    PhaseBlock& tail = ctx.phases[4];
    if (!ctx.extendedBand) {
        // Only the phase order keeps a tail of its own steps on a plain page.
        if (!ctx.phaseOrder) tail.passCount = 0;
        if (tail.passCount == kAutoPasses) tail.passCount = kUnlimitedPasses;
        return true;
    }
    if (tail.steps.id != -1) return Fail(ctx, kWvErrScheduling);
    tail.stepCode = -4;
    tail.start = ctx.pageLines - ctx.pitch * NozzleLines(ctx, 4);
    if (tail.passCount == kAutoPasses) tail.passCount = kUnlimitedPasses;
    tail.refPhase = 4;
    return true;
}

// The tail and the last phase end where their first printing nozzle would
// pass the later of the band end and the bottom's end line E.
void SetTailLimits(WeaveContext& ctx, int bottomEnd) {
    for (int phase : {4, 5}) {
        PhaseBlock& block = ctx.phases[static_cast<size_t>(phase)];
        block.pageLimit = ctx.bandWindowEnd;
        const int64_t limit = static_cast<int64_t>(std::max(ctx.bandWindowEnd, bottomEnd)) -
                              static_cast<int64_t>(ctx.pitch) * ctx.params[static_cast<size_t>(phase)].groups[2];
        block.limit = ClampLine(limit);
    }
}

bool SetupBodyStart(WeaveContext& ctx) {
    PhaseBlock& top = ctx.phases[1];
    PhaseBlock& body = ctx.phases[2];
    if (!HasPasses(ctx, 1)) {
        body.start = top.start;
        return true;
    }
    int steps = 0;
    if (!SumSteps(ctx, 0, top.passCount - 1, 1, &steps)) return Fail(ctx, kWvErrScheduling);
    const int lastTop = top.start + steps;
    if (body.endCode != -1 && body.endCode != -400) {
        body.start = lastTop + body.endCode;
        return true;
    }
    int first = 0;
    if (!GetStep(ctx, 0, 2, &first)) return Fail(ctx, kWvErrScheduling);
    body.start = lastTop;
    return FindTopTransition(ctx, lastTop + first, top.start, top.passCount);
}

}  // namespace

bool SetupPhases(WeaveContext& ctx) {
    for (int i = 0; i < kPhases; ++i) ctx.phases[static_cast<size_t>(i)].index = i;
    PhaseBlock& body = ctx.phases[2];
    body.passCount = kUnlimitedPasses;
    body.refPhase = 2;
    const int end = ctx.bandWindowEnd;
    if (ctx.sequenceMode != 1) {
        for (int i : {0, 1, 3, 4, 5}) ctx.phases[static_cast<size_t>(i)].passCount = 0;
        body.start = 0;
        body.limit = end;
        body.pageLimit = end;
        ctx.phases[3].start = end;
        return true;
    }
    if (ctx.phaseOrder) {
        SetupTopPhase(ctx, 0);
        PhaseBlock& last = ctx.phases[5];
        if (last.passCount == kAutoPasses) last.passCount = kUnlimitedPasses;
        last.refPhase = 5;
    } else {
        ctx.phases[0].passCount = 0;
        ctx.phases[5].passCount = 0;
    }
    SetupTopPhase(ctx, 1);
    SetupBottomPhase(ctx);
    if (!SetupTailPhase(ctx)) return false;
    if (!SetupBodyStart(ctx)) return false;
    // The bottom's end line E: where its passes end, or the band end for
    // the bottom step codes that follow the body to it.
    PhaseBlock& bottom = ctx.phases[3];
    if (bottom.endCode != 100) bottom.start = ctx.pageLines - ctx.pitch * (NozzleLines(ctx, 2) - 1);
    int bottomEnd = 0;
    if (bottom.stepCode == -4 || bottom.stepCode == -9 || bottom.stepCode == -7) {
        bottom.start = ctx.bandWindowEnd;
        bottomEnd = ctx.bandWindowEnd;
    } else {
        int sum = 0;
        if (HasPasses(ctx, 3) && !SumSteps(ctx, 0, bottom.passCount, 3, &sum)) return Fail(ctx, kWvErrScheduling);
        bottomEnd = ClampLine(static_cast<int64_t>(bottom.start) + sum);
    }
    // Phases 0 to 3 end at E, but never inside the page: a limit above the
    // page end would skip the top phases of a page shorter than the head
    // (the bottom's first feed then goes back above the paper) and cut off
    // the body pass that the bottom transition search adds, losing the last
    // lines of the page.
    const int upperLimit = std::max(bottomEnd, ctx.pageLines);
    for (int i = 0; i <= 3; ++i) {
        ctx.phases[static_cast<size_t>(i)].limit = upperLimit;
        ctx.phases[static_cast<size_t>(i)].pageLimit = ctx.pageLines;
    }
    if (ctx.phaseOrder) ctx.phases[3].pageLimit = ctx.bandWindowEnd;
    SetTailLimits(ctx, bottomEnd);
    // Pass positions of the top phases and the body (failures leave them
    // empty: they only guide the mask rotation).
    FillPassPositions(ctx, 0, 0);
    FillPassPositions(ctx, 1, 1);
    FillPassPositions(ctx, 2, 1);
    ctx.error = 0;
    return true;
}

namespace {

void Remember(WeaveContext& ctx, int start, int phase) {
    ctx.history[static_cast<size_t>(ctx.historyCount % kPassHistory)] = {start, phase};
    ++ctx.historyCount;
}

// What a line still needs from the passes to come: 0 when it is complete or
// needs no printing, 1 when some of its columns are printed, else `full`.
int LineNeeds(WeaveContext& ctx, int line, int full) {
    if (line < FirstCoveredLine(ctx)) return 0;
    if (ctx.pageEnded && line > ctx.lastStored) return 0;
    if (line > ctx.lastStored) return full;
    const LineSlot* slot = LookupSlot(ctx, line);
    if (!slot) return 0;  // printed and freed
    const int printed = slot->columnState & 0xFFFF;
    if (printed == 0xFFFF) return 0;
    return printed ? 1 : full;
}

// Whether passes of a late phase (the tail 4 or the last phase 5) from
// `start` give every line from `from` to `hi` what it still needs.
bool LateCovers(WeaveContext& ctx, int phase, int start, int from, std::vector<int> need) {
    const int hi = from + static_cast<int>(need.size());
    const auto& g = ctx.params[static_cast<size_t>(phase)].groups;
    const int total = NozzleLines(ctx, phase);
    const int limit = ctx.phases[static_cast<size_t>(phase)].limit;
    int passStart = start;
    int64_t work = 0;
    for (int k = 0; passStart < hi && passStart < limit; ++k) {
        // Malformed heads (thousands of nozzles, single-line steps) end the
        // check instead of running for minutes.
        work += total;
        if (k >= kMaxSimulatedPasses || work > kMaxCoverageWork) return false;
        for (int i = g[2]; i < total; ++i) {
            const int64_t line = static_cast<int64_t>(passStart) + static_cast<int64_t>(ctx.pitch) * i;
            if (line >= from && line < hi) --need[static_cast<size_t>(line - from)];
        }
        int step = 0;
        if (!GetStep(ctx, k, phase, &step) || step <= 0) return false;
        passStart += step;
    }
    return std::all_of(need.begin(), need.end(), [](int n) { return n <= 0; });
}

// The step that ends the body's steps accumulated from pass 1 on while
// the body would still continue (stay below its limit) from the current
// pass; 0 when not even the first one fits.
int LastBodyStep(WeaveContext& ctx) {
    int64_t line = ctx.passStart;
    int last = 0;
    for (int pass = 1; pass <= kMaxSimulatedPasses; ++pass) {
        int step = 0;
        if (!GetStep(ctx, pass, 2, &step) || step <= 0) break;
        if (line + step >= ctx.phases[2].limit) break;
        line += step;
        last = step;
    }
    ctx.error = 0;
    return last;
}

}  // namespace

// The lines the tail hands over from: what the earlier passes left of the
// page. The count of its first advance comes from the tail's end code (or,
// for end code -200, from its pattern id); the start is then moved up, no
// further than the last pass, until every line left gets its passes.
int TailAdvance(WeaveContext& ctx, int remaining) {
    const int code = ctx.phases[4].endCode;
    const int r = std::max(0, remaining);
    if (code >= 0) return code;
    if (code != -200) return std::min(-code, r);
    const int mod5 = r > 0 ? (r - 1) % 5 + 6 : 6;
    switch (ctx.params[4].patternId) {
        case 1: return std::min(r + 1, 6);
        case 18: return r;
        case 24: case 25: case 44: case 48: return mod5;
        case 26: case 46: return r <= 5 ? r : mod5;
        case 29: case 30: case 39: return r + 2;
        case 41: return r + 4 + (LastBodyStep(ctx) == 13 ? 8 : 0);
        default: return -1;
    }
}

namespace {

// Places a late phase at the largest start from `candidate` down to the
// previous pass's line at which it gives every line left its passes; false
// when no start does (the phase before must go on first).
bool PlaceLatePhase(WeaveContext& ctx, int phase, int previousStart, int candidate) {
    const int from = previousStart;
    const int span = ctx.pitch * std::max({1, NozzleLines(ctx, 2), NozzleLines(ctx, phase)});
    int hi = ctx.pageEnded ? std::min(ctx.bandWindowEnd, ctx.lastStored + 1) : ctx.bandWindowEnd;
    hi = std::max(from, std::min({hi, from + 4 * span + 1, from + kMaxCoverageLines}));
    // What each line still needs does not depend on where the phase starts.
    std::vector<int> need(static_cast<size_t>(hi - from));
    const int full = HitsNeeded(ctx, phase);
    for (int line = from; line < hi; ++line) need[static_cast<size_t>(line - from)] = LineNeeds(ctx, line, full);
    int start = std::clamp(candidate, from, from + std::min(2 * span, kMaxLateCandidates));
    bool covers = false;
    for (; start >= from; --start)
        if ((covers = LateCovers(ctx, phase, start, from, need))) break;
    start = std::max(start, from);
    ctx.error = 0;  // a step that did not resolve only rules the start out
    ctx.phases[static_cast<size_t>(phase)].start = start;
    ctx.passStart = start;
    if (phase == 4) {
        FillPassPositions(ctx, 4, 1);
        ctx.error = 0;
    }
    return covers;
}

// The bottom makes one more pass at `line` (its next position) because the
// late phase cannot take over yet; false when the band is done.
bool ExtendBottom(WeaveContext& ctx, int passIndex, int line) {
    // Each extension must move down, so that steps of 0 cannot repeat it.
    if (line >= ctx.bandWindowEnd || line <= ctx.bottomExtendedAt) return false;
    ctx.bottomExtendedAt = line;
    PhaseBlock& bottom = ctx.phases[3];
    ctx.phase = 3;
    ctx.passIndex = passIndex;
    // Room for this pass and the step after it.
    bottom.passCount = std::max(bottom.passCount, passIndex + 2);
    bottom.limit = std::max(bottom.limit, line + 1);
    ctx.passStart = line;
    return true;
}

// Moves on to the next phase that still has passes; false at the end of the
// phases (page complete).
bool PhaseSearch(WeaveContext& ctx) {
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
        if (ctx.phase == 4 && afterPasses && HasPasses(ctx, 4))
            placed = PlaceLatePhase(ctx, 4, previousStart, ctx.phases[4].start);
        if (ctx.phase == 5 && afterPasses && HasPasses(ctx, 5)) {
            int candidate = ctx.phases[5].start;
            if (!ctx.lastPhasePlanned) {
                int first = 0;
                GetStep(ctx, 0, 5, &first);
                candidate = previousStart + first;
            }
            placed = PlaceLatePhase(ctx, 5, previousStart, candidate);
        }
        if (!placed && previousPhase == 3 && ExtendBottom(ctx, previousIndex, previousStart)) return true;
    }
}

// The body hands over to the tail directly when there is no bottom phase.
bool EnterTailFromBody(WeaveContext& ctx) {
    const int remaining = ctx.pageLines + (1 - ctx.pass.count) * ctx.pitch - ctx.passStart - 1;
    const int advance = TailAdvance(ctx, remaining);
    if (advance < 0) return Fail(ctx, kWvErrStepCode);
    const int64_t candidate = static_cast<int64_t>(ctx.passStart) + advance + ctx.params[4].groups[0];
    const int previous = ctx.passStart;
    ctx.phase = 4;
    ctx.passIndex = 0;
    PlaceLatePhase(ctx, 4, previous, static_cast<int>(std::min<int64_t>(candidate, kMaxLineNumber)));
    return PhaseSearch(ctx);
}

// Whether the bottom phase, started at `start`, together with the passes
// already made reaches every remaining line of the page as often as needed.
bool BottomCovers(WeaveContext& ctx, int start) {
    const int span = ctx.pitch * std::max(1, NozzleLines(ctx, 2));
    const int lo = std::max(ctx.passStart - span, FirstCoveredLine(ctx));
    const int hi = ctx.pageLines;
    if (hi <= lo) return true;
    Coverage coverage(lo, hi);
    const int kept = std::min(ctx.historyCount, kPassHistory);
    for (int i = 0; i < kept; ++i) {
        const PassRecord& r = ctx.history[static_cast<size_t>((ctx.historyCount - 1 - i) % kPassHistory)];
        if (r.start + span < lo) break;
        coverage.AddPass(ctx, r.start, r.phase);
    }
    std::vector<int> bottom;
    if (!PhasePassStarts(ctx, 3, start, ctx.phases[3].passCount, hi, &bottom)) return false;
    for (int s : bottom) coverage.AddPass(ctx, s, 3);
    return coverage.AllReach(HitsNeeded(ctx, 2));
}

// The bottom phase takes up the body's column masks where the body left
// them, so that the lines at the seam receive the columns they still lack.
// The first lines of up to n passes of a phase from pass number `from` on,
// the first of them at `line`.
PhaseBlock PassesAhead(WeaveContext& ctx, int phase, int line, int from, int n) {
    PhaseBlock ahead;
    int64_t at = line;
    for (int i = 0; i < std::min(n, 256); ++i) {
        ahead.positions[static_cast<size_t>(i)] = ClampLine(at);
        ahead.positionCount = i + 1;
        int step = 0;
        if (!GetStep(ctx, from + i, phase, &step)) break;
        at += step;
    }
    ctx.error = 0;
    return ahead;
}

// Each bottom pass takes the mask of the body pass, from the saved index on,
// that would have started on its nozzle row (positions of both filled from
// the seam); the bottom's positions are filled here too.
void RotateBodyMasks(WeaveContext& ctx, int passIndex) {
    const bool placed = FillPassPositions(ctx, 3, 1);
    ctx.error = 0;
    PhaseBlock& bottom = ctx.phases[3];
    if (HasPasses(ctx, 5) && bottom.endCode == -304 && !bottom.masks.values.empty() && bottom.passCount > 0) {
        // End code -304: the bottom keeps its own list, read from the saved
        // index within its passes.
        const int offset = std::max(0, passIndex) % bottom.passCount;
        int sum = 0;
        SumSteps(ctx, 0, offset, 3, &sum);
        ctx.error = 0;
        const PhaseBlock ahead = PassesAhead(ctx, 3, bottom.start + sum, offset, placed ? bottom.positionCount : 0);
        bottom.masks.values = RotateMasks(bottom.masks.values, offset, ahead, bottom, ctx.pitch);
        return;
    }
    const std::vector<uint16_t>& body = ctx.phases[2].masks.values;
    if (body.empty() || passIndex < 0) return;
    // The body passes the list offset stands for: the ones the body would
    // have made after its last pass.
    int first = 0;
    GetStep(ctx, passIndex - 1, 2, &first);
    ctx.error = 0;
    const PhaseBlock ahead =
        PassesAhead(ctx, 2, ctx.passStart + first, passIndex, placed ? ctx.phases[3].positionCount : 0);
    ctx.phases[3].masks.values = RotateMasks(body, passIndex, ahead, ctx.phases[3], ctx.pitch);
}

// The last phase takes up the bottom's masks where the bottom's passes end,
// matched by nozzle row; its positions are filled from its planned start.
void RotateBottomMasks(WeaveContext& ctx, int savedIndex) {
    PhaseBlock& last = ctx.phases[5];
    const PhaseBlock& bottom = ctx.phases[3];
    const bool placed = FillPassPositions(ctx, 5, ctx.passCounter + bottom.passCount + 1);
    ctx.error = 0;
    if (bottom.masks.values.empty() || bottom.passCount <= 0) return;
    int sum = 0;
    SumSteps(ctx, 0, bottom.passCount, 3, &sum);
    ctx.error = 0;
    // Phase 5's end code -304 reads the bottom's list from the saved index
    // within the bottom's passes, else from where the bottom's passes end.
    const int offset = last.endCode == -304 ? std::max(0, savedIndex) % bottom.passCount : bottom.passCount;
    if (offset != bottom.passCount) {
        SumSteps(ctx, 0, offset, 3, &sum);
        ctx.error = 0;
    }
    const PhaseBlock ahead = PassesAhead(ctx, 3, bottom.start + sum, offset, placed ? last.positionCount : 0);
    last.masks.values = RotateMasks(bottom.masks.values, offset, ahead, last, ctx.pitch);
}

// Whether passes from `starts` of a phase hit every line `lines[i]` at least
// `needed[i]` times, each pass with its nozzles from group 2 on.
bool PassesReach(const WeaveContext& ctx, int phase, std::span<const int> starts, std::span<const int> lines,
                 std::span<const int> needed) {
    const int first = ctx.params[static_cast<size_t>(phase)].groups[2];
    const int total = NozzleLines(ctx, phase);
    const int64_t span = static_cast<int64_t>(ctx.pitch) * (total - 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        int hits = 0;
        for (const int start : starts) {
            const int64_t offset = static_cast<int64_t>(lines[i]) - start;
            if (offset < static_cast<int64_t>(ctx.pitch) * first || offset > span || offset % ctx.pitch != 0) continue;
            if (++hits >= needed[i]) break;
        }
        if (hits < needed[i]) return false;
    }
    return true;
}

constexpr int kMaxTransitionLines = 512;

}  // namespace

int FindBottomTransition(WeaveContext& ctx, int line, int s) {
    const int p = ctx.pitch;
    const int kind = std::max(1, ctx.params[2].maskKind);
    const int n = kind * p;
    const int top = line + p * ctx.params[2].groups[2] + s;
    if (n <= 0 || n >= 256 || p <= 0) return top + 1;
    // The lines the body's next n passes would have reached, brought back
    // onto the page, and how many passes each still needs: the later a line
    // comes in the list, the more of its passes the body would have made.
    std::array<int, 256> lines{};
    std::array<int, 256> needed{};
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        int64_t at = static_cast<int64_t>(top) + sum;
        if (at >= ctx.pageLines) at -= ((at - ctx.pageLines) / p + 1) * static_cast<int64_t>(p);
        lines[static_cast<size_t>(i)] = static_cast<int>(at);
        needed[static_cast<size_t>(i)] = kind - (n - 1 - i) / p;
        int step = 0;
        if (!GetStep(ctx, ctx.passIndex + i, 2, &step)) return top + 1;
        sum += step;
    }
    // The bottom's passes relative to its first one.
    std::array<int, 256> offsets{};
    int run = 0;
    for (int i = 0; i < n; ++i) {
        offsets[static_cast<size_t>(i)] = run;
        int step = 0;
        if (!GetStep(ctx, i + 1, 3, &step)) return top + 1;
        run += step;
    }
    std::array<int, 256> starts{};
    // Malformed page lengths could leave a long way to go: the search gives
    // up after a bounded number of lines.
    const int64_t last = std::min<int64_t>(top, static_cast<int64_t>(ctx.phases[3].start) + kMaxTransitionLines);
    for (int64_t t = ctx.phases[3].start; t <= last; ++t) {
        for (int i = 0; i < n; ++i)
            starts[static_cast<size_t>(i)] = static_cast<int>(t + offsets[static_cast<size_t>(i)]);
        const auto count = static_cast<size_t>(n);
        if (PassesReach(ctx, 3, std::span(starts).first(count), std::span(lines).first(count),
                        std::span(needed).first(count)))
            return static_cast<int>(t);
    }
    return top + 1;
}

namespace {

// Bottom pass counts beyond this are malformed pattern data.
constexpr int kMaxBottomPasses = 4096;

// The bottom phase by its pattern id (bottom end codes below 100): the
// first advance s from the last body pass and the pass count, from the
// lines r still below the head. False for ids the table does not list.
bool BottomById(WeaveContext& ctx, int b, int r, int* s, int* count) {
    int bodyStep = 0;
    if (!GetStep(ctx, b, 2, &bodyStep)) return false;
    const int bottomStep = *s;
    switch (ctx.params[3].patternId) {
        case 3: case 74: *s = bodyStep - 6; return true;
        case 4: case 28: case 72: case 75: *count = r > 6 ? r + 24 : 31; return true;
        case 8: case 76: *s = 11; *count = 16; return true;
        case 10:
            if (bottomStep <= 0) return false;
            *count = (std::max(r, 1) - 1) / bottomStep + 16;
            return true;
        case 29: case 52: case 53: case 70:
            if (bottomStep <= 0) return false;
            *count = (std::max(r, 1) - 1) / bottomStep + 11;
            return true;
        case 30: *count = r > 5 ? r + 18 : 23; return true;
        case 47: *s = 13; *count = 16; return true;
        case 55: case 56:
            if (bottomStep <= 0) return false;
            *count = (std::max(r, 6) - 1) / bottomStep + 5;
            return true;
        case 27: case 58: case 59: case 63: case 68: case 86: *s = bodyStep; return true;
        case 62: case 69: *s = 45; return true;
        case 81: case 83: *s = bottomStep - ctx.pitch; return true;
        default: return false;
    }
}

// Whether the bottom table lists a pattern id (bottom end codes below 100).
bool BottomIdListed(int id) {
    switch (id) {
        case 3: case 4: case 8: case 10: case 27: case 28: case 29: case 30: case 47: case 52: case 53: case 55:
        case 56: case 58: case 59: case 62: case 63: case 68: case 69: case 70: case 72: case 74: case 75: case 76:
        case 81: case 83: case 86:
            return true;
        default: return false;
    }
}

// The bottom phase by its end code 101 to 107.
bool BottomByEndCode(WeaveContext& ctx, int code, int r, int* s, int* count) {
    const int p = ctx.pitch;
    const int rest = r < p ? 0 : r - p + 1;
    const int kp = std::max(1, ctx.params[3].maskKind) * p;
    switch (code) {
        case 101:
        case 102:
            if (*s <= 0) return false;
            *count = kp + rest / *s - (code == 101 ? 1 : 0);
            return true;
        case 103:
            *count = kp;
            return GetStep(ctx, std::max(0, ctx.passCounter) % kp, 3, s);
        case 104: return GetStep(ctx, 0, 3, s);
        case 105: *s -= p; return true;
        case 106:
            if (!GetStep(ctx, 0, 3, s)) return false;
            ++*s;
            return true;
        default: {
            int sum = 0;
            if (!SumSteps(ctx, 0, *count - 1, 3, &sum)) return false;
            *s = ctx.pageLines + p - ctx.edgeReserve - sum - ctx.passStart - 1;
            return true;
        }
    }
}

// The bottom phase by its end code when the last phase 5 follows it: the
// first advance s from the last body pass (`current` is the index of that
// pass); the pass count stays.
bool BottomByEndSequence(WeaveContext& ctx, int current, int* s) {
    const PhaseBlock& bottom = ctx.phases[3];
    const int count = std::max(1, bottom.passCount);
    switch (bottom.endCode) {
        case -400: *s = bottom.start - ctx.passStart; return true;
        case -304:
        case -302: return GetStep(ctx, 0, 3, s);
        case -303: return GetStep(ctx, current % count, 3, s);
        case -301: return GetStep(ctx, std::max(0, ctx.passCounter) % count, 3, s);
        case -300: *s -= ctx.pitch; return true;
        case -200: return true;
        default:
            if (bottom.endCode <= 0) return false;
            *s = bottom.endCode;
            return true;
    }
}

// Where the last phase 5 is to start after a bottom placed at `start` by
// the end-code sequence: after the bottom's passes, or by its own end code.
int LastPhaseCandidate(WeaveContext& ctx, int start) {
    int sum = 0;
    SumSteps(ctx, 0, ctx.phases[3].passCount, 3, &sum);
    if (ctx.phases[5].endCode == -301) {
        int first = 0;
        if (GetStep(ctx, 0, 5, &first)) return start + first;
    }
    ctx.error = 0;
    return start + sum;
}

// The hand-over from the body to the bottom phase from the pattern tables:
// before a last phase with passes by the bottom's end-code sequence, else
// bottom end code 100 by the bottom transition search, end codes below 100
// by the pattern id and 101 to 107 by the code. False when they give no
// usable placement (a step that does not advance, a count out of range), or
// with `bodyGoesOn` when the search wants one more body pass; the caller
// then decides by simulation. (Ids the table lacks are refused before.)
bool BottomFromTables(WeaveContext& ctx, BottomSeam* seam, bool* bodyGoesOn) {
    *bodyGoesOn = false;
    PhaseBlock& bottom = ctx.phases[3];
    const int code = bottom.endCode;
    const int current = std::max(0, ctx.passIndex - 1);  // index of the pass just made
    const int b = (ctx.phases[1].stepCode == -5 ? ctx.phases[1].passCount - 1 : 0) +
                  (ctx.phases[2].stepCode == -5 ? current : 0);
    const int r = ctx.pageLines + (1 - NozzleLines(ctx, 2)) * ctx.pitch - ctx.passStart - 1;
    int s = 0;
    int count = bottom.passCount;
    if (!GetStep(ctx, b, 3, &s)) return false;
    if (code == 100 && !HasPasses(ctx, 5)) {
        const int first = FindBottomTransition(ctx, ctx.passStart, s);
        if (ctx.passStart + s < first) {
            // The body goes on one more pass; the bottom's search starts
            // below the line that pass would reach with the bottom's step.
            if (!ctx.extendedBand) bottom.start = ctx.passStart + s + 2;
            *bodyGoesOn = true;
            return false;
        }
        // A transition above the current pass would feed the paper back.
        s = std::max(first - ctx.passStart, 1);
        if (bottom.passCount <= 0 || bottom.passCount > kMaxBottomPasses) return false;
        *seam = BottomSeam{true, r, s, bottom.passCount};
        return true;
    }
    const bool found = HasPasses(ctx, 5) ? BottomByEndSequence(ctx, current, &s)
                       : code < 100      ? BottomById(ctx, b, r, &s, &count)
                                         : BottomByEndCode(ctx, code, r, &s, &count);
    if (!found || s <= 0 || count <= 0 || count > kMaxBottomPasses) return false;
    *seam = BottomSeam{true, r, s, count};
    return true;
}

// The body's next pass or the hand-over to the bottom phase.
bool AdvanceBody(WeaveContext& ctx) {
    int step = 0;
    if (!GetStep(ctx, ctx.passIndex - 1, 2, &step)) return false;
    const int next = ctx.passStart + step;
    // Steps of 0 are part of some patterns, but a body that stops advancing
    // would never reach the end of the page.
    ctx.zeroSteps = step == 0 ? ctx.zeroSteps + 1 : 0;
    if (ctx.zeroSteps > 4 * kMaxPitch) return Fail(ctx, kWvErrScheduling);
    if (ctx.sequenceMode == 1 && HasPasses(ctx, 3)) {
        int following = 0;
        if (!GetStep(ctx, ctx.passIndex, 2, &following)) return false;
        if (next + following >= ctx.phases[3].start) {
            // A bottom placed by its pattern id needs an id the table lists.
            if (!HasPasses(ctx, 5) && ctx.phases[3].endCode < 100 && !BottomIdListed(ctx.params[3].patternId))
                return Fail(ctx, kWvErrStepCode);
            int first = 0;
            if (!GetStep(ctx, 0, 3, &first)) return false;
            int bottomStart = ctx.passStart + std::max(1, first);
            const int plannedCount = ctx.phases[3].passCount;
            BottomSeam seam{false, 0, bottomStart - ctx.passStart, plannedCount};
            // The tables' placement is taken when it reaches every line left;
            // otherwise the simulation decides.
            bool bodyGoesOn = false;
            if (BottomFromTables(ctx, &seam, &bodyGoesOn)) {
                ctx.phases[3].passCount = seam.passCount;
                if (BottomCovers(ctx, ctx.passStart + seam.advance)) {
                    bottomStart = ctx.passStart + seam.advance;
                } else {
                    ctx.phases[3].passCount = plannedCount;
                    seam = BottomSeam{false, seam.remaining, bottomStart - ctx.passStart, plannedCount};
                }
            }
            ctx.error = 0;
            // The search keeps the body going while its next pass stays on
            // the page; at the page end the simulation decides.
            const bool goOn = bodyGoesOn && next + following < ctx.pageLines;
            if (!goOn && (seam.fromTables || BottomCovers(ctx, bottomStart))) {
                ctx.lastBottomSeam = seam;
                if (!seam.fromTables) ++ctx.simulatedBottomSeams;
                if (HasPasses(ctx, 5)) {
                    ctx.phases[5].start = LastPhaseCandidate(ctx, bottomStart);
                    ctx.lastPhasePlanned = true;
                }
                int sum = 0;
                if (!SumSteps(ctx, 0, ctx.phases[3].passCount, 3, &sum)) return false;
                PhaseBlock& bottom = ctx.phases[3];
                bottom.start = bottomStart;
                const int savedIndex = ctx.passIndex;
                RotateBodyMasks(ctx, savedIndex);
                if (HasPasses(ctx, 5)) RotateBottomMasks(ctx, savedIndex);
                bottom.limit = std::min(bottomStart + sum + 1, ctx.pageLines);
                ctx.phase = 3;
                ctx.passIndex = 0;
                ctx.passStart = bottomStart;
                return true;
            }
            ctx.error = 0;  // the body goes on one more pass
        }
    }
    if (next >= ctx.phases[2].limit) {
        if (ctx.lastPhase >= 4 && HasPasses(ctx, 4)) return EnterTailFromBody(ctx);
        if (ctx.lastPhase >= 5 && HasPasses(ctx, 5)) {
            // No bottom and no tail: the last phase takes over.
            ctx.phase = 4;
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

bool AdvanceBandWindow(WeaveContext& ctx, int64_t end) {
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
        block.pageLimit = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(block.pageLimit) + by, kMaxLineNumber));
    }
    ctx.phases[3].start += by;
    ctx.pageLines += by;
    ctx.bandWindowEnd += by;
    return true;
}

bool FirstPass(WeaveContext& ctx) {
    ctx.passCounter = 0;
    ctx.phase = 0;
    ctx.passIndex = 0;
    ctx.passStart = ctx.phases[0].start;
    ctx.historyCount = 0;
    ctx.zeroSteps = 0;
    if (!PhaseSearch(ctx)) return false;
    Remember(ctx, ctx.passStart, ctx.phase);
    return true;
}

bool AdvancePass(WeaveContext& ctx) {
    ++ctx.passCounter;
    ++ctx.passIndex;
    const int phase = ctx.phase;
    if (phase == 2) {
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

namespace {

uint16_t BaseMask(WeaveContext& ctx, bool* ok) {
    *ok = true;
    const int phase = ctx.phase;
    if (!UsesMasks(ctx, phase)) return 0xFFFF;
    const ValueList* list = &ctx.phases[static_cast<size_t>(phase)].masks;
    if (list->values.empty()) list = &ctx.phases[2].masks;
    if (!list->values.empty())
        return list->values[static_cast<size_t>(ctx.passIndex) % list->values.size()];
    if (ctx.params[static_cast<size_t>(phase)].maskKind <= 2)
        return ctx.passIndex % 2 == 0 ? ctx.dotMaskEven : ctx.dotMaskOdd;
    *ok = false;
    return 0;
}

// Lines a pass must print or wait for: before the page end a line below the
// band window may still arrive (the window moves down for it), so only the
// page end bounds the range from below.
bool InStoredRange(const WeaveContext& ctx, int line) {
    const int lo = ctx.topOffsetLines - ctx.largestOffset;
    return line >= lo && (!ctx.pageEnded || line <= ctx.lastStored);
}

// The pass start that puts the first printing nozzle on the first stored
// line still holding unprinted dots in some plane; false when no stored
// line holds any.
bool FirstDotsStart(const WeaveContext& ctx, int* start) {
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
bool SkipBlankLines(WeaveContext& ctx) {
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
        if (ctx.phase == 3) {
            PhaseBlock& bottom = ctx.phases[3];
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

bool ColumnMaskLookup(int maskKind, uint16_t mask, int column, uint16_t* out) {
    *out = mask;
    std::span<const MaskTableRow> rows;
    if (maskKind == 1 || maskKind == 2) rows = kColumnMasks2;
    else if (maskKind == 4) rows = kColumnMasks4;
    else return false;  // kind 8 and others answer the mask unchanged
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
uint16_t AdjustMask(int maskKind, uint16_t mask, uint16_t printed) {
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
LineSlot* StoredSlot(WeaveContext& ctx, int line) {
    if (line > ctx.lastStored || !InStoredRange(ctx, line)) return nullptr;
    return LookupSlot(ctx, line);
}

// A phase that hands over to a later reference phase (top phase 1 before
// the body) leaves the pass's trailing nozzle rows to that phase when its
// passes will still print them as often as a line needs: counted from the
// last nozzle up.
int RowsAhead(WeaveContext& ctx) {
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

bool NextPass(WeaveContext& ctx) {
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
        if (phase == 1 && cls == 0) cls = 1;
        if (phase == 3 && cls == 2) cls = 1;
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
            if (phase == 3) {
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
