#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mono/mono_grey_balance.h"
#include "mono_fixtures.h"

namespace {

using namespace monotest;

// An engine record set up for grey balance: eight heads each compared with
// itself, mode "single" with letter n on line 1, the reference line all
// `reference`, the printer's line all `printer`; every dot-table level is
// {100, 0, 0} with weights 1, so a target's measure is the target itself
// and every cell's difference is printer - reference.
std::unique_ptr<MonoColorEngine> Engine(int reference, int printer, int ncRange)
{
    auto e = std::make_unique<MonoColorEngine>();
    MonoInkDescriptor& d = e->descriptor;
    d.inkCount = 8;
    d.levelCount = 256;
    for (int j = 0; j < 8; ++j) d.inkIds[j] = kColumnInks[static_cast<std::size_t>(j)];
    for (int l = 0; l < 256; ++l) {
        for (int j = 0; j < 8; ++j) d.greyTable.amounts[l * 8 + j] = static_cast<std::uint16_t>(l * 16 + j);
    }
    IcDataLineRecord& ic = e->icData;
    ic.inkNum = 8;
    ic.rowCount = 1;
    for (int j = 0; j < 8; ++j) {
        ic.firstRefs[j] = ic.secondRefs[j] = j;
        ic.idRows[0][j] = reference;
    }
    ic.modeKind = kIcModeSingle;
    ic.modeGroups[0].letter = 'n';
    ic.modeGroups[0].numbers[0] = 1;
    ic.defaultIdStep = 1;
    ic.defaultIdLowestValue = 0;
    ic.defaultRankLowerLimit = 0;
    ic.defaultRankUpperLimit = 10;
    ic.defaultNcRange = ncRange;
    e->idLines.lineCount = 1;
    e->idLines.valueCount = 8;
    for (int j = 0; j < 8; ++j) e->idLines.lines[0][j] = printer;
    for (auto& t : e->dotTables) {
        for (auto& level : t.level) level[0] = 100, level[1] = 0, level[2] = 0;
    }
    e->dotWeights[0] = e->dotWeights[1] = e->dotWeights[2] = 1;
    return e;
}

// Row r adds 100 r below 32768.
std::vector<std::uint8_t> AddingCurves()
{
    const std::uint16_t levels[] = {0, 32768, 65535};
    std::vector<std::vector<std::uint16_t>> rows;
    for (int r = 0; r <= 10; ++r) {
        rows.push_back({static_cast<std::uint16_t>(100 * r), static_cast<std::uint16_t>(32768 + 100 * r), 65535});
    }
    return MonoWriteGreyBalanceChunk(levels, rows);
}

int Apply(MonoColorEngine& e, const std::vector<std::uint8_t>& chunk)
{
    MonoGreyBalanceCurves curves{};
    if (const int s = MonoReadGreyBalanceChunk(chunk, curves); s != 0) return s;
    return MonoApplyGreyBalance(e, curves);
}

TEST(MonoGreyBalance, Offsets)
{
    struct Case {
        std::vector<std::int32_t> line;
        int i;
        char letter;
        std::int32_t want;
    };
    const Case cases[] = {
        // 49 + 50 = 99: "a" adds (100 - 99) / 2 = 0, "m" adds -49 + 50 = 1.
        {{49, 50}, 0, 'a', 49},
        {{49, 50}, 0, 'm', 50},
        // 50 + 60 = 110, a multiple of 2: both take off 5.
        {{50, 60}, 1, 'a', 55},
        {{50, 60}, 1, 'm', 55},
        {{50, 60}, 1, 'n', 60},
        {{50, 60}, 1, 'x', -999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonoBalanceOffset(c.line, c.i, static_cast<int>(c.line.size()), c.letter), c.want)
            << c.letter << " " << c.line[0] << "+" << c.line[1];
    }
}

TEST(MonoGreyBalance, Corrections)
{
    struct Case {
        const char* what;
        int reference, printer, ncRange;
        int added;
    };
    const Case cases[] = {
        {"difference 2, range 1: curve row 2", 10, 12, 1, 200},
        {"difference 2, range 2: still corrected", 10, 12, 2, 200},
        {"range larger than every difference", 10, 12, 3, 0},
        {"identical lines with range 1", 10, 10, 1, 0},
        {"identical lines with range 0: curve row 0", 10, 10, 0, 0},
        {"difference -3 clamps to the lower limit: row 0", 13, 10, 1, 0},
        {"difference 30 clamps to the upper limit: row 10", 10, 40, 1, 1000},
    };
    for (const Case& c : cases) {
        auto e = Engine(c.reference, c.printer, c.ncRange);
        ASSERT_EQ(Apply(*e, AddingCurves()), 0) << c.what;
        for (int level : {0, 1, 200, 255}) {
            for (int j = 0; j < 8; ++j) {
                EXPECT_EQ(e->descriptor.greyTable.amounts[level * 8 + j], level * 16 + j + c.added) << c.what;
            }
        }
    }
}

TEST(MonoGreyBalance, DualModeAndPairedHeads)
{
    // Heads 0 and 1 of the printer differ from the reference by 2 and 6;
    // column 0 names heads 0 and 1: (12 + 16) / 2 - (10 + 10) / 2 = 4.
    auto e = Engine(10, 10, 1);
    e->idLines.lines[0][0] = 12;
    e->idLines.lines[0][1] = 16;
    e->icData.secondRefs[0] = 1;
    ASSERT_EQ(Apply(*e, AddingCurves()), 0);
    EXPECT_EQ(e->descriptor.greyTable.amounts[5 * 8 + 0], 5 * 16 + 400);
    EXPECT_EQ(e->descriptor.greyTable.amounts[5 * 8 + 1], 5 * 16 + 1 + 600);
    EXPECT_EQ(e->descriptor.greyTable.amounts[5 * 8 + 2], 5 * 16 + 2);

    // "dual": the three references give the three components; with the
    // large dots only weighed (colour {0, 0, 100}) the third decides.
    auto d = Engine(10, 10, 1);
    d->icData.modeKind = kIcModeDual;
    d->icData.rowCount = 2;
    for (int j = 0; j < 8; ++j) d->icData.idRows[1][j] = 7;
    d->icData.modeGroups[1] = {'n', {1, 0, 0, 0}};
    d->icData.modeGroups[2] = {'n', {2, 0, 0, 0}};
    for (auto& t : d->dotTables) {
        for (auto& level : t.level) level[0] = 0, level[2] = 100;
    }
    // Printer line 2 is absent: the target of the third component is missing.
    EXPECT_EQ(Apply(*d, AddingCurves()), 768);
    d->idLines.lineCount = 2;
    for (int j = 0; j < 8; ++j) d->idLines.lines[1][j] = 10;
    ASSERT_EQ(Apply(*d, AddingCurves()), 0);
    // Third component: printer 10 against reference 7: row 3.
    EXPECT_EQ(d->descriptor.greyTable.amounts[9 * 8 + 4], 9 * 16 + 4 + 300);
}

TEST(MonoGreyBalance, RateMode)
{
    // "smbrate" with rates 200, 0, 0 % and weight only on small dots:
    // M = trunc(0.01 x t x 200 x 100) / 100 = 2t, so h = 2 (12 - 10) = 4.
    auto e = Engine(10, 12, 1);
    e->icData.modeKind = kIcModeSmbRate;
    e->icData.modeGroups[0].numbers[1] = 200;
    ASSERT_EQ(Apply(*e, AddingCurves()), 0);
    EXPECT_EQ(e->descriptor.greyTable.amounts[3 * 8 + 6], 3 * 16 + 6 + 400);
}

TEST(MonoGreyBalance, CurveEnds)
{
    // Levels 100 and 1000, row r from 0 + r to 900 + r: an amount below the
    // first level extrapolates and clamps to 0; the last level maps to the
    // row's last value; an amount above it fails.
    const std::uint16_t levels[] = {100, 1000};
    std::vector<std::vector<std::uint16_t>> rows;
    for (int r = 0; r <= 10; ++r) rows.push_back({static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(900 + r)});
    const std::vector<std::uint8_t> chunk = MonoWriteGreyBalanceChunk(levels, rows);

    auto e = Engine(10, 12, 1);
    MonoInkDescriptor& d = e->descriptor;
    std::memset(d.greyTable.amounts, 0, sizeof d.greyTable.amounts);
    d.greyTable.amounts[0] = 0;     // (902 - 2) x (0 - 100) / 900 + 2 = -98: 0
    d.greyTable.amounts[1] = 1000;  // the last level: 902
    d.greyTable.amounts[2] = 550;   // (900) x 450 / 900 + 2 = 452
    ASSERT_EQ(Apply(*e, chunk), 0);
    EXPECT_EQ(d.greyTable.amounts[0], 0);
    EXPECT_EQ(d.greyTable.amounts[1], 902);
    EXPECT_EQ(d.greyTable.amounts[2], 452);

    auto over = Engine(10, 12, 1);
    std::memset(over->descriptor.greyTable.amounts, 0, sizeof over->descriptor.greyTable.amounts);
    over->descriptor.greyTable.amounts[8 * 7] = 1001;
    EXPECT_EQ(Apply(*over, chunk), 768);
}

TEST(MonoGreyBalance, Failures)
{
    struct Case {
        const char* what;
        void (*change)(MonoColorEngine&, std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"chunk without its tag", [](MonoColorEngine&, std::vector<std::uint8_t>& c) { c[0] = 'M'; }},
        {"one level", [](MonoColorEngine&, std::vector<std::uint8_t>& c) { c[4] = 1; }},
        {"levels past the chunk", [](MonoColorEngine&, std::vector<std::uint8_t>& c) { c.resize(9); }},
        {"curve row past the chunk", [](MonoColorEngine&, std::vector<std::uint8_t>& c) { c.resize(6 + 6 + 6 * 2); }},
        {"equal levels at the first segment",
         [](MonoColorEngine& e, std::vector<std::uint8_t>& c) {
             c[6] = c[8] = 0x10;  // levels 16 and 16
             c[7] = c[9] = 0;
             e.descriptor.greyTable.amounts[0] = 3;
         }},
        {"letter x", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.modeGroups[0].letter = 'x'; }},
        {"mode kind 3", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.modeKind = 3; }},
        {"line 0", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.modeGroups[0].numbers[0] = 0; }},
        {"line 2 of one reference row",
         [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.modeGroups[0].numbers[0] = 2; }},
        {"ink_num 7 with eight columns", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.inkNum = 7; }},
        {"head position 8", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.secondRefs[3] = 8; }},
        {"id step 0", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.icData.defaultIdStep = 0; }},
        {"negative target", [](MonoColorEngine& e, std::vector<std::uint8_t>&) { e.idLines.lines[0][0] = -5; }},
    };
    for (const Case& c : cases) {
        auto e = Engine(10, 12, 1);
        std::vector<std::uint8_t> chunk = AddingCurves();
        c.change(*e, chunk);
        EXPECT_EQ(Apply(*e, chunk), 768) << c.what;
    }
}

}  // namespace
