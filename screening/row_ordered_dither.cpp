/*
 * Turns rows of four-byte pixels into four planes of two-bit dot codes. HtRowLoadStep10 must run
 * first, one call per chunk: an id list, the grid positions, the matrix, then the dot table, each
 * step naming the chunk the next one takes. Those steps fill the work block, which
 * HtRowDitherTables hands out as typed views. HtRowOutput10 then checks a band and runs DitherLine
 * on one or two rows: PixelReader supplies colours, a re-gridded table turns them into four
 * amounts, and DotCode compares each amount's thresholds with a matrix entry.
 */
#include "screening/row_ordered_dither.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/dot_tables.h"
#include "engine/engine_status.h"
#include "screening/row_dot_tables.h"
#include "screening/screen_lut.h"

using namespace eng_status;

namespace {

constexpr int kSlotGridLut0 = 1;
constexpr int kSlotGridLut1 = 2;
constexpr size_t kGridLutBytes = size_t(kRowGridNodes) * kRowGridNodes * kRowGridNodes * 4;
constexpr size_t kGridChunkBytes = 2 + kRowGridNodes;
constexpr uint8_t kTagFirstTable = 85;
constexpr uint8_t kScreenIdTag[4] = {0xFB, 0x69, 0xF7, 0xDC};

// Parts of the work block.
constexpr size_t kDitherAt = 0;
// Each part starts where the one before it ends: 256 four-byte words, 256 more, then 256 byte
// pairs (2048 + 512 = 2560). The slot sizes set in HtRowLoadStep10 repeat these lengths and must
// change with them.
constexpr size_t kDotAt = 1024;
constexpr size_t kToneAt = 2048;
constexpr size_t kRowTableAt = 2560;

// Resamples source onto the 32-node grid in the slot's memory and makes copy describe the result.
// The two must be different objects, because copy's node positions are overwritten before
// HtResampleTable reads those of source.
int PrepareOne(BufferSlot& slot, const TableDescriptor& source, TableDescriptor& copy, const uint8_t* positions)
{
    if (source.lut == nullptr) return kBadFirstArg;
    if (const int s = EngAllocSlot(slot, kGridLutBytes, 0)) return s;
    copy = source;
    for (int a = 0; a < 3; ++a) {
        copy.gridSize[a] = kRowGridNodes;
        std::memcpy(copy.nodePositions[a], positions, kRowGridNodes);
    }
    copy.gridSize[3] = 1;
    copy.lut = static_cast<uint8_t*>(slot.data);
    return HtResampleTable(source, copy);
}

struct Pixel {
    uint32_t c[3];
    int table;
};

// One output pixel's channels from the input at output index i.
class PixelReader {
public:
    // Code -1 merges two input pixels into one output pixel. A code of 0 or more serves each input
    // pixel code + 1 times, so 2 gives three equal output pixels; other negative codes serve it
    // once.
    PixelReader(const uint8_t* pixels, const uint8_t* tags, int32_t replicationCode)
        : pixels_(pixels), tags_(tags), rep_(replicationCode >= 0 ? replicationCode + 1 : 1),
          pairs_(replicationCode == -1)
    {}
    Pixel Next()
    {
        Pixel p{};
        if (pairs_) {
            const uint8_t* a = pixels_;
            const uint8_t* b = pixels_ + 4;
            pixels_ += 8;
            const uint32_t sumA = uint32_t{a[1]} + a[2] + a[3];
            const uint32_t sumB = uint32_t{b[1]} + b[2] + b[3];
            // A black pixel next to a different one keeps the pair black.
            const bool black = (sumA == 0 || sumB == 0) && sumA != sumB;
            // Adding 1 before the shift rounds halves up: 10 and 13 give 12. Byte 0 of a pixel
            // takes no part in its colour.
            for (int k = 0; k < 3; ++k) p.c[k] = black ? 0u : (uint32_t{a[k + 1]} + b[k + 1] + 1) >> 1;
            p.table = 0;
            return p;
        }
        for (int k = 0; k < 3; ++k) p.c[k] = pixels_[k + 1];
        // Without a tag row every pixel uses the first table. Merged pairs do so too, as their
        // branch returns before reading a tag.
        p.table = tags_ == nullptr || *tags_ == kTagFirstTable ? 0 : 1;
        // Pixel and tag move on together, and only after the last repeat, so a tag stays with its
        // own input pixel.
        if (++served_ == rep_) {
            served_ = 0;
            pixels_ += 4;
            if (tags_ != nullptr) ++tags_;
        }
        return p;
    }

private:
    const uint8_t* pixels_;
    const uint8_t* tags_;
    int32_t rep_;
    int32_t served_ = 0;
    bool pairs_;
};

// The thresholds are cumulative (T3 <= T2 <= T1), so the first match from the top gives the code.
// With T3 = 100, T2 = 300 and T1 = 600, x = 250 gives 2 and x = 600 gives 0.
inline uint32_t DotCode(uint32_t x, uint32_t dither, uint32_t dot)
{
    const uint32_t t3 = dither & 0xFFFFu, t2 = dither >> 16;
    return x < t3 ? 3u : x < t2 ? 2u : x < dot ? 1u : 0u;
}

void DitherLine(RowDiffusionEngine& e, const uint8_t* pixels, const uint8_t* tags, uint8_t* out, int32_t stride,
                int32_t phase, int32_t width, int32_t start, int32_t line)
{
    const RowDitherTables t = HtRowDitherTables(e);
    const int32_t w = e.matrixWidth;
    // The second addition keeps the row in range for negative lines: with height 64, line -1 gives
    // row 63.
    const int32_t row = ((line % e.matrixHeight) + e.matrixHeight) % e.matrixHeight;
    const uint32_t* m = HtRowMatrixEntries(e) + int64_t{row} * w;
    // Wrapping columns with a mask works only if the matrix width is a power of two.
    const uint32_t mask = static_cast<uint32_t>(w - 1);
    const uint32_t n = static_cast<uint32_t>(e.matrixEntries - 1);
    const uint8_t* luts[2] = {e.tables[0].lut, e.tables[1].lut};

    uint8_t* planes[4];
    uint32_t acc[4];
    // Keeps the pixels already stored ahead of the band in its first byte: phase 1 gives 0xC0, the
    // top pixel, and phase 3 gives 0xFC.
    const uint32_t keep = phase == 0 ? 0u : (0xFFu << (8 - 2 * phase)) & 0xFFu;
    for (int k = 0; k < 4; ++k) {
        planes[k] = out + int64_t{k} * stride;
        acc[k] = planes[k][0] & keep;
    }
    int32_t pos = phase;
    PixelReader reader(pixels, tags, e.params.replicationCode);
    bool havePrevious = false;
    uint32_t prevNode[3] = {0, 0, 0};
    uint32_t prevAmount[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < width; ++i) {
        const Pixel p = reader.Next();
        // The column counts from the start of the line, not of the band, so the matrix pattern
        // runs on unbroken across neighbouring bands.
        const uint32_t x = static_cast<uint32_t>(start + i);
        const uint32_t h = m[x & mask];
        const uint32_t g = m[(x + 48u) & mask];
        uint32_t codes[4] = {0, 0, 0, 0};
        // Only pure white (3 x 255) skips the lookup and leaves all four codes 0. It also leaves
        // the previous amounts alone, so the next coloured pixel is compared with the last
        // coloured one.
        if (p.c[0] + p.c[1] + p.c[2] != 765) {
            uint32_t node[3];
            for (int k = 0; k < 3; ++k) {
                const uint8_t* tone = t.toneIndex[p.c[k]];
                // Dithers between two grid nodes instead of interpolating. Bit 0 of the entry is
                // left out here because it decides the rounding of the average below.
                const uint32_t up = (h & ~1u) >= tone[1] ? 1u : 0u;
                node[k] = std::min<uint32_t>(tone[0] + up, kRowGridNodes - 1);
            }
            const uint8_t* a = luts[p.table] + 4 * (1024u * node[0] + 32u * node[1] + node[2]);
            uint32_t amount[4] = {a[0], a[1], a[2], a[3]};
            // Amounts are averaged with those of the previous coloured pixel only while every axis
            // is within one node of it. This evens out the node dither above, while larger colour
            // steps stay sharp.
            bool near = havePrevious;
            for (int k = 0; k < 3 && near; ++k)
                near = (node[k] > prevNode[k] ? node[k] - prevNode[k] : prevNode[k] - node[k]) <= 1;
            if (near) {
                // The matrix entry's low bit chooses the rounding: 10 and 13 average to 12 on an
                // even entry and to 11 on an odd one.
                const uint32_t q = (h & 1u) == 0 ? 1u : 0u;
                for (int k = 0; k < 4; ++k) amount[k] = (amount[k] + prevAmount[k] + q) >> 1;
            }
            std::copy(node, node + 3, prevNode);
            // The averaged amounts are stored, not the looked-up ones, so a run of similar pixels
            // forms a running average.
            std::copy(amount, amount + 4, prevAmount);
            havePrevious = true;
            // Channels 0 and 1 read the same entry from opposite ends, as do 3 and 2 with the
            // entry 48 columns on, so light amounts of a pair put their dots in different places.
            // Entries must not exceed matrixEntries - 1, or the unsigned subtraction wraps.
            const uint32_t xs[4] = {h, n - h, n - g, g};
            for (int k = 0; k < 4; ++k)
                codes[k] = DotCode(xs[k], t.ditherThresholds[amount[k]], t.dotThresholds[amount[k]]);
        }
        // The leftmost pixel of a byte takes its top two bits.
        const int shift = 6 - 2 * pos;
        for (int k = 0; k < 4; ++k) acc[k] |= codes[k] << shift;
        if (++pos == 4) {
            for (int k = 0; k < 4; ++k) {
                *planes[k]++ = static_cast<uint8_t>(acc[k]);
                acc[k] = 0;
            }
            pos = 0;
        }
    }
    // Writes the last, partly filled byte; its bits after the band become 0.
    if (pos != 0)
        for (int k = 0; k < 4; ++k) *planes[k] = static_cast<uint8_t>(acc[k]);
}

}  // namespace

