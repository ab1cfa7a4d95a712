// Create, set-up steps and chunk readers of the monochrome halftone engine.
#include <gtest/gtest.h>

#include "engine/engine_status.h"
#include "tests/mono/mono_halftone_fixture.h"

namespace {

using namespace monohalftone;

// Each refused row changes one thing against the usable row, so its status belongs to that change
// alone. Two codes are told apart: 512 and 768, the latter for a second converter and for 1440 x
// 1080.
TEST(MonoHalftoneCreate, RefusesBadConvertersAndFormats)
{
    struct Case {
        const char* name;
        int32_t resX, resY, dotBits, layout, inkSet;
        bool nullFirst, second;
        int expected;
    } cases[] = {
        {"usable", 720, 720, 2, 1, 9, false, false, 0},
        {"null converter", 720, 720, 2, 1, 9, true, false, 512},
        {"second converter", 720, 720, 2, 1, 9, false, true, 768},
        {"pixel layout 0", 720, 720, 2, 0, 9, false, false, 512},
        {"ink set 8", 720, 720, 2, 1, 8, false, false, 512},
        {"three dot bits", 720, 720, 3, 1, 9, false, false, 512},
        {"1440 x 1080", 1440, 1080, 2, 1, 9, false, false, 768},
    };
    for (const Case& c : cases) {
        auto descriptor = MakeDescriptor();
        EngineParams p = MakeParams(c.resX, c.resY, c.dotBits, 1, 64);
        p.pixelLayout = c.layout;
        p.inkSetType = c.inkSet;
        int32_t first = 0;
        // Starts non-null so that a refused create has to clear it for the check below to hold.
        void* engine = reinterpret_cast<void*>(1);
        const int status = MonoHalftoneCreate(
            &p, {c.nullFirst ? nullptr : descriptor.get(), c.second ? descriptor.get() : nullptr}, 0, &first, &engine);
        EXPECT_EQ(status, c.expected) << c.name;
        if (status == 0) {
            // On success the create call already names the first chunk the caller has to supply;
            // the later ids come from the init steps.
            EXPECT_EQ(first, kSmbId) << c.name;
            EXPECT_EQ(MonoHalftoneDispose(engine), 0);
        } else {
            EXPECT_EQ(engine, nullptr) << c.name;
        }
    }
}

// The dot table step picks the matrix id from the ratio of the two resolutions: 1:1 gives 701, 2:1
// gives 702, 4:1 gives 703 and 1:2 gives 704. A next id of -1 means that no further chunk is
// wanted.
TEST(MonoHalftoneSetup, AsksForTheMatrixOfItsRatio)
{
    struct Case {
        int32_t resX, resY;
        int32_t matrix;
    } cases[] = {{720, 720, 701}, {1440, 720, 702}, {2880, 720, 703}, {720, 1440, 704}};
    for (const Case& c : cases) {
        Stand s(MakeParams(c.resX, c.resY, 2, 1, 64));
        ASSERT_EQ(s.Create(), 0);
        int32_t next = 0;
        ASSERT_EQ(MonoHalftoneInitStep(s.engine, DotTableChunk(TwoBitDotValues()), &next), 0);
        EXPECT_EQ(next, c.matrix) << c.resX << " x " << c.resY;
        // Without head ranks the matrix step completes the set-up.
        ASSERT_EQ(MonoHalftoneInitStep(s.engine, MatrixChunk(), &next), 0);
        EXPECT_EQ(next, -1);
    }
}

// The factor 4 is applied before any rounding. At x 2 the interpolated value is 118.5, and 4 x
// 118.5 = 474; cutting it to 118 first would give 472.
TEST(MonoHalftoneSetup, DiffusionThresholdsOfEqualResolutions)
{
    Stand s(MakeParams(720, 720, 2, 1, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
    // 4 x the breakpoint values 89 (x 0), 254 (x 12), 170 (x 13), 642 (x 255).
    EXPECT_EQ(s.E().diffusionThresholds[0], 356);
    EXPECT_EQ(s.E().diffusionThresholds[12], 1016);
    EXPECT_EQ(s.E().diffusionThresholds[13], 680);
    EXPECT_EQ(s.E().diffusionThresholds[255], 2568);
    // Halfway between x 1 (89) and x 3 (148): 4 x 118.5 = 474.
    EXPECT_EQ(s.E().diffusionThresholds[2], 474);
}

TEST(MonoHalftoneSetup, ErrorRowAndBlockRowSizes)
{
    // Widths 4 and 5 share 68 cells because the remainder is taken off: 5 + 64 - (65 mod 4) = 68.
    // The block rows do not share a size: their last factor is 4 w + 4, so 20, 24 and 260 for the
    // three widths.
    struct Case {
        int32_t width;
        int32_t cells;  // n = w + 64 - ((w + 60) mod 4)
        int32_t blockBytes;
    } cases[] = {{4, 68, 1 + 3 + 8 * 20}, {5, 68, 1 + 3 + 8 * 24}, {64, 128, 9 + 3 + 8 * 260}};
    for (const Case& c : cases) {
        Stand s(MakeParams(720, 720, 2, 1, c.width));
        ASSERT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 0);
        const MonoHalftoneEngine& e = s.E();
        EXPECT_EQ(e.errorRows.size, 64 * c.cells) << c.width;
        EXPECT_EQ(e.slots[kMonoSlotBlockRows].size, c.blockBytes) << c.width;
        // Even and odd rows alternate in one block: the odd row starts one row length after its
        // even row, and the next even row one length after that.
        EXPECT_EQ(e.errorRows.rowOdd[0] - e.errorRows.rowEven[0], c.cells);
        EXPECT_EQ(e.errorRows.rowEven[1] - e.errorRows.rowEven[0], 2 * c.cells);
        // The first row starts 30 cells into the block, so indexes down to -30 from its start
        // still fall inside the allocation.
        EXPECT_EQ(e.errorRows.rowEven[0] - e.errorRows.base, 30);
    }
}

TEST(MonoHalftoneSetup, LevelsExpandBy128AndTheDarkestTakeTheLastLevel)
{
    // Small grows by 2 a level up to 510, medium by 4 a level from level 256 up to 1020, and large
    // is 2000 at level 511 only. The jump at the end shows whether the top levels interpolate or
    // hold the last row.
    DotTableValues v;
    for (int l = 0; l < kDotLevels; ++l)
        v.rows.push_back(
            {uint16_t(l < 256 ? 2 * l : 510), uint16_t(l >= 256 ? 4 * (l - 256) : 0), uint16_t(l == 511 ? 2000 : 0)});
    Stand s(MakeParams(720, 720, 2, 1, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(v)), 0);
    const MonoLevelTable& t = s.E().levelTables[4].tables[kDotTableInterior];
    // Level 128k is source level k; level 64 lies halfway between levels 0
    // and 1 (small 0 and 2): 2 + (2 * -64) / 128 = 1.
    EXPECT_EQ(t.level[128][0], 2);
    EXPECT_EQ(t.level[64][0], 1);
    EXPECT_EQ(t.level[128 * 300][0], 510 + 176);  // small 510 + medium 4 x 44
    // The entries are running sums from the large dots down: [2] is large, [1] medium plus large,
    // [0] all three. At source level 300 large is 0, so [1] is the medium 4 x 44 alone.
    EXPECT_EQ(t.level[128 * 300][1], 176);
    // Levels 65408 and above print as the last source level {510, 1020, 2000}.
    for (int level : {65407, 65408, 65534, 65535}) {
        EXPECT_EQ(t.level[level][2], level == 65407 ? 2000 - 2000 / 128 : 2000) << level;
    }
    // 510 + 1020 + 2000 = 3530, and without the small dots 3020.
    EXPECT_EQ(t.level[65534][0], 3530);
    EXPECT_EQ(t.level[65534][1], 3020);
}

// The limit applies to the running sums: 4000 + 4000 and 4000 + 4000 + 4000 are both cut to 4080,
// while the large dots' 4000 stays below it. All source rows are equal, so interpolation plays no
// part at level 1000.
TEST(MonoHalftoneSetup, AmountsAboveAFullDotAreClamped)
{
    DotTableValues v;
    for (int l = 0; l < kDotLevels; ++l) v.rows.push_back({4000, 4000, 4000});
    Stand s(MakeParams(720, 720, 2, 1, 64));
    ASSERT_EQ(s.Setup(DotTableChunk(v)), 0);
    const auto& level = s.E().levelTables[0].tables[kDotTableInterior].level[1000];
    EXPECT_EQ(level[0], 4080);
    EXPECT_EQ(level[1], 4080);
    EXPECT_EQ(level[2], 4000);
}

TEST(MonoHalftoneSetup, BoundedChunkReaders)
{
    const std::vector<uint8_t> dots = DotTableChunk(TwoBitDotValues());
    const std::vector<uint8_t> matrix = MatrixChunk();
    std::vector<uint8_t> noTag(40, 0);
    std::vector<uint8_t> big0123(40, 0);
    std::memcpy(big0123.data(), "0123", 4);
    EngWriteLE32(&big0123[4], 0x20003);
    // Differs from big0123 in the word at offset 4 only, which is enough to turn the answer from
    // 1022 into 768.
    std::vector<uint8_t> small0123 = big0123;
    EngWriteLE32(&small0123[4], 0x10002);
    // A complete chunk with all of its 16 x 16 = 256 values, so the refusal is due to its type and
    // not to its length.
    MatrixChunkSpec type1;
    type1.type = 1;
    type1.width = type1.height = 16;
    type1.values.assign(256, 7);
    auto otherType = dots;
    EngWriteLE32(&otherType[8], 5);
    struct Case {
        const char* name;
        std::vector<uint8_t> dotTable, matrix;
        int expected;
    } cases[] = {
        {"dot table cut short", std::vector<uint8_t>(dots.begin(), dots.begin() + dots.size() / 2), matrix, 768},
        {"dot table of type 5", otherType, matrix, 768},
        {"dot table of 8 bytes", std::vector<uint8_t>(dots.begin(), dots.begin() + 8), matrix, 768},
        {"matrix cut short", dots, std::vector<uint8_t>(matrix.begin(), matrix.end() - 2), 768},
        {"matrix without a tag", dots, noTag, 1023},
        {"0123 matrix too large", dots, big0123, 1022},
        {"0123 matrix", dots, small0123, 768},
        {"type 1 matrix", dots, HtWriteMatrixChunk(type1), 1023},
        {"matrix height 1", dots, MatrixChunk(64, 1), 768},
        {"matrix width 48", dots, MatrixChunk(48, 64), 768},
        {"matrix height 24", dots, MatrixChunk(64, 24), 768},
        {"empty matrix", dots, {}, 1023},
    };
    // One chunk of each pair is good, which ties the status to the other one. Dot table faults all
    // answer 768; matrix faults answer 768, 1022 or 1023, and an empty matrix counts the same as
    // one without a tag.
    for (const Case& c : cases) {
        Stand s(MakeParams(720, 720, 2, 1, 64));
        EXPECT_EQ(s.Setup(c.dotTable, c.matrix), c.expected) << c.name;
    }
}

// Zero needs its own refusal, since the row size formula w + 64 - ((w + 60) mod 4) still gives a
// plausible 64 cells for it.
TEST(MonoHalftoneSetup, NonPositiveLineWidthIsMalformed)
{
    for (int32_t width : {0, -8}) {
        Stand s(MakeParams(720, 720, 2, 1, width));
        EXPECT_EQ(s.Setup(DotTableChunk(TwoBitDotValues())), 768) << width;
    }
}

// Band calls are tried after each stage, including the failed ones, and must answer 512 until the
// last set-up step has succeeded.
TEST(MonoHalftoneSetup, BandCallsBeforeTheSetUpCompletes)
{
    Stand s(MakeParams(720, 720, 2, 1, 64));
    ASSERT_EQ(s.Create(), 0);
    Band band(64);
    EXPECT_EQ(band.Run(s.engine, 0), 512);
    int32_t next = 0;
    ASSERT_EQ(MonoHalftoneInitStep(s.engine, DotTableChunk(TwoBitDotValues()), &next), 0);
    EXPECT_EQ(band.Run(s.engine, 0), 512);
    // A failed matrix step leaves the set-up incomplete.
    EXPECT_NE(MonoHalftoneInitStep(s.engine, std::vector<uint8_t>(40, 0), &next), 0);
    EXPECT_EQ(band.Run(s.engine, 0), 512);
    // A failed matrix step cannot be repeated: the engine has moved on, so even a good matrix
    // chunk is now read as a head layout and refused.
    EXPECT_EQ(MonoHalftoneInitStep(s.engine, MatrixChunk(), &next), 768);  // state 2 wants the head layout
    EXPECT_EQ(band.Run(s.engine, 0), 512);
}

// ---------------------------------------------------------------------------
// Head layout and dot curves.

MonoHeadLayoutSpec EightInkLayout()
{
    MonoHeadLayoutSpec h;
    // The dims are positions, weaves and components. Their product, 8 x 1 x 3 = 24, has to equal
    // the number of ranks.
    h.dims[0] = 8;
    h.dims[1] = 1;
    h.dims[2] = 3;
    h.storageAxes[0] = 1;  // component fastest, then position, then weave
    h.storageAxes[1] = 2;
    h.storageAxes[2] = 0;
    MonoHeadLayoutSpec::InkOrder order;
    // The key has to match the ink set in use, here 9; an order with another key is passed over.
    order.key = 9;
    for (int k = 0; k < 8; ++k) order.pairs.push_back({uint8_t(kMonoPlaneInk[k]), uint8_t(k)});
    h.inkOrders.push_back(order);
    // Index 1 lies outside the single weave of dims[1], yet the layout is good: only the weave
    // whose name equals lacetName has its index checked.
    h.weaves.push_back({"other", 1});
    h.weaves.push_back({"lacetA", 0});
    return h;
}

// Value k is 100 + k, so an entry of the reindexed table tells which source value landed there.
// The name set here has to match a weave of the layout.
MonoRankSettings Ranks(int count)
{
    auto d = MakeDescriptor();
    MonoRankSettings r = d->ranks;
    std::strcpy(r.lacetName, "lacetA");
    r.rankCount = count;
    for (int k = 0; k < count; ++k) r.rankValues[k] = 100 + k;
    return r;
}

TEST(MonoHeadLayout, ReadsAndReindexesTheRanks)
{
    MonoRankSettings r = Ranks(24);
    ASSERT_EQ(MonoReadHeadLayoutTable(MonoWriteHeadLayoutTable(EightInkLayout()), r), 0);
    ASSERT_EQ(MonoReindexRanks(r), 0);
    // The index stored with "lacetA" counts, not its place in the list, where it is second.
    EXPECT_EQ(r.weaveIndex, 0);
    EXPECT_EQ(r.inkOrder[6], 7);
    // Value k: component k mod 3, position k / 3.
    EXPECT_EQ(r.rankTable[0][0][0], 100);
    EXPECT_EQ(r.rankTable[0][0][2], 102);
    EXPECT_EQ(r.rankTable[0][5][1], 100 + 16);
    EXPECT_EQ(r.rankTable[0][7][2], 123);
}

TEST(MonoHeadLayout, MalformedLayoutsAnswer768)
{
    // Two ways to spoil a good layout: "with" changes the spec before it is written, "patched"
    // overwrites one byte afterwards, for faults in the header and record framing.
    auto with = [](auto change) {
        MonoHeadLayoutSpec h = EightInkLayout();
        change(h);
        return MonoWriteHeadLayoutTable(h);
    };
    auto patched = [](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = MonoWriteHeadLayoutTable(EightInkLayout());
        bytes[at] = value;
        return bytes;
    };
    const std::vector<uint8_t> good = MonoWriteHeadLayoutTable(EightInkLayout());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int count;
        int expected;
    } cases[] = {
        {"good", good, 24, 0},
        {"dims 8 2 3 for 24 ranks", with([](MonoHeadLayoutSpec& h) { h.dims[1] = 2; }), 24, 768},
        {"dims 8 7 1", with([](MonoHeadLayoutSpec& h) {
             // The rank count of 56 equals 8 x 7 x 1, so the product check passes and the refusal
             // comes from the weave count itself. The rows with 17 positions and 0 components
             // adjust their counts for the same reason.
             h.dims[1] = 7;
             h.dims[2] = 1;
         }),
         56, 768},
        {"dims 17 1 1", with([](MonoHeadLayoutSpec& h) {
             h.dims[0] = 17;
             h.dims[2] = 1;
         }),
         17, 768},
        {"dims 8 1 0", with([](MonoHeadLayoutSpec& h) { h.dims[2] = 0; }), 0, 768},
        {"storage axis 3", with([](MonoHeadLayoutSpec& h) { h.storageAxes[0] = 3; }), 24, 768},
        {"storage axes repeated", with([](MonoHeadLayoutSpec& h) { h.storageAxes[0] = 2; }), 24, 768},
        {"curve axis 3", with([](MonoHeadLayoutSpec& h) { h.curveAxes[1] = 3; }), 24, 768},
        {"weave index 6", with([](MonoHeadLayoutSpec& h) { h.weaves[1].value = 6; }), 24, 768},
        {"weave index beyond dims", with([](MonoHeadLayoutSpec& h) { h.weaves[1].value = 1; }), 24, 768},
        {"weave index within dims", with([](MonoHeadLayoutSpec& h) {
             // The counterpart of the row above: index 1 is accepted once dims[1] is 2, with 8 x 2
             // x 3 = 48 ranks to match.
             h.weaves[1].value = 1;
             h.dims[1] = 2;
         }),
         48, 0},
        {"no matching weave", with([](MonoHeadLayoutSpec& h) { h.weaves[1].name = "lacetB"; }), 24, 768},
        {"position 16", with([](MonoHeadLayoutSpec& h) { h.inkOrders[0].pairs[0].second = 16; }), 24, 768},
        {"position set twice", with([](MonoHeadLayoutSpec& h) { h.inkOrders[0].pairs[1].second = 0; }), 24, 768},
        {"wrong tag", patched(1, 'X'), 24, 768},
        {"version 2", patched(8, 2), 24, 768},
        {"zero record length", patched(12, 0), 24, 768},
        {"record past the end", patched(12, 200), 24, 768},
        {"unknown record type", patched(14, 7), 24, 768},
        {"first dims byte 2", patched(15, 2), 24, 768},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30), 24, 768},
        {"too short for a header", std::vector<uint8_t>(good.begin(), good.begin() + 6), 24, 768},
    };
    for (const Case& c : cases) {
        MonoRankSettings r = Ranks(c.count);
        // Some faults show while reading and others only when the ranks are reindexed, so the
        // first non-zero status of the two is taken. Reindexing relies on what the reader filled
        // in and runs only after it succeeded.
        int status = MonoReadHeadLayoutTable(c.bytes, r);
        if (status == 0) status = MonoReindexRanks(r);
        EXPECT_EQ(status, c.expected) << c.name;
    }
}

