/*
 * Runs the colour set-up over small in-memory sets of chunks and checks how printer head IDs that
 * differ from the reference IDs change the output LUT. Most tests follow the whole path: a Params
 * option carries the printer's IDs, RunSetUp fetches chunks from a DataSet, and the Session then
 * shows the status, the order of chunk requests and the LUT values. The others use Reader, which
 * calls CcReadHeadIdReference directly and looks at the context it fills. The rank curves are
 * built so that an output value tells which curve was applied.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "colour_setup_fixtures.h"
#include "engine/compensation.h"
#include "engine/dot_tables.h"
#include "engine/engine_status.h"
#include "engine/head_id_compensation.h"

namespace {

using namespace colour_fixtures;
using eng_status::kBadData;

// Rank curve r maps every level to 10 r, so a node's value names its rank.
std::vector<uint8_t> FlatRankCurves(int count = 40)
{
    // Values stop at 255 from rank 26 on (10 x 26 = 260), so only ranks 0 to 25 can be told apart.
    // The tests here stay at 20 or below.
    std::vector<std::vector<uint8_t>> curves;
    for (int r = 0; r < count; ++r) curves.emplace_back(256, static_cast<uint8_t>(std::min(255, 10 * r)));
    return CcWriteRankCurves(curves);
}

// The same IDs are repeated for every group. The key picks the entry of the ink map, so the
// default 7 has to agree with the 7 in HeadIdSet.
std::vector<uint8_t> Ids(std::vector<uint8_t> ids, uint8_t key = 7, int groups = 1)
{
    std::vector<PrinterIdGroupSpec> g;
    for (int i = 0; i < groups; ++i) g.push_back({key, ids});
    return CcWritePrinterIds(g);
}

// The keys of the set are chunk numbers. Chunk 0 holds the print-mode table, which names the LUT
// chunk 120 and the curve chunk 950, so those numbers must change together. The version decides
// how the curves are found: 510 reads 950 directly, while 400 goes through a second table.
DataSet HeadIdSet(std::vector<uint8_t> reference, int32_t version = 510)
{
    return {{0, Text(CcWritePrintModeTable(Modes(120, 950, version)))},
            {120, CcWriteLutTagged(RgbLut(150))},
            {kInkMapChunk, CcWriteInkMap({{7, {0, 1, 2, 3}}})},
            {kHeadIdReferenceChunk, std::move(reference)},
            {950, FlatRankCurves()}};
}

// Channel values of the first grid node that is not the white corner.
std::vector<int> Channels(Session& s, size_t node = 0)
{
    const TableDescriptor& d = s.d();
    // Two pointers select the range constructor of the vector, giving four bytes widened to int.
    // The stride of 4 ties this helper to LUTs with four output channels.
    return {d.lut + node * 4, d.lut + node * 4 + 4};
}

TEST(HeadIdCompensation, RawReferenceRanksEachChannel)
{
    // Raw record without kind byte (first byte 45): kind 1 defaults step 2,
    // no-correction range 3, lowest 30, ranks 0 to 20. A difference of 0
    // is rank (0 - 30 + 50) / 2 = 10; of +10, 15; of -30, 0; of +60, 40
    // clamped to 20.
    const struct {
        std::vector<uint8_t> printer;
        std::vector<int> values;  // 10 x rank per channel
    } cases[] = {
        {{45, 45, 45, 55}, {100, 100, 100, 150}},
        {{15, 105, 45, 45}, {0, 200, 100, 100}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> ids = Ids(c.printer);
        Params p;
        // Option is handed a bare pointer, so the record sits in a named vector that lives until
        // RunSetUp is done.
        p.Option(eng_option::kPrinterId, ids.data());
        Session s;
        RunSetUp(s, p, HeadIdSet(CcWriteRawHeadIdReference(-1, {45, 45, 45, 45})));
        ASSERT_EQ(s.status, 0);
        // The list is compared in full, so a chunk fetched twice, too early or without need fails
        // the test.
        EXPECT_EQ(s.requests, (std::vector<int32_t>{0, 120, kInkMapChunk, kHeadIdReferenceChunk, 950}));
        EXPECT_EQ(Channels(s), c.values);
        // The curves are flat, so a node's own value before compensation has no influence and a
        // far node must show the same four values.
        EXPECT_EQ(Channels(s, 26), c.values) << "every node";
    }
}

// The three cases stop at different depths, which the request lists show. Without a printer record
// neither the ink map nor the reference is fetched; with unequal counts the curves are not
// fetched; within the range everything is fetched but the LUT is left alone. All three count as
// success, not as an error.
TEST(HeadIdCompensation, NothingToCompensate)
{
    // The differences are +1, 0, -2 and +2. The range is judged for the printer as a whole: in the
    // test above, channels with difference 0 still go through curve 10 because another channel is
    // off.
    const std::vector<uint8_t> close = Ids({46, 45, 43, 47});  // all within the range of 3
    const std::vector<uint8_t> fewer = Ids({45, 45, 45});      // 3 IDs against a reference of 4
    const struct {
        const char* what;
        const uint8_t* record;
        std::vector<int32_t> requests;
    } cases[] = {
        {"no printer record", nullptr, {0, 120}},
        {"within the no-correction range", close.data(), {0, 120, kInkMapChunk, kHeadIdReferenceChunk, 950}},
        {"counts differ", fewer.data(), {0, 120, kInkMapChunk, kHeadIdReferenceChunk}},
    };
    const std::vector<uint8_t> nodes = RgbGrid().nodes;
    for (const auto& c : cases) {
        Params p;
        // For the first case the option is left out altogether instead of being set to null.
        if (c.record) p.Option(eng_option::kPrinterId, c.record);
        Session s;
        RunSetUp(s, p, HeadIdSet(CcWriteRawHeadIdReference(-1, {45, 45, 45, 45})));
        ASSERT_EQ(s.status, 0) << c.what;
        EXPECT_EQ(s.requests, c.requests) << c.what;
        // Had compensation run, the flat curves would have put 100 or a nearby multiple of 10 in
        // the channels, so unchanged nodes prove that it was skipped.
        EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), s.d().lut)) << c.what;
    }
}

TEST(HeadIdCompensation, InkMapSendsPositionsToChannels)
{
    // Position 3 (the only one off) feeds channel 0.
    const std::vector<uint8_t> ids = Ids({45, 45, 45, 55});
    DataSet data = HeadIdSet(CcWriteRawHeadIdReference(-1, {45, 45, 45, 45}));
    // The entry for key 3 is a decoy that names channel 0 throughout. The printer's key is 7, so
    // the second entry must be taken: the ID 55 is 10 above 45, rank 15, and 150 appears in
    // channel 0.
    data[kInkMapChunk] = CcWriteInkMap({{3, {0, 0, 0, 0}}, {7, {3, 1, 2, 0}}});
    Params p;
    p.Option(eng_option::kPrinterId, ids.data());
    Session s;
    RunSetUp(s, p, data);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(Channels(s), (std::vector<int>{150, 100, 100, 100}));
    // Malformed maps: a channel beyond the printer's IDs, no end byte.
    for (const auto& map : {CcWriteInkMap({{7, {0, 1, 2, 4}}}), std::vector<uint8_t>{7, 0, 1}}) {
        // Just the map is replaced, so the bad status comes from it. With four IDs the valid
        // numbers are 0 to 3.
        data[kInkMapChunk] = map;
        Session bad;
        RunSetUp(bad, p, data);
        EXPECT_EQ(bad.status, kBadData);
    }
}

// Holds what the reference reader needs without a full set-up. The context points at the
// descriptor inside this object, so a Reader must stay where it was built; moving it would leave
// that pointer behind.
struct Reader {
    std::unique_ptr<LutColorEngine> engine = std::make_unique<LutColorEngine>();
    TableDescriptor descriptor{};
    std::unique_ptr<HeadIdContext> ctx = std::make_unique<HeadIdContext>();
    explicit Reader(uint32_t channels = 4, std::vector<uint8_t> printer = {40, 41, 42, 43})
    {
        // These four settings are what the ic_data cases match against: ink set 1, 720 x 360 and
        // the name CMYK. Changing them changes which conversions and mode rows apply.
        engine->engineParams.inkSetType = 1;
        engine->engineParams.resolutionX = 720;
        engine->engineParams.resolutionY = 360;
        std::strcpy(engine->inkSetName, "CMYK");
        descriptor.outputChannels = channels;
        ctx->engine = engine.get();
        ctx->descriptor = &descriptor;
        // Every byte becomes 0xff, the pattern of -1 in a signed element. The conversions below
        // also write -1 for a position that has no partner.
        std::memset(ctx->mergePairs, 255, sizeof(ctx->mergePairs));
        // Two equal groups are written so that a mode row naming row 2 finds a printer group for
        // it.
        const std::vector<uint8_t> rec = Ids(printer, 7, 2);
        // An ASSERT macro returns from the function and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_EQ(CcParsePrinterIds(rec.data(), ctx->printerIds, ctx->printerKey), 0);
    }
    int Read(const std::string& text)
    {
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        return CcReadHeadIdReference(*ctx, bytes);
    }
};

TEST(HeadIdCompensation, RawReferenceForms)
{
    Reader r;
    ASSERT_EQ(CcReadHeadIdReference(*r.ctx, CcWriteRawHeadIdReference(-1, {45, 46, 47, 48})), 0);
    EXPECT_EQ(r.ctx->referenceIds.ids[0][0], 45);
    EXPECT_EQ(r.ctx->rankKind, 1);
    EXPECT_EQ(r.ctx->rankParams.step, 2);
    EXPECT_EQ(r.ctx->rankParams.lowest, 30);
    EXPECT_EQ(r.ctx->rankParams.upper, 20);
    // The same context is read again, so the second record must replace the limits of the first.
    // Its leading kind byte 2 selects lowest 32 and upper 36 and must not be taken for an ID,
    // which is why the first ID is still 45.
    ASSERT_EQ(CcReadHeadIdReference(*r.ctx, CcWriteRawHeadIdReference(2, {45, 46, 47, 48})), 0);
    EXPECT_EQ(r.ctx->rankParams.lowest, 32);
    EXPECT_EQ(r.ctx->rankParams.upper, 36);
    EXPECT_EQ(r.ctx->referenceIds.ids[0][0], 45);
    // Eight output channels take seven IDs; a record shorter than that is malformed.
    Reader eight(8);
    ASSERT_EQ(CcReadHeadIdReference(*eight.ctx, CcWriteRawHeadIdReference(1, {1, 2, 3, 4, 5, 6, 7})), 0);
    EXPECT_EQ(eight.ctx->referenceIds.count, 7);
    EXPECT_EQ(CcReadHeadIdReference(*eight.ctx, CcWriteRawHeadIdReference(1, {1, 2, 3})), kBadData);
}

// The smallest layout that reads without error. Reference rows count from 1, so 'n' with 1 means
// the row of 50s and, with two rows, 3 is out of range.
IcDataSpec BasicIcData()
{
    IcDataSpec s;
    s.inkNum = 4;
    s.idRows = {{50, 50, 50, 50}, {40, 50, 60, 70}};
    IcDataSpec::ModeRow row;
    row.references = {{'n', 1}};
    s.modeRows = {row};
    return s;
}

TEST(HeadIdCompensation, IcDataElements)
{
    const struct {
        const char* what;
        // A plain function pointer, so the edits have to be lambdas without captures.
        void (*edit)(IcDataSpec&);
        int status;
    } cases[] = {
        {"basic", [](IcDataSpec&) {}, 0},
        {"version 10_1x", [](IcDataSpec& s) { s.version = "10_13"; }, kBadData},
        {"version 10_07", [](IcDataSpec& s) { s.version = "10_07"; }, 0},
        {"conversion of another ink set is skipped",
         [](IcDataSpec& s) {
             // The first has another ink set number and the second another name, so neither
             // applies to ink set 1 named CMYK.
             s.conversions = {{3, "", {{0, -1}}}, {1, "OTHER", {{0, -1}}}};
         },
         0},
        {"two matching conversions",
         [](IcDataSpec& s) {
             // An empty name fits any ink set name, so both lines apply to this engine, and a
             // second match is an error, not a tie won by the first.
             s.conversions = {{1, "", {{0, -1}}}, {1, "CMYK", {{1, -1}}}};
         },
         kBadData},
        {"merge position beyond the printer's IDs",
         [](IcDataSpec& s) {
             s.conversions = {{1, "", {{0, 4}}}};
         },
         kBadData},
        {"no mode row matches", [](IcDataSpec& s) { s.modeRows[0].hRes = "360"; }, kBadData},
        {"reference row beyond the ID rows",
         [](IcDataSpec& s) {
             s.modeRows[0].references = {{'n', 3}};
         },
         kBadData},
        {"step 0", [](IcDataSpec& s) { s.defaults.step = 0; }, kBadData},
    };
    for (const auto& c : cases) {
        IcDataSpec layout = BasicIcData();
        c.edit(layout);
        // A new Reader for each case keeps values from an earlier layout out of the next one.
        Reader r;
        EXPECT_EQ(r.Read(CcWriteIcData(layout)), c.status) << c.what;
    }
    // Unknown elements and broken syntax.
    for (const char* text : {"zzzz<ic_data><ink_num=4><colour=1></ic_data>", "zzzz<ic_data><ink_num=4>",
                             "zzzx<ic_data></ic_data>", "zzzz<ic_data><ink_num=12345678901></ic_data>"}) {
        // The texts fail, in order, for an element that is not known, a missing end element, a
        // wrong first word and a number of eleven digits.
        Reader r;
        EXPECT_EQ(r.Read(text), kBadData) << text;
    }
}

TEST(HeadIdCompensation, IcDataReferencesAndMerge)
{
    IcDataSpec layout = BasicIcData();
    // Row 2 of the data shifted to a mean of 50 ('a'), printer group 2 the same.
    layout.modeRows = {{"*", "*", "single", {{'a', 2}}, {}}};
    // Each pair lists the positions merged into one ink, -1 meaning no partner, so four IDs become
    // three.
    layout.conversions = {{1, "CMYK", {{0, 1}, {2, -1}, {3, -1}}}};
    Reader r(4, {40, 42, 44, 46});
    // The reference offset is -18 / 4, which truncates toward zero to -4; rounding down would give
    // -5. The shifted reference is 36, 46, 56, 66 and the shifted printer row is 47, 49, 51, 53.
    ASSERT_EQ(r.Read(CcWriteIcData(layout)), 0);
    // Reference row {40, 50, 60, 70}: sum 220, offset (2 + 200 - 220) / 4 = -4.
    // Printer {40, 42, 44, 46}: sum 172, offset (2 + 200 - 172) / 4 = 7.
    // Merged: ink 0 = (row[0] + row[1]) >> 1, then positions 2 and 3.
    EXPECT_EQ(r.ctx->referenceIds.count, 3);
    EXPECT_EQ(
        (std::vector<int>{r.ctx->referenceIds.ids[0][0], r.ctx->referenceIds.ids[0][1], r.ctx->referenceIds.ids[0][2]}),
        (std::vector<int>{(36 + 46) >> 1, 56, 66}));
    EXPECT_EQ(
        (std::vector<int>{r.ctx->measuredIds.ids[0][0], r.ctx->measuredIds.ids[0][1], r.ctx->measuredIds.ids[0][2]}),
        (std::vector<int>{(47 + 49) >> 1, 51, 53}));
    EXPECT_EQ(r.ctx->inkMap[0], 0);
    // 'm' rescales around 50: a = (sum - 50 n) / n.
    layout = BasicIcData();
    // The layout was rebuilt, so no conversion is left and the first ID below is a rescaled value,
    // not a merged one.
    layout.modeRows = {{"720", "*", "single", {{'m', 2}}, {}}};
    Reader m(4, {40, 42, 44, 46});
    ASSERT_EQ(m.Read(CcWriteIcData(layout)), 0);
    // Row {40, 50, 60, 70}: a = 5; 40 -> ((40 - 5 + 50) x 105 + 50) / 100 - 50 = 39.
    EXPECT_EQ(m.ctx->referenceIds.ids[0][0], 39);
    EXPECT_EQ(m.ctx->rankKind, 1);
}

TEST(HeadIdCompensation, OlderTablesFindTheCurvesThroughASecondPrintModeTable)
{
    // Version 400: the rank curves are the main LUT of the mode-0 row of the
    // print-mode table at mode base + 900.
    PrintModeTableSpec second = Modes(960, -1, 400);
    // The name is what makes this the mode-0 row that the lookup wants. Its main LUT number, 960,
    // then leads to the curves.
    second.rows[0].modeName = "M0";
    const std::vector<uint8_t> ids = Ids({45, 45, 45, 55});
    DataSet data = HeadIdSet(CcWriteRawHeadIdReference(-1, {45, 45, 45, 45}), 400);
    data[900] = Text(CcWritePrintModeTable(second));
    data[960] = FlatRankCurves();
    Params p;
    p.Option(eng_option::kPrinterId, ids.data());
    Session s;
    RunSetUp(s, p, data);
    ASSERT_EQ(s.status, 0);
    // Chunk 950 is still in the set but must not be requested for this version.
    EXPECT_EQ(s.requests, (std::vector<int32_t>{0, 120, kInkMapChunk, kHeadIdReferenceChunk, 900, 960}));
    EXPECT_EQ(Channels(s), (std::vector<int>{100, 100, 100, 150}));
}

TEST(HeadIdCompensation, DualRanksFollowTheDotLevels)
{
    // Three equal reference rows and printer groups: every level's weighted
    // mean is the ID itself, so each channel takes one rank throughout.
    IcDataSpec layout = BasicIcData();
    layout.idRows = {{45, 45, 45, 45}, {45, 45, 45, 45}, {45, 45, 45, 45}};
    layout.modeRows = {{"*", "*", "dual", {{'n', 1}, {'n', 2}, {'n', 3}}, {}}};
    const std::string text = CcWriteIcData(layout);
    DataSet data = HeadIdSet({text.begin(), text.end()});
    DotTableSingleSpec dots;
    dots.values.levels = 512;
    // 512 levels with three columns; only the first column is nonzero and it grows with the level.
    for (int l = 0; l < 512; ++l) dots.values.rows.push_back({static_cast<uint16_t>(l), 0, 0});
    dots.weights = {1, 2, 3};
    data[801] = EngWriteDotTableSingle(dots);
    // One printer group for each of the three references of the dual row.
    const std::vector<uint8_t> ids = Ids({45, 45, 45, 55}, 7, 3);
    Params p;
    p.Option(eng_option::kPrinterId, ids.data());
    Session s;
    RunSetUp(s, p, data);
    ASSERT_EQ(s.status, 0);
    // The dot table 801 is fetched before the curves, since the ranks depend on it.
    EXPECT_EQ(s.requests, (std::vector<int32_t>{0, 120, kInkMapChunk, kHeadIdReferenceChunk, 801, 950}));
    EXPECT_EQ(Channels(s, 13), (std::vector<int>{100, 100, 100, 150}));
    // Older tables have no ranked dot tables.
    Session old;
    // The lambda is called at once and changes a copy, so the version is the single difference
    // from the run that succeeded.
    RunSetUp(old, p, [&] {
        DataSet d = data;
        d[0] = Text(CcWritePrintModeTable(Modes(120, 950, 400)));
        return d;
    }());
    EXPECT_EQ(old.status, kBadData);
}

TEST(HeadIdCompensation, CurveRecordFollowsTheChannelCurves)
{
    TaggedLutSpec lut = RgbLut(150);
    CurveRecordSpec egry;
    egry.channels = 4;
    egry.nodeLevels = {0, 255};
    egry.baseCode = 12;  // four fraction bits
    // Eight values, four channels by two nodes, in units of 1/16 level: 24 is level 1.5, 0x0ff0 is
    // 255 and 0x0800 is 128.
    egry.values = {0, 16, 24, 0x0ff0, 0x0800, 0x0808, 0, 0};
    lut.egry = egry;
    lut.encd = std::array<uint8_t, 4>{255, 0, 0, 0};
    const std::vector<uint8_t> ids = Ids({45, 45, 45, 55});
    std::vector<std::vector<uint8_t>> ramps;  // curve r: level i -> min(255, i + r)
    // Ranks run from 0 to 20, so 21 curves cover them. Sloping curves are needed here because flat
    // ones would hide the interpolation between levels.
    for (int r = 0; r < 21; ++r) {
        std::vector<uint8_t> c(256);
        for (int i = 0; i < 256; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(255, i + r));
        ramps.push_back(c);
    }
    for (uint8_t baseCode : {uint8_t{12}, uint8_t{7}}) {
        egry.baseCode = baseCode;
        // The spec holds the record assigned before the loop, so the new base code has to be
        // assigned again.
        lut.egry = egry;
        DataSet data = HeadIdSet(CcWriteRawHeadIdReference(-1, {45, 45, 45, 45}));
        data[120] = CcWriteLutTagged(lut);
        data[950] = CcWriteRankCurves(ramps);
        Params p;
        p.cp.colorMode = 2;  // keeps the curve record through the RGB pass
        p.Option(eng_option::kPrinterId, ids.data());
        Session s;
        RunSetUp(s, p, data);
        if (baseCode == 7) {
            EXPECT_EQ(s.status, kBadData) << "fewer than no fraction bits";
            // The values are looked at only after a successful run.
            continue;
        }
        ASSERT_EQ(s.status, 0);
        const uint16_t* v = s.d().curveRecord->values;
        // Channels 0-2 take curve 10 (+10 levels), channel 3 curve 15.
        EXPECT_EQ(v[0], 10 << 4);            // 0 -> curve[0] << 4
        EXPECT_EQ(v[1], 11 << 4);            // 16 = level 1
        // The result is 184, which is 11.5 x 16: level 1.5 moved up by 10.
        EXPECT_EQ(v[2], 8 * 1 + (11 << 4));  // level 1 and a half: f (c[2] - c[1]) + c[1] << 4
        // The curve itself stops at 255, so 255 + 10 does not overflow.
        EXPECT_EQ(v[3], 255 << 4);           // level 255
        EXPECT_EQ(v[4], (128 + 10) << 4);
        EXPECT_EQ(v[7], 15 << 4);
    }
}

}  // namespace
