/*
 * Parses a threshold matrix chunk in either of its two forms into one block-ordered entry array,
 * locates page pixels in that array, and writes both chunk forms back out. Reading tries the
 * tagged form first and falls back to the "0123" form. Each path settles the geometry and checks
 * that the entries lie within the chunk before it allocates the slot and copies them. The position
 * functions then rely on the power-of-two sizes and the two wrap entries that reading has
 * established. The writers share the reader's offset constants, so a layout change must suit both
 * directions.
 */
#include "screening/threshold_matrix.h"

#include <array>
#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"

namespace {

using eng_status::kBadData;
using eng_status::kBadMatrixSize;
using eng_status::kBadMatrixTag;

constexpr size_t kTagOffset = 4;
constexpr size_t kVersionOffset = 8;
constexpr size_t kTypeOffset = 9;
constexpr size_t kHeaderLengthOffset = 10;
constexpr size_t kWidthOffset = 12;
constexpr size_t kHeightOffset = 14;
constexpr size_t kEntryBytesAOffset = 22;
constexpr size_t kEntryBytesBOffset = 23;
constexpr size_t kEntryOrderOffset = 25;
constexpr size_t kHeaderByteOffset = 26;
constexpr size_t kTaggedHeaderBytes = 27;

constexpr size_t k0123CountOffset = 4;
constexpr size_t k0123EntriesOffset = 16;
// Room for the larger matrix: 512 x 256 entries plus two wrap entries is 0x20002, at two bytes
// each 0x40004. The 256-wide form takes the same room.
constexpr size_t k0123EntryBytes = 0x40004;

// Where each ink count's offset list starts, by chunk type (0 = no list).
size_t OffsetListStart(int type, int inkCount)
{
    // The lists lie back to back with four bytes per ink. In type 2, 32 + 16 = 48, 48 + 24 = 72
    // and 72 + 28 = 100. Type 1 has no list for 8 inks, and a result of 0 also covers counts such
    // as 5.
    switch (inkCount) {
    case 4: return type == 1 ? 31 : 32;
    case 6: return type == 1 ? 47 : 48;
    case 7: return type == 1 ? 71 : 72;
    case 8: return type == 1 ? 0 : 100;
    default: return 0;
    }
}

// Each length is where the last list ends: 71 + 4 x 7 = 99 for type 1 and 100 + 4 x 8 = 132 for
// type 2. Adding a list means changing these as well.
constexpr size_t kType1HeaderLength = 99;
constexpr size_t kType2HeaderLength = 132;

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

int16_t ReadS16(const uint8_t* p) { return static_cast<int16_t>(EngReadLE16(p)); }

// Ink origins for one matrix width and list length. With a count of 4 the last three pairs are
// zero and are not copied.
struct FixedOffsets {
    int32_t width;
    int32_t count;
    int32_t xy[7][2];
};

// The 512-wide rows repeat the 256-wide ones with x doubled and y unchanged.
constexpr FixedOffsets kFixed0123Offsets[] = {
    {256, 4, {{64, 64}, {192, 36}, {128, 32}, {0, 0}}},
    {256, 7, {{32, 128}, {96, 192}, {160, 64}, {0, 0}, {64, 160}, {128, 32}, {192, 96}}},
    {512, 4, {{128, 64}, {384, 36}, {256, 32}, {0, 0}}},
    {512, 7, {{64, 128}, {192, 192}, {320, 64}, {0, 0}, {128, 160}, {256, 32}, {384, 96}}},
};

// Indexes the fixed fields without a size check, so HtCheckMatrixChunk must have accepted the
// chunk first. Sizes are read as signed 16-bit values, so 32768 turns negative and is refused,
// leaving 16384 as the largest side.
int ReadTaggedHeader(std::span<const uint8_t> chunk, int inkCount, ThresholdMatrix& m, size_t& headerLength)
{
    const int type = chunk[kTypeOffset];
    const int16_t length = ReadS16(&chunk[kHeaderLengthOffset]);
    // Must come before the cast, which would turn a negative length into a huge offset.
    if (length < 0) return kBadData;
    headerLength = static_cast<size_t>(length);
    m.width = ReadS16(&chunk[kWidthOffset]);
    m.height = ReadS16(&chunk[kHeightOffset]);
    m.entryBytesA = chunk[kEntryBytesAOffset];
    m.entryBytesB = chunk[kEntryBytesBOffset];
    m.entryOrder = chunk[kEntryOrderOffset];
    m.headerByte26 = chunk[kHeaderByteOffset];
    const size_t list = OffsetListStart(type, inkCount);
    // Refusing counts without a list also bounds the loop below to the eight rows of inkOffsets.
    // Inks past inkCount keep their zero origin.
    if (list == 0 || !EngHasBytes(chunk, list, 4u * static_cast<size_t>(inkCount))) return kBadData;
    for (int k = 0; k < inkCount; ++k) {
        m.inkOffsets[k][0] = ReadS16(&chunk[list + 4u * k]);
        m.inkOffsets[k][1] = ReadS16(&chunk[list + 4u * k + 2]);
    }
    // The position arithmetic masks with width x height - 1 and height - 2.
    if (!IsPowerOfTwo(m.width) || !IsPowerOfTwo(m.height) || m.height < 2) return kBadData;
    return 0;
}

// The chunk is already in block order and carries its own wrap entries, so the count includes
// them: a 16 x 16 matrix needs 258 entries, or 516 bytes.
int ReadBlockOrderEntries(std::span<const uint8_t> chunk, size_t headerLength, ThresholdMatrix& m)
{
    if (m.entryBytesA + m.entryBytesB != 2) return kBadData;
    const size_t count = size_t(m.width) * size_t(m.height) + 2;
    if (!EngHasBytes(chunk, headerLength, 2 * count)) return kBadData;
    const uint8_t* p = chunk.data() + headerLength;
    for (size_t i = 0; i < count; ++i) m.entries[i] = ReadS16(p + 2 * i);
    return 0;
}

// Moves each entry to its block index while walking the chunk row by row. With width 16, column 3
// of row 5 goes to 16 x 4 + 2 x 3 + 1 = 71.
int ReadRowOrderEntries(std::span<const uint8_t> chunk, size_t headerLength, ThresholdMatrix& m)
{
    const int entryWidth = m.entryBytesA + m.entryBytesB;
    if (entryWidth != 2) return kBadData;
    const size_t count = size_t(m.width) * size_t(m.height);
    if (!EngHasBytes(chunk, headerLength, 2 * count)) return kBadData;
    const uint8_t* p = chunk.data() + headerLength;
    for (int32_t y = 0; y < m.height; ++y) {
        for (int32_t x = 0; x < m.width; ++x, p += 2) {
            const int32_t v = HtReadMatrixEntry(p, entryWidth);
            // One test catches both a negative threshold and the -1 that HtReadMatrixEntry gives
            // for an unsupported width.
            if (v < 0) return kBadData;
            m.entries[HtMatrixBlockIndex(m.width, x, y)] = static_cast<int16_t>(v);
        }
    }
    // A 2x2 block that starts in the last column of the last row pair reads two entries past the
    // matrix. These copies of the first two make that read wrap round without a test.
    m.entries[count] = m.entries[0];
    m.entries[count + 1] = m.entries[1];
    return 0;
}

// The slot holds the block and m.entries merely points into it, so the matrix is usable only as
// long as the slot keeps its data.
int AllocEntries(BufferSlot& slot, size_t bytes, ThresholdMatrix& m)
{
    if (const int status = EngAllocSlot(slot, bytes, 1)) return status;
    m.entries = static_cast<int16_t*>(slot.data);
    return 0;
}

int ReadTagged(std::span<const uint8_t> chunk, int inkCount, ThresholdMatrix& m, BufferSlot& slot)
{
    size_t headerLength = 0;
    if (const int status = ReadTaggedHeader(chunk, inkCount, m, headerLength)) return status;
    const size_t count = size_t(m.width) * size_t(m.height);
    // The entries must be in the chunk before a block is taken for them.
    const bool blockOrder = m.entryOrder == 1;
    if (m.entryBytesA + m.entryBytesB != 2 || !EngHasBytes(chunk, headerLength, 2 * (count + (blockOrder ? 2 : 0))))
        return kBadData;
    // The extra 4 bytes hold the two wrap entries, which the row-order form does not carry in the
    // chunk.
    if (const int status = AllocEntries(slot, 2 * count + 4, m)) return status;
    return blockOrder ? ReadBlockOrderEntries(chunk, headerLength, m) : ReadRowOrderEntries(chunk, headerLength, m);
}

int Read0123(std::span<const uint8_t> chunk, int inkCount, ThresholdMatrix& m, BufferSlot& slot)
{
    if (chunk.size() < 4 || std::memcmp(chunk.data(), "0123", 4) != 0) return kBadMatrixTag;
    if (!EngHasBytes(chunk, k0123CountOffset, 4)) return kBadData;
    const uint32_t count = EngReadLE32(&chunk[k0123CountOffset]);
    // Only a count above the larger form gets the size status. A smaller count that matches
    // neither form passes here and is refused by HtSetMatrixGeometry as bad data.
    if (count > kMatrix0123Count512) return kBadMatrixSize;
    if (const int status = HtSetMatrixGeometry(m, chunk, inkCount)) return status;
    if (!EngHasBytes(chunk, k0123EntriesOffset, 2 * size_t{count})) return kBadData;
    if (const int status = AllocEntries(slot, k0123EntryBytes, m)) return status;
    const uint8_t* p = chunk.data() + k0123EntriesOffset;
    for (uint32_t i = 0; i < count; ++i) m.entries[i] = ReadS16(p + 2 * i);
    return 0;
}

}  // namespace

