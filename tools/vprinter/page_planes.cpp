/*
 * Keeps one page's ink dots as a list of rows per plane, each row ending at its furthest dot.
 * PutRow unpacks raster bytes and passes the non-zero codes to PutDot, which checks the page
 * limits and the memory budget before it stores a dot and widens the extent. The readers answer no
 * dot for places inside a plane that were never stored.
 */
#include "tools/vprinter/page_planes.h"

#include <algorithm>

namespace vprinter {

int PlaneOfColourCode(uint8_t code)
{
    switch (code) {
    case 0x00: return 0;  // black
    case 0x02: return 1;  // cyan
    case 0x01: return 2;  // magenta
    case 0x04: return 3;  // yellow
    case 0x12: return 4;  // light cyan
    case 0x11: return 5;  // light magenta
    case 0x10:
    case 0x24: return 6;  // light black
    case 0x30: return 7;  // light light black
    default: return -1;
    }
}

void PagePlanes::Clear()
{
    for (auto& plane : rows_) plane.clear();
    width_ = 0;
    height_ = 0;
    bytes_ = 0;
    dropped_ = 0;
}

void PagePlanes::PutDot(int plane, int64_t y, int64_t x, uint8_t code)
{
    // Tested before the range, so blank dots off the page do not count as dropped.
    if (code == 0) return;
    if (plane < 0 || plane >= kMaxPlanes || y < 0 || x < 0 || y >= kMaxPageLines || x >= kMaxPageDots) {
        ++dropped_;
        return;
    }
    auto& rows = rows_[plane];
    const int64_t newRows = std::max<int64_t>(0, y + 1 - static_cast<int64_t>(rows.size()));
    const int64_t rowGrowth =
        y < static_cast<int64_t>(rows.size())
            ? std::max<int64_t>(0, x + 1 - static_cast<int64_t>(rows[static_cast<std::size_t>(y)].size()))
            : x + 1;
    // A plane's first dot at y 2, x 9 costs 10 bytes plus three row headers, as the empty rows
    // above it take memory too.
    const int64_t growth = rowGrowth + newRows * static_cast<int64_t>(sizeof(std::vector<uint8_t>));
    // Checked before either resize, so a refused dot leaves rows and extent unchanged.
    if (bytes_ + growth > kMaxPageBytes) {
        ++dropped_;
        return;
    }
    bytes_ += growth;
    if (newRows > 0) rows.resize(static_cast<std::size_t>(y) + 1);
    auto& row = rows[static_cast<std::size_t>(y)];
    if (static_cast<int64_t>(row.size()) <= x) row.resize(static_cast<std::size_t>(x) + 1, 0);
    uint8_t& dot = row[static_cast<std::size_t>(x)];
    // The larger size stays: 1 over 3 leaves 3, whatever the order of passes.
    dot = std::max(dot, code);
    width_ = std::max(width_, x + 1);
    height_ = std::max(height_, y + 1);
}

void PagePlanes::PutRow(int plane, int64_t y, int64_t x, int64_t xStep, std::span<const uint8_t> packed, int64_t count,
                        int bitsPerDot)
{
    if (bitsPerDot != 1 && bitsPerDot != 2) return;
    const int64_t perByte = 8 / bitsPerDot;
    count = std::min(count, static_cast<int64_t>(packed.size()) * perByte);
    const unsigned mask = bitsPerDot == 1 ? 1u : 3u;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t byte = packed[static_cast<std::size_t>(i / perByte)];
        // At two bits, 0xB1 gives codes 2, 3, 0, 1 by shifts 6, 4, 2, 0; with x 10 and xStep 2 the
        // dots land at 10, 12 and 16.
        const int shift = static_cast<int>(8 - bitsPerDot * (i % perByte + 1));
        const auto code = static_cast<uint8_t>((byte >> shift) & mask);
        // One-bit dots print at the largest size.
        if (code != 0) PutDot(plane, y, x + i * xStep, bitsPerDot == 1 ? 3 : code);
    }
}

uint8_t PagePlanes::DotAt(int plane, int64_t y, int64_t x) const
{
    if (plane < 0 || plane >= kMaxPlanes || y < 0 || x < 0) return 0;
    const auto& rows = rows_[plane];
    if (y >= static_cast<int64_t>(rows.size())) return 0;
    const auto& row = rows[static_cast<std::size_t>(y)];
    return x < static_cast<int64_t>(row.size()) ? row[static_cast<std::size_t>(x)] : 0;
}

// The span views the stored row itself, so Clear or a PutDot that lengthens the row invalidates
// it.
std::span<const uint8_t> PagePlanes::Row(int plane, int64_t y) const
{
    if (plane < 0 || plane >= kMaxPlanes || y < 0) return {};
    const auto& rows = rows_[plane];
    if (y >= static_cast<int64_t>(rows.size())) return {};
    return rows[static_cast<std::size_t>(y)];
}

int64_t PagePlanes::DotCount(int plane) const
{
    if (plane < 0 || plane >= kMaxPlanes) return 0;
    int64_t n = 0;
    for (const auto& row : rows_[plane]) n += std::count_if(row.begin(), row.end(), [](uint8_t v) { return v != 0; });
    return n;
}

// Scans the plane's stored dots on each call, so keep the answer when looping over rows.
bool PagePlanes::PlaneUsed(int plane) const { return DotCount(plane) > 0; }

}  // namespace vprinter
