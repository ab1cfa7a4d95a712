#include "screening/plane_draws.h"

#include <bit>

int64_t HtDrawingBlocks(const ZoneLayout& clippedZones, const uint32_t* blockWordRow, const uint32_t* detailMap)
{
    int64_t blocks = 0;
    for (const Zone& zone : clippedZones.zone)
        if (zone.start < zone.end) blocks += (int64_t{zone.end} - zone.start + 1) / 2;
    int64_t drawing = 0;
    for (int64_t base = 0; base < blocks; base += 32) {
        const auto words = static_cast<int>(blocks - base < 32 ? blocks - base : 32);
        const uint32_t* w = blockWordRow + base;
        uint32_t flat = 0;
        for (int i = 0; i < words; ++i) flat |= (w[i] & 0x7FFFFFFFu) != 0 ? uint32_t{1} << i : 0u;
        uint32_t detail = detailMap[base / 32];
        if (words < 32) detail &= (uint32_t{1} << words) - 1u;
        drawing += std::popcount(flat | detail);
    }
    return drawing;
}

namespace {

// The words a drawn word serves: itself, then itself moved on by four bits
// while anything is left of it.
int64_t WordsServed(uint32_t r) { return r == 0 ? 1 : (std::bit_width(r) + 3) / 4; }

}  // namespace

void HtSkipKernelDraws(MtState& generator, int64_t words, bool initialDraw)
{
    // The first word of the call is the initial draw moved on by four bits,
    // so that draw serves one word fewer than a draw made for a word.
    int64_t left = words;
    if (initialDraw) {
        const uint32_t r = MtNextRandom(generator);
        left -= WordsServed(r >> 4) - (r >> 4 == 0 ? 1 : 0);
    }
    while (left > 0) left -= WordsServed(MtNextRandom(generator));
}
