// Dot planes through the weave engine and back through a decoder of the
// raster stream: what reaches the paper must be the input, bit for bit, with
// no dot delivered twice.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/system_info.h"
#include "weave/weave_bottom_seams.h"
#include "weave/weave_context.h"
#include "weave/weave_steps.h"
#include "weave_test_support.h"

namespace {

using wvtest::EngineSetup;
using wvtest::FakeHost;
using wvtest::Planes;

struct RoundTripCase {
    int resX;
    int resY;
    int bits;
    bool interleave;
    int inkMode;
    int bytesPerLine;
};

constexpr weave::HeadLayout kHead{};

int TopMarginLines(int resY) { return kHead.topMargin360 * (resY / 360); }

// Decodes a one-page stream of 720 dpi across, two bits a dot, and says
// whether the rebuilt page equals the page sent (the first difference when
// not).
::testing::AssertionResult PrintsOnePageExactly(const std::vector<uint8_t>& stream, const Planes& page, int resY)
{
    const auto decoded = wvtest::DecodeStream(stream, 720, resY, 2, 21 + 64);
    if (!decoded.error.empty()) return ::testing::AssertionFailure() << decoded.error;
    if (decoded.pages.size() != 1u) return ::testing::AssertionFailure() << decoded.pages.size() << " pages";
    const std::string diff = wvtest::ComparePage(decoded.pages[0], page, 1, TopMarginLines(resY));
    if (!diff.empty()) return ::testing::AssertionFailure() << diff;
    return ::testing::AssertionSuccess();
}

std::map<int, std::vector<uint8_t>> FilesFor(const RoundTripCase& c, int media = 0)
{
    const weave::PatternTarget target{media, c.resX, c.resY, c.bits, c.interleave};
    return weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1}));
}

uint16_t FlagsFor(int bits) { return static_cast<uint16_t>(0x2060 | (bits == 2 ? 0x80 : 0)); }

// Creates the engine, runs the pages and decodes what it wrote.
struct EngineRun {
    std::vector<uint8_t> stream;
    wvtest::DecodeResult decoded;
    bool spilled = false;
    weave::BottomSeam seam;  // the last page's hand-over from body to bottom
    int simulatedSeams = 0;  // hand-overs not placed by the pattern tables
    int pitch = 0;
};

EngineRun RunCase(const RoundTripCase& c, const std::vector<Planes>& pages, int linesPerCall)
{
    FakeHost host(FilesFor(c));
    WeaveContext* ctx = nullptr;
    const BandFormatData band{pages[0].lines, -1, nullptr};
    const BandFormatRef ref{1, &band};
    EngineRun run;
    if (!WvCreate(&ctx, c.inkMode, c.resX, c.resY, 0, FlagsFor(c.bits), 0, c.bytesPerLine, pages[0].lines, host.init(),
                  &ref)) {
        ADD_FAILURE() << "WvCreate failed";
        return run;
    }
    EXPECT_EQ(1, WvSetOption(ctx, 0, 1));
    std::string message;
    EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, linesPerCall, &message)) << message;
    run.spilled = WvUsesSpillFile(ctx);
    run.seam = ctx->lastBottomSeam;
    run.simulatedSeams = ctx->simulatedBottomSeams;
    run.pitch = ctx->pitch;
    WvClose(ctx);
    EXPECT_EQ(host.loads(), host.frees()) << "every loaded parameter file is freed";
    run.stream = host.out();
    run.decoded = wvtest::DecodeStream(run.stream, c.resX, c.resY, c.bits, c.bytesPerLine + 64);
    return run;
}

void CheckPages(const RoundTripCase& c, const EngineRun& run, const std::vector<Planes>& pages)
{
    ASSERT_TRUE(run.decoded.error.empty()) << run.decoded.error;
    ASSERT_EQ(run.decoded.pages.size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string diff = wvtest::ComparePage(run.decoded.pages[p], pages[p], c.inkMode, TopMarginLines(c.resY));
        EXPECT_TRUE(diff.empty()) << "page " << p << ": " << diff;
    }
}

int PlanesOf(int inkMode) { return inkMode == 0 ? 1 : 4; }

std::vector<Planes> TwoPages(const RoundTripCase& c, uint32_t seed)
{
    const int pitch = c.resY / kHead.nozzleResolution;
    const int lines = 2 * pitch * kHead.nozzles + 37;
    return {wvtest::RandomPlanes(PlanesOf(c.inkMode), lines, c.bytesPerLine, seed),
            wvtest::RandomPlanes(PlanesOf(c.inkMode), lines, c.bytesPerLine, seed + 1, 5)};
}

// Every resolution the sample printer reaches (its resolutions times the
// media's dot and line factors), both dot depths, with and without the
// column interleave, colour and grey.
std::vector<RoundTripCase> AllCases()
{
    const int resolutions[][2] = {{360, 360},  {720, 720},   {1440, 720},  {720, 1440},  {1440, 1440},
                                  {2880, 720}, {2880, 1440}, {2880, 2880}, {5760, 1440}, {5760, 2880}};
    std::vector<RoundTripCase> cases;
    int width = 17;
    for (const auto& r : resolutions)
        for (int bits : {1, 2})
            for (bool interleave : {false, true}) {
                cases.push_back({r[0], r[1], bits, interleave, interleave ? 0 : 1, width});
                width = width == 17 ? 23 : 17;
            }
    return cases;
}

std::string Name(const RoundTripCase& c)
{
    return std::to_string(c.resX) + "x" + std::to_string(c.resY) + " " + std::to_string(c.bits) + "-bit" +
           (c.interleave ? " interleaved" : "") + " ink mode " + std::to_string(c.inkMode);
}

TEST(WeaveRoundTrip, EveryPatternRebuildsThePlanesInMemory)
{
    for (const auto& c : AllCases()) {
        SCOPED_TRACE(Name(c));
        const auto pages = TwoPages(c, 7);
        const EngineRun run = RunCase(c, pages, 1);
        EXPECT_FALSE(run.spilled);
        CheckPages(c, run, pages);
        // Bottom end code 102 places every seam: one-line bottom steps after
        // the last body pass, (mask kind x pitch) passes plus one per line
        // left beyond the first pitch.
        EXPECT_EQ(run.simulatedSeams, 0);
        EXPECT_TRUE(run.seam.fromTables);
        const int p = run.pitch;
        const int r = run.seam.remaining;
        EXPECT_EQ(run.seam.advance, 1);
        EXPECT_EQ(run.seam.passCount, (c.interleave ? 2 : 1) * p + (r < p ? 0 : r - p + 1));
    }
}

