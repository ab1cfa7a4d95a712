// Dot-table readers, row curves and the level table of the row
// error-diffusion engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "screening/row_dot_tables.h"
#include "test_row_fixtures.h"

namespace {

using rowtest::GreyParams;

// Takes the parameters by value so that a test can pass a temporary and HtRowCreate still gets an
// address to read. The const_cast is needed because the converter pair holds a non-const pointer.
// Ownership of the new engine passes to the returned EnginePtr.
rowtest::EnginePtr Created(const rowtest::GreyTable& table, EngineParams p = GreyParams())
{
    RowDiffusionEngine* raw = nullptr;
    int32_t request = 0;
    // A check that returns on failure (ASSERT) can't be used in a function with a return value, so
    // a failed creation is only recorded here. The pointer that goes back may then be null.
    EXPECT_EQ(
        HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0, &request, &raw),
        0);
    return rowtest::EnginePtr(raw);
}

// The table is built on the first call and lives until the program ends, so an engine created from
// it can't outlast it. Tests that must change the descriptor build a table of their own instead.
const rowtest::GreyTable& PlainTable()
{
    static const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    return table;
}

// 257 is 65535 / 255, so byte 255 lands exactly on 65535. Level 100 has the bytes 100, 50 and 3,
// which become 25700, 12850 and 771. The three columns use different rules, so swapped columns
// would show up.
TEST(RowDotTable, BareTableIsScaledBy257)
{
    std::vector<std::array<uint8_t, 3>> rows(256);
    for (int k = 0; k < 256; ++k)
        rows[size_t(k)] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k / 2), static_cast<uint8_t>(k == 0 ? 0 : 3)};
    const std::vector<uint8_t> chunk = rowtest::BareTable(rows);
    EXPECT_EQ(HtRowDotTableType(chunk), -1);
    rowtest::EnginePtr engine = Created(PlainTable());
    ASSERT_EQ(HtRowReadDotTable12(*engine, chunk), 0);
    EXPECT_EQ(engine->dotMode, 1);
    for (int k : {0, 1, 100, 255}) {
        EXPECT_EQ(engine->dotTable1[k][0], k * 257);
        EXPECT_EQ(engine->dotTable1[k][1], (k / 2) * 257);
        EXPECT_EQ(engine->dotTable1[k][2], k == 0 ? 0 : 3 * 257);
    }
}

// Each column tells which source row was read: the first rises by step, the second is the row
// index and the third falls from 65535. The first column is cast to 16 bits, so step must stay at
// 128 or below; 511 x 128 = 65408 still fits, while 511 x 129 would wrap.
DotTableValues Values512(uint16_t step)
{
    DotTableValues v;
    v.levels = 512;
    for (int i = 0; i < 512; ++i)
        v.rows.push_back({static_cast<uint16_t>(i * step), static_cast<uint16_t>(i), static_cast<uint16_t>(65535 - i)});
    return v;
}

// With the scale flag set, the 16-bit values arrive unscaled, and level k takes source row 2k.
// Level 255 therefore reads row 510 and gets 51000, 510 and 65025. Compare the per-ink test, where
// the flag is left alone and the same number of extra bits leads to scaling.
TEST(RowDotTable, FullScale512LevelTableIsHalvedToEvenLevels)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.bits = 16;
    layout.extraBits = 8;
    layout.scaleFlag = 1;
    layout.values = Values512(100);
    rowtest::EnginePtr engine = Created(PlainTable(), GreyParams(2));
    ASSERT_EQ(HtRowReadDotTable12(*engine, EngWriteDotTableSingle(layout)), 0);
    for (int k : {0, 1, 128, 255}) {
        EXPECT_EQ(engine->dotTable1[k][0], 2 * k * 100) << k;
        EXPECT_EQ(engine->dotTable1[k][1], 2 * k) << k;
        EXPECT_EQ(engine->dotTable1[k][2], 65535 - 2 * k) << k;
    }
}

