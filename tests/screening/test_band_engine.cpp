#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_status.h"
#include "screening/band_driver.h"
#include "screening/band_engine.h"
#include "screening/block_separator.h"
#include "screening_fixtures.h"

namespace {

using scrtest::EnginePtr;

constexpr int32_t kWidth = 64;

EngineParams Params(int32_t layout, int32_t dotBits, int32_t resX, int32_t resY)
{
    EngineParams p = scrtest::DefaultParams();
    p.pixelLayout = layout;
    p.dotBits = dotBits;
    p.resolutionX = resX;
    p.resolutionY = resY;
    p.lineWidth = kWidth;
    return p;
}

// Input rows of four bytes per pixel and output planes of four inks.
struct Band {
    std::vector<uint8_t> in[2];
    std::vector<uint8_t> tags;
    std::vector<uint8_t> out[2];
    const uint8_t* inputs[4];
    uint8_t* outputs[2];
    int32_t stride;

    explicit Band(int32_t pixels = kWidth, int32_t strideBytes = 32) : stride(strideBytes)
    {
        for (auto& r : in) r.assign(size_t(pixels) * 4 + 16, 0);
        tags.assign(size_t(pixels) + 8, 0);
        for (auto& r : out) r.assign(size_t(strideBytes) * 8, 0);
        inputs[0] = in[0].data();
        inputs[1] = in[1].data();
        inputs[2] = tags.data();
        inputs[3] = tags.data();
        outputs[0] = out[0].data();
        outputs[1] = out[1].data();
    }
    void Fill(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        for (auto& r : in)
            for (size_t i = 0; i + 3 < r.size(); i += 4) {
                r[i] = a;
                r[i + 1] = b;
                r[i + 2] = c;
                r[i + 3] = d;
            }
    }
    void SetPixel(int row, int x, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        uint8_t* p = in[row].data() + 4 * x;
        p[0] = a;
        p[1] = b;
        p[2] = c;
        p[3] = d;
    }
    uint8_t* Plane(int row, int k) { return out[row].data() + size_t(k) * size_t(stride); }

