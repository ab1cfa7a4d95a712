// Zones, matrix positions, step patterns and the error-row reset of the
// monochrome band calls.
#include <gtest/gtest.h>

#include <memory>

#include "mono/mono_band_geometry.h"
#include "mono/mono_error_rows.h"
#include "mono/mono_separation.h"
#include "tests/mono/mono_halftone_fixture.h"

namespace {

using namespace monohalftone;

// One span of a line and the zones it should leave. A case that expects 768 keeps a zeroed zones
// row, which is not compared.
struct ZoneCase {
    const char* name;
    int32_t width;
    MarginSet margins, transitions;
    int32_t x, end;
    int expected;
    int32_t zones[5][2];  // clipped {start, end}
};

TEST(MonoZones, LayoutAndClip)
{
    // The last two numbers of margins and transitions act on the two ends of the line. At width
    // 100, margins of 10 with transitions of 50 would reach from 10 to 60 and from 40 to 90, so
    // both are cut at the midpoint 50 and the middle zone is empty. In the last case the bounds
    // are 0, 5, 15, 85, 95 and 100, and the span from 3 to 96 trims just the two outer zones.
    const ZoneCase cases[] = {
        {"odd width 255: an odd span kept", 255, {}, {}, 0, 255, 0, {{0, 0}, {0, 0}, {0, 255}, {0, 0}, {0, 0}}},
        {"odd width 255: start at 256", 255, {}, {}, 256, 256, 0, {{256, 256}, {256, 256}, {256, 256}, {0, 0}, {0, 0}}},
        {"start at the even width", 256, {}, {}, 256, 256, 0, {{256, 256}, {256, 256}, {256, 256}, {0, 0}, {0, 0}}},
        {"span ending at W ends in the middle", 256, {}, {}, 10, 256, 0, {{0, 0}, {0, 0}, {10, 256}, {0, 0}, {0, 0}}},
        {"zero-length span at 0", 256, {}, {}, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"start beyond the line", 256, {}, {}, 300, 300, 768, {}},
        {"negative start", 256, {}, {}, -2, 10, 768, {}},
        {"odd span keeps its length", 256, {}, {}, 4, 9, 0, {{0, 0}, {0, 0}, {4, 9}, {0, 0}, {0, 0}}},
        {"overlapping transitions meet at 50",
         100,
         {0, 0, 10, 10},
         {0, 0, 50, 50},
         0,
         100,
         0,
         {{0, 10}, {10, 50}, {0, 0}, {50, 90}, {90, 100}}},
        {"margins and an odd edge",
         100,
         {0, 0, 5, 5},
         {0, 0, 10, 10},
         3,
         96,
         0,
         {{3, 5}, {5, 15}, {15, 85}, {85, 95}, {95, 96}}},
    };
    for (const ZoneCase& c : cases) {
        // The engine record is large: on the heap, zeroed.
        const auto owned = std::make_unique<MonoHalftoneEngine>();
        MonoHalftoneEngine& e = *owned;
        e.format.lineWidth = c.width;
        e.margins = c.margins;
        e.transitions = c.transitions;
        // MonoClipZones takes the start of the span as an argument, but its end comes from the
        // band record.
        e.band.endX = c.end;
        MonoLayoutZones(e);
        ZoneLayout clipped{};
        ASSERT_EQ(MonoClipZones(e, c.x, clipped), c.expected) << c.name;
        if (c.expected != 0) continue;
        for (int z = 0; z < 5; ++z) {
            EXPECT_EQ(clipped.zone[z].start, c.zones[z][0]) << c.name << " zone " << z;
            EXPECT_EQ(clipped.zone[z].end, c.zones[z][1]) << c.name << " zone " << z;
            // Clipping moves start and end but leaves the width of the whole zone: a margin zone
            // cut from {0, 5} to {3, 5} keeps the width of the layout.
            EXPECT_EQ(clipped.zone[z].width, e.zones.zone[z].width) << c.name << " zone " << z;
        }
    }
}

TEST(MonoZones, ZeroMarginsLayOutOneMiddleZone)
{
    const auto owned = std::make_unique<MonoHalftoneEngine>();
    MonoHalftoneEngine& e = *owned;
    e.format.lineWidth = 720;
    MonoLayoutZones(e);
    // The columns are start, end, width and singleTable. The two transition zones, 1 and 3, expect
    // singleTable 0; zones 0, 2 and 4 expect 1 even when they are empty.
    const int32_t expected[5][4] = {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 720, 720, 1}, {720, 720, 0, 0}, {720, 720, 0, 1}};
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = e.zones.zone[z];
        EXPECT_EQ(zone.start, expected[z][0]);
        EXPECT_EQ(zone.end, expected[z][1]);
        EXPECT_EQ(zone.width, expected[z][2]);
        EXPECT_EQ(zone.singleTable, expected[z][3]);
    }
}

