#include "tools/refhost/page_raster.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace refhost {
namespace {

using Pixel = std::array<uint8_t, 4>;  // grey, RGB or CMYK samples in order

Pixel White(ImageKind kind) { return kind == ImageKind::Cmyk ? Pixel{0, 0, 0, 0} : Pixel{255, 255, 255, 0}; }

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
        for (int32_t x = 0; x < image.width; ++x)
            WritePixel(out, x, y, FromRgb(to, ToRgb(image.kind, ReadPixel(image, x, y))));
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
        case ImageKind::Rgb:
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = 0;
            break;
        case ImageKind::Cmyk:
            out[0] = p[3];
            out[1] = p[2];
            out[2] = p[1];
            out[3] = p[0];
            break;
        }
    }
    // Bytes past the last pixel (row padding) stay white.
    const uint8_t pad = image.kind == ImageKind::Cmyk || image.kind == ImageKind::Rgb ? 0 : 255;
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(width) * bytesPerPixel), row.end(),
              pad);
}

ChartLayout LayoutTestChart(int32_t width, int32_t height)
{
    ChartLayout layout;
    layout.margin = std::max(1, std::min(width, height) / 40);
    layout.left = layout.margin;
    layout.right = std::max(layout.left, width - layout.margin);
    // Bands take fixed shares of the page height between the margins, with a
    // gap of half a margin between them; the shares add up to the page.
    const int32_t gap = layout.margin / 2;
    const int32_t usable = std::max(0, height - 2 * layout.margin - 6 * gap);
    static constexpr std::array<int32_t, 7> kShares = {5, 10, 6, 18, 16, 30, 15};  // per 100
    std::array<ChartBand*, 7> bands = {&layout.title,   &layout.greyRamp, &layout.greySteps, &layout.inkRamps,
                                       &layout.patches, &layout.lines,    &layout.text};
    int32_t top = layout.margin;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const int32_t size = static_cast<int32_t>(static_cast<int64_t>(usable) * kShares[i] / 100);
        bands[i]->top = std::min(top, height);
        bands[i]->bottom = std::min(top + size, height);
        top += size + gap;
    }
    return layout;
}

namespace {

// A 5 x 7 bitmap font for the title and the text-like detail: each glyph is
// seven rows of five bits, the top bit of the five being the leftmost pixel.
struct Glyph {
    char c;
    std::array<uint8_t, 7> rows;
};
constexpr std::array<Glyph, 43> kFont = {{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
}};
constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 7;
constexpr int32_t kGlyphAdvance = 6;  // one column of space between glyphs

const std::array<uint8_t, 7>* GlyphOf(char c)
{
    for (const Glyph& g : kFont)
        if (g.c == c) return &g.rows;
    return nullptr;
}

// Draws the chart into one image that holds the page's rows top to
// top + image.height (the whole page, or one band of it: everything outside
// is cut). Every element is made of row spans: a span's pixels are filled
// from one converted pixel, and bands whose rows are all alike are drawn
// once and copied down. Every copy follows the spans of its source rows, so
// a band keeps the spans of the last few rows above it that were drawn, to
// copy from when a copy reaches into the band.
class ChartPainter {
public:
    explicit ChartPainter(RasterImage& image, int32_t top = 0)
        : image_(image), channels_(static_cast<std::size_t>(ChannelsOf(image.kind))), top_(top),
          bottom_(top + image.height)
    {}

    Pixel Ink(const Pixel& rgb) const { return FromRgb(image_.kind, rgb); }
    Pixel Black() const { return Ink({0, 0, 0, 0}); }

    void Span(int32_t y, int32_t x0, int32_t x1, const Pixel& p)
    {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, image_.width);
        if (x0 >= x1) return;
        if (y < top_ || y >= bottom_) {
            Remember(y, x0, x1, p);
            return;
        }
        Fill(y, x0, x1, p);
    }

