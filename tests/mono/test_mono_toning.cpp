/*
 * Checks the two steps that scale the grey table by ink: toning by a color point and the limit on
 * total ink. MonoToningWeights turns a point into three weights, and MonoApplyToning looks these
 * up on the curves of inks 4, 5 and 3 and multiplies the amounts of the inks they drive.
 * MonoLimitTotalInk finds the heaviest level and derives factors from it that apply to all levels.
 * Both change the descriptor in place, so the tests build or copy one for each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "mono/mono_tone_curves.h"
#include "mono/mono_toning.h"
#include "mono_fixtures.h"

namespace {

using namespace monotest;

// Columns hold inks 0, 1, 2, 3, 4, 5, 7, 11; all amounts start at 0.
std::unique_ptr<MonoInkDescriptor> Descriptor()
{
    // make_unique value-initializes the descriptor, which is where the zero amounts come from.
    auto d = std::make_unique<MonoInkDescriptor>();
    d->inkCount = 8;
    d->levelCount = 256;
    d->fullScale = 4080;
    for (int j = 0; j < 8; ++j) d->inkIds[j] = kColumnInks[static_cast<std::size_t>(j)];
    return d;
}

std::uint16_t& At(MonoInkDescriptor& d, int level, int inkId)
{
    // The row width of 8 matches the ink count set by Descriptor, and the column is looked up by
    // id because ids and columns differ from 7 on: ink 7 is in column 6 and ink 11 in column 7.
    return d.greyTable.amounts[level * 8 + MonoFindInkSlot(d.inkIds, inkId)];
}

// Toning data whose curves run from -50 % at weight -75 through 0 to +50 %
// at 75 (weight type 1): breakpoints (-75, -50), (0, 0) four times, (75, 50).
void LinearToning(MonoInkDescriptor& d)
{
    MonoToningBlock& t = d.toning;
    t.mode = 4;
    t.weightType = 1;
    for (auto& r : t.ranges) r[0] = -75, r[1] = 75;
    // Three records are enough: that of ink 4 also serves ink 1, that of ink 5 serves ink 2, and
    // ink 3 has its own.
    for (int id : {3, 4, 5}) {
        std::fill(std::begin(t.limits[id]), std::end(t.limits[id]), 0);
        // The first two values belong to the outer ends in the order +75, -75, so 50 comes before
        // -50. The other four go with the limits, which are all 0 here.
        const std::int32_t curve[6] = {50, -50, 0, 0, 0, 0};
        std::copy(std::begin(curve), std::end(curve), t.curves[id]);
    }
}

TEST(MonoToning, Weights)
{
    struct Case {
        int x, y;
        double w1, w2, w3;
    };
    const double r3 = std::sqrt(3.0);
    // The third weight is y itself, and in these cases the three add up to 0. For (60, 0), the
    // root of 3 times 60 is 103.92, so the first is 46.08 / 2 - 75 = -51.96 and the second 253.92
    // / 2 - 75 = 51.96.
    const Case cases[] = {
        {0, 75, -37.5, -37.5, 75},
        {0, 0, 0, 0, 0},
        {0, -75, 37.5, 37.5, -75},
        {60, 0, std::fabs(r3 * 60 - 150) / 2 - 75, std::fabs(r3 * 60 + 150) / 2 - 75, 0},
    };
    for (const Case& c : cases) {
        double w[3];
        MonoToningWeights(c.x, c.y, w);
        EXPECT_DOUBLE_EQ(w[0], c.w1) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(w[1], c.w2) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(w[2], c.w3) << c.x << "," << c.y;
    }
}

TEST(MonoToning, WeightsScaleInkPairs)
{
    auto d = Descriptor();
    LinearToning(*d);
    for (int id : {0, 1, 2, 3, 4, 5, 7, 11}) At(*d, 10, id) = 1000;
    // Chosen so that 1.5 times the amount, 75000, no longer fits 16 bits; wrapped it would read
    // 9464.
    At(*d, 20, 3) = 50000;
    // The point (0, 75): w1 = w2 = -37.5 give -25 % (factor 0.75) for inks 1,
    // 4 and 2, 5; w3 = 75 gives +50 % (factor 1.5) for ink 3.
    double w[3];
    MonoToningWeights(0, 75, w);
    ASSERT_EQ(MonoApplyToning(w, *d), 0);
    for (int id : {1, 4, 2, 5}) EXPECT_EQ(At(*d, 10, id), 750) << id;
    EXPECT_EQ(At(*d, 10, 3), 1500);
    for (int id : {0, 7, 11}) EXPECT_EQ(At(*d, 10, id), 1000) << id;
    // 50000 x 1.5 saturates instead of wrapping.
    EXPECT_EQ(At(*d, 20, 3), 65535);
}

TEST(MonoToning, Failures)
{
    struct Case {
        const char* what;
        void (*change)(MonoInkDescriptor&, double*);
        int status;
    };
    // 512 answers a weight outside its range, and 768 the other failures. The factor turns
    // negative because weight 75 picks the first curve value: 1 - 200 / 100 = -1. Cleared ranges
    // run from 0 to 0, which excludes -37.5.
    const Case cases[] = {
        {"weight type 0", [](MonoInkDescriptor& d, double*) { d.toning.weightType = 0; }, 768},
        {"weight type 2 takes tenths", [](MonoInkDescriptor& d, double*) { d.toning.weightType = 2; }, 0},
        {"ranges of a block without mode 4",
         [](MonoInkDescriptor& d, double*) { std::memset(d.toning.ranges, 0, sizeof d.toning.ranges); }, 512},
        {"a weight beyond its range", [](MonoInkDescriptor& d, double*) { d.toning.ranges[2][1] = 70; }, 512},
        {"a negative factor", [](MonoInkDescriptor& d, double*) { d.toning.curves[3][0] = -200; }, 768},
        {"zero-width segment at -75",
         [](MonoInkDescriptor& d, double* w) {
             // The limit lands on the fixed breakpoint at -75, leaving a segment of width 0. The
             // weight is moved there as well, since interpolating in it would divide by zero.
             d.toning.limits[4][2] = -75;
             w[0] = -75;
         },
         768},
        {"ink 2 missing", [](MonoInkDescriptor& d, double*) { d.inkIds[2] = 255; }, 768},
    };
    for (const Case& c : cases) {
        auto d = Descriptor();
        LinearToning(*d);
        double w[3];
        MonoToningWeights(0, 75, w);
        // The change comes after the weights are worked out, because a case may overwrite one of
        // them.
        c.change(*d, w);
        EXPECT_EQ(MonoApplyToning(w, *d), c.status) << c.what;
    }
}

// Breakpoints come from the limit and curve records in their fixed pairing
// and are sorted by x: here (-75, V1), (-40, V2), (-20, V4), (10, V5),
// (30, V3), (75, V0).
TEST(MonoToning, BreakpointPairing)
{
    auto d = Descriptor();
    LinearToning(*d);
    // The inner limits take the curve values in order, L0 with V2 up to L3 with V5. They are
    // unsorted on purpose, so the pairing has to be made before the sort.
    const std::int32_t limits[4] = {-40, 30, -20, 10};       // L0, L1, L2, L3
    const std::int32_t curve[6] = {60, -60, 0, 30, -10, 5};  // V0 .. V5
    std::copy(std::begin(limits), std::end(limits), d->toning.limits[4]);
    std::copy(std::begin(curve), std::end(curve), d->toning.curves[4]);
    struct Case {
        double w1;
        double factor;  // of ink 4
    };
    // Traced: weight -30 is half way from 0 to -10, giving -5 % and 9500; weight 0 gives exactly 0
    // % and 10000; weight 50 gives 43.33 % and 14333.
    const Case cases[] = {
        {-75, 1 - 0.60},                                // the first breakpoint
        {-30, 1 + 0.01 * (0 + (-10 - 0) * 10.0 / 20)},  // between (-40, 0) and (-20, -10)
        {0, 1 + 0.01 * (-10 + 15.0 * 20 / 30)},         // between (-20, -10) and (10, 5)
        {50, 1 + 0.01 * (30 + 30.0 * 20 / 45)},         // between (30, 30) and (75, 60)
    };
    for (const Case& c : cases) {
        // Toning multiplies the table in place, so the cases need separate copies to start from
        // the same amounts.
        auto copy = std::make_unique<MonoInkDescriptor>(*d);
        At(*copy, 5, 4) = 10000;
        const double w[3] = {c.w1, 0, 0};
        ASSERT_EQ(MonoApplyToning(w, *copy), 0) << c.w1;
        EXPECT_EQ(At(*copy, 5, 4), static_cast<int>(10000 * c.factor)) << c.w1;
    }
}

TEST(MonoTotalInk, LimitAtOrAboveEveryTotalChangesNothing)
{
    auto d = Descriptor();
    for (int l = 0; l < 256; ++l) {
        for (int id : {0, 1, 2, 3, 4, 5, 7, 11}) At(*d, l, id) = static_cast<std::uint16_t>(l * 10 + id);
    }
    // The heaviest total: level 255, 8 x 2550 + 33.
    const std::int32_t heaviest = 8 * 2550 + 33;
    std::uint16_t before[2048];
    std::memcpy(before, d->greyTable.amounts, sizeof before);
    // A total equal to the limit counts as within it; one less, below, is enough to change the
    // table.
    for (std::int32_t limit : {heaviest, heaviest + 1, 1000000}) {
        ASSERT_EQ(MonoLimitTotalInk(*d, limit), 0);
        EXPECT_EQ(std::memcmp(before, d->greyTable.amounts, sizeof before), 0) << limit;
    }
    ASSERT_EQ(MonoLimitTotalInk(*d, heaviest - 1), 0);
    EXPECT_NE(std::memcmp(before, d->greyTable.amounts, sizeof before), 0);
}

// The heaviest level 100 above the limit with inks 4, 5 and 3 at 1000, 1000
// and 500: F4 = F5 = 1 - 42.857/1000, F3 = 1 - 14.286/500, on every level.
TEST(MonoTotalInk, WorkedExample)
{
    // The excess of 100 is shared out as 3/7, 3/7 and 1/7 over inks 4, 5 and 3. Ink 0 counts
    // towards the total but is not scaled. Level 100 totals just 1150 and is scaled all the same,
    // with ink 1 following the factor of ink 4 and ink 2 that of ink 5.
    auto d = Descriptor();
    At(*d, 255, 0) = 2000;
    At(*d, 255, 4) = 1000;
    At(*d, 255, 5) = 1000;
    At(*d, 255, 3) = 500;  // total 4500
    At(*d, 100, 1) = 200;
    At(*d, 100, 2) = 300;
    At(*d, 100, 3) = 100;
    At(*d, 100, 4) = 500;
    At(*d, 100, 7) = 50;
    ASSERT_EQ(MonoLimitTotalInk(*d, 4400), 0);
    // 1000 x 0.957142... = 957.1; 500 x 0.971428... = 485.7.
    EXPECT_EQ(At(*d, 255, 4), 957);
    EXPECT_EQ(At(*d, 255, 5), 957);
    EXPECT_EQ(At(*d, 255, 3), 485);
    EXPECT_EQ(At(*d, 255, 0), 2000);
    // 200 x F4 = 191.4, 300 x F5 = 287.1, 100 x F3 = 97.1, 500 x F4 = 478.6.
    EXPECT_EQ(At(*d, 100, 1), 191);
    EXPECT_EQ(At(*d, 100, 2), 287);
    EXPECT_EQ(At(*d, 100, 3), 97);
    EXPECT_EQ(At(*d, 100, 4), 478);
    EXPECT_EQ(At(*d, 100, 7), 50);
}

TEST(MonoTotalInk, HeavyLevelWithoutScalableInksStops)
{
    auto d = Descriptor();
    At(*d, 0, 0) = 60000;
    At(*d, 0, 11) = 5000;
    At(*d, 3, 4) = 100;
    ASSERT_EQ(MonoLimitTotalInk(*d, 1000), 0);
    // Inks 4, 5 and 3 are 0 at the heaviest level: every factor is 0.
    EXPECT_EQ(At(*d, 0, 0), 60000);
    EXPECT_EQ(At(*d, 3, 4), 0);
    // With its id replaced by 255, ink 4 has no column any more, and the limit cannot be worked
    // out.
    d->inkIds[4] = 255;
    EXPECT_EQ(MonoLimitTotalInk(*d, 1000), 768);
}

TEST(MonoTotalInk, LimitFromFullScaleAndFactor)
{
    auto d = Descriptor();
    d->fullScale = 4080;
    d->inkd[12] = 300;
    // The limit is full scale x factor / 255: 4080 x 300 / 255 = 4800, and below 255 x 100 / 255 =
    // 100.
    EXPECT_EQ(MonoTotalInkLimit(*d), 4800);
    d->fullScale = 255;
    d->inkd[12] = 100;
    EXPECT_EQ(MonoTotalInkLimit(*d), 100);
}

}  // namespace
