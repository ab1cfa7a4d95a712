#pragma once
// PNG images of the page planes: one 8-bit grey image a plane, white paper
// and darker dots for larger dot sizes, and a colour composite of all inks.
#include "tools/vprinter/page_planes.h"

#include <cstdint>
#include <span>
#include <string>

namespace vprinter {

// Writes width x height grey samples (row after row); false when the file
// cannot be written or the size is 0 or beyond the PNG limits.
bool WriteGreyPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples);

// Writes width x height red, green, blue triples; false as WriteGreyPng.
bool WriteRgbPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples);

// The grey level of a dot code: 255 no dot, 170, 85, 0 for sizes 1 to 3.
inline uint8_t GreyOfDot(uint8_t code) { return static_cast<uint8_t>(255 - 85 * (code > 3 ? 3 : code)); }

// One plane of the page, width x height of the whole page.
bool WritePlanePng(const std::string& path, const PagePlanes& page, int plane, int64_t width, int64_t height);

// The page in colour: every ink plane filters the white paper's light by its
// colour, in proportion to the dot size (1 to 3 thirds of a full dot).
bool WriteCompositePng(const std::string& path, const PagePlanes& page, int64_t width, int64_t height);

}  // namespace vprinter
