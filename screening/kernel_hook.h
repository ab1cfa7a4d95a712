#pragma once
// The hook through which the band drivers hand their diffusion planes to the
// hybrid kernels, one entry per variant group. An entry that is null means
// that the group has no kernel yet: the driver then leaves the plane's output
// rows as they were and screens the other planes as usual.
#include "kernels/hybrid_kernels.h"

struct HtKernelTable {
    // [ratio code 0..3][0 four inks, 1 eight inks]
    HtDiffuse2BitKernel* twoBit[4][2];
    // The one-bit 2:1 groups; [0 four inks, 1 eight inks]
    HtDiffuse1BitKernel* oneBit2x1[2];
    // How each of those kernels draws, in the same places.
    const HtKernelDrawRule* twoBitDraws[4][2];
    const HtKernelDrawRule* oneBit2x1Draws[2];
};

extern const HtKernelTable kHtKernelTable;
