#include "tools/vprinter/png_writer.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace vprinter {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr int64_t kMaxSide = 1 << 20;

// Pixels per metre of a resolution in dots per inch, as pHYs stores it.
png_uint_32 PixelsPerMetre(int32_t dpi)
{
    return static_cast<png_uint_32>((static_cast<int64_t>(dpi) * 10000 + 127) / 254);
}

// channels 1: grey samples; 3: red, green, blue triples. A sample a byte; at
// a bit depth of 2 each byte holds a grey value 0 to 3, packed into the file
// four to a byte.
bool WriteRows(std::FILE* file, int64_t width, int64_t height, int channels, int bitDepth,
               std::span<const uint8_t> samples, PngResolution resolution)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports its errors by a long jump back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (resolution.x > 0 && resolution.y > 0)
        png_set_pHYs(png, info, PixelsPerMetre(resolution.x), PixelsPerMetre(resolution.y), PNG_RESOLUTION_METER);
    png_set_compression_level(png, kPngCompressionLevel);
    // One filter for every row: trying all five on every row costs more than
    // the compression itself, and on dot images "sub" wins most rows anyway.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    if (bitDepth < 8) png_set_packing(png);
    for (int64_t y = 0; y < height; ++y)
        png_write_row(png, samples.data() + static_cast<std::size_t>(y * width * channels));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const std::string& path, int64_t width, int64_t height, int channels, int bitDepth,
              std::span<const uint8_t> samples, PngResolution resolution)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(channels) > samples.size())
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = WriteRows(file.get(), width, height, channels, bitDepth, samples, resolution);
    return std::fclose(file.release()) == 0 && written;
}

// How much of the red, green and blue light each plane's full-size dot takes
// away, out of 255: black all of it, the colour inks their complementary
// colour, the light inks a third (light black a half, light-light black a
// quarter) of their full ink's.
struct InkAbsorption {
    int red, green, blue;
};
constexpr InkAbsorption kInkAbsorption[kMaxPlanes] = {
    {255, 255, 255},  // black
    {255, 0, 0},      // cyan
    {0, 255, 0},      // magenta
    {0, 0, 255},      // yellow
    {85, 0, 0},       // light cyan
    {0, 85, 0},       // light magenta
    {128, 128, 128},  // light black
    {64, 64, 64},     // light-light black
};

// Light left of `light` (0 to 255) after a dot of `code` (1 to 3 of the
// full size) of an ink that takes away `absorbed` of 255.
uint8_t Filter(uint8_t light, int absorbed, uint8_t code)
{
    const int taken = absorbed * (code > 3 ? 3 : code) / 3;
    return static_cast<uint8_t>(light * (255 - taken) / 255);
}

}  // namespace

bool WriteGreyPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples,
                  PngResolution resolution)
{
    return WritePng(path, width, height, 1, 8, samples, resolution);
}

bool WriteRgbPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples,
                 PngResolution resolution)
{
    return WritePng(path, width, height, 3, 8, samples, resolution);
}