// The length test comes first because it covers every fixed field read later. An ink count such as
// 5 can pass here and is refused once ReadTaggedHeader looks for its list.
int HtCheckMatrixChunk(std::span<const uint8_t> chunk, int inkCount)
{
    if (chunk.size() < kTaggedHeaderBytes) return kBadData;
    if (EngReadLE32(&chunk[kTagOffset]) != kMatrixTag || chunk[kVersionOffset] != 3) return kBadData;
    const int type = chunk[kTypeOffset];
    if (type == 1) return inkCount != 8 ? 0 : kBadData;
    if (type == 2) return chunk[kEntryOrderOffset] == 0 ? 0 : kBadData;
    return kBadData;
}

int32_t HtReadMatrixEntry(const uint8_t* bytes, int entryWidth) { return entryWidth == 2 ? ReadS16(bytes) : -1; }

int HtSetMatrixGeometry(ThresholdMatrix& m, std::span<const uint8_t> chunk, int inkCount)
{
    if (!EngHasBytes(chunk, k0123CountOffset, 4)) return kBadData;
    const uint32_t count = EngReadLE32(&chunk[k0123CountOffset]);
    int32_t width = 0;
    if (count == kMatrix0123Count256)
        width = 256;
    else if (count == kMatrix0123Count512)
        width = 512;
    else
        return kBadData;
    if (inkCount != 4 && inkCount != 6 && inkCount != 7) return kBadData;
    // Six inks use the seven-ink list, so a seventh origin is filled in too.
    const int32_t listCount = inkCount == 4 ? 4 : 7;
    m.width = width;
    m.height = 256;
    m.entryBytesA = 2;
    m.entryBytesB = 0;
    m.headerByte26 = 3;
    m.entryOrder = 0;
    for (const auto& fixed : kFixed0123Offsets) {
        if (fixed.width != width || fixed.count != listCount) continue;
        for (int k = 0; k < listCount; ++k) {
            m.inkOffsets[k][0] = fixed.xy[k][0];
            m.inkOffsets[k][1] = fixed.xy[k][1];
        }
    }
    return 0;
}

