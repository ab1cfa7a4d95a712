// The block separator with mask lists other than the band driver's: a map
// word ends wherever the list has its 0 (entry 0 is never tested), so words
// of any length, shorter or longer than the separator's internal runs, or
// never ending within the span, must hold exactly the detailed blocks'
// masks. Checked as a relation on random spans against the run with the
// driver's list (1 << j for j = 0..31, then 0), whose map the reference
// model tests pin down:
//  - the block words are the same whatever the list;
//  - map word w of a list whose 0 is at P holds, for each block b of group
//    w (blocks P*w .. P*w + P - 1), the entry b - P*w when b is detailed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "screening/block_separator.h"

namespace {

using Rng = std::mt19937;

int Uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

constexpr int kRoom = 160;  // blocks of output room

struct Span {
    std::unique_ptr<HalftoneContext> context = std::make_unique<HalftoneContext>();
    std::vector<uint32_t> luts[2];
    std::vector<uint8_t> pixels[2];
    std::vector<uint8_t> tags[2];
};

// Pixels in stretches of equal or nearly equal values with jumps, so that
// flat and detailed blocks mix in runs of any length.
void FillRow(Rng& rng, std::vector<uint8_t>& row)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i >= 4 && Uniform(rng, 0, 5) != 0)
            row[i] = static_cast<uint8_t>(std::clamp(row[i - 4] + Uniform(rng, -4, 4), 0, 255));
        else
            row[i] = static_cast<uint8_t>(rng());
    }
}

void FillSpan(Rng& rng, bool cmyk, int inks, Span& s)
{
    HalftoneContext& c = *s.context;
    const std::size_t words = inks == 4 ? 1 : 2;
    const std::size_t entries = cmyk ? std::size_t(kCmykLutEntries) : std::size_t(kRgbLutEntries);
    for (int i = 0; i < 2; ++i) {
        s.luts[i].resize(entries * words);
        for (auto& e : s.luts[i]) e = static_cast<uint32_t>(rng());
        c.screenLuts[i] = s.luts[i].data();
    }
    const int nodes = cmyk ? kCmykGridNodes : kRgbGridNodes;
    for (auto& g : c.gridCoords) g = Uniform(rng, 0, (nodes - 1) * 256);
    for (int r = 0; r < 2; ++r) {
        s.pixels[r].resize(4 * 4 * kRoom + 16);
        FillRow(rng, s.pixels[r]);
        s.tags[r].resize(4 * kRoom + 4);
        for (auto& tag : s.tags[r]) tag = Uniform(rng, 0, 1) != 0 ? kTagScreenLutA : static_cast<uint8_t>(rng());
    }
}

struct Output {
    int status = 0;
    std::vector<uint32_t> blockRows[8];
    std::vector<uint32_t> detailMap;
};

template <bool Cmyk, int Inks, int Bits>
Output Separate(Span& s, uint32_t seed, int stepIndex, int32_t first, const uint32_t* masks)
{
    HalftoneContext& c = *s.context;
    Output out;
    for (int k = 0; k < 8; ++k) {
        out.blockRows[k].assign(kRoom, 0xDEADBEEFu);
        c.blockWordRows[k] = out.blockRows[k].data();
    }
    out.detailMap.assign(kRoom + 2, 0xDEADBEEFu);
    c.detailMap = out.detailMap.data();
    MtInitGenrand(seed, c.generator);
    const uint8_t* rows[4] = {s.pixels[0].data(), s.pixels[1].data(), s.tags[0].data(), s.tags[1].data()};
    out.status = HtSeparateSpan<Cmyk, Inks, Bits>(c, stepIndex, first, rows, masks);
    return out;
}

template <bool Cmyk, int Inks, int Bits>
void CheckMaskLists(Rng& rng, int trials)
{
    Span s;
    FillSpan(rng, Cmyk, Inks, s);
    HalftoneContext& c = *s.context;
    std::vector<uint32_t> driver(33, 0);
    for (int j = 0; j < 32; ++j) driver[std::size_t(j)] = 1u << j;
    static constexpr int32_t kCodes[] = {0, 1, 3, 7, -1, -2};
    for (int trial = 0; trial < trials; ++trial) {
        FillRow(rng, s.pixels[0]);
        FillRow(rng, s.pixels[1]);
        const int32_t code = kCodes[Uniform(rng, 0, Bits == 1 ? 3 : 5)];
        c.band.replicationCode = code;
        const int32_t first = Uniform(rng, 0, 3);
        c.band.endColumn = first + Uniform(rng, 1, 2 * (kRoom - 8));
        const int stepIndex = Uniform(rng, 0, 8);
        const auto seed = static_cast<uint32_t>(rng());
        const int32_t span = c.band.endColumn - first;
        const int blocks = span / 2 + (span & 1);

        // The list: its 0 at P (1 to beyond the span), nonzero entries of
        // any value before it, and now and then a 0 at entry 0 too.
        const int period = Uniform(rng, 0, 3) == 0 ? Uniform(rng, 33, std::max(33, blocks + 10)) : Uniform(rng, 1, 40);
        std::vector<uint32_t> masks(std::size_t(period) + 1, 0);
        for (int j = 0; j < period; ++j)
            masks[std::size_t(j)] = Uniform(rng, 0, 1) != 0 ? 1u << (j % 32) : static_cast<uint32_t>(rng()) | 1u;
        if (Uniform(rng, 0, 5) == 0) masks[0] = 0;

        const Output reference = Separate<Cmyk, Inks, Bits>(s, seed, stepIndex, first, driver.data());
        const Output output = Separate<Cmyk, Inks, Bits>(s, seed, stepIndex, first, masks.data());
        const std::string where = std::string(Cmyk ? "CMYK " : "RGB ") + std::to_string(Inks) + " inks code " +
                                  std::to_string(code) + " blocks " + std::to_string(blocks) + " period " +
                                  std::to_string(period) + " trial " + std::to_string(trial);
        ASSERT_EQ(output.status, reference.status) << where;
        for (int k = 0; k < 8; ++k) ASSERT_EQ(output.blockRows[k], reference.blockRows[k]) << where << " row " << k;
        std::vector<uint32_t> expected(std::size_t(kRoom) + 2, 0xDEADBEEFu);
        if (reference.status == 0) {
            for (int b = 0; b < blocks; ++b) {
                const bool detailed = (reference.detailMap[std::size_t(b / 32)] >> (b % 32) & 1u) != 0;
                uint32_t& word = expected[std::size_t(b / period)];
                if (b % period == 0) word = 0;
                word |= detailed ? masks[std::size_t(b % period)] : 0u;
            }
        }
        ASSERT_EQ(output.detailMap, expected) << where;
    }
}

TEST(SeparatorSpeedPaths, MapWordsEndWhereTheMaskListSaysOnAnySpan)
{
    Rng rng(2612);
    CheckMaskLists<true, 4, 2>(rng, 120);
    CheckMaskLists<false, 4, 2>(rng, 120);
    CheckMaskLists<true, 8, 2>(rng, 60);
    CheckMaskLists<false, 8, 2>(rng, 60);
    CheckMaskLists<true, 4, 1>(rng, 60);
    CheckMaskLists<false, 8, 1>(rng, 60);
}

}  // namespace
