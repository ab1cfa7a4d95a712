#pragma once
// PNG images of the page planes: one 8-bit grey image a plane, white paper
// and darker dots for larger dot sizes, and a colour composite of all inks.
// Every image carries its resolution (the pHYs chunk) when it is known, so
// that a viewer shows the page at its size; the compression level is a
// fast one (a page at 720 dpi is tens of millions of pixels).
#include "tools/vprinter/page_planes.h"

#include <cstdint>
#include <span>
#include <string>

namespace vprinter {

// Dots (pixels) per inch across and down; 0 when not known (no pHYs chunk).
struct PngResolution {
    int32_t x = 0;
    int32_t y = 0;
};

// The zlib level of every image: level 1 keeps an A4 page at 720 dpi well
// under two seconds, and the planes (four grey levels, long white runs)
// compress nearly as well as at the default level.
inline constexpr int kPngCompressionLevel = 1;

// Writes width x height grey samples (row after row); false when the file
// cannot be written or the size is 0 or beyond the PNG limits.
bool WriteGreyPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples,
                  PngResolution resolution = {});

// Writes width x height red, green, blue triples; false as WriteGreyPng.
bool WriteRgbPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples,
                 PngResolution resolution = {});

// The grey level of a dot code: 255 no dot, 170, 85, 0 for sizes 1 to 3.
inline uint8_t GreyOfDot(uint8_t code) { return static_cast<uint8_t>(255 - 85 * (code > 3 ? 3 : code)); }

// One plane of the page, width x height of the whole page, a pixel a dot,
// as a two-bit grey image whose levels read as GreyOfDot's.
bool WritePlanePng(const std::string& path, const PagePlanes& page, int plane, int64_t width, int64_t height,
                   PngResolution resolution = {});

// The page in colour: every ink plane filters the white paper's light by its
// colour, in proportion to the dot size (1 to 3 thirds of a full dot). When
// the resolutions across and down differ by a whole factor, the image is at
// the lower of the two with square pixels (each pixel the mean light of the
// dots it covers), so that it shows the page at its true aspect; width and
// height are then those of the dots, not of the image.
bool WriteCompositePng(const std::string& path, const PagePlanes& page, int64_t width, int64_t height,
                       PngResolution resolution = {});

}  // namespace vprinter
