/*
 * Turns a sequence of data chunks into the tables and buffers that band calls read, one chunk per
 * call. MonoHalftoneLoadStep is the entry point: loadState selects the step, and the step answers
 * with the id of the chunk it needs next, or -1 when done. The dot tables come first, then the
 * matrix step, which also allocates the rows and seeds the generator; the set-up ends there unless
 * rankFlag is 1. With that flag, the head layout gives each ink position its ranks, and the dot
 * curves use those ranks to rebuild the interior level tables from the source tables kept by the
 * first step. The writer at the end produces the head layout bytes that the reader here accepts.
 */
#include "mono/mono_halftone_setup.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_status.h"
#include "screening/band_setup.h"

namespace {

using eng_status::kBadData;

// The values follow the order in which the chunks arrive. The set-up can complete after the matrix
// step, which leaves loadState at kStateHeadLayout, or after the curve step, which leaves it at
// kStateDotCurves.
constexpr int32_t kStateDotTables = 0;
constexpr int32_t kStateMatrix = 1;
constexpr int32_t kStateHeadLayout = 2;
constexpr int32_t kStateDotCurves = 3;

// A little-endian word at this offset tells whether one table serves all inks or the chunk carries
// a table per ink.
constexpr size_t kDotTableTypeOffset = 8;
constexpr uint32_t kDotTableSingle = 3;
constexpr uint32_t kDotTablePerInk = 4;

// The generator's key.
constexpr uint32_t kSeedKey[4] = {0x123, 0x234, 0x345, 0x456};

// ---------------------------------------------------------------------------
// Diffusion thresholds: one breakpoint set per ratio code (and, for h = 2v,
// dot depth).

struct MonoBreakpoints {
    int32_t ratio;
    int32_t dotBits;  // 0: any
    std::span<const int32_t> x;
    std::span<const int32_t> y;
};

// Each x array pairs with the y array of the same suffix, entry by entry, so both must keep the
// same length. The x values rise from 0 to 255, the index range of the 256 thresholds, while y may
// fall: here it drops from 254 at x = 12 to 170 at x = 13.
constexpr int32_t kX0[] = {0, 1, 3, 6, 12, 13, 24, 35, 52, 53, 102, 125, 144, 160, 170, 190, 210, 255};
constexpr int32_t kY0[] = {89, 89, 148, 170, 254, 170, 238, 260, 260, 280, 330, 390, 410, 460, 510, 560, 550, 642};
constexpr int32_t kX1a[] = {0, 1, 2, 5, 8, 9, 14, 23, 40, 41, 48, 49, 102, 180, 255};
constexpr int32_t kY1a[] = {70, 80, 100, 183, 242, 150, 170, 190, 220, 280, 280, 290, 340, 550, 640};
constexpr int32_t kX1b[] = {0, 1, 2, 5, 8, 14, 23, 40, 41, 48, 49, 102, 180, 255};
constexpr int32_t kY1b[] = {70, 80, 100, 183, 242, 170, 190, 220, 280, 280, 290, 340, 550, 640};
constexpr int32_t kX2[] = {0,  5,  8,   9,   16,  17,  24,  28,  29,  38,  48,  49, 55,
                           70, 85, 100, 120, 135, 150, 165, 180, 200, 220, 230, 255};
constexpr int32_t kY2[] = {48,  127, 171, 204, 302, 208, 236, 241, 243, 271, 277, 294, 287,
                           294, 327, 341, 382, 402, 430, 482, 546, 549, 586, 605, 645};
constexpr int32_t kX3[] = {0,  5,  6,  10, 11,  16,  17,  24,  25,  29,  35, 45,
                           50, 55, 70, 85, 102, 125, 145, 160, 180, 200, 255};
constexpr int32_t kY3[] = {120, 195, 255, 292, 169, 201, 213, 237, 241, 250, 269, 295,
                           293, 286, 297, 324, 342, 390, 415, 463, 547, 550, 650};

// The first entry that fits is used. Ratio code 1 has one set per dot depth, which differ only in
// the point (9, 150) that the one-bit set adds.
constexpr MonoBreakpoints kMonoBreakpoints[] = {
    {0, 0, kX0, kY0}, {1, 1, kX1a, kY1a}, {1, 2, kX1b, kY1b}, {2, 0, kX2, kY2}, {3, 0, kX3, kY3},
};

// ---------------------------------------------------------------------------
// Head layout chunk.

constexpr char kHeadLayoutTag[4] = {'H', 'L', '<', 'c'};
// Records start after a 12-byte header: the tag in bytes 0 to 3, a 16-bit value that must be 1 at
// byte 8 and the record count at byte 10. The reader ignores bytes 4 to 7.
constexpr size_t kHeadLayoutRecords = 12;
constexpr int kRecordDims = 0;
constexpr int kRecordStorageAxes = 1;
constexpr int kRecordCurveAxes = 2;
constexpr int kRecordInkOrder = 3;
constexpr int kRecordWeave = 4;
constexpr int kRecordEnd = 255;
constexpr int kMaxWeaveEntries = 6;

// A bounded cursor over one record's data.
struct RecordReader {
    // Each read checks the bytes left before it moves, so a failed read leaves the cursor where it
    // was and never passes the end of the record.
    const uint8_t* p;
    size_t left;