// A plane whose pass prints a line from a spilled slot is packed without an
// estimate (the line is not read back yet); in memory the estimate decides.
// With no memory at all every slot is spilled, so every raster block of the
// stream is packed; the dense random planes in memory give raw blocks too.
// Both streams rebuild the pages exactly.
TEST(WeaveRoundTrip, SpilledLinesPackTheirPlanes)
{
    for (const auto& c : AllCases()) {
        SCOPED_TRACE(Name(c));
        const auto pages = TwoPages(c, 11);
        const EngineRun inMemory = RunCase(c, pages, 3);
        EngineRun spilled;
        {
            vbp::ScopedPhysicalMemoryOverride memory(0);
            spilled = RunCase(c, pages, 3);
        }
        EXPECT_TRUE(spilled.spilled);
        CheckPages(c, inMemory, pages);
        CheckPages(c, spilled, pages);
        int64_t memoryRaw = 0;
        for (const auto& page : inMemory.decoded.pages) memoryRaw += page.rawBlocks;
        EXPECT_GT(memoryRaw, 0);
        for (const auto& page : spilled.decoded.pages) {
            EXPECT_EQ(page.rawBlocks, 0);
            EXPECT_GT(page.packedBlocks, 0);
        }
    }
}

// Spilled lines come back in runs: the lines of a pass lie in one row and
// took its slots in turn, so a pass reads them with one read, or two where
// they wrap around the row's end, and planes of one head-row offset share
// that read. Slot by slot it would be a read per line and plane.
TEST(WeaveRoundTrip, SpilledLinesAreReadBackInRuns)
{
    const RoundTripCase c{720, 720, 2, false, 1, 17};
    FakeHost host(FilesFor(c));
    vbp::ScopedPhysicalMemoryOverride memory(0);
    WeaveContext* ctx = nullptr;
    ASSERT_EQ(1, WvCreate(&ctx, c.inkMode, c.resX, c.resY, 0, FlagsFor(c.bits), 0, c.bytesPerLine, 300, host.init(),
                          nullptr));
    // Every line holds dots in every plane.
    Planes page = wvtest::RandomPlanes(4, 300, c.bytesPerLine, 5);
    for (int plane = 0; plane < 4; ++plane)
        for (int line = 0; line < 300; ++line) page.Line(plane, line)[1] = 0x55;
    std::string message;
    ASSERT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
    ASSERT_TRUE(WvUsesSpillFile(ctx));
    const uint64_t reads = ctx->spill.reads();
    WvClose(ctx);
    const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, c.bytesPerLine + 64);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], page, 1, TopMarginLines(720)));
    // Every pass after the first starts with a feed.
    const int64_t passes = decoded.pages[0].feeds + 1;
    EXPECT_GT(reads, 0u);
    EXPECT_LE(reads, static_cast<uint64_t>(2 * passes)) << passes;
}

// With room for a few slots only, some lines stay in memory and the rest are
// spilled: the pages still rebuild exactly.
TEST(WeaveRoundTrip, PartlySpilledSlotsRebuildThePages)
{
    for (const auto& c : AllCases()) {
        SCOPED_TRACE(Name(c));
        const auto pages = TwoPages(c, 12);
        EngineRun spilled;
        {
            vbp::ScopedPhysicalMemoryOverride memory(3 * 4096);
            spilled = RunCase(c, pages, 3);
        }
        EXPECT_TRUE(spilled.spilled);
        CheckPages(c, spilled, pages);
    }
}

}  // namespace

namespace {

// Variants of the standard set: each changes the dialect or the head and
// must still rebuild the planes exactly.
struct Variant {
    const char* name;
    std::function<void(weave::WeaveFileSet&)> change;
    uint16_t flags;
    std::vector<int> headOffsets;  // lines at 720 dpi
};

TEST(WeaveRoundTrip, DialectAndHeadVariants)
{
    const std::vector<Variant> variants = {
        {"head-row offsets",
         [](auto& s) {
             s.printParams[1] = 24;
             s.printParams[8] = 0;
             s.headRows = {{90, 0, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
         },
         0x20E0,
         {8, 0, 16, 8}},
        {"older raster commands with colour select and carriage returns",
         [](auto& s) {
             s.modeFlags[weave::kModeNewRaster] = 0;
             s.modeFlags[weave::kModeCarriageReturn] = 1;
         },
         0x20E0,
         {}},
        {"long feeds, absolute moves, pass ends",
         [](auto& s) {
             s.modeFlags[weave::kModeLongFeed] = 1;
             s.modeFlags[weave::kModeAbsoluteMove] = 1;
             s.modeFlags[weave::kModePassEnd] = 1;
             s.modeFlags[weave::kModeWeaveCommand] = 1;
         },
         0x20E0,
         {}},
        {"first id 0: one line per pass",
         [](auto& s) {
             s.patterns[0].firstId = 0;
             s.phaseRows[0] = weave::PhaseRow{{1, 0, 0, 0}};
         },
         0x20E0,
         {}},
        {"sequence mode 1 from the flags", [](auto& s) { s.patterns[0].sequenceMode = 1; }, 0x2090, {}},
        {"edge modes off, a form feed at every drain", [](auto& s) { (void)s; }, 0x00E0, {}},
    };
    for (const bool interleave : {false, true}) {
        for (const auto& v : variants) {
            SCOPED_TRACE(std::string(v.name) + (interleave ? " interleaved" : ""));
            const weave::PatternTarget target{0, 720, 720, 2, interleave};
            auto set = weave::StandardFileSet(kHead, {&target, 1});
            v.change(set);
            FakeHost host(weave::WriteWeaveFileSet(set));
            WeaveContext* ctx = nullptr;
            const int lines = 2 * 8 * kHead.nozzles + 41;
            ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, v.flags, 0, 21, lines, host.init(), nullptr));
            const std::vector<Planes> pages{wvtest::RandomPlanes(4, lines, 21, 17),
                                            wvtest::RandomPlanes(4, lines, 21, 18)};
            std::string message;
            EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 2, &message)) << message;
            WvClose(ctx);
            auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, 21 + 64, v.headOffsets);
            ASSERT_TRUE(decoded.error.empty()) << decoded.error;
            if (!(v.flags & 0x2000)) {
                // The engine's own form feed ends each page; the one the test
                // adds after it leaves an empty page each.
                ASSERT_EQ(decoded.pages.size(), 2 * pages.size());
                for (size_t p = 0; p < pages.size(); ++p) {
                    EXPECT_TRUE(decoded.pages[2 * p + 1].rows.empty());
                    decoded.pages[p] = decoded.pages[2 * p];
                }
                decoded.pages.resize(pages.size());
            }
            ASSERT_EQ(decoded.pages.size(), pages.size());
            // A pattern with first id 0 has no top margin.
            const int margin = set.patterns[0].firstId == 0 ? 0 : set.printParams[1] * 2;
            for (size_t p = 0; p < pages.size(); ++p) {
                const std::string diff = wvtest::ComparePage(decoded.pages[p], pages[p], 1, margin);
                EXPECT_TRUE(diff.empty()) << "page " << p << ": " << diff;
            }
        }
    }
}

}  // namespace

