#pragma once
// The row error-diffusion engine (halftone kind 0): screens grey pages one
// raster line at a time into one- or two-bit dots of a single ink. Its record,
// creation, the chunk-fed set-up steps, the band-call dispatch and dispose.
// The per-level tables are built in row_dot_tables, the kernels live in
// row_kernels.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/eng_memory.h"
#include "engine/engine_params.h"
#include "engine/halftone_facade.h"
#include "engine/table_descriptor.h"

inline constexpr int kRowIdListSize = 16;
inline constexpr int kRowLevels = 256;
// Values of margin on each side of an error row.
inline constexpr int32_t kRowErrorMargin = 40;
inline constexpr int kRowMaxLineBuffers = 4;

// Slots of the engine.
inline constexpr int kRowSlotLevelTable = 1;
inline constexpr int kRowSlotErrorRow = 3;
inline constexpr int kRowSlotMatrix = 7;
inline constexpr int kRowSlotMatrixSpare = 8;
inline constexpr int32_t kRowMatrixSpareBytes = 1024;

// Sub-kinds.
inline constexpr int32_t kRowSubKindFourInk = 10;
inline constexpr int32_t kRowSubKindGrey = 12;

// Pair-select code that allows replication code -1.
inline constexpr int32_t kRowPairSelectCode = 0x300C8;

// Tag at bytes 4-7 of the tagged matrix chunk.
inline constexpr uint8_t kRowMatrixTag[4] = {0xCF, 0xF9, 0x2E, 0x47};

// One entry of the level table, indexed by the input grey level.
struct RowLevelEntry {
    int32_t threshold;  // diffused amount minus the row threshold times 256
    int32_t amount;     // diffused amount 0..65535
};

struct RowDiffusionEngine {
    EngineParams params;  // lineWidth is one above the caller's
    int16_t idList[kRowIdListSize];
    int32_t tableCount;
    TableDescriptor tables[2];
    BufferSlot slots[kRowEngineSlots];
    int32_t lastLine;
    int32_t lastEnd;
    int32_t setupStep;
    EngBlock raw;
    int32_t matrixWidth;
    int32_t matrixHeight;
    int32_t matrixEntries;
    int32_t subKind;
    uint32_t matrixLevels;
    int32_t curveFlag;
    // Dot tables, curves and thresholds (row_dot_tables).
    int32_t rowCurve[kRowLevels];
    int32_t dotMode;
    uint32_t packedThresholds[kRowLevels];
    uint32_t secondThresholds[kRowLevels];
    uint32_t thirdThresholds[kRowLevels];
    uint32_t fractions[kRowLevels];
    int32_t dotTable1[kRowLevels][3];
    int32_t dotTable2[kRowLevels][3];
    int32_t ready;  // 1 once the level table is built
};

// Facade operations.
int HtRowCreate(const EngineParams* params, HtConverterPair converters, int32_t reserved, int32_t* firstRequest,
                RowDiffusionEngine** out);
int HtRowInitStep(RowDiffusionEngine* engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
int HtRowProcess(RowDiffusionEngine* engine, const uint8_t* const* inputRows, uint8_t* const* outputRows,
                 int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                 int32_t line, int32_t reserved1, int32_t reserved2);
int HtRowDispose(RowDiffusionEngine* engine);

// Set-up steps, exposed for the tests.
int32_t HtRowSubKind(int32_t dotBits, int32_t inkSetType);
int HtRowLoadStep12(RowDiffusionEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest);
int HtReadIdList(std::span<const uint8_t> chunk, int16_t (&idList)[kRowIdListSize]);
// Index into the id list of the matrix for the resolutions (1..4).
int HtSelectMatrixEntry(int32_t resolutionX, int32_t resolutionY);
int HtSelectMatrixId(const int16_t (&idList)[kRowIdListSize], int32_t resolutionX, int32_t resolutionY, int32_t* id);
int HtRowAllocLineBuffers(RowDiffusionEngine& engine, int count, int32_t width);
int HtRowReadMatrix(RowDiffusionEngine& engine, std::span<const uint8_t> chunk);
int HtRowNextRequest12(RowDiffusionEngine& engine, int32_t* request);

// Views of the engine's buffers.
inline const uint32_t* HtRowMatrixEntries(const RowDiffusionEngine& e)
{
    return static_cast<const uint32_t*>(e.slots[kRowSlotMatrix].data);
}
inline RowLevelEntry* HtRowLevelTable(RowDiffusionEngine& e)
{
    return static_cast<RowLevelEntry*>(e.slots[kRowSlotLevelTable].data);
}
// The error row addressed by column: index 0 is column 0, with
// kRowErrorMargin values before it.
inline int32_t* HtRowErrorColumns(RowDiffusionEngine& e)
{
    return static_cast<int32_t*>(e.slots[kRowSlotErrorRow].data) + kRowErrorMargin;
}

// Writers, for the sample-data generator and the tests.
std::vector<uint8_t> HtRowWriteIdList(std::span<const int16_t> ids);
// Plain matrix chunk (width and height 1..256, 256 stored as 255).
std::vector<uint8_t> HtRowWriteMatrixPlain(int width, int height, std::span<const uint16_t> entries);
std::vector<uint8_t> HtRowWriteMatrixTagged(uint32_t levels, uint32_t width, uint32_t height,
                                            std::span<const uint16_t> entries);

// The entry the host side installs in the halftone facade's engine set for
// halftone kind 0.
const HtEngineOps* HtRowEngineOps();
