#pragma once
// Records of the band-screening engine: the engine object, its work record
// (HalftoneContext) and the records inside it that the drivers, separators,
// screeners and the hybrid kernels read and update.
#include <cstdint>

#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "engine/engine_params.h"
#include "engine/mt_random.h"
#include "engine/table_descriptor.h"
#include "screening/band_zones.h"
#include "screening/threshold_matrix.h"

// Fixed screen-LUT grids: 64 nodes per axis for RGB input, 32 for CMYK.
inline constexpr int kRgbGridLog2 = 6;
inline constexpr int kCmykGridLog2 = 5;
inline constexpr int kRgbGridNodes = 1 << kRgbGridLog2;
inline constexpr int kCmykGridNodes = 1 << kCmykGridLog2;
inline constexpr int kRgbLutEntries = kRgbGridNodes * kRgbGridNodes * kRgbGridNodes;
inline constexpr int kCmykLutEntries = kCmykGridNodes * kCmykGridNodes * kCmykGridNodes * kCmykGridNodes;

// Positions of the 8-bit input levels on a fixed-grid axis, 8.8 fixed point.
using GridCoords = int32_t[256];
using DiffusionThresholds = int32_t[256];

// The colour table's own grid, described per level for the resampling.
struct LutAxisTables {
    int32_t segment[256];
    int32_t position[256];
    int32_t nodeCount;
    int32_t channels;
    const uint8_t* table;
    // Four-input form only.
    int32_t cube1[256];    // n^3 x (segment + 1)
    int32_t cube0[256];    // n^3 x segment
    int32_t square1[256];  // n^2 x (segment + 1)
    int32_t square0[256];  // n^2 x segment
    int32_t line1[256];    // n x (segment + 1)
    int32_t line0[256];    // n x segment
    int32_t width[256];
};

struct ErrorRows {
    int32_t size;  // bytes of the block
    int32_t* base;
    int32_t* oddRows[8];   // cell 0 of block row 2i + 1
    int32_t* evenRows[8];  // cell 0 of block row 2i
};

inline constexpr int kErrorRowMargin = 30;

struct BandParams {
    int32_t inputModel;  // 4 CMYK, anything else RGB
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t dotBits;
    int32_t replicationCode;
    int32_t secondRowFlag;
    const uint8_t* const* inputRows;  // {pixel row 0, pixel row 1, tag row 0, tag row 1}
    uint8_t* const* outputPlanes;
    int32_t outputStride;
    int32_t pixelPhase;
    int32_t width;
    int32_t startColumn;
    int32_t rowsPerCall;
    int32_t line;
    int32_t previousLine;
    int32_t halftoneType;
    int32_t endColumn;
    int32_t extraInkSlot;
    // The call's four-entry input frame that inputRows points at.
    const uint8_t* inputFrame[4];
};

class HtPlaneWorkers;

struct HalftoneContext {
    uint32_t* screenLuts[2];  // A (tag 85) and B; B is A with one table
    int32_t lutChannels;
    int32_t inkCount;
    GridCoords gridCoords;
    DiffusionThresholds diffusionThresholds;
    int32_t ratioCode;
    DotTableScratch dotTableScratch;
    InkDotSlot inkDotSlots[kInkDotSlotCount];
    ThresholdMatrix matrix;
    MtState generator;
    LutAxisTables lutAxisTables;
    ErrorRows errorRows;
    uint32_t* detailMap;
    uint32_t* blockWordRows[8];
    ZoneLayout zones;
    MarginSet margins;
    MarginSet transitions;
    RowBounds rowBounds;
    RowBounds rowBoundsWork;
    BandParams band;
    // The engine's worker threads (null: every plane on the calling thread),
    // made at the first band call; workersChecked is 1 from then on.
    HtPlaneWorkers* workers;
    int32_t workersChecked;
};

// Buffer slots of the engine.
enum BandSlot : int { kSlotContext = 0, kSlotScreenLut = 1, kSlotErrorRows = 2, kSlotMatrix = 3, kSlotBlockRows = 4 };

inline constexpr int32_t kVariantOneBit = 8;
inline constexpr int32_t kVariantTwoBit = 7;

struct BandScreenEngine {
    EngineParams engineParams;
    TableDescriptor tables[2];
    BufferSlot slots[kBandEngineSlots];
    HalftoneContext* context;
    int32_t tableCount;
    int32_t setupStep;
    int32_t variant;
    EngBlock raw;
    // 1 once a set-up step answered -1; -1 after a failed step (the engine
    // then only accepts its dispose).
    int32_t ready;
};

// Output plane k screens with InkDotSlot kPlaneSlotMap[k].
inline constexpr int kPlaneSlotMap[8] = {1, 2, 3, 0, 4, 5, 6, 7};

// The leading partial block: per pixel (TL, TR, BL, BR) the level of every
// plane, and per InkDotSlot the thresholds {t1, t2, t3} of the four pixels.
struct LeadBlockLevels {
    int32_t pixel[4][14];
};
struct LeadBlockThresholds {
    int32_t slot[kInkDotSlotCount][12];
};

inline constexpr uint8_t kTagScreenLutA = 85;