    void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Pixel& p)
    {
        if (y0 >= y1 || y1 <= 0) return;
        y0 = std::max(y0, 0);
        Span(y0, x0, x1, p);
        CopyRowDown(y0, x0, x1, y0 + 1, y1);
    }

    // Copies the pixels x0..x1 of row `from` into rows y0..y1.
    void CopyRowDown(int32_t from, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, image_.width);
        y0 = std::max(y0, top_);
        y1 = std::min(y1, bottom_);
        if (x0 >= x1 || from < 0 || y0 >= y1) return;
        const std::size_t offset = static_cast<std::size_t>(x0) * channels_;
        const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * channels_;
        if (from >= top_ && from < bottom_) {
            for (int32_t y = y0; y < y1; ++y)
                if (y != from) std::memcpy(Row(y) + offset, Row(from) + offset, bytes);
            return;
        }
        // A row outside the band: blank but for its remembered spans.
        const Pixel white = image_.kind == ImageKind::Cmyk ? Pixel{0, 0, 0, 0} : Pixel{255, 255, 255, 255};
        for (int32_t y = y0; y < y1; ++y) {
            Fill(y, x0, x1, white);
            const RememberedRow* source = Remembered(from);
            if (source == nullptr) continue;
            for (const RememberedSpan& r : source->spans) {
                const int32_t a = std::max(r.x0, x0), b = std::min(r.x1, x1);
                if (a < b) Fill(y, a, b, r.pixel);
            }
        }
    }

    // Text in the bitmap font, each font pixel `scale` pixels square; stops
    // at x1 and at the bottom of the page.
    void Text(int32_t x, int32_t y, int32_t x1, int32_t scale, std::string_view text, const Pixel& p)
    {
        // Text wholly above or below the band leaves it as it is.
        if (y + kGlyphHeight * scale <= top_ || y >= bottom_) return;
        for (char c : text) {
            if (x + kGlyphWidth * scale > x1) return;
            if (const auto* rows = GlyphOf(c)) {
                for (int32_t r = 0; r < kGlyphHeight; ++r) {
                    const uint8_t bits = (*rows)[static_cast<std::size_t>(r)];
                    for (int32_t col = 0; col < kGlyphWidth; ++col)
                        if ((bits >> (kGlyphWidth - 1 - col)) & 1)
                            Rect(x + col * scale, y + r * scale, x + (col + 1) * scale, y + (r + 1) * scale, p);
                }
            }
            x += kGlyphAdvance * scale;
        }
    }

private:
    struct RememberedSpan {
        int32_t x0, x1;
        Pixel pixel;
    };
    struct RememberedRow {
        int32_t y = -1;
        uint64_t used = 0;
        std::vector<RememberedSpan> spans;
    };
    // The copies of the chart read at most two rows drawn just before.
    static constexpr std::size_t kRememberedRows = 4;

    const RememberedRow* Remembered(int32_t y) const
    {
        for (const RememberedRow& r : remembered_)
            if (r.y == y) return &r;
        return nullptr;
    }

    uint8_t* Row(int32_t y) { return image_.Row(y - top_); }

    void Fill(int32_t y, int32_t x0, int32_t x1, const Pixel& p)
    {
        uint8_t* out = Row(y) + static_cast<std::size_t>(x0) * channels_;
        const auto n = static_cast<std::size_t>(x1 - x0);
        if (channels_ == 1) {
            std::memset(out, p[0], n);
            return;
        }
        for (std::size_t i = 0; i < n; ++i, out += channels_) std::memcpy(out, p.data(), channels_);
    }

    void Remember(int32_t y, int32_t x0, int32_t x1, const Pixel& p)
    {
        // Only the rows above the band can be copied into it.
        if (y >= bottom_) return;
        RememberedRow* row = &remembered_[0];
        for (RememberedRow& r : remembered_) {
            if (r.y == y) {
                row = &r;
                break;
            }
            if (r.used < row->used) row = &r;
        }
        if (row->y != y) {
            row->y = y;
            row->spans.clear();
        }
        row->used = ++clock_;
        row->spans.push_back({x0, x1, p});
    }

    RasterImage& image_;
    std::size_t channels_;
    int32_t top_;
    int32_t bottom_;
    uint64_t clock_ = 0;
    std::array<RememberedRow, kRememberedRows> remembered_;
};

const char* KindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Gray: return "GREY";
    case ImageKind::Rgb: return "RGB";
    case ImageKind::Cmyk: return "CMYK";
    }
    return "";
}

// The inks of a kind as RGB colours: the ones its planes print on their own.
std::vector<Pixel> InksOf(ImageKind kind)
{
    static constexpr Pixel kCyan{0, 255, 255, 0}, kMagenta{255, 0, 255, 0}, kYellow{255, 255, 0, 0}, kBlack{0, 0, 0, 0};
    static constexpr Pixel kRed{255, 0, 0, 0}, kGreen{0, 255, 0, 0}, kBlue{0, 0, 255, 0};
    switch (kind) {
    case ImageKind::Gray: return {kBlack};
    case ImageKind::Rgb: return {kCyan, kMagenta, kYellow, kRed, kGreen, kBlue, kBlack};
    case ImageKind::Cmyk: return {kCyan, kMagenta, kYellow, kBlack};
    }
    return {kBlack};
}