namespace {

// A left offset moves every dot right by that many columns: whole units go
// into the horizontal move, the rest into the bit offset of the stored line.
TEST(WeaveRoundTrip, LeftOffsetMovesThePage)
{
    for (const int offset : {0, 5, 16, 37}) {
        SCOPED_TRACE(offset);
        const weave::PatternTarget target{0, 720, 720, 2, false};
        FakeHost host(weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1})));
        const int width = 21;
        const int lines = 2 * 8 * kHead.nozzles + 9;
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x20E0, 0, width, lines, host.init(), nullptr));
        ASSERT_EQ(1, WvSetOption(ctx, 1, offset));
        const Planes page = wvtest::RandomPlanes(4, lines, width, 31);
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
        WvClose(ctx);
        // The expected page: the same dots, `offset` two-bit columns right.
        const int shiftedWidth = width + 16;
        Planes want{4, lines, shiftedWidth, std::vector<uint8_t>(static_cast<size_t>(4 * lines * shiftedWidth), 0)};
        for (int p = 0; p < 4; ++p)
            for (int line = 0; line < lines; ++line)
                for (int x = 0; x < width * 4; ++x) {
                    const unsigned code = (page.Line(p, line)[x / 4] >> (6 - 2 * (x % 4))) & 3u;
                    const int to = x + offset;
                    uint8_t& byte = want.Line(p, line)[to / 4];
                    byte = static_cast<uint8_t>(byte | (code << (6 - 2 * (to % 4))));
                }
        const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, shiftedWidth + 64);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pages.size(), 1u);
        EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], want, 1, TopMarginLines(720)));
    }
}

}  // namespace

namespace {

// Pages shorter than one pass of the head.
TEST(WeaveRoundTrip, ShortPages)
{
    for (const int resY : {360, 1440, 2880})
        for (const bool interleave : {false, true})
            for (const int lines : {1, 7, 33, 100}) {
                const RoundTripCase c{720, resY, 2, interleave, 1, 13};
                SCOPED_TRACE(Name(c) + " " + std::to_string(lines) + " lines");
                const std::vector<Planes> pages{wvtest::RandomPlanes(4, lines, c.bytesPerLine, 41, 60)};
                const EngineRun run = RunCase(c, pages, 1);
                CheckPages(c, run, pages);
            }
}

}  // namespace

namespace {

// Other heads: nozzle counts and pitches from one line per pass to eight
// lines between nozzles.
TEST(WeaveRoundTrip, OtherHeads)
{
    for (const int nozzles : {3, 5, 9, 31})
        for (const int nozzleRes : {720, 360, 180, 90})
            for (const bool interleave : {false, true}) {
                SCOPED_TRACE(std::to_string(nozzles) + " nozzles at " + std::to_string(nozzleRes) + " dpi" +
                             (interleave ? " interleaved" : ""));
                const weave::HeadLayout head{nozzleRes, nozzles, 8};
                const weave::PatternTarget target{0, 720, 720, 1, interleave};
                FakeHost host(weave::WriteWeaveFileSet(weave::StandardFileSet(head, {&target, 1})));
                const int lines = 2 * (720 / nozzleRes) * nozzles + 19;
                WeaveContext* ctx = nullptr;
                ASSERT_EQ(1, WvCreate(&ctx, 0, 720, 720, 0, 0x2060, 0, 11, lines, host.init(), nullptr));
                const Planes page = wvtest::RandomPlanes(1, lines, 11, 51, 50);
                std::string message;
                EXPECT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
                WvClose(ctx);
                const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 1, 11 + 64);
                ASSERT_TRUE(decoded.error.empty()) << decoded.error;
                ASSERT_EQ(decoded.pages.size(), 1u);
                EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], page, 0, 16));
            }
}

}  // namespace