// The views point into the work slot, so they can be used only once step 3 of HtRowLoadStep10 has
// allocated it.
RowDitherTables HtRowDitherTables(RowDiffusionEngine& engine)
{
    auto* base = static_cast<uint8_t*>(engine.slots[kRowSlotWork].data);
    return {reinterpret_cast<uint32_t*>(base + kDitherAt), reinterpret_cast<uint32_t*>(base + kDotAt),
            reinterpret_cast<uint8_t(*)[2]>(base + kToneAt), reinterpret_cast<int16_t(*)[3]>(base + kRowTableAt)};
}

// The chunk holds a 16-bit little-endian node count, which must be 32, and then one position byte
// per node, used for all three axes.
int HtRowPrepareGrid(RowDiffusionEngine& engine, std::span<const uint8_t> chunk)
{
    if (!EngHasBytes(chunk, 0, 2)) return kBadData;
    for (int i = 0; i < engine.tableCount; ++i)
        if (engine.tables[i].lut == nullptr) return kBadFirstArg;
    if (EngReadLE16(chunk.data()) != kRowGridNodes) return kBadSecondArg;
    if (!EngHasBytes(chunk, 0, kGridChunkBytes)) return kBadData;
    const uint8_t* positions = chunk.data() + 2;
    // Copies of both descriptors are taken first because PrepareOne writes its result into
    // engine.tables.
    const TableDescriptor sources[2] = {engine.tables[0], engine.tables[1]};
    if (const int s = PrepareOne(engine.slots[kSlotGridLut0], sources[0], engine.tables[0], positions)) return s;
    if (engine.tableCount == 1) {
        // With a single table both descriptors share one LUT, so a pixel tagged for the second
        // table still finds valid data.
        engine.tables[1] = engine.tables[0];
        return kOk;
    }
    return PrepareOne(engine.slots[kSlotGridLut1], sources[1], engine.tables[1], positions);
}

