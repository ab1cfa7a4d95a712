// The kernels against the plain walk kept in tests/kernels/reference/: one
// block at a time through a walk-state record, no carried cells, no cached
// levels. On random calls (zones of random extent and blend width, flat and
// detailed words with runs, tables with amounts beyond the scale, signed
// error rows, random matrices and generator states) every output byte, every
// error cell, the pending cells, the result and the generator state must be
// the same.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/kernels/reference/rules_2bit_1x2.h"
#include "tests/kernels/reference/rules_2bit_2x1.h"
#include "tests/kernels/reference/rules_2bit_4x1.h"

namespace {

using hkref::RefOneBit;
using hkref::RefTwoBit;

// Builds random kernel calls from numbered seeds, runs each through a kernel and through its
// reference walk, and compares what the two leave behind. Maker fills a Call, the copy constructor
// clones it before either walk has run, and Run hands the same arguments to whichever function is
// chosen. A run changes its Call in place: output bytes, error rows and the generator inside the
// context. One test makes a fresh Call for each comparison; the other keeps two Calls and feeds
// them new words, so that a difference in carried state can surface later.
struct KernelPair {
    const char* name;
    HtDiffuse2BitKernel* twoBit;
    HtDiffuse2BitKernel* twoBitRef;
    HtDiffuse1BitKernel* oneBit;
    HtDiffuse1BitKernel* oneBitRef;
};

// Each entry fills either the two-bit pair or the one-bit pair and leaves the other null; Run and
// the tests choose by that null. Where the Ink4 and Ink8 kernels share one rule set, both must
// match the same reference walk.
const KernelPair kPairs[] = {
    {"2Bit1x1Ink4", &HtDiffuse2Bit1x1Ink4, &RefTwoBit<hkref::Rules2Bit1x1<false>>, nullptr, nullptr},
    {"2Bit1x1Ink8", &HtDiffuse2Bit1x1Ink8, &RefTwoBit<hkref::Rules2Bit1x1<true>>, nullptr, nullptr},
    {"2Bit1x2Ink4", &HtDiffuse2Bit1x2Ink4, &RefTwoBit<hkref::Rules2Bit1x2>, nullptr, nullptr},
    {"2Bit1x2Ink8", &HtDiffuse2Bit1x2Ink8, &RefTwoBit<hkref::Rules2Bit1x2>, nullptr, nullptr},
    {"2Bit2x1Ink4", &HtDiffuse2Bit2x1Ink4, &RefTwoBit<hkref::Rules2x1<hkref::kVariant2Bit2x1Ink4>>, nullptr, nullptr},
    {"2Bit2x1Ink8", &HtDiffuse2Bit2x1Ink8, &RefTwoBit<hkref::Rules2x1<hkref::kVariant2Bit2x1Ink8>>, nullptr, nullptr},
    {"2Bit4x1Ink4", &HtDiffuse2Bit4x1Ink4, &RefTwoBit<hkref::Rules2Bit4x1>, nullptr, nullptr},
    {"2Bit4x1Ink8", &HtDiffuse2Bit4x1Ink8, &RefTwoBit<hkref::Rules2Bit4x1>, nullptr, nullptr},
    {"1Bit2x1Ink4", nullptr, nullptr, &HtDiffuse1Bit2x1Ink4, &RefOneBit<hkref::Rules1Bit2x1>},
    {"1Bit2x1Ink8", nullptr, nullptr, &HtDiffuse1Bit2x1Ink8, &RefOneBit<hkref::Rules1Bit2x1>},
};

// Error cells in front of page position 0. Kernels write cells x - 2 and x - 1, and a span may
// start at x = 0, so the row pointers passed to them are moved in by this much.
constexpr int kMargin = 40;

// Everything one call reads and writes; copied to run both walks on the same
// inputs.
struct Call {
    // Owned by this Call alone, since a run advances the generator stored in it.
    std::unique_ptr<HalftoneContext> ctx = std::make_unique<HalftoneContext>();
    std::vector<int16_t> matrix;
    std::vector<uint32_t> words, detail;
    std::vector<int32_t> rows[2];
    std::vector<uint8_t> out[2];
    // Bit of the detail word for each block of a group, ended by a 0 entry; the 33rd entry holds
    // that 0 when a word covers 32 blocks.
    uint32_t blockMasks[33] = {};
    uint32_t m1[19] = {}, m2[19] = {}, m3[19] = {};
    uint32_t dots1[40] = {};
    ZoneLayout clipped{};
    uint32_t lead[2] = {};
    int region = 1;
    int first = 0;
    int position = 0;
    int detailPeriod = 32;  // blocks a DetailMap word covers

