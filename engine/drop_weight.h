#pragma once
// Drop-weight linearisation: the printer reports a rank per head, nozzle
// row and dot size (option 514, the status block 32); a rank selects the
// drop weight of a dot size (a factor near 1.0) from a drop-weight curve
// table, and per output channel a 256-entry curve maps each level to the
// level at which the nominal ink amount equals what this printer delivers.
// The curves go into the descriptor's CurveSet.
#include <cstdint>
#include <span>

#include "engine/eng_memory.h"
#include "engine/head_layout_table.h"

struct LutColorEngine;
struct CurveSet;

inline constexpr int kMaxRanks = 128;
inline constexpr int kWeightTablesMax = 17;
inline constexpr int kWeightSizesMax = 8;
inline constexpr int kDropCurveEntriesMax = 12;
inline constexpr int kDropCurveSizesMax = 4;
inline constexpr int32_t kAnyChannelKey = 12;

// One weight table, brought to 256 levels.
struct WeightTable {
    int32_t levels;
    int32_t maximum;
    int32_t sizes;
    uint8_t present[kWeightSizesMax];
    int32_t amount[256][kWeightSizesMax];
    int32_t weight[kWeightSizesMax];
};

struct WeightTables {
    int32_t count;
    WeightTable tables[kWeightTablesMax];
    int32_t keyCount;
    int32_t keys[kWeightTablesMax][2];  // {channel key (12 any), table index}
};

// Drop weights per entry (channel key), dot size and rank 0..255.
struct DropWeightCurves {
    int32_t entries;
    int32_t sizes;
    int32_t keys[kDropCurveEntriesMax];
    double weight[kDropCurveEntriesMax][kDropCurveSizesMax][256];
};

enum DropWeightState : int32_t {
    kDropLayout = 1,
    kDropWeights = 3,
    kDropCurves = 4,
    kDropFinished = 5,
};

struct DropWeightContext {
    EngBlock ownBlock;
    int32_t state;
    int32_t rankCurveId;
    int32_t weightTableId;
    char weaveName[16];
    char inkSetName[16];
    int32_t inkSetType;
    int32_t dotBits;
    CurveSet* curveSet;
    int32_t* curveSetValid;
    HeadLayout layout;
    int32_t rankTable[6][kLayoutMaxChannels][4];
    int32_t rankCount;
    int32_t ranks[kMaxRanks];
    DropWeightCurves curves;
    WeightTables weights;
};

// Fills the context from the engine and option 514: 0 (request 991, or -1
// when every rank is 0), 1 (rank count outside 1..128), 2 (no weave name).
int CcReadLinearisationParams(DropWeightContext& context, int32_t* firstRequest, const LutColorEngine& engine,
                              const uint8_t* params);
int CcDropWeightOpen(LutColorEngine& engine, int32_t* firstRequest, DropWeightContext** context);
int CcDropWeightInitStep(DropWeightContext& context, int32_t* next, std::span<const uint8_t> chunk);
int CcDropWeightClose(DropWeightContext* context);

// Steps. Each answers 0 or a non-zero reason (the engine reports 768).
int CcBuildRankTable(DropWeightContext& context);
// 992 for a chunk type without weights of this kind, 768 for bad fields.
int CcReadWeightTable(std::span<const uint8_t> chunk, WeightTables& out);
// 3 wrong signature, 1 wrong header values, 2 a segment with x0 = x1.
int CcReadDropWeightCurves(std::span<const uint8_t> chunk, DropWeightCurves& out);
int CcBuildLinearisationCurves(DropWeightContext& context);
int CcAddBlackFallback(DropWeightContext& context);
