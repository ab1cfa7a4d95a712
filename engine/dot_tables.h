#pragma once
// Dot tables: for every input level of an ink, how much of each of the three
// dot sizes is printed. The chunk comes in one of several layouts (one table
// for every ink, types 0, 2, 3 and a bare older form; or one table per ink
// behind a directory, type 4). The band-screening readers bring every layout
// to 512 levels on the 4080 scale (255 x 16 = full coverage) in cumulative
// form {first + second + third, second + third, third} and store it in the
// engine's InkDotSlots. A matrix entry below the third value gives dot code
// 3, below the second code 2, below the first code 1.
//
// Every reader takes the chunk with its size and answers 768 (bad layout or
// set), 992 (unknown older layout, columns or bits) or 993 (extra bits or
// level count) for malformed data; nothing reads past the chunk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Number of levels of an in-memory dot-level table.
inline constexpr int kDotLevels = 512;
// Full coverage on the scale the readers produce.
inline constexpr int32_t kDotFullScale = 4080;
// Eight channel slots and the extra slot for ink 0 moved by one column.
inline constexpr int kInkDotSlotCount = 9;
inline constexpr int kExtraInkDotSlot = 8;
// Highest ink id a dot-table directory may name plus one.
inline constexpr int kDotTableInkIds = 12;
// Most entries a per-ink directory may hold.
inline constexpr int kDotTableMaxEntries = 14;

// Tag at byte 4 of a tagged dot-table chunk.
inline constexpr uint8_t kDotTableTag[4] = {0xFB, 0x69, 0xF7, 0xDC};

// Chunk types as EngDotTableFormat answers them.
inline constexpr int kDotTableBare = -1;
inline constexpr int kDotTableNone = -10;

// 512 levels of three signed 32-bit values: as read {first, second, third},
// or after accumulation the thresholds {t1, t2, t3} with t1 >= t2 >= t3.
struct DotLevelTable {
    int32_t level[kDotLevels][3];
};

// Table index inside an InkDotSlot.
enum DotTableIndex : int { kDotTableEdge = 0, kDotTableInterior = 1, kDotTableRowBlend = 2 };

// Three dot-level tables per ink: 0 edge, 1 interior, 2 row blend.
struct InkDotSlot {
    DotLevelTable tables[3];
};

// The scratch area the band-screening set-up lends the reader (2 x 512 triples).
struct DotTableScratch {
    DotLevelTable table[2];
};

// One entry of a per-ink (type 4) directory after parsing.
struct InkDotTableEntry {
    int inkId;
    uint32_t offset;
    int columns;
    uint8_t present[3];
};

// The parsed header and directory of a per-ink chunk.
struct InkDotTableHeader {
    int levels;
    int bits;
    int extraBits;
    int count;
    InkDotTableEntry entries[kDotTableMaxEntries];
};

// Ink id 0..11 -> InkDotSlot index; -1 for ids without a slot.
int EngInkIdToSlot(int inkId);

// Type of a chunk: the uint32 at byte 8 when tagged, kDotTableBare for a bare
// 256-level table (bytes 0-2 zero, byte 3 at most 20), kDotTableNone otherwise.
int EngDotTableFormat(std::span<const uint8_t> chunk);

// Band-screening reader: reads the chunk into table t (0 edge, 1 interior) of
// the slots. Type 3 (and the older layouts it falls back to) fills slots 0-7
// with one table; type 4 fills the slots its directory names. extraSlot is set
// to 0 first and to 1 only when a type-4 chunk's ink 0 has no first column
// (slot 8 then holds ink 0's table moved by one column).
int EngLoadDotTables(std::span<const uint8_t> chunk, int t, DotTableScratch& scratch,
                     std::span<InkDotSlot, kInkDotSlotCount> slots, int inkSetType, int& extraSlot);

// Single-table steps. Both leave the table on the 4080 scale, not cumulative.
int EngLoadDotTable3(std::span<const uint8_t> chunk, DotLevelTable& out);
int EngLoadDotTableLegacy(std::span<const uint8_t> chunk, DotLevelTable& out);
// Widens the first 256 levels of table to 512 in place (257/258 for its scratch).
int EngExpandDotTable(DotLevelTable& table);
// {a, b, c} -> {a + b + c, b + c, c} for every level, in place.
void EngAccumulateDotTable(DotLevelTable& table);

