#pragma once
// Turns page images into the host's raster rows and draws the built-in test
// chart.
#include "tools/refhost/pnm_image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace refhost {

// The image kind of an Engine colour model (0 grey, 2 RGB, 3 CMYK).
std::optional<ImageKind> KindOfColorModel(int32_t colorModel);
int32_t ColorModelOf(ImageKind kind);

// The image in another kind (a plain conversion without colour management:
// grey is the mean of RGB, CMYK takes black out of the common part).
RasterImage ConvertImage(const RasterImage& image, ImageKind to);

// Row y of the page in the host's layout, pixelWidth pixels: one byte a
// pixel for grey, four for RGB (B G R 0) and CMYK (K Y M C: the module turns
// each 32-bit pixel round). The page is the image at its top-left corner,
// cut to the page or padded with white.
void FillHostRow(const RasterImage& image, int32_t y, int32_t pixelWidth, std::span<uint8_t> row);

// Rows top..bottom (bottom exclusive) of one element of the test chart.
struct ChartBand {
    int32_t top = 0;
    int32_t bottom = 0;
};

// Where the test chart puts its elements: bands from the top of the page
// down, each spanning columns left..right (right exclusive).
struct ChartLayout {
    int32_t margin = 0;
    int32_t left = 0;
    int32_t right = 0;
    ChartBand title;      // the kind and the page size in the bitmap font
    ChartBand greyRamp;   // white to black, continuous
    ChartBand greySteps;  // eleven steps of 10 %
    ChartBand inkRamps;   // one ramp a row for each ink of the kind
    ChartBand patches;    // each ink solid, then at half strength
    ChartBand lines;      // one- to four-pixel lines, diagonals, checkerboard, dots
    ChartBand text;       // lines of the bitmap font at growing sizes
};
ChartLayout LayoutTestChart(int32_t width, int32_t height);

// The test chart filling the page: a title line, a grey ramp and steps, a
// ramp and solid patches of each ink of the kind, fine lines and text-like
// detail.
RasterImage DrawTestChart(ImageKind kind, int32_t width, int32_t height);
// Rows top..top + rows of that chart, drawn without the rest of the page: a
// host renders its page band by band this way.
RasterImage DrawTestChartRows(ImageKind kind, int32_t width, int32_t height, int32_t top, int32_t rows);

}  // namespace refhost