    int Run(BandScreenEngine* e, int32_t phase, int32_t width, int32_t start, int32_t rows, int32_t line)
    {
        return HtBandProcess(e, inputs, outputs, stride, phase, width, start, rows, line, 0, 0);
    }
};

EnginePtr CmykEngine(int32_t dotBits = 2, int32_t resX = 720, int32_t resY = 720)
{
    static const scrtest::ColourTable table = scrtest::IdentityCmyk();
    return scrtest::SetUpEngine(Params(4, dotBits, resX, resY), table.descriptor,
                                {scrtest::SampleChunk(resX == resY ? 701 : 702), scrtest::LargeDotTable()});
}

// The colour table's nodes are those of the fixed RGB grid, so every grid
// level keeps its exact complement: C = 255 - R, M = 255 - G, Y = 255 - B.
EnginePtr RgbEngine(int32_t dotBits = 2, int32_t width = kWidth)
{
    static const scrtest::ColourTable table = scrtest::GridComplementRgb();
    EngineParams p = Params(3, dotBits, 720, 720);
    p.lineWidth = width;
    return scrtest::SetUpEngine(p, table.descriptor, {scrtest::SampleChunk(701), scrtest::LargeDotTable()});
}

TEST(BandEngine, BandChecksAnswer512)
{
    EnginePtr two = RgbEngine(2);
    EnginePtr one = scrtest::SetUpEngine(Params(3, 1, 1440, 720), scrtest::ComplementRgb().descriptor,
                                         {scrtest::SampleChunk(702), scrtest::LargeDotTable()});
    ASSERT_TRUE(two && one);
    struct Case {
        const char* name;
        bool oneBit;
        int32_t replication;
        int32_t phase, width, start, rows;
        bool nullSecondOutput;
        int32_t secondRowFlag;
        int32_t halftoneType;
        int status;
    } cases[] = {
        {"span to the line end", false, 0, 0, 60, 4, 2, false, 0, 3, 0},
        {"one pixel past the line end", false, 0, 0, 61, 4, 2, false, 0, 3, 512},
        {"negative width", false, 0, 0, -2, 4, 2, false, 0, 3, 512},
        {"code 3, phase 4, one-bit", true, 3, 4, 16, 8, 2, false, 0, 3, 0},
        {"code 3, phase 4, two-bit", false, 3, 4, 16, 8, 2, false, 0, 3, 512},
        {"code 3, start not a multiple of 4", false, 3, 0, 16, 6, 2, false, 0, 3, 512},
        {"code 1, odd phase", false, 1, 1, 16, 0, 2, false, 0, 3, 512},
        {"code 15 aligned", false, 15, 0, 16, 16, 2, false, 0, 3, 0},
        {"code 5", false, 5, 0, 16, 0, 2, false, 0, 3, 512},
        {"pair select, one-bit", true, -1, 0, 16, 0, 2, false, 0, 3, 512},
        {"pair select, two-bit", false, -1, 0, 16, 0, 2, false, 0, 3, 0},
        {"one row, second-row flag, no second output", false, 0, 0, 16, 0, 1, true, 1, 3, 512},
        {"one row, no flag, no second output", false, 0, 0, 16, 0, 1, true, 0, 3, 0},
        {"second-row flag 2", false, 0, 0, 16, 0, 2, false, 2, 3, 512},
        {"three rows per call", false, 0, 0, 16, 0, 3, false, 0, 3, 512},
        {"phase 4 with two-bit dots", false, 0, 4, 16, 0, 2, false, 0, 3, 512},
        {"phase 7 with one-bit dots", true, 0, 7, 16, 0, 2, false, 0, 3, 0},
        {"halftone type 2", false, 0, 0, 16, 0, 2, false, 0, 2, 512},
    };
    for (const Case& c : cases) {
        BandScreenEngine* e = c.oneBit ? one.get() : two.get();
        e->engineParams.replicationCode = c.replication;
        e->engineParams.secondRowFlag = c.secondRowFlag;
        e->engineParams.halftoneType = c.halftoneType;
        Band band;
        if (c.nullSecondOutput) band.outputs[1] = nullptr;
        EXPECT_EQ(band.Run(e, c.phase, c.width, c.start, c.rows, 0), c.status) << c.name;
    }
}

TEST(BandEngine, DispatchSelectsTheGroupAndInputModel)
{
    EXPECT_EQ(HtSelectDriver(2, 0, 4, 4), &HtDriveCmyk2Bit1x1Ink4);
    EXPECT_EQ(HtSelectDriver(2, 0, 4, 3), &HtDriveRgb2Bit1x1Ink4);
    EXPECT_EQ(HtSelectDriver(2, 3, 8, 4), &HtDriveCmyk2Bit4x1Ink8);
    EXPECT_EQ(HtSelectDriver(1, 2, 4, 1), &HtDriveRgb1Bit2x1Ink4);
    EXPECT_EQ(HtSelectDriver(2, 1, 6, 4), nullptr);
    EXPECT_EQ(HtSelectDriver(2, 1, 7, 4), nullptr);
}

TEST(BandEngine, SixInkEngineSetsUpAndRefusesEveryBand)
{
    const scrtest::ColourTable table = scrtest::MakeTable(
        4, 2, 6, [](const int* idx, int c) { return static_cast<uint8_t>(c < 4 ? idx[c] * 255 : 0); });
    EngineParams p = Params(4, 2, 720, 720);
    p.inkSetType = 3;
    MatrixChunkSpec layout;
    layout.width = 16;
    layout.height = 16;
    layout.values = scrtest::RampMatrix(16, 16);
    EnginePtr e = scrtest::SetUpEngine(p, table.descriptor, {HtWriteMatrixChunk(layout), scrtest::LargeDotTable()});
    ASSERT_TRUE(e);
    Band band;
    EXPECT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 512);
}

TEST(BandEngine, OneBitEqualResolutionsNeedOrderedDither)
{
    EngineParams p = Params(3, 1, 720, 720);
    EnginePtr e = scrtest::SetUpEngine(p, scrtest::ComplementRgb().descriptor,
                                       {scrtest::SampleChunk(701), scrtest::LargeDotTable()});
    ASSERT_TRUE(e);
    Band band;
    e->engineParams.halftoneType = 1;
    EXPECT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 512);
    e->engineParams.halftoneType = 3;
    EXPECT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 0);
}

