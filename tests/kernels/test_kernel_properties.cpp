// Behaviour shared by every hybrid kernel, checked for each of the ten entry
// points: level 0, the top level, the countdown, the random draws, flat-word
// decoding, out-of-range amounts and the coverage of flat patches.
#include <cmath>
#include <string>

#include "kernel_rig.h"

namespace {

using kerntest::Rig;

struct Kernel {
    const char* name;
    HtDiffuse2BitKernel* twoBit;
    HtDiffuse1BitKernel* oneBit;
    int countdown;
    bool initialDraw;
    int fullBlockCode;  // code of a full block with t1 = t2 = 4080, t3 = 0
};

const Kernel kKernels[] = {
    {"2Bit1x1Ink4", &HtDiffuse2Bit1x1Ink4, nullptr, 5, true, 2},
    {"2Bit1x1Ink8", &HtDiffuse2Bit1x1Ink8, nullptr, 5, false, 2},
    {"2Bit1x2Ink4", &HtDiffuse2Bit1x2Ink4, nullptr, 4, true, 3},
    {"2Bit1x2Ink8", &HtDiffuse2Bit1x2Ink8, nullptr, 4, true, 3},
    {"2Bit2x1Ink4", &HtDiffuse2Bit2x1Ink4, nullptr, 7, true, 2},
    {"2Bit2x1Ink8", &HtDiffuse2Bit2x1Ink8, nullptr, 7, false, 2},
    {"2Bit4x1Ink4", &HtDiffuse2Bit4x1Ink4, nullptr, 12, false, 3},
    {"2Bit4x1Ink8", &HtDiffuse2Bit4x1Ink8, nullptr, 12, false, 3},
    {"1Bit2x1Ink4", nullptr, &HtDiffuse1Bit2x1Ink4, 7, false, 1},
    {"1Bit2x1Ink8", nullptr, &HtDiffuse1Bit2x1Ink8, 7, false, 1},
};

int RunKernel(Rig& rig, const Kernel& k, uint32_t lead0 = 0, uint32_t lead1 = 0, int first = 0)
{
    return k.twoBit ? rig.Run(k.twoBit, lead0, lead1, first) : rig.Run1(k.oneBit, lead0, lead1, first);
}

// The rows a kernel uses: two-bit kernels both, one-bit kernels the second.
std::vector<int> RowsOf(const Kernel& k) { return k.twoBit ? std::vector<int>{0, 1} : std::vector<int>{1}; }

int PixelValue(const Rig& rig, const Kernel& k, int r, int j) { return k.twoBit ? rig.Code(r, j) : rig.Dot(r, j); }

TEST(HybridKernels, LevelZeroPlacesNoDotWhateverIsCarried)
{
    for (const Kernel& k : kKernels) {
        Rig rig(96);
        rig.Span(2, 16);
        rig.SetThreshold(-30000);
        rig.SetMatrix({0, 0, 0, 0});  // the lowest entry: a large dot on any amount above 0
        for (int b = 0; b < 16; ++b) {
            if (b % 2)
                rig.Detailed(b, 0, 0, 0, 0);
            else
                rig.Flat(b, 0);
        }
        for (int r : {0, 1})
            for (int c = -30; c < rig.pageWidth + 30; ++c) rig.E(r, c) = 40000;
        RunKernel(rig, k);
        for (int j = 0; j < 32; ++j)
            for (int r : {0, 1}) EXPECT_EQ(PixelValue(rig, k, r, j), 0) << k.name << ", row " << r << ", pixel " << j;
    }
}

TEST(HybridKernels, FullBlocksFillEveryPixel)
{
    for (const Kernel& k : kKernels) {
        Rig rig;
        rig.Span(4, 8);
        rig.SetLevel(255, 4080, 4080, k.twoBit ? 0 : 4080);
        for (int b = 0; b < 8; ++b) rig.Flat(b, 255);
        rig.ZeroCells(0, -30, rig.pageWidth + 29);
        rig.ZeroCells(1, -30, rig.pageWidth + 29);
        RunKernel(rig, k);
        for (int j = 0; j < 16; ++j)
            for (int r : {0, 1})
                EXPECT_EQ(PixelValue(rig, k, r, j), k.fullBlockCode) << k.name << ", row " << r << ", pixel " << j;
    }
}

// After the countdown's number of empty blocks the next one clears cells
// x - 2 and x - 1; until then the incoming error is passed on.
TEST(HybridKernels, EmptyBlocksForgetTheErrorAfterTheCountdown)
{
    for (const Kernel& k : kKernels) {
        Rig rig(96);
        const int x0 = 10;
        const int blocks = 20;
        rig.Span(x0, blocks);
        for (int r : {0, 1})
            for (int c = -30; c < rig.pageWidth + 30; ++c) rig.E(r, c) = 1000;
        for (int b = 0; b < blocks; ++b) rig.Flat(b, 0);
        RunKernel(rig, k);
        for (int r : RowsOf(k)) {
            const int last = x0 + 2 * (k.countdown - 1);
            EXPECT_NE(rig.E(r, last - 2), 0) << k.name << ": block " << k.countdown - 1 << " still spreads";
            for (int b = k.countdown; b < blocks; ++b) {
                const int x = x0 + 2 * b;
                EXPECT_EQ(rig.E(r, x - 2), 0) << k.name << ", row " << r << ", block " << b;
                EXPECT_EQ(rig.E(r, x - 1), 0) << k.name << ", row " << r << ", block " << b;
            }
        }
    }
}

// The random word is shifted by a nibble per pass of every block that is not
// a flat block of level 0, and refilled when it runs empty; some kernels draw
// once before the first block. A twin generator replays that rule.
TEST(HybridKernels, DrawsMatchTheRandomStepRule)
{
    for (const Kernel& k : kKernels) {
        Rig rig(1100);
        const int blocks = 500;
        rig.Span(0, blocks);
        for (int v = 0; v < 256; ++v) rig.SetLevel(v, 16 * v, 12 * v, 4 * v);
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (int b = 0; b < blocks; ++b) {
            const uint32_t n = next() >> 16;
            if (n % 5 == 0)
                rig.Flat(b, 0);
            else if (n % 5 == 1)
                rig.Flat(b, (n >> 4) & 0xFF);
            else
                rig.Detailed(b, uint8_t(n >> 3), uint8_t(n >> 5), uint8_t(n >> 7), uint8_t(n >> 1));
        }
        rig.ZeroCells(0, -30, rig.pageWidth + 29);
        rig.ZeroCells(1, -30, rig.pageWidth + 29);
        MtInitGenrand(4242u, rig.ctx->generator);
        MtState twin = rig.ctx->generator;
        const MtState before = twin;

        int expected = 0;
        uint32_t r = 0;
        if (k.initialDraw) {
            r = MtNextRandom(twin);
            ++expected;
        }
        const int passes = k.twoBit ? 2 : 1;
        for (int b = 0; b < blocks; ++b) {
            const bool flat = (rig.detail[size_t(b / 32)] & (1u << (b % 32))) == 0;
            if (flat && rig.words[size_t(b)] == 0) continue;
            for (int p = 0; p < passes; ++p) {
                r >>= 4;
                if (r == 0) {
                    r = MtNextRandom(twin);
                    ++expected;
                }
            }
        }
        RunKernel(rig, k);
        EXPECT_EQ(kerntest::DrawsBetween(before, rig.ctx->generator, 4 * blocks), expected) << k.name;
    }
}

// A span whose zones are all empty: no block, the initial draw only, the
// lead words' tail bytes, and cells e - 2 and e - 1 set to the empty pending
// values.
TEST(HybridKernels, EmptySpanWritesTailAndPendingCellsOnly)
{
    for (const Kernel& k : kKernels) {
        Rig rig;
        rig.Span(20, 0);
        rig.ctx->band.width = 0;
        rig.ctx->band.pixelPhase = 2;
        MtInitGenrand(7u, rig.ctx->generator);
        const MtState before = rig.ctx->generator;
        const int e = RunKernel(rig, k, 0x000000C0u, 0x00000030u, 2);
        EXPECT_EQ(e, 20) << k.name;
        EXPECT_EQ(kerntest::DrawsBetween(before, rig.ctx->generator, 4), k.initialDraw ? 1 : 0) << k.name;
        // (0 + 2) mod 16 pixels = 1 byte (two-bit), (0 + 2) mod 32 = 1 byte (one-bit).
        EXPECT_EQ(rig.out[0][0], 0xC0) << k.name;
        EXPECT_EQ(rig.out[1][0], 0x30) << k.name;
        EXPECT_EQ(rig.out[0][1], 0xEE) << k.name;
        for (int r : RowsOf(k)) {
            EXPECT_EQ(rig.E(r, 18), 0) << k.name;
            EXPECT_EQ(rig.E(r, 19), 0) << k.name;
            EXPECT_EQ(rig.E(r, 17), kerntest::kGuard) << k.name;
            EXPECT_EQ(rig.E(r, 20), kerntest::kGuard) << k.name;
        }
    }
}

// A flat word's level is its low byte: bits above it are ignored, and a word
// that is 0 apart from its top bit is a flat block of level 0.
TEST(HybridKernels, FlatWordsTakeTheirLevelFromTheLowByte)
{
    for (const Kernel& k : kKernels) {
        struct Outcome {
            std::vector<uint8_t> out[2];
            std::vector<int32_t> rows[2];
            int draws;
        };
        auto run = [&](uint32_t word) {
            Rig rig(64);
            rig.Span(4, 6);
            for (int v = 0; v < 256; ++v) rig.SetLevel(v, 15 * v, 10 * v, 5 * v);
            for (int b = 0; b < 6; ++b) rig.Flat(b, word);
            rig.ZeroCells(0, -30, rig.pageWidth + 29);
            rig.ZeroCells(1, -30, rig.pageWidth + 29);
            MtInitGenrand(99u, rig.ctx->generator);
            const MtState before = rig.ctx->generator;
            RunKernel(rig, k);
            return Outcome{{rig.out[0], rig.out[1]},
                           {rig.rowStore[0], rig.rowStore[1]},
                           kerntest::DrawsBetween(before, rig.ctx->generator, 64)};
        };
        const Outcome plain = run(0x00000060u);
        const Outcome marked = run(0xFFFFFF60u);
        EXPECT_EQ(marked.out[0], plain.out[0]) << k.name;
        EXPECT_EQ(marked.out[1], plain.out[1]) << k.name;
        EXPECT_EQ(marked.rows[0], plain.rows[0]) << k.name;
        EXPECT_EQ(marked.rows[1], plain.rows[1]) << k.name;
        const Outcome zero = run(0);
        const Outcome topBit = run(0x80000000u);
        EXPECT_EQ(topBit.out[0], zero.out[0]) << k.name;
        EXPECT_EQ(topBit.rows[1], zero.rows[1]) << k.name;
        EXPECT_EQ(topBit.draws, k.initialDraw ? 1 : 0) << k.name;
    }
}

// Amounts above a full dot behave as a full dot and negative amounts as none,
// so the block sum stays inside the 256 thresholds and inside the bands.
TEST(HybridKernels, OutOfRangeAmountsAreClampedToTheScale)
{
    for (const Kernel& k : kKernels) {
        auto run = [&](int32_t high, int32_t low) {
            Rig rig(64);
            rig.Span(4, 6);
            rig.SetMatrix({100, 3000, 2000, 4000});
            rig.SetLevel(1, high, high, high);
            rig.SetLevel(2, low, low, low);
            for (int b = 0; b < 6; ++b) rig.Detailed(b, 1, 2, 1, 2);
            rig.ZeroCells(0, -30, rig.pageWidth + 29);
            rig.ZeroCells(1, -30, rig.pageWidth + 29);
            rig.ctx->diffusionThresholds[255] = 1500;
            MtInitGenrand(5u, rig.ctx->generator);
            RunKernel(rig, k);
            return std::vector<std::vector<int32_t>>{rig.rowStore[0],
                                                     rig.rowStore[1],
                                                     {rig.out[0].begin(), rig.out[0].end()},
                                                     {rig.out[1].begin(), rig.out[1].end()}};
        };
        EXPECT_EQ(run(60000, -70000), run(4080, 0)) << k.name;
    }
}

// Flat patches of 1024 pixels by 256 line pairs, error rows carried from call
// to call: the share of pixels with each code follows the level's amounts.
TEST(HybridKernels, FlatPatchCoverageFollowsTheAmounts)
{
    struct Level {
        int32_t t1, t2, t3;
    };
    // Mid-tones, and one light level whose block sum of 600 falls into the
    // single-dot bands; in the 4:1 kernel that is spread A7, whose shares pass
    // on 63/64 of each dot's error. The lost 1/64 of an error near -4000 per
    // dot is about 1.5 % of the 3.7 % coverage there, some 0.06 % of full
    // coverage, well inside the tolerance of 0.5 % of full coverage.
    const Level twoBitLevels[] = {{2400, 1600, 800}, {3000, 1200, 300}, {1800, 1000, 500}, {150, 0, 0}};
    const Level oneBitLevels[] = {{0, 0, 1600}, {0, 0, 2600}, {0, 0, 1100}, {0, 0, 150}};
    // A 16 x 16 matrix with every value (k + 0.5) x 4080 / 256 once.
    std::vector<int16_t> matrix;
    for (int i = 0; i < 256; ++i) matrix.push_back(static_cast<int16_t>(((i * 167) % 256) * 4080 / 256 + 8));
    for (const Kernel& k : kKernels) {
        for (int l = 0; l < 4; ++l) {
            const Level lv = k.twoBit ? twoBitLevels[l] : oneBitLevels[l];
            Rig rig(1024);
            rig.matrix = matrix;
            rig.matrix.resize(258, 0);
            rig.ctx->matrix.width = 16;
            rig.ctx->matrix.height = 16;
            rig.ctx->matrix.entries = rig.matrix.data();
            rig.SetThreshold(2040);
            rig.Span(0, 512);
            rig.SetLevel(128, lv.t1, lv.t2, lv.t3);
            for (int b = 0; b < 512; ++b) rig.Flat(b, 128);
            rig.ZeroCells(0, -30, rig.pageWidth + 29);
            rig.ZeroCells(1, -30, rig.pageWidth + 29);
            MtInitGenrand(2027u, rig.ctx->generator);
            int64_t atLeast[4] = {0, 0, 0, 0};
            const int64_t pixels = int64_t{1024} * 2 * 256;
            for (int line = 0; line < 256; ++line) {
                rig.out[0].assign(rig.out[0].size(), 0);
                rig.out[1].assign(rig.out[1].size(), 0);
                RunKernel(rig, k, 0, 0, 0);
                for (int j = 0; j < 1024; ++j)
                    for (int r : {0, 1}) {
                        const int v = PixelValue(rig, k, r, j);
                        for (int c = 1; c <= v; ++c) ++atLeast[c];
                    }
            }
            auto share = [&](int c) { return double(atLeast[c]) / double(pixels); };
            const std::string what = std::string(k.name) + ", level " + std::to_string(l);
            if (k.twoBit) {
                EXPECT_NEAR(share(3), lv.t3 / 4080.0, 0.005) << what;
                EXPECT_NEAR(share(2), lv.t2 / 4080.0, 0.005) << what;
                EXPECT_NEAR(share(1), lv.t1 / 4080.0, 0.005) << what;
            } else {
                EXPECT_NEAR(share(1), lv.t3 / 4080.0, 0.005) << what;
            }
        }
    }
}

}  // namespace