namespace {

// Eight column phases of two-bit dots: a head of eight nozzle lines, one
// line a pass, and a mask list that gives the eight passes reaching a line
// the eight column pairs in turn. The top phase of eight passes a line
// starts high above the page: the top margin leaves room for it.
constexpr weave::HeadLayout kEightPhaseHead{90, 15, 32};

std::map<int, std::vector<uint8_t>> EightPhaseFiles(int resX, int resY)
{
    const weave::PatternTarget target{0, resX, resY, 2, false};
    weave::WeaveFileSet set = weave::StandardFileSet(kEightPhaseHead, {&target, 1});
    const int pitch = resY / kEightPhaseHead.nozzleResolution;
    weave::KeyedEntry masks{120, {}};
    for (int m : {0xC000, 0x3000, 0x0C00, 0x0300, 0x00C0, 0x0030, 0x000C, 0x0003})
        for (int i = 0; i < pitch; ++i) masks.values.push_back(static_cast<int16_t>(m));
    set.maskLists.push_back(masks);
    weave::PhaseRow row;
    row.groups[0] = 1;
    row.groups[1] = 7;
    row.columnPhases = 8;
    row.topMasks = 120;
    row.bodyMasks = 120;
    row.bottomEnd = 102;
    set.phaseRows[2] = row;
    set.patterns[0].firstId = 2;
    return weave::WriteWeaveFileSet(set);
}

TEST(WeaveRoundTrip, EightColumnPhases)
{
    struct Case {
        int resX;
        int resY;
        int bytesPerLine;
        bool spill;
    };
    const Case cases[] = {{720, 720, 37, false}, {1440, 720, 40, false}, {720, 360, 48, false},
                          {720, 720, 37, true},  {1440, 720, 40, true},  {720, 360, 48, true}};
    for (const Case& c : cases) {
        const bool spill = c.spill;
        SCOPED_TRACE(std::to_string(c.resX) + "x" + std::to_string(c.resY) + (spill ? " spilled" : ""));
        // Room for only a few slots sends most lines to the spill file.
        std::optional<vbp::ScopedPhysicalMemoryOverride> memory;
        if (spill) memory.emplace(3 * 4096);
        FakeHost host(EightPhaseFiles(c.resX, c.resY));
        const int lines = 3 * (c.resY / kEightPhaseHead.nozzleResolution) * 8 + 21;
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1,
                  WvCreate(&ctx, 1, c.resX, c.resY, 0, 0x2060 | 0x80, 0, c.bytesPerLine, lines, host.init(), nullptr));
        ASSERT_EQ(8, ctx->params[2].columnPhases);
        const std::vector<Planes> pages{wvtest::RandomPlanes(4, lines, c.bytesPerLine, 23, 40)};
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 2, &message)) << message;
        EXPECT_EQ(spill, WvUsesSpillFile(ctx));
        EXPECT_EQ(ctx->simulatedBottomSeams, 0) << "end code 102 places the bottom";
        WvClose(ctx);
        const auto decoded = wvtest::DecodeStream(host.out(), c.resX, c.resY, 2, c.bytesPerLine + 64);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pages.size(), 1u);
        EXPECT_EQ("",
                  wvtest::ComparePage(decoded.pages[0], pages[0], 1, kEightPhaseHead.topMargin360 * (c.resY / 360)));
    }
}

}  // namespace

namespace {

// Lines below the band window move it down by its height: a page that runs
// on past the line count given at creation still prints every line once.
TEST(WeaveRoundTrip, LinesBelowTheBandWindowMoveItDown)
{
    struct Case {
        const char* name;
        bool interleave;
        bool plainBody;  // first id 0: the body alone, one line per pass
        int windowLines;
        int pageLines;
    };
    const Case cases[] = {
        {"weave, window of 150 lines, page of 400", false, false, 150, 400},
        {"interleaved weave, window of 260 lines, page of 700", true, false, 260, 700},
        {"body alone, window of 40 lines, page of 130", false, true, 40, 130},
        {"weave, window ending exactly at a page end", false, false, 200, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const weave::PatternTarget target{0, 720, 720, 2, c.interleave};
        auto set = weave::StandardFileSet(kHead, {&target, 1});
        if (c.plainBody) set.patterns[0].firstId = 0;
        FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x20E0, 0, 21, c.windowLines, host.init(), nullptr));
        const std::vector<Planes> pages{wvtest::RandomPlanes(4, c.pageLines, 21, 61),
                                        wvtest::RandomPlanes(4, c.windowLines, 21, 62)};
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 1, &message)) << message;
        // Each page starts again with the window given at creation.
        EXPECT_EQ(ctx->pageLines, c.windowLines);
        EXPECT_EQ(ctx->bandWindowEnd, c.windowLines);
        WvClose(ctx);
        const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, 21 + 64);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pages.size(), pages.size());
        const int margin = c.plainBody ? 0 : TopMarginLines(720);
        for (size_t p = 0; p < pages.size(); ++p)
            EXPECT_EQ("", wvtest::ComparePage(decoded.pages[p], pages[p], 1, margin)) << "page " << p;
    }
}

}  // namespace

namespace {

// The extended band: the caller's band runs below the page, and the tail
// phase of PREC 105 prints those lines after the bottom of the page.
TEST(WeaveRoundTrip, ExtendedBandTailPrintsTheLinesBelowThePage)
{
    struct Case {
        const char* name;
        bool interleave;
        int pageLines;
        int bandLines;
        weave::TailRow tail;
    };
    const Case cases[] = {
        {"tail of the head's nozzles", false, 200, 320, {{15, 0, 0, 0}, -1, -1, 0, -1}},
        // (A tail prints every column: after an interleaved page it would
        // meet lines printed in part, which fails the assignment.)
        {"tail of seven nozzles", false, 260, 300, {{7, 0, 0, 0}, -1, -1, -3, -1}},
        {"tail with a leading blank nozzle group", false, 150, 400, {{13, 0, 2, 0}, -1, -1, 5, -1}},
        {"band one line longer than the page", false, 180, 181, {{15, 0, 0, 0}, -1, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const weave::PatternTarget target{0, 720, 720, 2, c.interleave};
        auto set = weave::StandardFileSet(kHead, {&target, 1});
        set.patterns[0].secondId = 0;
        set.tailRows[0] = c.tail;
        FakeHost host(weave::WriteWeaveFileSet(set));
        const BandFormatData band{c.bandLines, -1, nullptr};
        const BandFormatRef ref{1, &band};
        WeaveContext* ctx = nullptr;
        // No edge-mode bits: the extended band needs them off.
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x00E0, 0, 21, c.pageLines, host.init(), &ref));
        EXPECT_TRUE(ctx->extendedBand);
        EXPECT_EQ(ctx->lastPhase, 4);
        EXPECT_EQ(ctx->params[4].groups[0], c.tail.groups[0]);
        const std::vector<Planes> pages{wvtest::RandomPlanes(4, c.bandLines, 21, 71),
                                        wvtest::RandomPlanes(4, c.bandLines, 21, 72)};
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 1, &message)) << message;
        WvClose(ctx);
        auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, 21 + 64);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        // The engine's form feed ends each page, the test's adds an empty one.
        ASSERT_EQ(decoded.pages.size(), 2 * pages.size());
        for (size_t p = 0; p < pages.size(); ++p)
            EXPECT_EQ("", wvtest::ComparePage(decoded.pages[2 * p], pages[p], 1, TopMarginLines(720))) << "page " << p;
    }
}

