// The four-ink sub-kind of the row error-diffusion engine: set-up from the
// id list, grid, matrix and dot table, and the ordered dither of colour rows.
#include <gtest/gtest.h>

#include "screening/row_ordered_dither.h"
#include "screening_fixtures.h"
#include "test_row_fixtures.h"

namespace {

// Distinct from the matrix id 701 and from rowtest::kDotTableId, so each request checked in
// SetUpFourInk shows exactly which chunk comes next.
constexpr int32_t kGridId = 710;

// Integer division truncates, so neighbouring nodes lie 8 or 9 levels apart: node 4 is 4 * 255 /
// 31 = 32 and node 5 is 41. The first and last nodes land exactly on 0 and 255.
std::vector<uint8_t> UniformPositions()
{
    std::vector<uint8_t> p(kRowGridNodes);
    for (int k = 0; k < kRowGridNodes; ++k) p[size_t(k)] = static_cast<uint8_t>(k * 255 / (kRowGridNodes - 1));
    return p;
}

// HtRowCreate has to choose the four-ink sub-kind from these values; SetUpFourInk checks that it
// did. The line width of 64 sets the 65 and 66 pixel limits tried in SetUpAndAFifthStep, and two
// dot bits are what Screen and Dots assume when they unpack planes.
EngineParams FourInkParams()
{
    EngineParams p{};
    p.halftoneType = 3;
    p.pixelLayout = 4;
    p.inkSetType = 5;
    p.resolutionX = 720;
    p.resolutionY = 720;
    p.dotBits = 2;
    p.lineWidth = 64;
    p.pageHeight = 100;
    return p;
}

// A three-input table of two nodes per axis whose four outputs are value(c)
// at every node.
scrtest::ColourTable ConstantTable(std::array<uint8_t, 4> value)
{
    // The node index is ignored, so interpolation between nodes cannot change an amount and a test
    // sees only the effect of table choice or of white.
    scrtest::ColourTable t = scrtest::MakeTable(3, 2, 4, [value](const int*, int c) { return value[size_t(c)]; });
    t.descriptor.firstHalftoneRequest = rowtest::kIdListId;
    t.descriptor.interiorDotTableId = rowtest::kDotTableId;
    return t;
}

// Bare dot table: amount a prints a third of a dot in each column; amount
// 255 covers every matrix entry (86 + 85 + 85 of 256).
std::vector<uint8_t> ThirdsTable()
{
    std::vector<std::array<uint8_t, 3>> rows(256);
    for (int a = 0; a < 256; ++a) {
        const uint8_t v = static_cast<uint8_t>(a / 3);
        rows[size_t(a)] = {v, v, v};
    }
    // Plain division would give 85 three times, 255 in all, and leave one of the 256 matrix
    // entries without a dot. The extra unit closes that gap, which lets tests expect a dot at
    // every pixel.
    rows[255] = {86, 85, 85};
    return rowtest::BareTable(rows);
}

// Runs the four set-up steps in the order the engine asks for them: id list, grid, matrix, dot
// table. Each answer names the next chunk and -1 ends the sequence. A null second table leaves the
// engine with one colour table only.
rowtest::EnginePtr SetUpFourInk(EngineParams p, const scrtest::ColourTable& first, const scrtest::ColourTable* second)
{
    RowDiffusionEngine* raw = nullptr;
    int32_t request = 0;
    const HtConverterPair pair{const_cast<TableDescriptor*>(&first.descriptor),
                               second != nullptr ? const_cast<TableDescriptor*>(&second->descriptor) : nullptr};
    EXPECT_EQ(HtRowCreate(&p, pair, 0, &request, &raw), 0);
    // Ownership passes to the pointer before the set-up steps run, so the engine is disposed of
    // even when one of them fails.
    rowtest::EnginePtr engine(raw);
    if (raw == nullptr) return engine;
    EXPECT_EQ(raw->subKind, kRowSubKindFourInk);
    // The grid id takes the first place, where the grey fixture's list has 0 and no grid step
    // follows.
    EXPECT_EQ(HtRowInitStep(raw, HtRowWriteIdList(std::array<int16_t, 3>{kGridId, 701, -1}), &request), 0);
    EXPECT_EQ(request, kGridId);
    EXPECT_EQ(HtRowInitStep(raw, HtRowWriteGridChunk(UniformPositions()), &request), 0);
    EXPECT_EQ(request, 701);
    EXPECT_EQ(HtRowInitStep(raw, rowtest::Matrix16(), &request), 0);
    EXPECT_EQ(request, rowtest::kDotTableId);
    EXPECT_EQ(HtRowInitStep(raw, ThirdsTable(), &request), 0);
    EXPECT_EQ(request, -1);
    return engine;
}

// Screens one row of pixels (c1, c2, c3 per pixel) with an optional tag row;
// answers the four planes' bytes.
std::array<std::vector<uint8_t>, 4> Screen(RowDiffusionEngine& e, const std::vector<std::array<uint8_t, 3>>& pixels,
                                           const std::vector<uint8_t>* tags = nullptr, int outputWidth = -1)
{
    std::vector<uint8_t> in;
    // A pixel takes four input bytes, a leading zero and then the three channels.
    for (const auto& p : pixels) in.insert(in.end(), {0, p[0], p[1], p[2]});
    // With pair reduction the engine makes one output pixel from two input pixels, so the caller
    // must pass the smaller output width; otherwise both widths are the same.
    const int width = outputWidth < 0 ? static_cast<int>(pixels.size()) : outputWidth;
    constexpr int32_t kStride = 32;
    // One buffer holds the four planes one after another, each kStride bytes long. 32 bytes have
    // room for 128 two-bit pixels, more than the tests here screen.
    std::vector<uint8_t> out(4 * kStride, 0);
    const uint8_t* inputs[4] = {in.data(), nullptr, tags != nullptr ? tags->data() : nullptr, nullptr};
    uint8_t* outputs[2] = {out.data(), nullptr};
    EXPECT_EQ(HtRowProcess(&e, inputs, outputs, kStride, 0, width, 0, 1, 0, 0, 0), 0);
    std::array<std::vector<uint8_t>, 4> planes;
    // Four two-bit pixels share a byte, rounded up: 2 pixels give (2 + 3) / 4 = 1 byte, 16 pixels
    // give 4.
    for (size_t k = 0; k < 4; ++k)
        planes[k].assign(out.begin() + long(k) * kStride, out.begin() + long(k) * kStride + (width + 3) / 4);
    return planes;
}

// Counts non-zero two-bit codes whatever their dot size. Unused pairs at the end of a last byte
// are looked at too and add nothing as long as they stay zero.
int Dots(const std::array<std::vector<uint8_t>, 4>& planes)
{
    int dots = 0;
    for (const auto& plane : planes)
        for (uint8_t b : plane)
            for (int s = 0; s < 8; s += 2) dots += ((b >> s) & 3) != 0;
    return dots;
}

TEST(RowFourInk, SetUpAndAFifthStep)
{
    const scrtest::ColourTable table = ConstantTable({200, 200, 200, 200});
    rowtest::EnginePtr engine = SetUpFourInk(FourInkParams(), table, nullptr);
    ASSERT_NE(engine, nullptr);
    int32_t request = 0;
    // All four chunks are already in, so one more is refused with 768.
    EXPECT_EQ(HtRowInitStep(engine.get(), ThirdsTable(), &request), 768);
    // The band may reach the kept width, one above the caller's.
    std::vector<uint8_t> in(65 * 4, 0), out(4 * 32, 0);
    const uint8_t* inputs[4] = {in.data(), nullptr, nullptr, nullptr};
    uint8_t* outputs[2] = {out.data(), nullptr};
    EXPECT_EQ(HtRowProcess(engine.get(), inputs, outputs, 32, 0, 65, 0, 1, 0, 0, 0), 0);
    // The input holds 65 pixels, so this call counts on the width being refused before any pixel
    // is read.
    EXPECT_EQ(HtRowProcess(engine.get(), inputs, outputs, 32, 0, 66, 0, 1, 0, 0, 0), 518);
}

// Creation and the id list succeed in every case, so the missing lookup table too is reported only
// by the grid step. A well-formed chunk with 31 nodes answers 514, while one cut short by a byte
// answers 768.
TEST(RowFourInk, GridChunkChecks)
{
    const scrtest::ColourTable table = ConstantTable({0, 0, 0, 0});
    scrtest::ColourTable noLut = table;
    noLut.descriptor.lut = nullptr;
    struct Case {
        const char* name;
        const scrtest::ColourTable* table;
        std::vector<uint8_t> grid;
        int status;
    };
    std::vector<uint8_t> positions31 = UniformPositions();
    positions31.pop_back();
    std::vector<uint8_t> truncated = HtRowWriteGridChunk(UniformPositions());
    truncated.pop_back();
    const Case cases[] = {
        {"good", &table, HtRowWriteGridChunk(UniformPositions()), 0},
        {"noLut", &noLut, HtRowWriteGridChunk(UniformPositions()), 513},
        {"31Nodes", &table, HtRowWriteGridChunk(positions31), 514},
        {"truncated", &table, truncated, 768},
    };
    for (const Case& c : cases) {
        RowDiffusionEngine* raw = nullptr;
        int32_t request = 0;
        EngineParams p = FourInkParams();
        ASSERT_EQ(HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&c.table->descriptor), nullptr}, 0,
                              &request, &raw),
                  0);
        rowtest::EnginePtr engine(raw);
        ASSERT_EQ(HtRowInitStep(raw, HtRowWriteIdList(std::array<int16_t, 3>{kGridId, 701, -1}), &request), 0);
        EXPECT_EQ(HtRowInitStep(raw, c.grid, &request), c.status) << c.name;
    }
}