// A positive id in the descriptor wins. Otherwise the screen record is read: kind 1 holds the id
// at byte 6, kind 2 holds it at byte 16 behind a four-byte tag, and a short record or other kind
// is refused.
int HtRowNextRequest10(const TableDescriptor& table, int32_t* request)
{
    if (table.interiorDotTableId > 0) {
        *request = table.interiorDotTableId;
        return kOk;
    }
    const uint8_t* r = table.screenIdRecord;
    const std::span<const uint8_t> record(r, r != nullptr ? table.screenIdSize : 0u);
    if (r == nullptr || !EngHasBytes(record, 0, 8) || EngReadLE32(r) < 4) return kBadData;
    switch (static_cast<int16_t>(EngReadLE16(r + 4))) {
    case 1: *request = EngReadLE16(r + 6); return kOk;
    case 2:
        if (!EngHasBytes(record, 0, 18) || std::memcmp(r + 8, kScreenIdTag, 4) != 0) return kBadData;
        *request = static_cast<int16_t>(EngReadLE16(r + 16));
        return kOk;
    default: return kBadData;
    }
}

// Gives each level the node at or below it and the threshold for moving up one node. With nodes at
// 0 and 8, level 2 gets node 0 and 6 * 255 / 8 = 191, so DitherLine moves up where the matrix
// entry, less its low bit, is at least 191.
int HtRowToneIndex(const uint8_t* p, uint8_t (*toneIndex)[2])
{
    // Ends at 0 and 255 and strictly rising positions ensure that all 256 levels are filled and
    // that hi - lo is never 0.
    if (p[0] != 0 || p[kRowGridNodes - 1] != 255) return kBadData;
    for (int k = 1; k < kRowGridNodes; ++k)
        if (p[k] <= p[k - 1]) return kBadData;
    toneIndex[0][0] = 0;
    toneIndex[0][1] = 255;
    for (int k = 1; k < kRowGridNodes; ++k) {
        const int lo = p[k - 1], hi = p[k];
        for (int i = lo + 1; i < hi; ++i) {
            toneIndex[i][0] = static_cast<uint8_t>(k - 1);
            toneIndex[i][1] = static_cast<uint8_t>((hi - i) * 255 / (hi - lo));
        }
        toneIndex[hi][0] = static_cast<uint8_t>(k);
        toneIndex[hi][1] = 255;
    }
    return kOk;
}

