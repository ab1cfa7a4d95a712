#pragma once
// Colour LUT chunks: the print mode's colour look-up grid and its companions
// (node positions, colour-adjustment values, ink-limit percentages, the
// black-only grey axis, grey data and grey remap, a screen-id block, a 1-D
// curve set). Two families: the fixed-header formats '1', '2', '3' and the
// four-input 0x80, and the tagged format '5' with a block directory. The
// auxiliary "clut" chunk (a grid alone) and the clut-gama chunk (a matrix
// and a gamma) use the tagged directory too.
//
// All values are little-endian except the big-endian 16-bit fields at bytes
// 48-51 and 64-71 of the fixed header. Readers answer 768 for a chunk whose
// fields do not fit it or whose grid cannot be interpolated (axis sizes
// outside 2..64, node positions not rising strictly from 0 to 255, more than
// 16 channels).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/eng_memory.h"

struct LutColorEngine;
struct ClutRecord;

inline constexpr uint8_t kLutFormatTagged = '5';
inline constexpr uint8_t kLutFormatFourInput = 0x80;

int CcReadLutFixed(LutColorEngine& engine, std::span<const uint8_t> chunk);
int CcReadLutTagged(LutColorEngine& engine, std::span<const uint8_t> chunk);
int CcReadClutChunk(LutColorEngine& engine, std::span<const uint8_t> chunk, ClutRecord& record);
int CcReadClutGamaChunk(LutColorEngine& engine, std::span<const uint8_t> chunk);
// 0 when the first n bytes are equal.
int CcCompareBytes(const uint8_t* a, const uint8_t* b, int n);

// Unlocks and releases a block and clears it: 0, 259 or 260. A null block
// answers 0.
int CcReleaseBlock(EngBlock& block);

// ---------------------------------------------------------------------------
// Writers, for the sample-data generator and the tests.

// A grid of three or four input axes.
struct LutGridSpec {
    int inputs = 3;  // 3 or 4
    int channels = 4;
    std::vector<uint8_t> positions[4];  // per axis, ascending, 0 first, 255 last
    std::vector<uint8_t> nodes;         // row-major, axis 1 slowest, channels innermost
    std::vector<uint8_t> channelIds;    // tagged form only
    uint8_t kind = 1;
};

struct FixedLutSpec {
    uint8_t format = '2';  // '1', '2', '3' or 0x80
    LutGridSpec grid;
    uint8_t primarySaturation[4] = {0, 0, 0, 0};
    int8_t hueShift[3] = {0, 0, 0};
    int8_t adjustBias = 0;
    int8_t secondarySaturation[3] = {0, 0, 0};
    int16_t percentAt0 = 100;
    int16_t percentAt255 = 100;
    int16_t headerWords[4] = {0, 0, 0, 0};
    std::vector<uint8_t> mono;        // one byte per axis-1 node
    std::vector<uint8_t> greyData;    // formats '2', '3': axis-1 size x channels
    std::vector<uint8_t> greyRemap;   // format '3': 256 bytes
    std::vector<uint8_t> extraBlock;  // the screen-id record, or empty
};
std::vector<uint8_t> CcWriteLutFixed(const FixedLutSpec& layout);

struct CurveRecordSpec {
    uint8_t channels = 4;
    int16_t gamma = 100;
    uint8_t baseCode = 8;
    std::vector<uint8_t> nodeLevels;
    std::vector<uint16_t> values;  // nodes x channels, node-major
};

struct TaggedLutSpec {
    std::optional<LutGridSpec> clut;
    std::optional<std::array<uint8_t, 4>> dncn;  // primary saturation reductions
    std::optional<std::array<int8_t, 3>> hucn;   // hue shifts
    std::optional<int8_t> chcn;                  // adjustment bias
    std::optional<std::array<int16_t, 2>> cdbg;  // ink-limit percentages, colour ink sets
    std::optional<std::array<int16_t, 2>> mdbg;  // the same for the grey ink set
    std::optional<std::array<uint8_t, 4>> encd;  // kind override, second, curve flag, first
    std::optional<std::vector<uint8_t>> mlut;    // one byte per axis-1 node
    std::optional<std::vector<uint8_t>> cgry;    // axis-1 size x channels
    std::optional<std::vector<uint8_t>> gmcn;    // 256 bytes
    std::optional<std::array<int16_t, 9>> cspc;  // 3x3 matrix
    std::optional<int16_t> gama;
    std::optional<CurveRecordSpec> egry;
};
std::vector<uint8_t> CcWriteLutTagged(const TaggedLutSpec& layout);

// Auxiliary chunks.
std::vector<uint8_t> CcWriteClutChunk(const LutGridSpec& grid);
std::vector<uint8_t> CcWriteClutGamaChunk(const std::array<int16_t, 9>& matrix, uint8_t gamma);

// A tagged chunk from raw blocks {tag, fields from block byte 4}.
struct TaggedBlock {
    std::string tag;
    std::vector<uint8_t> fields;
};
std::vector<uint8_t> CcWriteTaggedChunk(const std::vector<TaggedBlock>& blocks);