    bool Byte(int32_t& out)
    {
        if (left < 1) return false;
        out = *p++;
        --left;
        return true;
    }
    bool Int16(int32_t& out)
    {
        if (left < 2) return false;
        // The value is sign-extended, so 0x8000 and above come out negative and a caller has to
        // reject them itself.
        out = static_cast<int16_t>(EngReadLE16(p));
        p += 2;
        left -= 2;
        return true;
    }
    // A zero-terminated name inside the record.
    bool Name(const char*& name, size_t& length)
    {
        // The search stops at the end of the record, so a name without its terminator fails. The
        // returned length leaves out the zero, but the cursor moves past it.
        const void* end = std::memchr(p, 0, left);
        if (end == nullptr) return false;
        name = reinterpret_cast<const char*>(p);
        length = static_cast<size_t>(static_cast<const uint8_t*>(end) - p);
        p += length + 1;
        left -= length + 1;
        return true;
    }
};

bool SameName(const char* name, size_t length, const char (&stored)[kMonoNameChars])
{
    // strnlen bounds the scan, so a stored name may fill its whole array without a terminator.
    // Comparing the lengths first keeps a mere prefix from matching.
    return strnlen(stored, kMonoNameChars) == length && std::memcmp(name, stored, length) == 0;
}

int ReadThreeBytes(RecordReader& in, int32_t (&out)[3])
{
    for (int32_t& v : out)
        if (!in.Byte(v)) return kBadData;
    return 0;
}

int ReadInkOrder(RecordReader& in, MonoRankSettings& ranks)
{
    // The record holds a key byte, a zero-terminated name, a pair count, a byte that must be 1,
    // and then {value, position} pairs.
    int32_t key = 0;
    const char* name = nullptr;
    size_t length = 0;
    int32_t count = 0;
    int32_t one = 0;
    if (!in.Byte(key) || !in.Name(name, length) || !in.Byte(count) || !in.Byte(one) || one != 1) return kBadData;
    // A record for another ink set is skipped as a success with its pairs unread, so one table can
    // serve several ink sets. An empty name fits any name of the same type.
    if (key != ranks.inkSetType || (length != 0 && !SameName(name, length, ranks.inkSetName))) return 0;
    for (int32_t k = 0; k < count; ++k) {
        int32_t value = 0;
        int32_t position = 0;
        if (!in.Byte(value) || !in.Byte(position)) return kBadData;
        // Entries must be -1 before the table is read, as -1 marks a free position. A position
        // named twice therefore fails, even when the two pairs come from different matching
        // records.
        if (position >= kMonoInkPositions || ranks.inkOrder[position] != -1) return kBadData;
        ranks.inkOrder[position] = value;
    }
    return 0;
}

int ReadWeave(RecordReader& in, MonoRankSettings& ranks)
{
    int32_t count = 0;
    if (!in.Int16(count) || count < 0 || count > kMaxWeaveEntries) return kBadData;
    for (int32_t k = 0; k < count; ++k) {
        const char* name = nullptr;
        size_t length = 0;
        int32_t value = 0;
        if (!in.Name(name, length) || !in.Byte(value)) return kBadData;
        // The first entry whose name equals lacetName wins and later ones are not read. If none
        // matches, or the count is 0, the record fails.
        if (SameName(name, length, ranks.lacetName)) {
            // The weave index picks the first index of the rank table.
            if (value >= kMonoWeaveIndexes) return kBadData;
            ranks.weaveIndex = value;
            return 0;
        }
    }
    return kBadData;
}

int ReadRecord(int type, size_t length, RecordReader& in, MonoRankSettings& ranks)
{
    switch (type) {
    case kRecordDims: {
        int32_t one = 0;
        // Record lengths include the three bytes of length and type, so this one is 3 + 1 + 3 = 7
        // bytes and an axes record is 3 + 3 = 6.
        if (length != 7 || !in.Byte(one) || one != 1) return kBadData;
        return ReadThreeBytes(in, ranks.dims);
    }
    case kRecordStorageAxes: return length == 6 ? ReadThreeBytes(in, ranks.storageAxes) : kBadData;
    case kRecordCurveAxes: {
        // The axes are later used as write indexes into a three-entry array. They come from
        // unsigned bytes, so only the upper bound needs a test here.
        if (length != 6 || ReadThreeBytes(in, ranks.curveAxes) != 0) return kBadData;
        // Each names a position of the three-entry input vector.
        for (const int32_t axis : ranks.curveAxes)
            if (axis > 2) return kBadData;
        return 0;
    }
    case kRecordInkOrder: return ReadInkOrder(in, ranks);
    case kRecordWeave: return ReadWeave(in, ranks);
    default: return kBadData;
    }
}

// The table extent an axis code counts: 0 the weave index (dims[1]), 2 the
// ink position (dims[0]), 1 the component (dims[2]).
int32_t AxisExtent(const MonoRankSettings& ranks, int32_t code)
{
    return code == 0 ? ranks.dims[1] : code == 2 ? ranks.dims[0] : ranks.dims[2];
}

// ---------------------------------------------------------------------------

int LoadFromSingleTable(MonoHalftoneEngine& e, std::span<const uint8_t> chunk)
{
    int32_t weights[3] = {};
    // The chunk yields two tables: the first becomes the level tables, and the second is kept in
    // dotTables as the source from which the curve step rebuilds.
    if (const int status = EngReadDotTable3Screen(chunk, weights, e.dotScratch.table[0], e.dotScratch.table[1]))
        return status;
    for (int s = 0; s < kMonoInks; ++s) {
        // Expansion must come before accumulation, which works in place on the expanded levels.
        // Accumulating the same table twice would add the larger sizes in again.
        MonoExpandLevels(e.dotScratch.table[0], e.levelTables[s].tables[kDotTableInterior]);
        MonoAccumulateLevels(e.levelTables[s].tables[kDotTableInterior]);
        e.dotTables[s].tables[kDotTableInterior] = e.dotScratch.table[1];
        std::copy(weights, weights + 3, e.dotWeights[s]);
    }
    return 0;
}

int LoadFromPerInkTables(MonoHalftoneEngine& e, std::span<const uint8_t> chunk)
{
    if (const int status = EngReadInkDotTablesScreenMono(chunk, kDotTableInterior, e.dotWeights, e.dotTables,
                                                         e.format.inkSetType, e.band.dotTableFlag))
        return status;
    for (int s = 0; s < kMonoSlots; ++s) {
        MonoExpandLevels(e.dotTables[s].tables[kDotTableInterior], e.levelTables[s].tables[kDotTableInterior]);
        MonoAccumulateLevels(e.levelTables[s].tables[kDotTableInterior]);
    }
    return 0;
}

int StepDotTables(MonoHalftoneEngine& e, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    if (const int status = MonoLoadDotTables(e, chunk)) return status;
    *nextRequest = MonoMatrixChunkId(e.ratioCode);
    // An unknown ratio code gives -1, which the caller would take for a completed set-up, so it is
    // turned into a failure.
    return *nextRequest < 0 ? kBadData : 0;
}

int StepMatrix(MonoHalftoneEngine& e, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    // The row buffers depend on the line width and the thresholds on ratio code and dot depth, not
    // on the chunk. If the chunk or an allocation fails, the seeding and the resets below do not
    // run.
    if (const int status = MonoReadMatrixChunk(e, chunk)) return status;
    if (const int status = MonoAllocErrorRows(e)) return status;
    MonoBuildDiffusionThresholds(e.ratioCode, e.format.dotBits, e.diffusionThresholds);
    // The key is constant, so the generator starts from the same state after every set-up.
    MtInitByArrayMono(kSeedKey, 4, e.mt);
    MonoClearBandState(e);
    MonoResetRowBounds(e);
    *nextRequest = e.ranks.rankFlag == 1 ? kMonoHeadLayoutChunk : -1;
    return 0;
}

int StepHeadLayout(MonoHalftoneEngine& e, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    // The layout has to be read first, because reindexing needs its dimensions, storage axes and
    // weave index.
    if (const int status = MonoReadHeadLayoutTable(chunk, e.ranks)) return status;
    if (const int status = MonoReindexRanks(e.ranks)) return status;
    *nextRequest = e.ranks.curveChunkId;
    return 0;
}

// Rebuilds slot g's tables through the curve values of one ink.
int RebuildInk(MonoHalftoneEngine& e, int g)
{
    // The interior dot table is only read and the result goes to the edge dot table. The source
    // thus stays intact, and a second rebuild of the same slot starts from the original values.
    DotLevelTable& source = e.dotTables[g].tables[kDotTableInterior];
    DotLevelTable& rebuilt = e.dotTables[g].tables[kDotTableEdge];
    // The ramp fills both halves of weightSums: entries 0 to 511 are searched, and entries 512 to
    // 1023 are the targets, one per level.
    const std::span<int32_t, 1024> ramp(e.weightSums);
    if (const int status = EngBuildDotWeightRamp(e.dotWeights[g], e.curveValues, source, ramp)) return status;
    for (int j = 0; j < kDotLevels; ++j) {
        int32_t range[2] = {0, kDotLevels - 1};
        // Nine halvings take the span 0 to 511 down to neighbouring levels (511, 256, 128, and so
        // on to 1), between which the triple is interpolated. A target below the first sum ends at
        // {0, 0}, one at or above the last at {510, 511}.
        MonoBisectLevel(range, e.weightSums, e.weightSums[kDotLevels + j], 9);
        if (const int status = EngInterpDotTriple(range, ramp, e.weightSums[kDotLevels + j], source, rebuilt.level[j]))
            return status;
    }
    MonoExpandLevels(rebuilt, e.levelTables[g].tables[kDotTableInterior]);
    MonoAccumulateLevels(e.levelTables[g].tables[kDotTableInterior]);
    return 0;
}

// The rank table indexes the curve step uses: checked by the head layout
// step, and again here for a caller that goes on after that step failed.
bool RanksIndexable(const MonoRankSettings& ranks)
{
    if (ranks.dims[0] < 0 || ranks.dims[0] > kMonoInkPositions) return false;
    if (ranks.weaveIndex < 0 || ranks.weaveIndex >= kMonoWeaveIndexes) return false;
    for (const int32_t axis : ranks.curveAxes)
        if (axis < 0 || axis > 2) return false;
    return true;
}

int StepDotCurves(MonoHalftoneEngine& e, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    // Inks are rebuilt one after another, so a failure part way leaves the earlier ones already
    // rebuilt.
    if (const int status = EngReadDotCurveTable(chunk, e.curveTable)) return status;
    MonoRankSettings& ranks = e.ranks;
    if (!RanksIndexable(ranks)) return kBadData;
    for (int32_t i = 0; i < ranks.dims[0]; ++i) {
        // Every position below dims[0] needs an ink id from the layout. One still at -1 has no
        // channel slot and ends in a failure.
        const int32_t f = ranks.inkOrder[i];
        int32_t inputs[3] = {};
        // curveAxes says which input each component's rank feeds: with {2, 0, 1}, component 0 goes
        // to inputs[2], component 1 to inputs[0] and component 2 to inputs[1].
        for (int c = 0; c < kMonoComponents; ++c) inputs[ranks.curveAxes[c]] = ranks.rankTable[ranks.weaveIndex][i][c];
        if (const int status = EngMapDotCurves(e.curveTable, inputs, f)) return status;
        std::copy(e.curveTable.mapped, e.curveTable.mapped + 3, e.curveValues);
        // Different ids can share a slot, such as 4 and 8. If both are listed, the later one's
        // tables stand.
        const int g = MonoInkSlot(f);
        if (g < 0) return kBadData;
        if (e.format.dotBits == 1) {
            // One-bit dots use the third entry of a triple, so the first curve value is moved
            // there. The check that follows makes sure that the source table puts no ink in the
            // other two sizes.
            e.curveValues[2] = e.curveValues[0];
            if (const int status = MonoCheckSingleDotSize(e, g)) return status;
        }
        if (const int status = RebuildInk(e, g)) return status;
    }
    *nextRequest = -1;
    return 0;
}

}  // namespace

