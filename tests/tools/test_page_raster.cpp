// The reference host's rows in the host's layout, its colour conversion and
// its test chart.
#include "tools/refhost/page_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using refhost::ImageKind;
using refhost::RasterImage;

// Builds an image directly from literal samples, with rows packed one after another as the cases
// below list them.
RasterImage Image(ImageKind kind, int32_t width, int32_t height, std::vector<uint8_t> samples)
{
    RasterImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    image.samples = std::move(samples);
    return image;
}

// Each case gives the page width in pixels and the row length in bytes separately, and the whole
// row must be filled. The single grey pixel 7 is followed by seven bytes of 255, though the page
// is only two pixels wide.
TEST(PageRaster, HostRowsPadWithWhiteAndTurnColourPixels)
{
    struct Case {
        const char* name;
        RasterImage image;
        int32_t y;
        int32_t pixelWidth;
        std::size_t rowBytes;
        std::vector<uint8_t> expected;
    };
    // White depends on the kind: 255 for grey, 255, 255, 255, 0 for an RGB pixel, and four zeros
    // for CMYK, where zero means no ink. RGB input 1, 2, 3 leaves as 3, 2, 1, 0.
    const Case cases[] = {
        {"grey padded to the row", Image(ImageKind::Gray, 1, 1, {7}), 0, 2, 8, {7, 255, 255, 255, 255, 255, 255, 255}},
        {"rgb as B G R 0",
         Image(ImageKind::Rgb, 2, 1, {1, 2, 3, 4, 5, 6}),
         0,
         3,
         12,
         {3, 2, 1, 0, 6, 5, 4, 0, 255, 255, 255, 0}},
        {"cmyk as K Y M C", Image(ImageKind::Cmyk, 1, 1, {10, 20, 30, 40}), 0, 2, 8, {40, 30, 20, 10, 0, 0, 0, 0}},
        {"below the image", Image(ImageKind::Gray, 1, 1, {7}), 1, 1, 1, {255}},
        {"image wider than the page", Image(ImageKind::Gray, 3, 1, {1, 2, 3}), 0, 2, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        // The row starts with a filler value that no expected row contains, so a byte left
        // unwritten makes the comparison fail.
        std::vector<uint8_t> row(c.rowBytes, 0x5A);
        refhost::FillHostRow(c.image, c.y, c.pixelWidth, row);
        EXPECT_EQ(row, c.expected) << c.name;
    }
}

TEST(PageRaster, PlainConversions)
{
    struct Case {
        ImageKind from;
        std::vector<uint8_t> in;
        ImageKind to;
        std::vector<uint8_t> out;
    };
    // RGB to CMYK moves the shared darkness into K: 100, 100, 100 gives K = 255 - 100 = 155 and no
    // other ink. Going back, ink and K add up: 255 - 55 - 100 = 100 for red and 255 - 100 = 155
    // for the others. Grey from 30, 60, 90 is 60, their plain mean; the common 0.299, 0.587, 0.114
    // weighting would give 54.
    const Case cases[] = {
        {ImageKind::Rgb, {255, 0, 0}, ImageKind::Cmyk, {0, 255, 255, 0}},
        {ImageKind::Rgb, {100, 100, 100}, ImageKind::Cmyk, {0, 0, 0, 155}},
        {ImageKind::Rgb, {30, 60, 90}, ImageKind::Gray, {60}},
        {ImageKind::Cmyk, {0, 0, 0, 255}, ImageKind::Rgb, {0, 0, 0}},
        {ImageKind::Cmyk, {55, 0, 0, 100}, ImageKind::Rgb, {100, 155, 155}},
        {ImageKind::Gray, {9}, ImageKind::Rgb, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        const RasterImage out = refhost::ConvertImage(Image(c.from, 1, 1, c.in), c.to);
        EXPECT_EQ(out.kind, c.to);
        EXPECT_EQ(out.samples, c.out);
    }
}

TEST(PageRaster, ChartRampRunsFromWhiteToBlack)
{
    const RasterImage chart = refhost::DrawTestChart(ImageKind::Gray, 400, 200);
    ASSERT_EQ(chart.samples.size(), 400u * 200u);
    const refhost::ChartLayout layout = refhost::LayoutTestChart(400, 200);
    // For 400 x 200 the margin is 5, so the ramp covers columns 5 to 394. The right edge is
    // exclusive, which is why black is expected at 400 - 5 - 1.
    const int32_t margin = 200 / 40;  // a fortieth of the shorter side
    ASSERT_EQ(layout.left, margin);
    ASSERT_EQ(layout.right, 400 - margin);
    ASSERT_LT(layout.greyRamp.top, layout.greyRamp.bottom);
    const uint8_t* ramp = chart.Row(layout.greyRamp.top);
    EXPECT_EQ(ramp[0], 255);  // the margin stays white
    EXPECT_EQ(ramp[margin], 255);
    EXPECT_EQ(ramp[400 - margin - 1], 0);
    // Neighbours may be equal, because 390 columns share 256 grey levels, but no column may be
    // lighter than the one before it.
    for (int32_t x = margin + 1; x < 400 - margin; ++x) EXPECT_LE(ramp[x], ramp[x - 1]) << x;
    // An empty page draws nothing.
    EXPECT_TRUE(refhost::DrawTestChart(ImageKind::Cmyk, 0, 5).samples.empty());
}

// Samples of the pixel at (x, y).
std::vector<uint8_t> At(const RasterImage& image, int32_t x, int32_t y)
{
    // The samples of a pixel lie next to each other, so a column index has to be multiplied by the
    // channel count to give a byte offset.
    const auto channels = static_cast<std::size_t>(refhost::ChannelsOf(image.kind));
    const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * channels;
    // Two pointers in the braces select the vector's range constructor, so this copies the pixel's
    // channels.
    return {p, p + channels};
}

TEST(PageRaster, ChartPatchesHoldEachInkSolidAndAtHalf)
{
    // The A4 page at 720 dpi, where the chart is printed by the main job.
    constexpr int32_t kWidth = 5953, kHeight = 8419;
    struct Case {
        ImageKind kind;
        std::vector<std::vector<uint8_t>> solid;  // each patch of the top row
        std::vector<std::vector<uint8_t>> half;   // the same inks at strength 128 of 255
    };
    // In grey and RGB ink takes light away, so strength 128 leaves 255 - 128 = 127. In CMYK the
    // strength is stored as it is, 128. Cyan in RGB is 0, 255, 255 when solid and 127, 255, 255 at
    // half.
    const Case cases[] = {
        {ImageKind::Gray, {{0}}, {{127}}},
        {ImageKind::Rgb,
         {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}},
         {{127, 255, 255},
          {255, 127, 255},
          {255, 255, 127},
          {255, 127, 127},
          {127, 255, 127},
          {127, 127, 255},
          {127, 127, 127}}},
        {ImageKind::Cmyk,
         {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}},
         {{128, 0, 0, 0}, {0, 128, 0, 0}, {0, 0, 128, 0}, {0, 0, 0, 128}}},
    };
    const refhost::ChartLayout l = refhost::LayoutTestChart(kWidth, kHeight);
    for (const Case& c : cases) {
        const RasterImage chart = refhost::DrawTestChart(c.kind, kWidth, kHeight);
        // The patches share the width between the margins equally, so their number, and with it
        // the patch width, follows from the list for the kind: one, seven or four.
        const auto n = static_cast<int32_t>(c.solid.size());
        const int32_t patchWidth = (l.right - l.left) / n;
        // A quarter of the band's height from its top is the middle of the solid half, and a
        // quarter from its bottom the middle of the half-strength one. Sampling there and in the
        // centre of each patch keeps clear of edges and rounding.
        const int32_t quarter = (l.patches.bottom - l.patches.top) / 4;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = l.left + patchWidth * i + patchWidth / 2;
            EXPECT_EQ(At(chart, x, l.patches.top + quarter), c.solid[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(At(chart, x, l.patches.bottom - quarter), c.half[static_cast<std::size_t>(i)]) << i;
        }
    }
}

TEST(PageRaster, ChartFillsThePageWithEveryElement)
{
    // Sizes of the main job, of the end-to-end rig and of pages too small to
    // hold the elements: each chart stays inside its image, and on the usable
    // sizes every band holds ink and the bands reach the bottom margin.
    struct Size {
        int32_t width, height;
        bool usable;
    };
    const Size sizes[] = {{5953, 8419, true}, {640, 360, true}, {2976, 4209, true},
                          {1, 1, false},      {3, 500, false},  {500, 3, false}};
    for (const Size& s : sizes) {
        for (const ImageKind kind : {ImageKind::Gray, ImageKind::Rgb, ImageKind::Cmyk}) {
            const RasterImage chart = refhost::DrawTestChart(kind, s.width, s.height);
            ASSERT_EQ(chart.samples.size(), static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) *
                                                static_cast<std::size_t>(refhost::ChannelsOf(kind)));
            // For the tiny pages it is enough that drawing returns an image of the right size;
            // their layout is not examined.
            if (!s.usable) continue;
            const refhost::ChartLayout l = refhost::LayoutTestChart(s.width, s.height);
            EXPECT_GE(l.text.bottom, s.height - 2 * l.margin) << s.width << "x" << s.height;
            // Blank paper is 0 in CMYK and 255 in the other kinds, so ink is any byte that differs
            // from it.
            const uint8_t blank = kind == ImageKind::Cmyk ? 0 : 255;
            const refhost::ChartBand bands[] = {l.title,   l.greyRamp, l.greySteps, l.inkRamps,
                                                l.patches, l.lines,    l.text};
            for (const refhost::ChartBand& band : bands) {
                ASSERT_LT(band.top, band.bottom);
                bool inked = false;
                // Both loops stop at the first inked byte, which keeps the search short on the
                // large pages.
                for (int32_t y = band.top; y < band.bottom && !inked; ++y)
                    for (std::size_t i = 0; i < chart.RowBytes() && !inked; ++i) inked = chart.Row(y)[i] != blank;
                EXPECT_TRUE(inked) << s.width << "x" << s.height << " band at " << band.top;
            }
        }
    }
}