// The same chunk is read by a 1-bit and a 2-bit engine. The 1-bit engine moves the third source
// column into its first column and zeroes the other two, while the 2-bit engine keeps the columns
// where they are.
TEST(RowDotTable, OneBitDotsTakeOnlyTheThirdColumn)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.bits = 16;
    layout.extraBits = 4;
    layout.values.levels = 256;
    for (int i = 0; i < 256; ++i) layout.values.rows.push_back({1000, 2000, static_cast<uint16_t>(i * 16)});
    const std::vector<uint8_t> chunk = EngWriteDotTableSingle(layout);
    rowtest::EnginePtr oneBit = Created(PlainTable(), GreyParams(1));
    ASSERT_EQ(HtRowReadDotTable12(*oneBit, chunk), 0);
    rowtest::EnginePtr twoBit = Created(PlainTable(), GreyParams(2));
    ASSERT_EQ(HtRowReadDotTable12(*twoBit, chunk), 0);
    // Only the third column varies with the level. Level 200 holds 3200, and 3200 x 65535 / 4080 =
    // 51400. The constant 1000 shows the truncation: 16062.5 becomes 16062.
    for (int k : {0, 1, 200, 255}) {
        // 4080 is full scale: v x 65535 / 4080, truncated.
        const int32_t third = static_cast<int32_t>(int64_t{k} * 16 * 65535 / 4080);
        EXPECT_EQ(oneBit->dotTable1[k][0], third) << k;
        EXPECT_EQ(oneBit->dotTable1[k][1], 0);
        EXPECT_EQ(oneBit->dotTable1[k][2], 0);
        EXPECT_EQ(twoBit->dotTable1[k][0], 1000 * 65535 / 4080);
        EXPECT_EQ(twoBit->dotTable1[k][2], third);
    }
}

// A type-2 chunk written by hand: 1- or 2-byte first table of 256 levels,
// then the second table of the given kind.
std::vector<uint8_t> TypeTwo(int firstBytes, int secondBytes, int kind, uint16_t secondFirst, uint16_t secondThird)
{
    // Kinds 1 to 3 store that many values per level. Any other kind falls back to one value, so a
    // chunk with a bad kind still has a body and differs from a good one mainly in its header.
    const int perLevel = kind >= 1 && kind <= 3 ? kind : 1;
    // The fill gives the first table its content, and the first 32 bytes are then cleared for the
    // header. A 1-byte value is 0x10 and a 2-byte value is 0x1010, which equals 0x10 x 257, so one
    // expected value serves both widths.
    std::vector<uint8_t> c(size_t(32 + 256 * 3 * firstBytes), 0x10);
    c.reserve(c.size() + size_t(256 * 2 * perLevel));
    std::fill(c.begin(), c.begin() + 32, uint8_t{0});
    std::memcpy(c.data() + 4, kDotTableTag, 4);
    EngWriteLE32(c.data() + 8, 2);
    c[16] = 3;
    c[17] = static_cast<uint8_t>(kind);
    EngWriteLE16(c.data() + 18, 256);
    c[20] = static_cast<uint8_t>(firstBytes);
    // Only the header changes with secondBytes. The loop below writes two bytes per value whatever
    // it says, so the 1-byte and 3-byte cases test the declared width alone.
    c[21] = static_cast<uint8_t>(secondBytes);
    for (int i = 0; i < 256; ++i)
        for (int v = 0; v < perLevel; ++v) {
            // The first value of a level is secondFirst and the others are secondThird, so kind 3
            // carries secondThird in both its second and third place. The low byte goes first: 500
            // is written as 0xF4, 0x01.
            const uint16_t value = v == 0 ? secondFirst : secondThird;
            c.push_back(static_cast<uint8_t>(value));
            c.push_back(static_cast<uint8_t>(value >> 8));
        }
    return c;
}

