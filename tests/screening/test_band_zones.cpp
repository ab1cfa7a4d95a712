/*
 * Checks how margins and transitions divide a page into zones of rows and columns. Margins become
 * even pixel counts and must fit the page; together with the transitions they then fix six row
 * bounds or five column zones. A page's column layout is clipped to the requested span, and the
 * clipped zones count only when the returned status is 0. Odd sizes round up to even because
 * screening works in blocks of two by two pixels.
 */
#include <gtest/gtest.h>

#include "screening/band_zones.h"

namespace {

TEST(BandZones, MarginWordsCountIn25thsOfAnInchRoundedUpToEven)
{
    struct Case {
        // The fraction is dropped before the step to even: 7 at 360 gives 2520 / 25 = 100.8, so
        // 100, while 5 at 85 gives 17, so 18. Negative values give 0.
        int32_t value, resolution, pixels;
    } cases[] = {{10, 720, 288}, {7, 360, 100}, {3, 300, 36}, {1, 360, 14},
                 {1, 300, 12},   {5, 85, 18},   {-4, 720, 0}, {0, 720, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(HtMarginToPixels(c.value, c.resolution), c.pixels) << c.value << " at " << c.resolution;
}

TEST(BandZones, PixelMarginsKeepOnlyFlaggedSides)
{
    MarginSet m;
    HtMarginsFromPixels(m, kMarginFlagLeft | kMarginFlagTop, 9, 9, 7, 7);
    EXPECT_EQ(m.left, 10);
    EXPECT_EQ(m.top, 8);
    EXPECT_EQ(m.right, 0);
    EXPECT_EQ(m.bottom, 0);
}

TEST(BandZones, MarginsMayFillThePageButNotMore)
{
    struct Case {
        // Initialisers run top, bottom, right, left. 50 + 50 fills the 100 columns exactly; 51 +
        // 50 = 101 is refused with 512.
        MarginSet m;
        int status;
    } cases[] = {{{10, 10, 50, 50}, 0}, {{10, 10, 51, 50}, 512}, {{500, 500, 0, 0}, 0}, {{500, 501, 0, 0}, 512}};
    for (const Case& c : cases) EXPECT_EQ(HtCheckMarginsFit(100, 1000, c.m), c.status);
}

TEST(BandZones, RowBoundsAndTheirOverlappingWorkingCopy)
{
    RowBounds b, w;
    MarginSet margins{0, 10, 0, 0};
    MarginSet transitions{0, 20, 0, 0};
    // Bounds count back from the even height: 1001 becomes 1002, less margin 10 is 992, less
    // transition 20 is 972.
    HtComputeRowBounds(1001, margins, transitions, b, w);
    EXPECT_EQ(b.b[3], 972);
    EXPECT_EQ(b.b[4], 992);
    EXPECT_EQ(b.b[5], 1002);

    // Top 100 + 400 and a bottom transition starting at 300: both meet at 400.
    margins = {100, 100, 0, 0};
    transitions = {400, 200, 0, 0};
    HtComputeRowBounds(600, margins, transitions, b, w);
    EXPECT_EQ(b.b[2], 500);
    EXPECT_EQ(b.b[3], 300);
    EXPECT_EQ(w.b[2], 400);
    EXPECT_EQ(w.b[3], 400);
    struct Case {
        int32_t line, zone;
    } lines[] = {{-5, 0}, {99, 0}, {100, 2}, {399, 2}, {400, 2}, {499, 2}, {500, 0}, {599, 0}, {600, -1}};
    for (const Case& c : lines) EXPECT_EQ(HtLineZone(c.line, w), c.zone) << "line " << c.line;
}

TEST(BandZones, WithoutMarginsEveryLineIsInterior)
{
    RowBounds b;
    HtResetRowBounds(b);
    EXPECT_EQ(HtLineZone(0, b), kRegionInterior);
    EXPECT_EQ(HtLineZone(0x7FFFFFFD, b), kRegionInterior);
    EXPECT_EQ(HtLineZone(0x7FFFFFFE, b), kRegionPastEnd);
    ZoneLayout z;
    HtBuildZoneLayout(1001, MarginSet{}, MarginSet{}, z);
    const int32_t expected[5][2] = {{0, 0}, {0, 0}, {0, 1002}, {1002, 1002}, {1002, 1002}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(z.zone[i].start, expected[i][0]) << "zone " << i;
        EXPECT_EQ(z.zone[i].end, expected[i][1]) << "zone " << i;
    }
}

struct ClipCase {
    const char* name;
    int32_t pageWidth;
    MarginSet margins;
    MarginSet transitions;
    int32_t first, end;
    int status;
    // Expected start and end of each zone, left to right; not compared when status is nonzero.
    int32_t zones[5][2];
};

TEST(BandZones, ClipToTheSpan)
{
    const ClipCase cases[] = {
        {"middle of a plain page", 1000, {}, {}, 10, 110, 0, {{0, 0}, {0, 0}, {10, 110}, {0, 0}, {0, 0}}},
        {"odd end completes its block", 1000, {}, {}, 10, 111, 0, {{0, 0}, {0, 0}, {10, 112}, {0, 0}, {0, 0}}},
        {"start inside the left transition",
         200,
         {0, 0, 0, 20},
         {0, 0, 0, 10},
         24,
         100,
         0,
         {{0, 0}, {24, 30}, {30, 100}, {0, 0}, {0, 0}}},
        {"overlapping transitions meet at 110",
         200,
         {0, 0, 20, 20},
         {0, 0, 80, 100},
         0,
         200,
         0,
         {{0, 20}, {20, 110}, {0, 0}, {110, 180}, {180, 200}}},
        {"odd start and odd end across a boundary",
         200,
         {0, 0, 0, 20},
         {0, 0, 0, 10},
         25,
         101,
         0,
         {{0, 0}, {25, 31}, {31, 101}, {0, 0}, {0, 0}}},
        {"empty span at column 0", 200, {}, {}, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"start outside the page", 200, {}, {}, 300, 300, 768, {}},
        {"empty span inside the line", 200, {}, {}, 10, 10, 0, {{0, 0}, {0, 0}, {10, 10}, {0, 0}, {0, 0}}},
    };
    for (const ClipCase& c : cases) {
        ZoneLayout page, out;
        HtBuildZoneLayout(c.pageWidth, c.margins, c.transitions, page);
        ASSERT_EQ(HtClipZoneLayout(page, c.pageWidth, c.first, c.end, out), c.status) << c.name;
        if (c.status != 0) continue;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(out.zone[i].start, c.zones[i][0]) << c.name << ", zone " << i;
            EXPECT_EQ(out.zone[i].end, c.zones[i][1]) << c.name << ", zone " << i;
            // Clipping must keep the page's width, since the dither divides by it to place a
            // column within a transition; a shortened width would steepen the blend.
            EXPECT_EQ(out.zone[i].width, page.zone[i].width) << c.name << ", zone " << i;
        }
    }
}

TEST(BandZones, TransitionsWiderThanThePageAreRefused)
{
    // A right transition so wide that the right zones would start left of the
    // span: the screeners could not walk them inside the span.
    ZoneLayout page, out;
    // Building the layout reports nothing, so the refusal has to come from the clip.
    HtBuildZoneLayout(200, MarginSet{0, 0, 0, 20}, MarginSet{0, 0, 100000, 0}, page);
    EXPECT_EQ(HtClipZoneLayout(page, 200, 0, 200, out), 768);
}

}  // namespace
