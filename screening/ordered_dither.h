#pragma once
// Ordered dither of the ink planes that no hybrid kernel takes: each pixel's
// level selects thresholds from the plane's dot-level table (blended across
// transition zones) and the pixel's threshold-matrix entry decides its dot.
// Also the blank plane of the one-bit 1:1 groups and the dot-mask builders.
#include <cstdint>

#include "screening/band_context.h"

void HtDitherPlane2Bit(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                       const InkDotSlot* slot, int region, int column, int matrixPosition, const uint32_t* blockWordRow,
                       const uint32_t* detailMap, const uint32_t* blockMasks, uint8_t* const planeRows[2], int bitIndex,
                       const uint32_t* codeMasks1, const uint32_t* codeMasks2, const uint32_t* codeMasks3);

void HtDitherPlane1Bit(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                       const InkDotSlot* slot, int region, int column, int matrixPosition, const uint32_t* blockWordRow,
                       const uint32_t* detailMap, const uint32_t* blockMasks, uint8_t* const planeRows[2], int bitIndex,
                       const uint32_t* dotMasks);

// Same walk as HtDitherPlane1Bit without dots; then clears cells e - 2 and
// e - 1 of oddErrorRow (e = the largest end of the clipped zones).
void HtBlankPlane1Bit(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                      const InkDotSlot* slot, int region, int column, int bitIndex, int matrixPosition,
                      const uint32_t* blockWordRow, const uint32_t* detailMap, uint8_t* const planeRows[2],
                      int32_t* oddErrorRow, const uint32_t* blockMasks, const uint32_t* dotMasks);

// Mask tables from a position list ended by a negative entry; entries after
// the last are left as the caller cleared them.
void HtBuildDotMasks1Bit(const int* positionList, uint32_t* dotMasks);
void HtBuildDotMasks2Bit(const int* positionList, uint32_t* codeMasks1, uint32_t* codeMasks2, uint32_t* codeMasks3);

// Position lists of one output word (ended by -1) and the mask-table sizes.
extern const int kPositionList1Bit[33];
extern const int kPositionList2Bit[17];
inline constexpr int kDotMaskEntries1Bit = 35;
inline constexpr int kDotMaskEntries2Bit = 19;