// Second pattern ids of the extended band that give no tail row.
TEST(WeaveBandAndPhaseSetup, ExtendedBandSecondIds)
{
    struct Case {
        int secondId;
        bool extended;
        int pageLines;       // after creation
        int bottomStepCode;  // -1: the standard set's single-line steps
    };
    const Case cases[] = {
        {-1, false, 200, -1}, {-1001, false, 300, -1}, {-1002, false, 300, -4},
        {-5, false, 200, -4}, {0, true, 200, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondId);
        const weave::PatternTarget target{0, 720, 720, 2, false};
        auto set = weave::StandardFileSet(kHead, {&target, 1});
        set.patterns[0].secondId = static_cast<int16_t>(c.secondId);
        set.tailRows[0] = weave::TailRow{{15, 0, 0, 0}, -1, -1, 0, -1};
        FakeHost host(weave::WriteWeaveFileSet(set));
        const BandFormatData band{300, -1, nullptr};
        const BandFormatRef ref{1, &band};
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x00E0, 0, 21, 200, host.init(), &ref));
        EXPECT_EQ(ctx->extendedBand, c.extended);
        EXPECT_EQ(ctx->pageLines, c.pageLines);
        EXPECT_EQ(ctx->phases[3].stepCode, c.bottomStepCode);
        EXPECT_EQ(ctx->phases[4].passCount > 0, c.extended);
        WvClose(ctx);
    }
    // A tail row with a step list, or a row beyond PREC 105, fails creation.
    for (const int16_t steps : {int16_t{-1}, int16_t{3}})
        for (const int secondId : {0, 4}) {
            const weave::PatternTarget target{0, 720, 720, 2, false};
            auto set = weave::StandardFileSet(kHead, {&target, 1});
            set.patterns[0].secondId = static_cast<int16_t>(secondId);
            set.stepLists.push_back({3, {15}});
            set.tailRows[0] = weave::TailRow{{15, 0, 0, 0}, steps, -1, 0, -1};
            FakeHost host(weave::WriteWeaveFileSet(set));
            const BandFormatData band{300, -1, nullptr};
            const BandFormatRef ref{1, &band};
            WeaveContext* ctx = nullptr;
            const bool creates = steps == -1 && secondId == 0;
            EXPECT_EQ(creates ? 1 : 0, WvCreate(&ctx, 1, 720, 720, 0, 0x00E0, 0, 21, 200, host.init(), &ref))
                << "steps " << steps << " second id " << secondId;
            EXPECT_EQ(host.loads(), host.frees());
            WvClose(ctx);
        }
}

}  // namespace

namespace {

// The phase-order arrangement: PREC 106 gives six phases; top phase 0 runs
// before top phase 1, and phase 5 finishes what the bottom leaves.
struct PhaseOrderCase {
    const char* name;
    bool interleave;
    int topPasses0;  // -1 automatic
    int topPasses1;
    bool lastPhase;  // phase 5 prints
    bool tail;       // phase 4 prints
    int lines;
};

std::vector<int16_t> PhaseSetRow(std::array<int16_t, 5> groups, int16_t step, int16_t masks, int16_t override,
                                 int16_t passes, int16_t endCode)
{
    return {groups[0], groups[1], groups[2], groups[3], groups[4], -1, step, masks,
            override,  passes,    endCode,   -1,        0,         0,  0};
}

weave::WeaveFileSet PhaseOrderSet(const PhaseOrderCase& c)
{
    const weave::PatternTarget target{0, 720, 720, 2, c.interleave};
    auto set = weave::StandardFileSet(kHead, {&target, 1});
    const weave::PhaseRow& row = set.phaseRows[set.patterns[0].firstId];
    const std::array<int16_t, 5> groups{row.groups[0], row.groups[1], 0, 0, 0};
    const std::array<int16_t, 5> none{0, 0, 0, 0, 0};
    const int16_t masks = row.bodyMasks;
    const int16_t override = row.columnOverride;
    weave::PhaseSetBlock block{set.patterns[0].firstId, {}};
    block.rows.push_back(PhaseSetRow(groups, -1, masks, override, static_cast<int16_t>(c.topPasses0), 100));
    block.rows.push_back(PhaseSetRow(groups, -1, masks, override, static_cast<int16_t>(c.topPasses1), 100));
    block.rows.push_back(PhaseSetRow(groups, -4, masks, override, -2, -1));
    // The bottom's first advance: its own step before the last phase, the
    // pass count by end code 102 without it.
    block.rows.push_back(PhaseSetRow(groups, -1, masks, override, -1, c.lastPhase ? -200 : 102));
    block.rows.push_back(PhaseSetRow(c.tail ? std::array<int16_t, 5>{15, 0, 0, 0, 0} : none, -4, -1, -1, -2, 0));
    block.rows.push_back(PhaseSetRow(c.lastPhase ? std::array<int16_t, 5>{15, 0, 0, 0, 0} : none, -4, -1, -1, -2, 0));
    set.phaseSets.push_back(block);
    set.phaseSets.push_back({-1, {}});
    return set;
}

TEST(WeaveRoundTrip, PhaseOrderArrangement)
{
    const PhaseOrderCase cases[] = {
        {"two top phases", false, -1, 4, false, false, 300},
        {"two top phases, interleaved", true, -1, 16, false, false, 333},
        {"a short phase 0 and the last phase", false, 3, -1, true, false, 290},
        {"tail and last phase, interleaved", true, 5, -1, true, true, 410},
    };
    for (const PhaseOrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host(weave::WriteWeaveFileSet(PhaseOrderSet(c)));
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x20E0 | kWvFlagPhaseOrder, 0, 21, c.lines, host.init(), nullptr));
        EXPECT_EQ(ctx->lastPhase, 5);
        EXPECT_GT(ctx->phases[0].passCount, 0);
        const int p = ctx->pitch;
        // Phase 1 starts where phase 0's passes end (single-line steps).
        EXPECT_EQ(ctx->phases[1].start, ctx->phases[0].start + ctx->phases[0].passCount);
        if (c.topPasses0 == -1) {
            EXPECT_EQ(ctx->phases[0].passCount, ctx->params[0].maskKind * p);
        }
        const std::vector<Planes> pages{wvtest::RandomPlanes(4, c.lines, 21, 81),
                                        wvtest::RandomPlanes(4, c.lines, 21, 82)};
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 1, &message)) << message;
        EXPECT_EQ(ctx->simulatedBottomSeams, 0) << "the bottom's end code places it";
        WvClose(ctx);
        const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, 21 + 64);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pages.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ("", wvtest::ComparePage(decoded.pages[i], pages[i], 1, TopMarginLines(720))) << "page " << i;
    }
}