// The fraction is the weight of the lower node, 255 on the node itself and falling towards the
// next. Level 33 lies between nodes 32 and 41, giving 8 * 255 / 9 = 226. Level 255 sits on the
// last node, which has no upper neighbour, and still gets 255.
TEST(RowFourInk, ToneIndexAtAndBetweenNodes)
{
    const std::vector<uint8_t> p = UniformPositions();  // 0, 8, 16, 24, 32, 41, ...
    uint8_t tone[256][2];
    ASSERT_EQ(HtRowToneIndex(p.data(), tone), 0);
    struct Case {
        int level, node, fraction;
    };
    for (const Case& c :
         {Case{0, 0, 255}, Case{8, 1, 255}, Case{4, 0, (8 - 4) * 255 / 8}, Case{33, 4, (41 - 33) * 255 / 9},
          Case{255, 31, 255}, Case{254, 30, (255 - 254) * 255 / (255 - 246)}}) {
        EXPECT_EQ(tone[c.level][0], c.node) << c.level;
        EXPECT_EQ(tone[c.level][1], c.fraction) << c.level;
    }
}

TEST(RowFourInk, WhitePrintsNothingAndTagsChooseTheTable)
{
    const scrtest::ColourTable none = ConstantTable({0, 0, 0, 0});
    const scrtest::ColourTable full = ConstantTable({255, 255, 255, 255});
    rowtest::EnginePtr engine = SetUpFourInk(FourInkParams(), none, &full);
    ASSERT_NE(engine, nullptr);
    const std::vector<std::array<uint8_t, 3>> grey(16, std::array<uint8_t, 3>{100, 100, 100});
    const std::vector<std::array<uint8_t, 3>> white(16, std::array<uint8_t, 3>{255, 255, 255});
    // 85 and 86 are the two sides of the limit: tags up to 85 are expected to take the first
    // table, 86 the second.
    const std::vector<uint8_t> first(16, 85), second(16, 86);
    EXPECT_EQ(Dots(Screen(*engine, grey, &first)), 0);
    // Amount 255 prints a dot at every pixel of every plane.
    EXPECT_EQ(Dots(Screen(*engine, grey, &second)), 16 * 4);
    // The second table asks for full amounts at every node, white included, so an empty result
    // shows that white pixels bypass the table.
    EXPECT_EQ(Dots(Screen(*engine, white, &second)), 0);
    // Without tag rows every pixel takes the first table.
    EXPECT_EQ(Dots(Screen(*engine, grey)), 0);
}