// Loads nothing: it only ends step 3 with an error for other horizontal resolutions.
int HtRowBuiltinCurve10(int32_t resolutionX) { return resolutionX == 360 || resolutionX == 720 ? kOk : kBadData; }

// Scales levels to counts of matrix entries, rounding down: with 16384 entries, level 128 gives
// 8224. Level 255 gives the full count, which exceeds every valid entry, so it prints everywhere.
void HtRowLinearRamp(int32_t* levelRamp, int32_t entries)
{
    for (int i = 0; i < kRowLevels; ++i) levelRamp[i] = static_cast<int32_t>(int64_t{i} * entries / 255);
}

// Type -1 is a bare table of 256 rows of three bytes; the other types accepted start with a
// 32-byte header giving columns, levels and value size. Both end up as 256 rows of three values
// from 0 to 255.
int HtRowReadDotTable10(std::span<const uint8_t> chunk, int16_t (*rowDotTable)[3])
{
    const int type = HtRowDotTableType(chunk);
    int columns = 3, levels = 256, bits = 8, extra = 0;
    size_t data = 0;
    if (type != -1) {
        if (!EngHasBytes(chunk, 0, 32)) return kBadDotTableLayout;
        const uint8_t* p = chunk.data();
        data = 32;
        levels = EngReadLE16(p + 18);
        switch (type) {
        case 0: columns = EngReadLE16(p + 16); break;
        case 2:
            columns = p[16];
            bits = 8 * p[20];
            break;
        case 3:
            columns = EngReadLE16(p + 16);
            bits = EngReadLE16(p + 20);
            extra = EngReadLE16(p + 22);
            if (EngReadLE16(p + 24) != 0) return kBadDotTableDepth;
            break;
        default: return kBadDotTableLayout;
        }
    }
    if (columns != 3 || (bits != 8 && bits != 16)) return kBadDotTableLayout;
    if (levels != 256 && levels != 512) return kBadDotTableDepth;
    if (extra > 15) return kBadDotTableDepth;
    const size_t bytes = size_t(bits / 8);
    if (!EngHasBytes(chunk, data, bytes * 3 * size_t(levels))) return kBadDotTableLayout;
    const uint8_t* p = chunk.data() + data;
    for (int k = 0; k < kRowLevels; ++k) {
        // 512 levels keep the even ones and the very last.
        const size_t level = levels == 256 ? size_t(k) : k == 255 ? 511u : 2u * size_t(k);
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = 3 * level + c;
            // Drops the low bits the header declares as extra: 0x0A50 with 4 extra bits gives 165.
            const uint32_t v = (bytes == 1 ? uint32_t{p[at]} : uint32_t{EngReadLE16(p + 2 * at)}) >> extra;
            // The values index the level ramp.
            if (v > 255) return kBadDotTableDepth;
            rowDotTable[k][c] = static_cast<int16_t>(v);
        }
    }
    return kOk;
}

