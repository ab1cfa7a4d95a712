/*
 * Builds everything a band call needs, one step per call of HtBandLoadStep, with engine.setupStep
 * as the counter. Step 0 allocates the work records and builds the colour tables, step 1 reads the
 * matrix, step 2 the interior dot tables and step 3 the edge tables. Each step writes the id of
 * the chunk it wants next, or -1 when the set-up is complete, so short jobs end early. All results
 * land in the HalftoneContext that step 0 creates, and the memory hangs on the engine's slots,
 * which disposal frees.
 */
#include "screening/band_setup.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/dot_curves.h"
#include "engine/engine_status.h"
#include "screening/page_margins.h"
#include "screening/screen_lut.h"

namespace {

using eng_status::kBadData;
using eng_status::kBadParam;

constexpr int kInputModelCmyk = 4;

// One piecewise linear curve over 0 to 255 for a ratio code. x must ascend strictly from 0 to 255
// and y must have as many entries, since HtExpandBreakpoints checks neither.
struct Breakpoints {
    int32_t ratio;
    int32_t dotBits;  // 0 = either
    std::span<const int32_t> x;
    std::span<const int32_t> y;
};

// Neighbouring positions make a jump: the value is 254 at 12 and falls to 170 at 13. The curves
// are therefore not monotonic, and the points must not be sorted by y.
constexpr int32_t kX0[] = {0, 1, 3, 6, 12, 13, 24, 35, 52, 53, 102, 125, 144, 160, 170, 190, 210, 255};
constexpr int32_t kY0[] = {89, 89, 148, 170, 254, 170, 238, 260, 260, 280, 330, 390, 410, 460, 510, 560, 550, 642};
constexpr int32_t kX1[] = {0,  5,  6,  10, 11,  16,  17,  24,  25,  29,  35, 45,
                           50, 55, 70, 85, 102, 125, 145, 160, 180, 200, 255};
constexpr int32_t kY1[] = {120, 195, 255, 292, 169, 201, 213, 237, 241, 250, 269, 295,
                           293, 286, 297, 324, 342, 390, 415, 463, 547, 550, 650};
constexpr int32_t kX2a[] = {0, 1, 2, 5, 8, 9, 14, 23, 40, 41, 48, 49, 102, 180, 255};
constexpr int32_t kY2a[] = {70, 80, 100, 183, 242, 150, 170, 190, 220, 280, 280, 290, 340, 550, 640};
// Differs from the one-bit set by lacking the point at 9. There the one-bit curve drops to 150,
// while this one is still at 230 on its way from 242 at 8 to 170 at 14.
constexpr int32_t kX2b[] = {0, 1, 2, 5, 8, 14, 23, 40, 41, 48, 49, 102, 180, 255};
constexpr int32_t kY2b[] = {70, 80, 100, 183, 242, 170, 190, 220, 280, 280, 290, 340, 550, 640};
constexpr int32_t kX3[] = {0,  5,  8,   9,   16,  17,  24,  28,  29,  38,  48,  49, 55,
                           70, 85, 100, 120, 135, 150, 165, 180, 200, 220, 230, 255};
constexpr int32_t kY3[] = {48,  127, 171, 204, 302, 208, 236, 241, 243, 271, 277, 294, 287,
                           294, 327, 341, 382, 402, 430, 482, 546, 549, 586, 605, 645};

// Ratio 2 has one entry per dot depth and the others serve both, so each pair of ratio 0 to 3 and
// depth 1 or 2 matches exactly one entry.
const Breakpoints kBreakpoints[] = {
    {0, 0, kX0, kY0}, {1, 0, kX1, kY1}, {2, 1, kX2a, kY2a}, {2, 2, kX2b, kY2b}, {3, 0, kX3, kY3},
};

// Ids are signed 16-bit values, so stored bytes FF FF give -1, which callers take as no chunk.
// When the id does not lie wholly inside the held bytes, out keeps its value.
int ChunkIdAt(const uint8_t* record, uint32_t heldBytes, uint32_t offset, int32_t* out)
{
    if (offset + 2 > heldBytes) return kBadData;
    *out = static_cast<int16_t>(EngReadLE16(record + offset));
    return 0;
}

// Rounds a count up to the smallest multiple of 4 greater than it.
int64_t NextMultipleOf4Above(int64_t v) { return 4 * (v / 4) + 4; }

// Has to be the first allocation, because the other allocators store their pointers through
// engine.context. The context lives in its slot and goes away when that slot is freed.
int AllocContext(BandScreenEngine& engine)
{
    BufferSlot& slot = engine.slots[kSlotContext];
    if (const int status = EngAllocSlot(slot, sizeof(HalftoneContext), 1)) return status;
    engine.context = std::construct_at(static_cast<HalftoneContext*>(slot.data));
    return 0;
}

// One block holds the tables of both descriptors, the second starting room bytes after the first.
// With a single descriptor both pointers name the same table, so either index can be used.
int AllocScreenLuts(BandScreenEngine& engine, std::size_t room)
{
    BufferSlot& slot = engine.slots[kSlotScreenLut];
    const std::size_t count = engine.tableCount == 2 ? 2 : 1;
    if (const int status = EngAllocSlot(slot, count * room, 1)) return status;
    auto* base = static_cast<uint8_t*>(slot.data);
    HalftoneContext& c = *engine.context;
    c.screenLuts[0] = reinterpret_cast<uint32_t*>(base);
    c.screenLuts[1] = reinterpret_cast<uint32_t*>(count == 2 ? base + room : base);
    return 0;
}

// Lays out 16 rows of n values, even and odd rows alternating. For a page width of 100, n is 164:
// evenRows[1] starts at element 328 and oddRows[1] at 492, each plus the margin. The margin lets
// an index run slightly below zero and stay inside the block.
int AllocErrorRows(BandScreenEngine& engine, int32_t pageWidth)
{
    const int64_t n = NextMultipleOf4Above(int64_t{pageWidth} + 60);
    BufferSlot& slot = engine.slots[kSlotErrorRows];
    if (const int status = EngAllocSlot(slot, static_cast<std::size_t>(16 * n * 4), 1)) return status;
    ErrorRows& e = engine.context->errorRows;
    e.size = slot.size;
    e.base = static_cast<int32_t*>(slot.data);
    for (int k = 0; k < 8; ++k) {
        e.evenRows[k] = e.base + (2 * k) * n + kErrorRowMargin;
        e.oddRows[k] = e.base + (2 * k + 1) * n + kErrorRowMargin;
    }
    return 0;
}

// Puts the detail map first and eight word rows behind it, sized in bytes. A page width of 100
// gives d = 16 and b = 204, so 1648 bytes in all, with row 2 at offset 424. Rounding to multiples
// of 4 keeps each row's offset aligned for uint32_t.
int AllocBlockRows(BandScreenEngine& engine, int32_t pageWidth)
{
    const int64_t d = NextMultipleOf4Above(pageWidth / 8 + 1);
    const int64_t b = NextMultipleOf4Above(2 * int64_t{pageWidth});
    BufferSlot& slot = engine.slots[kSlotBlockRows];
    if (const int status = EngAllocSlot(slot, static_cast<std::size_t>(d + 8 * b), 1)) return status;
    auto* base = static_cast<uint8_t*>(slot.data);
    HalftoneContext& c = *engine.context;
    c.detailMap = reinterpret_cast<uint32_t*>(base);
    for (int k = 0; k < 8; ++k) c.blockWordRows[k] = reinterpret_cast<uint32_t*>(base + d + k * b);
    return 0;
}

// Nothing is undone when a later allocation fails: the earlier blocks stay in engine.slots, where
// HtBandDispose releases them.
int AllocWorkRecords(BandScreenEngine& engine, std::size_t lutRoom)
{
    const int32_t pageWidth = engine.engineParams.lineWidth;
    // Every row and buffer is sized from the page width.
    if (pageWidth < 0) return kBadParam;
    if (const int status = AllocContext(engine)) return status;
    if (const int status = AllocScreenLuts(engine, lutRoom)) return status;
    if (const int status = AllocErrorRows(engine, pageWidth)) return status;
    return AllocBlockRows(engine, pageWidth);
}

int BuildLuts(BandScreenEngine& engine, int (*setGrid)(BandScreenEngine&, int))
{
    if (engine.tableCount != 1 && engine.tableCount != 2) return kBadData;
    if (const int status = setGrid(engine, 0)) return status;
    if (engine.tableCount == 2) return setGrid(engine, 1);
    // Copied after the grid has been set, so that the second descriptor also carries whatever
    // setGrid changed in the first.
    engine.tables[1] = engine.tables[0];
    return 0;
}

bool IsCmyk(const BandScreenEngine& engine) { return engine.engineParams.pixelLayout == kInputModelCmyk; }

// The order is fixed by dependencies: the context must exist before its fields are set, the ink
// count is needed to unpack the tables, and the ratio code selects both the thresholds and the
// next chunk. This step takes no chunk data.
int StepWorkRecords(BandScreenEngine& engine, int32_t* nextRequest)
{
    const EngineParams& p = engine.engineParams;
    const bool cmyk = IsCmyk(engine);
    if (const int status = cmyk ? HtBandAllocCmyk(engine) : HtBandAllocRgb(engine)) return status;
    HalftoneContext& c = *engine.context;
    c.band.inputModel = p.pixelLayout;
    c.band.pageWidth = p.lineWidth;
    c.ratioCode = HtRatioCode(p.resolutionX, p.resolutionY);
    if (c.ratioCode == 5) return kBadData;
    c.inkCount = HtInkCount(p.inkSetType);
    if (c.inkCount < 0) return kBadData;
    if (const int status = cmyk ? HtBandBuildLutsCmyk(engine) : HtBandBuildLutsRgb(engine)) return status;
    const int width = static_cast<int>(engine.tables[0].outputChannels);
    if (cmyk)
        HtUnpackLutCmyk(c, engine.tableCount, c.inkCount, width);
    else
        HtUnpackLutRgb(c, engine.tableCount, c.inkCount, width);
    c.lutChannels = width;
    HtBuildGridCoords(c.gridCoords, engine.tables[0].nodePositions[0], static_cast<int>(engine.tables[0].gridSize[0]));
    HtBuildDiffusionThresholds(c.ratioCode, p.dotBits, c.diffusionThresholds);
    // Code 4, three to one, passes the earlier test and is refused here, before it could index
    // kMatrixChunkIds.
    if (c.ratioCode > 3) return kBadData;
    *nextRequest = kMatrixChunkIds[c.ratioCode];
    return 0;
}

// Puts the context in the state of a job without margins. StepEdgeTables replaces it when margins
// are wanted.
void CompleteWithoutMargins(HalftoneContext& c)
{
    HtClearMargins(c);
    HtResetRowBounds(c.rowBounds);
    HtResetRowBounds(c.rowBoundsWork);
}

int StepMatrix(BandScreenEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    if (const int status = HtReadMatrixChunk(engine, chunk)) return status;
    const int32_t id = HtNextTableRequest(engine.tables[0]);
    // Two-bit jobs cannot do without dot tables, so a missing id is an error for them. One-bit
    // jobs fall back to identity tables and are complete after this step.
    if (engine.engineParams.dotBits == 2) {
        if (id < 0) return kBadData;
        *nextRequest = id;
        return 0;
    }
    if (id >= 0) {
        *nextRequest = id;
        return 0;
    }
    HalftoneContext& c = *engine.context;
    HtIdentityDotTables(c.inkDotSlots);
    CompleteWithoutMargins(c);
    *nextRequest = -1;
    return 0;
}

// The extra-ink flag is stored even when the load fails, and it replaces the value of the previous
// load. StepEdgeTables saves the old one for that reason.
int LoadDotTables(BandScreenEngine& engine, std::span<const uint8_t> chunk, int table)
{
    HalftoneContext& c = *engine.context;
    const int inkSet = engine.engineParams.inkSetType;
    int extra = 0;
    const int status = EngLoadDotTables(chunk, table, c.dotTableScratch, c.inkDotSlots, inkSet, extra);
    c.band.extraInkSlot = extra;
    return status;
}

int StepInteriorTables(BandScreenEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    HalftoneContext& c = *engine.context;
    if (const int status = LoadDotTables(engine, chunk, kDotTableInterior)) return status;
    if (const int status = EngApplyCurveSet512(c.inkDotSlots, engine.tables[0], engine.engineParams.inkSetType,
                                               kDotTableInterior, c.band.extraInkSlot))
        return status;
    // Done before the margin flags are looked at, so a job that ends here already has valid
    // bounds.
    CompleteWithoutMargins(c);
    if (engine.engineParams.marginFlags == 0) {
        *nextRequest = -1;
        return 0;
    }
    // Edge tables are for two-bit jobs only; one-bit output with margin flags set is refused.
    if (engine.engineParams.dotBits == 1) return kBadData;
    *nextRequest = engine.tables[0].edgeDotTableId;
    return 0;
}

int StepEdgeTables(BandScreenEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    HalftoneContext& c = *engine.context;
    // Must be read before LoadDotTables overwrites it. If the interior tables had the extra ink
    // and the edge tables lack it, the two sets do not match and the job is refused.
    const int32_t hadExtra = c.band.extraInkSlot;
    if (const int status = LoadDotTables(engine, chunk, kDotTableEdge)) return status;
    if (hadExtra == 1 && c.band.extraInkSlot == 0) return kBadData;
    if (const int status = EngApplyCurveSet512(c.inkDotSlots, engine.tables[0], engine.engineParams.inkSetType,
                                               kDotTableEdge, c.band.extraInkSlot))
        return status;
    if (const int status = HtCheckMarginFlags(engine)) return status;
    // The page height comes before the margins and the fit check, which reads it, and the row
    // bounds are set last, once the margins are known to fit.
    HtSetPageHeight(engine);
    if (const int status = HtComputeMargins(engine)) return status;
    if (const int status = HtCheckMarginsFit(engine.engineParams.lineWidth, c.band.pageHeight, c.margins))
        return status;
    if (const int status = HtSetRowBounds(c)) return status;
    *nextRequest = -1;
    return 0;
}

}  // namespace

