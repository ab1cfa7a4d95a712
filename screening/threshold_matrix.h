#pragma once
// Threshold matrix of the band-screening engine: the 16-bit matrix that tiles
// the page, held in block order (rows taken in pairs, each pair column by
// column, two entries per column), so that the four thresholds of a 2x2 block
// are four consecutive entries {top-left, bottom-left, top-right,
// bottom-right}. Two chunk forms carry it: the tagged form (types 1 and 2)
// and the "0123" form. Reader and writer of both live here.
#include <cstdint>
#include <span>
#include <vector>

struct BufferSlot;

struct ThresholdMatrix {
    int32_t width;
    int32_t height;
    int32_t entryBytesA;
    int32_t entryBytesB;
    int32_t headerByte26;
    int32_t entryOrder;
    int32_t inkOffsets[8][2];  // {x, y} matrix origin of inks 0..7
    int16_t* entries;          // width x height + 2 entries, block order
};

inline constexpr uint32_t kMatrixTag = 0x472EF9CFu;
inline constexpr uint32_t kMatrix0123Count256 = 0x10002u;
inline constexpr uint32_t kMatrix0123Count512 = 0x20002u;

// Tagged-form test: 0, or 768 when the chunk is not a usable tagged chunk.
int HtCheckMatrixChunk(std::span<const uint8_t> chunk, int inkCount);
// One entry of the given width: the signed 16-bit value for width 2, else -1.
int32_t HtReadMatrixEntry(const uint8_t* bytes, int entryWidth);
// "0123" geometry from the entry count at byte 4 and the ink count.
int HtSetMatrixGeometry(ThresholdMatrix& matrix, std::span<const uint8_t> chunk, int inkCount);

// Reads either form into matrix, allocating the entries into slot (zero
// filled). 0, 257/258, 768, 1022 or 1023. Never reads outside the chunk.
int HtReadMatrixChunkInto(std::span<const uint8_t> chunk, int inkCount, ThresholdMatrix& matrix, BufferSlot& slot);

// Block index of column x, row y of a matrix of the given width.
inline int64_t HtMatrixBlockIndex(int32_t width, int32_t x, int32_t y)
{
    return int64_t{width} * (y - (y & 1)) + 2 * int64_t{x} + (y & 1);
}

int32_t HtMatrixPosition(int32_t column, int32_t line, int32_t width, int32_t height, int32_t xOffset, int32_t yOffset);
void HtMatrixStartPositions(int32_t positions[8], const ThresholdMatrix& matrix, int32_t column, int32_t line);
inline void HtAdvanceMatrixPositions(int32_t positions[8], int32_t mask)
{
    for (int k = 0; k < 8; ++k) positions[k] = (positions[k] + 4) & mask;
}

// ---------------------------------------------------------------------------
// Writers, for the sample-data generator and the tests.

// Tagged chunk. values are width x height entries row by row from the top
// (entryOrder 0), or already in block order with the two wrap entries
// (entryOrder 1, type 1 only). offsets4/6/7/8 are the per-ink-count lists.
struct MatrixChunkSpec {
    int type = 2;
    int width = 0;
    int height = 0;
    int entryBytesA = 2;
    int entryBytesB = 0;
    int entryOrder = 0;
    int headerByte26 = 0;
    int16_t offsets4[4][2] = {};
    int16_t offsets6[6][2] = {};
    int16_t offsets7[7][2] = {};
    int16_t offsets8[8][2] = {};
    std::vector<int16_t> values;
};
std::vector<uint8_t> HtWriteMatrixChunk(const MatrixChunkSpec& layout);

// "0123" chunk from a row-order matrix of width 256 or 512 and height 256:
// the entries are written in block order with the two wrap entries.
std::vector<uint8_t> HtWriteMatrix0123(int width, std::span<const int16_t> rowOrder);

// Row order -> block order with the two wrap entries (width x height + 2).
std::vector<int16_t> HtMatrixToBlockOrder(int width, int height, std::span<const int16_t> rowOrder);
