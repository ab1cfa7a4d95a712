// The reference host's rows in the host's layout, its colour conversion and
// its test chart.
#include "tools/refhost/page_raster.h"

#include <gtest/gtest.h>

namespace {

using refhost::ImageKind;
using refhost::RasterImage;

RasterImage Image(ImageKind kind, int32_t width, int32_t height, std::vector<uint8_t> samples)
{
    RasterImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    image.samples = std::move(samples);
    return image;
}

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
    const Case cases[] = {
        {"grey padded to the row", Image(ImageKind::Gray, 1, 1, {7}), 0, 2, 8, {7, 255, 255, 255, 255, 255, 255, 255}},
        {"rgb as B G R 0", Image(ImageKind::Rgb, 2, 1, {1, 2, 3, 4, 5, 6}), 0, 3, 12,
         {3, 2, 1, 0, 6, 5, 4, 0, 255, 255, 255, 0}},
        {"cmyk as K Y M C", Image(ImageKind::Cmyk, 1, 1, {10, 20, 30, 40}), 0, 2, 8, {40, 30, 20, 10, 0, 0, 0, 0}},
        {"below the image", Image(ImageKind::Gray, 1, 1, {7}), 1, 1, 1, {255}},
        {"image wider than the page", Image(ImageKind::Gray, 3, 1, {1, 2, 3}), 0, 2, 2, {1, 2}},
    };
    for (const Case& c : cases) {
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
    const int32_t margin = 400 / 40;
    const uint8_t* ramp = chart.Row(margin + 1);
    EXPECT_EQ(ramp[0], 255);  // the margin stays white
    EXPECT_EQ(ramp[margin], 255);
    EXPECT_EQ(ramp[400 - margin - 1], 0);
    for (int32_t x = margin + 1; x < 400 - margin; ++x) EXPECT_LE(ramp[x], ramp[x - 1]) << x;
    // An empty page draws nothing.
    EXPECT_TRUE(refhost::DrawTestChart(ImageKind::Cmyk, 0, 5).samples.empty());
}

}  // namespace
