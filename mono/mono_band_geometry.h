#pragma once
// Per-call geometry of a monochrome band call: the five zones of the line
// and their cut to the call's span, the planes' start positions in the
// threshold matrix, the input step patterns, the output dot masks and the
// output row pointers of the eight planes.
#include <cstdint>

#include "mono/mono_halftone_records.h"

// Masks of the word positions of a 32-bit output word, followed by zeros.
inline constexpr int kMonoMaskEntries = 40;

// Bit positions of the output words, ended by -1.
inline constexpr int kMonoShifts1Bit[33] = {7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8, 23,
                                            22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24, -1};
inline constexpr int kMonoShifts2Bit[17] = {6, 4, 2, 0, 14, 12, 10, 8, 22, 20, 18, 16, 30, 28, 26, 24, -1};

struct MonoDotMasks {
    uint32_t code[4][kMonoMaskEntries];  // index = dot code; one-bit dots use code[1]
};

// The zones of the line for lineWidth (rounded up to even) and the margins.
void MonoLayoutZones(MonoHalftoneEngine& engine);
// The engine's zones clipped to the span from column x to endX: 0, or 768
// when x or the span end lies in no zone.
int MonoClipZones(const MonoHalftoneEngine& engine, int32_t x, ZoneLayout& out);
void MonoEvenZoneWidths(ZoneLayout& zones, int32_t spanEnd);

int32_t MonoMatrixPosition(int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t dx, int32_t dy);
void MonoMatrixStartPositions(int32_t positions[kMonoPlanes], const ThresholdMatrix& matrix, int32_t column,
                              int32_t line);
inline void MonoAdvanceMatrixPositions(int32_t positions[kMonoPlanes], int32_t wrapMask)
{
    for (int p = 0; p < kMonoPlanes; ++p) positions[p] = (positions[p] + 4) & wrapMask;
}

void MonoStepPattern(int32_t stepCode, int32_t out[9]);
void MonoBuildDotMasks1Bit(const int* shifts, MonoDotMasks& out);
void MonoBuildDotMasks2Bit(const int* shifts, MonoDotMasks& out);
// Plane j's top row at 2j, bottom row at 2j + 1 (the top row again with one
// line a call).
void MonoPlaneRowPointers(uint8_t* out[16], uint8_t* const lines[2], int32_t planeStride, int32_t lineCount,
                          int32_t channelCount);