namespace {

// Packing and tail: full words go out as they fill, and a span that ends
// inside a word writes (((width + phase) mod 16) + 3) / 4 bytes (two-bit) or
// (((width + phase) mod 32) + 7) / 8 bytes (one-bit) of each row, none when
// the word has just been written.
TEST(HybridKernels, OutputWordsAndTailBytes)
{
    struct Case {
        bool twoBit;
        int phase, first, blocks;
        int bytes;  // bytes written from the first output byte
    };
    const Case cases[] = {
        {true, 0, 0, 1, 1},   {true, 0, 0, 3, 2},  {true, 0, 0, 8, 4},   {true, 0, 0, 9, 5},
        {true, 2, 2, 7, 4},   {true, 2, 2, 1, 1},  {true, 3, 4, 2, 2},   {false, 0, 0, 5, 2},
        {false, 0, 0, 16, 4}, {false, 4, 4, 2, 1}, {false, 0, 0, 17, 5},
    };
    for (const Case& c : cases) {
        Rig rig(256);
        rig.Span(8, c.blocks);
        rig.ctx->band.pixelPhase = c.phase;
        rig.ctx->band.width = 2 * c.blocks + (c.phase % 2);
        rig.SetMatrix({0, 0, 0, 0});
        rig.SetLevel(255, 4080, 4080, 4080);
        for (int b = 0; b < c.blocks; ++b) rig.Flat(b, 255);
        rig.ZeroCells(0, -30, rig.pageWidth + 29);
        rig.ZeroCells(1, -30, rig.pageWidth + 29);
        if (c.twoBit)
            rig.Run(&HtDiffuse2Bit1x1Ink4, 0, 0, c.first);
        else
            rig.Run1(&HtDiffuse1Bit2x1Ink4, 0, 0, c.first);
        // Every pixel of the span is full; positions before it stay 0.
        const int bits = c.twoBit ? 2 : 1;
        std::vector<uint8_t> want(size_t(c.bytes), 0);
        for (int p = c.first; p < c.first + 2 * c.blocks; ++p) {
            const int bit = p * bits;
            want[size_t(bit / 8)] |= static_cast<uint8_t>(((1 << bits) - 1) << (8 - bits - bit % 8));
        }
        const std::string what = std::string(c.twoBit ? "two-bit" : "one-bit") + ", phase " + std::to_string(c.phase) +
                                 ", blocks " + std::to_string(c.blocks);
        for (int r : {0, 1}) {
            for (int k = 0; k < c.bytes; ++k)
                EXPECT_EQ(rig.out[r][size_t(k)], want[size_t(k)]) << what << ", row " << r << ", byte " << k;
            EXPECT_EQ(rig.out[r][size_t(c.bytes)], 0xEE) << what << ", row " << r << ": byte after the output";
        }
    }
}

}  // namespace