// Adds up the ramp values of the third, second and first columns, so each code covers its own
// share of the range. Shares of 100, 200 and 300 give T3 = 100, T2 = 300 and T1 = 600.
int HtRowCumulativeThresholds(const int32_t* ramp, const int16_t (*table)[3], uint32_t* dither, uint32_t* dot)
{
    for (int a = 0; a < kRowLevels; ++a) {
        const int64_t t3 = ramp[table[a][2]];
        const int64_t t2 = t3 + ramp[table[a][1]];
        const int64_t t1 = t2 + ramp[table[a][0]];
        // T2 must fit the upper 16 bits of the packed word.
        if (t2 > 65535 || t1 > 65535) return kBadData;
        dither[a] = static_cast<uint32_t>(t3 + 65536 * t2);
        dot[a] = static_cast<uint32_t>(t1);
    }
    return kOk;
}

void HtRowMergeEdgeBytes(uint8_t* row0, uint8_t* row1, int32_t phase, int32_t width)
{
    // Counts every byte the band touches, including partial ones: phase 3 with width 2 spans two
    // bytes.
    const int32_t bytes = (phase + width + 3) / 4;
    for (int32_t i = 0; i < bytes; ++i) {
        // The OR works on bits, not on dot sizes: codes 1 and 2 in the same place become 3 in both
        // rows.
        const uint8_t v = static_cast<uint8_t>(row0[i] | row1[i]);
        row0[i] = v;
        row1[i] = v;
    }
}

