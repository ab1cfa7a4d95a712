/*
 * Builds dot-table chunks from specs, loads them and compares the levels with values worked out
 * from the same spec. A chunk is a bare table of bytes, a single tagged table or a set with one
 * table per ink. EngLoadDotTables sums the columns from the right into the slots, while the
 * monochrome readers keep the columns as stored and may return weights with them. Tables stored
 * with 256 levels are widened to 512. A spec must be edited before it is written, since the
 * loaders see the bytes alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "engine/engine_status.h"

namespace {

// Values that differ per level and column, small enough for 8 bits.
DotTableValues Ramp(int levels, int scale)
{
    DotTableValues v;
    v.levels = levels;
    for (int l = 0; l < levels; ++l) {
        // The three moduli differ, so the columns wrap at different levels and a swapped column or
        // level shows. Ramp(256, 3) begins {0, 7, 11}, {3, 16, 26}. Level 0 is therefore not a
        // zero row, and tests that need one must set it.
        const int a = (l * scale) % 251;
        v.rows.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>((a * 3 + 7) % 241),
                          static_cast<uint16_t>((a * 5 + 11) % 233)});
    }
    return v;
}

// Zeroed slots with the scratch area that EngLoadDotTables works in. Tests that loop over cases
// make a new one for each, so nothing loaded earlier can pass for a result.
struct Slots {
    std::unique_ptr<InkDotSlot[]> slots{new InkDotSlot[kInkDotSlotCount]()};
    std::unique_ptr<DotTableScratch> scratch{new DotTableScratch()};
    std::span<InkDotSlot, kInkDotSlotCount> span()
    {
        return std::span<InkDotSlot, kInkDotSlotCount>(slots.get(), kInkDotSlotCount);
    }
};

std::unique_ptr<DotLevelTable> NewTable() { return std::make_unique<DotLevelTable>(); }

TEST(DotTables, InkIdsMapToSlots)
{
    // The mapping is not one to one: ids 4 and 8 share slot 4, ids 5 and 9 share slot 5, and ids
    // 6, 7 and 10 share slot 6. Ids outside 0 to 11 give -1, which must not be used as an index.
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 6, 4, 5, 6, 7, -1, -1};
    for (int id = 0; id < 14; ++id) EXPECT_EQ(EngInkIdToSlot(id), expected[id]) << "ink " << id;
    EXPECT_EQ(EngInkIdToSlot(-1), -1);
}

TEST(DotTables, FormatOfChunk)
{
    // 768 bytes are 256 levels of three one-byte columns. With no tag to go by, byte 3 decides
    // between a bare table and no table: 20 still passes and 21 does not.
    std::vector<uint8_t> bare(768, 0);
    std::vector<uint8_t> notBare = bare;
    notBare[3] = 21;
    std::vector<uint8_t> bareLead20 = bare;
    bareLead20[3] = 20;
    DotTableSingleSpec layout;
    layout.type = 2;
    layout.bits = 8;
    layout.values = Ramp(256, 3);
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
        int type;
    } cases[] = {
        {"bare", bare, kDotTableBare},
        {"bare with byte 3 = 20", bareLead20, kDotTableBare},
        {"byte 3 = 21", notBare, kDotTableNone},
        {"tagged type 2", EngWriteDotTableSingle(layout), 2},
        {"three bytes", {0, 0, 0}, kDotTableNone},
    };
    for (const auto& c : cases) EXPECT_EQ(EngDotTableFormat(c.chunk), c.type) << c.name;
    // The loader turns an unrecognised format into a layout error instead of reading the bytes as
    // a table.
    auto table = NewTable();
    EXPECT_EQ(EngLoadDotTableLegacy(notBare, *table), eng_status::kBadDotTableLayout);
}

// 256 stored levels widen to 512: even levels are the input, odd ones the
// truncated mean of two neighbours, the last two the last input level.
void ExpectExpanded(const DotLevelTable& t, const DotTableValues& in, int shift)
{
    // The 255 pairs of neighbours fill levels 0 to 509. With first-column values 7 and 14 and a
    // shift of 4, the even levels hold 112 and 224 and the odd level between them 168. A failed
    // ASSERT leaves this helper but not the test that called it, so calls belong at the end of a
    // test.
    for (int k = 0; k < 255; ++k) {
        for (int c = 0; c < 3; ++c) {
            const int a = in.rows[k][c] << shift;
            const int b = in.rows[k + 1][c] << shift;
            ASSERT_EQ(t.level[2 * k][c], a) << "level " << 2 * k;
            ASSERT_EQ(t.level[2 * k + 1][c], (a + b) / 2) << "level " << 2 * k + 1;
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t.level[510][c], in.rows[255][c] << shift);
        EXPECT_EQ(t.level[511][c], in.rows[255][c] << shift);
    }
}

TEST(DotTables, BareTableShiftsAndExpands)
{
    DotTableValues v = Ramp(256, 7);
    v.rows[0] = {0, 0, 0};  // a bare table begins with a zero level
    auto t = NewTable();
    ASSERT_EQ(EngLoadDotTableLegacy(EngWriteDotTableBare(v), *t), 0);
    // The shift of 4 takes 8-bit values to the range 0 to 4080, as 255 << 4 is 4080.
    ExpectExpanded(*t, v, 4);
}

TEST(DotTables, EightBitType0Expands)
{
    DotTableSingleSpec layout;
    layout.type = 0;
    layout.values = Ramp(256, 5);
    auto t = NewTable();
    ASSERT_EQ(EngLoadDotTable3(EngWriteDotTableSingle(layout), *t), 0);
    // The columns are compared as stored: EngLoadDotTable3 widens and shifts but does not sum
    // them, unlike EngLoadDotTables in the next test.
    ExpectExpanded(*t, layout.values, 4);
}

TEST(DotTables, Type3SixteenBitExtraFourIsTakenAsItIsAndAccumulated)
{
    DotTableSingleSpec layout;
    layout.values = Ramp(512, 9);
    Slots s;
    // A start value other than 0, so the check below proves that the loader writes the flag even
    // when no extra slot is filled.
    int extra = 7;
    ASSERT_EQ(EngLoadDotTables(EngWriteDotTableSingle(layout), kDotTableInterior, *s.scratch, s.span(), 1, extra), 0);
    EXPECT_EQ(extra, 0);
    for (int slot = 0; slot < 8; ++slot) {
        for (int l = 0; l < 512; ++l) {
            const auto& r = layout.values.rows[l];
            const int* got = s.slots[slot].tables[kDotTableInterior].level[l];
            // Each column takes in the ones to its right. Level 1 of Ramp(512, 9) is {9, 34, 56}
            // and is stored as {99, 90, 56}, and slots 0 to 7 all receive the same table.
            ASSERT_EQ(got[0], r[0] + r[1] + r[2]) << "slot " << slot << " level " << l;
            ASSERT_EQ(got[1], r[1] + r[2]);
            ASSERT_EQ(got[2], r[2]);
        }
    }
    // The edge tables and the extra slot are not touched.
    EXPECT_EQ(s.slots[0].tables[kDotTableEdge].level[511][0], 0);
    EXPECT_EQ(s.slots[8].tables[kDotTableInterior].level[511][0], 0);
}

TEST(DotTables, ScaleFlagRescalesToFullCoverage)
{
    // 16-bit values with 8 extra bits: full scale 65535 becomes 4080; half
    // scale rounds to (32767 + 4080 * 32768) / 65535.
    for (int levels : {256, 512}) {
        DotTableSingleSpec layout;
        layout.extraBits = 8;
        layout.scaleFlag = 1;
        layout.values.levels = levels;
        // The rows are all alike, so widening 256 levels to 512 cannot change a value and both
        // level counts share one set of expected results.
        for (int l = 0; l < levels; ++l) layout.values.rows.push_back({65535, 32768, 0});
        auto t = NewTable();
        ASSERT_EQ(EngLoadDotTable3(EngWriteDotTableSingle(layout), *t), 0) << levels;
        EXPECT_EQ(t->level[0][0], 4080) << levels;
        EXPECT_EQ(t->level[511][0], 4080) << levels;
        // Adding 32767, half the divisor, before the division rounds to the nearest value:
        // 133726207 / 65535 gives 2040. The largest product, 4080 x 65535, still fits in 32 bits.
        EXPECT_EQ(t->level[300][1], (32767 + 4080 * 32768) / 65535) << levels;
        EXPECT_EQ(t->level[300][2], 0) << levels;
    }
}

TEST(DotTables, SingleTableErrors)
{
    // Each case starts from the same 256-level, 16-bit layout and alters just what its name says.
    // A wrong column count or bit width is a layout error, while level counts and extra bits that
    // do not fit together are depth errors.
    auto make = [](auto edit) {
        DotTableSingleSpec layout;
        layout.values = Ramp(256, 3);
        layout.bits = 16;
        layout.extraBits = 0;
        edit(layout);
        return EngWriteDotTableSingle(layout);
    };
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
        int status;
    } cases[] = {
        {"two columns", make([](auto& s) { s.columns = 2; }), eng_status::kBadDotTableLayout},
        {"12 bits", make([](auto& s) { s.bits = 12; }), eng_status::kBadDotTableLayout},
        {"extra bits 5 without scale", make([](auto& s) { s.extraBits = 5; }), eng_status::kBadDotTableDepth},
        {"extra bits 12 with scale", make([](auto& s) {
             s.extraBits = 12;
             s.scaleFlag = 1;
         }),
         eng_status::kBadDotTableDepth},
        {"300 levels", make([](auto& s) { s.values.levels = 300; }), eng_status::kBadDotTableDepth},
        {"512 levels, 16 bits, 6 extra bits", make([](auto& s) {
             s.values.levels = 512;
             s.extraBits = 6;
         }),
         eng_status::kBadDotTableDepth},
    };
    for (const auto& c : cases) {
        auto t = NewTable();
        EXPECT_EQ(EngLoadDotTable3(c.chunk, *t), c.status) << c.name;
    }
    // The band-screening reader takes only types 3 and 4.
    Slots s;
    int extra = 0;
    // A type 0 table loads through EngLoadDotTable3 in EightBitType0Expands, so the refusal here
    // belongs to EngLoadDotTables.
    DotTableSingleSpec type0;
    type0.type = 0;
    type0.values = Ramp(256, 3);
    EXPECT_EQ(EngLoadDotTables(EngWriteDotTableSingle(type0), 1, *s.scratch, s.span(), 1, extra), eng_status::kBadData);
}

InkDotTableSetSpec FourInks()
{
    InkDotTableSetSpec set;
    // Ink 0 comes last, so position and id differ: inks[0] is ink 1, inks[2] is ink 3 and inks[3]
    // is ink 0. Tests that index the list rely on this order. The scale 3 + id gives each ink its
    // own values, so tables that land in the wrong slot are noticed.
    for (int id : {1, 2, 3, 0}) {
        InkDotTableSpec ink;
        ink.inkId = id;
        ink.values = Ramp(512, 3 + id);
        set.inks.push_back(ink);
    }
    return set;
}

TEST(DotTables, PerInkTablesFillTheirSlots)
{
    InkDotTableSetSpec set = FourInks();
    set.extraBits = 2;  // values are shifted left by 2
    Slots s;
    int extra = 5;
    ASSERT_EQ(EngLoadDotTables(EngWriteInkDotTables(set), kDotTableEdge, *s.scratch, s.span(), 1, extra), 0);
    EXPECT_EQ(extra, 0);
    for (const auto& ink : set.inks) {
        // The slot follows from the ink id, not from the entry's place in the chunk. For ink 1,
        // level 1 is {4, 19, 31}; the sum 54 shifted left by 2 puts 216 in the first column.
        const DotLevelTable& t = s.slots[EngInkIdToSlot(ink.inkId)].tables[kDotTableEdge];
        for (int l = 0; l < 512; ++l) {
            const auto& r = ink.values.rows[l];
            ASSERT_EQ(t.level[l][0], (r[0] + r[1] + r[2]) << 2) << "ink " << ink.inkId << " level " << l;
            ASSERT_EQ(t.level[l][2], r[2] << 2);
        }
    }
}

TEST(DotTables, InkZeroWithoutFirstColumnFillsTheExtraSlot)
{
    InkDotTableSetSpec set = FourInks();
    // Ink 0 may lack its first column, and the loader then reports 1 in extra and fills a second
    // slot from the two columns that remain.
    set.inks[3].present[0] = false;  // ink 0
    Slots s;
    int extra = 0;
    ASSERT_EQ(EngLoadDotTables(EngWriteInkDotTables(set), kDotTableInterior, *s.scratch, s.span(), 1, extra), 0);
    EXPECT_EQ(extra, 1);
    const auto& values = set.inks[3].values;
    for (int l = 0; l < 512; ++l) {
        const int second = values.rows[l][1];
        const int third = values.rows[l][2];
        const int* ink0 = s.slots[0].tables[kDotTableInterior].level[l];
        const int* moved = s.slots[kExtraInkDotSlot].tables[kDotTableInterior].level[l];
        // In slot 0 the absent column stays 0 instead of taking the sum, and the extra slot holds
        // the same sums moved one column down. Level 1 of ink 0 has 16 and 26 as its last two
        // values, so slot 0 gets {0, 42, 26} and the extra slot {42, 26, 0}.
        ASSERT_EQ(ink0[0], 0) << l;
        ASSERT_EQ(ink0[1], second + third) << l;
        ASSERT_EQ(moved[0], second + third) << l;
        ASSERT_EQ(moved[1], third) << l;
        ASSERT_EQ(moved[2], 0) << l;
    }
}

TEST(DotTables, PerInkSetChecks)
{
    auto make = [](auto edit) {
        InkDotTableSetSpec set = FourInks();
        edit(set);
        return EngWriteInkDotTables(set);
    };
    // Id 12 is the first one past the range that EngInkIdToSlot maps, so this entry has no slot to
    // go to.
    InkDotTableSpec id12;
    id12.inkId = 12;
    id12.values = Ramp(512, 2);
    // The ink-set type is part of what is checked: the same unedited chunk passes as type 5 and
    // fails as types 2 and 3. A missing first column, which ink 0 is allowed, is refused for ink
    // 1.
    const struct {
        const char* name;
        std::vector<uint8_t> chunk;
        int inkSet;
        int status;
    } cases[] = {
        {"fifth entry with id 12", make([&](auto& s) { s.inks.push_back(id12); }), 1, eng_status::kBadData},
        {"cyan without first column", make([](auto& s) { s.inks[0].present[0] = false; }), 1, eng_status::kBadData},
        {"black without third column", make([](auto& s) { s.inks[3].present[2] = false; }), 1, eng_status::kBadData},
        {"15 entries", make([](auto& s) {
             while (s.inks.size() < 15) s.inks.push_back(s.inks[0]);
         }),
         1, eng_status::kBadData},
        {"yellow missing", make([](auto& s) { s.inks.erase(s.inks.begin() + 2); }), 1, eng_status::kBadData},
        {"six-ink set needs ids 4 and 5", make([](auto&) {}), 3, eng_status::kBadData},
        {"ink-set type 2 takes no table", make([](auto&) {}), 2, eng_status::kBadData},
        {"256 levels", make([](auto& s) { s.levels = 256; }), 1, eng_status::kBadData},
        {"two columns", make([](auto& s) { s.inks[1].columns = 2; }), 1, eng_status::kBadData},
        {"8 bits with extra bits", make([](auto& s) {
             s.bits = 8;
             s.extraBits = 1;
         }),
         1, eng_status::kBadData},
        {"16 bits, 5 extra bits", make([](auto& s) { s.extraBits = 5; }), 1, eng_status::kBadDotTableDepth},
        {"ink-set type 5 is four inks", make([](auto&) {}), 5, 0},
    };
    for (const auto& c : cases) {
        Slots s;
        // A marker that the unshifted chunk cannot produce: loading ink 1 would put 28 + 91 + 151
        // = 270 here, so a write made before the error was found would show.
        s.slots[1].tables[1].level[7][0] = 1234;
        int extra = 0;
        EXPECT_EQ(EngLoadDotTables(c.chunk, 1, *s.scratch, s.span(), c.inkSet, extra), c.status) << c.name;
        // A chunk that fails its check writes nothing.
        if (c.status != 0) {
            EXPECT_EQ(s.slots[1].tables[1].level[7][0], 1234) << c.name;
        }
    }
}

TEST(DotTables, TruncatedChunksAnswerAnErrorAndReadNothingPastTheEnd)
{
    DotTableSingleSpec single;
    single.values = Ramp(512, 3);
    DotTableSingleSpec legacy;
    legacy.type = 0;
    legacy.values = Ramp(256, 3);
    const std::vector<std::vector<uint8_t>> chunks = {EngWriteDotTableSingle(single), EngWriteDotTableSingle(legacy),
                                                      EngWriteInkDotTables(FourInks())};
    for (const auto& full : chunks) {
        // The writers append spare bytes after the last table; cut into the tables.
        for (size_t cut : {size_t{0}, size_t{5}, size_t{11}, size_t{31}, size_t{47}, size_t{200}, full.size() / 2,
                           full.size() - 12}) {
            // An exact-size copy so that a read past it is caught by the sanitiser.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[cut + 1]);
            std::copy(full.begin(), full.begin() + static_cast<long>(cut), copy.get());
            std::span<const uint8_t> chunk(copy.get(), cut);
            Slots s;
            int extra = 0;
            // Any status but 0 will do, because the check that fails first depends on where the
            // cut falls. A cut of 0 covers the empty chunk.
            EXPECT_NE(EngLoadDotTables(chunk, 1, *s.scratch, s.span(), 1, extra), 0) << "cut " << cut;
        }
    }
}

TEST(DotTables, ExpansionReportsMemoryFailures)
{
    DotTableValues v = Ramp(256, 7);
    v.rows[0] = {0, 0, 0};
    const auto chunk = EngWriteDotTableBare(v);
    // The counts start at 1 and 0 means no fault, so one case fails the first allocation and the
    // other the first lock. A bare table is used because it has 256 levels and must go through the
    // widening step.
    const struct {
        int allocAt, lockAt, status;
    } cases[] = {{1, 0, eng_status::kAllocFailed}, {0, 1, eng_status::kLockFailed}};
    for (const auto& c : cases) {
        eng_test_seam::MemoryFaults faults;
        faults.failAllocAt = c.allocAt;
        faults.failLockAt = c.lockAt;
        // Made before the guard is in place, so the test's own allocation stays outside the faults
        // under test.
        auto t = NewTable();
        {
            eng_test_seam::ScopedMemoryFaults guard(faults);
            EXPECT_EQ(EngLoadDotTableLegacy(chunk, *t), c.status);
            // After either failure no block may be left over; with the lock fault, the block
            // already allocated has to be released on the way out. The inner scope ends the guard
            // before the next case sets up its own faults.
            EXPECT_EQ(faults.liveBlocks, 0);
        }
    }
}

}  // namespace

namespace {

// Patches three signed weights into a copy of the chunk, stride bytes apart and low byte first.
// The cast keeps the bit pattern, so -3 is stored as 0xFFFD and the reader must extend the sign.
// The chunk must reach at least to at + 2 x stride + 2 bytes.
std::vector<uint8_t> WithWeights(std::vector<uint8_t> chunk, size_t at, std::array<int16_t, 3> w, size_t stride)
{
    for (int i = 0; i < 3; ++i) EngWriteLE16(chunk.data() + at + stride * i, static_cast<uint16_t>(w[i]));
    return chunk;
}

TEST(DotTablesMono, SingleTablesKeepTheirValues)
{
    DotTableSingleSpec layout;
    layout.values = Ramp(512, 9);
    layout.extraBits = 2;  // ignored by the monochrome direct form: no shift
    // The weights sit 4 bytes after the 512 x 3 x 2 bytes of data.
    const auto chunk = WithWeights(EngWriteDotTableSingle(layout), 36 + 3 * 16 * 512 / 8, {7, -3, 250}, 2);
    std::vector<DotLevelTable> tables(8);
    int32_t w[3] = {};
    // The weights are read from byte 36 + 3072 = 3108 on, two bytes apart. They belong to the
    // whole table, so one set of three serves the eight copies.
    ASSERT_EQ(EngReadDotTable3Mono(chunk, 9, std::span<DotLevelTable, 8>(tables.data(), 8), w), 0);
    EXPECT_EQ(w[0], 7);
    EXPECT_EQ(w[1], -3);
    EXPECT_EQ(w[2], 250);
    // The columns are not summed here: level 1 keeps {9, 34, 56}, where EngLoadDotTables would
    // store {99, 90, 56}. The step of 37 takes a sample of the levels from each table.
    for (int k = 0; k < 8; ++k)
        for (int l = 0; l < 512; l += 37)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(tables[k].level[l][c], layout.values.rows[l][c]) << k << " " << l;
    auto a = NewTable();
    auto b = NewTable();
    int32_t w2[3] = {};
    ASSERT_EQ(EngReadDotTable3Screen(chunk, w2, *a, *b), 0);
    EXPECT_EQ(b->level[100][1], layout.values.rows[100][1]);
    EXPECT_EQ(w2[2], 250);
}

TEST(DotTablesMono, OlderLayouts)
{
    DotTableSingleSpec legacy;
    legacy.type = 3;
    legacy.values.levels = 256;
    // The minus binds before the mask, so level l holds the 16-bit pattern of -l: 0xFFFF for level
    // 1 and 0xFFFE for level 2.
    for (int l = 0; l < 256; ++l) legacy.values.rows.push_back({static_cast<uint16_t>(-l & 0xFFFF), 0, 0});
    legacy.extraBits = 0;
    auto t = NewTable();
    // 16-bit values are signed: 0xFFFF is -1, shifted by 4 to -16.
    ASSERT_EQ(EngReadDotTableLegacyMono(EngWriteDotTableSingle(legacy), *t), 0);
    // Stored level 1 lands on level 2 after widening, and level 3 is the mean of stored levels 1
    // and 2.
    EXPECT_EQ(t->level[2][0], -16);
    EXPECT_EQ(t->level[3][0], -24);  // mean of -16 and -32
    // This flag stays set for the calls that follow, so the chunk given to the screen reader below
    // has 256 levels and asks for scaling as well.
    legacy.scaleFlag = 1;
    EXPECT_EQ(EngReadDotTableLegacyMono(EngWriteDotTableSingle(legacy), *t), eng_status::kBadDotTableDepth);
    // The screen reader takes only the direct form.
    int32_t w[3];
    auto u = NewTable();
    EXPECT_EQ(EngReadDotTable3Screen(EngWriteDotTableSingle(legacy), w, *t, *u), eng_status::kBadData);
    // A bare table has no weights.
    DotTableValues v = Ramp(256, 3);
    v.rows[0] = {0, 0, 0};
    std::vector<DotLevelTable> tables(8);
    // Preset to 9 so that the zero check proves the reader clears the weights instead of leaving
    // them as they were.
    int32_t bw[3] = {9, 9, 9};
    ASSERT_EQ(EngReadDotTable3Mono(EngWriteDotTableBare(v), 1, std::span<DotLevelTable, 8>(tables.data(), 8), bw), 0);
    EXPECT_EQ(bw[0], 0);
    // The last of the eight tables is checked to show that the copying reaches the end. Stored row
    // 1 is {3, 16, 26}, so the middle column at level 2 is 16 << 4 = 256.
    EXPECT_EQ(tables[7].level[2][1], v.rows[1][1] << 4);
}

TEST(DotTablesMono, PerInkTablesAndWeights)
{
    InkDotTableSetSpec set = FourInks();
    // Stored weights are ten times those returned, and the division drops the remainder: 25 gives
    // 2 and 9 gives 0. This first set belongs to the whole chunk; the weights inside an ink entry
    // are separate and come back from the screen reader by slot.
    set.weights[0] = 25;
    set.weights[1] = -15;  // divided by 10 toward zero: -1
    set.weights[2] = 9;
    set.inks[3].present[0] = false;  // ink 0
    set.inks[1].weights[0] = 123;    // magenta: slot 2
    set.inks[1].weights[2] = -45;
    const auto chunk = EngWriteInkDotTables(set);
    std::vector<DotLevelTable> tables(8);
    int32_t w[3] = {};
    // Ink 0 without its first column is accepted here too. The eight tables have no extra slot, so
    // the column is simply left at 0.
    ASSERT_EQ(EngReadInkDotTablesMono(chunk, 1, std::span<DotLevelTable, 8>(tables.data(), 8), w), 0);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], -1);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(tables[1].level[50][2], set.inks[0].values.rows[50][2]);  // as stored
    EXPECT_EQ(tables[0].level[50][0], 0);                               // absent column

    Slots s;
    int32_t weights[kInkDotSlotCount][3] = {};
    int flag = 0;
    ASSERT_EQ(EngReadInkDotTablesScreenMono(chunk, 1, weights, s.span(), 1, flag), 0);
    // The flag reports that slot 8 was filled from ink 0, as extra does in EngLoadDotTables.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(weights[2][0], 12);
    EXPECT_EQ(weights[2][2], -4);
    // Moved one column down but not summed: row 77 of ink 0 is {231, 218, 1}, so slot 8 gets {218,
    // 1, 0}, where the summing loader would give {219, 1, 0}.
    const auto& ink0 = set.inks[3].values.rows[77];
    EXPECT_EQ(s.slots[8].tables[1].level[77][0], ink0[1]);
    EXPECT_EQ(s.slots[8].tables[1].level[77][1], ink0[2]);
    EXPECT_EQ(s.slots[8].tables[1].level[77][2], 0);
    // The argument before flag picks the table inside each slot, which is why the checks above
    // read tables[1]. The chunk has just loaded with 1, so the refusal is due to the index 2.
    EXPECT_EQ(EngReadInkDotTablesScreenMono(chunk, 1, weights, s.span(), 2, flag), eng_status::kBadData);
}

}  // namespace
