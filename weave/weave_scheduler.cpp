// The pass and feed scheduler: which page line each nozzle of a pass prints,
// with which column mask, and how far the paper advances between passes.
//
// A page is printed by the top phase (1), the body (2) and the bottom phase
// (3) in sequence mode 1, or by the body alone from line 0 otherwise. The
// seams between the phases are placed by simulating which lines the passes
// reach, so that every line of the page receives the passes it needs.
#include <algorithm>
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
    for (int b = candidate; b >= lastTop; --b) {
        Coverage coverage(FirstCoveredLine(ctx), hi);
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

void SetupTopPhase(WeaveContext& ctx) {
    PhaseBlock& top = ctx.phases[1];
    const PhaseParams& params = ctx.params[1];
    const int p = ctx.pitch;
    const int kind = std::max(1, params.maskKind);
    if (top.stepCode == -9) {
        top.passCount = 0;
        top.start = 0;
        return;
    }
    if (top.passCount == kAutoPasses) top.passCount = kind * p;
    if (ctx.edgeModeBits & 1) top.stepCode = kind < 2 ? -1 : -6;
    int steps = 0;
    SumSteps(ctx, 0, top.passCount - 1, 1, &steps);
    top.start = -(p * (params.groups[2] - 1) + steps + 1) - ctx.largestOffset + ctx.topOffsetLines;
    if (ctx.edgeModeBits & (1 | 8)) {
        top.start = -ctx.largestOffset;
        ctx.patternTopMargin = ctx.largestOffset;
    } else if (ctx.edgeModeBits & 16) {
        top.start = -ctx.largestOffset - ctx.edgeReserve;
    }
    top.refPhase = 2;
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
    ctx.phases[0].passCount = 0;
    ctx.phases[4].passCount = 0;
    ctx.phases[5].passCount = 0;
    SetupTopPhase(ctx);
    SetupBottomPhase(ctx);
    if (!SetupBodyStart(ctx)) return false;
    PhaseBlock& bottom = ctx.phases[3];
    if (bottom.endCode != 100) bottom.start = ctx.pageLines - ctx.pitch * (NozzleLines(ctx, 2) - 1);
    for (int i = 0; i <= 3; ++i) {
        ctx.phases[static_cast<size_t>(i)].limit = ctx.pageLines;
        ctx.phases[static_cast<size_t>(i)].pageLimit = ctx.pageLines;
    }
    return true;
}

namespace {

void Remember(WeaveContext& ctx, int start, int phase) {
    ctx.history[static_cast<size_t>(ctx.historyCount % kPassHistory)] = {start, phase};
    ++ctx.historyCount;
}

// Moves on to the next phase that still has passes; false at the end of the
// phases (page complete).
bool PhaseSearch(WeaveContext& ctx) {
    for (;;) {
        const PhaseBlock& block = ctx.phases[static_cast<size_t>(ctx.phase)];
        if (ctx.passIndex < block.passCount && ctx.passStart < block.limit) return true;
        if (ctx.phase >= ctx.lastPhase) return Fail(ctx, kWvErrPageComplete);
        ++ctx.phase;
        ctx.passIndex = 0;
        ctx.passStart = ctx.phases[static_cast<size_t>(ctx.phase)].start;
    }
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
void RotateBodyMasks(WeaveContext& ctx, int passIndex) {
    const std::vector<uint16_t>& body = ctx.phases[2].masks.values;
    if (body.empty() || passIndex < 0) return;
    std::vector<uint16_t>& bottom = ctx.phases[3].masks.values;
    bottom.resize(body.size());
    const size_t offset = static_cast<size_t>(passIndex) % body.size();
    for (size_t i = 0; i < body.size(); ++i) bottom[i] = body[(i + offset) % body.size()];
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
            int first = 0;
            if (!GetStep(ctx, 0, 3, &first)) return false;
            const int bottomStart = ctx.passStart + std::max(1, first);
            if (BottomCovers(ctx, bottomStart)) {
                int sum = 0;
                if (!SumSteps(ctx, 0, ctx.phases[3].passCount, 3, &sum)) return false;
                PhaseBlock& bottom = ctx.phases[3];
                RotateBodyMasks(ctx, ctx.passIndex);
                bottom.start = bottomStart;
                bottom.limit = std::min(bottomStart + sum + 1, ctx.pageLines);
                ctx.phase = 3;
                ctx.passIndex = 0;
                ctx.passStart = bottomStart;
                return true;
            }
            ctx.error = 0;  // the body goes on one more pass
        }
    }
    ctx.passStart = next;
    if (next >= ctx.phases[2].limit) return Fail(ctx, kWvErrPageComplete);
    return true;
}

}  // namespace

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