// Another ink set's order is no error: the read succeeds and the entries keep -1, meaning not set.
TEST(MonoHeadLayout, InkOrderOfAnotherInkSetIsSkipped)
{
    MonoHeadLayoutSpec h = EightInkLayout();
    h.inkOrders[0].key = 4;
    MonoRankSettings r = Ranks(24);
    ASSERT_EQ(MonoReadHeadLayoutTable(MonoWriteHeadLayoutTable(h), r), 0);
    EXPECT_EQ(r.inkOrder[0], -1);
}

// Curves that leave the ink amounts as they are: a curve value of 128 weighs
// each size as its nominal weight (128 + 128 = 256 = 1 << 8).
std::vector<uint8_t> FlatCurves(uint16_t value)
{
    DotCurveTableSpec curves;
    curves.kind = 0;
    // One entry for each plane's ink, with the same value at all 256 points of every curve, so the
    // effect does not depend on the ink or the level.
    for (int ink : kMonoPlaneInk) {
        DotCurveTableSpec::Entry entry;
        entry.key = uint16_t(ink);
        for (auto& curve : entry.curves) curve.assign(256, value);
        curves.entries.push_back(entry);
    }
    return EngWriteDotCurveTable(curves);
}

TEST(MonoHeadLayout, RanksRebuildTheInteriorTablesThroughTheCurves)
{
    for (const uint16_t curveValue : {uint16_t(128), uint16_t(64)}) {
        Stand s(MakeParams(720, 720, 2, 1, 64));
        MonoRankSettings& r = s.descriptor->ranks;
        std::strcpy(r.lacetName, "lacetA");
        // With the flag set, the matrix step asks for 991 instead of ending the set-up with -1;
        // the dot curves then form the last step.
        r.rankFlag = 1;
        r.rankCount = 24;
        for (int k = 0; k < 24; ++k) r.rankValues[k] = 10 * k;
        ASSERT_EQ(s.Create(), 0);
        int32_t next = 0;
        ASSERT_EQ(MonoHalftoneInitStep(s.engine, PerInkDotTableChunk(), &next), 0);
        ASSERT_EQ(MonoHalftoneInitStep(s.engine, MatrixChunk(), &next), 0);
        ASSERT_EQ(next, 991);
        ASSERT_EQ(MonoHalftoneInitStep(s.engine, MonoWriteHeadLayoutTable(EightInkLayout()), &next), 0);
        ASSERT_EQ(next, kInkId);
        // A copy, not a reference: the curve step rebuilds this table in place, and a reference
        // would compare the new table with itself.
        const MonoLevelTable before = s.E().levelTables[4].tables[kDotTableInterior];
        ASSERT_EQ(MonoHalftoneInitStep(s.engine, FlatCurves(curveValue), &next), 0);
        EXPECT_EQ(next, -1);
        const MonoLevelTable& after = s.E().levelTables[4].tables[kDotTableInterior];
        // A multiple of 128 falls exactly on source level 100, so no interpolation blurs the
        // comparison.
        const int mid = 128 * 100;
        if (curveValue == 128) {
            EXPECT_EQ(after.level[mid][0], before.level[mid][0]);
        } else {
            // A curve value of 64 asks for (64 + 128) / 256 of each level's
            // weight, which a lighter source level gives.
            EXPECT_LT(after.level[mid][0], before.level[mid][0]);
            // Rules out a table that the rebuild merely left empty, which would also pass the
            // check for less ink.
            EXPECT_GT(after.level[mid][0], 0);
        }
        Band band(64);
        EXPECT_EQ(band.Run(s.engine, 0), 0);
    }
}

}  // namespace

