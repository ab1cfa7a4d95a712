#pragma once
// Curves that reshape dot tables before screening.
//
// A CurveSet holds up to twelve 256-entry level curves, one per ink id; the
// LUT colour engine fills it from its linearisation data and keeps it with
// its table descriptor, and the screening engines apply it once to their dot
// tables during set-up. Value i of a curve is the source level (0..255 with
// `shift` fraction bits) whose dot amounts level i is to print.
//
// A DotCurveTable chunk holds keyed curve triples (direct values or two-point
// segments); the monochrome halftone engine maps head-rank values through it.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/dot_tables.h"

struct TableDescriptor;

inline constexpr int kCurveSetMax = 12;

struct CurveSet {
    int32_t count;               // curves in use, 0..12
    int32_t shift;               // fraction bits of the values
    int32_t keys[kCurveSetMax];  // ink id of each curve
    int32_t curves[kCurveSetMax][256];
};

// Ink ids of each ink-set type 0..10, in order.
struct InkSetInks {
    int count;
    int ids[8];
};
inline constexpr int kInkSetTypes = 11;
const InkSetInks& EngInkSetInkList(int inkSetType);  // inkSetType 0..10

// Ink id 0..13 -> InkDotSlot index (the curve map); -1 outside.
int EngCurveInkSlot(int inkId);

// First of the set's `count` curves whose key matches, or null.
const int32_t* EngFindCurve(const CurveSet& set, int key);

// Table interpolated at fixed-point position p with s fraction bits: each
// component a + ((2^(s-1) + (b - a) f) >> s) of levels i = p >> s and i + 1.
// Positions are clamped to the table's last level, so a curve value at the
// top of the range reads the last level as it is.
void EngInterpFixed(const int32_t (*levels)[3], int levelCount, int64_t p, int s, int32_t out[3]);

// Band screening: applies the descriptor's curve set to table t of the nine
// slots (ink-set type < 11; extraSlot 1 also reshapes slot 8 with the key-0
// curve). 0 (also when the descriptor holds no valid curves), 512 with the
// slots unchanged, or 257/258 for the scratch area.
int EngApplyCurveSet512(std::span<InkDotSlot, kInkDotSlotCount> slots, const TableDescriptor& td, int inkSetType, int t,
                        int extraSlot);

// Row error diffusion: applies the key-0 curve to the engine's two 256-level
// tables of triples. A valid set without a key-0 curve leaves the tables
// unchanged and answers 0.
int EngApplyCurveSet256(std::span<int32_t[3], 256> table0, std::span<int32_t[3], 256> table1,
                        const TableDescriptor& td);

// ---------------------------------------------------------------------------
// DotCurveTable chunk.

inline constexpr uint8_t kDotCurveSignature[8] = {0xA9, 0x81, 0x55, 0x27, 0x40, 0xAA, 0x35, 0x4A};
inline constexpr int kDotCurveEntries = 16;

struct DotCurveSegment {
    int32_t x0, x1, y0, y1;
};

struct DotCurveEntry {
    int32_t key;  // -1 when unused
    int32_t offsets[3];
    DotCurveSegment segments[3];
    int32_t curves[3][256];
};

struct DotCurveRecord {
    int32_t version;
    int32_t lowestInput;
    int32_t highestInput;
    int32_t step;
    int32_t entryCount;
    int32_t curvesPerEntry;
    int32_t valueSize;
    int32_t kind;  // 0 direct values, 1 two-point segments
    int32_t mapped[3];
    DotCurveEntry entries[kDotCurveEntries];
};

int EngReadDotCurveTable(std::span<const uint8_t> chunk, DotCurveRecord& record);
int EngParseDotCurveTable(std::span<const uint8_t> chunk, DotCurveRecord& record);
int EngMapDotCurves(DotCurveRecord& record, const int32_t inputs[3], int key);

// ramp[i] = (a L + b M + c S) x 256 and ramp[512 + i] = a L (d + 128) +
// b M (e + 128) + c S (f + 128) over the 512 triples {L, M, S}; 768 when a
// value is negative, does not fit 32 bits, or the first half falls anywhere.
int EngBuildDotWeightRamp(const int32_t weights[3], const int32_t adjust[3], const DotLevelTable& table,
                          std::span<int32_t, 1024> ramp);
// The triple between levels low and high (0..511) whose ramp value is target.
int EngInterpDotTriple(const int32_t levels[2], std::span<const int32_t, 1024> ramp, int32_t target,
                       const DotLevelTable& table, int32_t out[3]);

// Writer for the generator and the tests.
struct DotCurveTableSpec {
    int kind = 0;  // 0 direct, 1 segments
    struct Entry {
        uint16_t key = 0;
        std::vector<uint16_t> curves[3];  // kind 0: 256 values each
        uint16_t segments[3][4] = {};     // kind 1: {x0, y0, x1, y1}
    };
    std::vector<Entry> entries;
};
std::vector<uint8_t> EngWriteDotCurveTable(const DotCurveTableSpec& layout);