// The mode follows from the kind, with one exception. A kind 2 table whose first values are zero
// moves its third values into the first column and gets mode 2, but only when the first table is 1
// byte wide; with a 2-byte first table it keeps both columns and mode 3.
TEST(RowDotTable, SecondTableSetsTheDotMode)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        int status;
        int mode;
        int32_t first, third;
    };
    const std::vector<Case> cases = {
        {"kind1", TypeTwo(1, 2, 1, 500, 0), 0, 2, 500, 0},
        {"kind2", TypeTwo(1, 2, 2, 500, 700), 0, 3, 500, 700},
        {"kind2ThirdOnly", TypeTwo(1, 2, 2, 0, 700), 0, 2, 700, 0},
        {"kind2WideFirst", TypeTwo(2, 2, 2, 0, 700), 0, 3, 0, 700},
        {"kind3", TypeTwo(1, 2, 3, 500, 900), 0, 1, 500, 900},
        {"oneByteSecond", TypeTwo(1, 1, 2, 500, 700), 994, 1, 0, 0},
        {"threeByteSecond", TypeTwo(1, 3, 2, 500, 700), 992, 1, 0, 0},
        {"kind4", TypeTwo(1, 2, 4, 500, 700), 992, 1, 0, 0},
    };
    for (const Case& c : cases) {
        rowtest::EnginePtr engine = Created(PlainTable(), GreyParams(2));
        ASSERT_EQ(HtRowReadDotTable12(*engine, c.chunk), c.status) << c.name;
        // For a refused chunk only the status counts, so the mode and values listed for those
        // cases are not compared.
        if (c.status != 0) continue;
        EXPECT_EQ(engine->dotMode, c.mode) << c.name;
        // The second table has the same values at every level, so one level is enough to check it.
        // These values are expected back unscaled, unlike those of the first table.
        EXPECT_EQ(engine->dotTable2[10][0], c.first) << c.name;
        EXPECT_EQ(engine->dotTable2[10][2], c.third) << c.name;
        // The first table's 8-bit values are scaled to the full range.
        EXPECT_EQ(engine->dotTable1[10][0], 0x10 * 257) << c.name;
    }
}

// One good chunk is the base, and most of the bad ones are copies with a single field or the
// length changed, so each status can be traced to one cause. The level count is the only case that
// answers 993 instead of 992.
TEST(RowDotTable, MalformedTablesAnswerTheirCodes)
{
    DotTableSingleSpec layout;
    layout.type = 3;
    layout.bits = 16;
    layout.extraBits = 4;
    layout.values = Values512(1);
    const std::vector<uint8_t> good = EngWriteDotTableSingle(layout);
    std::vector<uint8_t> truncated = good;
    // The header takes 32 bytes and the table 512 levels of three 2-byte values, 3104 bytes in
    // all. One byte less must already be refused.
    truncated.resize(32 + 512 * 6 - 1);  // the last entry cut short
    std::vector<uint8_t> columns = good;
    EngWriteLE16(columns.data() + 16, 2);
    std::vector<uint8_t> levels = good;
    EngWriteLE16(levels.data() + 18, 300);
    std::vector<uint8_t> bits = good;
    EngWriteLE16(bits.data() + 20, 12);
    std::vector<uint8_t> type = good;
    EngWriteLE32(type.data() + 8, 5);
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
    // Opens with a zero row, as the bare tables elsewhere in these tests do, but holds two levels
    // instead of 256.
    std::vector<uint8_t> bareShort = {0, 0, 0, 1, 2, 3};
    const std::vector<uint8_t> noTable = {1, 2, 3, 4, 5, 6};
    // A per-ink chunk without ink 0.
    InkDotTableSetSpec inks;
    InkDotTableSpec ink;
    ink.inkId = 1;
    ink.values = Values512(1);
    inks.inks.push_back(ink);
    const std::vector<uint8_t> noInk0 = EngWriteInkDotTables(inks);

    struct Case {
        const char* name;
        // A reference, so the named vectors above must stay alive until the loop has finished.
        const std::vector<uint8_t>& chunk;
        int status;
    };
    const Case cases[] = {
        {"good", good, 0},
        {"truncated", truncated, 992},
        {"columns", columns, 992},
        {"levels", levels, 993},
        {"bits", bits, 992},
        {"type", type, 992},
        {"headerOnly", headerOnly, 992},
        {"bareShort", bareShort, 992},
        {"noTable", noTable, 992},
        {"noInk0", noInk0, 992},
    };
    for (const Case& c : cases) {
        // Every chunk gets a fresh engine, so nothing left by the previous one can influence the
        // answer.
        rowtest::EnginePtr engine = Created(PlainTable(), GreyParams(2));
        EXPECT_EQ(HtRowReadDotTable12(*engine, c.chunk), c.status) << c.name;
    }
}