TEST(WeaveBandAndPhaseSetup, PhaseOrderNeedsItsPhaseSet)
{
    const PhaseOrderCase base{"", false, -1, 4, false, false, 300};
    struct Mutation {
        const char* name;
        std::function<void(weave::WeaveFileSet&)> change;
        bool creates;
    };
    const std::vector<Mutation> cases = {
        {"the set as given", [](auto&) {}, true},
        {"no PREC 106", [](auto& s) { s.phaseSets.clear(); }, false},
        {"no block for the first id", [](auto& s) { s.phaseSets[0].id = 9; }, false},
        {"five rows", [](auto& s) { s.phaseSets[0].rows.pop_back(); }, false},
        {"an empty body",
         [](auto& s) {
             for (int i = 0; i < 5; ++i) s.phaseSets[0].rows[2][static_cast<size_t>(i)] = 0;
         },
         false},
        {"a pass count of -3", [](auto& s) { s.phaseSets[0].rows[1][9] = -3; }, false},
        {"a missing mask list in phase 5",
         [](auto& s) {
             s.phaseSets[0].rows[5][0] = 15;
             s.phaseSets[0].rows[5][7] = 77;
         },
         false},
        {"a negative top margin override", [](auto& s) { s.phaseSets[0].rows[5][11] = -5; }, false},
    };
    for (const auto& m : cases) {
        auto set = PhaseOrderSet(base);
        m.change(set);
        FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = nullptr;
        EXPECT_EQ(m.creates ? 1 : 0,
                  WvCreate(&ctx, 1, 720, 720, 0, 0x20E0 | kWvFlagPhaseOrder, 0, 21, 300, host.init(), nullptr))
            << m.name;
        EXPECT_EQ(host.loads(), host.frees()) << m.name;
        WvClose(ctx);
    }
}

}  // namespace

namespace {

// The seam between body and bottom from the pattern tables: for pattern ids
// the table lists (bottom end codes below 100) and for end codes 101 to 107
// the bottom's first advance and pass count come from the tables when they
// reach every line left, and from the simulation otherwise; either way the
// page prints exactly.
TEST(WeaveRoundTrip, BottomSeamFromThePatternTables)
{
    struct Case {
        int patternId;
        int endCode;
        int tables;  // 1: the tables must place the seam, 0: they may, -1: they must not
    };
    // Single-line bottom steps after a body of the head's 15 nozzles at
    // pitch 8: with r lines left, r + 8 or more single-line passes after an
    // advance of 1 reach every line, so ids 4, 10, 29 and 30 must be placed
    // by the tables. Id 2 is not listed: end codes above 100 do not need it.
    const Case cases[] = {{4, 0, 1},  {10, 0, 1},  {29, 0, 1},  {30, 0, 1},  {3, 0, 0},  {47, 0, 0},
                          {55, 0, 0}, {2, 101, 0}, {2, 102, 1}, {2, 104, 0}, {2, 107, 0}};
    // The tables' advance and pass count from the lines r left, for this
    // head (pitch 8, body step 15, bottom step 1, 8 automatic bottom passes).
    struct Placement {
        int advance;
        int count;
    };
    auto expected = [](int id, int code, int r) -> Placement {
        const int rest = r < 8 ? 0 : r - 7;
        switch (code) {
        case 101: return {1, 8 + rest - 1};
        case 102: return {1, 8 + rest};
        case 104: return {1, 8};
        case 107: return {r + 113, 8};
        default: break;
        }
        switch (id) {
        case 3: return {9, 8};
        case 4: return {1, r > 6 ? r + 24 : 31};
        case 10: return {1, std::max(r, 1) - 1 + 16};
        case 29: return {1, std::max(r, 1) - 1 + 11};
        case 30: return {1, r > 5 ? r + 18 : 23};
        case 47: return {13, 16};
        case 55: return {1, std::max(r, 6) - 1 + 5};
        default: return {-1, -1};
        }
    };
    for (const Case& c : cases) {
        for (const int lines : {250, 263}) {
            SCOPED_TRACE("pattern " + std::to_string(c.patternId) + " end code " + std::to_string(c.endCode) + ", " +
                         std::to_string(lines) + " lines");
            const weave::PatternTarget target{0, 720, 720, 2, false};
            auto set = weave::StandardFileSet(kHead, {&target, 1});
            weave::PhaseRow row;
            row.groups[0] = 15;
            row.bottomEnd = static_cast<int16_t>(c.endCode);
            set.phaseRows[c.patternId] = row;
            set.patterns[0].firstId = static_cast<int16_t>(c.patternId);
            FakeHost host(weave::WriteWeaveFileSet(set));
            WeaveContext* ctx = nullptr;
            ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x20E0, 0, 21, lines, host.init(), nullptr));
            const Planes page = wvtest::RandomPlanes(4, lines, 21, 93);
            std::string message;
            EXPECT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
            const weave::BottomSeam seam = ctx->lastBottomSeam;
            WvClose(ctx);
            if (c.tables != 0) {
                EXPECT_EQ(seam.fromTables, c.tables == 1);
            }
            if (seam.fromTables) {
                const Placement want = expected(c.patternId, c.endCode, seam.remaining);
                EXPECT_EQ(seam.advance, want.advance);
                EXPECT_EQ(seam.passCount, want.count);
            }
            EXPECT_TRUE(PrintsOnePageExactly(host.out(), page, 720));
        }
    }
}

}  // namespace