TEST(MonoMatrix, PositionsWalkTheTilesDiagonally)
{
    // A position counts matrix entries, two to a column, from an even row: row r and column c give
    // 64 r + 2 c. With dx 130 and dy 4 the column is two widths plus 2, so the row moves from 4 to
    // 8 and the position is 8 * 64 + 4.
    struct Case {
        int32_t x, y, dx, dy;
        int32_t expected;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {5, 0, 0, 0, 10},       // row 0, column 5
        {3, 1, 0, 0, 6},        // odd lines take their even row
        {0, 2, 0, 0, 2 * 64},   // lines 2 and 3: the second row pair
        {64, 0, 0, 0, 2 * 64},  // one width right moves two rows down
        {70, 62, 0, 0, 12},     // rows 62 + 2 = 64 wrap to 0
        // Left of column 0: two widths on and two rows up, column 63 of the
        // first row pair.
        {-1, 0, 0, 0, 126},
        {0, 0, 130, 4, 8 * 64 + 4},  // a start pair beyond the width
        {0, -3, 0, 0, 60 * 64},      // negative lines wrap in height
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonoMatrixPosition(c.x, c.y, 64, 64, c.dx, c.dy), c.expected) << c.x << "," << c.y;
}

TEST(MonoSteps, PatternsOfTheStepCodes)
{
    // Each entry is the number of input pixels to advance after a block of two columns, and -1
    // fills the rest of the nine entries. Code 7 advances one pixel in four blocks, so a pixel
    // covers 8 columns; code 2 advances two pixels in three blocks, so a pixel covers 3. Code 5
    // has no pattern and gives -1 throughout.
    struct Case {
        int32_t code;
        int32_t pattern[9];
    } cases[] = {
        {0, {2, 2, 2, 2, -1, -1, -1, -1, -1}},     {1, {1, 1, 1, 1, -1, -1, -1, -1, -1}},
        {2, {0, 1, 1, -1, -1, -1, -1, -1, -1}},    {3, {0, 1, 0, 1, -1, -1, -1, -1, -1}},
        {5, {-1, -1, -1, -1, -1, -1, -1, -1, -1}}, {7, {0, 0, 0, 1, -1, -1, -1, -1, -1}},
        {15, {0, 0, 0, 0, 0, 0, 0, 1, -1}},
    };
    for (const Case& c : cases) {
        int32_t pattern[9];
        MonoStepPattern(c.code, pattern);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(pattern[k], c.pattern[k]) << "code " << c.code << " entry " << k;
    }
}