TEST(PageRaster, ChartFineLinesAreSharp)
{
    // The first cell of the line band holds one-pixel lines with one-pixel
    // gaps, the second cell two-pixel lines with two-pixel gaps.
    const RasterImage chart = refhost::DrawTestChart(ImageKind::Gray, 5953, 8419);
    const refhost::ChartLayout l = refhost::LayoutTestChart(5953, 8419);
    // The phase of the pattern is fixed too: each cell starts with a black pixel at its left edge.
    // In the first cell offsets 0, 1, 2 are black, white, black; in the second, offsets 0 and 1
    // are black, 2 and 3 white.
    const uint8_t* row = chart.Row(l.lines.top + 2);
    const int32_t cell = (l.right - l.left) / 4;
    for (int32_t x = l.left; x < l.left + 40; ++x) EXPECT_EQ(row[x], (x - l.left) % 2 == 0 ? 0 : 255) << x;
    for (int32_t x = l.left + cell; x < l.left + cell + 40; ++x)
        EXPECT_EQ(row[x], (x - l.left - cell) % 4 < 2 ? 0 : 255) << x;
}

// A host renders the chart band by band: every band holds exactly the rows
// of the whole chart, whatever the band height (odd heights cut the copied
// blocks, the text and the checkerboard at every phase).
TEST(PageRaster, ChartBandsHoldTheRowsOfTheWholeChart)
{
    struct Size {
        int32_t width, height;
    };
    const Size sizes[] = {{400, 300}, {997, 1403}, {1500, 2100}};
    const int32_t bandHeights[] = {1, 7, 64, 333};
    for (ImageKind kind : {ImageKind::Gray, ImageKind::Rgb, ImageKind::Cmyk}) {
        for (const Size& size : sizes) {
            const RasterImage whole = refhost::DrawTestChart(kind, size.width, size.height);
            for (int32_t band : bandHeights) {
                for (int32_t top = 0; top < size.height; top += band) {
                    // The last band takes what remains: 300 rows in bands of 64 end with one of
                    // 44. With a band height of 333 the 300-row page is drawn in a single call.
                    const int32_t rows = std::min(band, size.height - top);
                    const RasterImage part = refhost::DrawTestChartRows(kind, size.width, size.height, top, rows);
                    // The height must be right before rows are read, since the loop below takes
                    // that many rows from the part.
                    ASSERT_EQ(part.height, rows);
                    for (int32_t y = 0; y < rows; ++y)
                        ASSERT_EQ(0, std::memcmp(part.Row(y), whole.Row(top + y), whole.RowBytes()))
                            << "kind " << static_cast<int>(kind) << ", " << size.width << " x " << size.height
                            << ", bands of " << band << ": row " << top + y;
                }
            }
        }
    }
}

}  // namespace
