// The seams at the bottom of a page: the hand-over from the body to the
// bottom phase, placed by the pattern tables (the bottom's pattern id or its
// end code) or, where they give no placement that reaches every line left,
// by simulating which lines the passes reach; the column masks carried
// across it; and the late phases (the tail and the last phase) placed where
// their passes give every line left what it still needs.
#include "weave/weave_bottom_seams.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "weave/weave_slots.h"
#include "weave/weave_steps.h"

namespace weave {

namespace {

// What a line still needs from the passes to come: 0 when it is complete or
// needs no printing, 1 when some of its columns are printed, else `full`.
int LineNeeds(WeaveContext& ctx, int line, int full)
{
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
bool LateCovers(WeaveContext& ctx, int phase, int start, int from, std::vector<int> need)
{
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
int LastBodyStep(WeaveContext& ctx)
{
    int64_t line = ctx.passStart;
    int last = 0;
    for (int pass = 1; pass <= kMaxSimulatedPasses; ++pass) {
        int step = 0;
        if (!GetStep(ctx, pass, kPhaseBody, &step) || step <= 0) break;
        if (line + step >= ctx.phases[kPhaseBody].limit) break;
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
int TailAdvance(WeaveContext& ctx, int remaining)
{
    const int code = ctx.phases[kPhaseTail].endCode;
    const int r = std::max(0, remaining);
    if (code >= 0) return code;
    if (code != -200) return std::min(-code, r);
    const int mod5 = r > 0 ? (r - 1) % 5 + 6 : 6;
    switch (ctx.params[kPhaseTail].patternId) {
    case 1: return std::min(r + 1, 6);
    case 18: return r;
    case 24:
    case 25:
    case 44:
    case 48: return mod5;
    case 26:
    case 46: return r <= 5 ? r : mod5;
    case 29:
    case 30:
    case 39: return r + 2;
    case 41: return r + 4 + (LastBodyStep(ctx) == 13 ? 8 : 0);
    default: return -1;
    }
}

// Places a late phase at the largest start from `candidate` down to the
// previous pass's line at which it gives every line left its passes; false
// when no start does (the phase before must go on first).
bool PlaceLatePhase(WeaveContext& ctx, int phase, int previousStart, int candidate)
{
    const int from = previousStart;
    const int span = ctx.pitch * std::max({1, NozzleLines(ctx, kPhaseBody), NozzleLines(ctx, phase)});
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
    if (phase == kPhaseTail) {
        FillPassPositions(ctx, kPhaseTail, 1);
        ctx.error = 0;
    }
    return covers;
}

namespace {

// Whether the bottom phase, started at `start`, together with the passes
// already made reaches every remaining line of the page as often as needed.
bool BottomCovers(WeaveContext& ctx, int start)
{
    const int span = ctx.pitch * std::max(1, NozzleLines(ctx, kPhaseBody));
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
    if (!PhasePassStarts(ctx, kPhaseBottom, start, ctx.phases[kPhaseBottom].passCount, hi, &bottom)) return false;
    for (int s : bottom) coverage.AddPass(ctx, s, kPhaseBottom);
    return coverage.AllReach(HitsNeeded(ctx, kPhaseBody));
}

// The bottom phase takes up the body's column masks where the body left
// them, so that the lines at the seam receive the columns they still lack.
// The first lines of up to n passes of a phase from pass number `from` on,
// the first of them at `line`.
PhaseBlock PassesAhead(WeaveContext& ctx, int phase, int line, int from, int n)
{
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
void RotateBodyMasks(WeaveContext& ctx, int passIndex)
{
    const bool placed = FillPassPositions(ctx, kPhaseBottom, 1);
    ctx.error = 0;
    PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    if (HasPasses(ctx, kPhaseLast) && bottom.endCode == -304 && !bottom.masks.values.empty() && bottom.passCount > 0) {
        // End code -304: the bottom keeps its own list, read from the saved
        // index within its passes.
        const int offset = std::max(0, passIndex) % bottom.passCount;
        int sum = 0;
        SumSteps(ctx, 0, offset, kPhaseBottom, &sum);
        ctx.error = 0;
        const PhaseBlock ahead =
            PassesAhead(ctx, kPhaseBottom, bottom.start + sum, offset, placed ? bottom.positionCount : 0);
        bottom.masks.values = RotateMasks(bottom.masks.values, offset, ahead, bottom, ctx.pitch);
        return;
    }
    const std::vector<uint16_t>& body = ctx.phases[kPhaseBody].masks.values;
    if (body.empty() || passIndex < 0) return;
    // The body passes the list offset stands for: the ones the body would
    // have made after its last pass.
    int first = 0;
    GetStep(ctx, passIndex - 1, kPhaseBody, &first);
    ctx.error = 0;
    const PhaseBlock ahead = PassesAhead(ctx, kPhaseBody, ctx.passStart + first, passIndex,
                                         placed ? ctx.phases[kPhaseBottom].positionCount : 0);
    ctx.phases[kPhaseBottom].masks.values = RotateMasks(body, passIndex, ahead, ctx.phases[kPhaseBottom], ctx.pitch);
}

// The last phase takes up the bottom's masks where the bottom's passes end,
// matched by nozzle row; its positions are filled from its planned start.
void RotateBottomMasks(WeaveContext& ctx, int savedIndex)
{
    PhaseBlock& last = ctx.phases[kPhaseLast];
    const PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    const bool placed = FillPassPositions(ctx, kPhaseLast, ctx.passCounter + bottom.passCount + 1);
    ctx.error = 0;
    if (bottom.masks.values.empty() || bottom.passCount <= 0) return;
    int sum = 0;
    SumSteps(ctx, 0, bottom.passCount, kPhaseBottom, &sum);
    ctx.error = 0;
    // Phase 5's end code -304 reads the bottom's list from the saved index
    // within the bottom's passes, else from where the bottom's passes end.
    const int offset = last.endCode == -304 ? std::max(0, savedIndex) % bottom.passCount : bottom.passCount;
    if (offset != bottom.passCount) {
        SumSteps(ctx, 0, offset, kPhaseBottom, &sum);
        ctx.error = 0;
    }
    const PhaseBlock ahead =
        PassesAhead(ctx, kPhaseBottom, bottom.start + sum, offset, placed ? last.positionCount : 0);
    last.masks.values = RotateMasks(bottom.masks.values, offset, ahead, last, ctx.pitch);
}

// Whether passes from `starts` of a phase hit every line `lines[i]` at least
// `needed[i]` times, each pass with its nozzles from group 2 on.
bool PassesReach(const WeaveContext& ctx, int phase, std::span<const int> starts, std::span<const int> lines,
                 std::span<const int> needed)
{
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

int FindBottomTransition(WeaveContext& ctx, int line, int s)
{
    const int p = ctx.pitch;
    const int kind = std::max(1, ctx.params[kPhaseBody].maskKind);
    const int n = kind * p;
    const int top = line + p * ctx.params[kPhaseBody].groups[2] + s;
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
        if (!GetStep(ctx, ctx.passIndex + i, kPhaseBody, &step)) return top + 1;
        sum += step;
    }
    // The bottom's passes relative to its first one.
    std::array<int, 256> offsets{};
    int run = 0;
    for (int i = 0; i < n; ++i) {
        offsets[static_cast<size_t>(i)] = run;
        int step = 0;
        if (!GetStep(ctx, i + 1, kPhaseBottom, &step)) return top + 1;
        run += step;
    }
    std::array<int, 256> starts{};
    // Malformed page lengths could leave a long way to go: the search gives
    // up after a bounded number of lines.
    const int64_t last =
        std::min<int64_t>(top, static_cast<int64_t>(ctx.phases[kPhaseBottom].start) + kMaxTransitionLines);
    for (int64_t t = ctx.phases[kPhaseBottom].start; t <= last; ++t) {
        for (int i = 0; i < n; ++i)
            starts[static_cast<size_t>(i)] = static_cast<int>(t + offsets[static_cast<size_t>(i)]);
        const auto count = static_cast<size_t>(n);
        if (PassesReach(ctx, kPhaseBottom, std::span(starts).first(count), std::span(lines).first(count),
                        std::span(needed).first(count)))
            return static_cast<int>(t);
    }
    return top + 1;
}

namespace {

// Bottom pass counts beyond this are malformed pattern data.
constexpr int kMaxBottomPasses = 4096;

// How a bottom pattern id (bottom end codes below 100) places the bottom
// phase: s is the first advance from the last body pass, r the lines still
// below the head.
enum class BottomRule {
    kBodyStepLessSix,      // s = the body's step - 6
    kRestPlus24,           // r + 24 passes when r > 6, else 31
    kElevenSixteen,        // s = 11, 16 passes
    kPerStepPlus16,        // (max(r, 1) - 1) / the bottom's step + 16 passes
    kPerStepPlus11,        // (max(r, 1) - 1) / the bottom's step + 11 passes
    kRestPlus18,           // r + 18 passes when r > 5, else 23
    kThirteenSixteen,      // s = 13, 16 passes
    kPerStepFromSixPlus5,  // (max(r, 6) - 1) / the bottom's step + 5 passes
    kBodyStep,             // s = the body's step
    kFortyFive,            // s = 45
    kBottomStepLessPitch,  // s = the bottom's step - the pitch
};

struct BottomPattern {
    int id;
    BottomRule rule;
};

// The bottom pattern ids, in order.
constexpr BottomPattern kBottomPatterns[] = {
    {3, BottomRule::kBodyStepLessSix},
    {4, BottomRule::kRestPlus24},
    {8, BottomRule::kElevenSixteen},
    {10, BottomRule::kPerStepPlus16},
    {27, BottomRule::kBodyStep},
    {28, BottomRule::kRestPlus24},
    {29, BottomRule::kPerStepPlus11},
    {30, BottomRule::kRestPlus18},
    {47, BottomRule::kThirteenSixteen},
    {52, BottomRule::kPerStepPlus11},
    {53, BottomRule::kPerStepPlus11},
    {55, BottomRule::kPerStepFromSixPlus5},
    {56, BottomRule::kPerStepFromSixPlus5},
    {58, BottomRule::kBodyStep},
    {59, BottomRule::kBodyStep},
    {62, BottomRule::kFortyFive},
    {63, BottomRule::kBodyStep},
    {68, BottomRule::kBodyStep},
    {69, BottomRule::kFortyFive},
    {70, BottomRule::kPerStepPlus11},
    {72, BottomRule::kRestPlus24},
    {74, BottomRule::kBodyStepLessSix},
    {75, BottomRule::kRestPlus24},
    {76, BottomRule::kElevenSixteen},
    {81, BottomRule::kBottomStepLessPitch},
    {83, BottomRule::kBottomStepLessPitch},
    {86, BottomRule::kBodyStep},
};

const BottomPattern* FindBottomPattern(int id)
{
    for (const BottomPattern& pattern : kBottomPatterns)
        if (pattern.id == id) return &pattern;
    return nullptr;
}

// The bottom phase by its pattern id: the first advance s from the last
// body pass and the pass count. False for ids the table does not list.
bool BottomById(WeaveContext& ctx, int b, int r, int* s, int* count)
{
    int bodyStep = 0;
    if (!GetStep(ctx, b, kPhaseBody, &bodyStep)) return false;
    const int bottomStep = *s;
    const BottomPattern* pattern = FindBottomPattern(ctx.params[kPhaseBottom].patternId);
    if (!pattern) return false;
    switch (pattern->rule) {
    case BottomRule::kBodyStepLessSix: *s = bodyStep - 6; return true;
    case BottomRule::kRestPlus24: *count = r > 6 ? r + 24 : 31; return true;
    case BottomRule::kElevenSixteen:
        *s = 11;
        *count = 16;
        return true;
    case BottomRule::kPerStepPlus16:
        if (bottomStep <= 0) return false;
        *count = (std::max(r, 1) - 1) / bottomStep + 16;
        return true;
    case BottomRule::kPerStepPlus11:
        if (bottomStep <= 0) return false;
        *count = (std::max(r, 1) - 1) / bottomStep + 11;
        return true;
    case BottomRule::kRestPlus18: *count = r > 5 ? r + 18 : 23; return true;
    case BottomRule::kThirteenSixteen:
        *s = 13;
        *count = 16;
        return true;
    case BottomRule::kPerStepFromSixPlus5:
        if (bottomStep <= 0) return false;
        *count = (std::max(r, 6) - 1) / bottomStep + 5;
        return true;
    case BottomRule::kBodyStep: *s = bodyStep; return true;
    case BottomRule::kFortyFive: *s = 45; return true;
    case BottomRule::kBottomStepLessPitch: *s = bottomStep - ctx.pitch; return true;
    }
    return false;
}

// The bottom phase by its end code 101 to 107.
bool BottomByEndCode(WeaveContext& ctx, int code, int r, int* s, int* count)
{
    const int p = ctx.pitch;
    const int rest = r < p ? 0 : r - p + 1;
    const int kp = std::max(1, ctx.params[kPhaseBottom].maskKind) * p;
    switch (code) {
    case 101:
    case 102:
        if (*s <= 0) return false;
        *count = kp + rest / *s - (code == 101 ? 1 : 0);
        return true;
    case 103: *count = kp; return GetStep(ctx, std::max(0, ctx.passCounter) % kp, kPhaseBottom, s);
    case 104: return GetStep(ctx, 0, kPhaseBottom, s);
    case 105: *s -= p; return true;
    case 106:
        if (!GetStep(ctx, 0, kPhaseBottom, s)) return false;
        ++*s;
        return true;
    default: {
        int sum = 0;
        if (!SumSteps(ctx, 0, *count - 1, kPhaseBottom, &sum)) return false;
        *s = ctx.pageLines + p - ctx.edgeReserve - sum - ctx.passStart - 1;
        return true;
    }
    }
}

// The bottom phase by its end code when the last phase 5 follows it: the
// first advance s from the last body pass (`current` is the index of that
// pass); the pass count stays.
bool BottomByEndSequence(WeaveContext& ctx, int current, int* s)
{
    const PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    const int count = std::max(1, bottom.passCount);
    switch (bottom.endCode) {
    case -400: *s = bottom.start - ctx.passStart; return true;
    case -304:
    case -302: return GetStep(ctx, 0, kPhaseBottom, s);
    case -303: return GetStep(ctx, current % count, kPhaseBottom, s);
    case -301: return GetStep(ctx, std::max(0, ctx.passCounter) % count, kPhaseBottom, s);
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
int LastPhaseCandidate(WeaveContext& ctx, int start)
{
    int sum = 0;
    SumSteps(ctx, 0, ctx.phases[kPhaseBottom].passCount, kPhaseBottom, &sum);
    if (ctx.phases[kPhaseLast].endCode == -301) {
        int first = 0;
        if (GetStep(ctx, 0, kPhaseLast, &first)) return start + first;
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
bool BottomFromTables(WeaveContext& ctx, BottomSeam* seam, bool* bodyGoesOn)
{
    *bodyGoesOn = false;
    PhaseBlock& bottom = ctx.phases[kPhaseBottom];
    const int code = bottom.endCode;
    const int current = std::max(0, ctx.passIndex - 1);  // index of the pass just made
    const int b = (ctx.phases[kPhaseTop].stepCode == kStepList ? ctx.phases[kPhaseTop].passCount - 1 : 0) +
                  (ctx.phases[kPhaseBody].stepCode == kStepList ? current : 0);
    const int r = ctx.pageLines + (1 - NozzleLines(ctx, kPhaseBody)) * ctx.pitch - ctx.passStart - 1;
    int s = 0;
    int count = bottom.passCount;
    if (!GetStep(ctx, b, kPhaseBottom, &s)) return false;
    if (code == 100 && !HasPasses(ctx, kPhaseLast)) {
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
    const bool found = HasPasses(ctx, kPhaseLast) ? BottomByEndSequence(ctx, current, &s)
                       : code < 100               ? BottomById(ctx, b, r, &s, &count)
                                                  : BottomByEndCode(ctx, code, r, &s, &count);
    if (!found || s <= 0 || count <= 0 || count > kMaxBottomPasses) return false;
    *seam = BottomSeam{true, r, s, count};
    return true;
}

}  // namespace

bool EnterBottom(WeaveContext& ctx, int next, int following, bool* handedOver)
{
    *handedOver = false;
    // A bottom placed by its pattern id needs an id the table lists.
    if (!HasPasses(ctx, kPhaseLast) && ctx.phases[kPhaseBottom].endCode < 100 &&
        !FindBottomPattern(ctx.params[kPhaseBottom].patternId))
        return Fail(ctx, kWvErrStepCode);
    int first = 0;
    if (!GetStep(ctx, 0, kPhaseBottom, &first)) return false;
    int bottomStart = ctx.passStart + std::max(1, first);
    const int plannedCount = ctx.phases[kPhaseBottom].passCount;
    BottomSeam seam{false, 0, bottomStart - ctx.passStart, plannedCount};
    // The tables' placement is taken when it reaches every line left;
    // otherwise the simulation decides.
    bool bodyGoesOn = false;
    if (BottomFromTables(ctx, &seam, &bodyGoesOn)) {
        ctx.phases[kPhaseBottom].passCount = seam.passCount;
        if (BottomCovers(ctx, ctx.passStart + seam.advance)) {
            bottomStart = ctx.passStart + seam.advance;
        } else {
            ctx.phases[kPhaseBottom].passCount = plannedCount;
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
        if (HasPasses(ctx, kPhaseLast)) {
            ctx.phases[kPhaseLast].start = LastPhaseCandidate(ctx, bottomStart);
            ctx.lastPhasePlanned = true;
        }
        int sum = 0;
        if (!SumSteps(ctx, 0, ctx.phases[kPhaseBottom].passCount, kPhaseBottom, &sum)) return false;
        PhaseBlock& bottom = ctx.phases[kPhaseBottom];
        bottom.start = bottomStart;
        const int savedIndex = ctx.passIndex;
        RotateBodyMasks(ctx, savedIndex);
        if (HasPasses(ctx, kPhaseLast)) RotateBottomMasks(ctx, savedIndex);
        bottom.limit = std::min(bottomStart + sum + 1, ctx.pageLines);
        ctx.phase = kPhaseBottom;
        ctx.passIndex = 0;
        ctx.passStart = bottomStart;
        *handedOver = true;
        return true;
    }
    ctx.error = 0;  // the body goes on one more pass
    return true;
}

}  // namespace weave