namespace {

// Bottom end code 100: the body goes on until the bottom transition search
// finds a first bottom line whose passes reach what the body's next passes
// would have printed; the page prints exactly.
TEST(WeaveRoundTrip, BottomEndCode100SearchesTheTransition)
{
    for (const int resY : {360, 720, 1440})
        for (const bool interleave : {false, true})
            for (const int lines : {250, 263, 301}) {
                SCOPED_TRACE(std::to_string(resY) + " dpi" + (interleave ? " interleaved, " : ", ") +
                             std::to_string(lines) + " lines");
                const weave::PatternTarget target{0, 720, resY, 2, interleave};
                auto set = weave::StandardFileSet(kHead, {&target, 1});
                set.phaseRows[set.patterns[0].firstId].bottomEnd = 100;
                FakeHost host(weave::WriteWeaveFileSet(set));
                WeaveContext* ctx = nullptr;
                ASSERT_EQ(1, WvCreate(&ctx, 1, 720, resY, 0, 0x20E0, 0, 21, lines, host.init(), nullptr));
                ASSERT_EQ(ctx->phases[3].endCode, 100);
                const Planes page = wvtest::RandomPlanes(4, lines, 21, 99);
                std::string message;
                EXPECT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
                const weave::BottomSeam seam = ctx->lastBottomSeam;
                const int simulated = ctx->simulatedBottomSeams;
                WvClose(ctx);
                // Every hand-over came from the search, one bottom step on.
                EXPECT_TRUE(seam.fromTables);
                EXPECT_EQ(simulated, 0);
                EXPECT_EQ(seam.advance, 1);
                EXPECT_EQ(seam.passCount, (interleave ? 2 : 1) * resY / kHead.nozzleResolution);
                EXPECT_TRUE(PrintsOnePageExactly(host.out(), page, resY));
            }
}

// The search by hand: pitch 4, 15 nozzles, body steps of 15, bottom steps
// of 1, one pass a line. From line 100 the body's next four passes would
// start at 101, 116, 131 and 146; four bottom passes from t reach all four
// once t + 3 + 56 >= 146 with the residues matching, first at t = 87. On a
// page of 140 lines 146 comes back to 138 and t = 80 already fits; a bottom
// start past the range answers the line after it.
TEST(WeaveScheduler, BottomTransitionSearchByHand)
{
    struct Case {
        int pageLines;
        int bottomStart;
        int want;
    };
    const Case cases[] = {{1000, 80, 87}, {1000, 95, 95},   {1000, 87, 87},
                          {140, 80, 80},  {1000, 102, 102}, {1000, 40, 87}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageLines) + " lines, bottom start " + std::to_string(c.bottomStart));
        const weave::PatternTarget target{0, 720, 360, 2, false};
        FakeHost host(weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1})));
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 360, 0, 0x20E0, 0, 21, c.pageLines, host.init(), nullptr));
        ASSERT_EQ(ctx->pitch, 4);
        ASSERT_EQ(weave::NozzleLines(*ctx, 2), 15);
        ASSERT_EQ(ctx->phases[2].stepCode, -4);
        ASSERT_EQ(ctx->phases[3].stepCode, -1);
        ctx->phases[3].start = c.bottomStart;
        ctx->passIndex = 3;
        EXPECT_EQ(weave::FindBottomTransition(*ctx, 100, 1), c.want);
        WvClose(ctx);
    }
}

// A bottom placed by a pattern id the bottom table does not list (end codes
// below 100) is an unresolved step: the drain answers error 8 when the body
// reaches the bottom, and no page is finished.
TEST(WeaveRoundTrip, BottomIdTheTableLacksIsAStepError)
{
    for (const int id : {2, 5, 100}) {
        SCOPED_TRACE("pattern " + std::to_string(id));
        const weave::PatternTarget target{0, 720, 720, 2, false};
        auto set = weave::StandardFileSet(kHead, {&target, 1});
        weave::PhaseRow row;
        row.groups[0] = 15;
        row.bottomEnd = 0;
        set.phaseRows[id] = row;
        set.patterns[0].firstId = static_cast<int16_t>(id);
        FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x20E0, 0, 21, 250, host.init(), nullptr));
        std::string message;
        EXPECT_FALSE(wvtest::RunPages(ctx, host, {wvtest::RandomPlanes(4, 250, 21, 91)}, 1, &message));
        EXPECT_NE(message.find("error 8"), std::string::npos) << message;
        EXPECT_EQ(ctx->phase, 2);
        WvClose(ctx);
    }
}

}  // namespace

namespace {

// With the last phase 5 after the bottom, the bottom's first advance comes
// from its end code; the page prints exactly whichever placement is taken.
TEST(WeaveRoundTrip, BottomSeamByEndCodeBeforeTheLastPhase)
{
    struct Case {
        int endCode;
        int tables;  // 1: the end code places the seam, 0: it may, -1: it must not
    };
    // -200, -302, -303 and -304 advance by the bottom's single-line step, as the
    // simulation does, so they place every seam; -300 steps back by the
    // pitch and never does.
    const Case cases[] = {{-200, 1}, {-302, 1}, {-303, 1}, {-304, 1}, {-300, -1}, {5, 0}, {-400, 0}, {0, -1}};
    for (const bool interleave : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("end code " + std::to_string(c.endCode) + (interleave ? ", interleaved" : ""));
            const PhaseOrderCase base{"", interleave, -1, 4, true, false, 301};
            auto set = PhaseOrderSet(base);
            set.phaseSets[0].rows[3][10] = static_cast<int16_t>(c.endCode);
            FakeHost host(weave::WriteWeaveFileSet(set));
            WeaveContext* ctx = nullptr;
            ASSERT_EQ(
                1, WvCreate(&ctx, 1, 720, 720, 0, 0x20E0 | kWvFlagPhaseOrder, 0, 21, base.lines, host.init(), nullptr));
            const int bottomStart = ctx->phases[3].start;
            const Planes page = wvtest::RandomPlanes(4, base.lines, 21, 95);
            std::string message;
            EXPECT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
            const weave::BottomSeam seam = ctx->lastBottomSeam;
            WvClose(ctx);
            if (c.tables != 0) {
                EXPECT_EQ(seam.fromTables, c.tables == 1);
            }
            if (seam.fromTables) {
                // The last body pass started r + (nozzle lines - 1) x 8 + 1 lines
                // above the page end: 15 nozzle lines, 14 interleaved.
                const int lastBody = base.lines - (interleave ? 105 : 113) - seam.remaining;
                const int want = c.endCode == -400 ? bottomStart - lastBody : (c.endCode > 0 ? c.endCode : 1);
                EXPECT_EQ(seam.advance, want);
                EXPECT_EQ(seam.passCount, interleave ? 16 : 8);
            }
            EXPECT_TRUE(PrintsOnePageExactly(host.out(), page, 720));
        }
    }
}

}  // namespace