TEST(MonoErrorRows, ResetByLineNumbers)
{
    Stand s(MakeParams(720, 720, 2, 1, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
    MonoHalftoneEngine& e = s.E();
    struct Case {
        const char* name;
        int32_t previous, line, startX, endX;
        int32_t clearedFirst, clearedLast;  // cells cleared, [first, last)
        int32_t alsoCleared;                // one more single cell, or -99
    } cases[] = {
        {"three lines on", 0, 3, 0, 64, -30, 94, -99},
        {"same line backwards, line 15", 15, 15, 40, 10, 10, 40, -99},
        {"same line backwards", 4, 4, 40, 10, 10, 11, 39},
        {"next line 31", 30, 31, 0, 20, 20, 64, -99},
        {"next line 31 from 0", 30, 31, 20, 0, 0, 20, -99},
        {"two lines on", 0, 2, 0, 64, 0, 0, -99},
        {"same line forwards", 5, 5, 0, 64, 0, 0, -99},
        {"line going back", 9, 4, 0, 64, 0, 0, -99},
        {"next line 14", 13, 14, 0, 20, 0, 0, -99},
    };
    for (const Case& c : cases) {
        // The rows are refilled with ones for each case, since the reset before it may have left
        // zeros that would pass for cleared cells.
        for (int p = 0; p < 8; ++p)
            for (int x = -30; x < 94; ++x) e.errorRows.rowEven[p][x] = e.errorRows.rowOdd[p][x] = 1;
        e.band.previousLine = c.previous;
        e.band.line = c.line;
        e.band.startX = c.startX;
        e.band.endX = c.endX;
        e.band.lineWidth = 64;
        MonoResetErrorRows(e);
        for (int p = 0; p < 8; ++p)
            for (int x = -30; x < 94; ++x) {
                const bool cleared = (x >= c.clearedFirst && x < c.clearedLast) || x == c.alsoCleared;
                EXPECT_EQ(e.errorRows.rowOdd[p][x], cleared ? 0 : 1) << c.name << " cell " << x;
                EXPECT_EQ(e.errorRows.rowEven[p][x], cleared ? 0 : 1) << c.name << " cell " << x;
            }
    }
}

TEST(MonoRowBlend, OuterBoundOfTheTopBandTakesTheEdgeTable)
{
    // Static storage keeps this large table off the stack and starts it zeroed; slot 0 alone is
    // filled and checked.
    static MonoLevelSlot slots[kMonoSlots];
    for (int i = 0; i < kMonoLevelsHeld; ++i)
        for (int v = 0; v < 3; ++v) {
            slots[0].tables[0].level[i][v] = 3200;
            slots[0].tables[1].level[i][v] = 1600;
        }
    const RowBounds bounds{{0, 10, 26, 100, 116, 200}};
    struct Case {
        int32_t y;
        int32_t expected;
    } cases[] = {{10, 3200}, {18, 2400}, {100, 1600}, {108, 2400}, {115, 3100}};
    for (const Case& c : cases) {
        MonoBlendRowTables<2>(c.y, slots, bounds, bounds);
        EXPECT_EQ(slots[0].tables[2].level[777][0], c.expected) << c.y;
    }
}

}  // namespace

namespace {

using namespace monohalftone;

// The separator's input walk: which input pixel each block's top row holds.
TEST(MonoSeparation, StepPatternsPickTheInputPixels)
{
    // Grey g at input pixel g, so that plane 3's amount tells the pixel.
    auto amountOf = [](int g) { return PlaneAmount(3, 255 - g); };
    // The step 3 pattern is 0, 1, 0, 1. Starting at index 1, the first block advances at once, so
    // pixel 0 serves one block and pixel 1 the next two. Index 2 repeats index 0. Input pixels
    // count from the start of the row, whatever the start column is.
    struct Case {
        const char* name;
        int32_t step, firstStep, start, count;
        std::vector<int> pixels;  // input pixel of TL and TR of each block
    } cases[] = {
        {"two pixels a block", 0, 0, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"odd span: the last column twice", 0, 0, 0, 7, {0, 1, 2, 3, 4, 5, 6, 6}},
        {"step 1: one pixel a block", 1, 0, 0, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"step 3 from index 2", 3, 2, 4, 8, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"step 3 from index 0", 3, 0, 0, 8, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"step 3 from index 1", 3, 1, 0, 8, {0, 0, 1, 1, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        EngineParams p = MakeParams(720, 720, 2, 3, 64);
        p.replicationCode = c.step;
        Stand s(p);
        ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
        Band band(64);
        for (int x = 0; x < 64; ++x) {
            band.SetGrey(0, x, uint8_t(x));
            band.SetGrey(1, x, uint8_t(x));
        }
        MonoHalftoneEngine& e = s.E();
        // MonoSeparate is called directly here, so the test fills in the span and step code of the
        // band record itself; endX has to agree with startX and pixelCount.
        e.band.stepCode = c.step;
        e.band.startX = c.start;
        e.band.pixelCount = c.count;
        e.band.endX = c.start + c.count;
        // Four row pointers are passed for two input lines, so the pair is given twice.
        const uint8_t* frame[4] = {band.in[0].data(), band.in[1].data(), band.in[0].data(), band.in[1].data()};
        ASSERT_EQ(MonoSeparate(e, c.firstStep, c.start, frame), 0);
        for (size_t k = 0; k < c.pixels.size() / 2; ++k) {
            // Each block takes two words, the top row and then the bottom row, with the left pixel
            // in the high half. Both input rows are equal, so the two words must match.
            const uint32_t top = e.blockRows[3][2 * k];
            EXPECT_EQ(top >> 16, amountOf(c.pixels[2 * k])) << c.name << " block " << k;
            EXPECT_EQ(top & 0xFFFF, amountOf(c.pixels[2 * k + 1])) << c.name << " block " << k;
            EXPECT_EQ(e.blockRows[3][2 * k + 1], top) << c.name << " block " << k;
        }
    }
}

}  // namespace