// An ink-set type without a known count gives -1.
int32_t MonoInkCount(int32_t inkSetType)
{
    switch (inkSetType) {
    case 3: return 6;
    case 4:
    case 6:
    case 7: return 7;
    case 9: return 8;
    default: return -1;
    }
}

int32_t MonoMatrixChunkId(int32_t ratioCode)
{
    return ratioCode >= 0 && ratioCode < 4 ? kMonoMatrixChunks[ratioCode] : -1;
}

int MonoLoadDotTables(MonoHalftoneEngine& e, std::span<const uint8_t> chunk)
{
    e.inkCount = MonoInkCount(e.format.inkSetType);
    // Cleared before the type is known, so the single-table path, which does not touch it, leaves
    // it at 0.
    e.band.dotTableFlag = 0;
    if (!EngHasBytes(chunk, kDotTableTypeOffset, 4)) return kBadData;
    const uint32_t type = EngReadLE32(&chunk[kDotTableTypeOffset]);
    if (type == kDotTableSingle) return LoadFromSingleTable(e, chunk);
    if (type == kDotTablePerInk) return LoadFromPerInkTables(e, chunk);
    return kBadData;
}

void MonoExpandLevels(const DotLevelTable& source, MonoLevelTable& out)
{
    for (int k = 0; k < kDotLevels - 1; ++k) {
        const int32_t* lo = source.level[k];
        const int32_t* hi = source.level[k + 1];
        // Each segment is anchored at its upper end, and the division truncates toward zero. With
        // lo = 0 and hi = 256, i = 0 gives 256 - 256 = 0 and i = 64 gives 256 - 128 = 128. With lo
        // = 0 and hi = 1, i = 1 already gives 1, because -127 / 128 is 0.
        for (int i = 128 * k; i < 128 * k + 128; ++i)
            for (int m = 0; m < 3; ++m) out.level[i][m] = hi[m] + ((hi[m] - lo[m]) * (i - 128 * (k + 1))) / 128;
    }
    // The darkest amounts print as the last source level, not as no ink.
    for (int i = 128 * (kDotLevels - 1); i < kMonoLevelsHeld; ++i)
        for (int m = 0; m < 3; ++m) out.level[i][m] = source.level[kDotLevels - 1][m];
}

