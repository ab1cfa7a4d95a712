#pragma once
// The reference walk under the argument lists of the ten entry points, so
// that a test can hold a production kernel and its reference side by side.
#include <cstdint>

#include "kernels/hybrid_kernels.h"
#include "tests/kernels/reference/hybrid_skeleton.h"

namespace hkref {

template <class R>
int RefTwoBit(HalftoneContext* c, const ZoneLayout* z, const uint32_t lead[2], const InkDotSlot* slot, int region, int,
              int first, int position, const uint32_t* words, const uint32_t* detail, uint8_t* const rows[2],
              int32_t* medium, int32_t* small, const uint32_t* blockMasks, const uint32_t* m1, const uint32_t* m2,
              const uint32_t* m3)
{
    return RunTwoBitKernel<R>(c, z, lead, slot, region, first, position, words, detail, rows, medium, small, blockMasks,
                              m1, m2, m3);
}

template <class R>
int RefOneBit(HalftoneContext* c, const ZoneLayout* z, const uint32_t lead[2], const InkDotSlot* slot, int region, int,
              int first, int, const uint32_t* words, const uint32_t* detail, uint8_t* const rows[2], int32_t* row,
              const uint32_t* blockMasks, const uint32_t* dotMasks)
{
    return RunOneBitKernel<R>(c, z, lead, slot, region, first, words, detail, rows, row, blockMasks, dotMasks);
}

}  // namespace hkref
