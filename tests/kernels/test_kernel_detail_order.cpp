// Which blocks a kernel takes as detailed follows the detail masks, whatever
// their order and however many blocks a DetailMap word covers: the kernels
// must agree with the plain walk for masks in the drivers' order, in other
// orders over 32 blocks and over fewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/hybrid_kernels.h"
#include "screening/ordered_dither.h"
#include "tests/kernels/reference/reference_entries.h"
#include "tests/kernels/reference/rules_1bit_2x1.h"
#include "tests/kernels/reference/rules_2bit_1x1.h"

namespace {

// Each check builds two stands from the same mask order and seed, runs a library kernel on one and
// a reference walk on the other, and expects equal results. The comparison takes in the return
// value, both output rows, both error rows and the generator's position. The order reaches a run
// twice, through the bits set in the detail words and through the mask table handed to the kernel,
// and the two must agree.
constexpr int kMargin = 40;
constexpr int kBlocks = 300;

enum class Order { kDrivers, kReversed, kRotated, kShort };

struct OrderCase {
    const char* name;
    Order order;
};

const OrderCase kOrders[] = {
    {"drivers", Order::kDrivers},
    {"reversed", Order::kReversed},
    {"rotated", Order::kRotated},
    {"7 blocks", Order::kShort},
};

// The masks of an order; the blocks a word covers follow from them.
void FillMasks(Order order, uint32_t (&masks)[33])
{
    // Entry 32 is past the loop and stays zero in every order, and the short order also leaves
    // entries 7 to 31 zero.
    std::memset(masks, 0, sizeof masks);
    for (int k = 0; k < 32; ++k) {
        switch (order) {
        case Order::kDrivers: masks[k] = 1u << k; break;
        case Order::kReversed: masks[k] = 1u << (31 - k); break;
        // Entry 0 gets bit 5, entry 26 bit 31, and entry 27 wraps to bit 0.
        case Order::kRotated: masks[k] = 1u << ((k + 5) % 32); break;
        // The seven bits are spread out, from bit 1 for entry 0 to bit 19 for entry 6.
        case Order::kShort: masks[k] = k < 7 ? 1u << (3 * k + 1) : 0u; break;
        }
    }
}

// Must equal the number of nonzero masks FillMasks writes, because the stand divides block numbers
// by it to find the detail word.
int PeriodOf(Order order) { return order == Order::kShort ? 7 : 32; }

// Owns every buffer a run uses. The context keeps a raw pointer into matrix, so that vector must
// not be resized after construction.
struct Stand {
    std::unique_ptr<HalftoneContext> ctx = std::make_unique<HalftoneContext>();
    std::vector<int16_t> matrix = std::vector<int16_t>(64);
    std::vector<uint32_t> words, detail;
    std::vector<int32_t> rows[2];
    std::vector<uint8_t> out[2];
    uint32_t blockMasks[33] = {};
    uint32_t m1[19] = {}, m2[19] = {}, m3[19] = {};
    uint32_t dots1[40] = {};
    ZoneLayout zones{};