void MonoAccumulateLevels(MonoLevelTable& table)
{
    // Kept within 0 and a full dot: a block sum then stays within the 256
    // diffusion thresholds. Tables whose dot sizes add up to no more than a
    // full dot, as every usable one does, are not changed.
    const auto clamp = [](int32_t v) { return std::clamp(v, 0, kDotFullScale); };
    for (auto& level : table.level) {
        // All three sizes are read before any is overwritten, since the sums replace them in
        // place: {100, 50, 30} becomes {180, 80, 30}.
        const int32_t s = level[0];
        const int32_t m = level[1];
        const int32_t l = level[2];
        level[0] = clamp(s + m + l);
        level[1] = clamp(m + l);
        level[2] = clamp(l);
    }
}

int MonoReadMatrixChunk(MonoHalftoneEngine& e, std::span<const uint8_t> chunk)
{
    // Eight channels take only the tagged form of type 2; the "0123" form
    // has no eight-channel layout.
    return HtReadMatrixChunkInto(chunk, kMonoInks, e.matrix, e.slots[kMonoSlotMatrix]);
}

int MonoAllocErrorRows(MonoHalftoneEngine& e)
{
    // The sizes are worked out in 64 bits, so that multiplying a large line width does not
    // overflow.
    const int64_t w = e.format.lineWidth;
    if (w <= 0) return kBadData;
    // The detail row and the eight block rows.
    const int64_t b = w / 8 + 1;
    // Pads the detail row so that the 32-bit block rows start at a multiple of 4 bytes. The pad is
    // 1 to 4 bytes, never 0: for w = 100, b is 13 and c is 3, so the block rows start at byte 16
    // and take 404 bytes each.
    const int64_t c = 4 - (b % 4);
    const int64_t rowBytes = 4 * w + 4;
    BufferSlot& blocks = e.slots[kMonoSlotBlockRows];
    if (const int status = EngAllocSlot(blocks, static_cast<size_t>(b + c + 8 * rowBytes), 1)) return status;
    auto* start = static_cast<uint8_t*>(blocks.data);
    e.detailRow = start;
    for (int p = 0; p < kMonoPlanes; ++p) e.blockRows[p] = reinterpret_cast<uint32_t*>(start + b + c + p * rowBytes);
    // Sixteen error rows of n cells.
    const int64_t n = w + 64 - ((w + 60) % 4);
    BufferSlot& rows = e.slots[kMonoSlotErrorRows];
    if (const int status = EngAllocSlot(rows, static_cast<size_t>(64 * n), 1)) return status;
    e.errorRows.size = rows.size;
    e.errorRows.base = static_cast<int32_t*>(rows.data);
    int32_t* origin = e.errorRows.base + kMonoErrorRowMargin;
    for (int p = 0; p < kMonoPlanes; ++p) {
        // The rows of a plane are neighbours: with n = 164, plane 1 has its even row 328 cells and
        // its odd row 492 cells after the origin.
        e.errorRows.rowEven[p] = origin + 2 * p * n;
        e.errorRows.rowOdd[p] = origin + (2 * p + 1) * n;
    }
    return 0;
}