// Compares by products in 64 bits, so neither division nor overflow can distort the result. 600 x
// 600 gives 0, 600 x 1200 gives 1, 1200 x 600 gives 2, 2400 x 600 gives 3, 1800 x 600 gives 4, and
// any other proportion 5.
int32_t HtRatioCode(int32_t h, int32_t v)
{
    const int64_t x = h;
    const int64_t y = v;
    if (x == y) return 0;
    if (x == 2 * y) return 2;
    if (x == 4 * y) return 3;
    if (2 * x == y) return 1;
    if (x == 3 * y) return 4;
    return 5;
}

// An unknown type gives -1, which stops step 0. Counts 6 and 7 get through the set-up although no
// driver serves them.
int32_t HtInkCount(int32_t inkSetType)
{
    switch (inkSetType) {
    case 1:
    case 5: return 4;
    case 3: return 6;
    case 4:
    case 6:
    case 7: return 7;
    case 9: return 8;
    default: return -1;
    }
}

// Adding 0.5 and truncating rounds halves up for values that are not negative. With x {1, 3} and y
// {356, 592}, i = 2 gives 474.5 and so 474. x[0] and x[1] must differ, as their distance is the
// divisor.
int32_t HtLerpRound(int32_t i, const int32_t x[2], const int32_t y[2])
{
    const double v = y[0] + double(y[1] - y[0]) * (i - x[0]) / double(x[1] - x[0]) + 0.5;
    return static_cast<int32_t>(std::trunc(v));
}

