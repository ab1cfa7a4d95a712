#pragma once
// Dot tables and curves of the row error-diffusion engine: its own readers of
// the dot-table chunk (onto a 0..65535 scale and 256 levels), the dot mode,
// the built-in row curves, and the level table its kernels read per input
// grey level.
#include <cstdint>
#include <span>

#include "screening/row_engine.h"

// Full scale of the row engine's dot tables.
inline constexpr uint32_t kRowDotFull = 65535;

int HtRowDotTableType(std::span<const uint8_t> chunk);
// 1 with the offset of ink's first directory entry, else 0.
int HtRowFindDotChannel(std::span<const uint8_t> chunk, int inkId, uint32_t* offset);
// Brings triples to 0..65535 and 512 levels to 256 (in place; the result is
// the first 256 triples). 993 for other level counts.
int HtRowScaleDotTable(int32_t (*triples)[3], int levels, int extraBits, int scaleFlag);
// 1 after moving the third column into the first when the first and second
// columns are zero at every level, else 0.
int HtRowDotColumnsUsed(int32_t (*triples)[3]);
int HtRowReadDotTable12(RowDiffusionEngine& engine, std::span<const uint8_t> chunk);

// The built-in row curve for the resolutions and the curve flag (768 for an
// unsupported horizontal resolution). curveNumber, when given, receives 1..6.
int HtRowBuiltinCurve12(int32_t (&curve)[kRowLevels], int32_t resolutionX, int32_t resolutionY, int32_t curveFlag,
                        int32_t dotBits, int* curveNumber = nullptr);
// Curve 1..6, 256 entries.
const int16_t* HtRowCurveData(int curveNumber);

int HtRowBuildLevelThresholds(RowDiffusionEngine& engine);