int HtRowLoadStep10(RowDiffusionEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    const EngineParams& p = engine.params;
    // The step advances before any work, so a failed step is not repeated by the next call.
    ++engine.setupStep;
    switch (engine.setupStep) {
    case 1:
        if (const int s = HtReadIdList(chunk, engine.idList)) return s;
        *nextRequest = engine.idList[0];
        return kOk;
    case 2:
        if (const int s = HtSelectMatrixId(engine.idList, p.resolutionX, p.resolutionY, nextRequest)) return s;
        return HtRowPrepareGrid(engine, chunk);
    case 3: {
        if (const int s = HtRowNextRequest10(engine.tables[0], nextRequest)) return s;
        // The matrix has to be read before step 4, which puts the level ramp in that block's spare
        // bytes and scales it by the entry count.
        if (const int s = HtRowReadMatrix(engine, chunk)) return s;
        if (const int s = EngAllocSlot(engine.slots[kRowSlotWork], kRowWorkBytes, 1)) return s;
        auto* base = static_cast<uint8_t*>(engine.slots[kRowSlotWork].data);
        (void)HtSetBufferSlot(engine.slots[kRowSlotWork + 1], base + kDitherAt, nullptr, 1024);
        (void)HtSetBufferSlot(engine.slots[kRowSlotWork + 2], base + kDotAt, nullptr, 1024);
        (void)HtSetBufferSlot(engine.slots[kRowSlotWork + 3], base + kToneAt, nullptr, 512);
        // Uses the positions step 2 stored in the first table, and is also where their order and
        // end values are checked.
        if (const int s = HtRowToneIndex(engine.tables[0].nodePositions[0], HtRowDitherTables(engine).toneIndex))
            return s;
        return HtRowBuiltinCurve10(p.resolutionX);
    }
    case 4: {
        *nextRequest = -1;
        const RowDitherTables t = HtRowDitherTables(engine);
        HtRowLinearRamp(HtRowLevelRamp(engine), engine.matrixEntries);
        if (const int s = HtRowReadDotTable10(chunk, t.rowDotTable)) return s;
        if (const int s =
                HtRowCumulativeThresholds(HtRowLevelRamp(engine), t.rowDotTable, t.ditherThresholds, t.dotThresholds))
            return s;
        // Set only after all tables are complete; an error above leaves the flag as it was.
        engine.ready = 1;
        return kOk;
    }
    default: return kBadData;
    }
}

int HtRowOutput10(RowDiffusionEngine& engine, const uint8_t* const* inputRows, uint8_t* const* outputRows,
                  int32_t outputStride, int32_t pixelPhase, int32_t width, int32_t startColumn, int32_t rowsPerCall,
                  int32_t line, int32_t /*reserved1*/, int32_t /*reserved2*/)
{
    // The sum is taken in 64 bits so that a large start and width cannot wrap past the check.
    if (startColumn < 0 || width < 0 || int64_t{startColumn} + width > engine.params.lineWidth) return kBandPastLineEnd;
    const bool two = rowsPerCall == 2;
    if (inputRows == nullptr || outputRows == nullptr || inputRows[0] == nullptr || outputRows[0] == nullptr ||
        (two && (inputRows[1] == nullptr || outputRows[1] == nullptr)) || pixelPhase < 0 || pixelPhase > 3)
        return kBadParam;
    engine.lastLine = line;
    engine.lastEnd = startColumn + width;
    // Entries 2 and 3 of inputRows are the tag rows of the first and second line. Entry 2 is read
    // even for a single row, so the array must have it, though it may be null.
    DitherLine(engine, inputRows[0], inputRows[2], outputRows[0], outputStride, pixelPhase, width, startColumn, line);
    if (!two) return kOk;
    DitherLine(engine, inputRows[1], inputRows[3], outputRows[1], outputStride, pixelPhase, width, startColumn,
               line + 1);
    // Both rows must be finished before their third planes are merged.
    HtRowMergeEdgeBytes(outputRows[0] + int64_t{2} * outputStride, outputRows[1] + int64_t{2} * outputStride,
                        pixelPhase, width);
    return kOk;
}

// Writes the layout HtRowPrepareGrid reads; that function accepts only 32 positions.
std::vector<uint8_t> HtRowWriteGridChunk(std::span<const uint8_t> positions)
{
    std::vector<uint8_t> out(2 + positions.size());
    EngWriteLE16(out.data(), static_cast<uint16_t>(positions.size()));
    std::copy(positions.begin(), positions.end(), out.begin() + 2);
    return out;
}