// After a nonzero status the geometry may be partly filled. A negative row-order entry is found
// only once the slot already holds its block.
int HtReadMatrixChunkInto(std::span<const uint8_t> chunk, int inkCount, ThresholdMatrix& matrix, BufferSlot& slot)
{
    matrix = ThresholdMatrix{};
    // A tagged chunk that fails the check also lands here, so unless it begins with "0123" the
    // caller sees the tag status rather than bad data.
    if (HtCheckMatrixChunk(chunk, inkCount) != 0) return Read0123(chunk, inkCount, matrix, slot);
    return ReadTagged(chunk, inkCount, matrix, slot);
}

int32_t HtMatrixPosition(int32_t column, int32_t line, int32_t width, int32_t height, int32_t xOffset, int32_t yOffset)
{
    const int64_t x = int64_t{column} + xOffset;
    // Floor division: one matrix width to the left moves two rows up, as the
    // linear block order does.
    int64_t across = x / width;
    int64_t within = x % width;
    // C++ division truncates toward zero, so x = -1 with width 256 gives across 0 and within -1.
    // The correction makes them -1 and 255.
    if (within < 0) {
        within += width;
        across -= 1;
    }
    const int64_t y = int64_t{line} + yOffset + 2 * across;
    // height is a power of two, so the mask also wraps negative rows.
    const int64_t row = y & (height - 2);
    // The largest result is width x height - 2, so a four-entry read ends exactly on the second
    // wrap entry.
    return static_cast<int32_t>(width * row + 2 * within);
}

