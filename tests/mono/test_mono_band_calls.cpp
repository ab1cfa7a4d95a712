// Band calls of the monochrome halftone engine: the parameter check, the
// ordered dither of every plane against a per-pixel oracle, ink
// conservation of the diffusion kernels, the small pass over large and
// medium dots, the generator's draws, determinism and the leading byte.
#include <gtest/gtest.h>

#include <random>

#include "engine/engine_status.h"
#include "mono/mono_separation.h"
#include "tests/kernels/kernel_rig.h"
#include "tests/mono/mono_halftone_fixture.h"

namespace {

using namespace monohalftone;

// The amount of plane p at a pixel of the band's input.
uint32_t AmountAt(const MonoInkDescriptor& d, const Band& band, int line, int x, int p)
{
    const uint8_t* px = &band.in[line][4 * size_t(x)];
    const uint32_t g = MonoGreyIndex(px[1], px[2], px[3]);
    const uint32_t word = d.greyTable.packed[g][p / 2];
    return (p & 1) == 0 ? word >> 16 : word & 0xFFFFu;
}

// The matrix entry of plane p at pixel column x, output row r of the band
// call for line y, from the matrix in row order: column (x + dx) mod width,
// row pair (dy + y + 2 (x + dx) / width) of the tiles offset diagonally.
int32_t EntryAt(const MonoHalftoneEngine& e, int p, int32_t y, int32_t x, int r)
{
    const ThresholdMatrix& m = e.matrix;
    const int32_t column = x + m.inkOffsets[p][0];
    const int32_t pair = (m.inkOffsets[p][1] + y + 2 * (column / m.width)) & (m.height - 2);
    return m.entries[HtMatrixBlockIndex(m.width, column % m.width, pair + r)];
}

int ExpectedCode(int32_t entry, const int32_t* t, int bits)
{
    if (bits == 1) return entry < t[2] ? 1 : 0;
    return entry < t[2] ? 3 : entry < t[1] ? 2 : entry < t[0] ? 1 : 0;
}

TEST(MonoBandCall, OrderedDitherOfEveryPlaneMatchesTheOracle)
{
    for (const int bits : {1, 2}) {
        Stand s(MakeParams(720, 720, bits, kMonoMethodDither, 200));
        ASSERT_EQ(s.Setup(DotTableChunk(bits == 2 ? TwoBitDotValues() : OneBitDotValues())), 0);
        std::mt19937 random(7);
        Band band(200);
        for (const int32_t line : {0, 2, 4, 40, 126}) {
            for (int r = 0; r < 2; ++r)
                for (int x = 0; x < 200; ++x)
                    band.SetRgb(r, x, uint8_t(random()), uint8_t(random()), uint8_t(random()));
            ASSERT_EQ(band.Run(s.engine, line), 0);
            for (int p = 0; p < 8; ++p)
                for (int r = 0; r < 2; ++r)
                    for (int x = 0; x < 200; ++x) {
                        const uint32_t amount = AmountAt(*s.descriptor, band, r, x, p);
                        const int32_t* t = s.E().levelTables[kMonoPlaneSlot[p]].tables[kDotTableInterior].level[amount];
                        ASSERT_EQ(band.Code(p, r, x, bits), ExpectedCode(EntryAt(s.E(), p, line, x, r), t, bits))
                            << bits << "-bit plane " << p << " line " << line << " row " << r << " x " << x;
                    }
        }
    }
}

TEST(MonoBandCall, ParameterCheck)
{
    struct Case {
        const char* name;
        int32_t resX, dotBits, method, step;
        int32_t startX, count, phase, lines;
        int expected;
    } cases[] = {
        {"usable", 720, 2, 1, 0, 0, 64, 0, 2, 0},
        {"one line", 720, 2, 1, 0, 0, 64, 0, 1, 0},
        {"three lines", 720, 2, 1, 0, 0, 64, 0, 3, 512},
        {"past the line end", 720, 2, 1, 0, 8, 60, 0, 2, 512},
        {"method 2", 720, 2, 2, 0, 0, 64, 0, 2, 512},
        {"1-bit 1:1 diffusion", 720, 1, 1, 0, 0, 64, 0, 2, 512},
        {"1-bit 1:1 dither", 720, 1, 3, 0, 0, 64, 0, 2, 0},
        {"1-bit 4:1", 2880, 1, 3, 0, 0, 64, 0, 2, 512},
        {"2-bit 1:2", 360, 2, 1, 0, 0, 64, 0, 2, 512},
        {"2-bit phase 4", 720, 2, 1, 0, 0, 60, 4, 2, 512},
        {"1-bit phase 7", 1440, 1, 1, 0, 1, 60, 7, 2, 0},
        {"negative phase", 720, 2, 1, 0, 0, 60, -1, 2, 512},
        {"step 1, odd start", 720, 2, 1, 1, 1, 20, 0, 2, 512},
        {"step 1, even start", 720, 2, 1, 1, 2, 20, 0, 2, 0},
        {"step 3, 1-bit phase 4", 1440, 1, 1, 3, 4, 20, 4, 2, 0},
        {"step 3, 1-bit phase 2", 1440, 1, 1, 3, 4, 20, 2, 2, 512},
        {"step 3, 2-bit phase 2", 720, 2, 1, 3, 4, 20, 2, 2, 512},
        {"step 5", 720, 2, 1, 5, 0, 20, 0, 2, 512},
        {"step 15, start 16", 720, 2, 1, 15, 16, 20, 0, 2, 0},
        {"step 15, start 8", 720, 2, 1, 15, 8, 20, 0, 2, 512},
        {"negative start", 720, 2, 1, 0, -2, 20, 0, 2, 768},
    };
    for (const Case& c : cases) {
        EngineParams p = MakeParams(c.resX, 720, c.dotBits, c.method, 64);
        p.replicationCode = c.step;
        Stand s(p);
        ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0) << c.name;
        Band band(64);
        EXPECT_EQ(band.Run(s.engine, 0, c.count, c.startX, c.phase, c.lines), c.expected) << c.name;
    }
}