// The RGB colour of `ink` at strength s of 255 (0 white, 255 full).
Pixel AtStrength(const Pixel& ink, int32_t s)
{
    Pixel out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(255 - (255 - ink[c]) * s / 255);
    return out;
}

void DrawTitle(ChartPainter& paint, const ChartLayout& l, ImageKind kind, int32_t width, int32_t height)
{
    const std::string title = std::string("TEST CHART ") + KindName(kind) + "  " + std::to_string(width) + " X " +
                              std::to_string(height) + " PIXELS";
    // As large as the band allows, but the whole line across the page.
    const int32_t bandHeight = l.title.bottom - l.title.top;
    const auto titleWidth = static_cast<int32_t>(title.size()) * kGlyphAdvance;
    const int32_t scale = std::max(1, std::min(bandHeight / (kGlyphHeight + 2), (l.right - l.left) / titleWidth));
    paint.Text(l.left, l.title.top + scale, l.right, scale, title, paint.Black());
}

// A ramp of `ink` from none at the left to full at the right over rows y0..y1.
void DrawRamp(ChartPainter& paint, const Pixel& ink, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    if (x0 >= x1 || y0 >= y1) return;
    const int32_t span = std::max(1, x1 - x0 - 1);
    // Runs of equal strength, so each level is one converted pixel.
    int32_t x = x0;
    while (x < x1) {
        const int32_t s = (x - x0) * 255 / span;
        int32_t end = x + 1;
        while (end < x1 && (end - x0) * 255 / span == s) ++end;
        paint.Span(y0, x, end, paint.Ink(AtStrength(ink, s)));
        x = end;
    }
    paint.CopyRowDown(y0, x0, x1, y0 + 1, y1);
}

void DrawGreySteps(ChartPainter& paint, const ChartLayout& l)
{
    // Eleven steps of 10 % each, from white to black.
    constexpr int32_t kSteps = 11;
    const int32_t inner = l.right - l.left;
    for (int32_t i = 0; i < kSteps; ++i) {
        const int32_t x0 = l.left + inner * i / kSteps;
        const int32_t x1 = l.left + inner * (i + 1) / kSteps;
        const auto grey = static_cast<uint8_t>(255 - 255 * i / (kSteps - 1));
        paint.Rect(x0, l.greySteps.top, x1, l.greySteps.bottom, paint.Ink({grey, grey, grey, 0}));
    }
}

void DrawInkRamps(ChartPainter& paint, const ChartLayout& l, const std::vector<Pixel>& inks)
{
    const int32_t bandHeight = l.inkRamps.bottom - l.inkRamps.top;
    const auto n = static_cast<int32_t>(inks.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t y0 = l.inkRamps.top + bandHeight * i / n;
        const int32_t y1 = l.inkRamps.top + bandHeight * (i + 1) / n - (bandHeight >= 4 * n ? 1 : 0);
        DrawRamp(paint, inks[static_cast<std::size_t>(i)], l.left, l.right, y0, y1);
    }
}

void DrawPatches(ChartPainter& paint, const ChartLayout& l, const std::vector<Pixel>& inks)
{
    // Top row: each ink solid; bottom row: the same inks at half strength.
    const auto n = static_cast<int32_t>(inks.size());
    const int32_t inner = l.right - l.left;
    const int32_t mid = (l.patches.top + l.patches.bottom) / 2;
    const int32_t gap = std::max(0, std::min(inner / (8 * n), l.margin / 2));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x0 = l.left + inner * i / n;
        const int32_t x1 = l.left + inner * (i + 1) / n - gap;
        const Pixel& ink = inks[static_cast<std::size_t>(i)];
        paint.Rect(x0, l.patches.top, x1, mid - gap / 2, paint.Ink(ink));
        paint.Rect(x0, mid + gap / 2, x1, l.patches.bottom, paint.Ink(AtStrength(ink, 128)));
    }
}