// Positions start one block early because HtAdvanceMatrixPositions adds 4 before masking: advance
// first, then read. A first block at entry 0 is therefore stored as -4.
void HtMatrixStartPositions(int32_t positions[8], const ThresholdMatrix& m, int32_t column, int32_t line)
{
    for (int k = 0; k < 8; ++k)
        positions[k] = HtMatrixPosition(column, line, m.width, m.height, m.inkOffsets[k][0], m.inkOffsets[k][1]) - 4;
}

// ---------------------------------------------------------------------------
// Writers

std::vector<int16_t> HtMatrixToBlockOrder(int width, int height, std::span<const int16_t> rowOrder)
{
    const size_t count = size_t(width) * size_t(height);
    std::vector<int16_t> out;
    out.reserve(count + 2);
    // Inverse of HtMatrixBlockIndex: with width 16, entry 71 lies in pair 2 at remainder 7, giving
    // row 5 and column 3. The last two passes map back to entries 0 and 1 for the wrap. The height
    // must be even, or the last pair would index past rowOrder.
    for (size_t i = 0; i < count + 2; ++i) {
        // Entry i of the block order: its row pair, column and row within the pair.
        const size_t j = i < count ? i : i - count;
        const size_t pairWidth = 2 * size_t(width);
        const size_t y = 2 * (j / pairWidth) + j % 2;
        const size_t x = (j % pairWidth) / 2;
        out.push_back(j < count ? rowOrder[y * size_t(width) + x] : int16_t{0});
    }
    return out;
}

namespace {

void AppendLE16(std::vector<uint8_t>& out, int16_t v)
{
    const auto u = static_cast<uint16_t>(v);
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
}

}  // namespace

std::vector<uint8_t> HtWriteMatrixChunk(const MatrixChunkSpec& layout)
{
    const size_t headerLength = layout.type == 1 ? kType1HeaderLength : kType2HeaderLength;
    // Sized for the longer header and zero filled, then cut to headerLength on output, so fields
    // not set here are written as zero.
    std::array<uint8_t, kType2HeaderLength> h{};
    EngWriteLE32(&h[kTagOffset], kMatrixTag);
    h[kVersionOffset] = 3;
    h[kTypeOffset] = static_cast<uint8_t>(layout.type);
    EngWriteLE16(&h[kHeaderLengthOffset], static_cast<uint16_t>(headerLength));
    EngWriteLE16(&h[kWidthOffset], static_cast<uint16_t>(layout.width));
    EngWriteLE16(&h[kHeightOffset], static_cast<uint16_t>(layout.height));
    h[kEntryBytesAOffset] = static_cast<uint8_t>(layout.entryBytesA);
    h[kEntryBytesBOffset] = static_cast<uint8_t>(layout.entryBytesB);
    h[kEntryOrderOffset] = static_cast<uint8_t>(layout.entryOrder);
    h[kHeaderByteOffset] = static_cast<uint8_t>(layout.headerByte26);
    auto writeList = [&](int inkCount, const int16_t(*xy)[2]) {
        const size_t start = OffsetListStart(layout.type, inkCount);
        // Without this, the type 1 list for 8 inks would overwrite the start of the header. Its
        // offsets are dropped instead.
        if (start == 0) return;
        for (int k = 0; k < inkCount; ++k) {
            EngWriteLE16(&h[start + 4u * k], static_cast<uint16_t>(xy[k][0]));
            EngWriteLE16(&h[start + 4u * k + 2], static_cast<uint16_t>(xy[k][1]));
        }
    };
    writeList(4, layout.offsets4);
    writeList(6, layout.offsets6);
    writeList(7, layout.offsets7);
    writeList(8, layout.offsets8);
    std::vector<uint8_t> out(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(headerLength));
    // Values go out in the order given, so they must already match entryOrder, including the wrap
    // entries when it is 1.
    for (int16_t v : layout.values) AppendLE16(out, v);
    return out;
}

std::vector<uint8_t> HtWriteMatrix0123(int width, std::span<const int16_t> rowOrder)
{
    const std::vector<int16_t> block = HtMatrixToBlockOrder(width, 256, rowOrder);
    std::array<uint8_t, k0123EntriesOffset> h{};
    std::memcpy(h.data(), "0123", 4);
    // The count includes the wrap entries, 65538 for width 256, and the reader recognises the
    // width by that exact number.
    EngWriteLE32(&h[k0123CountOffset], static_cast<uint32_t>(block.size()));
    std::vector<uint8_t> out(h.begin(), h.end());
    for (int16_t v : block) AppendLE16(out, v);
    return out;
}
