#include "screening/kernel_hook.h"

// The kernels are not part of the library yet, so every entry is null and the
// diffusion planes are left as the driver left them. When a kernel lands, its
// entry here becomes its address (for example &HtDiffuse2Bit1x1Ink4).
const HtKernelTable kHtKernelTable = {
    {
        {nullptr, nullptr},  // 1:1  (HtDiffuse2Bit1x1Ink4, HtDiffuse2Bit1x1Ink8)
        {nullptr, nullptr},  // 1:2  (HtDiffuse2Bit1x2Ink4, HtDiffuse2Bit1x2Ink8)
        {nullptr, nullptr},  // 2:1  (HtDiffuse2Bit2x1Ink4, HtDiffuse2Bit2x1Ink8)
        {nullptr, nullptr},  // 4:1  (HtDiffuse2Bit4x1Ink4, HtDiffuse2Bit4x1Ink8)
    },
    {nullptr, nullptr},      // one-bit 2:1 (HtDiffuse1Bit2x1Ink4, HtDiffuse1Bit2x1Ink8)
};
