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

// The test chart: a grey ramp, colour bars of the kind's inks and patches of
// fine lines and dots.
RasterImage DrawTestChart(ImageKind kind, int32_t width, int32_t height);

}  // namespace refhost