bool InStoredRange(const WeaveContext& ctx, int line) {
    const int lo = ctx.topOffsetLines - ctx.largestOffset;
    const int hi = ctx.pageEnded ? ctx.lastStored + 1 : ctx.bandWindowEnd;
    return line >= lo && line < hi;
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
        ctx.passStart = start;
        if (ctx.historyCount > 0) ctx.history[static_cast<size_t>((ctx.historyCount - 1) % kPassHistory)].start = start;
    }
    return true;
}

}  // namespace

bool NextPass(WeaveContext& ctx) {
    if (!SkipBlankLines(ctx)) return false;
    PassList& pass = ctx.pass;
    const int phase = ctx.phase;
    const PhaseParams& params = ctx.params[static_cast<size_t>(phase)];
    pass.firstLine = ctx.passStart;
    pass.count = NozzleLines(ctx, phase);
    if (pass.count > static_cast<int>(pass.entries.size())) return Fail(ctx, kWvErrScheduling);
    bool ok = true;
    const uint16_t base = BaseMask(ctx, &ok);
    if (!ok) return Fail(ctx, kWvErrScheduling);
    pass.columnMask = base;
    const int k = params.columnPhases;
    const int baseColumn = PhaseColumnOffset(params.maskKind, k, base);
    for (int i = 0; i < pass.count; ++i) {
        PassEntry& entry = pass.entries[static_cast<size_t>(i)];
        entry.index = i;
        entry.line = pass.firstLine + ctx.pitch * i;
        entry.flags = 0;
        entry.mask = base == 0xFFFF ? -1 : base;
        entry.slot = nullptr;
        entry.planeSlots.fill(nullptr);
        const bool pastEnd = ctx.pageEnded && entry.line > ctx.lastStored;
        if (i < params.groups[2] || pastEnd || !InStoredRange(ctx, entry.line)) {
            entry.flags = kEntryNoLine;
            continue;
        }
        LineSlot* slot = LookupSlot(ctx, entry.line);
        if (!slot) {
            // A stored line without a slot is complete and freed; a line not
            // stored yet makes the pass wait.
            if (entry.line <= ctx.lastStored) entry.flags = kEntryNoLine;
            continue;
        }
        const int printed = slot->columnState & 0xFFFF;
        int mask = printed ? (~printed & 0xFFFF) : base;
        // Eight column phases print one column pair a pass: a line takes the
        // pass's column while it has not received it.
        if (params.maskKind == 8 && k == 8) mask = (printed & base) ? 0 : base;
        // Lines printed in full need nothing more; with split columns every
        // line of a pass must print the pass's own column.
        if (mask == 0 || (k >= 2 && PhaseColumnOffset(params.maskKind, k, static_cast<uint16_t>(mask)) != baseColumn)) {
            entry.flags = kEntryNoLine;
            continue;
        }
        entry.mask = mask == 0xFFFF ? -1 : mask;
        if (((mask | printed) & 0xFFFF) == 0xFFFF) entry.flags |= kEntryCompletes;
    }
    return true;
}

}  // namespace weave
