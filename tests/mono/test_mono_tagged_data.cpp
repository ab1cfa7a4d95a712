/*
 * Builds tagged ink-descriptor chunks in memory, decodes them and compares the result with what
 * went in. The fixture writers turn values or specs into single blocks, MonoWriteTaggedChunk joins
 * these behind a directory, and Read passes the bytes to MonoReadTaggedBlocks and keeps both
 * status and descriptor. Status 0 stands for an accepted chunk and 768 for a refused one. The
 * rejection tests start from a spec that decodes and spoil one thing in it, so the status can be
 * put down to that change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/eng_memory.h"
#include "mono_fixtures.h"

namespace {

using namespace monotest;

// Decoding happens in the constructor, so a Read is complete once built and can be used as a
// temporary when just the status matters. The descriptor is made anew for each Read, so nothing
// carries over from an earlier chunk.
struct Read {
    std::unique_ptr<MonoInkDescriptor> d = std::make_unique<MonoInkDescriptor>();
    int status = -1;
    explicit Read(const std::vector<std::uint8_t>& chunk) { status = MonoReadTaggedBlocks(chunk, *d); }
};

TEST(MonoTaggedData, SingleValueBlocks)
{
    const std::uint8_t rstp[] = {8};
    // The negative second value checks sign handling: -720 is stored as 0xFD30, which an unsigned
    // read would turn into 64816.
    const std::int16_t reso[] = {1440, -720};
    const std::int16_t mdia[] = {301};
    std::int16_t inkd[18];
    for (int v = 0; v < 18; ++v) inkd[v] = static_cast<std::int16_t>(101 + v);  // value v + 1 is 101 + v
    const std::int16_t cdbg[] = {-3, 4};
    const std::uint8_t encd[] = {0, 1, 2, 3, 3};
    // Both 32-bit values have their top bit set, so a reader that went through a signed type and
    // widened it would fail the unsigned comparisons below.
    Read r(MonoWriteTaggedChunk({MonoWriteByteBlock("rstp", rstp), MonoWriteU32Block("modl", 0xDEADBEEF),
                                 MonoWriteI16Block("reso", reso), MonoWriteI16Block("mdia", mdia),
                                 MonoWriteI16Block("inkd", inkd), MonoWriteI16Block("cdbg", cdbg),
                                 MonoWriteU32Block("gama", 0x80000001), MonoWriteByteBlock("encd", encd)}));
    ASSERT_EQ(r.status, 0);
    const MonoInkDescriptor& d = *r.d;
    EXPECT_EQ(d.rstp, 8);
    EXPECT_EQ(d.modl, 0xDEADBEEFu);
    EXPECT_EQ(d.resolution[0], 1440);
    EXPECT_EQ(d.resolution[1], -720);
    EXPECT_EQ(d.mediaCode, 301);
    // Values 1 to 6 to elements 0 to 5, value 7 to elements 6 and 7, values
    // 8 to 18 to elements 8 to 18.
    const std::int32_t want[19] = {101, 102, 103, 104, 105, 106, 107, 107, 108, 109,
                                   110, 111, 112, 113, 114, 115, 116, 117, 118};
    for (int k = 0; k < 19; ++k) EXPECT_EQ(d.inkd[k], want[k]) << k;
    EXPECT_EQ(d.cdbg[0], -3);
    EXPECT_EQ(d.cdbg[1], 4);
    EXPECT_EQ(d.gama, 0x80000001u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d.encodings[k], encd[k]);
}

TEST(MonoTaggedData, GreyTableBlock)
{
    MonoMzrkSpec g = CountingTable();
    // The five settings all differ from one another, so two fields read in swapped order show up.
    // 9 is also the highest curve type accepted, as GreyTableChecks has 10 refused.
    g.greyKind = 2;
    g.curveType = 9;
    g.gammaReference = 7;
    g.greyOption = 5;
    g.fullScaleIndex = 3;
    const std::vector<std::uint8_t> block = MonoWriteMzrkBlock(g);
    // The last term is the amount table: 256 levels x 8 inks x 2 bytes = 4096. The 8 and the 256
    // grow with the ink and level counts, while the 15 is fixed.
    EXPECT_EQ(block.size(), 15u + 8 + 256 + 4096);
    Read r(MonoWriteTaggedChunk({block}));
    ASSERT_EQ(r.status, 0);
    const MonoInkDescriptor& d = *r.d;
    EXPECT_EQ(d.greyKind, 2);
    EXPECT_EQ(d.inkCount, 8);
    EXPECT_EQ(d.curveType, 9);
    EXPECT_EQ(d.levelCount, 256);
    EXPECT_EQ(d.gammaReference, 7);
    EXPECT_EQ(d.greyOption, 5);
    // Index 3 selects 65280; FullScaleIndex goes through the other indexes.
    EXPECT_EQ(d.fullScale, 65280);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(d.inkIds[j], kColumnInks[static_cast<std::size_t>(j)]);
    EXPECT_EQ(d.pointLevels[200], 200);
    // Amounts lie level by level, one column per ink, so level 200, column 5 is element 1605 and
    // holds 200 x 16 + 5 = 3205.
    EXPECT_EQ(d.greyTable.amounts[200 * 8 + 5], 200 * 16 + 5);

    // Fewer inks and levels: the rest of the ids are 255, of the levels -999.
    MonoMzrkSpec small = CountingTable({1, 254}, 3);
    Read s(MonoWriteTaggedChunk({MonoWriteMzrkBlock(small)}));
    ASSERT_EQ(s.status, 0);
    // 254 is a valid id here and must stay distinct from the 255 that marks an unused slot; 253 is
    // refused in GreyTableChecks.
    EXPECT_EQ(s.d->inkIds[1], 254);
    EXPECT_EQ(s.d->inkIds[2], 255);
    EXPECT_EQ(s.d->pointLevels[2], 2);
    EXPECT_EQ(s.d->pointLevels[3], -999);
    // The row width follows the ink count of the block. With two inks, level 2, column 1 is
    // element 5 and holds 33; a fixed width of 8 would look for it at element 17.
    EXPECT_EQ(s.d->greyTable.amounts[2 * 2 + 1], 2 * 16 + 1);
}

TEST(MonoTaggedData, FullScaleIndex)
{
    const std::int32_t scales[] = {4080, 4095, 255, 65280};
    // Index 4 is one past the last scale and must be refused rather than read beyond the list.
    for (int index = 0; index < 5; ++index) {
        MonoMzrkSpec g = CountingTable();
        g.fullScaleIndex = index;
        Read r(MonoWriteTaggedChunk({MonoWriteMzrkBlock(g)}));
        if (index < 4) {
            ASSERT_EQ(r.status, 0) << index;
            EXPECT_EQ(r.d->fullScale, scales[index]);
        } else {
            EXPECT_EQ(r.status, 768);
        }
    }
}

TEST(MonoTaggedData, GreyTableChecks)
{
    struct Case {
        const char* what;
        void (*change)(MonoMzrkSpec&);
    };
    // The count cases set levelCountField, the count written to the block, apart from the table
    // itself. 0xFFFF is -1 as a signed 16-bit number, so a check against the upper bound of 256
    // alone would let it through. The short table lacks its last amount, and with no block behind
    // it the chunk ends too early.
    const Case cases[] = {
        {"curve type 0", [](MonoMzrkSpec& g) { g.curveType = 0; }},
        {"curve type 10", [](MonoMzrkSpec& g) { g.curveType = 10; }},
        {"gamma reference 0", [](MonoMzrkSpec& g) { g.gammaReference = 0; }},
        {"gamma reference -1", [](MonoMzrkSpec& g) { g.gammaReference = -1; }},
        {"nine inks", [](MonoMzrkSpec& g) { g.inkIds.push_back(6); }},
        {"ink id 13", [](MonoMzrkSpec& g) { g.inkIds[3] = 13; }},
        {"ink id 253", [](MonoMzrkSpec& g) { g.inkIds[3] = 253; }},
        {"257 levels", [](MonoMzrkSpec& g) { g.levelCountField = 257; }},
        {"0 levels", [](MonoMzrkSpec& g) { g.levelCountField = 0; }},
        {"negative levels", [](MonoMzrkSpec& g) { g.levelCountField = 0xFFFF; }},
        {"table cut short", [](MonoMzrkSpec& g) { g.amounts.pop_back(); }},
    };
    for (const Case& c : cases) {
        // A fresh spec per case keeps one change from leaking into the next.
        MonoMzrkSpec g = CountingTable();
        c.change(g);
        EXPECT_EQ(Read(MonoWriteTaggedChunk({MonoWriteMzrkBlock(g)})).status, 768) << c.what;
    }
}

TEST(MonoTaggedData, ToningBlock)
{
    MonoCtcnSpec t;
    t.weightType = 2;
    // The ids run downwards, so no channel number equals its ink id by chance and a record stored
    // by channel instead of by ink is noticed.
    t.inkIds = {11, 7, 5, 4, 3, 2, 1, 0};
    for (std::size_t ch = 0; ch < 8; ++ch) {
        const auto v = static_cast<std::int16_t>(ch);
        t.limits[ch] = {v, static_cast<std::int16_t>(-v), 10, -10};
        // The third value stays 0 because a nonzero one is accepted with weight type 0 but refused
        // with type 1, as ToningChecks shows.
        t.curves[ch] = {v, 1, 0, 3, 4, static_cast<std::int16_t>(100 + v)};
    }
    Read r(MonoWriteTaggedChunk({MonoWriteCtcnBlock(t)}));
    ASSERT_EQ(r.status, 0);
    const MonoToningBlock& b = r.d->toning;
    EXPECT_EQ(b.channelCount, 8);
    EXPECT_EQ(b.mode, 4);
    EXPECT_EQ(b.weightType, 2);
    // The block holds a range high value first, and ToningChecks has {-75, 75} refused. The
    // decoded range is the other way round, with the low end at index 0.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.ranges[k][0], -75);
        EXPECT_EQ(b.ranges[k][1], 75);
    }
    // Records are kept by ink id: channel 0 carries ink 11, channel 7 ink 0.
    EXPECT_EQ(b.limits[11][0], 0);
    EXPECT_EQ(b.limits[0][0], 7);
    EXPECT_EQ(b.limits[0][1], -7);
    // Ink 4 sits in channel 3, so its curve starts with 3 and ends with 100 + 3.
    EXPECT_EQ(b.curves[4][0], 3);
    EXPECT_EQ(b.curves[4][5], 103);
}

TEST(MonoTaggedData, ToningChecks)
{
    struct Case {
        const char* what;
        void (*change)(MonoCtcnSpec&);
        int status;
    };
    // The unchanged spec decodes with status 0 and has weight type 1, which the sixth case relies
    // on. Limits may reach -75 but not 76, and both ends of a range are fixed, so even 74 is
    // refused. In mode 3 the bad weight type and ink id go unnoticed because decoding ends before
    // them.
    const Case cases[] = {
        {"mode 3 stops after three checks", [](MonoCtcnSpec& t) { t.mode = 3, t.weightType = 9, t.inkIds[0] = 99; }, 0},
        {"channel count 7", [](MonoCtcnSpec& t) { t.channelCount = 7; }, 768},
        {"curve type 0", [](MonoCtcnSpec& t) { t.curveType = 0; }, 768},
        {"weight type 3", [](MonoCtcnSpec& t) { t.weightType = 3; }, 768},
        {"weight type 0 takes a third curve value", [](MonoCtcnSpec& t) { t.weightType = 0, t.curves[2][2] = 5; }, 0},
        {"weight type 1 with a third curve value", [](MonoCtcnSpec& t) { t.curves[2][2] = 5; }, 768},
        {"range written low then high",
         [](MonoCtcnSpec& t) {
             t.ranges[1] = {-75, 75};
         },
         768},
        {"range of 74",
         [](MonoCtcnSpec& t) {
             t.ranges[2] = {74, -75};
         },
         768},
        {"limit of 76", [](MonoCtcnSpec& t) { t.limits[3][2] = 76; }, 768},
        {"limit of -75", [](MonoCtcnSpec& t) { t.limits[3][2] = -75; }, 0},
        {"ink id 6", [](MonoCtcnSpec& t) { t.inkIds[5] = 6; }, 768},
        {"ink id 12", [](MonoCtcnSpec& t) { t.inkIds[5] = 12; }, 768},
    };
    for (const Case& c : cases) {
        MonoCtcnSpec t;
        c.change(t);
        EXPECT_EQ(Read(MonoWriteTaggedChunk({MonoWriteCtcnBlock(t)})).status, c.status) << c.what;
    }
    // Mode 3 leaves the ranges at their zero start.
    MonoCtcnSpec t;
    t.mode = 3;
    Read r(MonoWriteTaggedChunk({MonoWriteCtcnBlock(t)}));
    // Such a block still answers 0, so a zero range is the trace left for later steps;
    // MonoApplyToning answers 512 when it meets one.
    EXPECT_EQ(r.d->toning.ranges[0][1], 0);
}

TEST(MonoTaggedData, DirectoryWalk)
{
    const std::uint8_t rstp[] = {8};
    const std::uint8_t bad[] = {7};
    const std::int16_t one[] = {1};
    const std::int16_t two[] = {2};
    std::vector<std::uint8_t> unknown = {'c', 'l', 'u', 't', 1, 2, 3, 4};
    // An unknown tag is skipped; a tag read twice keeps the later value.
    Read r(MonoWriteTaggedChunk({unknown, MonoWriteI16Block("mdia", one), MonoWriteI16Block("mdia", two)}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.d->mediaCode, 2);
    // 8 is the value accepted elsewhere in these tests; 7 fails on its content although the block
    // is well formed.
    EXPECT_EQ(Read(MonoWriteTaggedChunk({MonoWriteByteBlock("rstp", bad)})).status, 768);
    // A directory with no entries is valid and leaves the descriptor as it started.
    EXPECT_EQ(Read(MonoWriteTaggedChunk({})).status, 0);

    // A directory entry whose block does not carry its tag.
    std::vector<std::uint8_t> chunk = MonoWriteTaggedChunk({MonoWriteByteBlock("rstp", rstp)});
    // The entry count is at byte 20 and the directory starts at 24 with 8 bytes per entry, a tag
    // and then an offset. With one entry the block itself therefore begins at byte 32.
    chunk[24 + 8] = 'x';  // the block's own tag
    EXPECT_EQ(Read(chunk).status, 768);

    // Counts and offsets that leave the chunk.
    std::vector<std::uint8_t> c2 = MonoWriteTaggedChunk({MonoWriteI16Block("mdia", one)});
    // Byte 28 is the offset of the first entry. An offset equal to the chunk size points just past
    // the end, where not even a tag can be read.
    EngWriteLE32(c2.data() + 28, static_cast<std::uint32_t>(c2.size()));
    EXPECT_EQ(Read(c2).status, 768);
    std::vector<std::uint8_t> c3 = MonoWriteTaggedChunk({MonoWriteI16Block("mdia", one)});
    // A million entries of 8 bytes would run far beyond this small chunk.
    EngWriteLE32(c3.data() + 20, 1000000);
    EXPECT_EQ(Read(c3).status, 768);
    EngWriteLE32(c3.data() + 20, 0x80000000u);  // a negative count reads nothing
    EXPECT_EQ(Read(c3).status, 0);
    // One byte less than the 24 that come before the directory, so the entry count is incomplete.
    EXPECT_EQ(Read(std::vector<std::uint8_t>(23, 0)).status, 768);
}

// Every cut of a chunk with all blocks answers 768 and reads nothing past it.
TEST(MonoTaggedData, EveryTruncationAnswers768)
{
    const std::uint8_t rstp[] = {8};
    const std::uint8_t encd[] = {0, 1, 2, 3, 0};
    const std::int16_t two[] = {1, 2};
    std::int16_t inkd[18] = {};
    // One block for each tag the reader is tested with, so the cuts fall inside all of them. The
    // grey table has just 4 levels, which keeps the chunk short for a loop that decodes it once
    // per byte.
    const std::vector<std::uint8_t> full = MonoWriteTaggedChunk(
        {MonoWriteByteBlock("rstp", rstp), MonoWriteU32Block("modl", 1), MonoWriteI16Block("reso", two),
         MonoWriteI16Block("mdia", two), MonoWriteI16Block("inkd", inkd), MonoWriteI16Block("cdbg", two),
         MonoWriteU32Block("gama", 1), MonoWriteMzrkBlock(CountingTable(kColumnInks, 4)),
         MonoWriteByteBlock("encd", encd), MonoWriteCtcnBlock(MonoCtcnSpec{})});
    ASSERT_EQ(Read(full).status, 0);
    for (std::size_t n = 0; n < full.size(); ++n) {
        // The cut is copied into a vector of its own instead of passing a shorter length over the
        // full data. A read past the cut then leaves the vector, where a memory checker can see
        // it.
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(Read(cut).status, 768) << n;
    }
}

}  // namespace