namespace {

// The tail and the phase order on other heads: nozzle counts from 3 to 31,
// pitches from 1 to 8, tails of other nozzle counts, pages of several
// lengths; every page must print exactly. The tails print every column, so
// the pages are not interleaved: a tail without column masks cannot finish a
// line that interleaved passes printed in part (next test).
TEST(WeaveRoundTrip, LatePhasesOnOtherHeads)
{
    for (const int nozzles : {3, 9, 31})
        for (const int nozzleRes : {720, 360, 90})
            for (const int tailNozzles : {1, 5, 13})
                for (const bool phaseOrder : {false, true})
                    for (const bool interleave : {false}) {
                        const int pitch = 720 / nozzleRes;
                        SCOPED_TRACE(std::to_string(nozzles) + " nozzles at pitch " + std::to_string(pitch) +
                                     ", tail of " + std::to_string(tailNozzles) + (phaseOrder ? ", phase order" : "") +
                                     (interleave ? ", interleaved" : ""));
                        const weave::HeadLayout head{nozzleRes, nozzles, 8};
                        const weave::PatternTarget target{0, 720, 720, 1, interleave};
                        auto set = weave::StandardFileSet(head, {&target, 1});
                        set.patterns[0].secondId = 0;
                        set.tailRows[0] = weave::TailRow{{static_cast<int16_t>(tailNozzles), 0, 0, 0}, -1, -1, 0, -1};
                        const int id = set.patterns[0].firstId;
                        const weave::PhaseRow& row = set.phaseRows[id];
                        const std::array<int16_t, 5> g{row.groups[0], row.groups[1], 0, 0, 0};
                        const auto t = static_cast<int16_t>(tailNozzles);
                        const int16_t m = row.bodyMasks;
                        const int16_t o = row.columnOverride;
                        set.phaseSets = {{static_cast<int16_t>(id),
                                          {PhaseSetRow(g, -1, m, o, -1, 100), PhaseSetRow(g, -1, m, o, 2, 100),
                                           PhaseSetRow(g, -4, m, o, -2, -1), PhaseSetRow(g, -1, m, o, -1, -200),
                                           PhaseSetRow({t, 0, 0, 0, 0}, -4, -1, -1, -2, 0),
                                           PhaseSetRow({t, 0, 0, 0, 0}, -4, -1, -1, -2, 0)}},
                                         {-1, {}}};
                        FakeHost host(weave::WriteWeaveFileSet(set));
                        const int pageLines = 2 * pitch * nozzles + 23;
                        const int bandLines = pageLines + pitch * tailNozzles + 17;
                        // The extended band needs the edge-mode bits off.
                        const BandFormatData band{bandLines, -1, nullptr};
                        const BandFormatRef ref{1, &band};
                        const uint16_t flags = phaseOrder ? static_cast<uint16_t>(0x0060 | kWvFlagPhaseOrder) : 0x0060;
                        WeaveContext* ctx = nullptr;
                        ASSERT_EQ(1, WvCreate(&ctx, 0, 720, 720, 0, flags, 0, 11, pageLines, host.init(), &ref));
                        const int lines = bandLines;
                        const Planes page = wvtest::RandomPlanes(1, lines, 11, 97, 50);
                        std::string message;
                        EXPECT_TRUE(wvtest::RunPages(ctx, host, {page}, 1, &message)) << message;
                        WvClose(ctx);
                        auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 1, 11 + 64);
                        EXPECT_TRUE(decoded.error.empty()) << decoded.error;
                        // Without the edge-mode bits the engine ends the page with
                        // its own form feed.
                        EXPECT_EQ(decoded.pages.size(), 2u);
                        if (decoded.pages.empty()) continue;
                        EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], page, 0, 16));
                    }
}

}  // namespace

namespace {

// A phase other than the bottom whose mask would print columns a line
// already has fails the assignment (error 10): here a tail of one nozzle
// without column masks (every column) reaches a line that the interleaved
// passes before it printed in half of its columns.
TEST(WeaveRoundTrip, TailOverPrintedColumnsFailsTheAssignment)
{
    const weave::HeadLayout head{720, 3, 8};
    const weave::PatternTarget target{0, 720, 720, 1, true};
    auto set = weave::StandardFileSet(head, {&target, 1});
    set.patterns[0].secondId = 0;
    set.tailRows[0] = weave::TailRow{{1, 0, 0, 0}, -1, -1, 0, -1};
    const int id = set.patterns[0].firstId;
    const weave::PhaseRow& row = set.phaseRows[id];
    const std::array<int16_t, 5> g{row.groups[0], row.groups[1], 0, 0, 0};
    const int16_t m = row.bodyMasks;
    const int16_t o = row.columnOverride;
    set.phaseSets = {
        {static_cast<int16_t>(id),
         {PhaseSetRow(g, -1, m, o, -1, 100), PhaseSetRow(g, -1, m, o, 2, 100), PhaseSetRow(g, -4, m, o, -2, -1),
          PhaseSetRow(g, -1, m, o, -1, -200), PhaseSetRow({1, 0, 0, 0, 0}, -4, -1, -1, -2, 0),
          PhaseSetRow({1, 0, 0, 0, 0}, -4, -1, -1, -2, 0)}},
        {-1, {}}};
    FakeHost host(weave::WriteWeaveFileSet(set));
    const int pageLines = 2 * 3 + 23;
    const BandFormatData band{pageLines + 1 + 17, -1, nullptr};
    const BandFormatRef ref{1, &band};
    WeaveContext* ctx = nullptr;
    ASSERT_EQ(1, WvCreate(&ctx, 0, 720, 720, 0, static_cast<uint16_t>(0x0060 | kWvFlagPhaseOrder), 0, 11, pageLines,
                          host.init(), &ref));
    const Planes page = wvtest::RandomPlanes(1, band.bandLines, 11, 97, 50);
    std::string message;
    EXPECT_FALSE(wvtest::RunPages(ctx, host, {page}, 1, &message));
    EXPECT_EQ(WvLastError(ctx), kWvErrScheduling) << message;
    WvClose(ctx);
}

}  // namespace
