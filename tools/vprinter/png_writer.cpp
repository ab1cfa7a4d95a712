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

bool WriteRows(std::FILE* file, int64_t width, int64_t height, std::span<const uint8_t> samples)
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
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int64_t y = 0; y < height; ++y)
        png_write_row(png, samples.data() + static_cast<std::size_t>(y * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WriteGreyPng(const std::string& path, int64_t width, int64_t height, std::span<const uint8_t> samples)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > samples.size()) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = WriteRows(file.get(), width, height, samples);
    return std::fclose(file.release()) == 0 && written;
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
