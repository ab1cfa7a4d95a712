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
#include "weave/weave_context.h"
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

std::map<int, std::vector<uint8_t>> FilesFor(const RoundTripCase& c, int media = 0) {
    const weave::PatternTarget target{media, c.resX, c.resY, c.bits, c.interleave};
    return weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1}));
}

uint16_t FlagsFor(int bits) { return static_cast<uint16_t>(0x2060 | (bits == 2 ? 0x80 : 0)); }

// Creates the engine, runs the pages and decodes what it wrote.
struct EngineRun {
    std::vector<uint8_t> stream;
    wvtest::DecodeResult decoded;
    bool spilled = false;
};

EngineRun RunCase(const RoundTripCase& c, const std::vector<Planes>& pages, int linesPerCall) {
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
    WvClose(ctx);
    EXPECT_EQ(host.loads(), host.frees()) << "every loaded parameter file is freed";
    run.stream = host.out();
    run.decoded = wvtest::DecodeStream(run.stream, c.resX, c.resY, c.bits, c.bytesPerLine + 64);
    return run;
}

void CheckPages(const RoundTripCase& c, const EngineRun& run, const std::vector<Planes>& pages) {
    ASSERT_TRUE(run.decoded.error.empty()) << run.decoded.error;
    ASSERT_EQ(run.decoded.pages.size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string diff = wvtest::ComparePage(run.decoded.pages[p], pages[p], c.inkMode, TopMarginLines(c.resY));
        EXPECT_TRUE(diff.empty()) << "page " << p << ": " << diff;
    }
}

int PlanesOf(int inkMode) { return inkMode == 0 ? 1 : 4; }

std::vector<Planes> TwoPages(const RoundTripCase& c, uint32_t seed) {
    const int pitch = c.resY / kHead.nozzleResolution;
    const int lines = 2 * pitch * kHead.nozzles + 37;
    return {wvtest::RandomPlanes(PlanesOf(c.inkMode), lines, c.bytesPerLine, seed),
            wvtest::RandomPlanes(PlanesOf(c.inkMode), lines, c.bytesPerLine, seed + 1, 5)};
}

// Every resolution the sample printer reaches (its resolutions times the
// media's dot and line factors), both dot depths, with and without the
// column interleave, colour and grey.
std::vector<RoundTripCase> AllCases() {
    const int resolutions[][2] = {{360, 360},  {720, 720},   {1440, 720}, {720, 1440}, {1440, 1440},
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

std::string Name(const RoundTripCase& c) {
    return std::to_string(c.resX) + "x" + std::to_string(c.resY) + " " + std::to_string(c.bits) + "-bit" +
           (c.interleave ? " interleaved" : "") + " ink mode " + std::to_string(c.inkMode);
}

TEST(WeaveRoundTrip, EveryPatternRebuildsThePlanesInMemory) {
    for (const auto& c : AllCases()) {
        SCOPED_TRACE(Name(c));
        const auto pages = TwoPages(c, 7);
        const EngineRun run = RunCase(c, pages, 1);
        EXPECT_FALSE(run.spilled);
        CheckPages(c, run, pages);
    }
}

TEST(WeaveRoundTrip, SpillFileGivesTheSameStreamAsMemory) {
    for (const auto& c : AllCases()) {
        SCOPED_TRACE(Name(c));
        const auto pages = TwoPages(c, 11);
        const EngineRun inMemory = RunCase(c, pages, 3);
        EngineRun spilled;
        {
            // Room for only a few slots: most of them go to the spill file.
            vbp::ScopedPhysicalMemoryOverride memory(3 * 4096);
            spilled = RunCase(c, pages, 3);
        }
        EXPECT_TRUE(spilled.spilled);
        EXPECT_EQ(inMemory.stream, spilled.stream);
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

TEST(WeaveRoundTrip, DialectAndHeadVariants) {
    const std::vector<Variant> variants = {
        {"head-row offsets",
         [](auto& s) {
             s.printParams[1] = 24;
             s.printParams[8] = 0;
             s.headRows = {{90, 0, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
         },
         0x20E0, {8, 0, 16, 8}},
        {"older raster commands with colour select and carriage returns",
         [](auto& s) {
             s.modeFlags[weave::kModeNewRaster] = 0;
             s.modeFlags[weave::kModeCarriageReturn] = 1;
         },
         0x20E0, {}},
        {"long feeds, absolute moves, pass ends", [](auto& s) {
             s.modeFlags[weave::kModeLongFeed] = 1;
             s.modeFlags[weave::kModeAbsoluteMove] = 1;
             s.modeFlags[weave::kModePassEnd] = 1;
             s.modeFlags[weave::kModeWeaveCommand] = 1;
         },
         0x20E0, {}},
        {"first id 0: one line per pass", [](auto& s) {
             s.patterns[0].firstId = 0;
             s.phaseRows[0] = weave::PhaseRow{{1, 0, 0, 0}};
         },
         0x20E0, {}},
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
            const std::vector<Planes> pages{wvtest::RandomPlanes(4, lines, 21, 17), wvtest::RandomPlanes(4, lines, 21, 18)};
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
TEST(WeaveRoundTrip, LeftOffsetMovesThePage) {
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
TEST(WeaveRoundTrip, ShortPages) {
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
TEST(WeaveRoundTrip, OtherHeads) {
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

std::map<int, std::vector<uint8_t>> EightPhaseFiles(int resX, int resY) {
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
    set.phaseRows[2] = row;
    set.patterns[0].firstId = 2;
    return weave::WriteWeaveFileSet(set);
}

TEST(WeaveRoundTrip, EightColumnPhases) {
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
        ASSERT_EQ(1, WvCreate(&ctx, 1, c.resX, c.resY, 0, 0x2060 | 0x80, 0, c.bytesPerLine, lines, host.init(), nullptr));
        ASSERT_EQ(8, ctx->params[2].columnPhases);
        const std::vector<Planes> pages{wvtest::RandomPlanes(4, lines, c.bytesPerLine, 23, 40)};
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 2, &message)) << message;
        EXPECT_EQ(spill, WvUsesSpillFile(ctx));
        WvClose(ctx);
        const auto decoded = wvtest::DecodeStream(host.out(), c.resX, c.resY, 2, c.bytesPerLine + 64);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pages.size(), 1u);
        EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], pages[0], 1, kEightPhaseHead.topMargin360 * (c.resY / 360)));
    }
}

}  // namespace