void HtExpandBreakpoints(int32_t out[256], std::span<const int32_t> x, std::span<const int32_t> y, int shift)
{
    // k is the right end of the current segment and only moves forward, since i ascends. A
    // position equal to a breakpoint uses the segment ending there and yields that point's value
    // exactly. At least two points are needed.
    std::size_t k = 1;
    for (int32_t i = 0; i < 256; ++i) {
        while (k + 1 < x.size() && i > x[k]) ++k;
        const int32_t xs[2] = {x[k - 1], x[k]};
        // Shifting before interpolating keeps the fraction. Between 148 at 3 and 170 at 6 with a
        // shift of 2, position 4 gives 621, while rounding first would give 155 and then 620.
        const int32_t ys[2] = {y[k - 1] << shift, y[k] << shift};
        out[i] = HtLerpRound(i, xs, ys);
    }
}

void HtBuildDiffusionThresholds(int32_t ratioCode, int32_t dotBits, int32_t out[256])
{
    // Three to one has no curve of its own and borrows that of two to one.
    const int32_t ratio = ratioCode == 4 ? 2 : ratioCode;
    for (const Breakpoints& set : kBreakpoints) {
        if (set.ratio != ratio || (set.dotBits != 0 && set.dotBits != dotBits)) continue;
        HtExpandBreakpoints(out, set.x, set.y, 2);
        return;
    }
}

