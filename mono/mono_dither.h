#pragma once
// Ordered dither of one monochrome plane against the 16-bit threshold
// matrix, with one-bit dots or three dot sizes, and the blank plane that
// stands in the diffusion slot of the one-bit 1:1 driver.
#include <cstdint>

#include "mono/mono_halftone_records.h"

// The arguments every plane screener of a band call receives.
struct MonoPlaneCall {
    MonoHalftoneEngine* engine;
    const ZoneLayout* zones;      // clipped to the span
    const uint32_t* leadWords;    // the plane's two lead words
    const MonoLevelSlot* tables;  // the plane's slot
    int region;
    int32_t startColumn;     // not read
    int32_t firstPosition;   // word position of the first block's left pixel
    int32_t matrixPosition;  // one block before the span's first
    const uint32_t* blockRow;
    uint8_t* const* rows;          // top and bottom output row
    const uint32_t* const* masks;  // index = dot code 1 to 3 (one-bit: all three the dot masks)
};

void MonoDitherPlane1Bit(const MonoPlaneCall& call);
void MonoDitherPlane2Bit(const MonoPlaneCall& call);
void MonoBlankPlane1Bit(const MonoPlaneCall& call, int32_t* oddErrorRow);

// Bytes of the last partial output word: the call's last pixel's byte.
inline int MonoTailBytes(int32_t pixelCount, int32_t bitOffset, int bits)
{
    return bits == 1 ? ((pixelCount + bitOffset) % 32 + 7) / 8 : ((pixelCount + bitOffset) % 16 + 3) / 4;
}
void MonoWriteTail(uint8_t* const rows[2], size_t offset, int bytes, uint32_t w0, uint32_t w1);