    Call() = default;
    // A member added to Call must be added here too, or the two walks would start from different
    // inputs.
    Call(const Call& o)
        : ctx(std::make_unique<HalftoneContext>(*o.ctx)), matrix(o.matrix), words(o.words),
          detail(o.detail), rows{o.rows[0], o.rows[1]}, out{o.out[0], o.out[1]},
          clipped(o.clipped), lead{o.lead[0], o.lead[1]}, region(o.region), first(o.first), position(o.position),
          detailPeriod(o.detailPeriod)
    {
        std::memcpy(blockMasks, o.blockMasks, sizeof blockMasks);
        std::memcpy(m1, o.m1, sizeof m1);
        std::memcpy(m2, o.m2, sizeof m2);
        std::memcpy(m3, o.m3, sizeof m3);
        std::memcpy(dots1, o.dots1, sizeof dots1);
        // The copied context still points at the other Call's matrix; without this the copy would
        // read memory it does not own and that may be gone.
        ctx->matrix.entries = matrix.data();
    }
    // A plain assignment would need the same matrix pointer repair, so the chained test assigns
    // the word vectors one by one instead.
    Call& operator=(const Call&) = delete;

    int Run(const KernelPair& p, bool reference)
    {
        uint8_t* const o[2] = {out[0].data(), out[1].data()};
        if (p.twoBit != nullptr) {
            HtDiffuse2BitKernel* k = reference ? p.twoBitRef : p.twoBit;
            // Slot 1 is the one Make fills. The detail period is not an argument: the kernel can
            // learn it only from the 0 that ends blockMasks.
            return k(ctx.get(), &clipped, lead, &ctx->inkDotSlots[1], region, 0, first, position, words.data(),
                     detail.data(), o, rows[0].data() + kMargin, rows[1].data() + kMargin, blockMasks, m1, m2, m3);
        }
        HtDiffuse1BitKernel* k = reference ? p.oneBitRef : p.oneBit;
        // One-bit kernels get the second error row alone, so their rows[0] stays as filled in both
        // Calls.
        return k(ctx.get(), &clipped, lead, &ctx->inkDotSlots[1], region, 0, first, position, words.data(),
                 detail.data(), o, rows[1].data() + kMargin, blockMasks, dots1);
    }
};

// Kinds of level tables: cumulative ones as the set-up builds them, random
// ones inside the scale, and ones with amounts beyond it on both sides.
enum class Tables { kCumulative, kRandom, kOutOfRange };

class Maker {
public:
    // The same seed repeats the same draws, but the standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may turn a seed into a different
    // call.
    explicit Maker(uint32_t seed) : rng_(seed) {}

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    uint32_t Word() { return static_cast<uint32_t>(rng_()); }

    void FillTables(InkDotSlot& slot, Tables kind)
    {
        for (DotLevelTable& t : slot.tables) {
            // Chosen per table. It sets the proportions of the cumulative kind and, in every kind,
            // whether level 0 is forced to zero.
            const int style = Uniform(0, 3);
            for (int l = 0; l < kDotLevels; ++l) {
                int32_t* v = t.level[l];
                if (kind == Tables::kCumulative) {
                    const int32_t total = l * 4080 / 511;
                    v[0] = total;
                    v[1] = total * (2 + style) / 6;
                    v[2] = total / (2 + style);
                } else if (kind == Tables::kRandom) {
                    for (int n = 0; n < 3; ++n) v[n] = Uniform(0, 4080);
                } else {
                    for (int n = 0; n < 3; ++n) v[n] = Uniform(-3000, 9000);
                }
            }
            // Level 0 empty in most tables, so that empty blocks occur.
            if (style != 0) t.level[0][0] = t.level[0][1] = t.level[0][2] = 0;
        }
    }

