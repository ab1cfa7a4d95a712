#pragma once
// Diffusion kernels of the monochrome halftone engine, for planes 4 to 6
// with halftone method 1: two-bit 1:1, 2:1 and 4:1, and one-bit 2:1. Each
// screens one plane of one band call; they run the band rules of the hybrid
// kernels (kernels/) over the monochrome input form, a block row of 16-bit
// amounts and 65,535-level tables.
#include <cstdint>

#include "mono/mono_halftone_records.h"

// Two-bit kernels. Arguments: engine, zones clipped to the span, the
// plane's two lead words, its slot's three level tables, the line region,
// the span's first column (not read), the word position of the first
// block's left pixel, the matrix position one block before the span's
// first, the plane's block row, its two output rows, its even (medium pass)
// and odd (small pass) error rows, and the code-1, code-2 and code-3 masks.
// Result: the column of the last block processed (0 without one).
using MonoDiffuse2BitKernel = int(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t leadWords[2],
                                  const MonoLevelSlot* tables, int region, int32_t startColumn, int32_t firstPosition,
                                  int32_t matrixPosition, const uint32_t* blockRow, uint8_t* const rows[2],
                                  int32_t* mediumRow, int32_t* smallRow, const uint32_t* codeMasks1,
                                  const uint32_t* codeMasks2, const uint32_t* codeMasks3);
// The one-bit kernel: the odd error row and the dot masks; the matrix
// position is not read.
using MonoDiffuse1BitKernel = int(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t leadWords[2],
                                  const MonoLevelSlot* tables, int region, int32_t startColumn, int32_t firstPosition,
                                  int32_t matrixPosition, const uint32_t* blockRow, uint8_t* const rows[2],
                                  int32_t* errorRow, const uint32_t* dotMasks);

MonoDiffuse2BitKernel MonoDiffuse2Bit1x1;
MonoDiffuse2BitKernel MonoDiffuse2Bit2x1;
MonoDiffuse2BitKernel MonoDiffuse2Bit4x1;
MonoDiffuse1BitKernel MonoDiffuse1Bit2x1;
