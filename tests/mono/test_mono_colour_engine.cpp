/*
 * Drives the monochrome colour engine from creation to its packed grey table and checks the table,
 * the chunk requests and the failure statuses. A test fills a Job, creates an engine and feeds it
 * one chunk per step; each successful step names the next chunk it wants, or -1 when the set-up is
 * complete. SetUpTable runs the first two steps, and BalanceRoad adds the three that follow when
 * identity lines are given. The order of the chunks is fixed, because loadState decides how a
 * chunk is read. Amounts in the counting table encode their own level and column, so expected
 * words can be computed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/colour_facade.h"
#include "engine/dot_tables.h"
#include "engine/eng_memory.h"
#include "engine/ic_data_lines.h"
#include "mono/mono_grey_balance.h"
#include "mono_fixtures.h"
#include "support/test_paths.h"

namespace {

using namespace monotest;

// Column of ink id in a column list.
int ColumnOf(const std::vector<std::uint8_t>& inks, int id)
{
    // An ink that is not in the list gives the size of the list, one past its last column.
    return static_cast<int>(std::find(inks.begin(), inks.end(), id) - inks.begin());
}

// The packed words of level L of a counting table with these column inks:
// {ink1:ink2, ink3:ink0, ink4:ink5, ink7:ink11}, amount L x 16 + column.
std::array<std::uint32_t, 4> CountingWords(const std::vector<std::uint8_t>& inks, int level)
{
    // The column fits in the low four bits, so an amount shows which cell it came from: level 255,
    // column 0 gives 4080, and level 2, column 3 gives 35.
    auto amount = [&](int id) { return static_cast<std::uint32_t>(level * 16 + ColumnOf(inks, id)); };
    return {amount(1) << 16 | amount(2), amount(3) << 16 | amount(0), amount(4) << 16 | amount(5),
            amount(7) << 16 | amount(11)};
}

// Runs chunk 0 and the tagged data; answers the status of the second step.
int SetUpTable(const EnginePtr& e, const std::vector<std::uint8_t>& tagged, std::int32_t* next)
{
    // The first request is kept in a local variable, so the caller's next stays untouched when
    // chunk 0 fails.
    std::int32_t request = 0;
    if (const int s = Step(e, MonoWriteModeTable(OneRowTable()), &request); s != 0) return s;
    // An ASSERT macro needs a function that returns void, so the helper uses EXPECT and carries
    // on.
    EXPECT_EQ(request, kTagged);
    return Step(e, tagged, next);
}

TEST(MonoColorCreate, ChecksParamsAndToneSettings)
{
    // The change is applied to a fresh default Job, so cases do not build on each other.
    struct Case {
        const char* what;
        void (*change)(Job&);
        int status;
    };
    // Most limits are tried on the limit itself or one step beyond it. The toning pair must lie
    // within a circle of radius 75: 45 and 60 give 2025 + 3600 = 5625, which is 75 squared, while
    // 45 and 61 give 5746 and are refused.
    const Case cases[] = {
        {"defaults", [](Job&) {}, 0},
        {"colour mode 6", [](Job& j) { j.cp.colorMode = 6; }, 768},
        {"no tone settings", [](Job& j) { j.cp.toneSettings = nullptr; }, 512},
        {"pixel layout 0", [](Job& j) { j.ep.pixelLayout = 0; }, 512},
        {"ink set 8", [](Job& j) { j.ep.inkSetType = 8; }, 512},
        {"dot bits 1", [](Job& j) { j.ep.dotBits = 1; }, 0},
        {"dot bits 3", [](Job& j) { j.ep.dotBits = 3; }, 512},
        {"toning (45, 60) on the circle", [](Job& j) { j.tone.toningX = 45, j.tone.toningY = 60; }, 0},
        {"toning (45, 61) outside", [](Job& j) { j.tone.toningX = 45, j.tone.toningY = 61; }, 512},
        {"gamma 0", [](Job& j) { j.tone.gamma = 0; }, 512},
        {"density 1", [](Job& j) { j.tone.density = 1; }, 0},
        {"density 2", [](Job& j) { j.tone.density = 2; }, 512},
        {"black point -50", [](Job& j) { j.tone.blackPoint = -50; }, 0},
        {"black point -51", [](Job& j) { j.tone.blackPoint = -51; }, 512},
        {"black point 1", [](Job& j) { j.tone.blackPoint = 1; }, 512},
        {"midtone 25", [](Job& j) { j.tone.midtone = 25; }, 0},
        {"midtone 26", [](Job& j) { j.tone.midtone = 26; }, 512},
        {"contrast -26", [](Job& j) { j.tone.contrast = -26; }, 512},
        {"shadow 26", [](Job& j) { j.tone.shadow = 26; }, 512},
        {"highlight -26", [](Job& j) { j.tone.highlight = -26; }, 512},
    };
    for (const Case& c : cases) {
        Job job;
        c.change(job);
        // The pointer starts out non-null, so the null check after a failure proves that
        // MonoColorCreate cleared it. The -5 in first does the same for the chunk number on
        // success.
        void* engine = reinterpret_cast<void*>(1);
        std::int32_t first = -5;
        const int status = MonoColorCreate(&job.cp, &job.ep, 0, &first, &engine);
        EXPECT_EQ(status, c.status) << c.what;
        if (status == 0) {
            ASSERT_NE(engine, nullptr) << c.what;
            EXPECT_EQ(first, 0) << c.what;
            const MonoColorEngine& e = *static_cast<MonoColorEngine*>(engine);
            // loadState is the number of the step the engine waits for: 1 after creation, 2 once
            // chunk 0 is in, then 3 to 5 on the grey balance road, and -999 when the set-up is
            // complete.
            EXPECT_EQ(e.loadState, 1);
            EXPECT_EQ(e.docTypeKey, 7);
            EXPECT_EQ(e.mediaKey, 101);
            EXPECT_EQ(e.inkScale, 1024);
            EXPECT_EQ(e.format.resolutionX, 720);
            EXPECT_EQ(e.format.method, 1);
            EXPECT_EQ(e.format.inkSetType, 9);
            EXPECT_EQ(e.format.lineWidth, 64);
            EXPECT_EQ(e.format.secondRow, 0);
            // The engine is held by a raw pointer here, so the test has to dispose of it itself.
            EXPECT_EQ(MonoColorDispose(engine), 0);
        } else {
            EXPECT_EQ(engine, nullptr) << c.what;
        }
    }
}

TEST(MonoColorEngine, WithoutIdentityLinesEndsAfterTheTaggedData)
{
    Job job;
    EnginePtr e = Create(job);
    ASSERT_TRUE(e);
    std::int32_t next = 0;
    ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable()), &next), 0);
    // Without identity lines the engine needs neither IcData nor a dot table nor a grey balance
    // from this set-up, so the second step already answers -1.
    EXPECT_EQ(next, -1);
    const MonoColorEngine& eng = Of(e);
    EXPECT_EQ(eng.loadState, -999);
    EXPECT_EQ(eng.cmmId, kTagged);
    EXPECT_EQ(eng.smbId, kDots);
    EXPECT_EQ(eng.inkId, kBalance);
    EXPECT_STREQ(eng.inkSetName, "K8SET");
    EXPECT_STREQ(eng.lacetName, "W1x1");
    EXPECT_EQ(eng.descriptor.ranks.curveChunkId, kBalance);
    for (int level : {0, 1, 128, 255}) {
        const auto want = CountingWords(kColumnInks, level);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(eng.descriptor.greyTable.packed[level][w], want[w]) << level << " " << w;
    }
    // Complete: any further step is unexpected.
    EXPECT_EQ(Step(e, TaggedChunk(CountingTable()), &next), 768);

    // The converter is the descriptor inside the engine and not a copy, so it must not be used
    // after the engine is disposed of.
    MonoInkDescriptor* d = MonoColorGetConverter(e.get());
    ASSERT_EQ(d, &Of(e).descriptor);
    EXPECT_EQ(d->firstHalftoneChunk, kDots);
}

TEST(MonoColorEngine, PackingFollowsInkIdsInAnyColumnOrder)
{
    // The order of the columns changes but the place of each ink in the packed words does not. In
    // the last list ink 1 is in column 5 and ink 2 in column 3, so at level 77 word 0 holds 77 *
    // 16 + 5 = 1237 in its high half and 1235 in its low half.
    const std::vector<std::vector<std::uint8_t>> orders = {
        {0, 1, 2, 3, 4, 5, 7, 11}, {11, 7, 5, 4, 3, 2, 1, 0}, {4, 0, 11, 2, 7, 1, 5, 3}};
    for (const auto& inks : orders) {
        Job job;
        EnginePtr e = Create(job);
        std::int32_t next = 0;
        ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable(inks)), &next), 0);
        for (int level : {0, 77, 255}) {
            const auto want = CountingWords(inks, level);
            for (int w = 0; w < 4; ++w) EXPECT_EQ(Of(e).descriptor.greyTable.packed[level][w], want[w]);
        }
    }
}

TEST(MonoColorEngine, MissingInksOrColumnsAnswer768)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> inks;
    };
    // The id 255 stands in for a missing ink, so the table keeps its eight columns; the last case
    // drops a column instead.
    const Case cases[] = {
        {"ink 4 missing (toning and limit columns)", {0, 1, 2, 3, 255, 5, 7, 11}},
        {"ink 11 missing (packing)", {0, 1, 2, 3, 4, 5, 7, 255}},
        {"seven columns", {0, 1, 2, 3, 4, 5, 7}},
    };
    for (const Case& c : cases) {
        Job job;
        EnginePtr e = Create(job);
        std::int32_t next = 0;
        EXPECT_EQ(SetUpTable(e, TaggedChunk(CountingTable(c.inks)), &next), 768) << c.what;
        // A failed step does not advance the state: the engine still waits for the tagged data.
        EXPECT_EQ(Of(e).loadState, 2) << c.what;
    }
    // Without a grey table the ink count stays 0.
    Job job;
    EnginePtr e = Create(job);
    std::int32_t next = 0;
    EXPECT_EQ(SetUpTable(e, MonoWriteTaggedChunk({InkdBlock()}), &next), 768);
}

// A table of fewer than 256 levels repeats its last level up to 255.
TEST(MonoColorEngine, ShortTableIsExtendedByItsLastLevel)
{
    // The table holds levels 0 to 2. Level 2 has the amounts 32 + column, and these must appear
    // unchanged at levels 3 to 255, because a packed table covers all 256 grey values.
    Job job;
    EnginePtr e = Create(job);
    std::int32_t next = 0;
    ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable(kColumnInks, 3)), &next), 0);
    EXPECT_EQ(Of(e).descriptor.levelCount, 256);
    for (int level : {0, 2}) {
        const auto want = CountingWords(kColumnInks, level);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(Of(e).descriptor.greyTable.packed[level][w], want[w]);
    }
    const auto last = CountingWords(kColumnInks, 2);
    for (int level : {3, 100, 255}) {
        for (int w = 0; w < 4; ++w) EXPECT_EQ(Of(e).descriptor.greyTable.packed[level][w], last[w]) << level;
    }
}

TEST(MonoColorEngine, DensityScaleOption)
{
    struct Case {
        std::int32_t scale;
        int status;
        std::uint32_t amount100;  // level 255 column 0 holds 4080: the scaled value
    };
    // 4080 x 2048 / 1024 = 8160; x 8192 / 1024 = 32640; x 128 / 1024 = 510.
    const Case cases[] = {{1024, 0, 4080},  {2048, 0, 8160}, {128, 0, 510},
                          {8192, 0, 32640}, {127, 512, 0},   {8193, 512, 0}};
    for (const Case& c : cases) {
        Job job;
        // The option pair holds the address of the value, so the value has to outlive its use by
        // the engine. The pairs are filled in before UseOptions is called.
        job.pairs = {{eng_option::kDensityScale, &c.scale}};
        job.UseOptions();
        EnginePtr e = Create(job);
        std::int32_t next = 0;
        ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable()), &next), c.status) << c.scale;
        if (c.status != 0) continue;
        EXPECT_EQ(Of(e).inkScale, c.scale);
        // Word 1 packs ink 3 in its high half and ink 0 in its low half, so the low half is the
        // amount of column 0.
        EXPECT_EQ(Lo(Of(e).descriptor.greyTable.packed[255][1]), c.amount100) << c.scale;  // ink 0
    }
}

TEST(MonoColorEngine, DensityScaleCapsAt65280)
{
    MonoMzrkSpec g = CountingTable();
    // Amounts are stored level by level with eight columns each, so level 255 starts at 255 * 8 =
    // 2040.
    g.amounts[255 * 8 + 0] = 40000;  // ink 0 at level 255: 80000 capped
    g.amounts[255 * 8 + 1] = 30000;  // ink 1: 60000 stays
    Job job;
    const std::int32_t scale = 2048;
    job.pairs = {{eng_option::kDensityScale, &scale}};
    job.UseOptions();
    EnginePtr e = Create(job);
    std::int32_t next = 0;
    std::vector<std::vector<std::uint8_t>> blocks = {InkdBlock(30000), MonoWriteMzrkBlock(g)};
    ASSERT_EQ(SetUpTable(e, MonoWriteTaggedChunk(blocks), &next), 0);
    // 40000 * 2048 / 1024 is 80000, which does not fit in a 16-bit half and would spill into ink 3
    // if it were not capped. Ink 1 reaches 60000, below the cap, and has to come through
    // unchanged.
    EXPECT_EQ(Lo(Of(e).descriptor.greyTable.packed[255][1]), 65280u);
    EXPECT_EQ(Hi(Of(e).descriptor.greyTable.packed[255][0]), 60000u);
}

TEST(MonoColorEngine, RankValuesOption)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;  // byte 1: n; bytes 3 on: n - 1 rank values
        int status;
        int rankFlag;
        int rankCount;
    };
    // 129 is the first count beyond the limit. The record is 140 bytes long, enough for the 128
    // rank values that the count announces from byte 3 on.
    std::vector<std::uint8_t> big(140, 0);
    big[1] = 129;
    // A count of 4 gives three rank values, in bytes 3 to 5, and rankFlag is set when one of them
    // is not zero. A count of 0 gives no ranks rather than -1, so the 9 that follows is ignored.
    const Case cases[] = {
        {"all zero", {0, 4, 0, 0, 0, 0}, 0, 0, 3},
        {"one non-zero", {0, 4, 0, 0, 5, 0}, 0, 1, 3},
        {"n of 0 has no ranks", {0, 0, 0, 9}, 0, 0, 0},
        {"n above 128", big, 768, 0, 0},
    };
    for (const Case& c : cases) {
        Job job;
        job.pairs = {{eng_option::kLinearisationParams, c.record.data()}};
        job.UseOptions();
        EnginePtr e = Create(job);
        std::int32_t next = 0;
        ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable()), &next), c.status) << c.what;
        if (c.status != 0) continue;
        EXPECT_EQ(next, -1) << c.what;
        const MonoRankSettings& r = Of(e).descriptor.ranks;
        EXPECT_EQ(r.rankFlag, c.rankFlag) << c.what;
        EXPECT_EQ(r.rankCount, c.rankCount) << c.what;
        for (int i = 0; i < c.rankCount; ++i) EXPECT_EQ(r.rankValues[i], c.record[3 + i]) << c.what;
        // The list of ranks is closed by a -1 right after the last value, which for an empty list
        // means entry 0.
        EXPECT_EQ(r.rankValues[c.rankCount], -1) << c.what;
        EXPECT_EQ(r.inkSetType, 9);
        EXPECT_STREQ(r.inkSetName, "K8SET");
        EXPECT_STREQ(r.lacetName, "W1x1");
    }
}

std::vector<std::uint8_t> CwLine(std::string text)
{
    std::vector<std::uint8_t> out(text.begin(), text.end());
    // Byte 254 ends a line and 255 ends the whole list. The text comes from a string literal, so
    // it cannot carry a value byte of 0, which would end the string early.
    out.push_back(254);
    return out;
}

TEST(MonoColorEngine, IdentityLinesOption)
{
    // The padding is longer than the 127 bytes in which an end mark is looked for, so that search
    // stays inside the buffer even for a short list.
    auto list = [](std::vector<std::vector<std::uint8_t>> lines, bool end = true) {
        std::vector<std::uint8_t> out;
        for (auto& l : lines) out.insert(out.end(), l.begin(), l.end());
        if (end) out.push_back(255);
        out.resize(out.size() + 200, 0);  // never read past the end marks
        return out;
    };
    // The line has the tag K and the three values 1, 2 and 3.
    const auto a = CwLine("CW:K\x01\x02\x03");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        int status;
        int lines;
    };
    // Lines of one list must share their length and tag, and five lines are the most accepted. The
    // long line has 4 bytes of prefix and tag plus 17 digits, 21 in all and one over the limit.
    const Case cases[] = {
        {"one line", list({a}), 0, 1},
        {"five lines", list({a, a, a, a, a}), 0, 5},
        {"six lines", list({a, a, a, a, a, a}), 512, 0},
        {"lengths differ", list({a, CwLine("CW:K\x01\x02")}), 512, 0},
        {"tags differ", list({a, CwLine("CW:L\x01\x02\x03")}), 512, 0},
        {"no CW:", list({CwLine("CX:K\x01")}), 512, 0},
        {"longer than 20 bytes", list({CwLine("CW:K12345678901234567")}), 512, 0},
        {"no tag byte", list({CwLine("CW:")}), 512, 0},
        {"no end mark in 127 bytes", std::vector<std::uint8_t>(300, 'C'), 512, 0},
    };
    for (const Case& c : cases) {
        Job job;
        job.pairs = {{eng_option::kPrinterId, c.record.data()}};
        job.UseOptions();
        EnginePtr e = Create(job);
        std::int32_t next = 0;
        ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable()), &next), c.status) << c.what;
        if (c.status != 0) continue;
        // With identity lines the set-up is not finished after the tagged data; the engine asks
        // for the IcData chunk next.
        EXPECT_EQ(next, 990);
        const MonoPrinterIdLines& id = Of(e).idLines;
        EXPECT_EQ(id.lineCount, c.lines) << c.what;
        // The prefix and the tag are not counted as values.
        EXPECT_EQ(id.valueCount, 3);
        EXPECT_EQ(id.tag, 'K');
        EXPECT_EQ(id.lines[c.lines - 1][2], 3);
    }
    // Values are signed bytes, and option 514 wins over 512.
    const std::vector<std::uint8_t> neg = list({CwLine("CW:K\xFF\x80")});
    // A count of 2 gives a single rank value, 1, which is enough to set rankFlag.
    const std::vector<std::uint8_t> ranks = {0, 2, 0, 1};
    Job job;
    job.pairs = {{eng_option::kPrinterId, neg.data()}};
    job.UseOptions();
    EnginePtr e = Create(job);
    std::int32_t next = 0;
    ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable()), &next), 0);
    EXPECT_EQ(Of(e).idLines.lines[0][0], -1);
    EXPECT_EQ(Of(e).idLines.lines[0][1], -128);
    Job both;
    both.pairs = {{eng_option::kPrinterId, neg.data()}, {eng_option::kLinearisationParams, ranks.data()}};
    both.UseOptions();
    EnginePtr e2 = Create(both);
    ASSERT_EQ(SetUpTable(e2, TaggedChunk(CountingTable()), &next), 0);
    // The identity lines come first in the pairs, yet the engine does not ask for chunk 990, so
    // the rank values decide whatever the order of the options.
    EXPECT_EQ(next, -1);
    EXPECT_EQ(Of(e2).descriptor.ranks.rankFlag, 1);
}

// The option-512 road: IcData, dot table and grey balance after the tagged
// data. Reference line 1 holds 10 for every head, the printer's line 12, so
// every cell differs by 2 and takes curve row 2, which adds 200.
struct BalanceRoad {
    Job job;
    // Eight values of 12, one for each reference value of 10 in IcText.
    std::vector<std::uint8_t> idRecord = MonoWriteCwLines('K', {std::vector<std::int8_t>(8, 12)});

    BalanceRoad()
    {
        // The pair points into idRecord, which is a member and so is built before this body runs.
        // A copy of the struct would still point into the original's record, so the object has to
        // stay in place while an engine uses its job.
        job.pairs = {{eng_option::kPrinterId, idRecord.data()}};
        job.UseOptions();
    }
    static std::vector<std::uint8_t> IcText(int ncRange)
    {
        IcDataLineSpec s;
        s.idRows = {std::vector<int>(8, 10)};
        IcDataLineColourCnv c{9, "K8SET", {}};
        for (int j = 0; j < 8; ++j) c.refs.push_back({j, j});
        s.colourCnv = {c};
        // A step of 1 and a lowest value of 0 let the difference of 2 select curve row 2, well
        // within the rank limits of 0 and 10.
        s.defaultIdStep = 1;
        s.defaultIdLowestValue = 0;
        s.defaultRankLowerLimit = 0;
        s.defaultRankUpperLimit = 10;
        s.defaultNcRange = ncRange;
        s.modeRows = {{"720", "*", "single", {"n", "1"}}};
        return CcWriteIcDataLines(s);
    }
    static std::vector<std::uint8_t> Dots()
    {
        DotTableSingleSpec layout;
        layout.type = 3;
        layout.values.levels = 512;
        for (int l = 0; l < 512; ++l) layout.values.rows.push_back({100, 0, 0});
        std::vector<std::uint8_t> out = EngWriteDotTableSingle(layout);
        // The last three 16-bit words of the chunk are set to 1; GreyBalanceRoad reads the first
        // weight back from dotWeights.
        for (int k = 0; k < 3; ++k) EngWriteLE16(out.data() + out.size() - 6 + 2 * k, 1);
        return out;
    }
    static std::vector<std::uint8_t> Curves()
    {
        const std::uint16_t levels[] = {0, 32768, 65535};
        std::vector<std::vector<std::uint16_t>> rows;
        // Row r raises the first two points by 100 r, so the slope between them stays 1 and an
        // amount of 4080 becomes 4280 in row 2. The last point stays at 65535, the most that 16
        // bits can hold.
        for (int r = 0; r < 4; ++r) {
            rows.push_back({static_cast<std::uint16_t>(100 * r), static_cast<std::uint16_t>(32768 + 100 * r), 65535});
        }
        return MonoWriteGreyBalanceChunk(levels, rows);
    }
    // Feeds all five chunks in order and checks each request on the way. The first status other
    // than 0 is returned at once, and next then keeps the value it had before the failing step.
    int Run(const EnginePtr& e, int ncRange, std::int32_t& next)
    {
        if (const int s = SetUpTable(e, TaggedChunk(CountingTable()), &next); s != 0) return s;
        EXPECT_EQ(next, 990);
        if (const int s = Step(e, IcText(ncRange), &next); s != 0) return s;
        EXPECT_EQ(next, kDots);
        if (const int s = Step(e, Dots(), &next); s != 0) return s;
        EXPECT_EQ(next, kBalance);
        return Step(e, Curves(), &next);
    }
};

TEST(MonoColorEngine, GreyBalanceRoad)
{
    struct Case {
        int ncRange;
        int added;  // the grey balance's change of every amount
    };
    // A difference of 2 below the no-correction range changes nothing.
    const Case cases[] = {{1, 200}, {2, 200}, {3, 0}};
    // The correction applies when the difference reaches the range: 2 is corrected for ranges 1
    // and 2 and left alone for 3.
    for (const Case& c : cases) {
        BalanceRoad road;
        EnginePtr e = Create(road.job);
        std::int32_t next = 0;
        ASSERT_EQ(road.Run(e, c.ncRange, next), 0) << c.ncRange;
        EXPECT_EQ(next, -1);
        EXPECT_EQ(Of(e).loadState, -999);
        EXPECT_EQ(Of(e).dotWeights[0], 1);
        for (int level : {1, 100, 255}) {
            // Curve row r maps a (below 32768) to a + 100 r exactly.
            const auto base = CountingWords(kColumnInks, level);
            for (int w = 0; w < 4; ++w) {
                const std::uint32_t add = static_cast<std::uint32_t>(c.added);
                // One addition raises both halves of the word. The largest sum is 255 * 16 + 7 +
                // 200 = 4287, so nothing carries from the low half into the high one.
                EXPECT_EQ(Of(e).descriptor.greyTable.packed[level][w], base[w] + (add << 16 | add))
                    << c.ncRange << " " << level;
            }
        }
    }
}

TEST(MonoColorEngine, BadChunksOfTheBalanceRoadAnswer768)
{
    struct Case {
        const char* what;
        int failingStep;  // 3 IcData, 4 dot table, 5 grey balance
        std::vector<std::uint8_t> chunk;
    };
    std::vector<std::uint8_t> otherType = BalanceRoad::Dots();
    // The type field of the dot table is the 32-bit value at byte 8. Dots writes a 3 there, which
    // the engine accepts.
    EngWriteLE32(otherType.data() + 8, 5);
    std::vector<std::uint8_t> untagged = BalanceRoad::Curves();
    untagged[0] = 'x';
    const std::vector<std::uint8_t> ic = BalanceRoad::IcText(1);
    const Case cases[] = {
        {"IcData cut short", 3, std::vector<std::uint8_t>(ic.begin(), ic.begin() + 60)},
        {"dot table type 5", 4, otherType},
        {"dot table of 8 bytes", 4, std::vector<std::uint8_t>(8, 0)},
        {"grey balance without its tag", 5, untagged},
    };
    for (const Case& c : cases) {
        BalanceRoad road;
        EnginePtr e = Create(road.job);
        std::int32_t next = 0;
        ASSERT_EQ(SetUpTable(e, TaggedChunk(CountingTable()), &next), 0);
        const std::vector<std::uint8_t> chunks[] = {BalanceRoad::IcText(1), BalanceRoad::Dots(), BalanceRoad::Curves()};
        // Good chunks bring the engine to the step under test. The chunk for step 3 is at index 0,
        // hence the offset.
        for (int step = 3; step < c.failingStep; ++step) ASSERT_EQ(Step(e, chunks[step - 3], &next), 0) << c.what;
        EXPECT_EQ(Step(e, c.chunk, &next), 768) << c.what;
        // The engine stays at the step that failed, just as it does for the first two chunks.
        EXPECT_EQ(Of(e).loadState, c.failingStep) << c.what;
    }
}

TEST(MonoColorEngine, SameChunksAndSettingsGiveTheSameTable)
{
    auto run = [](const std::vector<std::uint8_t>& tagged) {
        // Each run has its own job and engine, so the second cannot inherit anything from the
        // first.
        BalanceRoad road;
        road.job.tone = {30, -20, 3, 10, -7, 12, -9, -20, 1};
        EnginePtr e = Create(road.job);
        std::int32_t next = 0;
        EXPECT_EQ(SetUpTable(e, tagged, &next), 0);
        EXPECT_EQ(Step(e, BalanceRoad::IcText(1), &next), 0);
        EXPECT_EQ(Step(e, BalanceRoad::Dots(), &next), 0);
        EXPECT_EQ(Step(e, BalanceRoad::Curves(), &next), 0);
        const auto& p = Of(e).descriptor.greyTable.packed;
        // The 256 levels of four words are contiguous, so they are copied as one flat list; index
        // 64 * 4 in the last check is word 0 of level 64. The copy is needed because the engine is
        // destroyed on return.
        return std::vector<std::uint32_t>(&p[0][0], &p[0][0] + 256 * 4);
    };
    MonoCtcnSpec toning;
    for (auto& l : toning.limits) l = {0, 50, -25, 25};
    for (auto& c : toning.curves) c = {30, -30, 0, 20, -10, 10};
    const std::vector<std::uint8_t> tagged = TaggedChunk(CountingTable(), {MonoWriteCtcnBlock(toning)});
    const auto first = run(tagged);
    EXPECT_EQ(first, run(tagged));
    EXPECT_NE(first[64 * 4], CountingWords(kColumnInks, 64)[0]);  // the settings did change the table
}

TEST(MonoColorEngine, StepsOutsideTheSetUpAnswer768)
{
    Job job;
    EnginePtr e = Create(job);
    std::int32_t next = 7;
    // State 0 is set by hand, since creation leaves the engine at 1. The step must be refused
    // without touching next, which keeps its 7.
    Of(e).loadState = 0;
    EXPECT_EQ(Step(e, MonoWriteModeTable(OneRowTable()), &next), 768);
    EXPECT_EQ(next, 7);
    EXPECT_EQ(MonoColorInitStep(nullptr, {}, &next), 512);
    EXPECT_EQ(MonoColorInitStep(e.get(), {}, nullptr), 512);
}

// The colour facade opens the engine for colour mode 7 and hands out its
// descriptor as the converter of a kind-1 interface.
TEST(MonoColorEngine, ThroughTheColourFacade)
{
    // The other engine slot may stay null, because colour mode 7 selects the monochrome engine.
    const CcEngineSet engines{nullptr, &CcMonoEngineOps()};
    Job job;
    CcHandle* handle = nullptr;
    std::int32_t first = -5;
    ASSERT_EQ(CcCreate(engines, &job.cp, &job.ep, 0, &first, &handle), 0);
    ASSERT_NE(handle, nullptr);
    std::int32_t next = 0;
    ASSERT_EQ(CcInitStep(handle, MonoWriteModeTable(OneRowTable()), &next), 0);
    // The facade takes chunk 0 through CcInitStep and the following chunk through CcFeedChunk.
    ASSERT_EQ(CcFeedChunk(handle, TaggedChunk(CountingTable()), &next), 0);
    EXPECT_EQ(next, -1);
    ColorInterface* iface = CcGetInterface(handle);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->kind, kColorKindMono);
    const auto* d = static_cast<const MonoInkDescriptor*>(iface->converter);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->firstHalftoneChunk, kDots);
    EXPECT_EQ(d->greyTable.packed[255][3], CountingWords(kColumnInks, 255)[3]);
    EXPECT_EQ(CcSetGains(iface, 1, 2, 3, 4), 0);
    EXPECT_EQ(CcDispose(handle), 0);

    // A failing create leaves no handle and answers the engine's status.
    job.tone.midtone = 40;
    // The handle still holds the address of the disposed engine, so the null check shows that a
    // failing CcCreate overwrites it.
    EXPECT_EQ(CcCreate(engines, &job.cp, &job.ep, 0, &first, &handle), 512);
    EXPECT_EQ(handle, nullptr);
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty list, which the caller checks for before using
    // the data.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample data set, through the whole option-512 road.
TEST(MonoColorEngine, SampleDataSet)
{
    const std::string dir = (vbtest::SampleDir() / "printer" / "VpThM").string() + "/";
    const std::vector<std::uint8_t> id = ReadFile(dir + "printer_id.bin");
    ASSERT_FALSE(id.empty());
    Job job;
    job.pairs = {{eng_option::kPrinterId, id.data()}};
    job.UseOptions();
    EnginePtr e = Create(job);
    std::int32_t request = 0;
    int steps = 0;
    // The limit of eight steps ends the loop if the engine never answers -1; the count of five
    // below then fails.
    while (request != -1 && steps < 8) {
        const std::string name = "Vozo000.bin";
        std::string file = name;
        if (request != 0) {
            const std::string digits = std::to_string(request);
            // The digits overwrite the end of the stem, just before the extension, so the length
            // of the name stays the same. For request 990 the position is 11 - 4 - 3 = 4, which
            // gives Vozo990.bin.
            file.replace(name.size() - 4 - digits.size(), digits.size(), digits);
        }
        const std::vector<std::uint8_t> chunk = ReadFile(dir + file);
        ASSERT_FALSE(chunk.empty()) << file;
        ASSERT_EQ(Step(e, chunk, &request), 0) << file;
        ++steps;
    }
    EXPECT_EQ(steps, 5);
    const MonoInkDescriptor& d = Of(e).descriptor;
    // White paper takes no ink; the darkest grey takes the most black.
    for (int w = 0; w < 4; ++w) EXPECT_EQ(d.greyTable.packed[255][w], 0u);
    // Here level 0 is the darkest grey and the low half of word 1 is ink 0. This table falls as
    // the level rises, unlike the counting table of the other tests.
    EXPECT_GT(Lo(d.greyTable.packed[0][1]), Lo(d.greyTable.packed[128][1]));
}

}  // namespace
