/*
 * Checks how a colour table becomes the screen LUT that maps grid nodes to ink levels: the fixed
 * grids, the tone curve and its lookup, byte unpacking, resampling, the grey curve record and the
 * channel gains. Some tests call these kernels directly; others create an engine, run its first
 * init step with an empty chunk and read the finished LUT from its context. Expected values are
 * either worked numbers or come from ReferenceTetra, a separate interpolation. A table that cannot
 * be used passes creation and is refused by that first step with status 768.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "screening/screen_lut.h"
#include "screening_fixtures.h"

namespace {

using scrtest::EnginePtr;

// Creates an engine and runs only its first init step, which needs no chunk data and builds the
// screen LUT. The checks here do not stop the test, so a caller must assert the engine and its
// context before reading from them. The smart pointer takes the engine over before the step, so it
// is released if the step fails.
EnginePtr BuildStepZero(const EngineParams& p, const TableDescriptor& d)
{
    BandScreenEngine* e = nullptr;
    int32_t request = 0;
    EXPECT_EQ(HtBandCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&d), nullptr}, 0, &request, &e), 0);
    EnginePtr engine(e);
    EXPECT_EQ(HtBandInitStep(engine.get(), std::vector<uint8_t>{}, &request), 0);
    return engine;
}

// Layout 3 selects the three-input LUT; the CMYK gain test uses the default parameters instead.
EngineParams RgbParams()
{
    EngineParams p = scrtest::DefaultParams();
    p.pixelLayout = 3;
    return p;
}

// Puts the first channel in the top byte, the order in which screen-LUT words are read. The bytes
// are widened before the shift, because a byte of 128 or more shifted by 24 would not fit a signed
// int.
uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

TEST(ScreenLut, FixedGridsRiseFromZeroTo255)
{
    for (auto [levels, n] : {std::pair{kRgbGridLevels, kRgbGridNodes}, std::pair{kCmykGridLevels, kCmykGridNodes}}) {
        EXPECT_EQ(levels[0], 0);
        EXPECT_EQ(levels[n - 1], 255);
        // Equal neighbours would leave a cell of zero width to interpolate across.
        for (int i = 1; i < n; ++i) EXPECT_LT(levels[i - 1], levels[i]) << "node " << i;
    }
}

TEST(ScreenLut, GridCoordsPlaceLevelsBetweenNodes)
{
    int32_t coords[256];
    HtBuildGridCoords(coords, kRgbGridLevels, kRgbGridNodes);
    // A coordinate holds the node index above bit 8 and the position within the cell, in 1/256,
    // below it. Level 5 gives 256, exactly node 1; level 1 is a fifth of the way, 51.2, and gives
    // 52. Level 255 gives 63 x 256 = 16128, the last node with no fraction.
    const std::pair<int, int32_t> cases[] = {{0, 0}, {1, 52}, {4, 205}, {5, 256}, {255, 16128}};
    for (auto [level, coord] : cases) EXPECT_EQ(coords[level], coord) << "level " << level;
}

TEST(ScreenLut, ToneCurveOfEqualPercentagesIsLinear)
{
    ToneTables t{};
    ASSERT_EQ(HtBuildToneCurve(t, 100, 100), 1);
    // A level is 256 tone units. Interpolation weights that sum to 128 then make 256 x 128 = 32768
    // units a level, which is the scale HtToneLookup expects.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(t.tone[i], 256 * i) << i;
    // The lookup rounds a sum in 1/32768 to the nearest level, halves up.
    EXPECT_EQ(HtToneLookup(32768u * 77 + 16383, t), 77);
    EXPECT_EQ(HtToneLookup(32768u * 77 + 16384, t), 78);
    EXPECT_EQ(HtToneLookup(32768u * 255, t), 255);
}

TEST(ScreenLut, InkLimitBendsTheToneCurve)
{
    ToneTables t{};
    // With 120 percent at level 0 the curve starts flatter: 256 x 100 / 120 is 213.3, and entry 1
    // is 213. The top entry keeps 255 x 256 = 65280, so the halfway sum below maps to level 133
    // instead of 128.
    ASSERT_EQ(HtBuildToneCurve(t, 120, 100), 1);
    EXPECT_EQ(t.tone[1], 213u);
    EXPECT_EQ(t.tone[255], 65280u);
    // Halfway between levels 0 and 255 in the tone domain.
    EXPECT_EQ(HtToneLookup(64 * t.tone[0] + 64 * t.tone[255], t), 133);
    // A percentage of 0 at 255 has no curve.
    EXPECT_EQ(HtBuildToneCurve(t, 0, 0), 0);
}

TEST(ScreenLut, PercentageAt255AboveAt0IsRefused)
{
    scrtest::ColourTable table = scrtest::ComplementRgb();
    table.descriptor.densityPercentAt0 = 100;
    table.descriptor.densityPercentAt255 = 101;
    BandScreenEngine* e = nullptr;
    int32_t request = 0;
    const EngineParams p = RgbParams();
    // Creation does not look at the percentages; the step that builds the tone curve refuses them.
    ASSERT_EQ(HtBandCreate(&p, HtConverterPair{&table.descriptor, nullptr}, 0, &request, &e), 0);
    EnginePtr engine(e);
    EXPECT_EQ(HtBandInitStep(e, std::vector<uint8_t>{}, &request), 768);
}

TEST(ScreenLut, ColourTablesThatCannotBeResampledAreRefused)
{
    // Each case makes one change to a fresh table of 3 nodes an axis, so a failure points at that
    // change alone. Index 2 is therefore the last node, which has to be 255.
    struct Case {
        const char* name;
        void (*change)(TableDescriptor&);
    } cases[] = {
        {"more channels than a screen-LUT entry holds", [](TableDescriptor& d) { d.outputChannels = 9; }},
        {"fewer channels than an entry word", [](TableDescriptor& d) { d.outputChannels = 3; }},
        {"node list not rising", [](TableDescriptor& d) { d.nodePositions[0][1] = 0; }},
        {"node list not ending at 255", [](TableDescriptor& d) { d.nodePositions[0][2] = 254; }},
        {"axes of different sizes", [](TableDescriptor& d) { d.gridSize[1] = 2; }},
        {"no table bytes", [](TableDescriptor& d) { d.lut = nullptr; }},
    };
    for (const Case& c : cases) {
        scrtest::ColourTable table = scrtest::ComplementRgb(3);
        c.change(table.descriptor);
        BandScreenEngine* e = nullptr;
        int32_t request = 0;
        const EngineParams p = RgbParams();
        ASSERT_EQ(HtBandCreate(&p, HtConverterPair{&table.descriptor, nullptr}, 0, &request, &e), 0);
        EnginePtr engine(e);
        EXPECT_EQ(HtBandInitStep(e, std::vector<uint8_t>{}, &request), 768) << c.name;
    }
}

TEST(ScreenLut, UnpackingPlacesChannelsInWords)
{
    {
        // Unpacking works in place, so the buffer needs room for the unpacked entries: two entries
        // of up to 8 bytes, with 4 bytes to spare.
        std::vector<uint8_t> t(8 * 2 + 4, 0);
        const uint8_t packed[] = {10, 20, 30, 40, 50, 60, 70, 80};
        std::copy(std::begin(packed), std::end(packed), t.begin());
        HtUnpackLut4(t.data(), 2, 4);
        const auto* w = reinterpret_cast<const uint32_t*>(t.data());
        EXPECT_EQ(w[0], Word(10, 20, 30, 40));
        EXPECT_EQ(w[1], Word(50, 60, 70, 80));
    }
    {
        std::vector<uint8_t> t(8 * 2 + 4, 0);
        for (int i = 0; i < 16; ++i) t[size_t(i)] = static_cast<uint8_t>(i + 1);
        // The second word holds its first two channels swapped: bytes 5, 6, 7, 8 become 6, 5, 7,
        // 8. Code that reads channels 4 and 5 has to allow for this.
        HtUnpackLut8(t.data(), 2, 8);
        const auto* w = reinterpret_cast<const uint32_t*>(t.data());
        EXPECT_EQ(w[0], Word(1, 2, 3, 4));
        EXPECT_EQ(w[1], Word(6, 5, 7, 8));
        EXPECT_EQ(w[3], Word(14, 13, 15, 16));
    }
    {
        std::vector<uint8_t> t(8 * 2 + 4, 0);
        const uint8_t packed[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        std::copy(std::begin(packed), std::end(packed), t.begin());
        // Six packed bytes grow to eight, with zeros in the last two places. The second word of
        // entry 0 covers bytes 4 to 7, where entry 1 starts at byte 6, so an unpacker that ran
        // forwards without care would destroy entry 1 before reading it.
        HtUnpackLut6(t.data(), 2, 6);
        const auto* w = reinterpret_cast<const uint32_t*>(t.data());
        EXPECT_EQ(w[0], Word(1, 2, 3, 4));
        EXPECT_EQ(w[1], Word(6, 5, 0, 0));
        EXPECT_EQ(w[2], Word(7, 8, 9, 10));
        EXPECT_EQ(w[3], Word(12, 11, 0, 0));
    }
}

TEST(ScreenLut, IntegerSquareRoot)
{
    // The root is rounded down, and a negative input gives 0. The value 2601 is 51 squared, the
    // overshoot that the gain test produces.
    const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {1, 1}, {15, 3}, {16, 4}, {2601, 51}, {-4, 0}};
    for (auto [n, r] : cases) EXPECT_EQ(HtIntSqrt(n), r) << n;
}

// Plain tetrahedral interpolation of a three-input table, weights in 1/128,
// rounded to the nearest level with halves up: what the screen LUT must hold
// when the tone curve is linear.
uint8_t ReferenceTetra(const scrtest::ColourTable& t, const uint8_t* nodes, int n, int l[3], int channel)
{
    int seg[3];
    int frac[3];
    for (int a = 0; a < 3; ++a) {
        // The search stops at the last cell, so level 255 is the far end of that cell, with a
        // fraction of 128, and the corner steps below stay inside the table.
        int s = 0;
        while (s + 2 < n && l[a] >= nodes[s + 1]) ++s;
        const int width = nodes[s + 1] - nodes[s];
        seg[a] = s;
        // Adding half the width rounds to the nearest 1/128. Level 61 in the cell from 60 to 130
        // gives (128 + 35) / 70 = 2.
        frac[a] = ((l[a] - nodes[s]) * 128 + width / 2) / width;
    }
    int order[3] = {0, 1, 2};
    // The order of equal fractions does not affect the result, because the corner between them
    // gets weight 0.
    std::stable_sort(order, order + 3, [&](int x, int y) { return frac[x] > frac[y]; });
    int idx[3] = {seg[0], seg[1], seg[2]};
    // Reads the corner that idx holds at the time of the call; the last axis varies fastest.
    auto at = [&]() { return t.bytes[size_t(((idx[0] * n + idx[1]) * n + idx[2]) * 4 + channel)]; };
    // The path goes from the low corner to the high one, one axis at a time, largest fraction
    // first. The four weights are differences of neighbouring fractions and sum to 128, so four
    // equal corners return their own value.
    int sum = (128 - frac[order[0]]) * at();
    idx[order[0]] += 1;
    sum += (frac[order[0]] - frac[order[1]]) * at();
    idx[order[1]] += 1;
    sum += (frac[order[1]] - frac[order[2]]) * at();
    idx[order[2]] += 1;
    sum += frac[order[2]] * at();
    return static_cast<uint8_t>((sum + 64) >> 7);
}

TEST(ScreenLut, RgbNodesAreTetrahedralInterpolationWithALinearToneCurve)
{
    std::mt19937 random(7);
    scrtest::ColourTable table =
        scrtest::MakeTable(3, 5, 4, [&](const int*, int) { return static_cast<uint8_t>(random() & 0xFF); });
    const uint8_t nodes[5] = {0, 60, 130, 200, 255};
    for (int a = 0; a < 3; ++a) std::copy(nodes, nodes + 5, table.descriptor.nodePositions[a]);
    EnginePtr e = BuildStepZero(RgbParams(), table.descriptor);
    ASSERT_TRUE(e && e->context);
    const uint32_t* lut = e->context->screenLuts[0];
    // The strides of 5, 7 and 9 pick 13 x 9 x 7 = 819 nodes, a spread sample of the 64 x 64 x 64.
    for (int a = 0; a < 64; a += 5)
        for (int b = 1; b < 64; b += 7)
            for (int c = 2; c < 64; c += 9) {
                int l[3] = {kRgbGridLevels[a], kRgbGridLevels[b], kRgbGridLevels[c]};
                const uint32_t word = lut[(a * 64 + b) * 64 + c];
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ((word >> (24 - 8 * ch)) & 0xFF, ReferenceTetra(table, nodes, 5, l, ch))
                        << "node " << a << "," << b << "," << c << " channel " << ch;
            }
}

TEST(ScreenLut, ResampleTableMovesATableOntoAnotherGrid)
{
    std::mt19937 random(11);
    scrtest::ColourTable source =
        scrtest::MakeTable(3, 5, 4, [&](const int*, int) { return static_cast<uint8_t>(random() & 0xFF); });
    const uint8_t nodes[5] = {0, 60, 130, 200, 255};
    for (int a = 0; a < 3; ++a) std::copy(nodes, nodes + 5, source.descriptor.nodePositions[a]);
    // A destination grid of 7 x 6 x 5 nodes of other levels.
    scrtest::ColourTable target = scrtest::MakeTable(3, 2, 4, [](const int*, int) { return uint8_t{0}; });
    const uint8_t levels[3][7] = {{0, 17, 60, 99, 130, 201, 255}, {0, 33, 77, 128, 190, 255}, {0, 1, 129, 254, 255}};
    const int sizes[3] = {7, 6, 5};
    for (int a = 0; a < 3; ++a) {
        target.descriptor.gridSize[a] = static_cast<uint32_t>(sizes[a]);
        std::copy(levels[a], levels[a] + sizes[a], target.descriptor.nodePositions[a]);
    }
    std::vector<uint8_t> room(7 * 6 * 5 * 4, 0);
    // The target was made with 2 nodes an axis, so its own buffer is too small for 210 nodes of 4
    // bytes.
    target.descriptor.lut = room.data();
    ASSERT_EQ(HtResampleTable(source.descriptor, target.descriptor), 0);
    size_t at = 0;
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 5; ++c)
                for (int ch = 0; ch < 4; ++ch, ++at) {
                    int l[3] = {levels[0][a], levels[1][b], levels[2][c]};
                    ASSERT_EQ(room[at], ReferenceTetra(source, nodes, 5, l, ch)) << a << "," << b << "," << c;
                }
    source.descriptor.nodePositions[0][1] = 0;
    EXPECT_EQ(HtResampleTable(source.descriptor, target.descriptor), 768);
}

TEST(ScreenLut, CurveRecordOverwritesOnlyTheGreyDiagonal)
{
    scrtest::ColourTable plain = scrtest::GridComplementRgb();
    EnginePtr reference = BuildStepZero(RgbParams(), plain.descriptor);
    std::vector<uint16_t> values = {10, 20, 30, 40, 50, 60, 70, 80};
    CurveRecord record{};
    record.baseCode = 8;
    record.nodeCount = 2;
    record.channelCount = 4;
    record.nodeLevels[0] = 0;
    record.nodeLevels[1] = 255;
    // Two nodes of four channels: 10 to 40 at level 0 and 50 to 80 at level 255. The descriptor
    // points at the record and the record at these values, so both must live through the init
    // step.
    record.values = values.data();
    scrtest::ColourTable curved = scrtest::GridComplementRgb();
    curved.descriptor.curveRecord = &record;
    EnginePtr e = BuildStepZero(RgbParams(), curved.descriptor);
    ASSERT_TRUE(reference && e);
    const uint32_t* a = reference->context->screenLuts[0];
    const uint32_t* b = e->context->screenLuts[0];
    int changed = 0;
    // Node k,k,k has index k x (64 x 64 + 64 + 1), so the grey diagonal is the multiples of 4161.
    for (int i = 0; i < kRgbLutEntries; ++i)
        if (a[i] != b[i]) {
            ++changed;
            EXPECT_EQ(i % (64 * 64 + 64 + 1), 0) << "entry " << i;
        }
    // Every diagonal node has to change, the ones between the two curve nodes included.
    EXPECT_EQ(changed, 64);
    EXPECT_EQ(b[0], Word(10, 20, 30, 40));
    EXPECT_EQ(b[63 * (64 * 64 + 64 + 1)], Word(50, 60, 70, 80));

    record.baseCode = 9;
    BandScreenEngine* raw = nullptr;
    int32_t request = 0;
    const EngineParams p = RgbParams();
    ASSERT_EQ(HtBandCreate(&p, HtConverterPair{&curved.descriptor, nullptr}, 0, &request, &raw), 0);
    EnginePtr refused(raw);
    EXPECT_EQ(HtBandInitStep(raw, std::vector<uint8_t>{}, &request), 768);
}

TEST(ScreenLut, GainsScaleCmykLevelsAndBoostPastTheTop)
{
    scrtest::ColourTable table = scrtest::IdentityCmyk();
    table.descriptor.gains[0] = 1.2f;
    EnginePtr e = BuildStepZero(scrtest::DefaultParams(), table.descriptor);
    ASSERT_TRUE(e && e->context);
    const uint32_t* lut = e->context->screenLuts[0];
    auto entry = [&](int c, int m) { return lut[((c * 32 + m) * 32 + 0) * 32 + 0]; };
    // Cyan node 15 (level 112) is looked up at trunc(1.2 x 112 + 0.5) = 134.
    EXPECT_EQ(entry(15, 17), Word(134, 129, 0, 0));
    // Cyan node 31 passes 255 by 51: looked up at 255, every channel boosted
    // by 1 + 51 / 255 and capped.
    EXPECT_EQ(entry(31, 17), Word(255, 154, 0, 0));
    // The boost multiplies, so a channel without ink stays bare. In the entry above, 129 x 1.2 =
    // 154.8 is cut to 154.
    EXPECT_EQ(entry(31, 0), Word(255, 0, 0, 0));
}

// The four-input table build, node by node against HtResampleNode4 and the
// single-dot clearing of six channels and more: random source tables (node
// lists, bytes, channel counts), tone curves and gains, some past 1 so that
// levels run over 255 and boost their nodes.
TEST(ScreenLutBuild, FourInputTableMatchesItsNodes)
{
    std::mt19937 rng(1227);
    auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 12; ++trial) {
        const int sourceNodes = uniform(2, 17);
        const int channels = uniform(4, 8);
        TableDescriptor source{};
        source.outputChannels = static_cast<uint32_t>(channels);
        std::vector<int> inner;
        while (static_cast<int>(inner.size()) < sourceNodes - 2) {
            const int v = uniform(1, 254);
            if (std::find(inner.begin(), inner.end(), v) == inner.end()) inner.push_back(v);
        }
        std::sort(inner.begin(), inner.end());
        for (int a = 0; a < 4; ++a) {
            source.gridSize[a] = static_cast<uint32_t>(sourceNodes);
            source.nodePositions[a][0] = 0;
            for (int i = 0; i < sourceNodes - 2; ++i)
                source.nodePositions[a][i + 1] = static_cast<uint8_t>(inner[std::size_t(i)]);
            source.nodePositions[a][sourceNodes - 1] = 255;
        }
        std::vector<uint8_t> bytes(std::size_t(sourceNodes) * sourceNodes * sourceNodes * sourceNodes *
                                   std::size_t(channels));
        // A quarter of the bytes come from 0 to 2, so that levels of 1, which the clearing rule
        // acts on, turn up often.
        for (auto& b : bytes) b = static_cast<uint8_t>(uniform(0, 3) == 0 ? uniform(0, 2) : uniform(0, 255));
        source.lut = bytes.data();
        LutAxisTables axis{};
        ASSERT_EQ(HtBuildAxisTable4(axis, source), 0);

        // The output grid: a few rising levels, 0 first and 255 last.
        const int grid = uniform(3, 7);
        std::vector<uint8_t> nodes(static_cast<std::size_t>(grid));
        for (int i = 0; i < grid; ++i) nodes[std::size_t(i)] = static_cast<uint8_t>(i * 255 / (grid - 1));
        // The descriptor d describes the output grid but keeps the source bytes; the layout of the
        // source reaches the build through axis.
        TableDescriptor d = source;
        d.lut = bytes.data();
        d.densityPercentAt255 = uniform(60, 100);
        // The percentage at 0 must not be below the one at 255, or the tone curve is refused.
        d.densityPercentAt0 = d.densityPercentAt255 + uniform(0, 60);
        for (int a = 0; a < 4; ++a) {
            d.gridSize[a] = static_cast<uint32_t>(grid);
            d.gains[a] = uniform(0, 2) == 0 ? 1.0f + static_cast<float>(uniform(1, 40)) / 100.0f : 1.0f;
        }
        const std::size_t cells = std::size_t(grid) * grid * grid * grid;
        // The filler makes a node that the build skips show up as a mismatch.
        std::vector<uint8_t> table(cells * std::size_t(channels), 0xA5);
        ASSERT_EQ(HtBuildScreenLut(table.data(), d, axis, nodes.data()), 0) << trial;

        ToneTables tone{};
        ASSERT_EQ(HtBuildToneCurve(tone, d.densityPercentAt0, d.densityPercentAt255), 1);
        // Levels may pass 255 here: a gain of 1.4 takes 255 to 357. They go on unclamped, because
        // the node function derives its boost from the excess.
        auto level = [&](int a, int i) {
            return static_cast<int>(std::trunc(double(d.gains[a]) * nodes[std::size_t(i)] + 0.5));
        };
        std::size_t cell = 0;
        for (int a = 0; a < grid; ++a)
            for (int b = 0; b < grid; ++b)
                for (int c = 0; c < grid; ++c)
                    for (int e = 0; e < grid; ++e, ++cell) {
                        uint8_t want[8] = {};
                        HtResampleNode4(level(0, a), level(1, b), level(2, c), level(3, e), axis, tone, want);
                        // With six channels or more, a level of 1 in channel 0, 2 or 5 becomes 0,
                        // while 2 and above stay.
                        if (channels >= 6)
                            for (int k : {0, 2, 5})
                                if (want[k] == 1) want[k] = 0;
                        for (int k = 0; k < channels; ++k)
                            ASSERT_EQ(table[cell * std::size_t(channels) + std::size_t(k)], want[k])
                                << "trial " << trial << " node " << a << "," << b << "," << c << "," << e << " channel "
                                << k;
                    }
    }
}

}  // namespace
