// Dot planes through the weave engine and back through a decoder of the
// raster stream: what reaches the paper must be the input, bit for bit, with
// no dot delivered twice.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "platform/system_info.h"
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
    EXPECT_TRUE(wvtest::RunPages(ctx, pages, linesPerCall, &message)) << message;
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
            wvtest::RandomPlanes(PlanesOf(c.inkMode), lines + 5, c.bytesPerLine, seed + 1, 5)};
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
