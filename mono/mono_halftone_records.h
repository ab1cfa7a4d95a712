#pragma once
// Records of the monochrome halftone engine: the engine object with its
// tables and buffers, the band-call record and the order of the output
// planes. The set-up fills the engine object, the band call its band record,
// and the drivers, their routines and the diffusion kernels read both.
#include <cstdint>

#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "engine/mt_random.h"
#include "mono/mono_colour_records.h"
#include "screening/band_zones.h"
#include "screening/threshold_matrix.h"

// A 16-bit ink amount indexes its level directly: levels 0 to 65534 of a
// level table. The tables hold one level more, a copy of the last, so that
// an amount of 65535 (which no packed grey-to-ink table should hold) still
// reads inside its own table.
inline constexpr int kMonoLevels = 65535;
inline constexpr int kMonoLevelsHeld = kMonoLevels + 1;
inline constexpr int kMonoSlots = 9;  // eight channel slots and the extra slot of ink 0
inline constexpr int kMonoPlanes = 8;
inline constexpr int kMonoWeaveIndexes = 6;
inline constexpr int kMonoInkPositions = 16;
inline constexpr int kMonoComponents = 3;
// Spare cells before column 0 of every error row.
inline constexpr int kMonoErrorRowMargin = 30;

// Set-up states and chunk ids.
inline constexpr int32_t kMonoHeadLayoutChunk = 991;
inline constexpr int32_t kMonoMatrixChunks[4] = {701, 702, 703, 704};  // by ratio code

// Ratio codes: h = v, h = 2v, h = 4v, 2h = v.
inline constexpr int32_t kMonoRatio1x1 = 0;
inline constexpr int32_t kMonoRatio2x1 = 1;
inline constexpr int32_t kMonoRatio4x1 = 2;
inline constexpr int32_t kMonoRatio1x2 = 3;

// Halftone methods.
inline constexpr int32_t kMonoMethodDiffusion = 1;  // planes 4 to 6 by the kernels
inline constexpr int32_t kMonoMethodDither = 3;     // every plane by ordered dither

// 65,535 levels of cumulative thresholds {t1, t2, t3}, t1 >= t2 >= t3, on
// the 4080 scale: t3 the large dot, t2 large and medium, t1 all sizes.
struct MonoLevelTable {
    int32_t level[kMonoLevelsHeld][3];
};
// Per channel slot: 0 edge, 1 interior, 2 row blend.
struct MonoLevelSlot {
    MonoLevelTable tables[3];
};

// The error rows of the diffusion planes: sixteen rows in one zero-filled
// buffer, the even and odd row of plane p side by side, each pointer 30
// cells into its row so that cells -30 to line width + 29 exist.
struct MonoErrorRows {
    int32_t size;  // bytes of the buffer
    int32_t* base;
    int32_t* rowOdd[kMonoPlanes];
    int32_t* rowEven[kMonoPlanes];
};

// The band-call record.
struct MonoBandParams {
    int32_t pixelLayout;
    int32_t lineWidth;
    int32_t pageHeight;
    int32_t dotBits;
    int32_t stepCode;
    int32_t secondRow;
    const uint8_t* const* inputRows;  // the call's argument, then the frame below
    uint8_t* const* outputLines;
    int32_t planeStride;
    int32_t bitOffset;
    int32_t pixelCount;
    int32_t startX;
    int32_t lineCount;
    int32_t line;
    int32_t previousLine;
    int32_t method;
    int32_t endX;
    int32_t dotTableFlag;
    // The four-pointer input frame that inputRows points at during a call.
    const uint8_t* inputFrame[4];
};

// Buffer slots of the engine.
enum MonoSlot : int { kMonoSlotErrorRows = 0, kMonoSlotMatrix = 1, kMonoSlotBlockRows = 2 };

// The engine object: one zero-filled allocation that owns itself.
struct MonoHalftoneEngine {
    const uint32_t (*greyInkTable)[kMonoPackedWords];  // the colour engine's packed table
    int32_t ratioCode;
    ThresholdMatrix matrix;
    MonoErrorRows errorRows;
    int32_t diffusionThresholds[256];
    MtState mt;
    // Scratch of the dot-curve step: the dot weight sums (0..511) and the
    // curve weight sums (512..1023) of the ink being rebuilt.
    int32_t weightSums[1024];
    int32_t inkCount;
    int32_t loadState;
    MonoBandParams band;
    MonoBandFormat format;
    MarginSet margins;
    MarginSet transitions;
    RowBounds rowBounds;
    RowBounds rowBoundsWork;
    BufferSlot slots[kMonoEngineSlots];
    uint8_t* detailRow;
    uint32_t* blockRows[kMonoPlanes];
    EngBlock raw;
    int32_t dotWeights[kMonoSlots][3];
    int32_t curveValues[3];
    DotTableScratch dotScratch;
    InkDotSlot dotTables[kMonoSlots];  // 512 levels x {small, medium, large}
    MonoLevelSlot levelTables[kMonoSlots];
    ZoneLayout zones;
    DotCurveRecord curveTable;
    MonoRankSettings ranks;
    // 1 once a set-up step answered -1 (a completed set-up leaves loadState
    // at 2 or 3); a failed step clears it. Band calls need it.
    int32_t setupComplete;
};

// Plane p carries ink id kMonoPlaneInk[p] and screens with level-table slot
// kMonoPlaneSlot[p]; planes 4 to 6 are the diffusion planes.
inline constexpr int kMonoPlaneInk[kMonoPlanes] = {1, 2, 3, 0, 4, 5, 7, 11};
inline constexpr int kMonoPlaneSlot[kMonoPlanes] = {1, 2, 3, 0, 4, 5, 6, 7};
inline constexpr int kMonoSlotPlane[kMonoPlanes] = {3, 0, 1, 2, 4, 5, 6, 7};
// The order in which a band call screens its planes.
inline constexpr int kMonoPlaneOrder[kMonoPlanes] = {4, 5, 6, 0, 1, 2, 7, 3};

// Channel slot of an ink id, -1 for an id without one.
constexpr int MonoInkSlot(int inkId)
{
    constexpr int slots[12] = {0, 1, 2, 3, 4, 5, 6, 6, 4, 5, 6, 7};
    return inkId >= 0 && inkId < 12 ? slots[inkId] : -1;
}
