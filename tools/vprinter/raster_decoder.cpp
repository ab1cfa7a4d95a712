// The raster part of the virtual printer: feeds move the paper by vertical
// units, horizontal moves and positions place the head, and each raster block
// puts its lines one nozzle pitch apart (the vertical unit of its header)
// with its dots the column phases apart (the horizontal unit of its header).
// The head stays where the commands leave it, as on a printer of this
// command language: a raster block leaves it at the block's right end, a
// relative move counts from where it is, an absolute position sets it, and
// only a carriage return brings it back to the line start. A dot that would
// land past the paper's right edge is not drawn; it makes the page wrong.
#include "tools/vprinter/raster_decoder.h"

#include <algorithm>
#include <vector>

namespace vprinter {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kRasterBase = 14400;  // base of the raster resolution and the newer header
constexpr int kOldRasterBase = 3600;
// Units assumed when the page set-up named none.
constexpr int kDefaultUnit = 720;

unsigned Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Unpacks PackBits into `out` until it holds `want` bytes: answers the bytes
// used, 0 when the data ends first, -1 when a packet overshoots.
std::ptrdiff_t Unpack(std::span<const uint8_t> data, std::size_t want, std::vector<uint8_t>& out)
{
    out.clear();
    std::size_t at = 0;
    while (out.size() < want) {
        if (at >= data.size()) return 0;
        const int n = static_cast<int8_t>(data[at++]);
        if (n >= 0) {
            const auto count = static_cast<std::size_t>(n) + 1;
            if (at + count > data.size()) return 0;
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
        } else if (n != -128) {
            if (at >= data.size()) return 0;
            out.insert(out.end(), static_cast<std::size_t>(1 - n), data[at++]);
        }
    }
    return out.size() == want ? static_cast<std::ptrdiff_t>(at) : -1;
}

// Dots (non-zero codes) of a packed line from dot `from` up to `to`.
int64_t DotsFrom(const std::vector<uint8_t>& line, int64_t from, int64_t to, int bits)
{
    const int64_t perByte = 8 / bits;
    const unsigned mask = bits == 1 ? 1u : 3u;
    int64_t n = 0;
    for (int64_t i = from; i < to; ++i) {
        const int shift = static_cast<int>(8 - bits * (i % perByte + 1));
        n += ((line[static_cast<std::size_t>(i / perByte)] >> shift) & mask) != 0 ? 1 : 0;
    }
    return n;
}

int64_t Scale(int64_t value, int64_t unit, int64_t base) { return base > 0 ? value * unit / base : value; }

// A step in device units from a header unit of 1/base inch, at least 1.
int64_t Step(int64_t headerUnit, int64_t unit, int64_t base)
{
    return std::max<int64_t>(1, (headerUnit * unit + base / 2) / base);
}

}  // namespace

void RasterDecoder::StartPage(const PageSetup& setup)
{
    setup_ = setup;
    x_ = 0;
    y_ = 0;
    plane_ = 0;
    rightmostEnd_ = 0;
    UpdateSetup(setup);
}

void RasterDecoder::UpdateSetup(const PageSetup& setup)
{
    setup_ = setup;
    // ESC ( S gives the paper size in page units.
    paperDots_ = setup.paperWidth > 0 && setup.unitPage > 0 && setup.unitHorizontal > 0
                     ? int64_t{setup.paperWidth} * setup.unitHorizontal / setup.unitPage
                     : 0;
}

void RasterDecoder::EndPage()
{
    x_ = 0;
    y_ = 0;
    passY_ = -1;
    passPlanes_ = 0;
}

std::ptrdiff_t RasterDecoder::Feed(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return 0;
    if (bytes[0] == 0x0D) {
        x_ = 0;
        return 1;
    }
    if (bytes[0] != kEsc) {
        error_ = "not a raster command";
        return -1;
    }
    if (bytes.size() < 2) return 0;
    const int64_t unitV = setup_.unitVertical > 0 ? setup_.unitVertical : kDefaultUnit;
    const int64_t unitH = setup_.unitHorizontal > 0 ? setup_.unitHorizontal : kDefaultUnit;
    switch (bytes[1]) {
    case 'r': {  // colour select, one byte
        if (bytes.size() < 3) return 0;
        plane_ = PlaneOfColourCode(bytes[2]);
        return 3;
    }
    case 'U': return bytes.size() < 3 ? 0 : 3;
    case 0x06: return 2;
    case '\\': {  // relative move in horizontal units
        if (bytes.size() < 4) return 0;
        x_ += Le16(bytes.data() + 2);
        return 4;
    }
    case '$': {  // absolute position, 16-bit
        if (bytes.size() < 4) return 0;
        x_ = Le16(bytes.data() + 2);
        return 4;
    }
    case '(': return FeedParenthesised(bytes, unitH);
    case '.': return FeedRaster(bytes, false, unitV, unitH);
    case 'i': return FeedRaster(bytes, true, unitV, unitH);
    default: error_ = "unknown raster command"; return -1;
    }
}