void MonoBuildDiffusionThresholds(int32_t ratioCode, int32_t dotBits, int32_t out[256])
{
    for (const MonoBreakpoints& set : kMonoBreakpoints) {
        // When no set fits, as for ratio code 1 with a depth other than 1 or 2, the output is left
        // as it was.
        if (set.ratio != ratioCode || (set.dotBits != 0 && set.dotBits != dotBits)) continue;
        HtExpandBreakpoints(out, set.x, set.y, 2);
        return;
    }
}

void MonoClearBandState(MonoHalftoneEngine& e)
{
    e.margins = MarginSet{};
    e.transitions = MarginSet{};
}

void MonoResetRowBounds(MonoHalftoneEngine& e)
{
    constexpr RowBounds kInterior{{0, 0, 0, kNoPageEnd, kNoPageEnd, kNoPageEnd}};
    e.rowBounds = kInterior;
    e.rowBoundsWork = kInterior;
}

int MonoReadHeadLayoutTable(std::span<const uint8_t> chunk, MonoRankSettings& ranks)
{
    if (chunk.size() < kHeadLayoutRecords || std::memcmp(chunk.data(), kHeadLayoutTag, 4) != 0) return kBadData;
    if (static_cast<int16_t>(EngReadLE16(&chunk[8])) != 1) return kBadData;
    const int32_t count = static_cast<int16_t>(EngReadLE16(&chunk[10]));
    // A table without a weave record thus selects weave index 0.
    ranks.weaveIndex = 0;
    size_t at = kHeadLayoutRecords;
    for (int32_t k = 0; k < count; ++k) {
        if (!EngHasBytes(chunk, at, 3)) return kBadData;
        const size_t length = EngReadLE16(&chunk[at]);
        const int type = chunk[at + 2];
        // A record holds at least its length and type, inside the chunk.
        if (length < 3 || !EngHasBytes(chunk, at, length)) return kBadData;
        // An end record must be the last one counted. A table whose count runs out without one is
        // accepted too.
        if (type == kRecordEnd) {
            if (k != count - 1) return kBadData;
            break;
        }
        RecordReader in{&chunk[at + 3], length - 3};
        if (const int status = ReadRecord(type, length, in, ranks)) return status;
        at += length;
    }
    return 0;
}