// Per-ink steps.
int EngParseInkDotTableHeader(std::span<const uint8_t> chunk, InkDotTableHeader& header);
int EngCheckInkDotTableSet(std::span<const uint8_t> chunk, const InkDotTableHeader& header, int inkSetType);
int EngReadDotColumns(std::span<const uint8_t> chunk, const InkDotTableHeader& header, const InkDotTableEntry& entry,
                      DotLevelTable& out);
int EngLoadInkDotTables(std::span<const uint8_t> chunk, int t, std::span<InkDotSlot, kInkDotSlotCount> slots,
                        int inkSetType, int& extraSlot);

// ---------------------------------------------------------------------------
// Monochrome readers. They keep the values as stored (no shift, not
// cumulative) unless said otherwise; the three weights are signed 16-bit
// values of the chunk.

// Type of a chunk as the monochrome readers see it (low 16 bits of the type).
int EngDotTableFormatMono(std::span<const uint8_t> chunk);
// A single table (512 levels of 0, 8 or 16 bits whatever the extra bits, or
// an older layout) copied into eight tables; the weights follow the table
// data (4 bytes after it, 2 bytes apart; a bare table has none and gives 0).
int EngReadDotTable3Mono(std::span<const uint8_t> chunk, int inkSetType, std::span<DotLevelTable, 8> tables,
                         int32_t weights[3]);
// Only the direct 512-level form (else 768): the same table into both.
int EngReadDotTable3Screen(std::span<const uint8_t> chunk, int32_t weights[3], DotLevelTable& first,
                           DotLevelTable& second);
// Older layouts: as EngLoadDotTableLegacy, but the scale flag answers 993 and
// 16-bit values are signed. The result is on the 12-bit scale.
int EngReadDotTableLegacyMono(std::span<const uint8_t> chunk, DotLevelTable& out);
// Per-ink chunk: each ink's columns into the table of its slot; the weights
// are the int16 values at bytes 208, 212, 216 divided by 10.
int EngReadInkDotTablesMono(std::span<const uint8_t> chunk, int inkSetType, std::span<DotLevelTable, 8> tables,
                            int32_t weights[3]);
// Per-ink chunk into table t of each ink's InkDotSlot, with the entry's three
// int16 values (o + 32, o + 36, o + 40) divided by 10 into dotWeights of the
// slot. An ink 0 without its first column sets dotTableFlag to 1 and gives
// table t of slot 8 its {second, third, 0}.
int EngReadInkDotTablesScreenMono(std::span<const uint8_t> chunk, int t,
                                  std::span<int32_t[3], kInkDotSlotCount> dotWeights,
                                  std::span<InkDotSlot, kInkDotSlotCount> slots, int inkSetType, int& dotTableFlag);

// ---------------------------------------------------------------------------
// Writers, for the sample-data generator and the tests. They produce the
// exact layouts the readers above take.

// Values of one table as stored: levels x {first, second, third}.
struct DotTableValues {
    int levels = 512;
    std::vector<std::array<uint16_t, 3>> rows;
};

// Tagged single table. type is 0 (8-bit, uint16 header fields), 2 (byte
// columns and bytes-per-entry) or 3 (uint16 fields, bits, extra bits, scale).
struct DotTableSingleSpec {
    int type = 3;
    int columns = 3;
    int bits = 16;      // 8 or 16 (type 0 always 8)
    int extraBits = 4;  // type 3 only
    int scaleFlag = 0;  // type 3 only
    DotTableValues values;
    std::array<uint16_t, 3> weights{};  // after the table: ink per dot of each column
};
std::vector<uint8_t> EngWriteDotTableSingle(const DotTableSingleSpec& layout);

// Bare older table: 256 levels of three bytes from byte 0 (level 0 must be 0).
std::vector<uint8_t> EngWriteDotTableBare(const DotTableValues& values);

// Per-ink (type 4) chunk.
struct InkDotTableSpec {
    int inkId = 0;
    int columns = 3;
    bool present[3] = {true, true, true};
    int16_t weights[3] = {0, 0, 0};  // the three values at o + 32, o + 36, o + 40
    DotTableValues values;           // 512 levels
};
struct InkDotTableSetSpec {
    int levels = 512;
    int bits = 16;  // 0, 8 or 16
    int extraBits = 4;
    int16_t weights[3] = {0, 0, 0};  // the values at bytes 208, 212, 216
    std::vector<InkDotTableSpec> inks;
};
std::vector<uint8_t> EngWriteInkDotTables(const InkDotTableSetSpec& layout);