// Ink 1 is written before ink 0, so a reader that took the first ink by position would be caught.
// At level 100 the source row is 200: ink 0 holds 10000 there, scaled to 10039, while ink 1 holds
// 1400 and would give 1405.
TEST(RowDotTable, PerInkTableReadsInkZerosPlanarColumns)
{
    InkDotTableSetSpec inks;
    inks.extraBits = 8;
    for (int id : {1, 0}) {
        InkDotTableSpec ink;
        ink.inkId = id;
        ink.values = Values512(id == 0 ? 50 : 7);
        inks.inks.push_back(ink);
    }
    rowtest::EnginePtr engine = Created(PlainTable(), GreyParams(2));
    ASSERT_EQ(HtRowReadDotTable12(*engine, EngWriteInkDotTables(inks)), 0);
    // 8 extra bits without the scale flag: full scale 255 x 256.
    const int k = 100;
    EXPECT_EQ(engine->dotTable1[k][0], static_cast<int32_t>(int64_t{2 * k * 50} * 65535 / 65280));
    EXPECT_EQ(engine->dotTable1[k][1], static_cast<int32_t>(int64_t{2 * k} * 65535 / 65280));
}

// Curves are numbered from 1, so row c of the expected values belongs to curve c + 1. Entry 0 is
// 128 in each of them, and in the first two entry 255 returns to 128 as well.
TEST(RowCurves, SampledEntries)
{
    const int index[] = {0, 1, 2, 16, 32, 64, 96, 128, 160, 192, 224, 240, 254, 255};
    const int expected[6][14] = {
        {128, 30, 38, 70, 79, 95, 111, 128, 144, 160, 177, 185, 214, 128},
        {128, 30, 38, 44, 69, 95, 111, 128, 144, 160, 177, 185, 214, 128},
        {128, 25, 32, 65, 101, 145, 179, 223, 255, 270, 285, 292, 298, 298},
        {128, 30, 36, 61, 83, 119, 141, 161, 170, 180, 188, 191, 193, 193},
        {128, 27, 29, 63, 75, 99, 123, 147, 172, 196, 220, 232, 242, 243},
        {128, 29, 35, 54, 68, 87, 106, 125, 145, 164, 183, 200, 214, 215},
    };
    for (int c = 0; c < 6; ++c) {
        const int16_t* curve = HtRowCurveData(c + 1);
        ASSERT_NE(curve, nullptr);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(curve[index[i]], expected[c][i]) << "curve " << c + 1 << " index " << index[i];
        // Between the sampled entries the curves rise from entry 1 on.
        if (c < 2) continue;
        // Starts at 2 because entry 0 lies above entry 1, for example 128 against 25 in curve 3,
        // and a comparison of those two would fail.
        for (int i = 2; i < 255; ++i) {
            EXPECT_GE(curve[i], curve[i - 1]) << "curve " << c + 1 << " index " << i;
        }
    }
}

