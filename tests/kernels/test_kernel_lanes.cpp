// The matrix-dot compare of the kernel walk: four entries against their
// limits at once, the outcome gathered into one bit a lane.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernels/hybrid_skeleton.h"

namespace {

// Every pattern of the four lanes (all ones or zero) gives its bits, both
// from the vector and from the word form that builds without SSE2.
TEST(HybridKernelLanes, EachLanePatternGivesItsBits)
{
    for (uint32_t d = 0; d < 16; ++d) {
        hk::MatrixLimits lanes = {};
        uint64_t word = 0;
        for (int k = 0; k < 4; ++k) {
            if (((d >> k) & 1u) == 0) continue;
            lanes[k] = -1;
            word |= uint64_t{0xFFFF} << (16 * k);
        }
        EXPECT_EQ(hk::LaneBits(lanes), d) << "pattern " << d;
        EXPECT_EQ(hk::LaneBitsOfWord(word), d) << "pattern " << d;
    }
}

// An entry takes a dot only when it is strictly below its limit, compared
// signed, lane by lane in the entries' order TL, BL, TR, BR.
TEST(HybridKernelLanes, EntriesBelowTheirLimitsTakeDots)
{
    struct Case {
        int16_t entries[4];
        int32_t level[4];  // large-dot amounts of TL, TR, BL, BR
        uint32_t bits;
    };
    const Case cases[] = {
        {{99, -1, 4080, 51}, {100, 4080, 0, 50}, 0x3},  // TL below, BL negative below 0, TR equal, BR above
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0},              // none below a limit of 0
        {{-100, 4079, 17, 4200}, {0, 18, 4080, 4080}, 0x7},
        {{5, 5, 5, 5}, {6, 6, 6, 6}, 0xF},
        {{300, 200, 100, 0}, {300, 101, 200, 1}, 0xC},  // TR and BR only
    };
    for (const Case& c : cases) {
        int32_t level[4][3] = {};
        for (int n = 0; n < 4; ++n) level[n][2] = c.level[n];
        const uint32_t got = hk::LaneBits(hk::MatrixEntries(c.entries) < hk::LimitsOf(level));
        EXPECT_EQ(got, c.bits) << "entries " << c.entries[0] << " " << c.entries[1] << " " << c.entries[2] << " "
                               << c.entries[3];
    }
}

}  // namespace