int MonoReindexRanks(MonoRankSettings& ranks)
{
    const int32_t limits[3] = {kMonoInkPositions, kMonoWeaveIndexes, kMonoComponents};
    for (int k = 0; k < 3; ++k)
        if (ranks.dims[k] < 1 || ranks.dims[k] > limits[k]) return kBadData;
    // The extents allow up to 16 * 6 * 3 = 288 values, so the cap of 127 is a limit of its own.
    // The exact product gives every rank value one cell of the table.
    if (ranks.rankCount != ranks.dims[0] * ranks.dims[1] * ranks.dims[2] || ranks.rankCount > 127) return kBadData;
    // The chosen weave index must be one the rank values cover.
    if (ranks.weaveIndex >= ranks.dims[1]) return kBadData;
    // The three codes name the three axes, each once.
    bool seen[3] = {};
    for (const int32_t code : ranks.storageAxes) {
        if (code < 0 || code > 2 || seen[code]) return kBadData;
        seen[code] = true;
    }
    for (int32_t v = 0; v < ranks.rankCount; ++v) {
        int32_t index[3] = {};  // by code: weave, component, position
        int32_t rest = v;
        // Splits v into mixed-radix digits, the first storage axis running fastest. With dims {2,
        // 1, 3} and axes {1, 2, 0}, v = 4 gives component 4 % 3 = 1, then position 1 % 2 = 1, then
        // weave 0, so the value lands in rankTable[0][1][1].
        for (const int32_t code : ranks.storageAxes) {
            const int32_t extent = AxisExtent(ranks, code);
            index[code] = rest % extent;
            rest /= extent;
        }
        ranks.rankTable[index[0]][index[2]][index[1]] = ranks.rankValues[v];
    }
    return 0;
}