// The flag changes the choice at 1440 x 720 (curve 5 or 6) and at 2880 x 720 (curve 3 or 4). A
// resolution without a curve answers 768.
TEST(RowCurves, ChoiceByResolutionAndFlag)
{
    struct Case {
        int32_t h, v, flag;
        int curve;
    };
    const Case cases[] = {
        {360, 360, 0, 1},   {360, 720, 1, 1},  {720, 720, 0, 2},  {1440, 720, 1, 5},  {1440, 720, 0, 6},
        {2880, 1440, 1, 6}, {2880, 720, 1, 3}, {2880, 720, 0, 4}, {2880, 2880, 0, 4}, {600, 600, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t curve[kRowLevels] = {};
        int number = 0;
        const int status = HtRowBuiltinCurve12(curve, c.h, c.v, c.flag, 2, &number);
        EXPECT_EQ(status, c.curve == 0 ? 768 : 0) << c.h << "x" << c.v;
        if (c.curve == 0) continue;
        EXPECT_EQ(number, c.curve) << c.h << "x" << c.v << " flag " << c.flag;
        // Entry 128 is the same in curves 1 and 2, so it can't tell those two apart; the check of
        // the returned number does.
        EXPECT_EQ(curve[128], HtRowCurveData(c.curve)[128]);
    }
}

// The level table of an engine set up at 360 dpi (row curve 1: entry 0 and
// entry 255 are 128, entry 1 is 30) on a grey axis with nodes at 0 and 255.
TEST(RowLevelTable, TwoNodeAxisInterpolatesEveryLevel)
{
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    rowtest::EnginePtr engine = rowtest::SetUp(GreyParams(1), table, rowtest::LinearFirstColumn());
    ASSERT_NE(engine, nullptr);
    const RowLevelEntry* levels = HtRowLevelTable(*engine);
    // Node 0: black 255, amount 65535, curve entry 255 = 128.
    EXPECT_EQ(levels[0].amount, 65535);
    // The threshold is the amount minus 256 times the curve value, here 65535 - 32768 = 32767.
    EXPECT_EQ(levels[0].threshold, 65535 - 128 * 256);
    // Node 255: amount 0, so its own level can never take a diffused dot.
    EXPECT_EQ(levels[255].amount, 0);
    // At amount 0 the curve value is multiplied by 65536 instead of 256, which puts the threshold
    // at -8388608, far below what the usual formula gives.
    EXPECT_EQ(levels[255].threshold, -128 * 65536);
    // Amount and curve are interpolated separately, and each is truncated before the threshold is
    // formed. Level 51 has amount 65535 x 204 / 255 = 52428 and curve 27642 / 255 = 108, so its
    // threshold is 52428 - 27648 = 24780.
    for (int j = 1; j < 255; ++j) {
        const int32_t amount = 65535 * (255 - j) / 255;
        // The zero node's own curve value is entry 1 (30) after entry 0 took it.
        const int32_t curve = (128 * (255 - j) + 30 * j) / 255;
        ASSERT_EQ(levels[j].amount, amount) << j;
        ASSERT_EQ(levels[j].threshold, amount - curve * 256) << j;
    }
}

// The grey axis runs against the black value, so level 0 reads row 255 of the dot table and level
// 255 reads row 0. In a packed entry, the low half comes from the third column and the high half
// from the second and third together: 102 and 102 + 51 = 153 at level 0.
TEST(RowLevelTable, OrderedDitherThresholdsFromTheSecondAndThirdColumns)
{
    std::vector<std::array<uint8_t, 3>> rows(256, std::array<uint8_t, 3>{0, 0, 0});
    rows[255] = {0, 51, 102};
    rows[128] = {51, 51, 51};
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 128, 255}, {255, 128, 0});
    rowtest::EnginePtr engine = rowtest::SetUp(GreyParams(2, 720, 720), table, rowtest::BareTable(rows));
    ASSERT_NE(engine, nullptr);
    // a = 256 levels of the plain 16 x 16 matrix.
    EXPECT_EQ(engine->packedThresholds[0], 102u + 65536u * 153u);
    EXPECT_EQ(HtRowLevelTable(*engine)[0].amount, 0);
    EXPECT_EQ(HtRowLevelTable(*engine)[0].threshold, -128 * 65536);
    // Level 128: S = T = F = 51 x 257; fraction F / (1 - S - T).
    EXPECT_EQ(engine->packedThresholds[128], 51u + 65536u * 102u);
    // The share that is left after the ordered dots is stretched to the full range: 13107 of 39321
    // is one third, so the amount is 21845.
    EXPECT_EQ(HtRowLevelTable(*engine)[128].amount, 13107 * 65535 / (65535 - 26214));
    // Halfway between the nodes at 0 and 128 the thresholds are the mean.
    EXPECT_EQ(engine->packedThresholds[64] & 0xFFFF, (102u + 51u) / 2);
    // Each half is interpolated and truncated separately, giving 76 in the low half and 127 in the
    // high half.
    EXPECT_EQ(engine->packedThresholds[64] >> 16, (153u + 102u) / 2);
}

// The first two steps must succeed for these tables, because the grey axis is judged only when the
// dot table arrives in the third step. A caller therefore learns of a bad axis late.
TEST(RowLevelTable, RefusedGreyAxes)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> positions;
        uint8_t channelId;
    };
    const Case cases[] = {
        {"noBlackChannel", {0, 255}, 3},
        {"firstNodeNotZero", {10, 255}, 0},
        {"lastNodeNot255", {0, 200}, 0},
        {"falling", {0, 200, 100, 255}, 0},
    };
    for (const Case& c : cases) {
        // Declared before the engine, so that it is destroyed after the engine that was created
        // from its descriptor.
        rowtest::GreyTable table = rowtest::MakeGreyTable(c.positions, std::vector<uint8_t>(c.positions.size(), 100));
        table.descriptor.channelIds[0] = c.channelId;
        rowtest::EnginePtr engine = Created(table);
        int32_t request = 0;
        ASSERT_EQ(HtRowInitStep(engine.get(), rowtest::IdList(), &request), 0);
        ASSERT_EQ(HtRowInitStep(engine.get(), rowtest::Matrix16(), &request), 0);
        EXPECT_EQ(HtRowInitStep(engine.get(), rowtest::LinearFirstColumn(), &request), 768) << c.name;
    }
}

}  // namespace
