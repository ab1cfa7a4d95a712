#pragma once
// Where a hybrid kernel's draws end: the generator moved on exactly as a
// kernel call with the given draw rule moves it, over the blocks of the
// clipped zones, without screening anything. A block draws when it is
// detailed or its flat value is not 0; its words come four bits at a time
// from the carried word, so only the drawn words themselves are generated.
#include <cstdint>

#include "engine/mt_random.h"
#include "kernels/hybrid_kernels.h"
#include "screening/band_zones.h"

// Blocks of the clipped zones that take random words (detailMap bit b of
// word b / 32 for block b, counted from 0 over the zones in order).
int64_t HtDrawingBlocks(const ZoneLayout& clippedZones, const uint32_t* blockWordRow, const uint32_t* detailMap);

// Moves the generator on by the draws of `words` random words of a kernel
// call (initialDraw: one more word drawn before the first).
void HtSkipKernelDraws(MtState& generator, int64_t words, bool initialDraw);

inline void HtSkipPlaneDraws(MtState& generator, const HtKernelDrawRule& rule, const ZoneLayout& clippedZones,
                             const uint32_t* blockWordRow, const uint32_t* detailMap)
{
    HtSkipKernelDraws(generator, HtDrawingBlocks(clippedZones, blockWordRow, detailMap) * rule.wordsPerBlock,
                      rule.initialDraw);
}
