// The tuned kernels against the first, straightforward form of the same
// kernels (tests/kernels/reference/): on random tables, matrices, block
// words, detail maps, error rows, lead words and zone splits both must write
// the same output bytes and error cells, answer the same result and leave the
// generator in the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kernels/hybrid_kernels.h"
#include "reference/hybrid_skeleton.h"
#include "reference/rules_1bit_2x1.h"
#include "reference/rules_2bit_1x1.h"
#include "reference/rules_2bit_1x2.h"
#include "reference/rules_2bit_2x1.h"
#include "reference/rules_2bit_4x1.h"
#include "screening/ordered_dither.h"

namespace {

constexpr int kMargin = 40;

// One random plane call; Copy() gives a twin with the same inputs.
struct Stand {
    std::unique_ptr<HalftoneContext> ctx = std::make_unique<HalftoneContext>();
    std::vector<int16_t> matrix;
    std::vector<uint32_t> words, detail;
    std::vector<int32_t> rows[2];
    std::vector<uint8_t> out[2];
    uint32_t lead[2] = {};
    int first = 0;
    int position = 0;
    int region = 0;
    ZoneLayout zones{};

    int32_t* Row(int k) { return rows[k].data() + kMargin; }

    void Copy(const Stand& o)
    {
        *ctx = *o.ctx;
        matrix = o.matrix;
        ctx->matrix.entries = matrix.data();
        words = o.words;
        detail = o.detail;
        for (int k = 0; k < 2; ++k) {
            rows[k] = o.rows[k];
            out[k] = o.out[k];
            lead[k] = o.lead[k];
        }
        first = o.first;
        position = o.position;
        region = o.region;
        zones = o.zones;
    }
};

// Amounts mostly within a dot, now and then outside it; sums then fall into
// every band of every kernel.
void RandomTables(std::mt19937& rng, HalftoneContext& c)
{
    std::uniform_int_distribution<int32_t> amount(0, 4080);
    std::uniform_int_distribution<int> pick(0, 15);
    for (InkDotSlot& slot : c.inkDotSlots)
        for (DotLevelTable& t : slot.tables)
            for (auto& l : t.level)
                for (int32_t& v : l) {
                    const int p = pick(rng);
                    v = p == 0 ? -amount(rng) / 8 : p == 1 ? 4080 + amount(rng) / 8 : p < 5 ? amount(rng) / 16 : amount(rng);
                }
    std::uniform_int_distribution<int32_t> threshold(-500, 9000);
    for (int32_t& t : c.diffusionThresholds)
        t = threshold(rng);
}

Stand MakeStand(std::mt19937& rng, int width, int phase)
{
    Stand s;
    HalftoneContext& c = *s.ctx;
    RandomTables(rng, c);
    const int side = 1 << std::uniform_int_distribution<int>(1, 5)(rng);
    s.matrix.resize(size_t(side) * side + 4);
    std::uniform_int_distribution<int> entry(0, 4095);
    for (int16_t& m : s.matrix)
        m = static_cast<int16_t>(entry(rng));
    c.matrix.width = side;
    c.matrix.height = side;
    c.matrix.entries = s.matrix.data();
    MtInitGenrand(static_cast<uint32_t>(rng()), c.generator);

    const int blocks = width / 2;
    s.words.resize(size_t(blocks) + 1);
    s.detail.assign(size_t(blocks / 32 + 2), 0);
    std::uniform_int_distribution<int> kind(0, 7);
    for (int b = 0; b < blocks; ++b) {
        const int k = kind(rng);
        uint32_t w = static_cast<uint32_t>(rng());
        if (k < 2) {
            w = 0;  // empty
        } else if (k < 4) {
            w &= 0xFFu;  // flat
        } else if (k == 4) {
            w &= 0x80000000u;  // flat zero with a stray top bit
        } else {
            if (k == 5)
                w &= 0x00FF00FFu;
            s.detail[size_t(b / 32)] |= 1u << (b % 32);
        }
        s.words[size_t(b)] = w;
    }
    std::uniform_int_distribution<int32_t> error(-3000, 3000);
    for (auto& r : s.rows) {
        r.resize(size_t(width + 2 * kMargin));
        for (int32_t& v : r)
            v = error(rng);
    }
    for (auto& o : s.out)
        o.assign(size_t(width / 4 + 16), 0xA5);
    s.lead[0] = static_cast<uint32_t>(rng());
    s.lead[1] = static_cast<uint32_t>(rng());
    s.first = phase;
    s.position = std::uniform_int_distribution<int>(0, side * side - 1)(rng) & ~3;
    s.region = std::uniform_int_distribution<int>(0, 2)(rng);

    // Five zones over the span, some of them empty, any of them single or
    // blended.
    int cut[6] = {0, 0, 0, 0, 0, blocks};
    for (int z = 1; z < 5; ++z)
        cut[z] = std::uniform_int_distribution<int>(0, blocks)(rng);
    std::sort(cut + 1, cut + 5);
    for (int z = 0; z < 5; ++z) {
        Zone& zone = s.zones.zone[z];
        zone.start = 2 * cut[z];
        zone.end = 2 * cut[z + 1];
        zone.width = std::uniform_int_distribution<int>(0, 1)(rng) != 0 ? zone.end - zone.start : 2 * blocks;
        zone.singleTable = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 1 : 0;
    }
    c.zones = s.zones;
    c.band.width = width;
    c.band.pixelPhase = phase;
    return s;
}

struct Masks {
    uint32_t block[33] = {};
    uint32_t m1[kDotMaskEntries2Bit] = {}, m2[kDotMaskEntries2Bit] = {}, m3[kDotMaskEntries2Bit] = {};
    uint32_t dots[kDotMaskEntries1Bit] = {};
    Masks()
    {
        for (int k = 0; k < 32; ++k)
            block[k] = 1u << k;
        HtBuildDotMasks2Bit(kPositionList2Bit, m1, m2, m3);
        HtBuildDotMasks1Bit(kPositionList1Bit, dots);
    }
};

void ExpectSame(Stand& a, Stand& b, int ra, int rb, const char* what, int trial)
{
    ASSERT_EQ(ra, rb) << what << " trial " << trial;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(a.out[k], b.out[k]) << what << " output row " << k << " trial " << trial;
        ASSERT_EQ(a.rows[k], b.rows[k]) << what << " error row " << k << " trial " << trial;
    }
    const MtState& ga = a.ctx->generator;
    const MtState& gb = b.ctx->generator;
    ASSERT_EQ(ga.next, gb.next) << what << " trial " << trial;
    ASSERT_EQ(ga.left, gb.left) << what << " trial " << trial;
    ASSERT_EQ(std::memcmp(ga.mt, gb.mt, sizeof ga.mt), 0) << what << " trial " << trial;
}