int MonoCheckSingleDotSize(const MonoHalftoneEngine& e, int slot)
{
    // Zero weights for the first two sizes settle the matter without a scan. Non-zero weights
    // still pass if no level uses those sizes.
    if (e.dotWeights[slot][0] == 0 && e.dotWeights[slot][1] == 0) return 0;
    for (const auto& level : e.dotTables[slot].tables[kDotTableInterior].level)
        if (level[0] != 0 || level[1] != 0) return kBadData;
    return 0;
}

void MonoBisectLevel(int32_t range[2], const int32_t* sums, int32_t target, int steps)
{
    // The sums must not decrease. The lower bound moves up only to a sum at or below the target
    // and the upper bound down only to a sum above it, so equal sums resolve to the higher level.
    for (int k = 0; k < steps; ++k) {
        const int32_t mid = (range[0] + range[1]) / 2;
        if (target < sums[mid])
            range[1] = mid;
        else
            range[0] = mid;
    }
}

// As the state moves on even when a step fails, the same chunk cannot simply be passed again: the
// next step would read it.
int MonoHalftoneLoadStep(MonoHalftoneEngine& e, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    // Each step stores its successor state before it reads its chunk.
    switch (e.loadState) {
    case kStateDotTables: e.loadState = kStateMatrix; return StepDotTables(e, chunk, nextRequest);
    case kStateMatrix: e.loadState = kStateHeadLayout; return StepMatrix(e, chunk, nextRequest);
    case kStateHeadLayout: e.loadState = kStateDotCurves; return StepHeadLayout(e, chunk, nextRequest);
    // This state has no successor, so a further chunk is again read as a dot-curve table.
    case kStateDotCurves: return StepDotCurves(e, chunk, nextRequest);
    default: return kBadData;
    }
}

