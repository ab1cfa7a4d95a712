// Ordered dither of one plane, the leading-block routines and the per-line
// tables, on small hand-made contexts.
#include <gtest/gtest.h>

#include <memory>

#include "screening/lead_blocks.h"
#include "screening/line_tables.h"
#include "screening/ordered_dither.h"

namespace {

// A one-plane dither setup: the constructor loads the matrix and mask tables, then a test sets
// levels, block words and zones before it dithers. Keep an object where it was built, because
// rowPointers point into its own rows and a move would leave them aimed at the old object.
struct Plane {
    std::unique_ptr<HalftoneContext> context = std::make_unique<HalftoneContext>();
    // Points into the context, so context must be declared, and thus initialised, first.
    InkDotSlot* slot = &context->inkDotSlots[1];
    std::vector<int16_t> entries;
    uint32_t blockWords[64] = {};
    uint32_t detailMap[4] = {};
    uint32_t blockMasks[33] = {};
    uint32_t m1[kDotMaskEntries2Bit] = {}, m2[kDotMaskEntries2Bit] = {}, m3[kDotMaskEntries2Bit] = {};
    uint32_t dots[kDotMaskEntries1Bit] = {};
    uint8_t rows[2][32] = {};
    uint8_t* rowPointers[2] = {rows[0], rows[1]};
    uint32_t lead[2] = {0, 0};
    ZoneLayout zones{};

