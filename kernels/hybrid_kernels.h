#pragma once
// Hybrid error-diffusion kernels: one per variant group of the band-screening
// engine except the two one-bit 1:1 groups. Each screens one ink plane of a
// band call into its two output rows (records in screening/band_context.h).
// Declarations only; the band drivers reach the kernels through the table of
// screening/kernel_hook.cpp.
#include <cstdint>

#include "screening/band_context.h"

// Two-bit kernels. Arguments in order: context, the zones clipped to the
// span, the plane's two lead words, its InkDotSlot, the line region (0 edge,
// 1 interior, 2 row blend), the span's first column (not read), the word
// position of the first block's left pixel, the matrix position one block
// before the span's first block, the plane's BlockWord row, the DetailMap,
// the plane's two output rows, the even (medium-pass) and odd (small-pass)
// error rows of the plane, the detail masks and the code-1/2/3 masks.
// Result: the largest end of the clipped zones, which the drivers ignore.
using HtDiffuse2BitKernel = int(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                                const InkDotSlot* slot, int region, int column, int bitIndex, int matrixPosition,
                                const uint32_t* blockWordRow, const uint32_t* detailMap, uint8_t* const planeRows[2],
                                int32_t* evenErrorRow, int32_t* oddErrorRow, const uint32_t* blockMasks,
                                const uint32_t* codeMasks1, const uint32_t* codeMasks2, const uint32_t* codeMasks3);

// One-bit kernels of the one-bit 2:1 groups: as above with the odd error row
// as the only error row and the one-bit dot masks; column and matrixPosition
// are not read.
using HtDiffuse1BitKernel = int(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                                const InkDotSlot* slot, int region, int column, int bitIndex, int matrixPosition,
                                const uint32_t* blockWordRow, const uint32_t* detailMap, uint8_t* const planeRows[2],
                                int32_t* oddErrorRow, const uint32_t* blockMasks, const uint32_t* dotMasks);

extern HtDiffuse2BitKernel& HtDiffuse2Bit1x1Ink4;
extern HtDiffuse2BitKernel& HtDiffuse2Bit1x1Ink8;
extern HtDiffuse2BitKernel& HtDiffuse2Bit1x2Ink4;
extern HtDiffuse2BitKernel& HtDiffuse2Bit1x2Ink8;
extern HtDiffuse2BitKernel& HtDiffuse2Bit2x1Ink4;
extern HtDiffuse2BitKernel& HtDiffuse2Bit2x1Ink8;
extern HtDiffuse2BitKernel& HtDiffuse2Bit4x1Ink4;
extern HtDiffuse2BitKernel& HtDiffuse2Bit4x1Ink8;
extern HtDiffuse1BitKernel& HtDiffuse1Bit2x1Ink4;
extern HtDiffuse1BitKernel& HtDiffuse1Bit2x1Ink8;

// How a kernel draws from the context's generator: one word at the start of
// a call when initialDraw is set, then for every block that is not a flat
// block of level 0 one random word per pass (wordsPerBlock: 2 for the
// two-bit kernels, 1 for the one-bit ones), each word being the carried word
// moved on by four bits, or a new draw when nothing is left of it. The band
// driver uses this to know where each plane's draws begin in the stream.
struct HtKernelDrawRule {
    bool initialDraw;
    int wordsPerBlock;
};

extern const HtKernelDrawRule kHtDrawRule2Bit1x1Ink4;
extern const HtKernelDrawRule kHtDrawRule2Bit1x1Ink8;
extern const HtKernelDrawRule kHtDrawRule2Bit1x2Ink4;
extern const HtKernelDrawRule kHtDrawRule2Bit1x2Ink8;
extern const HtKernelDrawRule kHtDrawRule2Bit2x1Ink4;
extern const HtKernelDrawRule kHtDrawRule2Bit2x1Ink8;
extern const HtKernelDrawRule kHtDrawRule2Bit4x1Ink4;
extern const HtKernelDrawRule kHtDrawRule2Bit4x1Ink8;
extern const HtKernelDrawRule kHtDrawRule1Bit2x1Ink4;
extern const HtKernelDrawRule kHtDrawRule1Bit2x1Ink8;