TEST(BandEngine, LineAtThePageEndWritesNothingButDrawsTheSeed)
{
    EnginePtr e = RgbEngine();
    ASSERT_TRUE(e);
    Band band;
    band.Fill(0, 0, 0, 0);
    MtState expected = e->context->generator;
    (void)MtNextRandom(expected);
    EXPECT_EQ(band.Run(e.get(), 0, 16, 0, 2, kNoPageEnd), 512);
    EXPECT_EQ(MtNextRandom(e->context->generator), MtNextRandom(expected));
    for (uint8_t b : band.out[0]) EXPECT_EQ(b, 0);
}

TEST(BandEngine, BandCallsBeforeTheSetUpCompletesAnswer512)
{
    const scrtest::ColourTable table = scrtest::ComplementRgb();
    const EngineParams p = Params(3, 2, 720, 720);
    BandScreenEngine* raw = nullptr;
    int32_t request = 0;
    ASSERT_EQ(
        HtBandCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0, &request, &raw),
        0);
    EnginePtr e(raw);
    Band band;
    EXPECT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 512);
    ASSERT_EQ(HtBandInitStep(e.get(), std::vector<uint8_t>{}, &request), 0);
    EXPECT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 512);
    EXPECT_EQ(HtBandProcess(nullptr, band.inputs, band.outputs, 32, 0, 16, 0, 2, 0, 0, 0), 512);
}

// Full ink (255 on every channel) gives code 3 at every pixel; the tests of
// the leading part check which bits of the first byte survive.
struct LeadCase {
    const char* name;
    int32_t dotBits;
    int32_t phase;
    int32_t rows;
    uint8_t before;
    uint8_t after;
};

TEST(BandEngine, PartialLeadingBlocksMergeIntoTheOldBits)
{
    EnginePtr two = CmykEngine(2);
    EnginePtr one = CmykEngine(1, 1440, 720);
    ASSERT_TRUE(two && one);
    const LeadCase cases[] = {
        {"two-bit phase 1 keeps position 0", 2, 1, 2, 0x80, 0xBF},
        {"two-bit phase 1 over empty bits", 2, 1, 2, 0x00, 0x3F},
        {"two-bit phase 2 keeps positions 0 and 1", 2, 2, 2, 0x90, 0x9F},
        {"two-bit phase 3 keeps positions 0 to 2", 2, 3, 2, 0x94, 0x97},
        {"one-bit phase 7 keeps bits 7 to 1", 1, 7, 2, 0xAA, 0xAB},
        {"one-bit phase 2", 1, 2, 2, 0x80, 0xBF},
        {"two-bit phase 2, one row per call", 2, 2, 1, 0x90, 0x9F},
    };
    for (const LeadCase& c : cases) {
        BandScreenEngine* e = c.dotBits == 2 ? two.get() : one.get();
        Band band;
        band.Fill(255, 255, 255, 255);
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 4; ++k) {
                band.Plane(r, k)[0] = c.before;
                band.Plane(r, k)[1] = 0x00;
            }
        ASSERT_EQ(band.Run(e, c.phase, 24, 8, c.rows, 0), 0) << c.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(band.Plane(0, k)[0], c.after) << c.name << ", plane " << k;
            EXPECT_EQ(band.Plane(0, k)[1], 0xFF) << c.name << ", plane " << k;
            const uint8_t row1 = c.rows == 2 ? c.after : c.before;
            EXPECT_EQ(band.Plane(1, k)[0], row1) << c.name << ", row 1, plane " << k;
        }
    }
}

// Planes 0 and 1 go to the hybrid kernel, which writes them over; at full
// ink every pixel of every plane holds code 3.
TEST(BandEngine, DiffusionPlanesAreWrittenByTheKernel)
{
    EnginePtr e = CmykEngine(2);
    ASSERT_TRUE(e);
    e->engineParams.halftoneType = 1;
    Band band;
    band.Fill(255, 255, 255, 255);
    std::memset(band.out[0].data(), 0x5A, band.out[0].size());
    ASSERT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 0);
    for (int k : {0, 1, 2, 3}) EXPECT_EQ(band.Plane(0, k)[0], 0xFF) << "plane " << k;
}

