// Blank skipping: a block weave whose passes jump over lines without dots
// must still put every dot of the page on paper exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/system_info.h"

#include "weave/weave_context.h"
#include "weave/weave_file_set.h"
#include "weave/weave_pass_output.h"
#include "weave_test_support.h"

namespace {

constexpr weave::HeadLayout kHead{};

// Pitch passes one line apart, then a jump past the lines they covered:
// every line is printed by exactly one nozzle.
std::map<int, std::vector<uint8_t>> BlockWeaveFiles(int resY, bool blankSkip)
{
    const weave::PatternTarget target{0, 720, resY, 2, false};
    weave::WeaveFileSet set = weave::StandardFileSet(kHead, {&target, 1});
    const int pitch = resY / kHead.nozzleResolution;
    weave::KeyedEntry steps{90, {}};
    for (int i = 0; i + 1 < pitch; ++i) steps.values.push_back(1);
    steps.values.push_back(static_cast<int16_t>(pitch * kHead.nozzles - pitch + 1));
    set.stepLists.push_back(steps);
    weave::PhaseRow& row = set.phaseRows[1];
    row.bodySteps = 90;
    row.blankSkip = blankSkip ? 1 : -1;
    return weave::WriteWeaveFileSet(set);
}

// Dots at the top, a long blank stretch, then dots again.
wvtest::Planes GapPage(int lines, int bytesPerLine, int gapFrom, int gapTo)
{
    wvtest::Planes page = wvtest::RandomPlanes(4, lines, bytesPerLine, 7);
    for (int plane = 0; plane < 4; ++plane)
        for (int line = gapFrom; line < gapTo; ++line)
            std::memset(page.Line(plane, line), 0, static_cast<size_t>(bytesPerLine));
    return page;
}

// The first line that holds dots is taken from the stored slots when the
// passes skip. Kept only by the line store (each line with dots stored once
// the passes have reached the previous one, lines without dots freed at
// once), it moves the first passes past lines they still had to print: the
// 360 dpi page with the gap 40-300 then loses its top lines and runs out of
// free slots at line 60.
TEST(WeaveBlankSkip, BlockWeaveRebuildsPagesWithGaps)
{
    struct Case {
        int resY;
        int gapFrom;
        int gapTo;
    };
    const Case cases[] = {{360, 40, 300}, {720, 13, 251}, {360, 0, 200}, {720, 100, 420}};
    for (const Case& c : cases) {
        for (const auto& [skip, spill] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
            SCOPED_TRACE(testing::Message() << c.resY << " dpi, gap " << c.gapFrom << "-" << c.gapTo
                                            << (skip ? " skipping" : "") << (spill ? " spilled" : ""));
            // Room for only a few slots sends most lines to the spill file.
            std::optional<vbp::ScopedPhysicalMemoryOverride> memory;
            if (spill) memory.emplace(3 * 4096);
            const int lines = 420;
            const int bytesPerLine = 19;
            const std::vector<wvtest::Planes> pages{GapPage(lines, bytesPerLine, c.gapFrom, c.gapTo)};
            wvtest::FakeHost host(BlockWeaveFiles(c.resY, skip));
            WeaveContext* ctx = nullptr;
            const BandFormatData band{lines, -1, nullptr};
            const BandFormatRef ref{1, &band};
            ASSERT_EQ(1, WvCreate(&ctx, 1, 720, c.resY, 0, 0x2060 | 0x80, 0, bytesPerLine, lines, host.init(), &ref));
            EXPECT_EQ(skip, ctx->blankSkip);
            std::string message;
            EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 2, &message)) << message;
            EXPECT_EQ(spill, WvUsesSpillFile(ctx));
            WvClose(ctx);
            const wvtest::DecodeResult decoded = wvtest::DecodeStream(host.out(), 720, c.resY, 2, bytesPerLine + 64);
            ASSERT_TRUE(decoded.error.empty()) << decoded.error;
            ASSERT_EQ(decoded.pages.size(), 1u);
            const std::string diff =
                wvtest::ComparePage(decoded.pages[0], pages[0], 1, kHead.topMargin360 * (c.resY / 360));
            EXPECT_TRUE(diff.empty()) << diff;
        }
    }
}

// Stores the page and drains it; answers the passes scheduled for the page.
int PassesForPage(WeaveContext& ctx, const wvtest::Planes& page)
{
    for (int line = 0; line < page.lines; ++line) {
        RasterLineDesc desc{};
        desc.bytesPerLine = page.bytesPerLine;
        desc.firstLine = line;
        desc.lineCount = 1;
        bool blank = true;
        for (int plane = 0; plane < page.planes; ++plane) {
            desc.planes[plane] = const_cast<uint8_t*>(page.Line(plane, line));
            for (int i = 0; i < page.bytesPerLine; ++i) blank = blank && page.Line(plane, line)[i] == 0;
        }
        const RasterLineRef ref{1, &desc};
        if (!WvPutRaster(&ctx, &ref, 0, 1, blank ? 1 : 0)) return -1;
    }
    ctx.pageEnded = true;
    while (weave::OutputNextPass(ctx)) {}
    return ctx.error == kWvErrPageComplete ? ctx.passCounter : -1;
}

TEST(WeaveBlankSkip, PassesJumpOverTheGap)
{
    const int lines = 600;
    const int bytesPerLine = 11;
    const int gapFrom = 50;
    const int gapTo = 550;
    const wvtest::Planes page = GapPage(lines, bytesPerLine, gapFrom, gapTo);
    for (int resY : {360, 720}) {
        const int pitch = resY / kHead.nozzleResolution;
        int passes[2] = {0, 0};
        for (bool skip : {false, true}) {
            wvtest::FakeHost host(BlockWeaveFiles(resY, skip));
            WeaveContext* ctx = nullptr;
            const BandFormatData band{lines, -1, nullptr};
            const BandFormatRef ref{1, &band};
            ASSERT_EQ(1, WvCreate(&ctx, 1, 720, resY, 0, 0x2060 | 0x80, 0, bytesPerLine, lines, host.init(), &ref));
            passes[skip ? 1 : 0] = PassesForPage(*ctx, page);
            WvClose(ctx);
        }
        ASSERT_GT(passes[0], 0) << resY;
        ASSERT_GT(passes[1], 0) << resY;
        // Every group of pitch passes covers pitch x nozzles lines; the
        // groups wholly inside the gap are the ones skipped.
        const int band = pitch * kHead.nozzles;
        const int skippedGroups = (gapTo - gapFrom) / band - 2;
        EXPECT_GE(passes[0] - passes[1], skippedGroups * pitch)
            << resY << " dpi: " << passes[0] << " against " << passes[1];
    }
}

}  // namespace