// Each mixed pair joins a black pixel with a light one. The result must equal that of all-black
// pairs, so the black pixel has to win outright; an average of the two would be lighter.
TEST(RowFourInk, PairReductionKeepsBlackNextToColour)
{
    // Amounts fall with the first channel, so black prints and light does not.
    scrtest::ColourTable table =
        scrtest::MakeTable(3, 2, 4, [](const int* idx, int) { return static_cast<uint8_t>(idx[0] == 0 ? 255 : 0); });
    table.descriptor.firstHalftoneRequest = rowtest::kIdListId;
    table.descriptor.interiorDotTableId = rowtest::kDotTableId;
    EngineParams p = FourInkParams();
    p.replicationCode = -1;
    p.pairSelectCode = kRowPairSelectCode;
    rowtest::EnginePtr engine = SetUpFourInk(p, table, nullptr);
    ASSERT_NE(engine, nullptr);
    std::vector<std::array<uint8_t, 3>> mixed, black(16, std::array<uint8_t, 3>{0, 0, 0});
    for (int i = 0; i < 8; ++i) {
        mixed.push_back({0, 0, 0});
        mixed.push_back({250, 250, 250});
    }
    const auto fromBlack = Screen(*engine, black, nullptr, 8);
    // Sixteen input pixels reduce to eight, each with a dot in all four planes.
    EXPECT_EQ(Dots(fromBlack), 8 * 4);
    EXPECT_EQ(Screen(*engine, mixed, nullptr, 8), fromBlack);
}