// Coverage of a flat patch over one whole matrix period: every pixel meets a
// different matrix entry, so the dots must be exactly the entries below the
// dot table's thresholds.
TEST(BandEngine, FlatPatchHasTheCoverageOfTheDotTable)
{
    // At level 2 x 129 the columns are 800 small, 600 medium and 1000 large.
    const std::vector<uint8_t> dots = scrtest::DotTableChunk([](int l) {
        const uint16_t scale = static_cast<uint16_t>(l);
        return std::array<uint16_t, 3>{static_cast<uint16_t>(800 * scale / 258),
                                       static_cast<uint16_t>(600 * scale / 258),
                                       static_cast<uint16_t>(1000 * scale / 258)};
    });
    const scrtest::ColourTable table = scrtest::IdentityCmyk();
    EngineParams p = Params(4, 2, 720, 720);
    p.lineWidth = 1024;  // the widest sample matrix
    const std::vector<uint8_t> matrixChunk = scrtest::SampleChunk(701);
    EnginePtr e = scrtest::SetUpEngine(p, table.descriptor, {matrixChunk, dots});
    ASSERT_TRUE(e);
    const int32_t t1 = 2400, t2 = 1600, t3 = 1000;
    ASSERT_EQ(e->context->inkDotSlots[1].tables[kDotTableInterior].level[258][0], t1);

    // Expected counts straight from the matrix entries.
    const ThresholdMatrix& m = e->context->matrix;
    int64_t expected[4] = {0, 0, 0, 0};
    for (int64_t i = 0; i < int64_t{m.width} * m.height; ++i) {
        const int16_t v = m.entries[i];
        expected[v < t3 ? 3 : v < t2 ? 2 : v < t1 ? 1 : 0] += 1;
    }

    // 129 is a node of the CMYK grid, so every block gets exactly level 129.
    // One matrix tile of the page holds every entry once.
    ASSERT_LE(m.width, 1024);
    Band band(m.width, m.width / 4);
    band.Fill(129, 129, 129, 129);
    int64_t counted[4] = {0, 0, 0, 0};
    for (int32_t line = 0; line < m.height; line += 2) {
        ASSERT_EQ(band.Run(e.get(), 0, m.width, 0, 2, line), 0);
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < m.width; ++x) {
                const uint8_t byte = band.Plane(r, 0)[x / 4];
                counted[(byte >> (6 - 2 * (x % 4))) & 3] += 1;
            }
    }
    for (int code = 0; code < 4; ++code) EXPECT_EQ(counted[code], expected[code]) << "code " << code;
    const double entries = double(m.width) * m.height;
    EXPECT_NEAR(double(counted[3]) / entries, t3 / 4080.0, 0.001);
    EXPECT_NEAR(double(counted[3] + counted[2] + counted[1]) / entries, t1 / 4080.0, 0.001);
}

// The separator's results stay in the context after a band call.
TEST(BandEngine, SeparatorFlatTestComparesThreePairsWithLimit25)
{
    EnginePtr e = RgbEngine();
    ASSERT_TRUE(e);
    struct Case {
        const char* name;
        uint8_t tl, tr, bl, br;
        bool detailed;
    } cases[] = {
        {"TR - TL of 25 is flat", 100, 125, 100, 100, false},
        {"TR - TL of 26 is detailed", 100, 126, 100, 100, true},
        {"BL far from TL and BR is still flat", 100, 125, 150, 100, false},
        {"TL - BR of 26 is detailed", 100, 100, 100, 126, true},
        {"TR - BL of 26 is detailed", 110, 126, 100, 110, true},
    };
    for (const Case& c : cases) {
        Band band;
        band.Fill(0, 200, 200, 200);
        band.SetPixel(0, 0, 0, c.tl, 200, 200);
        band.SetPixel(0, 1, 0, c.tr, 200, 200);
        band.SetPixel(1, 0, 0, c.bl, 200, 200);
        band.SetPixel(1, 1, 0, c.br, 200, 200);
        ASSERT_EQ(band.Run(e.get(), 0, 4, 0, 2, 0), 0);
        EXPECT_EQ((e->context->detailMap[0] & 1u) != 0, c.detailed) << c.name;
    }
}