namespace {

using namespace monohalftone;

// A caller that goes on after a failed head layout step meets a refusal,
// not the rank table out of its bounds.
TEST(MonoHeadLayout, CurvesAfterAFailedLayoutAreRefused)
{
    Stand s(MakeParams(720, 720, 2, 1, 64));
    MonoRankSettings& r = s.descriptor->ranks;
    std::strcpy(r.lacetName, "lacetA");
    r.rankFlag = 1;
    r.rankCount = 24;
    ASSERT_EQ(s.Create(), 0);
    int32_t next = 0;
    ASSERT_EQ(MonoHalftoneInitStep(s.engine, PerInkDotTableChunk(), &next), 0);
    ASSERT_EQ(MonoHalftoneInitStep(s.engine, MatrixChunk(), &next), 0);
    MonoHeadLayoutSpec h;
    // 200 positions exceed the limit, which already refuses 17, and their product does not match
    // the 24 ranks.
    h.dims[0] = 200;
    h.dims[1] = 1;
    h.dims[2] = 1;
    h.weaves.push_back({"lacetA", 0});
    EXPECT_EQ(MonoHalftoneInitStep(s.engine, MonoWriteHeadLayoutTable(h), &next), 768);
    DotCurveTableSpec curves;
    curves.entries.push_back({});
    curves.entries[0].curves[0].assign(256, 128);
    // The failed layout step left no usable rank table, so the curve step has to answer 768 before
    // it looks anything up there. The band call below then still finds the set-up incomplete.
    EXPECT_EQ(MonoHalftoneInitStep(s.engine, EngWriteDotCurveTable(curves), &next), 768);
    Band band(64);
    EXPECT_EQ(band.Run(s.engine, 0), 512);
}

}  // namespace