// Reads the size at offset 0 and the version at offset 4, then takes the id from a place that
// depends on version and flag. Reads are bounded by heldBytes, the bytes really present, and not
// by the size the record states. On any failure *first is -1 and *second is 0.
int HtReadChunkIdRecord(int32_t* first, int32_t* second, const uint8_t* record, uint32_t heldBytes, int flag)
{
    *first = -1;
    *second = 0;
    if (record == nullptr || heldBytes < 6) return kBadData;
    const uint32_t size = EngReadLE32(record);
    if (size < 4) return kBadData;
    const uint16_t version = EngReadLE16(record + 4);
    int32_t id = -1;
    switch (version) {
    case 1:
        if (ChunkIdAt(record, heldBytes, 6, &id)) return kBadData;
        *first = id;
        return 0;
    case 2:
        if (ChunkIdAt(record, heldBytes, flag ? 16 : 18, &id)) return kBadData;
        *first = id;
        return 0;
    case 3: {
        // 22 is where the flagged id at offset 20 ends. With exactly 22 bytes held and the flag
        // set, the first id is read and the second stays 0.
        if (size < 22) return kBadData;
        const uint32_t at = flag ? 20 : 24;
        if (ChunkIdAt(record, heldBytes, at, &id)) return kBadData;
        *first = id;
        // The second id is not used here; a record that ends before it keeps 0.
        (void)ChunkIdAt(record, heldBytes, at + 2, second);
        return 0;
    }
    default: return kBadData;
    }
}

