#include "screening/kernel_hook.h"

// The kernel of each variant group's diffusion planes.
const HtKernelTable kHtKernelTable = {
    {
        {&HtDiffuse2Bit1x1Ink4, &HtDiffuse2Bit1x1Ink8},  // 1:1
        {&HtDiffuse2Bit1x2Ink4, &HtDiffuse2Bit1x2Ink8},  // 1:2
        {&HtDiffuse2Bit2x1Ink4, &HtDiffuse2Bit2x1Ink8},  // 2:1
        {&HtDiffuse2Bit4x1Ink4, &HtDiffuse2Bit4x1Ink8},  // 4:1
    },
    {&HtDiffuse1Bit2x1Ink4, &HtDiffuse1Bit2x1Ink8},  // one-bit 2:1
    {
        {&kHtDrawRule2Bit1x1Ink4, &kHtDrawRule2Bit1x1Ink8},
        {&kHtDrawRule2Bit1x2Ink4, &kHtDrawRule2Bit1x2Ink8},
        {&kHtDrawRule2Bit2x1Ink4, &kHtDrawRule2Bit2x1Ink8},
        {&kHtDrawRule2Bit4x1Ink4, &kHtDrawRule2Bit4x1Ink8},
    },
    {&kHtDrawRule1Bit2x1Ink4, &kHtDrawRule1Bit2x1Ink8},
};