    // Five contiguous zones over [x0, x0 + 2 * blocks); the layout zones
    // start at or before the clipped ones, with blend widths of 0, of the
    // layout extent or beyond it (blend weights stay within 0 to 32).
    void FillZones(Call& c, int x0, int blocks)
    {
        int cut[6];
        cut[0] = x0;
        cut[5] = x0 + 2 * blocks;
        for (int z = 1; z < 5; ++z) cut[z] = x0 + 2 * Uniform(0, blocks);
        // Only the four inner cuts are sorted, as the outer two already bound them. Equal cuts
        // give empty zones, and with 0 blocks all five are empty.
        std::sort(cut + 1, cut + 5);
        for (int z = 0; z < 5; ++z) {
            Zone clipped{cut[z], cut[z + 1], 0, Uniform(0, 2) == 0 ? 1 : 0};
            // Copied before the blend width is chosen, so the layout zone keeps width 0 and only
            // the clipped zone carries the width.
            Zone layout = clipped;
            layout.start = clipped.start - 2 * Uniform(0, 40) * (Uniform(0, 1));
            const int w = cut[z + 1] - layout.start;
            const int pick = Uniform(0, 4);
            // The width is 0 or at least the extent w, which bounds the weight. With layout start
            // 80 and end 140, w is 60, and ((x - 80) x 32) / 60 runs from 0 at x = 80 to 31 at x =
            // 139.
            clipped.width = pick == 0 ? 0 : pick == 1 ? w + Uniform(0, 300) : w;
            c.clipped.zone[z] = clipped;
            c.ctx->zones.zone[z] = layout;
        }
    }

    // Words: runs of one flat word, detailed blocks, level 0 blocks, flat
    // words with stray high bits.
    void FillWords(Call& c, int blocks)
    {
        // One spare word follows the blocks; the chained test gets its block count back as size -
        // 1.
        c.words.assign(size_t(blocks) + 1, 0);
        c.detail.assign(size_t(blocks / c.detailPeriod + 3), 0);
        const int detailShare = Uniform(0, 4);
        uint32_t run = 0;
        for (int b = 0; b < blocks; ++b) {
            if (Uniform(0, 6) == 0) run = Uniform(0, 3) == 0 ? 0u : static_cast<uint32_t>(Uniform(0, 255));
            uint32_t w = run;
            const int kind = Uniform(0, 9);
            // Between 0 and 4 in 10 blocks are detailed. The share never exceeds 4, so kinds 5 and
            // 6 below always stay flat.
            if (kind < detailShare) {
                w = Word();
                // Holds each of the four bytes to 0 to 15, for detailed blocks of low levels.
                if (Uniform(0, 2) == 0) w &= 0x0F0F0F0Fu;
                // Needs blockMasks and detailPeriod set beforehand. With a period of 10, block 23
                // sets mask 3 of word 2.
                c.detail[size_t(b / c.detailPeriod)] |= c.blockMasks[b % c.detailPeriod];
            } else if (kind == 5) {
                // The low byte, and so the level, stays that of the run: a kernel that compares
                // whole words must still give the same result.
                w |= Word() & 0xFFFFFF00u;
            } else if (kind == 6) {
                w = Uniform(0, 1) == 0 ? 0x80000000u : 0u;
            }
            c.words[size_t(b)] = w;
        }
    }

