#include "tools/vprinter/png_writer.h"

#include <png.h>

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

// channels 1: grey samples; 3: red, green, blue triples.
bool WriteRows(std::FILE* file, int64_t width, int64_t height, int channels, std::span<const uint8_t> samples)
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int64_t y = 0; y < height; ++y)
        png_write_row(png, samples.data() + static_cast<std::size_t>(y * width * channels));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const std::string& path, int64_t width, int64_t height, int channels, std::span<const uint8_t> samples)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(channels) > samples.size())
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = WriteRows(file.get(), width, height, channels, samples);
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

bool WriteGreyPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples)
{
    return WritePng(path, width, height, 1, samples);
}

bool WriteRgbPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples)
{
    return WritePng(path, width, height, 3, samples);
}

bool WriteCompositePng(const std::string& path, const PagePlanes& page, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    std::vector<uint8_t> samples(static_cast<std::size_t>(width * height * 3), 255);
    for (int plane = 0; plane < kMaxPlanes; ++plane) {
        if (!page.PlaneUsed(plane)) continue;
        const InkAbsorption ink = kInkAbsorption[plane];
        for (int64_t y = 0; y < height && y < page.height(); ++y)
            for (int64_t x = 0; x < width && x < page.width(); ++x) {
                const uint8_t code = page.DotAt(plane, y, x);
                if (code == 0) continue;
                uint8_t* rgb = &samples[static_cast<std::size_t>((y * width + x) * 3)];
                rgb[0] = Filter(rgb[0], ink.red, code);
                rgb[1] = Filter(rgb[1], ink.green, code);
                rgb[2] = Filter(rgb[2], ink.blue, code);
            }
    }
    return WriteRgbPng(path, width, height, samples);
}

bool WritePlanePng(const std::string& path, const PagePlanes& page, int plane, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    std::vector<uint8_t> samples(static_cast<std::size_t>(width * height), 255);
    for (int64_t y = 0; y < height && y < page.height(); ++y)
        for (int64_t x = 0; x < width && x < page.width(); ++x)
            samples[static_cast<std::size_t>(y * width + x)] = GreyOfDot(page.DotAt(plane, y, x));
    return WriteGreyPng(path, width, height, samples);
}

}  // namespace vprinter
