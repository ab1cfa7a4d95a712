#pragma once
// Per-band services the band driver runs before it touches a pixel: the band
// seed, the row-blend dot table of lines inside a top or bottom transition,
// and the reset of the error rows the hybrid kernels carry between bands.
#include <cstdint>

#include "screening/band_context.h"

// One draw, replaced by 17v - 1 (mod 2^32) while it is below 2^24.
inline uint32_t HtSeedFromDraw(uint32_t v)
{
    while (v < (1u << 24)) v = 17u * v - 1u;
    return v;
}
inline uint32_t HtDrawBandSeed(MtState& generator) { return HtSeedFromDraw(MtNextRandom(generator)); }

void HtBlendRowTables2Bit(int32_t line, InkDotSlot slots[kInkDotSlotCount], const RowBounds& rowBounds,
                          const RowBounds& rowBoundsWork);
// As the two-bit blend with t3 alone; t1 and t2 of table 2 stay as they are.
void HtBlendRowTables1Bit(int32_t line, InkDotSlot slots[kInkDotSlotCount], const RowBounds& rowBounds,
                          const RowBounds& rowBoundsWork);

void HtResetErrorRowsInk4(HalftoneContext& context);
void HtResetErrorRowsInk8(HalftoneContext& context);