bool WriteCompositePng(const std::string& path, const PagePlanes& page, int64_t width, int64_t height,
                       PngResolution resolution)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // Dots folded into one pixel across and down: the whole factor between
    // the two resolutions, 1 when they are equal or unknown.
    int64_t foldX = 1, foldY = 1;
    PngResolution square = resolution;
    if (resolution.x > 0 && resolution.y > 0 && resolution.x != resolution.y) {
        const int32_t low = std::min(resolution.x, resolution.y);
        const int32_t high = std::max(resolution.x, resolution.y);
        if (high % low == 0) {
            (resolution.x > resolution.y ? foldX : foldY) = high / low;
            square = {low, low};
        }
    }
    const int64_t outWidth = (width + foldX - 1) / foldX;
    const int64_t outHeight = (height + foldY - 1) / foldY;
    std::vector<uint8_t> samples(static_cast<std::size_t>(outWidth * outHeight * 3), 255);
    std::vector<uint8_t> row(static_cast<std::size_t>(width * 3));
    std::vector<uint32_t> sums(static_cast<std::size_t>(outWidth * 3));
    bool used[kMaxPlanes];
    for (int plane = 0; plane < kMaxPlanes; ++plane) used[plane] = page.PlaneUsed(plane);
    // The light left after each ink's dot sizes, for every light level.
    static const auto kFilters = [] {
        std::array<std::array<std::array<uint8_t, 256>, 12>, kMaxPlanes> t{};
        for (int plane = 0; plane < kMaxPlanes; ++plane)
            for (int code = 1; code <= 3; ++code)
                for (int light = 0; light < 256; ++light) {
                    const InkAbsorption ink = kInkAbsorption[plane];
                    const auto level = static_cast<uint8_t>(light);
                    const auto size = static_cast<uint8_t>(code);
                    t[static_cast<std::size_t>(plane)][static_cast<std::size_t>(code * 3 + 0)]
                     [static_cast<std::size_t>(light)] = Filter(level, ink.red, size);
                    t[static_cast<std::size_t>(plane)][static_cast<std::size_t>(code * 3 + 1)]
                     [static_cast<std::size_t>(light)] = Filter(level, ink.green, size);
                    t[static_cast<std::size_t>(plane)][static_cast<std::size_t>(code * 3 + 2)]
                     [static_cast<std::size_t>(light)] = Filter(level, ink.blue, size);
                }
        return t;
    }();
    for (int64_t outY = 0; outY < outHeight; ++outY) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int64_t firstY = outY * foldY;
        const int64_t lastY = std::min(height, firstY + foldY);
        for (int64_t y = firstY; y < lastY; ++y) {
            std::fill(row.begin(), row.end(), uint8_t{255});
            for (int plane = 0; plane < kMaxPlanes; ++plane) {
                if (!used[plane]) continue;
                const auto& filter = kFilters[static_cast<std::size_t>(plane)];
                const std::span<const uint8_t> dots = page.Row(plane, y);
                const int64_t end = std::min<int64_t>(width, static_cast<int64_t>(dots.size()));
                for (int64_t x = 0; x < end; ++x) {
                    const unsigned code = std::min<unsigned>(dots[static_cast<std::size_t>(x)], 3u);
                    if (code == 0) continue;
                    uint8_t* rgb = &row[static_cast<std::size_t>(x * 3)];
                    rgb[0] = filter[code * 3 + 0][rgb[0]];
                    rgb[1] = filter[code * 3 + 1][rgb[1]];
                    rgb[2] = filter[code * 3 + 2][rgb[2]];
                }
            }
            if (foldX == 1 && foldY == 1) {
                std::copy(row.begin(), row.end(), samples.begin() + static_cast<std::ptrdiff_t>(outY * outWidth * 3));
                continue;
            }
            for (int64_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    sums[static_cast<std::size_t>((x / foldX) * 3 + c)] += row[static_cast<std::size_t>(x * 3 + c)];
        }
        if (foldX == 1 && foldY == 1) continue;
        for (int64_t outX = 0; outX < outWidth; ++outX) {
            const int64_t across = std::min(width, (outX + 1) * foldX) - outX * foldX;
            const int64_t count = across * (lastY - firstY);
            for (int c = 0; c < 3; ++c) {
                const uint32_t sum = sums[static_cast<std::size_t>(outX * 3 + c)];
                samples[static_cast<std::size_t>((outY * outWidth + outX) * 3 + c)] =
                    static_cast<uint8_t>((sum + static_cast<uint32_t>(count / 2)) / static_cast<uint32_t>(count));
            }
        }
    }
    return WriteRgbPng(path, outWidth, outHeight, samples, square);
}

bool WritePlanePng(const std::string& path, const PagePlanes& page, int plane, int64_t width, int64_t height,
                   PngResolution resolution)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // Two-bit grey: 3 white paper, 2, 1, 0 the dot sizes 1 to 3, which a
    // reader scales to the 8-bit levels of GreyOfDot (255, 170, 85, 0).
    constexpr uint8_t kPaper = 3;
    std::vector<uint8_t> samples(static_cast<std::size_t>(width * height), kPaper);
    for (int64_t y = 0; y < height && y < page.height(); ++y) {
        const std::span<const uint8_t> dots = page.Row(plane, y);
        const int64_t end = std::min<int64_t>(width, static_cast<int64_t>(dots.size()));
        for (int64_t x = 0; x < end; ++x)
            samples[static_cast<std::size_t>(y * width + x)] =
                static_cast<uint8_t>(kPaper - std::min<uint8_t>(dots[static_cast<std::size_t>(x)], kPaper));
    }
    return WritePng(path, width, height, 1, 2, samples, resolution);
}

}  // namespace vprinter
