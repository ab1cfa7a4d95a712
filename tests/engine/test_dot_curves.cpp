/*
 * Checks the dot-curve routines against results worked out by hand. A Fixture ties slots with
 * known slopes to a curve set through a descriptor; a test adds its curves first and then applies
 * the set, which rewrites the tables in place, so the old values must be copied or known
 * beforehand. Curve-table chunks take a longer path: a spec is written to bytes, read into a
 * record, and the record then maps three inputs by key. The weight-ramp tests build a ramp from a
 * level table and interpolate between two of its levels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/dot_curves.h"
#include "engine/engine_status.h"
#include "engine/table_descriptor.h"

namespace {

// Curve values are fixed-point positions with 8 fraction bits: 256 stands for one whole level and
// 128 for half of one.
constexpr int kShift = 8;

// The slots and the curve set live on the heap, and td keeps a plain pointer to the set, so td is
// usable only while its Fixture lives. The trailing () zeroes the slots; the constructor leaves
// the edge tables alone, and a later check expects them to read 0.
struct Fixture {
    std::unique_ptr<InkDotSlot[]> slots{new InkDotSlot[kInkDotSlotCount]()};
    std::unique_ptr<CurveSet> set{new CurveSet()};
    TableDescriptor td{};

    Fixture()
    {
        td.curveSet = set.get();
        td.curveSetValid = 1;
        set->shift = kShift;
        // Every slot's interior table rises by 8 per level: {8l, 4l, l}.
        for (int s = 0; s < kInkDotSlotCount; ++s)
            for (int l = 0; l < kDotLevels; ++l) {
                // The columns climb at different rates, so a sample from the wrong column or
                // position shows: level 101 holds {808, 404, 101}.
                int32_t* v = slots[s].tables[kDotTableInterior].level[l];
                v[0] = 8 * l;
                v[1] = 4 * l;
                v[2] = l;
            }
    }
    std::span<InkDotSlot, kInkDotSlotCount> span()
    {
        return std::span<InkDotSlot, kInkDotSlotCount>(slots.get(), kInkDotSlotCount);
    }
    // Stores the key and its curve at the same index, in the order of the calls. The parameter is
    // a plain function pointer, so a lambda passed here must have no capture.
    void AddCurve(int key, int (*value)(int))
    {
        const int k = set->count++;
        set->keys[k] = key;
        for (int i = 0; i < 256; ++i) set->curves[k][i] = value(i);
    }
};

// A 512-level table is sampled at twice the curve value, which makes this curve neutral:
// curve[100] is 25600, doubled it is 51200, and 51200 / 256 is position 200, the level being
// filled.
int Identity(int i) { return i << kShift; }
// Halving after the shift keeps the half of odd inputs: Half(5) is 640, or 2.5 levels. Halving
// first would give 2.
int Half(int i) { return (i << kShift) / 2; }

TEST(DotCurves, IdentityCurveLeavesTablesUnchanged)
{
    Fixture f;
    for (int id : {1, 2, 3, 0}) f.AddCurve(id, Identity);
    // A copy, not a reference, because the call below overwrites this same table.
    const DotLevelTable before = f.slots[2].tables[kDotTableInterior];
    ASSERT_EQ(EngApplyCurveSet512(f.span(), f.td, 1, kDotTableInterior, 0), 0);
    // Level 2k samples position 2k and level 2k + 1 position 2k + 1; the last
    // level repeats level 510 (both sample position 2 x curve[255]).
    const DotLevelTable& after = f.slots[2].tables[kDotTableInterior];
    for (int l = 0; l < kDotLevels - 1; ++l)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(after.level[l][c], before.level[l][c]) << l;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(after.level[511][c], before.level[510][c]);
}

TEST(DotCurves, HalfCurveSamplesTheLowerHalfOfTheTable)
{
    Fixture f;
    for (int id : {1, 2, 3, 0}) f.AddCurve(id, Half);
    // The final 1 switches the extra slot on. That slot takes the key-0 curve, so key 0 must then
    // be in the set.
    ASSERT_EQ(EngApplyCurveSet512(f.span(), f.td, 1, kDotTableInterior, 1), 0);
    const DotLevelTable& t = f.slots[1].tables[kDotTableInterior];
    // Level 2k samples position k; level 2k + 1 lies halfway between k and
    // k + 1, where the first column gains 8 x 0.5 = 4 (4.5 with rounding
    // offset, truncated) and the last column 0.5 + 0.5, truncated to 1.
    for (int k = 0; k < 255; ++k) {
        ASSERT_EQ(t.level[2 * k][0], 8 * k) << k;
        ASSERT_EQ(t.level[2 * k + 1][0], 8 * k + 4) << k;
        ASSERT_EQ(t.level[2 * k + 1][2], k + 1) << k;
    }
    // Levels 510 and 511 sample position 2 x curve[255] = 255: 8 x 255.
    EXPECT_EQ(t.level[510][0], 2040);
    EXPECT_EQ(t.level[511][0], t.level[510][0]);
    // The extra slot was reshaped with the key-0 curve as well.
    EXPECT_EQ(f.slots[kExtraInkDotSlot].tables[kDotTableInterior].level[2][0], 8);
    // Edge tables are not touched.
    EXPECT_EQ(f.slots[1].tables[kDotTableEdge].level[2][0], 0);
}

TEST(DotCurves, MissingCurvesFailWithSlotsUnchanged)
{
    // The ink-set type decides which keys are required: type 1 fails without key 3, while type 2
    // passes with keys 1, 2 and 3 and misses key 0 just when the extra slot is switched on.
    const struct {
        const char* name;
        std::vector<int> keys;
        int inkSet;
        int extraSlot;
        int status;
    } cases[] = {
        {"ink 0 alone", {0}, 1, 0, eng_status::kBadParam},
        {"no yellow", {1, 2, 0}, 1, 0, eng_status::kBadParam},
        {"ink-set type 11", {1, 2, 3, 0}, 11, 0, eng_status::kBadParam},
        {"extra slot without key 0", {1, 2, 3}, 2, 1, eng_status::kBadParam},
        {"three inks, no extra slot", {1, 2, 3}, 2, 0, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (int key : c.keys) f.AddCurve(key, Half);
        EXPECT_EQ(EngApplyCurveSet512(f.span(), f.td, c.inkSet, kDotTableInterior, c.extraSlot), c.status) << c.name;
        if (c.status != 0) {
            // 808 is 8 x 101, as the Fixture left it. Had Half reached slot 1 before the missing
            // key was noticed, level 101 would read 8 x 50 + 4 = 404.
            EXPECT_EQ(f.slots[1].tables[kDotTableInterior].level[101][0], 808) << c.name;
        }
    }
}

TEST(DotCurves, InvalidCurveSetChangesNothing)
{
    Fixture f;
    // The set holds no curves either, yet the status is 0: a set marked invalid means nothing to
    // apply, not an error.
    f.td.curveSetValid = 0;
    EXPECT_EQ(EngApplyCurveSet512(f.span(), f.td, 1, kDotTableInterior, 0), 0);
    EXPECT_EQ(f.slots[1].tables[kDotTableInterior].level[101][0], 808);
}

TEST(DotCurves, RowTablesTakeTopLevelExactly)
{
    Fixture f;
    // Curve: level i reads position i + 0.5 below the top, and the top level
    // reads 255 x 2^shift, which takes level 255 as it is.
    f.AddCurve(0, [](int i) { return i == 255 ? 255 << kShift : (i << kShift) + 128; });
    int32_t a[256][3];
    int32_t b[256][3];
    for (int i = 0; i < 256; ++i) {
        a[i][0] = 10 * i;
        a[i][1] = 2 * i;
        a[i][2] = 0;
        // b falls by one per row to test rounding on a negative slope: half a level on, -1 x 128 +
        // 128 is 0, so row 10 stays at 990 instead of dropping to 989.
        b[i][0] = b[i][1] = b[i][2] = 1000 - i;
    }
    ASSERT_EQ(EngApplyCurveSet256(a, b, f.td), 0);
    EXPECT_EQ(a[0][0], 5);       // 0 + (128 + 10 x 128) >> 8
    EXPECT_EQ(a[254][0], 2545);  // 2540 + 5
    EXPECT_EQ(a[255][0], 2550);
    EXPECT_EQ(b[255][0], 745);
    EXPECT_EQ(b[10][0], 990);  // 990 + ((128 - 128) >> 8)
}

TEST(DotCurves, MapThroughCurveTable)
{
    DotCurveTableSpec direct;
    direct.kind = 0;
    DotCurveTableSpec::Entry e;
    e.key = 7;
    // Curve j falls one step for every j + 1 inputs, so each input must go through its own curve:
    // 100 gives 205 through the second but would give 155 through the first.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 256; ++i) e.curves[j].push_back(static_cast<uint16_t>(255 - i / (j + 1)));
    direct.entries.push_back(e);
    auto record = std::make_unique<DotCurveRecord>();
    ASSERT_EQ(EngReadDotCurveTable(EngWriteDotCurveTable(direct), *record), 0);
    const int32_t in[3] = {0, 100, 255};
    ASSERT_EQ(EngMapDotCurves(*record, in, 7), 0);
    EXPECT_EQ(record->mapped[0], 255);
    EXPECT_EQ(record->mapped[1], 255 - 50);
    EXPECT_EQ(record->mapped[2], 255 - 85);
    // 256 is one past the end of a 256-value curve. Such an input is refused, whereas results out
    // of range are clamped in the segment form below.
    const int32_t tooHigh[3] = {0, 256, 0};
    EXPECT_EQ(EngMapDotCurves(*record, tooHigh, 7), eng_status::kBadData);
    EXPECT_EQ(EngMapDotCurves(*record, in, 8), eng_status::kBadData);
    EXPECT_EQ(EngMapDotCurves(*record, in, -1), eng_status::kBadData);

    DotCurveTableSpec segments;
    segments.kind = 1;
    DotCurveTableSpec::Entry s;
    s.key = 3;
    // A segment is x0, y0, x1, y1: a line through two points that also serves inputs beyond them,
    // with the result held to 0 to 255.
    s.segments[0][0] = 0;
    s.segments[0][1] = 10;
    s.segments[0][2] = 100;
    s.segments[0][3] = 60;
    s.segments[1][0] = 50;
    s.segments[1][1] = 200;
    s.segments[1][2] = 150;
    s.segments[1][3] = 400;
    s.segments[2][0] = 5;
    s.segments[2][1] = 1;
    s.segments[2][2] = 5;
    s.segments[2][3] = 9;
    segments.entries.push_back(s);
    ASSERT_EQ(EngReadDotCurveTable(EngWriteDotCurveTable(segments), *record), 0);
    const int32_t v[3] = {30, 250, 0};
    // (60 - 10) x (30 - 0) / 100 + 10 = 25; (400 - 200) x 200 / 100 + 200 = 600 -> 255.
    ASSERT_EQ(EngMapDotCurves(*record, v, 3), eng_status::kBadData);  // x0 = x1 in the third
    // The third segment's divisor x1 - x0 was 0 and is now 1, which gives (9 - 1) x (0 - 5) / 1 +
    // 1 = -39 before the clamp. The loaded record is patched directly, so no new chunk is needed.
    record->entries[0].segments[2].x1 = 6;
    ASSERT_EQ(EngMapDotCurves(*record, v, 3), 0);
    EXPECT_EQ(record->mapped[0], 25);
    EXPECT_EQ(record->mapped[1], 255);
    EXPECT_EQ(record->mapped[2], 0);  // (8 x -5 + 1) clamped
}

TEST(DotCurves, CurveTableHeaderChecks)
{
    DotCurveTableSpec layout;
    DotCurveTableSpec::Entry e;
    e.key = 1;
    for (auto& c : e.curves) c.assign(256, 9);
    layout.entries.push_back(e);
    const std::vector<uint8_t> good = EngWriteDotCurveTable(layout);
    // Each call starts from a new copy of the good chunk, so edits do not add up.
    auto edit = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> c = good;
        c[at] = value;
        return c;
    };
    // The unedited chunk leads the list to show that the base is accepted; each edited case then
    // differs from it by one byte. Losing the last byte is also an error, so the curves must lie
    // wholly inside the chunk.
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
        int status;
    } cases[] = {
        {"good", good, 0},
        {"signature", edit(3, 0), eng_status::kBadData},
        {"version 2", edit(8, 2), eng_status::kBadData},
        {"lowest 1", edit(10, 1), eng_status::kBadData},
        {"highest 254", edit(12, 254), eng_status::kBadData},
        {"step 2 with direct values", edit(14, 2), eng_status::kBadData},
        {"value size 1", edit(16, 1), eng_status::kBadData},
        {"17 entries", edit(18, 17), eng_status::kBadData},
        {"two curves per entry", edit(19, 2), eng_status::kBadData},
        {"kind 2", edit(20, 2), eng_status::kBadData},
        {"curve offset past the end", edit(35, 0xFF), eng_status::kBadData},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), eng_status::kBadData},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), eng_status::kBadData},
    };
    for (const auto& c : cases) {
        auto record = std::make_unique<DotCurveRecord>();
        EXPECT_EQ(EngReadDotCurveTable(c.chunk, *record), c.status) << c.name;
    }
}

TEST(DotCurves, WeightRampAndTripleInterpolation)
{
    auto table = std::make_unique<DotLevelTable>();
    for (int l = 0; l < kDotLevels; ++l) table->level[l][0] = table->level[l][1] = table->level[l][2] = l;
    const int32_t weights[3] = {1, 2, 3};
    // The ramp has two halves of 512 entries. The first sums weight x level x 256, the second
    // weight x level x (128 + adjust), so an adjust of -128 silences its column. At level 10 the
    // second half gives 1280 + 2760 + 0 = 4040.
    const int32_t adjust[3] = {0, 10, -128};
    std::vector<int32_t> ramp(1024);
    // r is a view of ramp, so what the builder writes through it is read back from the vector.
    std::span<int32_t, 1024> r(ramp.data(), 1024);
    ASSERT_EQ(EngBuildDotWeightRamp(weights, adjust, *table, r), 0);
    EXPECT_EQ(ramp[10], 6 * 10 * 256);
    EXPECT_EQ(ramp[512 + 10], 10 * 128 + 2 * 10 * 138 + 0);
    const int32_t levels[2] = {10, 20};
    int32_t out[3];
    // Target halfway between the ramp values of levels 10 and 20.
    ASSERT_EQ(EngInterpDotTriple(levels, r, 6 * 15 * 256, *table, out), 0);
    EXPECT_EQ(out[0], 15);
    // Targets outside the pair are held at its ends: 0 lies below ramp[10] = 15360 and gives level
    // 10, and 1 << 30 lies above ramp[20] = 30720 and gives level 20.
    ASSERT_EQ(EngInterpDotTriple(levels, r, 0, *table, out), 0);
    EXPECT_EQ(out[1], 10);
    ASSERT_EQ(EngInterpDotTriple(levels, r, 1 << 30, *table, out), 0);
    EXPECT_EQ(out[2], 20);
    // The pair must rise and stay within 0 to 511. Index 512 exists in the ramp but belongs to its
    // second half.
    const int32_t reversed[2] = {20, 10};
    EXPECT_EQ(EngInterpDotTriple(reversed, r, 0, *table, out), eng_status::kBadData);
    const int32_t outside[2] = {0, 512};
    EXPECT_EQ(EngInterpDotTriple(outside, r, 0, *table, out), eng_status::kBadData);

    table->level[100][2] = 0;  // the ramp falls at level 100
    EXPECT_EQ(EngBuildDotWeightRamp(weights, adjust, *table, r), eng_status::kBadData);
    // Restored so that the next refusal comes from the weights alone: 1, -2 and 0 sum to -l at
    // level l, which falls as the level rises.
    table->level[100][2] = 100;
    const int32_t negative[3] = {1, -2, 0};
    EXPECT_EQ(EngBuildDotWeightRamp(negative, adjust, *table, r), eng_status::kBadData);
}

}  // namespace

namespace {

TEST(DotCurves, OutsideCurveValuesStayOnTheTable)
{
    // Curve values come from outside data: positions past the last level
    // read the last level, negative ones the first, and a shift that would
    // overflow the interpolation is refused.
    Fixture f;
    // Doubling 1 << 30 gives 2^31, more than a signed 32-bit integer holds, so the large half of
    // the curve also tests the arithmetic. Level 300 comes from curve[150], well past the step at
    // 128.
    for (int id : {1, 2, 3, 0}) f.AddCurve(id, [](int i) { return i < 128 ? -5000 : 1 << 30; });
    ASSERT_EQ(EngApplyCurveSet512(f.span(), f.td, 1, kDotTableInterior, 0), 0);
    const DotLevelTable& t = f.slots[3].tables[kDotTableInterior];
    EXPECT_EQ(t.level[0][0], 0);
    EXPECT_EQ(t.level[300][0], 8 * 511);
    f.set->shift = 40;
    EXPECT_EQ(EngApplyCurveSet512(f.span(), f.td, 1, kDotTableInterior, 0), eng_status::kBadParam);
}

TEST(DotCurves, RowTablesWithoutKeyZeroCurveStayAsTheyAre)
{
    Fixture f;
    f.AddCurve(1, Half);
    int32_t a[256][3] = {};
    int32_t b[256][3] = {};
    // 77 is the one value that is not zero, so resampling would show: Half would fill row 100 from
    // position 50, which holds 0. Here a missing key-0 curve is not an error, unlike a needed key
    // in EngApplyCurveSet512.
    a[100][0] = 77;
    EXPECT_EQ(EngApplyCurveSet256(a, b, f.td), 0);
    EXPECT_EQ(a[100][0], 77);
}

TEST(DotCurves, FlatRampSpanBelowOneUnitTakesTheLowLevel)
{
    // Ramp values 100 apart: (u - v) / 256 is 0 and cannot divide.
    auto table = std::make_unique<DotLevelTable>();
    // Level 2 stays at 0, so a result of 11 can come from level 1 alone.
    table->level[1][0] = 11;
    std::vector<int32_t> ramp(1024, 0);
    ramp[1] = 1000;
    ramp[2] = 1100;
    const int32_t levels[2] = {1, 2};
    int32_t out[3];
    ASSERT_EQ(EngInterpDotTriple(levels, std::span<const int32_t, 1024>(ramp.data(), 1024), 1050, *table, out), 0);
    EXPECT_EQ(out[0], 11);
}

}  // namespace