    void FillRows(Call& c, int width)
    {
        const int spread = Uniform(0, 2) == 0 ? 40 : 6000;
        for (auto& r : c.rows) {
            // From the kernel's pointer, cells -40 to width + 47 exist. All are filled with random
            // errors, so a stray write inside them shows up in the comparison.
            r.resize(size_t(width + 2 * kMargin + 8));
            for (int32_t& v : r) v = Uniform(-spread, spread);
        }
        for (auto& o : c.out) {
            o.resize(size_t(width / 4 + 16));
            // Random bytes rather than zeros, so that a byte written by one walk and left alone by
            // the other is likely to differ.
            for (uint8_t& v : o) v = static_cast<uint8_t>(Uniform(0, 255));
        }
    }

    void FillMatrix(Call& c)
    {
        const int wl = Uniform(1, 4), hl = Uniform(1, 4);
        const int size = (1 << wl) * (1 << hl);
        c.matrix.resize(size_t(size + 2));
        for (int16_t& v : c.matrix) v = static_cast<int16_t>(Uniform(-100, 4200));
        c.ctx->matrix.width = 1 << wl;
        c.ctx->matrix.height = 1 << hl;
        c.ctx->matrix.entries = c.matrix.data();
        // A multiple of 4 from -4 to size - 4: an 8 x 4 matrix of 32 entries gives -4 to 28.
        c.position = 4 * Uniform(-1, size / 4 - 1);
    }

    void FillThresholds(Call& c)
    {
        const int kind = Uniform(0, 2);
        // Three shapes: scattered values reaching past both ends of the 0 to 4080 scale, a ramp
        // from 400 to 2440, and low values up to 300.
        for (int i = 0; i < 256; ++i)
            c.ctx->diffusionThresholds[i] = kind == 0 ? Uniform(-500, 4500) : kind == 1 ? 400 + 8 * i : Uniform(0, 300);
    }