// Fine detail in black: groups of vertical and horizontal lines one to four
// pixels wide at their own spacing, diagonals, a one-pixel checkerboard and
// a dot grid.
void DrawLines(ChartPainter& paint, const ChartLayout& l)
{
    const Pixel black = paint.Black();
    const int32_t top = l.lines.top;
    const int32_t bottom = l.lines.bottom;
    const int32_t half = (top + bottom) / 2;
    const int32_t inner = l.right - l.left;
    const int32_t cell = inner / 4;

    // Upper half, four cells of vertical lines: width w, gap w.
    for (int32_t w = 1; w <= 4; ++w) {
        const int32_t x0 = l.left + cell * (w - 1);
        const int32_t x1 = x0 + cell - l.margin / 2;
        for (int32_t x = x0; x + w <= x1; x += 2 * w) paint.Span(top, x, x + w, black);
        paint.CopyRowDown(top, x0, x1, top + 1, half - l.margin / 4);
    }

    // Lower half: horizontal lines, diagonals, checkerboard, dot grid.
    const int32_t y0 = half + l.margin / 4;
    const int32_t x0 = l.left;
    const int32_t w1 = x0 + cell - l.margin / 2;
    for (int32_t y = y0, k = 0; y < bottom; ++k) {
        const int32_t w = 1 + (k / 8) % 4;  // eight lines of each width
        paint.Rect(x0, y, w1, y + w, black);
        y += 2 * w;
    }
    const int32_t d0 = l.left + cell;
    const int32_t d1 = d0 + cell - l.margin / 2;
    for (int32_t y = y0; y < bottom; ++y) {
        const int32_t row = y - y0;
        // Diagonals at 45 degrees every 16 pixels and at about 27 degrees
        // every 24, crossing one another.
        for (int32_t x = d0 + (row % 16); x < d1; x += 16) paint.Span(y, x, x + 1, black);
        for (int32_t x = d0 + ((row / 2) % 24); x < d1; x += 24) paint.Span(y, x, x + 1, black);
    }
    const int32_t c0 = l.left + 2 * cell;
    const int32_t c1 = c0 + cell - l.margin / 2;
    if (y0 < bottom) {
        for (int32_t x = c0; x < c1; x += 2) paint.Span(y0, x, x + 1, black);
        for (int32_t x = c0 + 1; x < c1; x += 2) paint.Span(y0 + 1, x, x + 1, black);
        for (int32_t y = y0 + 2; y < bottom; ++y) paint.CopyRowDown(y0 + ((y - y0) & 1), c0, c1, y, y + 1);
    }
    const int32_t g0 = l.left + 3 * cell;
    const int32_t g1 = g0 + cell - l.margin / 2;
    if (y0 < bottom) {
        for (int32_t x = g0; x < g1; x += 4) paint.Span(y0, x, x + 1, black);
        for (int32_t y = y0 + 4; y < bottom; y += 4) paint.CopyRowDown(y0, g0, g1, y, y + 1);
    }
}

// Lines of the bitmap font at sizes from one to four pixels a font pixel.
void DrawText(ChartPainter& paint, const ChartLayout& l)
{
    static constexpr std::string_view kSample = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 +-.:/% ";
    const Pixel black = paint.Black();
    int32_t y = l.text.top;
    for (int32_t scale = 1; y < l.text.bottom; scale = scale % 4 + 1) {
        const int32_t lineHeight = (kGlyphHeight + 3) * scale;
        if (y + kGlyphHeight * scale > l.text.bottom) break;
        std::string line;
        const auto chars = static_cast<std::size_t>((l.right - l.left) / (kGlyphAdvance * scale) + 1);
        while (line.size() < chars) line += kSample;
        paint.Text(l.left, y, l.right, scale, line, black);
        y += lineHeight;
    }
}

}  // namespace

RasterImage DrawTestChart(ImageKind kind, int32_t width, int32_t height)
{
    return DrawTestChartRows(kind, width, height, 0, height);
}

RasterImage DrawTestChartRows(ImageKind kind, int32_t width, int32_t height, int32_t top, int32_t rows)
{
    top = std::clamp(top, 0, std::max(height, 0));
    rows = std::clamp(rows, 0, std::max(height, 0) - top);
    RasterImage chart = Blank(kind, width, rows);
    if (width <= 0 || height <= 0 || rows == 0) return chart;
    const ChartLayout l = LayoutTestChart(width, height);
    ChartPainter paint(chart, top);
    const std::vector<Pixel> inks = InksOf(kind);
    DrawTitle(paint, l, kind, width, height);
    DrawRamp(paint, {0, 0, 0, 0}, l.left, l.right, l.greyRamp.top, l.greyRamp.bottom);
    DrawGreySteps(paint, l);
    DrawInkRamps(paint, l, inks);
    DrawPatches(paint, l, inks);
    DrawLines(paint, l);
    DrawText(paint, l);
    return chart;
}

}  // namespace refhost
