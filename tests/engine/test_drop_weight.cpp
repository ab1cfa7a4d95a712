/*
 * Builds a small consistent set of data chunks, runs colour set-up over it and checks the drop
 * weight curves, the chunks requested and the status. Control passes from the rank block to the
 * head layout, then to the dot table and the weights, and it may stop early with status 0 and no
 * curves. Several tests spoil or replace one chunk and run the session again. The others call the
 * rank table builder and the weight and layout readers directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "colour_setup_fixtures.h"
#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/drop_weight.h"
#include "engine/engine_status.h"
#include "engine/head_layout_table.h"

namespace {

using namespace colour_fixtures;
using eng_status::kBadData;
using eng_status::kBadParam;

// Head h prints kKeys[h]. The curve set is expected to list its keys in this same order.
constexpr uint8_t kKeys[4] = {1, 2, 3, 0};

// 4 heads x 1 row x 3 sizes means that a rank block must hold 12 ranks. The value for FINE can be
// varied, and 255 asks for no curves.
HeadLayoutSpec Layout(uint8_t weaveValue = 0x20)
{
    HeadLayoutSpec s;
    s.heads = 4;
    s.rows = 1;
    s.sizes = 3;
    HeadLayoutSpec::ChannelSet set;
    for (uint8_t h = 0; h < 4; ++h) set.channels.push_back({kKeys[h], h});
    s.channelSets = {set};
    s.weaves = {{"DRAFT", 255}, {"FINE", weaveValue}};
    return s;
}

// Every size of every key at one stored weight (128 is 1.0), at every rank.
std::vector<uint8_t> FlatWeights(uint16_t stored, std::vector<uint8_t> keys = {1, 2, 3, 0})
{
    DotCurveTableSpec t;
    for (uint8_t k : keys) {
        DotCurveTableSpec::Entry e;
        e.key = k;
        for (auto& c : e.curves) c.assign(256, stored);
        t.entries.push_back(e);
    }
    return EngWriteDotCurveTable(t);
}

// One size printing 8 n at level n of 256 (16 n of 512), weights 10, 20, 30.
std::vector<uint8_t> LinearDots()
{
    DotTableSingleSpec dots;
    dots.values.levels = 512;
    // Row 2 n stands for level n of 256. Its 8 n dots weigh 10 apiece, so the nominal delivery is
    // 80 n; the other two sizes print nothing.
    for (int l = 0; l < 512; ++l) dots.values.rows.push_back({static_cast<uint16_t>(4 * l), 0, 0});
    dots.weights = {10, 20, 30};
    return EngWriteDotTableSingle(dots);
}

DataSet DropSet(uint16_t stored = 128)
{
    // The 120 and 950 given to Modes are also the keys of the LUT and the weights below, so they
    // must change together.
    return {{0, Text(CcWritePrintModeTable(Modes(120, 950)))},
            {120, CcWriteLutTagged(RgbLut(150))},
            {kHeadLayoutChunk, CcWriteHeadLayoutTable(Layout())},
            {801, LinearDots()},
            {950, FlatWeights(stored)}};
}

// Block 32 as the host keeps it: {32, n + 1, 0, ranks...}.
std::vector<uint8_t> Ranks(std::vector<uint8_t> ranks)
{
    // 12 ranks make 16 bytes: three of header, the ranks and one zero at the end. Byte 1 is then
    // 13.
    std::vector<uint8_t> b(ranks.size() + 4, 0);
    b[0] = 32;
    b[1] = static_cast<uint8_t>(ranks.size() + 1);
    std::copy(ranks.begin(), ranks.end(), b.begin() + 3);
    return b;
}

TEST(DropWeight, NominalWeightsGiveIdentityCurves)
{
    const std::vector<uint8_t> ranks = Ranks(std::vector<uint8_t>(12, 50));
    Params p;
    p.Option(eng_option::kLinearisationParams, ranks.data());
    Session s;
    RunSetUp(s, p, DropSet(128));
    ASSERT_EQ(s.status, 0);
    // A set-up that stops early shows up as a shorter list, so this proves that the whole chain
    // ran.
    EXPECT_EQ(s.requests, (std::vector<int32_t>{0, 120, kHeadLayoutChunk, 801, 950}));
    const TableDescriptor& d = s.d();
    ASSERT_EQ(d.curveSetValid, 1);
    ASSERT_EQ(d.curveSet->count, 4);
    // Curve values carry 8 fraction bits, so the identity maps level l to l x 256.
    EXPECT_EQ(d.curveSet->shift, 8);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(d.curveSet->keys[k], kKeys[k]);
        for (int l = 0; l < 256; ++l) ASSERT_EQ(d.curveSet->curves[k][l], l * 256) << k << " " << l;
    }
    const std::vector<uint8_t> nodes = RgbGrid().nodes;
    EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), d.lut)) << "the grid is not touched";
}

TEST(DropWeight, HeavierDropsReachTheLevelSooner)
{
    // Stored 138: weight 138 / 256 + 0.5 = 1.0390625. Level L delivers
    // 80 L x 1.0390625 = nominal at level 1.0390625 L.
    const std::vector<uint8_t> ranks = Ranks(std::vector<uint8_t>(12, 60));
    Params p;
    p.Option(eng_option::kLinearisationParams, ranks.data());
    Session s;
    RunSetUp(s, p, DropSet(138));
    ASSERT_EQ(s.status, 0);
    const CurveSet& c = *s.d().curveSet;
    // Level 100 gives 103.90625, which is 103 x 256 + 232, and level 64 gives 66.5. Level 246
    // would give 255.609375, so it is the first one held at the ceiling, 255 x 256 = 65280.
    const struct {
        int level, value;
    } cases[] = {{0, 0}, {100, 103 * 256 + 232}, {64, 66 * 256 + 128}, {246, 255 * 256}, {255, 65280}};
    for (const auto& k : cases) EXPECT_EQ(c.curves[0][k.level], k.value) << k.level;
}

// Having no curves to make is a valid outcome with status 0, not an error. The request list shows
// at which chunk the set-up stopped.
TEST(DropWeight, SetUpsThatMakeNoCurves)
{
    const std::vector<uint8_t> zero = Ranks(std::vector<uint8_t>(12, 0));
    const std::vector<uint8_t> some = Ranks(std::vector<uint8_t>(12, 50));
    DataSet none = DropSet();
    none[kHeadLayoutChunk] = CcWriteHeadLayoutTable(Layout(255));
    DataSet otherInks = DropSet();
    HeadLayoutSpec six = Layout();
    six.channelSets[0].inkSetType = 3;
    otherInks[kHeadLayoutChunk] = CcWriteHeadLayoutTable(six);
    const struct {
        const char* what;
        const std::vector<uint8_t>* ranks;
        // Null stands for the unchanged data set.
        const DataSet* data;
        std::vector<int32_t> requests;
    } cases[] = {
        {"every rank 0", &zero, nullptr, {0, 120}},
        {"the weave asks for none", &some, &none, {0, 120, kHeadLayoutChunk}},
        {"no channel record for the ink set", &some, &otherInks, {0, 120, kHeadLayoutChunk}},
    };
    const DataSet plain = DropSet();
    for (const auto& c : cases) {
        Params p;
        p.Option(eng_option::kLinearisationParams, c.ranks->data());
        Session s;
        RunSetUp(s, p, c.data ? *c.data : plain);
        ASSERT_EQ(s.status, 0) << c.what;
        EXPECT_EQ(s.requests, c.requests) << c.what;
        EXPECT_EQ(s.d().curveSetValid, 0) << c.what;
    }
}

// Unlike the set-ups above, these answer an error: kBadParam when the ranks or the weave name are
// absent, kBadData when the rank count or a chunk's content does not fit.
TEST(DropWeight, Failures)
{
    const std::vector<uint8_t> eleven = Ranks(std::vector<uint8_t>(11, 50));
    // Byte 1 is n + 1, so a 1 says that no ranks follow.
    const std::vector<uint8_t> noRanks = {32, 1, 0};
    const std::vector<uint8_t> twelve = Ranks(std::vector<uint8_t>(12, 50));
    PrintModeTableSpec noWeave = Modes(120, 950);
    noWeave.lacetColumn = -1;  // no "Lacet" column: the row names no weave
    DataSet unnamed = DropSet();
    unnamed[0] = Text(CcWritePrintModeTable(noWeave));
    DataSet badLayout = DropSet();
    badLayout[kHeadLayoutChunk][8] = 2;  // version
    DataSet segment = DropSet();
    {
        DotCurveTableSpec t;
        t.kind = 1;
        DotCurveTableSpec::Entry e;
        e.key = 1;
        // A segment of no width has no slope, since the slope divides by x1 - x0.
        for (auto& seg : e.segments) seg[0] = seg[2] = 5;  // x0 = x1
        t.entries.push_back(e);
        segment[950] = EngWriteDotCurveTable(t);
    }
    DataSet unweighted = DropSet();
    {
        DotTableSingleSpec dots;
        dots.values.levels = 512;
        for (int l = 0; l < 512; ++l) dots.values.rows.push_back({static_cast<uint16_t>(l), 0, 0});
        unweighted[801] = EngWriteDotTableSingle(dots);
    }
    const DataSet plain = DropSet();
    const struct {
        const char* what;
        const std::vector<uint8_t>* ranks;
        const DataSet* data;
        int status;
    } cases[] = {
        {"ranks do not fill the layout", &eleven, &plain, kBadData},
        {"no ranks", &noRanks, &plain, kBadParam},
        {"no weave name", &twelve, &unnamed, kBadParam},
        {"layout version", &twelve, &badLayout, kBadData},
        {"segment with x0 = x1", &twelve, &segment, kBadData},
        {"weights all zero", &twelve, &unweighted, kBadData},
    };
    for (const auto& c : cases) {
        Params p;
        p.Option(eng_option::kLinearisationParams, c.ranks->data());
        Session s;
        RunSetUp(s, p, *c.data);
        EXPECT_EQ(s.status, c.status) << c.what;
    }
}

TEST(DropWeight, RankTableAveragesHeadsAndTakesTheReferenceSize)
{
    auto ctx = std::make_unique<DropWeightContext>();
    HeadLayout& l = ctx->layout;
    l.heads = 2;
    l.rows = 1;
    l.sizes = 3;
    l.channelCount = 2;
    l.weightsPerChannel = 1;
    l.headPositions[0][0] = 0;
    l.headPositions[1][0] = 1;
    l.referenceSize = 2;
    ctx->rankCount = 6;
    // The ranks become 0, 1, 10, 11, 20, 21: the tens give the size and the units the head. The
    // table built from them is indexed by row, channel and size.
    for (int s = 0; s < 3; ++s)
        for (int h = 0; h < 2; ++h) ctx->ranks[s * 2 + h] = 10 * s + h;  // k = (s x rows + r) x heads + h
    ctx->dotBits = 2;
    ASSERT_EQ(CcBuildRankTable(*ctx), 0);
    EXPECT_EQ(ctx->rankTable[0][1][1], 11);
    ctx->dotBits = 1;
    ASSERT_EQ(CcBuildRankTable(*ctx), 0);
    EXPECT_EQ(ctx->rankTable[0][0][0], 20) << "one-bit dots take the reference size";
    // Size 1 is asked for, yet the rank is that of size 2 on head 1.
    EXPECT_EQ(ctx->rankTable[0][1][1], 21);
    // Two heads a channel: (w / 2 + sum) / w.
    l.weightsPerChannel = 2;
    // Channel 0 now spans heads 0 and 1. At size 1 their ranks 10 and 11 average 10.5, and adding
    // w / 2 = 1 first gives 22 / 2 = 11 instead of 10.
    l.headPositions[0][1] = 1;
    ctx->dotBits = 2;
    ASSERT_EQ(CcBuildRankTable(*ctx), 0);
    EXPECT_EQ(ctx->rankTable[0][0][1], (1 + 10 + 11) / 2);
    // 2 heads x 1 row x 3 sizes need 6 ranks. One too few is refused.
    ctx->rankCount = 5;
    EXPECT_EQ(CcBuildRankTable(*ctx), kBadData);
}

// A kind 1 entry gives two points per size in place of 256 samples, and the weight is read off the
// line through them. A stored y means y / 256 + 0.5, so 0 to 255 spans 0.5 to 1.49609375.
TEST(DropWeight, SegmentWeightsAreClamped)
{
    DotCurveTableSpec t;
    t.kind = 1;
    DotCurveTableSpec::Entry e;
    e.key = 0;
    e.segments[0][0] = 100;  // x0, y0 (0.5), x1, y1 (1.0)
    e.segments[0][1] = 0;
    e.segments[0][2] = 200;
    e.segments[0][3] = 128;
    e.segments[1][0] = 0;  // 1.0 at 0 to 1.49609375 at 10
    e.segments[1][1] = 128;
    e.segments[1][2] = 10;
    e.segments[1][3] = 255;
    // x1 must differ from x0 even for a size that is not checked here, or the whole table is
    // rejected.
    e.segments[2][2] = 1;
    t.entries.push_back(e);
    auto curves = std::make_unique<DropWeightCurves>();
    ASSERT_EQ(CcReadDropWeightCurves(EngWriteDotCurveTable(t), *curves), 0);
    EXPECT_EQ(curves->weight[0][0][0], 0.5) << "0.0 by the segment";
    // The slope is 0.5 / 100, so 50 steps past x0 add 0.25 to 0.5.
    EXPECT_EQ(curves->weight[0][0][150], 0.75);
    EXPECT_EQ(curves->weight[0][1][5], 1.248046875);
    // Both limits checked are also end points of their segments, so this test does not tell
    // clamping to the segment from clamping to the full range.
    EXPECT_EQ(curves->weight[0][1][100], 1.49609375) << "5.96 by the segment";
    std::vector<uint8_t> bad = EngWriteDotCurveTable(t);
    bad[0] ^= 1;
    EXPECT_EQ(CcReadDropWeightCurves(bad, *curves), 3);
    // Written afresh so that the second case has one wrong byte, not two.
    bad = EngWriteDotCurveTable(t);
    bad[14] = 2;
    EXPECT_EQ(CcReadDropWeightCurves(bad, *curves), 1);
}

// The curve of key 13 is copied under key 0, so four channels make five curves. Stored 138 keeps
// the curves off the identity, so a default curve under key 0 would not match.
TEST(DropWeight, BlackKeyedThirteenServesKeyZero)
{
    HeadLayoutSpec layout = Layout();
    layout.channelSets[0].channels[3][0] = 13;
    DataSet data = DropSet();
    data[kHeadLayoutChunk] = CcWriteHeadLayoutTable(layout);
    data[950] = FlatWeights(138, {1, 2, 3, 13});
    const std::vector<uint8_t> ranks = Ranks(std::vector<uint8_t>(12, 50));
    Params p;
    p.Option(eng_option::kLinearisationParams, ranks.data());
    Session s;
    RunSetUp(s, p, data);
    ASSERT_EQ(s.status, 0);
    const CurveSet& c = *s.d().curveSet;
    ASSERT_EQ(c.count, 5);
    EXPECT_EQ(c.keys[3], 13);
    EXPECT_EQ(c.keys[4], 0);
    EXPECT_TRUE(std::equal(std::begin(c.curves[3]), std::end(c.curves[3]), c.curves[4]));
}

TEST(DropWeight, HeadLayoutRecords)
{
    HeadLayout out;
    // 0x21 differs from the accepted 0x20 in the low digit alone, and a head of one row has no row
    // 1.
    const std::vector<uint8_t> good = CcWriteHeadLayoutTable(Layout(0x21));
    EXPECT_EQ(CcReadHeadLayoutTable(good, 1, "", "FINE", out), kLayoutBadRecord) << "row 1 of a one-row head";
    ASSERT_EQ(CcReadHeadLayoutTable(CcWriteHeadLayoutTable(Layout(0x20)), 1, "", "FINE", out), 0);
    EXPECT_EQ(out.referenceSize, 2);
    EXPECT_EQ(out.channelKeys[3], 0);
    std::vector<uint8_t> tag = good;
    tag[0] = 'X';
    EXPECT_EQ(CcReadHeadLayoutTable(tag, 1, "", "FINE", out), kLayoutBadTag);
    HeadLayoutSpec far = Layout();
    far.channelSets[0].channels[0][1] = 4;  // head position beyond the four heads
    EXPECT_EQ(CcReadHeadLayoutTable(CcWriteHeadLayoutTable(far), 1, "", "FINE", out), kLayoutBadRecord);
    std::vector<uint8_t> cut = CcWriteHeadLayoutTable(Layout());
    cut.resize(cut.size() - 2);
    EXPECT_NE(CcReadHeadLayoutTable(cut, 1, "", "FINE", out), 0);
    // A name on the channel record applies only to that ink set.
    HeadLayoutSpec named = Layout();
    named.channelSets[0].name = "PHOTO";
    ASSERT_EQ(CcReadHeadLayoutTable(CcWriteHeadLayoutTable(named), 1, "MATTE", "FINE", out), 0);
    // An ink set name that matches no record is not an error: the read answers 0 and leaves no
    // weights per channel.
    EXPECT_EQ(out.weightsPerChannel, 0);
}

}  // namespace