// ---------------------------------------------------------------------------
// Writer.

namespace {

void PutRecord(std::vector<uint8_t>& out, int type, const std::vector<uint8_t>& data)
{
    // The length counts its own two bytes and the type byte, as the reader expects, and is stored
    // low byte first. The data may hold at most 65,532 bytes for it to fit.
    const size_t length = 3 + data.size();
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), data.begin(), data.end());
}

void PutName(std::vector<uint8_t>& data, const std::string& name)
{
    // A name must not contain a zero byte, because the reader ends it at the first one.
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
}

}  // namespace

std::vector<uint8_t> MonoWriteHeadLayoutTable(const MonoHeadLayoutSpec& layout)
{
    std::vector<uint8_t> out(kHeadLayoutRecords, 0);
    std::memcpy(out.data(), kHeadLayoutTag, 4);
    EngWriteLE16(&out[8], 1);
    int count = 0;
    PutRecord(out, kRecordDims, {1, layout.dims[0], layout.dims[1], layout.dims[2]});
    PutRecord(out, kRecordStorageAxes, {layout.storageAxes[0], layout.storageAxes[1], layout.storageAxes[2]});
    PutRecord(out, kRecordCurveAxes, {layout.curveAxes[0], layout.curveAxes[1], layout.curveAxes[2]});
    count += 3;
    for (const MonoHeadLayoutSpec::InkOrder& order : layout.inkOrders) {
        std::vector<uint8_t> data{order.key};
        PutName(data, order.name);
        data.push_back(static_cast<uint8_t>(order.pairs.size()));
        // The reader refuses an ink-order record unless this byte is 1.
        data.push_back(1);
        for (const auto& [value, position] : order.pairs) {
            data.push_back(value);
            data.push_back(position);
        }
        PutRecord(out, kRecordInkOrder, data);
        ++count;
    }
    // An empty weave list is left out altogether, because the reader fails on a weave record in
    // which it finds no matching name.
    if (!layout.weaves.empty()) {
        std::vector<uint8_t> data(2);
        EngWriteLE16(data.data(), static_cast<uint16_t>(layout.weaves.size()));
        for (const MonoHeadLayoutSpec::Weave& weave : layout.weaves) {
            PutName(data, weave.name);
            data.push_back(weave.value);
        }
        PutRecord(out, kRecordWeave, data);
        ++count;
    }
    PutRecord(out, kRecordEnd, {});
    ++count;
    // The count is filled in last and includes the end record, which the reader accepts only at
    // the last counted place.
    EngWriteLE16(&out[10], static_cast<uint16_t>(count));
    return out;
}