namespace {

// The blend weight of a transition zone is ((x - start) x 32) / width; a
// zone of width 0 would divide by zero, so it blends with weight 0 and
// uses its first table alone.
TEST(HybridKernels, BlendedZoneOfWidthZeroUsesItsFirstTable)
{
    for (const Kernel& k : kKernels) {
        auto run = [&](int32_t width, int32_t single) {
            Rig rig(64);
            rig.Span(4, 6);
            // The span in the left transition zone: edge table to interior table.
            rig.zones.zone[1] = Zone{4, 16, width, single};
            rig.zones.zone[2] = Zone{16, 16, 0, 1};
            for (int v = 0; v < 256; ++v) {
                rig.SetLevel(v, 14 * v, 9 * v, 3 * v);
                int32_t* interior = rig.ctx->inkDotSlots[1].tables[kDotTableInterior].level[2 * v];
                interior[0] = 16 * v;
                interior[1] = 12 * v;
                interior[2] = 5 * v;
            }
            for (int b = 0; b < 6; ++b) rig.Detailed(b, uint8_t(40 * b), 200, 90, uint8_t(255 - 30 * b));
            rig.ZeroCells(0, -30, rig.pageWidth + 29);
            rig.ZeroCells(1, -30, rig.pageWidth + 29);
            MtInitGenrand(11u, rig.ctx->generator);
            RunKernel(rig, k);
            return std::vector<std::vector<int32_t>>{rig.rowStore[0],
                                                     rig.rowStore[1],
                                                     {rig.out[0].begin(), rig.out[0].end()},
                                                     {rig.out[1].begin(), rig.out[1].end()}};
        };
        EXPECT_EQ(run(0, 0), run(12, 1)) << k.name;
        EXPECT_NE(run(12, 0), run(12, 1)) << k.name << ": the blend of width 12 must differ from the edge table";
    }
}

}  // namespace