TEST(BandEngine, SeparatorStoresOneMapBitPerBlock)
{
    EnginePtr e = RgbEngine();
    ASSERT_TRUE(e);
    // Alternating black and white columns: every block is detailed.
    Band band;
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t v = x % 2 ? 255 : 0;
            band.SetPixel(r, x, 0, v, v, v);
        }
    e->context->detailMap[1] = 0xDEADBEEF;
    ASSERT_EQ(band.Run(e.get(), 0, 64, 0, 2, 0), 0);  // 32 blocks: one word
    EXPECT_EQ(e->context->detailMap[0], 0xFFFFFFFFu);
    EXPECT_EQ(e->context->detailMap[1], 0xDEADBEEFu);
    // A one-column end block repeats its column, so it is flat.
    ASSERT_EQ(band.Run(e.get(), 0, 63, 0, 2, 0), 0);
    EXPECT_EQ(e->context->detailMap[0], 0x7FFFFFFFu);
    EnginePtr wider = RgbEngine(2, 66);
    ASSERT_TRUE(wider);
    Band wide(66);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 66; ++x) {
            const uint8_t v = x % 2 ? 255 : 0;
            wide.SetPixel(r, x, 0, v, v, v);
        }
    ASSERT_EQ(wide.Run(wider.get(), 0, 66, 0, 2, 0), 0);  // 33 blocks: two words
    EXPECT_EQ(wider->context->detailMap[0], 0xFFFFFFFFu);
    EXPECT_EQ(wider->context->detailMap[1], 1u);
}

TEST(BandEngine, SimilarFlatBlocksAverageEveryRowButRowTwo)
{
    EnginePtr e = RgbEngine();
    ASSERT_TRUE(e);
    // Two flat blocks on RGB grid nodes: 130 then 134 in R and B (within 8
    // and 20 of the first), so the second block's C and K rows are averaged
    // with the first's, its Y row (row 2) is not. C = 255 - R, Y = 255 - B.
    Band band;
    band.Fill(0, 255, 255, 255);
    for (int r = 0; r < 2; ++r) {
        band.SetPixel(r, 0, 0, 130, 255, 130);
        band.SetPixel(r, 1, 0, 130, 255, 130);
        band.SetPixel(r, 2, 0, 134, 255, 134);
        band.SetPixel(r, 3, 0, 134, 255, 134);
    }
    ASSERT_EQ(band.Run(e.get(), 0, 4, 0, 2, 0), 0);
    const HalftoneContext& c = *e->context;
    EXPECT_EQ(c.detailMap[0] & 3u, 0u);
    EXPECT_EQ(c.blockWordRows[0][0], 125u);
    EXPECT_EQ(c.blockWordRows[2][0], 125u);
    EXPECT_EQ(c.blockWordRows[0][1], 123u);  // (125 + 121 + bit) >> 1
    EXPECT_EQ(c.blockWordRows[2][1], 121u);
}

// Averaging joins two inked levels only: bare paper after a light flat
// block stays bare, and a light block after bare paper keeps its level, so
// that no ink leaks past the edge of a patch. R 250, 255, 250 (C 5, 0, 5)
// are similar blocks in turn.
TEST(BandEngine, SimilarFlatBlocksLeaveBarePaperBare)
{
    EnginePtr e = RgbEngine();
    ASSERT_TRUE(e);
    Band band;
    band.Fill(0, 255, 255, 255);
    for (int r = 0; r < 2; ++r)
        for (int x : {0, 1, 4, 5}) band.SetPixel(r, x, 0, 250, 255, 255);
    ASSERT_EQ(band.Run(e.get(), 0, 6, 0, 2, 0), 0);
    const HalftoneContext& c = *e->context;
    EXPECT_EQ(c.detailMap[0] & 7u, 0u);
    // C 5 lands on the grid nodes of 4 or 8 at random; halving would give 4 at
    // most.
    EXPECT_GE(c.blockWordRows[0][0], 4u);
    EXPECT_EQ(c.blockWordRows[0][1], 0u);
    EXPECT_GE(c.blockWordRows[0][2], 4u);
    EXPECT_NE(c.blockWordRows[0][2], (c.blockWordRows[0][0] + 1) / 2);
}