std::ptrdiff_t RasterDecoder::FeedParenthesised(std::span<const uint8_t> bytes, int64_t unitH)
{
    if (bytes.size() < 5) return 0;
    const std::size_t n = Le16(bytes.data() + 3);
    if (bytes.size() < 5 + n) return 0;
    const uint8_t* p = bytes.data() + 5;
    switch (bytes[2]) {
    case 'v':  // relative feed in vertical units
        if (n == 2) {
            y_ += Le16(p);
            fedLines_ += Le16(p);
            ++feeds_;
        } else if (n == 4) {
            y_ += Le32(p);
            fedLines_ += Le32(p);
            ++feeds_;
        }
        break;
    case 'V':  // absolute vertical position
        if (n == 2)
            y_ = Le16(p);
        else if (n == 4)
            y_ = Le32(p);
        break;
    case '\\':  // relative move in units of 1/base inch
        if (n == 4) x_ += Scale(Le16(p + 2), unitH, Le16(p));
        break;
    case '$':  // absolute position in horizontal units
        if (n == 4) x_ = Le32(p);
        break;
    case 'D':  // raster resolution
        if (n == 4) {
            rasterUnitV_ = p[2];
            rasterUnitH_ = p[3];
        }
        break;
    case 'e':  // dot size
        if (n == 2) dotSize_ = p[1];
        break;
    case 'r':  // colour select, two bytes: density (1 light) and colour
        if (n == 2) plane_ = PlaneOfColourCode(static_cast<uint8_t>(p[1] | (p[0] == 1 ? 0x10 : 0)));
        break;
    case 'i':  // weave setting
        if (n >= 1) weaveLines_ = p[0];
        break;
    default: break;  // page set-up commands and ink mode: nothing to draw
    }
    return static_cast<std::ptrdiff_t>(5 + n);
}

std::ptrdiff_t RasterDecoder::FeedRaster(std::span<const uint8_t> bytes, bool newer, int64_t unitV, int64_t unitH)
{
    int plane = 0;
    int compressed = 0;
    int bits = 1;
    int64_t perLine = 0;
    int64_t lines = 0;
    int64_t lineStep = 1;
    int64_t xStep = 1;
    std::size_t header = 0;
    if (newer) {
        header = 9;
        if (bytes.size() < header) return 0;
        plane = PlaneOfColourCode(bytes[2]);
        compressed = bytes[3];
        bits = bytes[4];
        perLine = Le16(bytes.data() + 5);
        lines = Le16(bytes.data() + 7);
        if (rasterUnitV_ > 0) lineStep = Step(rasterUnitV_, unitV, kRasterBase);
        if (rasterUnitH_ > 0) xStep = Step(rasterUnitH_, unitH, kRasterBase);
    } else {
        header = 8;
        if (bytes.size() < header) return 0;
        plane = plane_;
        compressed = bytes[2];
        lineStep = bytes[3] > 0 ? Step(bytes[3], unitV, kOldRasterBase) : 1;
        xStep = bytes[4] > 0 ? Step(bytes[4], unitH, kOldRasterBase) : 1;
        lines = bytes[5];
        // The older header counts bits; variable-size dot codes (0x10 and
        // up) carry two bits a dot.
        bits = dotSize_ >= 0x10 ? 2 : 1;
        perLine = (static_cast<int64_t>(Le16(bytes.data() + 6)) + 7) / 8;
    }
    if (plane < 0 || (bits != 1 && bits != 2) || (compressed != 0 && compressed != 1)) {
        error_ = "malformed raster header";
        return -1;
    }
    std::size_t at = header;
    std::vector<uint8_t> line;
    const int64_t dots = perLine * (8 / bits);
    // Dots from this column on lie past the paper's right edge.
    const int64_t onPaper = paperDots_ > 0 ? std::clamp<int64_t>((paperDots_ - x_ + xStep - 1) / xStep, 0, dots) : dots;
    int64_t offDots = 0;
    for (int64_t j = 0; j < lines; ++j) {
        const auto rest = bytes.subspan(at);
        if (compressed) {
            const std::ptrdiff_t used = Unpack(rest, static_cast<std::size_t>(perLine), line);
            if (used < 0) {
                error_ = "packed raster data overshoots its line";
                return -1;
            }
            if (used == 0) return 0;
            at += static_cast<std::size_t>(used);
        } else {
            if (rest.size() < static_cast<std::size_t>(perLine)) return 0;
            line.assign(rest.begin(), rest.begin() + perLine);
            at += static_cast<std::size_t>(perLine);
        }
        page_.PutRow(plane, y_ + j * lineStep, x_, xStep, line, onPaper, bits);
        offDots += DotsFrom(line, onPaper, dots, bits);
    }
    ++rasterCommands_;
    if (offDots > 0) {
        ++offPaperBlocks_;
        offPaperDots_ += offDots;
    }
    const uint32_t planeBit = 1u << plane;
    if (y_ != passY_ || (passPlanes_ & planeBit) != 0) {
        ++passes_;
        passY_ = y_;
        passPlanes_ = 0;
    }
    passPlanes_ |= planeBit;
    // The head ends at the block's right end.
    x_ += dots * xStep;
    rightmostEnd_ = std::max(rightmostEnd_, x_);
    return static_cast<std::ptrdiff_t>(at);
}

}  // namespace vprinter