// The descriptor's own id wins over the one in the record. The status of the record read can be
// ignored, because a failed read leaves first at -1, the same answer as no table.
int32_t HtNextTableRequest(const TableDescriptor& d)
{
    if (d.interiorDotTableId >= 0) return d.interiorDotTableId;
    if (d.screenIdRecord == nullptr) return -1;
    int32_t first = -1;
    int32_t second = 0;
    (void)HtReadChunkIdRecord(&first, &second, d.screenIdRecord, d.screenIdSize, 1);
    return first;
}

// Maps each level to itself, so applying the tables changes nothing. Only the interior tables are
// filled; the one-bit path that calls this finishes without margins.
void HtIdentityDotTables(InkDotSlot slots[kInkDotSlotCount])
{
    for (int s = 0; s < 8; ++s)
        for (int32_t i = 0; i < kDotLevels; ++i)
            for (int t = 0; t < 3; ++t) slots[s].tables[kDotTableInterior].level[i][t] = i;
}

int HtBandCheckModes(const BandScreenEngine& engine)
{
    const EngineParams& p = engine.engineParams;
    if ((p.halftoneType != 1 && p.halftoneType != 3) || (p.dotBits != 1 && p.dotBits != 2)) return kBadParam;
    return 0;
}

// RGB and CMYK share the allocation and build code and differ only in the table size and the grid
// function passed in.
int HtBandAllocRgb(BandScreenEngine& engine) { return AllocWorkRecords(engine, kRgbScreenLutBytes); }
int HtBandAllocCmyk(BandScreenEngine& engine) { return AllocWorkRecords(engine, kCmykScreenLutBytes); }
int HtBandBuildLutsRgb(BandScreenEngine& engine) { return BuildLuts(engine, HtSetGridRgb); }
int HtBandBuildLutsCmyk(BandScreenEngine& engine) { return BuildLuts(engine, HtSetGridCmyk); }

// Needs the ink count from step 0. The slot is handed over so that the matrix memory is released
// with the engine's other blocks.
int HtReadMatrixChunk(BandScreenEngine& engine, std::span<const uint8_t> chunk)
{
    HalftoneContext& c = *engine.context;
    return HtReadMatrixChunkInto(chunk, c.inkCount, c.matrix, engine.slots[kSlotMatrix]);
}

int HtBandLoadStep(BandScreenEngine& engine, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    *nextRequest = -1;
    if (const int status = HtBandCheckModes(engine)) return status;
    // The counter moves on even if the step fails, so a step is never repeated. A mode refused
    // above does not advance it, and a call after step 3 ends in kBadData.
    const int32_t step = engine.setupStep++;
    // Steps after the first need the work records of step 0.
    if (step > 0 && engine.context == nullptr) return kBadData;
    switch (step) {
    case 0: return StepWorkRecords(engine, nextRequest);
    case 1: return StepMatrix(engine, chunk, nextRequest);
    case 2: return StepInteriorTables(engine, chunk, nextRequest);
    case 3: return StepEdgeTables(engine, chunk, nextRequest);
    default: return kBadData;
    }
}