TEST(MonoBandCall, NullRowsAreRefused)
{
    Stand s(MakeParams(720, 720, 2, 1, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
    Band band(64);
    const uint8_t* rows[2] = {band.in[0].data(), nullptr};
    uint8_t* outs[2] = {band.Line(0), band.Line(1)};
    EXPECT_EQ(MonoHalftoneProcessBand(s.engine, rows, outs, band.stride, 0, 64, 0, 2, 0), 512);
    EXPECT_EQ(MonoHalftoneProcessBand(s.engine, rows, outs, band.stride, 0, 64, 0, 1, 0), 0);
    uint8_t* noOut[2] = {band.Line(0), nullptr};
    rows[1] = band.in[1].data();
    EXPECT_EQ(MonoHalftoneProcessBand(s.engine, rows, noOut, band.stride, 0, 64, 0, 2, 0), 512);
    EXPECT_EQ(MonoHalftoneProcessBand(nullptr, rows, outs, band.stride, 0, 64, 0, 2, 0), 512);
}

// ---------------------------------------------------------------------------
// Diffusion kernels.

struct KernelCase {
    const char* name;
    int32_t resX;
    int bits;
};
constexpr KernelCase kKernels[] = {
    {"2-bit 1:1", 720, 2}, {"2-bit 2:1", 1440, 2}, {"2-bit 4:1", 2880, 2}, {"1-bit 2:1", 1440, 1}};

// Every pixel of the band has grey g.
void FillGrey(Band& band, uint8_t g)
{
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < band.width; ++x) band.SetGrey(r, x, g);
}

TEST(MonoKernels, ConserveInkOverFlatPatches)
{
    constexpr int kWidth = 1024;
    constexpr int kCalls = 256;
    for (const KernelCase& k : kKernels) {
        for (const uint8_t grey : {uint8_t(235), uint8_t(190), uint8_t(128), uint8_t(60), uint8_t(10)}) {
            Stand s(MakeParams(k.resX, 720, k.bits, kMonoMethodDiffusion, kWidth));
            ASSERT_EQ(s.Setup(DotTableChunk(k.bits == 2 ? TwoBitDotValues() : OneBitDotValues())), 0);
            Band band(kWidth);
            FillGrey(band, grey);
            int64_t counts[8][4] = {};  // by plane: pixels with code >= 1, >= 2, = 3
            for (int call = 0; call < kCalls; ++call) {
                ASSERT_EQ(band.Run(s.engine, 2 * call), 0);
                for (int p = 4; p <= 6; ++p)
                    for (int r = 0; r < 2; ++r)
                        for (int x = 0; x < kWidth; ++x) {
                            const int code = band.Code(p, r, x, k.bits);
                            if (k.bits == 1) {
                                counts[p][3] += code;
                            } else {
                                counts[p][1] += code >= 1;
                                counts[p][2] += code >= 2;
                                counts[p][3] += code == 3;
                            }
                        }
            }
            const double pixels = 2.0 * kWidth * kCalls;
            for (int p = 4; p <= 6; ++p) {
                const uint32_t amount = AmountAt(*s.descriptor, band, 0, 0, p);
                const int32_t* t = s.E().levelTables[kMonoPlaneSlot[p]].tables[kDotTableInterior].level[amount];
                // In the 4:1 kernel a small dot on a medium one also gives
                // code 3, so its large dots are not counted apart.
                const int lastAmount = k.resX == 2880 ? 2 : 3;
                for (int n = (k.bits == 1 ? 3 : 1); n <= lastAmount; ++n) {
                    const double expected = 100.0 * t[n - 1] / 4080.0;
                    const double measured = 100.0 * double(counts[p][n]) / pixels;
                    EXPECT_NEAR(measured, expected, 0.5)
                        << k.name << " grey " << int(grey) << " plane " << p << " amount t" << (4 - n);
                }
            }
        }
    }
}

TEST(MonoKernels, SmallPassKeepsLargeAndMediumDots)
{
    // Code 3 comes from the matrix alone, except in the 4:1 kernel, whose
    // small pass turns a medium dot it is given into a large one.
    for (const KernelCase& k : kKernels) {
        if (k.bits != 2) continue;
        Stand s(MakeParams(k.resX, 720, 2, kMonoMethodDiffusion, 256));
        ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
        Band band(256);
        int64_t beyondMatrix = 0;
        for (int call = 0; call < 64; ++call) {
            for (int x = 0; x < 256; ++x)
                for (int r = 0; r < 2; ++r) band.SetGrey(r, x, uint8_t(96 + (x + 3 * call) % 128));
            ASSERT_EQ(band.Run(s.engine, 2 * call), 0);
            for (int p = 4; p <= 6; ++p)
                for (int r = 0; r < 2; ++r)
                    for (int x = 0; x < 256; ++x) {
                        const uint32_t amount = AmountAt(*s.descriptor, band, r, x, p);
                        const int32_t* t = s.E().levelTables[kMonoPlaneSlot[p]].tables[1].level[amount];
                        const bool matrixDot = EntryAt(s.E(), p, 2 * call, x, r) < t[2];
                        const bool large = band.Code(p, r, x, 2) == 3;
                        ASSERT_TRUE(!matrixDot || large) << k.name << " lost a matrix dot";
                        beyondMatrix += large && !matrixDot;
                    }
        }
        if (k.resX == 2880)
            EXPECT_GT(beyondMatrix, 0) << k.name;
        else
            EXPECT_EQ(beyondMatrix, 0) << k.name;
    }
}

// Draws of one call over white input: every block of each diffusion plane
// shifts the random word once a pass and draws when it runs out, after the
// plane's first draw.
int TwinDraws(MtState& twin, int blocks, int passes)
{
    int draws = 0;
    for (int plane = 0; plane < 3; ++plane) {
        uint32_t r = MtNextRandomMono(twin);
        ++draws;
        for (int b = 0; b < blocks * passes; ++b) {
            r >>= 4;
            if (r == 0) {
                r = MtNextRandomMono(twin);
                ++draws;
            }
        }
    }
    return draws;
}

TEST(MonoKernels, DrawsPerCallFollowATwinGenerator)
{
    for (const KernelCase& k : kKernels) {
        Stand s(MakeParams(k.resX, 720, k.bits, kMonoMethodDiffusion, 512));
        ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
        Band band(512);
        FillGrey(band, 255);
        for (int call = 0; call < 4; ++call) {
            MtState twin = s.E().mt;
            const int expected = TwinDraws(twin, 256, k.bits);
            const MtState before = s.E().mt;
            ASSERT_EQ(band.Run(s.engine, 2 * call), 0);
            EXPECT_EQ(kerntest::DrawsBetween(before, s.E().mt, 10000), expected) << k.name << " call " << call;
        }
    }
    // Ordered dither alone draws nothing.
    Stand s(MakeParams(720, 720, 2, kMonoMethodDither, 512));
    ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
    Band band(512);
    const MtState before = s.E().mt;
    ASSERT_EQ(band.Run(s.engine, 0), 0);
    EXPECT_EQ(kerntest::DrawsBetween(before, s.E().mt, 10), 0);
}

TEST(MonoKernels, SameSeedSameDots)
{
    for (const KernelCase& k : kKernels) {
        std::vector<uint8_t> outputs[2];
        for (auto& out : outputs) {
            Stand s(MakeParams(k.resX, 720, k.bits, kMonoMethodDiffusion, 300));
            ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
            Band band(300);
            for (int call = 0; call < 20; ++call) {
                for (int x = 0; x < 300; ++x)
                    for (int r = 0; r < 2; ++r) band.SetGrey(r, x, uint8_t((x * 7 + call * 13 + r) % 256));
                ASSERT_EQ(band.Run(s.engine, 2 * call), 0);
                out.insert(out.end(), band.out.begin(), band.out.end());
            }
        }
        EXPECT_EQ(outputs[0], outputs[1]) << k.name;
    }
}

TEST(MonoBandCall, OneLineScreensTheSameLineIntoTheTopRow)
{
    Stand s(MakeParams(720, 720, 2, kMonoMethodDither, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
    Band band(64);
    for (int x = 0; x < 64; ++x) band.SetGrey(0, x, uint8_t(4 * x));
    const uint8_t* rows[2] = {band.in[0].data(), band.in[0].data()};
    uint8_t* outs[2] = {band.Line(0), band.Line(0)};
    ASSERT_EQ(MonoHalftoneProcessBand(s.engine, rows, outs, band.stride, 0, 64, 0, 1, 0), 0);
    for (int p = 0; p < 8; ++p)
        for (int x = 0; x < 64; ++x) {
            const uint32_t amount = AmountAt(*s.descriptor, band, 0, x, p);
            const int32_t* t = s.E().levelTables[kMonoPlaneSlot[p]].tables[1].level[amount];
            EXPECT_EQ(band.Code(p, 0, x, 2), ExpectedCode(EntryAt(s.E(), p, 0, x, 0), t, 2)) << p << " " << x;
        }
}

TEST(MonoBandCall, LeadingByteKeepsTheBitsBeforeThePhase)
{
    // A call that starts at column 3 of a line (2-bit phase 3): the first
    // output byte keeps its first three pixels, the rest is screened. The
    // planes' matrix positions are those of the start column's block, which
    // the leading block (columns 2 and 3) takes first, so pixel x meets the
    // matrix column x + 1.
    Stand s(MakeParams(720, 720, 2, kMonoMethodDither, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
    Band band(64);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 64; ++x) band.SetGrey(r, x, uint8_t(60 + 2 * x));
    std::fill(band.out.begin(), band.out.end(), uint8_t(0x24));  // pixels 0 2 1 0
    // The input rows start at the call's first pixel (column 3).
    ASSERT_EQ(band.Run(s.engine, 0, 40, 3, 3), 0);
    for (int p = 0; p < 8; ++p)
        for (int r = 0; r < 2; ++r) {
            const uint8_t first = band.out[size_t(r) * 8 * band.stride + size_t(p) * band.stride];
            EXPECT_EQ(first & 0xFC, 0x24) << "plane " << p << " row " << r;
            for (int x = 3; x < 43; ++x) {
                const uint32_t amount = AmountAt(*s.descriptor, band, r, x - 3, p);
                const int32_t* t = s.E().levelTables[kMonoPlaneSlot[p]].tables[1].level[amount];
                EXPECT_EQ(band.Code(p, r, x, 2), ExpectedCode(EntryAt(s.E(), p, 0, x + 1, r), t, 2))
                    << "plane " << p << " row " << r << " x " << x;
            }
        }
}

}  // namespace