    // A 4 x 2 matrix (two blocks) of the given block-order entries.
    explicit Plane(std::vector<int16_t> blockOrder) : entries(std::move(blockOrder))
    {
        // The list carries two entries beyond the matrix, which repeat its start in the small
        // cases. Ten entries give (10 - 2) / 2 = 4 columns by 2 rows.
        context->matrix.width = static_cast<int32_t>(entries.size() - 2) / 2;
        context->matrix.height = 2;
        context->matrix.entries = entries.data();
        // One mask for each block of a detail word; the 33rd stays 0 and marks the end of the
        // word.
        for (int j = 0; j < 32; ++j) blockMasks[j] = 1u << j;
        HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
        HtBuildDotMasks1Bit(kPositionList1Bit, dots);
    }
    void SetLevel(int table, int level, int32_t t1, int32_t t2, int32_t t3)
    {
        // The level here is a table row, twice the value in a block word: value 200 reads row 400,
        // and 255 reads row 510.
        slot->tables[table].level[level][0] = t1;
        slot->tables[table].level[level][1] = t2;
        slot->tables[table].level[level][2] = t3;
    }
    // One middle zone over [start, end) of a line of the given width.
    void Middle(int32_t start, int32_t end)
    {
        // The final 1 selects a single table, so no blend takes place in this zone.
        zones.zone[kZoneMiddle] = Zone{start, end, end - start, 1};
        // The dither measures a column's offset in a transition from the context's zones, not the
        // clipped ones, so both need filling.
        context->zones = zones;
        context->band.width = end - start;
    }
    void Dither2(int bitIndex = 0)
    {
        // The walk moves on four entries before it reads a block, so a start of -4 makes the first
        // block use entries 0 to 3.
        HtDitherPlane2Bit(context.get(), &zones, lead, slot, kRegionInterior, 0, -4, blockWords, detailMap, blockMasks,
                          rowPointers, bitIndex, m1, m2, m3);
    }
};

TEST(OrderedDither, FlatBlockComparesEveryPixelWithItsEntry)
{
    // Each block's four entries run down the columns: top left, bottom left, top right, bottom
    // right.
    Plane p({10, 200, 400, 600, 0, 0, 0, 0, 10, 200});
    p.SetLevel(kDotTableInterior, 400, 3200, 1600, 800);
    p.blockWords[0] = 200;  // flat, level 400
    p.Middle(0, 2);
    p.Dither2();
    // TL 10, BL 200, TR 400, BR 600: all below t3 = 800, code 3 everywhere.
    EXPECT_EQ(p.rows[0][0], 0xF0);
    EXPECT_EQ(p.rows[1][0], 0xF0);

    // Pixels fill a byte from its top bits down, so codes 3, 2 pack to 11 10 00 00 = 0xE0 and
    // codes 3, 1 to 11 01 00 00 = 0xD0.
    p.SetLevel(kDotTableInterior, 400, 3200, 500, 300);
    p.rows[0][0] = p.rows[1][0] = 0;
    p.Dither2();
    // TL 10 -> 3, TR 400 -> 2; BL 200 -> 3, BR 600 -> 1.
    EXPECT_EQ(p.rows[0][0], 0xE0);
    EXPECT_EQ(p.rows[1][0], 0xD0);
}

TEST(OrderedDither, LevelZeroPlacesNoDotButDetailedZeroPixelsDo)
{
    Plane p({-5, -5, -5, -5, -5, -5, -5, -5, -5, -5});
    // A flat block of value 0 is skipped before any compare, so even a threshold of 1 over entries
    // of -5 leaves it empty. A detailed block gets no such shortcut, and its zero pixels do
    // compare.
    p.SetLevel(kDotTableInterior, 0, 1, 1, 1);  // thresholds that any entry here passes
    p.SetLevel(kDotTableInterior, 510, 4080, 4080, 4080);
    p.blockWords[0] = 0;
    // Bytes run from the top one down: top left, top right, bottom left, bottom right.
    p.blockWords[1] = 0xFF0000FF;  // detailed: TL and BR full, TR and BL zero
    // Bit 1 marks block 1 as detailed; block 0 stays flat.
    p.detailMap[0] = 2;
    p.Middle(0, 4);
    p.Dither2();
    EXPECT_EQ(p.rows[0][0], 0x0F);  // block 0 empty; block 1 TL 3, TR 3 (level 0 compares)
    EXPECT_EQ(p.rows[1][0], 0x0F);
}

TEST(OrderedDither, EntryEqualToThresholdGivesNoDot)
{
    Plane p({800, 800, 800, 800, 0, 0, 0, 0, 800, 800});
    // The compare is strict: an entry of 800 is not below a threshold of 800, so all three tests
    // fail and the code is 0.
    p.SetLevel(kDotTableInterior, 400, 800, 800, 800);
    p.blockWords[0] = 200;
    p.Middle(0, 2);
    p.Dither2();
    EXPECT_EQ(p.rows[0][0], 0x00);
}

TEST(OrderedDither, TransitionZonesBlendTheirTables)
{
    Plane p(std::vector<int16_t>(42, 0));
    // Start table edge (0) and end table interior (1) across a left
    // transition starting at column 0, 20 wide.
    p.SetLevel(kDotTableEdge, 2, 64, 64, 64);
    p.SetLevel(kDotTableInterior, 2, 3264, 3264, 3264);
    for (auto& w : p.blockWords) w = 1;  // flat, level 2
    // The final 0 asks for a blend of the two tables, with the width of 20 as divisor. The
    // division truncates: x = 6 gives 192 / 20 = 9 and a threshold of 964, x = 8 gives 256 / 20 =
    // 12 and 1264.
    p.zones.zone[kZoneLeftTransition] = Zone{0, 20, 20, 0};
    p.context->zones = p.zones;
    p.context->band.width = 20;
    // Entries of block b: at x = 2b, F = (2b x 32) / 20 and
    // t = (64 (32 - F) + 3264 F) / 32 = 64 + 100 F. Entry 1000 is below t
    // once F >= 10, that is from x = 8 (F = 12) on; x = 6 gives F = 9.
    for (auto& e : p.entries) e = 1000;
    p.context->matrix.width = 20;
    p.Dither2();
    // Blocks 0 to 3 (x = 0..6) get nothing, blocks 4 to 9 code 3.
    EXPECT_EQ(p.rows[0][0], 0x00);
    EXPECT_EQ(p.rows[0][1], 0x00);
    // A byte holds four pixels, or two blocks, so block 4 opens byte 2.
    EXPECT_EQ(p.rows[0][2], 0xFF);
    EXPECT_EQ(p.rows[0][3], 0xFF);
    EXPECT_EQ(p.rows[0][4], 0xFF);
}

TEST(OrderedDither, WordsAndTailCoverTheSpan)
{
    struct Case {
        int bits;
        int32_t width;
        int bytes;
    } cases[] = {{2, 20, 5}, {2, 16, 4}, {2, 32, 8}, {1, 20, 3}, {1, 32, 4}};
    for (const Case& c : cases) {
        Plane p(std::vector<int16_t>(2 * 32 + 2, 0));
        p.context->matrix.width = 32;
        p.SetLevel(kDotTableInterior, 510, 4080, 4080, 4080);
        for (auto& w : p.blockWords) w = 255;
        // A fill that differs from full dots shows up any write past the span.
        for (auto& r : p.rows) std::fill(std::begin(r), std::end(r), 0x11);
        p.Middle(0, c.width);
        if (c.bits == 2)
            p.Dither2();
        else
            HtDitherPlane1Bit(p.context.get(), &p.zones, p.lead, p.slot, kRegionInterior, 0, -4, p.blockWords,
                              p.detailMap, p.blockMasks, p.rowPointers, 0, p.dots);
        // Every pixel of the span is set; the last byte of a one-bit span of
        // 20 pixels holds 4 of them. Bytes past the span keep their value.
        for (int i = 0; i < 32; ++i) {
            uint8_t expected = i < c.bytes ? 0xFF : 0x11;
            // The tail byte is written whole: its four unused low bits become 0 instead of keeping
            // the 0x11 fill.
            if (c.bits == 1 && c.width == 20 && i == 2) expected = 0xF0;
            EXPECT_EQ(p.rows[0][i], expected) << c.bits << "-bit width " << c.width << " byte " << i;
        }
    }
}

TEST(OrderedDither, OneRowPerCallKeepsRowZero)
{
    Plane p({4000, 0, 4000, 0, 0, 0, 0, 0, 4000, 0});
    p.SetLevel(kDotTableInterior, 510, 4080, 3000, 2000);
    p.blockWords[0] = 255;
    p.Middle(0, 2);
    // Both rows now share one buffer, so the order of the writes decides the result: row 1 alone
    // would leave 0xF0.
    p.rowPointers[1] = p.rows[0];
    p.Dither2();
    // Top pixels (entries 4000) get code 1, bottom ones (0) code 3; row 1 is
    // written first, so row 0 wins.
    EXPECT_EQ(p.rows[0][0], 0x50);
}

TEST(OrderedDither, PhaseTwoStartsAtTheThirdPixelAfterTheLeadBits)
{
    Plane p({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    p.SetLevel(kDotTableInterior, 510, 4080, 4080, 4080);
    p.blockWords[0] = 255;
    p.Middle(0, 2);
    p.context->band.pixelPhase = 2;
    // Two pixels, codes 2 and 1, already sit in the top half of the byte. The block adds 0x0F
    // below them, giving 0x9F.
    p.lead[0] = 0x90;
    p.Dither2(2);
    EXPECT_EQ(p.rows[0][0], 0x9F);
}

TEST(OrderedDither, BlankPlaneKeepsTheLeadBitsAndClearsTwoErrorCells)
{
    Plane p({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // These thresholds would set every pixel in an ordinary dither, so the empty output comes from
    // the blanking call and not from the tables.
    p.SetLevel(kDotTableInterior, 510, 4080, 4080, 4080);
    p.blockWords[0] = p.blockWords[1] = 255;
    p.Middle(0, 4);
    p.lead[0] = 0x80;
    int32_t errors[40];
    std::fill(std::begin(errors), std::end(errors), 7);
    // Column 0 of the error row lies 30 cells into the buffer. Of the four-column span, columns 2
    // and 3 are cleared, and the neighbours checked on either side keep their 7.
    HtBlankPlane1Bit(p.context.get(), &p.zones, p.lead, p.slot, kRegionInterior, 0, 0, -4, p.blockWords, p.detailMap,
                     p.rowPointers, errors + 30, p.blockMasks, p.dots);
    EXPECT_EQ(p.rows[0][0], 0x80);
    EXPECT_EQ(errors[30 + 1], 7);
    EXPECT_EQ(errors[30 + 2], 0);
    EXPECT_EQ(errors[30 + 3], 0);
    EXPECT_EQ(errors[30 + 4], 7);
}

TEST(LeadBlocks, MergeKeepsTheBitsBeforeThePhase)
{
    struct Case {
        const char* name;
        int bits;
        int count;
        int rows;
        uint8_t output;
        uint32_t lead;
        // The output byte supplies the pixels before the phase and the lead word the rest, cut to
        // one byte. For phase 2, 0xAB & 0xF0 = 0xA0, joined with the low byte 0x05 of 0x105, gives
        // 0xA5. With one row per call, row 1 takes no output bits but is still cut, to 0x05.
        uint32_t merged[2];
    } cases[] = {
        {"two-bit phase 1", 2, 1, 2, 0x80, 0x3F, {0xBF, 0xBF}},
        {"two-bit phase 2 takes 0xF0", 2, 2, 2, 0xAB, 0x105, {0xA5, 0xA5}},
        {"one-bit phase 7 takes 0xFE", 1, 7, 2, 0xAA, 0x01, {0xAB, 0xAB}},
        {"one row per call", 2, 2, 1, 0xAB, 0x105, {0xA5, 0x05}},
    };
    for (const Case& c : cases) {
        uint8_t out[8][2];
        uint8_t* pointers[16];
        for (int k = 0; k < 8; ++k)
            for (int r = 0; r < 2; ++r) {
                out[k][r] = c.output;
                // Pointers and lead words share one layout: two rows for each plane, plane after
                // plane.
                pointers[2 * k + r] = &out[k][r];
            }
        uint32_t lead[16];
        std::fill(std::begin(lead), std::end(lead), c.lead);
        if (c.bits == 2)
            HtMergeLead2Bit1x1Ink4(pointers, c.count, kPositionList2Bit, c.rows, lead);
        else
            HtMergeLead1Bit2x1Ink4(pointers, c.count, kPositionList1Bit, c.rows, lead);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(lead[2 * k], c.merged[0]) << c.name << " plane " << k;
            EXPECT_EQ(lead[2 * k + 1], c.merged[1]) << c.name << " plane " << k;
        }
        // Index 8 is row 0 of plane 4, which must keep its full 0x105, bit 8 included.
        EXPECT_EQ(lead[8], c.lead) << c.name << ": four-ink merge stops at plane 3";
    }
}

TEST(LeadBlocks, LeadTablesFollowTheZoneOfTheLeadColumn)
{
    auto slots = std::make_unique<InkDotSlot[]>(kInkDotSlotCount);
    // Each value names its origin: 2012 is table 1, slot 1, third threshold. A wrong table, slot
    // or threshold therefore shows in the number itself.
    for (int s = 0; s < kInkDotSlotCount; ++s)
        for (int t = 0; t < 3; ++t)
            for (int v = 0; v < 3; ++v) slots[s].tables[t].level[100][v] = 1000 * (t + 1) + 10 * s + v;
    LeadBlockLevels levels{};
    // Lead levels are table rows already and are not doubled as block values are, so 100 reads row
    // 100.
    for (auto& pixel : levels.pixel)
        for (auto& l : pixel) l = 100;
    ZoneLayout page{};
    page.zone[kZoneLeftEdge] = Zone{0, 10, 10, 1};
    page.zone[kZoneLeftTransition] = Zone{10, 26, 16, 0};
    page.zone[kZoneMiddle] = Zone{26, 100, 74, 1};
    struct Case {
        int32_t column;
        int32_t slot1t3;  // slot 1 (plane 0), top-left t3
        int32_t slot8t3;  // slot 8, from plane 3's levels
    } cases[] = {
        {4, 1012, 1082},                                                                 // edge: table 0
        {18, (1012 * (32 - 16) + 2012 * 16) / 32, (1082 * (32 - 16) + 2082 * 16) / 32},  // F = 16
        {50, 2012, 2082},  // middle: the line's table (interior)
    };
    for (const Case& c : cases) {
        LeadBlockThresholds out{};
        HtLeadTables2Bit1x1Ink4(c.column, levels, page, page, kRegionInterior, slots.get(), out);
        EXPECT_EQ(out.slot[1][2], c.slot1t3) << "column " << c.column;
        EXPECT_EQ(out.slot[8][2], c.slot8t3) << "column " << c.column;
    }
    LeadBlockThresholds untouched{};
    // Column 150 lies in no zone, and the call then leaves the output as it was; a caller has to
    // fill it beforehand if it reads it.
    untouched.slot[1][2] = -7;
    HtLeadTables2Bit1x1Ink4(150, levels, page, page, kRegionInterior, slots.get(), untouched);
    EXPECT_EQ(untouched.slot[1][2], -7);
}

TEST(LineTables, BandSeedRisesAboveTwoTo24)
{
    // Each step is 17 x - 1 in unsigned arithmetic and stops once the value reaches 16777216,
    // which itself passes unchanged. A draw of 0 wraps to 4294967295 in one step.
    EXPECT_EQ(HtSeedFromDraw(0), 4294967295u);
    EXPECT_EQ(HtSeedFromDraw(16777216u), 16777216u);
    // 1 -> 16 -> 271 -> 4606 -> 78301 -> 1331116 -> 22628971: six steps.
    EXPECT_EQ(HtSeedFromDraw(1), 22628971u);
    EXPECT_EQ(HtSeedFromDraw(16777215u), 285212654u);
}

struct ResetCase {
    const char* name;
    int32_t line, previous, start, width;
    // Applies to the first four inks only; when all is set, the range is ignored and the whole
    // block must be 0.
    int32_t firstCleared, endCleared;  // cells [first, end) of every row cleared; first == end: none
    bool all;
};

TEST(LineTables, ErrorRowResetRules)
{
    const ResetCase cases[] = {
        {"bands in order", 4, 2, 0, 100, 0, 0, false},
        {"first band at line 0", 0, 0, 0, 100, 0, 0, false},
        {"a skipped pair", 10, 6, 0, 100, 0, 0, true},
        {"first band at line 4", 4, 0, 0, 100, 0, 0, true},
        {"one row, line 15 after 14", 15, 14, 0, 100, 100, 400, false},
        {"one row, line 14 after 13", 14, 13, 0, 100, 0, 0, false},
        {"one row, line 31 after 30, span from 0", 31, 30, 0, 0, 0, 0, false},
        {"one row, line 31 after 30, span from 40", 31, 30, 40, 60, 100, 400, false},
    };
    for (const ResetCase& c : cases) {
        auto context = std::make_unique<HalftoneContext>();
        // n is 464 cells a row: 30 before column 0, the 400 of the page and 34 after it.
        const int n = 4 * ((400 + 60) / 4) + 4;
        std::vector<int32_t> block(size_t(16) * n, 9);
        ErrorRows& e = context->errorRows;
        // The size is in bytes: 16 rows of n cells at 4 bytes each.
        e.size = 64 * n;
        e.base = block.data();
        for (int k = 0; k < 8; ++k) {
            // Rows alternate even and odd for each ink. Starting 30 cells in makes cell -30 the
            // first valid one.
            e.evenRows[k] = e.base + 2 * k * n + 30;
            e.oddRows[k] = e.base + (2 * k + 1) * n + 30;
        }
        BandParams& b = context->band;
        b.line = c.line;
        b.previousLine = c.previous;
        b.startColumn = c.start;
        // The partial reset starts at this column and runs to the page width, so a span of 40 to
        // 100 clears cells 100 to 399.
        b.endColumn = c.start + c.width;
        b.pageWidth = 400;
        HtResetErrorRowsInk4(*context);
        for (int k = 0; k < 8; ++k)
            for (int32_t cell = -30; cell < n - 30; ++cell) {
                // A full reset reaches the cells outside the page and inks 4 to 7 as well; a
                // partial one leaves both alone.
                const bool cleared = c.all ? true : k < 4 && cell >= c.firstCleared && cell < c.endCleared;
                ASSERT_EQ(e.evenRows[k][cell], cleared ? 0 : 9) << c.name << " ink " << k << " cell " << cell;
                ASSERT_EQ(e.oddRows[k][cell], cleared ? 0 : 9) << c.name << " ink " << k << " cell " << cell;
            }
    }
}

TEST(LineTables, RowBlendRunsFromTheEdgeToTheInterior)
{
    auto slots = std::make_unique<InkDotSlot[]>(kInkDotSlotCount);
    for (int s = 0; s < kInkDotSlotCount; ++s)
        for (int l = 0; l < kDotLevels; ++l)
            for (int v = 0; v < 3; ++v) {
                slots[s].tables[kDotTableEdge].level[l][v] = 320;
                slots[s].tables[kDotTableInterior].level[l][v] = 3520;
                // A value no blend of 320 and 3520 can give, so a row the call skipped stands out.
                slots[s].tables[kDotTableRowBlend].level[l][v] = -1;
            }
    RowBounds bounds{{0, 100, 132, 500, 532, 600}};
    struct Case {
        int32_t line;
        int32_t value;
    } cases[] = {
        {100, 320},                     // first top-transition line: the edge table
        {131, (3520 * 31 + 320) / 32},  // a = 1
        {116, (3520 * 16 + 320 * 16) / 32},
        {500, (320 * 0 + 3520 * 32) / 32},  // bottom: a = 32 at its start
        {531, (320 * 31 + 3520 * 1) / 32},
    };
    for (const Case& c : cases) {
        HtBlendRowTables2Bit(c.line, slots.get(), bounds, bounds);
        EXPECT_EQ(slots[4].tables[kDotTableRowBlend].level[77][0], c.value) << "line " << c.line;
        EXPECT_EQ(slots[8].tables[kDotTableRowBlend].level[77][2], c.value) << "line " << c.line;
    }
    // Set again because the two-bit calls above may have written this cell; the one-bit blend must
    // leave it alone, as one-bit dots compare with the third threshold only.
    slots[0].tables[kDotTableRowBlend].level[5][0] = -1;
    HtBlendRowTables1Bit(116, slots.get(), bounds, bounds);
    EXPECT_EQ(slots[0].tables[kDotTableRowBlend].level[5][0], -1) << "t1 untouched by the one-bit blend";
    EXPECT_EQ(slots[0].tables[kDotTableRowBlend].level[5][2], 1920);
}

}  // namespace