TEST(RowFourInk, DotTable512KeepsItsLastLevel)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.bits = 8;
    layout.extraBits = 0;
    layout.values.levels = 512;
    // Levels 510 and 511 both have 255 in the first column, so only the 77 in the third column
    // proves that row 255 was read from level 511 and not from 2 * 255 = 510.
    for (int i = 0; i < 512; ++i)
        layout.values.rows.push_back({static_cast<uint16_t>(i / 2), 0, static_cast<uint16_t>(i == 511 ? 77 : 0)});
    int16_t table[256][3];
    ASSERT_EQ(HtRowReadDotTable10(EngWriteDotTableSingle(layout), table), 0);
    EXPECT_EQ(table[254][0], 254);  // input level 508
    EXPECT_EQ(table[255][0], 255);  // input level 511
    EXPECT_EQ(table[255][2], 77);
    EXPECT_EQ(table[100][0], 100);

    layout.scaleFlag = 1;
    EXPECT_EQ(HtRowReadDotTable10(EngWriteDotTableSingle(layout), table), 993);
}

TEST(RowFourInk, ThresholdsAboveTheRangeAnswer768)
{
    int32_t ramp[256];
    HtRowLinearRamp(ramp, 65536);
    EXPECT_EQ(ramp[255], 65536);
    int16_t table[256][3] = {};
    uint32_t dither[256], dot[256];
    EXPECT_EQ(HtRowCumulativeThresholds(ramp, table, dither, dot), 0);
    // Through the 65536 ramp this entry alone becomes 65536, which is refused; the all-zero table
    // before it passed with the same ramp.
    table[3][0] = 255;
    EXPECT_EQ(HtRowCumulativeThresholds(ramp, table, dither, dot), 768);
    HtRowLinearRamp(ramp, 256);
    table[3][0] = 10;
    table[3][1] = 20;
    table[3][2] = 30;
    ASSERT_EQ(HtRowCumulativeThresholds(ramp, table, dither, dot), 0);
    // Ramp i x 256 / 255: 30, 20 and 10 give 30, 20 and 10.
    EXPECT_EQ(dither[3], 30u + 65536u * 50u);
    // The sums run from the third column to the first: 30, then 30 + 20 = 50, then 50 + 10 = 60.
    // The first two are packed into the low and high halves of dither, the last stands alone in
    // dot.
    EXPECT_EQ(dot[3], 60u);
}

TEST(RowFourInk, NeighbouringNodesAreSmoothed)
{
    const scrtest::ColourTable table = ConstantTable({0, 0, 0, 0});
    rowtest::EnginePtr engine = SetUpFourInk(FourInkParams(), table, nullptr);
    ASSERT_NE(engine, nullptr);
    // Plane 0 prints nothing at node 10 and fully at nodes 11 and 13.
    uint8_t* lut = engine->tables[0].lut;
    // Byte offset of plane 0 at grey node k in the engine's own grid of 32 nodes per axis and four
    // bytes per node. Equal indices on all three axes give k * (32 * 32 + 32 + 1).
    auto node = [](uint32_t k) { return 4 * (1024 * k + 32 * k + k); };
    lut[node(10)] = 0;
    lut[node(11)] = 255;
    lut[node(13)] = 255;
    const std::vector<uint8_t> p = UniformPositions();
    // The levels sit exactly on nodes, so interpolation adds nothing and any change in amount
    // comes from the neighbouring pixel.
    auto pixel = [&](int k) { return std::array<uint8_t, 3>{p[size_t(k)], p[size_t(k)], p[size_t(k)]}; };
    // The second pixel (matrix entry 128) one node on takes the mean amount
    // 127 (every threshold below the entry); two nodes on it keeps 255, whose
    // thresholds 85, 170, 256 give the entry a medium dot (code 2).
    const auto near = Screen(*engine, {pixel(10), pixel(11)});
    const auto far = Screen(*engine, {pixel(10), pixel(13)});
    // The high four bits hold both pixels. The first keeps amount 0 even here: its matrix entry is
    // 0, so a mean of 127 would have printed a dot.
    EXPECT_EQ(near[0][0] & 0xF0, 0x00);
    EXPECT_EQ(far[0][0] & 0xF0, 0x20);
}

}  // namespace