    // Draws everything from one stream, so adding or moving a draw changes the calls that existing
    // seeds stand for. The masks must precede FillWords, and first must precede the pixel phase.
    Call Make(bool oneBit, Tables tables)
    {
        Call c;
        // Mostly the drivers' masks (32 blocks a word, one bit each); now and
        // then fewer blocks a word with masks in another order.
        c.detailPeriod = Uniform(0, 3) == 0 ? Uniform(1, 31) : 32;
        for (int k = 0; k < 32; ++k) c.blockMasks[k] = 1u << k;
        if (c.detailPeriod < 32) {
            // 7 is odd, so the bits stay distinct: blocks 0 to 5 get bits 3, 10, 17, 24, 31 and 6.
            for (int k = 0; k < c.detailPeriod; ++k) c.blockMasks[k] = 1u << ((7 * k + 3) % 32);
            c.blockMasks[c.detailPeriod] = 0;
        }
        HtBuildDotMasks2Bit(kPositionList2Bit, c.m1, c.m2, c.m3);
        HtBuildDotMasks1Bit(kPositionList1Bit, c.dots1);
        const int blocks = Uniform(0, 3) == 0 ? Uniform(0, 12) : Uniform(13, 400);
        const int perWord = oneBit ? 32 : 16;
        c.first = 2 * Uniform(0, perWord / 2 - 1);
        const int x0 = 2 * Uniform(0, 20);
        c.ctx->band.width = 2 * blocks - Uniform(0, 1);
        // Half the calls take a phase unrelated to first, so a kernel that mixes up the two is
        // caught.
        c.ctx->band.pixelPhase = Uniform(0, 1) == 0 ? c.first : Uniform(0, perWord - 1);
        c.region = Uniform(0, 2);
        c.lead[0] = Word();
        c.lead[1] = Word();
        FillTables(c.ctx->inkDotSlots[1], tables);
        FillZones(c, x0, blocks);
        FillWords(c, blocks);
        FillRows(c, x0 + 2 * blocks);
        FillMatrix(c);
        FillThresholds(c);
        MtInitGenrand(Word(), c.ctx->generator);
        // Up to 700 draws can pass the generator's block of 624 words, so a call may start
        // anywhere in a block, also shortly before a refill.
        for (int n = Uniform(0, 700); n > 0; --n) (void)MtNextRandom(c.ctx->generator);
        return c;
    }

private:
    std::mt19937 rng_;
};

bool SameGenerator(const MtState& a, const MtState& b)
{
    // Compares the whole state, not just the next number, so an extra or missing draw is seen at
    // once.
    return a.next == b.next && a.left == b.left && a.seeded == b.seeded && std::memcmp(a.mt, b.mt, sizeof a.mt) == 0;
}

// First index where two vectors differ, or -1.
template <class T>
long FirstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    // Vectors equal over their common part but of different length differ at the shorter length:
    // {1, 2, 3} against {1, 2} gives 2.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

TEST(HybridKernelsReference, RandomCallsMatchThePlainWalk)
{
    struct Mix {
        Tables tables;
        int calls;
    };
    const Mix mixes[] = {{Tables::kCumulative, 120}, {Tables::kRandom, 80}, {Tables::kOutOfRange, 80}};
    uint32_t seed = 1;
    for (const KernelPair& pair : kPairs) {
        for (const Mix& mix : mixes) {
            // The seed runs on across mixes and kernels, 280 per kernel, so no two calls share
            // one. To replay a failure, give Maker the printed seed with the same kernel and table
            // kind.
            for (int n = 0; n < mix.calls; ++n, ++seed) {
                Maker maker(seed);
                Call fast = maker.Make(pair.oneBit != nullptr, mix.tables);
                // The copy must be taken before the first run, which overwrites rows, output and
                // generator.
                Call slow(fast);
                const int got = fast.Run(pair, false);
                const int want = slow.Run(pair, true);
                const std::string what = std::string(pair.name) + " seed " + std::to_string(seed);
                ASSERT_EQ(got, want) << what;
                ASSERT_EQ(FirstDifference(fast.out[0], slow.out[0]), -1) << what << " row 0 output";
                ASSERT_EQ(FirstDifference(fast.out[1], slow.out[1]), -1) << what << " row 1 output";
                ASSERT_EQ(FirstDifference(fast.rows[0], slow.rows[0]), -1) << what << " medium error row";
                ASSERT_EQ(FirstDifference(fast.rows[1], slow.rows[1]), -1) << what << " small error row";
                ASSERT_TRUE(SameGenerator(fast.ctx->generator, slow.ctx->generator)) << what << " generator";
            }
        }
    }
}

// Calls that follow each other on the same rows and generator, as the band
// drivers make them line pair after line pair.
TEST(HybridKernelsReference, ChainedCallsMatchThePlainWalk)
{
    for (const KernelPair& pair : kPairs) {
        // The loop variable is a reference into kPairs, so the subtraction gives the kernel's
        // index and the seeds run from 900 to 909.
        Maker maker(900u + static_cast<uint32_t>(&pair - kPairs));
        Call fast = maker.Make(pair.oneBit != nullptr, Tables::kCumulative);
        Call slow(fast);
        for (int call = 0; call < 40; ++call) {
            Maker words(7000u + static_cast<uint32_t>(call));
            const int blocks = static_cast<int>(fast.words.size()) - 1;
            // Only words and detail bits are renewed; zones, tables, matrix and masks stay, while
            // rows, output and generator carry on from the call before.
            words.FillWords(fast, blocks);
            slow.words = fast.words;
            slow.detail = fast.detail;
            ASSERT_EQ(fast.Run(pair, false), slow.Run(pair, true)) << pair.name << " call " << call;
            ASSERT_EQ(FirstDifference(fast.out[0], slow.out[0]), -1) << pair.name << " call " << call;
            ASSERT_EQ(FirstDifference(fast.out[1], slow.out[1]), -1) << pair.name << " call " << call;
            ASSERT_EQ(FirstDifference(fast.rows[0], slow.rows[0]), -1) << pair.name << " call " << call;
            ASSERT_EQ(FirstDifference(fast.rows[1], slow.rows[1]), -1) << pair.name << " call " << call;
            ASSERT_TRUE(SameGenerator(fast.ctx->generator, slow.ctx->generator)) << pair.name << " call " << call;
        }
    }
}

}  // namespace
