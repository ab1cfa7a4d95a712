// Placeholder until the raster decoder proper lands: it recognises every
// raster command, measures it (PackBits data included) and skips it, drawing
// nothing, so that the stream parser can walk whole pages.
#include "tools/vprinter/raster_decoder.h"

namespace vprinter {
namespace {

constexpr uint8_t kEsc = 0x1B;

// Bytes of PackBits data that unpack to `want` bytes; 0 when incomplete,
// -1 when a run overshoots.
std::ptrdiff_t PackBitsLength(std::span<const uint8_t> data, int64_t want)
{
    std::size_t at = 0;
    int64_t made = 0;
    while (made < want) {
        if (at >= data.size()) return 0;
        const int n = static_cast<int8_t>(data[at++]);
        if (n >= 0) {
            if (at + static_cast<std::size_t>(n) + 1 > data.size()) return 0;
            at += static_cast<std::size_t>(n) + 1;
            made += n + 1;
        } else if (n != -128) {
            if (at >= data.size()) return 0;
            ++at;
            made += 1 - n;
        }
    }
    return made == want ? static_cast<std::ptrdiff_t>(at) : -1;
}

std::ptrdiff_t WithData(std::span<const uint8_t> bytes, std::size_t header, int compressed, int64_t size)
{
    if (bytes.size() < header) return 0;
    const auto data = bytes.subspan(header);
    if (compressed == 0) {
        return static_cast<int64_t>(data.size()) < size ? 0 : static_cast<std::ptrdiff_t>(header + static_cast<std::size_t>(size));
    }
    const std::ptrdiff_t n = PackBitsLength(data, size);
    return n <= 0 ? n : static_cast<std::ptrdiff_t>(header) + n;
}

}  // namespace

void RasterDecoder::StartPage(const PageSetup& setup)
{
    setup_ = setup;
    x_ = 0;
    y_ = 0;
}

void RasterDecoder::EndPage() {}

std::ptrdiff_t RasterDecoder::Feed(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return 0;
    if (bytes[0] == 0x0D) return 1;
    if (bytes[0] != kEsc) return -1;
    if (bytes.size() < 2) return 0;
    switch (bytes[1]) {
    case 'r':
    case 'U':
        return bytes.size() < 3 ? 0 : 3;
    case 0x06:
        return 2;
    case '\\':
    case '$':
        return bytes.size() < 4 ? 0 : 4;
    case '(': {
        if (bytes.size() < 5) return 0;
        const std::size_t n = bytes[3] | (static_cast<std::size_t>(bytes[4]) << 8);
        return bytes.size() < 5 + n ? 0 : static_cast<std::ptrdiff_t>(5 + n);
    }
    case '.': {
        if (bytes.size() < 8) return 0;
        const int64_t lines = bytes[5];
        const int64_t dots = bytes[6] | (bytes[7] << 8);
        const std::ptrdiff_t n = WithData(bytes, 8, bytes[2], lines * ((dots + 7) / 8));
        if (n > 0) ++rasterCommands_;
        return n;
    }
    case 'i': {
        if (bytes.size() < 9) return 0;
        const int64_t perLine = bytes[5] | (bytes[6] << 8);
        const int64_t lines = bytes[7] | (bytes[8] << 8);
        const std::ptrdiff_t n = WithData(bytes, 9, bytes[3], perLine * lines);
        if (n > 0) ++rasterCommands_;
        return n;
    }
    default:
        error_ = "unknown raster command";
        return -1;
    }
}

}  // namespace vprinter
