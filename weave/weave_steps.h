#pragma once
// The steps of the phases (weave_steps.cpp): how far each phase advances
// between passes by its step code, the nozzle counts of its groups, the
// first lines of its coming passes and the mask rotation between phases,
// and the coverage simulation that the seam placements check themselves
// with.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "weave/weave_context.h"

namespace weave {

int NozzleLines(const WeaveContext& ctx, int phase);  // groups 0, 1, 2 and 4
int HeaderLines(const WeaveContext& ctx, int phase);  // all five groups
// Whether a phase prints with column masks (groups 1 or 4 present).
bool UsesMasks(const WeaveContext& ctx, int phase);
bool HasPasses(const WeaveContext& ctx, int phase);
// Hits a line needs: the mask kind when the phase splits columns, else 1.
int HitsNeeded(const WeaveContext& ctx, int phase);
// The step after pass `passNumber` of a phase by its step code; false with
// the step-code error when it does not resolve.
bool GetStep(WeaveContext& ctx, int passNumber, int phase, int* step);
// The steps of passes [from, to) added up.
bool SumSteps(WeaveContext& ctx, int from, int to, int phase, int* sum);
// Fills a phase's pass positions: (mask kind x pitch x 2) first lines from
// its reference phase's start and steps, the steps from pass number
// `firstPassNumber` on; false when the count leaves 0 to 255 or a step does
// not resolve.
bool FillPassPositions(WeaveContext& ctx, int phase, int firstPassNumber);
// A mask list read cyclically from `offset`, each pass of `to` taking the
// first mask from there on whose pass in `from` lies on the same nozzle row
// (first line modulo the pitch); a pass without such a match takes the mask
// at its own place in the cyclic reading.
std::vector<uint16_t> RotateMasks(const std::vector<uint16_t>& masks, int offset, const PhaseBlock& from,
                                  const PhaseBlock& to, int pitch);

inline int ClampLine(int64_t line)
{
    return static_cast<int>(std::clamp<int64_t>(line, -kMaxLineNumber, kMaxLineNumber));
}

// Passes a seam simulation may take before it is given up: a phase whose
// steps do not advance would never reach the end.
constexpr int kMaxSimulatedPasses = 1 << 16;
// Bounds of the late-phase placement: lines checked, nozzle hits counted per
// start tried, and starts tried.
constexpr int kMaxCoverageLines = 1 << 14;
constexpr int64_t kMaxCoverageWork = 1 << 18;
constexpr int kMaxLateCandidates = 512;

// Counts the hits of passes on the lines [lo, hi) and answers whether every
// line gets `needed` of them.
class Coverage {
public:
    Coverage(int lo, int hi) : lo_(lo), hits_(static_cast<size_t>(std::max(0, hi - lo)), 0) {}

    void AddPass(const WeaveContext& ctx, int start, int phase);
    bool AllReach(int needed) const
    {
        return std::all_of(hits_.begin(), hits_.end(), [needed](int h) { return h >= needed; });
    }

private:
    int lo_;
    std::vector<int> hits_;
};

// The first line that needs passes: lines above the top offset need none.
inline int FirstCoveredLine(const WeaveContext& ctx) { return std::max(0, ctx.topOffsetLines - ctx.largestOffset); }

// The starts of `count` passes of a phase from `start`, up to `stopAt`;
// false when a step does not resolve.
bool PhasePassStarts(WeaveContext& ctx, int phase, int start, int count, int stopAt, std::vector<int>* starts);

}  // namespace weave