template <class R>
void CompareTwoBit(HtDiffuse2BitKernel* kernel, const char* what)
{
    std::mt19937 rng(20240611u);
    const Masks m;
    for (int trial = 0; trial < 80; ++trial) {
        const int width = 2 * std::uniform_int_distribution<int>(1, 400)(rng);
        const int phase = 2 * std::uniform_int_distribution<int>(0, 1)(rng);
        Stand a = MakeStand(rng, width, phase);
        Stand b;
        b.Copy(a);
        uint8_t* const oa[2] = {a.out[0].data(), a.out[1].data()};
        uint8_t* const ob[2] = {b.out[0].data(), b.out[1].data()};
        const int ra = kernel(a.ctx.get(), &a.zones, a.lead, &a.ctx->inkDotSlots[1], a.region, 0, a.first, a.position,
                              a.words.data(), a.detail.data(), oa, a.Row(0), a.Row(1), m.block, m.m1, m.m2, m.m3);
        const int rb = hkref::RunTwoBitKernel<R>(b.ctx.get(), &b.zones, b.lead, &b.ctx->inkDotSlots[1], b.region,
                                                 b.first, b.position, b.words.data(), b.detail.data(), ob, b.Row(0),
                                                 b.Row(1), m.block, m.m1, m.m2, m.m3);
        ExpectSame(a, b, ra, rb, what, trial);
    }
}

template <class R>
void CompareOneBit(HtDiffuse1BitKernel* kernel, const char* what)
{
    std::mt19937 rng(77031u);
    const Masks m;
    for (int trial = 0; trial < 80; ++trial) {
        const int width = 2 * std::uniform_int_distribution<int>(1, 400)(rng);
        const int phase = 2 * std::uniform_int_distribution<int>(0, 3)(rng);
        Stand a = MakeStand(rng, width, phase);
        Stand b;
        b.Copy(a);
        uint8_t* const oa[2] = {a.out[0].data(), a.out[1].data()};
        uint8_t* const ob[2] = {b.out[0].data(), b.out[1].data()};
        const int ra = kernel(a.ctx.get(), &a.zones, a.lead, &a.ctx->inkDotSlots[1], a.region, 0, a.first, 0,
                              a.words.data(), a.detail.data(), oa, a.Row(1), m.block, m.dots);
        const int rb = hkref::RunOneBitKernel<R>(b.ctx.get(), &b.zones, b.lead, &b.ctx->inkDotSlots[1], b.region,
                                                 b.first, b.words.data(), b.detail.data(), ob, b.Row(1), m.block,
                                                 m.dots);
        ExpectSame(a, b, ra, rb, what, trial);
    }
}

TEST(KernelReference, TwoBitKernelsMatchTheStraightforwardForm)
{
    CompareTwoBit<hkref::Rules2Bit1x1<false>>(&HtDiffuse2Bit1x1Ink4, "2-bit 1:1 four inks");
    CompareTwoBit<hkref::Rules2Bit1x1<true>>(&HtDiffuse2Bit1x1Ink8, "2-bit 1:1 eight inks");
    CompareTwoBit<hkref::Rules2Bit1x2>(&HtDiffuse2Bit1x2Ink4, "2-bit 1:2 four inks");
    CompareTwoBit<hkref::Rules2Bit1x2>(&HtDiffuse2Bit1x2Ink8, "2-bit 1:2 eight inks");
    CompareTwoBit<hkref::Rules2x1<hkref::kVariant2Bit2x1Ink4>>(&HtDiffuse2Bit2x1Ink4, "2-bit 2:1 four inks");
    CompareTwoBit<hkref::Rules2x1<hkref::kVariant2Bit2x1Ink8>>(&HtDiffuse2Bit2x1Ink8, "2-bit 2:1 eight inks");
    CompareTwoBit<hkref::Rules2Bit4x1>(&HtDiffuse2Bit4x1Ink4, "2-bit 4:1 four inks");
    CompareTwoBit<hkref::Rules2Bit4x1>(&HtDiffuse2Bit4x1Ink8, "2-bit 4:1 eight inks");
}

TEST(KernelReference, OneBitKernelsMatchTheStraightforwardForm)
{
    CompareOneBit<hkref::Rules1Bit2x1>(&HtDiffuse1Bit2x1Ink4, "1-bit 2:1 four inks");
    CompareOneBit<hkref::Rules1Bit2x1>(&HtDiffuse1Bit2x1Ink8, "1-bit 2:1 eight inks");
}

}  // namespace
