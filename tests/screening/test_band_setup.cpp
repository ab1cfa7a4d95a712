/*
 * Exercises the staged set-up of the band screening engine: creation answers a first request, then
 * each init step takes one chunk and answers with the next request, where -1 means nothing more is
 * wanted. RunSteps drives that sequence and Create wraps a successful creation, so each test
 * varies the engine parameters or the table descriptor and looks at the status, the request or the
 * context left behind. Step zero gets an empty chunk, step one the threshold matrix, and later
 * steps the dot tables. Two helpers that build no engine, the diffusion thresholds and the dot
 * table id lookup, are tested directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_status.h"
#include "screening/band_driver.h"
#include "screening/band_setup.h"
#include "screening/screen_lut.h"
#include "screening_fixtures.h"

namespace {

using scrtest::DefaultParams;
using scrtest::EnginePtr;

EngineParams RgbParams()
{
    EngineParams p = DefaultParams();
    // Layout 3 pairs with three-channel colour tables such as ComplementRgb; a four-channel table
    // with it fails step zero with 769.
    p.pixelLayout = 3;
    return p;
}

// Creates an engine and runs steps on the given chunks, answering the status
// and request of the last step run.
struct StepResult {
    int status;
    int32_t request;
};

// Stops at the first failure or at request -1, so surplus chunks are never passed on. A test that
// expects a late failure can therefore list every chunk and still read the status of the step that
// failed.
StepResult RunSteps(BandScreenEngine* e, const std::vector<std::vector<uint8_t>>& chunks)
{
    // Request starts at -1, so an empty chunk list reads as status 0 with nothing wanted.
    StepResult r{0, -1};
    for (const auto& chunk : chunks) {
        r.status = HtBandInitStep(e, chunk, &r.request);
        if (r.status != 0 || r.request == -1) break;
    }
    return r;
}

// Only for parameters that creation accepts, since it expects status 0. The first request must be
// the one the descriptor names. The const_cast is there because the converter pair takes a
// non-const pointer.
EnginePtr Create(const EngineParams& p, const TableDescriptor& t)
{
    BandScreenEngine* e = nullptr;
    int32_t first = 0;
    EXPECT_EQ(HtBandCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&t), nullptr}, 0, &first, &e), 0);
    EXPECT_EQ(first, t.firstHalftoneRequest);
    return EnginePtr(e);
}

// Calls HtBandCreate directly because Create would report the refusals as failures. On refusal the
// output pointer must stay null, and disposing of that null must still answer 0.
TEST(BandSetup, CreateChecksItsParameters)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so each row changes
        // just one field of otherwise valid parameters.
        void (*change)(EngineParams&);
        int status;
    } cases[] = {
        {"grey input", [](EngineParams& p) { p.pixelLayout = 0; }, 512},
        {"grey ink set", [](EngineParams& p) { p.inkSetType = 0; }, 512},
        {"row-engine ink set", [](EngineParams& p) { p.inkSetType = 5; }, 512},
        {"three-bit dots", [](EngineParams& p) { p.dotBits = 3; }, 512},
        {"one-bit dots", [](EngineParams& p) { p.dotBits = 1; }, 0},
    };
    for (const Case& c : cases) {
        EngineParams p = RgbParams();
        c.change(p);
        BandScreenEngine* e = nullptr;
        int32_t first = 0;
        EXPECT_EQ(HtBandCreate(&p, HtConverterPair{&t.descriptor, nullptr}, 0, &first, &e), c.status) << c.name;
        EXPECT_EQ(e == nullptr, c.status != 0) << c.name;
        EXPECT_EQ(HtBandDispose(e), 0) << c.name;
    }
    EXPECT_EQ(HtBandDispose(nullptr), 0);
}

// The matrix request depends on resolutionX against resolutionY: equal gives 701, 1:2 gives 704,
// 2:1 gives 702 and 4:1 gives 703. Ratios such as 720x240 fail step zero with 768; the -1 in those
// rows is a filler that is not compared.
TEST(BandSetup, MatrixChunkFollowsTheResolutionRatio)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    struct Case {
        int32_t x, y, request, status;
    } cases[] = {{720, 720, 701, 0},  {720, 1440, 704, 0}, {1440, 720, 702, 0},
                 {2880, 720, 703, 0}, {720, 240, -1, 768}, {720, 500, -1, 768}};
    for (const Case& c : cases) {
        EngineParams p = RgbParams();
        p.resolutionX = c.x;
        p.resolutionY = c.y;
        EnginePtr e = Create(p, t.descriptor);
        const StepResult r = RunSteps(e.get(), {{}});
        EXPECT_EQ(r.status, c.status) << c.x << "x" << c.y;
        if (c.status == 0) {
            EXPECT_EQ(r.request, c.request) << c.x << "x" << c.y;
        }
    }
}

TEST(BandSetup, InkSetsWithoutAnInkCountFailStepZero)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    // These ink sets pass creation, which Create checks, and are turned down only in step zero.
    for (int32_t inkSet : {2, 8, 10}) {
        EngineParams p = RgbParams();
        p.inkSetType = inkSet;
        EnginePtr e = Create(p, t.descriptor);
        EXPECT_EQ(RunSteps(e.get(), {{}}).status, 768) << inkSet;
    }
}

TEST(BandSetup, ColourTableOfTheWrongKindAnswers769)
{
    scrtest::ColourTable rgb = scrtest::ComplementRgb();
    EngineParams cmykInput = DefaultParams();
    EnginePtr e = Create(cmykInput, rgb.descriptor);
    EXPECT_EQ(RunSteps(e.get(), {{}}).status, 769);

    scrtest::ColourTable cmyk = scrtest::IdentityCmyk();
    EnginePtr e2 = Create(RgbParams(), cmyk.descriptor);
    EXPECT_EQ(RunSteps(e2.get(), {{}}).status, 769);
}

TEST(BandSetup, ErrorRowsAndBlockRowsAreSizedFromThePageWidth)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    struct Case {
        // Cells per row are the width rounded down to a multiple of 4, plus 64: width 103 gives
        // 100 + 64 = 164, and width 104 gives 168. Width 0 still leaves 64 cells.
        int32_t width, cells;
    } cases[] = {{100, 164}, {101, 164}, {103, 164}, {104, 168}, {0, 64}};
    for (const Case& c : cases) {
        EngineParams p = RgbParams();
        p.lineWidth = c.width;
        EnginePtr e = Create(p, t.descriptor);
        ASSERT_EQ(RunSteps(e.get(), {{}}).status, 0);
        const ErrorRows& rows = e->context->errorRows;
        EXPECT_EQ(rows.size, 64 * c.cells) << c.width;
        // Row pointers sit 30 cells into rows 2k (even) and 2k + 1 (odd).
        EXPECT_EQ(rows.evenRows[3] - rows.base, 6 * c.cells + 30);
        // Index k = 3 means row 7, so for width 100 the pointer sits 7 x 164 + 30 = 1178 cells
        // past the base.
        EXPECT_EQ(rows.oddRows[3] - rows.base, 7 * c.cells + 30);
    }
}

// Entries do not simply rise with the index: for ratio 0 with two-bit dots, entry 12 is 1016 and
// entry 13 is 680. The dot depth matters too, as entry 12 of ratio 2 is 776 for two bits but 648
// for one.
TEST(BandSetup, DiffusionThresholdsInterpolateTheBreakpoints)
{
    struct Case {
        int32_t ratio, bits, index, value;
    } cases[] = {{0, 2, 0, 356},    {0, 2, 255, 2568}, {0, 2, 12, 1016},  {0, 2, 13, 680}, {1, 2, 0, 480},
                 {1, 2, 255, 2600}, {2, 2, 0, 280},    {2, 2, 255, 2560}, {3, 2, 0, 192},  {3, 2, 255, 2580},
                 {2, 1, 12, 648},   {2, 2, 12, 776},   {0, 1, 2, 474}};
    for (const Case& c : cases) {
        int32_t t[256];
        HtBuildDiffusionThresholds(c.ratio, c.bits, t);
        EXPECT_EQ(t[c.index], c.value) << "ratio " << c.ratio << " bits " << c.bits << " entry " << c.index;
    }
}

TEST(BandSetup, InteriorDotTableIdComesFromTheScreenIdRecord)
{
    // Here size is the length the record claims and held the bytes really present, so the two can
    // disagree. An id that would not fit into the held bytes is left out, which keeps the helper
    // itself within its buffer.
    auto record = [](uint32_t size, uint16_t version, std::vector<std::pair<int, int16_t>> ids, size_t held) {
        std::vector<uint8_t> r(held, 0);
        EngWriteLE32(r.data(), size);
        EngWriteLE16(r.data() + 4, version);
        for (auto [at, id] : ids)
            if (size_t(at) + 2 <= held) EngWriteLE16(r.data() + at, static_cast<uint16_t>(id));
        return r;
    };
    // The id's offset depends on the version: 6, 16 or 20. Both lengths must cover its two bytes,
    // so a version 3 record claiming 21 bytes yields -1, because the id at 20 needs 22. A stored
    // -3 comes back unchanged.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t id;
    } cases[] = {
        {"version 1", record(8, 1, {{6, 811}}, 8), 811},
        {"version 2", record(20, 2, {{16, 812}, {18, 900}}, 20), 812},
        {"version 3", record(28, 3, {{20, 813}, {24, 901}}, 28), 813},
        {"version 3 of 21 bytes", record(21, 3, {{20, 813}}, 28), -1},
        {"size below 4", record(3, 1, {{6, 811}}, 8), -1},
        {"version 4", record(28, 4, {{6, 811}}, 28), -1},
        {"version 2 held short", record(20, 2, {{16, 812}}, 12), -1},
        {"negative id", record(8, 1, {{6, -3}}, 8), -3},
    };
    for (Case& c : cases) {
        TableDescriptor d{};
        d.interiorDotTableId = -1;
        d.screenIdRecord = c.bytes.data();
        d.screenIdSize = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(HtNextTableRequest(d), c.id) << c.name;
    }
    // With no record to read, -1 in the descriptor stays -1, while 0 counts as a real id and is
    // returned.
    TableDescriptor none{};
    none.interiorDotTableId = -1;
    EXPECT_EQ(HtNextTableRequest(none), -1);
    none.interiorDotTableId = 0;
    EXPECT_EQ(HtNextTableRequest(none), 0);
}

TEST(BandSetup, TwoBitEngineWithoutInteriorTableFailsStepOne)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    t.descriptor.interiorDotTableId = -1;
    std::vector<uint8_t> rec(28, 0);
    // A claimed size of 21 is one byte short for the version 3 id, so the lookup finds no interior
    // table.
    EngWriteLE32(rec.data(), 21);
    EngWriteLE16(rec.data() + 4, 3);
    t.descriptor.screenIdRecord = rec.data();
    t.descriptor.screenIdSize = 28;
    EnginePtr e = Create(RgbParams(), t.descriptor);
    EXPECT_EQ(RunSteps(e.get(), {{}, scrtest::SampleChunk(701)}).status, 768);
    // The engine is not usable after a failed step.
    int32_t request = 0;
    EXPECT_EQ(HtBandInitStep(e.get(), scrtest::LargeDotTable(), &request), 512);
}

// Unlike the two-bit engine, this one finishes after the matrix chunk, even with margin flags set,
// and asks for no dot table. In an identity table the columns return the level itself, 300 for
// level 300.
TEST(BandSetup, OneBitEngineWithoutInteriorTableUsesIdentityTables)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    t.descriptor.interiorDotTableId = -1;
    EngineParams p = RgbParams();
    p.dotBits = 1;
    p.marginFlags = 15;
    EnginePtr e = Create(p, t.descriptor);
    const StepResult r = RunSteps(e.get(), {{}, scrtest::SampleChunk(701)});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.request, -1);
    EXPECT_EQ(e->ready, 1);
    const DotLevelTable& interior = e->context->inkDotSlots[5].tables[kDotTableInterior];
    EXPECT_EQ(interior.level[300][0], 300);
    EXPECT_EQ(interior.level[300][2], 300);
    // A line number two below the largest int32_t must still fall in the interior zone.
    EXPECT_EQ(HtLineZone(0x7FFFFFFD, e->context->rowBoundsWork), kRegionInterior);
}

// Without margin flags the interior dot table completes the set-up; with them one further step
// asks for the edge dot table.
TEST(BandSetup, StepsFollowTheMarginFlags)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    const std::vector<uint8_t> dots = scrtest::LargeDotTable();
    {
        EnginePtr e = Create(RgbParams(), t.descriptor);
        const StepResult r = RunSteps(e.get(), {{}, scrtest::SampleChunk(701), dots});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.request, -1);
        int32_t request = 0;
        EXPECT_EQ(HtBandInitStep(e.get(), dots, &request), 768) << "a complete engine asks for nothing";
    }
    {
        EngineParams p = RgbParams();
        p.marginFlags = kMarginFlagLeft | kMarginFlagTop;
        p.marginUnit = 16;
        p.marginLeft = 9;
        p.marginTop = 20;
        p.marginRight = 50;  // unflagged: ignored
        // Index 0 feeds the top transition and index 2 the left one. Odd sizes are raised to even:
        // 7 becomes 8 and the left margin 9 becomes 10, while 20 and 4 stay.
        t.descriptor.transitionWidths[0] = 7;
        t.descriptor.transitionWidths[2] = 4;
        EnginePtr e = Create(p, t.descriptor);
        StepResult r = RunSteps(e.get(), {{}, scrtest::SampleChunk(701), dots});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.request, t.descriptor.edgeDotTableId);
        r = RunSteps(e.get(), {dots});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.request, -1);
        const HalftoneContext& c = *e->context;
        EXPECT_EQ(c.margins.left, 10);
        EXPECT_EQ(c.margins.top, 20);
        EXPECT_EQ(c.margins.right, 0);
        EXPECT_EQ(c.transitions.top, 8);
        EXPECT_EQ(c.transitions.left, 4);
        EXPECT_EQ(c.band.pageHeight, kNoPageEnd);  // no bottom flag
        EXPECT_EQ(c.rowBounds.b[1], 20);
        // The top transition ends at margin plus width, 20 + 8 = 28.
        EXPECT_EQ(c.rowBounds.b[2], 28);
    }
    {
        EngineParams p = RgbParams();
        p.marginFlags = kMarginFlagRight;
        p.marginUnit = 16;
        p.marginRight = 65;  // wider than the 64-pixel page
        EnginePtr e = Create(p, t.descriptor);
        EXPECT_EQ(RunSteps(e.get(), {{}, scrtest::SampleChunk(701), dots, dots}).status, 512);
    }
    {
        EngineParams p = RgbParams();
        p.marginFlags = kMarginFlagRight;
        p.marginUnit = 8;
        EnginePtr e = Create(p, t.descriptor);
        EXPECT_EQ(RunSteps(e.get(), {{}, scrtest::SampleChunk(701), dots, dots}).status, 768);
    }
}

// Shows that step one neither reseeds the generator nor draws from it.
TEST(BandSetup, GeneratorIsSeededOnceAfterStepZero)
{
    scrtest::ColourTable t = scrtest::ComplementRgb();
    EnginePtr e = Create(RgbParams(), t.descriptor);
    ASSERT_EQ(RunSteps(e.get(), {{}}).status, 0);
    MtState reference{};
    const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
    MtInitByArray(key, 4, reference);
    // The published first output of MT19937 for this key.
    EXPECT_EQ(MtNextRandom(e->context->generator), 1067595299u);
    // This draw moves the reference on by one as well, so both generators stand at the same
    // position for the comparison after step one.
    EXPECT_EQ(MtNextRandom(reference), 1067595299u);
    ASSERT_EQ(RunSteps(e.get(), {scrtest::SampleChunk(701)}).status, 0);
    EXPECT_EQ(MtNextRandom(e->context->generator), MtNextRandom(reference));
}

}  // namespace
