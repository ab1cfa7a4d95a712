// The 1:1, 2:1, 4:1 and 1:2 kernels against the plain walk of
// tests/kernels/reference/ at the edges of their bands: block sums that are
// exactly the last sum of a band, and one more. Random calls rarely hit an
// edge exactly, and an edge test written with < instead of <= (or a band
// split into two codes at the wrong sum) changes results only there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/kernels/kernel_rig.h"
#include "tests/kernels/reference/reference_entries.h"
#include "tests/kernels/reference/rules_1bit_2x1.h"
#include "tests/kernels/reference/rules_2bit_1x1.h"
#include "tests/kernels/reference/rules_2bit_1x2.h"
#include "tests/kernels/reference/rules_2bit_2x1.h"
#include "tests/kernels/reference/rules_2bit_4x1.h"

namespace {

using kerntest::Rig;

using hkref::RefOneBit;
using hkref::RefTwoBit;

struct EdgeCase {
    const char* name;
    HtDiffuse2BitKernel* twoBit;
    HtDiffuse2BitKernel* twoBitRef;
    HtDiffuse1BitKernel* oneBit;
    HtDiffuse1BitKernel* oneBitRef;
    std::vector<int32_t> edges;  // last sums of the bands and of the parts a band is split into
};

// Band ends: 1:1 64 and 128 (the band 1 spreads), 384, 576 (band 2's
// narrow part), 768, 1536, 3392, 6528, 10240, 16319; 2:1 two-bit 576, 832,
// 1600 (band 3's light part), 2560, 3072, 6528, 11520, 16319; the one-bit
// 2:1 kernel the same with band 1 ending at 575; 4:1 64 to 640 (the
// single-dot spreads), 1472, 1792, 2880, 5440, 11520, 16319; 1:2 384, 832,
// 1280, 2048, 2688 (band 5's light part), 6528, 11520, 16319. 0 stands for
// the empty block next to band 1.
const std::vector<int32_t> k1x1Edges = {0, 64, 128, 384, 576, 768, 1536, 3392, 6528, 10240, 16319};
const std::vector<int32_t> k2x1Edges = {0, 576, 832, 1600, 2560, 3072, 6528, 11520, 16319};
const std::vector<int32_t> k1Bit2x1Edges = {0, 575, 576, 832, 1600, 2560, 3072, 6528, 11520, 16319};
const std::vector<int32_t> k4x1Edges = {0, 64, 128, 192, 256, 320, 448, 640, 1472, 1792, 2880, 5440, 11520, 16319};
const std::vector<int32_t> k1x2Edges = {0, 384, 832, 1280, 2048, 2688, 6528, 11520, 16319};

const EdgeCase kCases[] = {
    {"2Bit1x1Ink4", &HtDiffuse2Bit1x1Ink4, &RefTwoBit<hkref::Rules2Bit1x1<false>>, nullptr, nullptr, k1x1Edges},
    {"2Bit1x1Ink8", &HtDiffuse2Bit1x1Ink8, &RefTwoBit<hkref::Rules2Bit1x1<true>>, nullptr, nullptr, k1x1Edges},
    {"2Bit2x1Ink4", &HtDiffuse2Bit2x1Ink4, &RefTwoBit<hkref::Rules2x1<hkref::kVariant2Bit2x1Ink4>>, nullptr, nullptr,
     k2x1Edges},
    {"2Bit2x1Ink8", &HtDiffuse2Bit2x1Ink8, &RefTwoBit<hkref::Rules2x1<hkref::kVariant2Bit2x1Ink8>>, nullptr, nullptr,
     k2x1Edges},
    {"1Bit2x1Ink4", nullptr, nullptr, &HtDiffuse1Bit2x1Ink4, &RefOneBit<hkref::Rules1Bit2x1>, k1Bit2x1Edges},
    {"2Bit4x1Ink4", &HtDiffuse2Bit4x1Ink4, &RefTwoBit<hkref::Rules2Bit4x1>, nullptr, nullptr, k4x1Edges},
    {"2Bit4x1Ink8", &HtDiffuse2Bit4x1Ink8, &RefTwoBit<hkref::Rules2Bit4x1>, nullptr, nullptr, k4x1Edges},
    {"2Bit1x2Ink4", &HtDiffuse2Bit1x2Ink4, &RefTwoBit<hkref::Rules2Bit1x2>, nullptr, nullptr, k1x2Edges},
    {"2Bit1x2Ink8", &HtDiffuse2Bit1x2Ink8, &RefTwoBit<hkref::Rules2Bit1x2>, nullptr, nullptr, k1x2Edges},
};

constexpr int kBlocks = 64;

// Four pixel amounts within 0 and a full dot that add up to sum: the rest
// of sum / 4 goes one each to the pixels from `first` on.
void SplitSum(int32_t sum, int first, int32_t (&amount)[4])
{
    for (int n = 0; n < 4; ++n) amount[n] = sum / 4 + (((n - first) & 3) < sum % 4 ? 1 : 0);
}

// A span whose blocks all have the pass sum `sum` in the pass under test (the
// medium one, or the only one) and `other` in the other pass: ink values 1
// to 4 carry the amounts a block's pixels take, detailed blocks place them in
// a different order each, flat blocks (where the sum allows) use value 5 at
// a quarter of the sum each, and now and then a block of level 0 runs the
// empty-block countdown. Error rows, matrix, thresholds and generator come
// from the seed and are the same for both rigs.
void BuildSpan(Rig& rig, uint32_t seed, int32_t sum, int32_t other, bool oneBit)
{
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    rig.Span(0, kBlocks);
    for (int v = 0; v < kDotLevels / 2; ++v) rig.SetLevel(v, 0, 0, 0);
    int32_t tested[4], second[4];
    SplitSum(sum, 3, tested);
    SplitSum(other, 1, second);
    // Two-bit kernels: large-dot amounts that let the matrix fill about a
    // third of the pixels, which the passes then count as filled.
    constexpr int32_t kLarge = 1400;
    for (int v = 1; v <= 4; ++v) {
        if (oneBit)
            rig.SetLevel(v, 0, 0, tested[v - 1]);
        else
            rig.SetLevel(v, second[v - 1], tested[v - 1], kLarge);
    }
    const bool flatFits = sum % 4 == 0 && other % 4 == 0;
    if (oneBit)
        rig.SetLevel(5, 0, 0, sum / 4);
    else
        rig.SetLevel(5, other / 4, sum / 4, kLarge);
    for (int b = 0; b < kBlocks; ++b) {
        const int kind = uniform(0, 9);
        if (kind == 0) {
            rig.Flat(b, 0);
        } else if (kind < 4 && flatFits) {
            rig.Flat(b, 5);
        } else {
            // Ink values 1 to 4 in a rotated order: the block sums stay the same.
            const int r = uniform(0, 3);
            rig.Detailed(b, uint8_t(1 + r % 4), uint8_t(1 + (r + 1) % 4), uint8_t(1 + (r + 2) % 4),
                         uint8_t(1 + (r + 3) % 4));
        }
    }
    for (int k = 0; k < 2; ++k)
        for (int c = -kerntest::kMargin; c < 2 * kBlocks + kerntest::kMargin; ++c) rig.E(k, c) = uniform(-2500, 2500);
    std::vector<int16_t> matrix(16);
    for (int16_t& m : matrix) m = static_cast<int16_t>(uniform(0, 4080));
    rig.matrix.assign(matrix.begin(), matrix.end());
    rig.matrix.resize(matrix.size() + 2, 0);
    rig.ctx->matrix.width = 4;
    rig.ctx->matrix.height = 4;
    rig.ctx->matrix.entries = rig.matrix.data();
    for (int i = 0; i < 256; ++i) rig.ctx->diffusionThresholds[i] = uniform(-300, 4300);
    MtInitGenrand(seed * 2654435761u + 1u, rig.ctx->generator);
}

int RunOne(Rig& rig, const EdgeCase& c, bool reference)
{
    if (c.twoBit != nullptr) return rig.Run(reference ? c.twoBitRef : c.twoBit);
    return rig.Run1(reference ? c.oneBitRef : c.oneBit);
}

bool SameGenerator(const MtState& a, const MtState& b)
{
    return a.next == b.next && a.left == b.left && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

TEST(KernelBandEdges, SumsAtEachBandEdgeMatchThePlainWalk)
{
    uint32_t seed = 1;
    for (const EdgeCase& c : kCases) {
        const bool oneBit = c.oneBit != nullptr;
        for (const int32_t edge : c.edges) {
            for (const int32_t sum : {edge, edge + 1}) {
                // The other pass runs once at a middle sum and once at the
                // same sum, so that both passes meet the edge.
                for (const int32_t other : {int32_t{6000}, sum}) {
                    for (int trial = 0; trial < 4; ++trial, ++seed) {
                        Rig fast(2 * kBlocks), slow(2 * kBlocks);
                        BuildSpan(fast, seed, sum, other, oneBit);
                        BuildSpan(slow, seed, sum, other, oneBit);
                        const std::string what = std::string(c.name) + " sum " + std::to_string(sum) + " other " +
                                                 std::to_string(other) + " seed " + std::to_string(seed);
                        ASSERT_EQ(RunOne(fast, c, false), RunOne(slow, c, true)) << what;
                        ASSERT_EQ(fast.out[0], slow.out[0]) << what << ": row 0 output";
                        ASSERT_EQ(fast.out[1], slow.out[1]) << what << ": row 1 output";
                        ASSERT_EQ(fast.rowStore[0], slow.rowStore[0]) << what << ": medium error row";
                        ASSERT_EQ(fast.rowStore[1], slow.rowStore[1]) << what << ": small error row";
                        ASSERT_TRUE(SameGenerator(fast.ctx->generator, slow.ctx->generator)) << what << ": generator";
                    }
                }
            }
        }
    }
}

}  // namespace
