#pragma once
// Set-up of the monochrome halftone engine from its data chunks: the dot
// tables expanded into 65,535-level threshold tables, the threshold matrix,
// the error and block rows, the diffusion thresholds, the generator seed,
// and, with head ranks, the head layout and the dot curves that rebuild the
// interior tables of the listed inks. The head layout's reader and writer
// live here side by side.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mono/mono_halftone_records.h"

// One set-up step on an unpacked chunk: 0 with *nextRequest the next chunk
// id or -1 when the set-up is complete; 768, 1022, 1023, 257 or 258 on a
// failure (the state has advanced all the same).
int MonoHalftoneLoadStep(MonoHalftoneEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest);

int32_t MonoInkCount(int32_t inkSetType);
int32_t MonoMatrixChunkId(int32_t ratioCode);
int MonoLoadDotTables(MonoHalftoneEngine& engine, std::span<const uint8_t> chunk);
// 512 triples into levels 0 to 65407 by segments of 128; the levels above
// take the last source level.
void MonoExpandLevels(const DotLevelTable& source, MonoLevelTable& out);
// {s, m, l} -> {s + m + l, m + l, l} on every level, each kept within 0 and
// a full dot.
void MonoAccumulateLevels(MonoLevelTable& table);
int MonoReadMatrixChunk(MonoHalftoneEngine& engine, std::span<const uint8_t> chunk);
int MonoAllocErrorRows(MonoHalftoneEngine& engine);
void MonoBuildDiffusionThresholds(int32_t ratioCode, int32_t dotBits, int32_t out[256]);
void MonoClearBandState(MonoHalftoneEngine& engine);
void MonoResetRowBounds(MonoHalftoneEngine& engine);
int MonoReadHeadLayoutTable(std::span<const uint8_t> chunk, MonoRankSettings& ranks);
int MonoReindexRanks(MonoRankSettings& ranks);
int MonoCheckSingleDotSize(const MonoHalftoneEngine& engine, int slot);
void MonoBisectLevel(int32_t range[2], const int32_t* sums, int32_t target, int steps);

// ---------------------------------------------------------------------------
// Head layout writer, for the sample-data generator and the tests.
struct MonoHeadLayoutSpec {
    struct InkOrder {
        uint8_t key = 9;                                 // the ink-set type it applies to
        std::string name;                                // ink-set name, empty for any
        std::vector<std::pair<uint8_t, uint8_t>> pairs;  // {value, position}
    };
    struct Weave {
        std::string name;
        uint8_t value = 0;
    };
    uint8_t dims[3] = {1, 1, 3};
    uint8_t storageAxes[3] = {1, 2, 0};
    uint8_t curveAxes[3] = {0, 1, 2};
    std::vector<InkOrder> inkOrders;
    std::vector<Weave> weaves;  // none: no weave record
};
std::vector<uint8_t> MonoWriteHeadLayoutTable(const MonoHeadLayoutSpec& layout);
