#include "tools/refhost/page_raster.h"

#include <algorithm>
#include <array>

namespace refhost {
namespace {

using Pixel = std::array<uint8_t, 4>;  // grey, RGB or CMYK samples in order

Pixel White(ImageKind kind)
{
    return kind == ImageKind::Cmyk ? Pixel{0, 0, 0, 0} : Pixel{255, 255, 255, 0};
}

Pixel ReadPixel(const RasterImage& image, int32_t x, int32_t y)
{
    const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(ChannelsOf(image.kind));
    switch (image.kind) {
    case ImageKind::Gray: return {p[0], 0, 0, 0};
    case ImageKind::Rgb: return {p[0], p[1], p[2], 0};
    case ImageKind::Cmyk: return {p[0], p[1], p[2], p[3]};
    }
    return {};
}

Pixel ToRgb(ImageKind from, const Pixel& p)
{
    switch (from) {
    case ImageKind::Gray: return {p[0], p[0], p[0], 0};
    case ImageKind::Rgb: return p;
    case ImageKind::Cmyk: {
        auto channel = [&](uint8_t ink) { return static_cast<uint8_t>(std::max(0, 255 - ink - p[3])); };
        return {channel(p[0]), channel(p[1]), channel(p[2]), 0};
    }
    }
    return p;
}

Pixel FromRgb(ImageKind to, const Pixel& rgb)
{
    switch (to) {
    case ImageKind::Gray: return {static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3), 0, 0, 0};
    case ImageKind::Rgb: return rgb;
    case ImageKind::Cmyk: {
        const uint8_t c = static_cast<uint8_t>(255 - rgb[0]);
        const uint8_t m = static_cast<uint8_t>(255 - rgb[1]);
        const uint8_t y = static_cast<uint8_t>(255 - rgb[2]);
        const uint8_t k = std::min({c, m, y});
        return {static_cast<uint8_t>(c - k), static_cast<uint8_t>(m - k), static_cast<uint8_t>(y - k), k};
    }
    }
    return rgb;
}

void WritePixel(RasterImage& image, int32_t x, int32_t y, const Pixel& p)
{
    uint8_t* out = image.Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(ChannelsOf(image.kind));
    for (int c = 0; c < ChannelsOf(image.kind); ++c) out[c] = p[static_cast<std::size_t>(c)];
}

RasterImage Blank(ImageKind kind, int32_t width, int32_t height)
{
    RasterImage image;
    image.kind = kind;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.samples.assign(image.RowBytes() * static_cast<std::size_t>(image.height),
                         kind == ImageKind::Cmyk ? uint8_t{0} : uint8_t{255});
    return image;
}

}  // namespace

std::optional<ImageKind> KindOfColorModel(int32_t colorModel)
{
    switch (colorModel) {
    case 0: return ImageKind::Gray;
    case 2: return ImageKind::Rgb;
    case 3: return ImageKind::Cmyk;
    default: return std::nullopt;
    }
}

int32_t ColorModelOf(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Gray: return 0;
    case ImageKind::Rgb: return 2;
    case ImageKind::Cmyk: return 3;
    }
    return 0;
}

RasterImage ConvertImage(const RasterImage& image, ImageKind to)
{
    if (image.kind == to) return image;
    RasterImage out = Blank(to, image.width, image.height);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) WritePixel(out, x, y, FromRgb(to, ToRgb(image.kind, ReadPixel(image, x, y))));
    return out;
}

void FillHostRow(const RasterImage& image, int32_t y, int32_t pixelWidth, std::span<uint8_t> row)
{
    const std::size_t bytesPerPixel = image.kind == ImageKind::Gray ? 1 : 4;
    const int32_t width = std::min<int32_t>(pixelWidth, static_cast<int32_t>(row.size() / bytesPerPixel));
    const bool inside = y >= 0 && y < image.height;
    for (int32_t x = 0; x < width; ++x) {
        const Pixel p = inside && x < image.width ? ReadPixel(image, x, y) : White(image.kind);
        uint8_t* out = row.data() + static_cast<std::size_t>(x) * bytesPerPixel;
        switch (image.kind) {
        case ImageKind::Gray: out[0] = p[0]; break;
        case ImageKind::Rgb: out[0] = p[2]; out[1] = p[1]; out[2] = p[0]; out[3] = 0; break;
        case ImageKind::Cmyk: out[0] = p[3]; out[1] = p[2]; out[2] = p[1]; out[3] = p[0]; break;
        }
    }
    // Bytes past the last pixel (row padding) stay white.
    const uint8_t pad = image.kind == ImageKind::Cmyk || image.kind == ImageKind::Rgb ? 0 : 255;
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(width) * bytesPerPixel), row.end(), pad);
}

RasterImage DrawTestChart(ImageKind kind, int32_t width, int32_t height)
{
    RasterImage chart = Blank(kind, width, height);
    if (width <= 0 || height <= 0) return chart;
    const int32_t margin = std::max(1, width / 40);
    const int32_t inner = std::max(1, width - 2 * margin);
    const int32_t rampTop = margin;
    const int32_t rampBottom = std::min(height, margin + height / 6);
    const int32_t barsBottom = std::min(height, rampBottom + margin + height / 4);
    const int32_t linesBottom = std::min(height, barsBottom + margin + height / 6);

    // Grey ramp from white to black across the page.
    for (int32_t y = rampTop; y < rampBottom; ++y)
        for (int32_t x = margin; x < margin + inner && x < width; ++x) {
            const auto grey = static_cast<uint8_t>(255 - (x - margin) * 255 / std::max(1, inner - 1));
            WritePixel(chart, x, y, FromRgb(kind, {grey, grey, grey, 0}));
        }

    // Bars: the primaries and secondaries at full and half strength.
    static constexpr std::array<Pixel, 8> kBars = {{{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0},
                                                    {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},
                                                    {0, 0, 255, 0}, {128, 128, 128, 0}}};
    const int32_t barWidth = std::max(1, inner / static_cast<int32_t>(kBars.size()));
    for (int32_t y = rampBottom + margin; y < barsBottom; ++y) {
        const bool half = y >= (rampBottom + margin + barsBottom) / 2;
        for (int32_t x = margin; x < margin + inner && x < width; ++x) {
            const auto bar = static_cast<std::size_t>(std::min<int32_t>((x - margin) / barWidth, 7));
            Pixel rgb = kBars[bar];
            if (half)
                for (int c = 0; c < 3; ++c) rgb[static_cast<std::size_t>(c)] = static_cast<uint8_t>((rgb[static_cast<std::size_t>(c)] + 255) / 2);
            WritePixel(chart, x, y, FromRgb(kind, rgb));
        }
    }

    // Fine detail: one-pixel lines at growing spacing, then a dot grid.
    for (int32_t y = barsBottom + margin; y < linesBottom; ++y)
        for (int32_t x = margin; x < margin + inner && x < width; ++x) {
            const int32_t spacing = 2 + (x - margin) * 6 / inner;
            const bool lines = (y < (barsBottom + margin + linesBottom) / 2) ? (x % spacing == 0) : (x % 4 == 0 && y % 4 == 0);
            if (lines) WritePixel(chart, x, y, FromRgb(kind, {0, 0, 0, 0}));
        }
    return chart;
}

}  // namespace refhost
