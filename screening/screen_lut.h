#pragma once
// Screen LUTs of the band-screening engine: the colour engine's table
// resampled once, at set-up, onto a fixed grid (64 nodes per axis for RGB,
// 32 for CMYK) in the tone domain of the table's ink-limit percentages, then
// repacked into one or two 32-bit words of ink levels per entry so that the
// block separators read one word per pixel.
#include <cstdint>

#include "screening/band_context.h"

extern const uint8_t kRgbGridLevels[kRgbGridNodes];
extern const uint8_t kCmykGridLevels[kCmykGridNodes];

// Bytes of room of one table (8 per entry plus 4).
inline constexpr std::size_t kRgbScreenLutBytes = 8u * kRgbLutEntries + 4;
inline constexpr std::size_t kCmykScreenLutBytes = 8u * kCmykLutEntries + 4;

// Tone curve scratch: tone[256], then the inverse as {value, slope} pairs.
struct ToneTables {
    uint32_t tone[256];
    uint32_t inverse[256][2];
};

uint32_t HtToneCurveValue(uint32_t a, uint32_t b, uint32_t c);
// 1 on success, 0 when the curve cannot be evaluated or inverted.
int HtInvertToneCurve(ToneTables& tables, uint32_t a, uint32_t b);
int HtBuildToneCurve(ToneTables& tables, int32_t percentAt0, int32_t percentAt255);
uint8_t HtToneLookup(uint32_t sum, const ToneTables& tables);
int64_t HtIntSqrt(int64_t n);

// 0, or 768 when the descriptor's grid cannot be described (node list not
// rising from 0 to 255, axes of different sizes, no table bytes).
int HtBuildAxisTable3(LutAxisTables& axis, const TableDescriptor& descriptor);
int HtBuildAxisTable4(LutAxisTables& axis, const TableDescriptor& descriptor);

void HtResampleNode3(int l0, int l1, int l2, const LutAxisTables& axis, const ToneTables& tone, uint8_t* out);
void HtResampleNode4(int l0, int l1, int l2, int l3, const LutAxisTables& axis, const ToneTables& tone, uint8_t* out);
int HtApplyNodeCurves(uint8_t* table, const TableDescriptor& descriptor, const ToneTables& tone);

// table points at the table's room; descriptor is already rewritten to the
// fixed grid; nodes is the fixed node list.
int HtBuildScreenLut(uint8_t* table, const TableDescriptor& descriptor, LutAxisTables& axis, const uint8_t* nodes);

int HtSetGridRgb(BandScreenEngine& engine, int index);
int HtSetGridCmyk(BandScreenEngine& engine, int index);

// In-place unpacking of every table into words (see band_context.h).
void HtUnpackLutRgb(HalftoneContext& context, int tableCount, int inkCount, int sourceWidth);
void HtUnpackLutCmyk(HalftoneContext& context, int tableCount, int inkCount, int sourceWidth);
// The members by ink count, over one table of entries entries.
void HtUnpackLut4(uint8_t* table, int entries, int sourceWidth);
void HtUnpackLut6(uint8_t* table, int entries, int sourceWidth);
void HtUnpackLut8(uint8_t* table, int entries, int sourceWidth);

// Re-gridding of a three-input table of four-byte nodes onto the grid of
// destination (its gridSize and nodePositions; its lut is the room, four
// bytes per node), by tetrahedral interpolation with weights in 1/128.
// 0, 257/258 or the scratch release status; 768 when either grid cannot be
// walked (node list not rising from 0 to 255, sizes out of range, no bytes,
// nodes other than four bytes).
int HtResampleTable(const TableDescriptor& source, TableDescriptor& destination);
// Segments and fractions (1/128, rounded; 255 in the last segment) of every
// level on a node list. 0, or 768 for a node list that does not rise from 0
// to 255.
int HtResampleAxis(int32_t fractions[256], int32_t segments[256], int nodeCount, const uint8_t* nodeLevels);
void HtTetraInterpolate(int l0, int l1, int l2, const int32_t* segments, const int32_t* fractions, int nodeCount,
                        const uint8_t* sourceTable, uint8_t* destinationEntry);

// The walk needs a node list that starts at 0 and rises strictly to 255.
void HtBuildGridCoords(int32_t out[256], const uint8_t* nodes, int count);
