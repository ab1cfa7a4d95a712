#pragma once
// The four-ink sub-kind of the row error-diffusion engine: colour rows of
// four-byte pixels become four two-bit ink planes by ordered dither against
// the engine's threshold matrix, through colour tables re-gridded to 32
// nodes per axis. No error is diffused.
#include <cstdint>
#include <span>

#include "screening/row_engine.h"

inline constexpr int kRowGridNodes = 32;
// The work block and its parts (slots 9 to 12).
inline constexpr int kRowSlotWork = 9;
inline constexpr int32_t kRowWorkBytes = 9728;

// Views of the work block.
struct RowDitherTables {
    uint32_t* ditherThresholds;  // 256: T3 low 16 bits, T2 high 16 bits
    uint32_t* dotThresholds;     // 256: T1
    uint8_t (*toneIndex)[2];     // 256: {node index k, fraction f}
    int16_t (*rowDotTable)[3];   // 256: {first, second, third}
};
RowDitherTables HtRowDitherTables(RowDiffusionEngine& engine);
// levelRamp: 256 values in the matrix block's spare bytes.
inline int32_t* HtRowLevelRamp(RowDiffusionEngine& engine)
{
    return static_cast<int32_t*>(engine.slots[kRowSlotMatrixSpare].data);
}

int HtRowLoadStep10(RowDiffusionEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
int HtRowOutput10(RowDiffusionEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputRows,
                  int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                  int32_t line, int32_t reserved1, int32_t reserved2);

// Steps, exposed for the tests.
int HtRowPrepareGrid(RowDiffusionEngine& engine, std::span<const uint8_t> chunk);
int HtRowNextRequest10(const TableDescriptor& table, int32_t* request);
int HtRowToneIndex(const uint8_t* positions, uint8_t (*toneIndex)[2]);
int HtRowBuiltinCurve10(int32_t resolutionX);
void HtRowLinearRamp(int32_t* levelRamp, int32_t entries);
int HtRowReadDotTable10(std::span<const uint8_t> chunk, int16_t (*rowDotTable)[3]);
int HtRowCumulativeThresholds(const int32_t* levelRamp, const int16_t (*rowDotTable)[3], uint32_t* ditherThresholds,
                              uint32_t* dotThresholds);
// Plane 2 of both rows becomes the OR of the two over the band's bytes.
void HtRowMergeEdgeBytes(uint8_t* plane2Row0, uint8_t* plane2Row1, int32_t pixelPhase, int32_t width);

// Grid chunk writer, for the sample generator and the tests.
std::vector<uint8_t> HtRowWriteGridChunk(std::span<const uint8_t> positions);