TEST(BandEngine, PairSelectKeepsTheDarkerPixelOfEachPair)
{
    EnginePtr e = RgbEngine();
    ASSERT_TRUE(e);
    e->engineParams.replicationCode = -1;
    Band band;
    band.Fill(0, 255, 255, 255);
    // Row 0: pairs (130 | 0) and (255 | 130) in R; the darker pixel (smaller
    // 4R + 8G + B) wins: 0, then 130. Row 1 equal weights keep the first.
    band.SetPixel(0, 0, 0, 130, 255, 255);
    band.SetPixel(0, 1, 0, 0, 255, 255);
    band.SetPixel(0, 2, 0, 255, 255, 255);
    band.SetPixel(0, 3, 0, 130, 255, 255);
    band.SetPixel(1, 0, 0, 255, 0, 255);
    band.SetPixel(1, 1, 0, 255, 0, 255);
    band.SetPixel(1, 2, 0, 255, 255, 255);
    band.SetPixel(1, 3, 0, 255, 255, 255);
    ASSERT_EQ(band.Run(e.get(), 0, 2, 0, 2, 0), 0);
    const HalftoneContext& c = *e->context;
    ASSERT_NE(c.detailMap[0] & 1u, 0u);
    const uint32_t cyan = c.blockWordRows[0][0];
    EXPECT_EQ(cyan >> 24, 255u);           // TL: R = 0
    EXPECT_EQ((cyan >> 16) & 0xFF, 125u);  // TR: R = 130
    EXPECT_EQ((cyan >> 8) & 0xFF, 0u);     // BL: R = 255
    const uint32_t magenta = c.blockWordRows[1][0];
    EXPECT_EQ((magenta >> 8) & 0xFF, 255u);  // BL: G = 0
}

}  // namespace

namespace {

// The separator called on its own, on the context of a one-bit engine.
TEST(BandEngine, OneBitSeparatorRefusesPairSelectExceptForOneColumn)
{
    EnginePtr e = scrtest::SetUpEngine(Params(3, 1, 1440, 720), scrtest::ComplementRgb().descriptor,
                                       {scrtest::SampleChunk(702), scrtest::LargeDotTable()});
    ASSERT_TRUE(e);
    HalftoneContext& c = *e->context;
    Band band;
    uint32_t masks[33];
    for (int j = 0; j < 32; ++j) masks[j] = 1u << j;
    masks[32] = 0;
    c.band.replicationCode = -1;
    struct Case {
        int32_t first, end;
        int status;
        bool writes;
    } cases[] = {{0, 16, 768, false}, {15, 16, 0, true}, {16, 16, 0, false}, {20, 16, 0, false}};
    for (const Case& k : cases) {
        c.band.endColumn = k.end;
        c.blockWordRows[0][0] = 0xDEADBEEF;
        const uint8_t* rows[4] = {band.inputs[0], band.inputs[1], band.inputs[2], band.inputs[3]};
        MtState expected = c.generator;
        (void)MtNextRandom(expected);
        EXPECT_EQ(HtSeparateRgb1Bit2x1Ink4(c, 0, k.first, rows, masks), k.status) << k.first;
        EXPECT_EQ(c.blockWordRows[0][0] != 0xDEADBEEF, k.writes) << k.first;
        EXPECT_EQ(MtNextRandom(c.generator), MtNextRandom(expected)) << "one seed draw, first " << k.first;
    }
}

}  // namespace

namespace {

// Eight inks: the unpacked entry words and the BlockWord rows put colour
// channels 0, 2, 4, 5, 1, 3, 6, 7 in rows 0 to 7.
TEST(BandEngine, EightInkRowsTakeTheirChannels)
{
    const scrtest::ColourTable table =
        scrtest::MakeTable(3, 2, 8, [](const int*, int c) { return static_cast<uint8_t>(10 * (c + 1)); });
    EngineParams p = Params(3, 2, 720, 720);
    p.inkSetType = 9;
    EnginePtr e = scrtest::SetUpEngine(p, table.descriptor, {scrtest::SampleChunk(701), scrtest::LargeDotTable()});
    ASSERT_TRUE(e);
    Band band;  // room for eight planes
    band.Fill(0, 90, 160, 230);
    ASSERT_EQ(band.Run(e.get(), 0, 16, 0, 2, 0), 0);
    const uint32_t expected[8] = {10, 30, 50, 60, 20, 40, 70, 80};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(e->context->blockWordRows[k][0], expected[k]) << "row " << k;
}

}  // namespace