    Stand(Order order, uint32_t seed)
    {
        // All random input comes from this one generator in a fixed sequence, which is what makes
        // two stands with the same arguments identical.
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        FillMasks(order, blockMasks);
        const int period = PeriodOf(order);
        HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
        HtBuildDotMasks1Bit(kPositionList1Bit, dots1);
        for (DotLevelTable& t : ctx->inkDotSlots[1].tables)
            for (int l = 0; l < kDotLevels; ++l) {
                // Level 100, for example, gives 798, with 399 and 266 as its half and third.
                const int32_t total = l * 4080 / 511;
                t.level[l][0] = total;
                t.level[l][1] = total / 2;
                t.level[l][2] = total / 3;
            }
        for (int i = 0; i < 256; ++i) ctx->diffusionThresholds[i] = 400 + 8 * i;
        for (int16_t& v : matrix) v = static_cast<int16_t>(uniform(0, 4080));
        ctx->matrix.width = 8;
        ctx->matrix.height = 8;
        ctx->matrix.entries = matrix.data();
        ctx->band.width = 2 * kBlocks;
        // One single-table zone over the whole span, the others empty.
        for (Zone& z : zones.zone) z = Zone{2 * kBlocks, 2 * kBlocks, 0, 1};
        zones.zone[0] = Zone{0, 2 * kBlocks, 2 * kBlocks, 1};
        ctx->zones = zones;
        words.assign(kBlocks + 1, 0);
        // With 32 blocks to a word this makes 12 words, of which 300 blocks use 10; with 7 it
        // makes 45, of which 43 are used.
        detail.assign(kBlocks / size_t(period) + 3, 0);
        for (int b = 0; b < kBlocks; ++b) {
            // About one block in four is detailed and takes a full 32-bit word; the others hold a
            // value from 0 to 255.
            if (uniform(0, 3) == 0) {
                words[size_t(b)] = static_cast<uint32_t>(rng());
                // Block 40 sets bit 8 of word 1 in the drivers' order, but bit 16 of word 5 in the
                // short one.
                detail[size_t(b / period)] |= blockMasks[b % period];
            } else {
                words[size_t(b)] = static_cast<uint32_t>(uniform(0, 255));
            }
        }
        for (auto& r : rows) {
            // The rows are passed from entry kMargin on, so columns -40 to 647 are valid; the
            // margins get random errors too.
            r.resize(2 * kBlocks + 2 * kMargin + 8);
            for (int32_t& v : r) v = uniform(-600, 600);
        }
        for (auto& o : out) o.assign(kBlocks / 2 + 16, 0);
        MtInitGenrand(seed, ctx->generator);
    }

    int Run(HtDiffuse2BitKernel* k)
    {
        const uint32_t lead[2] = {0, 0};
        uint8_t* const o[2] = {out[0].data(), out[1].data()};
        return k(ctx.get(), &zones, lead, &ctx->inkDotSlots[1], 1, 0, 0, 0, words.data(), detail.data(), o,
                 rows[0].data() + kMargin, rows[1].data() + kMargin, blockMasks, m1, m2, m3);
    }
    // Only rows[1] is passed, so rows[0] keeps its seeded values.
    int Run(HtDiffuse1BitKernel* k)
    {
        const uint32_t lead[2] = {0, 0};
        uint8_t* const o[2] = {out[0].data(), out[1].data()};
        return k(ctx.get(), &zones, lead, &ctx->inkDotSlots[1], 1, 0, 0, 0, words.data(), detail.data(), o,
                 rows[1].data() + kMargin, blockMasks, dots1);
    }
};

void ExpectSame(const Stand& fast, const Stand& slow, const std::string& what)
{
    EXPECT_EQ(fast.out[0], slow.out[0]) << what;
    EXPECT_EQ(fast.out[1], slow.out[1]) << what;
    // Whole rows are compared, so a differing write into the margins also shows.
    EXPECT_EQ(fast.rows[0], slow.rows[0]) << what;
    EXPECT_EQ(fast.rows[1], slow.rows[1]) << what;
    // Catches a difference in the draws taken even where dots and errors happen to agree.
    EXPECT_EQ(fast.ctx->generator.next, slow.ctx->generator.next) << what;
}

TEST(HybridKernelsDetailOrder, DetailedBlocksFollowTheMasks)
{
    for (const OrderCase& c : kOrders) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            const std::string what = std::string(c.name) + " seed " + std::to_string(seed);
            {
                // A run changes its stand's rows and generator, so each kernel pair gets fresh
                // stands.
                Stand fast(c.order, seed), slow(c.order, seed);
                EXPECT_EQ(fast.Run(&HtDiffuse2Bit1x1Ink4), slow.Run(&hkref::RefTwoBit<hkref::Rules2Bit1x1<false>>))
                    << what;
                ExpectSame(fast, slow, "two-bit " + what);
            }
            {
                Stand fast(c.order, seed), slow(c.order, seed);
                EXPECT_EQ(fast.Run(&HtDiffuse1Bit2x1Ink4), slow.Run(&hkref::RefOneBit<hkref::Rules1Bit2x1>)) << what;
                ExpectSame(fast, slow, "one-bit " + what);
            }
        }
    }
}

}  // namespace
