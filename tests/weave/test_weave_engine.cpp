// The engine's public calls: line order, options, the page drain and its
// restart, the spill file and its failures, and the pass schedule.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/system_info.h"
#include "platform/temp_file.h"
#include "weave/weave_context.h"
#include "weave_test_support.h"

namespace {

using wvtest::FakeHost;
using wvtest::Planes;

constexpr weave::HeadLayout kHead{};
constexpr int kWidth = 19;

std::map<int, std::vector<uint8_t>> Files(bool interleave, int resY = 720)
{
    const weave::PatternTarget target{0, 720, resY, 2, interleave};
    return weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1}));
}

struct Engine {
    FakeHost host;
    WeaveContext* ctx = nullptr;
    explicit Engine(std::map<int, std::vector<uint8_t>> files, int lines = 300, int inkMode = 1,
                    uint16_t flags = 0x20E0, int resY = 720)
        : host(std::move(files))
    {
        WvCreate(&ctx, inkMode, 720, resY, 0, flags, 0, kWidth, lines, host.init(), nullptr);
    }
    ~Engine() { WvClose(ctx); }
    int Put(int first, int count, const uint8_t* data, int blank = 0, int mayOutput = 1)
    {
        RasterLineDesc desc{};
        desc.bytesPerLine = kWidth;
        desc.firstLine = first;
        desc.lineCount = count;
        for (int p = 0; p < 8; ++p) desc.planes[p] = data;
        const RasterLineRef ref{1, &desc};
        return WvPutRaster(ctx, &ref, 0, mayOutput, blank);
    }
};

TEST(WeaveEngine, LinesMustRise)
{
    Engine e(Files(false));
    ASSERT_NE(e.ctx, nullptr);
    const std::vector<uint8_t> data(kWidth * 4, 0x5A);
    EXPECT_EQ(1, e.Put(0, 1, data.data()));
    EXPECT_EQ(1, e.Put(1, 0, data.data())) << "a count of 0 changes nothing";
    EXPECT_EQ(1, e.Put(1, 2, data.data()));
    EXPECT_EQ(0, e.Put(2, 1, data.data())) << "a repeated line";
    EXPECT_EQ(WvLastError(e.ctx), kWvErrStoreLine);
    EXPECT_EQ(0, e.Put(0, 1, data.data())) << "a line going back";
    EXPECT_EQ(1, e.Put(3, 1, data.data()));
    EXPECT_EQ(0, e.Put(weave::kMaxLineNumber - 1, 2, data.data())) << "line numbers beyond their range";
    EXPECT_EQ(WvLastError(e.ctx), kWvErrStoreLine);
}

TEST(WeaveEngine, Options)
{
    Engine e(Files(false));
    ASSERT_NE(e.ctx, nullptr);
    EXPECT_EQ(1, WvSetOption(e.ctx, 0, 1));
    EXPECT_EQ(0, WvSetOption(e.ctx, 4, 0));
    EXPECT_EQ(0, WvSetOption(nullptr, 0, 1));
    EXPECT_EQ(1, WvSetOption(e.ctx, 2, 10));
    EXPECT_EQ(1, WvSetOption(e.ctx, 3, 60)) << "64 pixels of two bits are 16 bytes";
    EXPECT_EQ(e.ctx->printableWidthBytes, 16);
    EXPECT_EQ(0, WvSetOption(e.ctx, 3, 8 * 4 * kWidth)) << "wider than the plane line";
    EXPECT_EQ(e.ctx->printableWidthBytes, 16);
    EXPECT_EQ(1, WvSetOption(e.ctx, 1, 64));
    Engine mirrored(Files(false), 300, 1, 0x20E4);
    ASSERT_NE(mirrored.ctx, nullptr);
    EXPECT_EQ(0, WvSetOption(mirrored.ctx, 1, 64)) << "no left offset for mirrored lines";
}

TEST(WeaveEngine, SlotlessContextStoresNothing)
{
    Engine e(Files(false), 300, 1, 0x28E0);
    ASSERT_NE(e.ctx, nullptr);
    const std::vector<uint8_t> data(kWidth, 1);
    EXPECT_EQ(0, e.Put(0, 1, data.data()));
    EXPECT_EQ(0, WvPutRaster(e.ctx, nullptr, 0, 1, 0));
}

TEST(WeaveEngine, EmptyPageSendsNoRaster)
{
    Engine e(Files(true));
    ASSERT_NE(e.ctx, nullptr);
    EXPECT_EQ(1, WvPutRaster(e.ctx, nullptr, 1, 1, 1));
    EXPECT_TRUE(e.host.out().empty());
    const std::vector<uint8_t> zero(kWidth * 4, 0);
    for (int line = 0; line < 300; ++line) ASSERT_EQ(1, e.Put(line, 1, zero.data(), line % 2));
    EXPECT_EQ(1, WvPutRaster(e.ctx, nullptr, 1, 1, 1));
    EXPECT_TRUE(e.host.out().empty()) << "blank lines cost no data";
}

TEST(WeaveEngine, SkippedLinesAndTheOldLayoutGiveTheSameStream)
{
    const Planes page = wvtest::RandomPlanes(4, 300, kWidth, 9);
    std::vector<uint8_t> streams[3];
    for (int variant = 0; variant < 3; ++variant) {
        Engine e(Files(true));
        ASSERT_NE(e.ctx, nullptr);
        for (int line = 0; line < 300; ++line) {
            const bool gap = line >= 100 && line < 140;
            RasterLineDesc desc{};
            desc.bytesPerLine = kWidth;
            desc.firstLine = line;
            desc.lineCount = 1;
            for (int p = 0; p < 4; ++p) desc.planes[p] = page.Line(p, line);
            if (gap && variant == 1) continue;  // skipped: stored as blank
            RasterLineDescOld old{};
            for (int p = 0; p < 4; ++p) old.planes[p] = desc.planes[p];
            old.bytesPerLine = kWidth;
            old.firstLine = line;
            old.lineCount = 1;
            const RasterLineRef ref = variant == 2 ? RasterLineRef{0, &old} : RasterLineRef{1, &desc};
            ASSERT_EQ(1, WvPutRaster(e.ctx, &ref, 0, 1, gap ? 1 : 0));
        }
        ASSERT_EQ(1, WvPutRaster(e.ctx, nullptr, 1, 1, 1));
        streams[variant] = e.host.out();
    }
    EXPECT_FALSE(streams[0].empty());
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(streams[0], streams[2]);
}

TEST(WeaveEngine, NoFreeSlotWithoutOutput)
{
    Engine e(Files(false));
    ASSERT_NE(e.ctx, nullptr);
    const std::vector<uint8_t> data(kWidth * 4, 0x11);
    const int slots = e.ctx->slotCount;
    for (int line = 0; line < slots; ++line) ASSERT_EQ(1, e.Put(line, 1, data.data(), 0, 0)) << line;
    EXPECT_EQ(0, e.Put(slots, 1, data.data(), 0, 0));
    EXPECT_EQ(WvLastError(e.ctx), kWvErrNoFreeSlot);
    EXPECT_EQ(1, e.Put(slots, 1, data.data(), 0, 1)) << "with output allowed, passes free the slot";
}

// A page that fails while it is printed must not leave its lines to the
// next page: the drain restarts the page even when it fails. Left as it is,
// the context still holds the failed page's last line, so the next page's
// line 0 is refused (error 12), and the weave wrapper does not look at the
// drain's answer: every later page of the job would fail.
TEST(WeaveEngine, FailedDrainStillRestartsThePage)
{
    Engine e(Files(false), 300, 8, 0x20E0);  // eight planes; plane 7 has no colour code
    ASSERT_NE(e.ctx, nullptr);
    Planes bad = wvtest::RandomPlanes(8, 300, kWidth, 21);
    for (int line = 0; line < 300; ++line) bad.Line(7, line)[3] = 0x40;  // dots in plane 7
    int failedAt = -1;
    for (int line = 0; line < 300 && failedAt < 0; ++line) {
        RasterLineDesc desc{};
        desc.bytesPerLine = kWidth;
        desc.firstLine = line;
        desc.lineCount = 1;
        for (int p = 0; p < 8; ++p) desc.planes[p] = bad.Line(p, line);
        const RasterLineRef ref{1, &desc};
        if (!WvPutRaster(e.ctx, &ref, 0, 1, 0)) failedAt = line;
    }
    EXPECT_GE(failedAt, 0);
    EXPECT_EQ(0, WvPutRaster(e.ctx, nullptr, 1, 1, 1));
    EXPECT_EQ(WvLastError(e.ctx), kWvErrCommand);

    Planes good = wvtest::RandomPlanes(8, 300, kWidth, 22);
    for (int line = 0; line < 300; ++line) std::fill_n(good.Line(7, line), kWidth, 0);
    e.host.out().clear();
    std::string message;
    ASSERT_TRUE(wvtest::RunPages(e.ctx, e.host, {good}, 1, &message)) << message;
    const auto decoded = wvtest::DecodeStream(e.host.out(), 720, 720, 2, kWidth + 64);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_EQ(decoded.pages.size(), 1u);
    // Planes 0 to 6 of the good page exactly: nothing of the failed page.
    good.planes = 7;
    EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], good, 8, 16));
}

TEST(WeaveEngine, SpillFileLivesInTheTemporaryFolderUntilClose)
{
    vbp::ScopedPhysicalMemoryOverride memory(4096);
    auto e = std::make_unique<Engine>(Files(false));
    ASSERT_NE(e->ctx, nullptr);
    ASSERT_TRUE(WvUsesSpillFile(e->ctx));
    const std::string path = e->ctx->spill.path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(vbp::TempFolder()));
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("CQW", 0), 0u);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_EQ(bytes.size(), e->ctx->slotBytes * static_cast<uint64_t>(e->ctx->slotCount));
    EXPECT_EQ(std::string(bytes.end() - 3, bytes.end()), "EOF");
    EXPECT_EQ(e->ctx->slotCount % 2, 0) << "the table holds twice the planned slots";
    e.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WeaveEngine, InMemoryNeedsNoSpillFile)
{
    Engine e(Files(false));
    ASSERT_NE(e.ctx, nullptr);
    EXPECT_FALSE(WvUsesSpillFile(e.ctx));
    EXPECT_TRUE(e.ctx->staging.empty());
}

// A spill-file write that fails stops the line with error 11; the caller
// sees the failure, no line is dropped silently.
TEST(WeaveEngine, FailingSpillWriteAnswersError11)
{
    vbp::ScopedPhysicalMemoryOverride memory(4096);
    Engine e(Files(false));
    ASSERT_NE(e.ctx, nullptr);
    ASSERT_TRUE(WvUsesSpillFile(e.ctx));
    const std::vector<uint8_t> data(kWidth * 4, 0x33);
    // Slot 0 is in memory; from slot 1 on the slots lie in the file, whose
    // writes now fail.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 1;
    setrlimit(RLIMIT_FSIZE, &limit);
    int answer = 1;
    int line = 0;
    for (; line < 40 && answer == 1; ++line) answer = e.Put(line, 1, data.data());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(WvLastError(e.ctx), kWvErrSpillFile);
    EXPECT_EQ(e.ctx->lastStored, line - 2) << "the failed line does not count as stored";
}

// The schedule read back from the stream of a page whose every dot is set:
// feeds never go back, every line gets its passes, the head never starts a
// pass below the page.
TEST(WeaveEngine, ScheduleOfAFullPage)
{
    for (const int resY : {360, 720, 1440, 2880}) {
        for (const bool interleave : {false, true}) {
            SCOPED_TRACE(std::to_string(resY) + (interleave ? " interleaved" : ""));
            const int pitch = resY / kHead.nozzleResolution;
            const int lines = 3 * pitch * kHead.nozzles + 11;
            Engine e(Files(interleave, resY), lines, 0, 0x20E0, resY);
            ASSERT_NE(e.ctx, nullptr);
            const std::vector<uint8_t> full(kWidth, 0xFF);
            for (int line = 0; line < lines; ++line) ASSERT_EQ(1, e.Put(line, 1, full.data()));
            ASSERT_EQ(1, WvPutRaster(e.ctx, nullptr, 1, 1, 1));
            // Walk the raster blocks: each starts at the paper fed so far.
            const auto& s = e.host.out();
            std::map<int64_t, int> hits;
            int64_t fed = 0;
            int64_t lastBlock = -1;
            const int margin = kHead.topMargin360 * (resY / 360);
            for (size_t i = 0; i + 1 < s.size();) {
                ASSERT_EQ(s[i], 0x1B);
                if (s[i + 1] == '(') {
                    const unsigned n = s[i + 3] | (s[i + 4] << 8);
                    if (s[i + 2] == 'v') fed += s[i + 5] | (s[i + 6] << 8);
                    i += 5 + n;
                } else if (s[i + 1] == '\\') {
                    i += 4;
                } else {
                    ASSERT_EQ(s[i + 1], 'i');
                    const unsigned perLine = s[i + 5] | (s[i + 6] << 8);
                    const unsigned count = s[i + 7] | (s[i + 8] << 8);
                    const bool packed = s[i + 3] == 1;
                    ASSERT_TRUE(s[i + 3] == 0 || packed);
                    EXPECT_GE(fed, lastBlock) << "passes never go back";
                    lastBlock = fed;
                    i += 9;
                    for (unsigned j = 0; j < count; ++j) {
                        // Count the lines that receive dots from this block.
                        std::vector<uint8_t> line;
                        if (packed) {
                            while (line.size() < perLine) {
                                const unsigned h = s[i++];
                                if (h < 128) {
                                    line.insert(line.end(), s.begin() + static_cast<ptrdiff_t>(i),
                                                s.begin() + static_cast<ptrdiff_t>(i + h + 1));
                                    i += h + 1;
                                } else {
                                    line.insert(line.end(), 257 - h, s[i++]);
                                }
                            }
                        } else {
                            line.assign(s.begin() + static_cast<ptrdiff_t>(i),
                                        s.begin() + static_cast<ptrdiff_t>(i + perLine));
                            i += perLine;
                        }
                        if (std::any_of(line.begin(), line.end(), [](uint8_t b) { return b != 0; }))
                            ++hits[fed - margin + static_cast<int64_t>(j) * pitch];
                    }
                }
            }
            EXPECT_LE(lastBlock, margin + lines - 1) << "the head never starts a pass below the page";
            const int needed = interleave ? 2 : 1;
            for (int line = 0; line < lines; ++line) EXPECT_EQ(hits[line], needed) << "line " << line;
            EXPECT_EQ(hits.size(), static_cast<size_t>(lines)) << "no pass prints outside the page";
        }
    }
}

}  // namespace

namespace {

// With a printable width the first pass of a page goes out even on blank
// paper, and its plane 0 spans the whole printable width.
TEST(WeaveEngine, PrintableWidthSendsTheFirstPass)
{
    Engine e(Files(false));
    ASSERT_NE(e.ctx, nullptr);
    ASSERT_EQ(1, WvSetOption(e.ctx, 3, 40));  // 40 two-bit pixels: 10 bytes
    const std::vector<uint8_t> zero(kWidth * 4, 0);
    for (int line = 0; line < 300; ++line) ASSERT_EQ(1, e.Put(line, 1, zero.data(), 1));
    ASSERT_EQ(1, WvPutRaster(e.ctx, nullptr, 1, 1, 1));
    const auto& s = e.host.out();
    int headers = 0;
    for (size_t i = 0; i + 8 < s.size(); ++i)
        if (s[i] == 0x1B && s[i + 1] == 'i') {
            ++headers;
            EXPECT_EQ(s[i + 2], 0x00) << "plane 0";
            EXPECT_EQ(s[i + 5] | (s[i + 6] << 8), 10) << "the printable width";
        }
    EXPECT_EQ(headers, 1);
}

}  // namespace

namespace {

// With a spill file, passes go out as soon as their lines are stored: the
// stream is the same as in memory, but it leaves the engine earlier.
TEST(WeaveEngine, SpillModeOutputsPassesAsSoonAsTheyFit)
{
    for (const bool interleave : {false, true}) {
        SCOPED_TRACE(interleave ? "interleaved" : "plain");
        const int lines = 400;
        const Planes page = wvtest::RandomPlanes(4, lines, kWidth, 91, 60);
        Engine memory(Files(interleave), lines);
        std::optional<Engine> spilled;
        {
            vbp::ScopedPhysicalMemoryOverride small(3 * 4096);
            spilled.emplace(Files(interleave), lines);
        }
        ASSERT_NE(memory.ctx, nullptr);
        ASSERT_NE(spilled->ctx, nullptr);
        ASSERT_TRUE(WvUsesSpillFile(spilled->ctx));
        ASSERT_FALSE(WvUsesSpillFile(memory.ctx));
        bool ahead = false;
        for (int line = 0; line < lines; ++line) {
            std::vector<uint8_t> data(static_cast<size_t>(kWidth) * 8, 0);
            RasterLineDesc desc{};
            desc.bytesPerLine = kWidth;
            desc.firstLine = line;
            desc.lineCount = 1;
            for (int p = 0; p < 4; ++p) desc.planes[p] = page.Line(p, line);
            const RasterLineRef ref{1, &desc};
            ASSERT_EQ(1, WvPutRaster(memory.ctx, &ref, 0, 1, 0));
            ASSERT_EQ(1, WvPutRaster(spilled->ctx, &ref, 0, 1, 0));
            const auto& m = memory.host.out();
            const auto& s = spilled->host.out();
            // Both write the same stream, each at its own pace.
            const size_t common = std::min(m.size(), s.size());
            const auto diff = std::mismatch(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(common), s.begin());
            ASSERT_TRUE(diff.first == m.begin() + static_cast<std::ptrdiff_t>(common))
                << "line " << line << " byte " << (diff.first - m.begin()) << " of " << m.size() << "/" << s.size();
            ahead = ahead || s.size() > m.size();
        }
        EXPECT_TRUE(ahead) << "some pass left the spilled engine before the one in memory";
        ASSERT_EQ(1, WvPutRaster(memory.ctx, nullptr, 1, 1, 1));
        ASSERT_EQ(1, WvPutRaster(spilled->ctx, nullptr, 1, 1, 1));
        EXPECT_EQ(memory.host.out(), spilled->host.out());
    }
}

}  // namespace

namespace {

// Option 2 (the first line to print) holds for the page it is set for: the
// page restart puts it back above the page, so the next page prints whole.
TEST(WeaveEngine, FirstLineToPrintLastsOnePage)
{
    Engine e(Files(false), 200);
    ASSERT_NE(e.ctx, nullptr);
    ASSERT_EQ(1, WvSetOption(e.ctx, 2, 50));
    const std::vector<Planes> pages{wvtest::RandomPlanes(4, 200, kWidth, 31), wvtest::RandomPlanes(4, 200, kWidth, 32)};
    std::string message;
    ASSERT_TRUE(wvtest::RunPages(e.ctx, e.host, pages, 1, &message)) << message;
    const auto decoded = wvtest::DecodeStream(e.host.out(), 720, 720, 2, kWidth + 64);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_EQ(decoded.pages.size(), 2u);
    Planes first = pages[0];
    for (int plane = 0; plane < first.planes; ++plane)
        for (int line = 0; line < 50; ++line) std::fill_n(first.Line(plane, line), kWidth, 0);
    EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], first, 1, 16)) << "page 1 starts at line 50";
    EXPECT_EQ("", wvtest::ComparePage(decoded.pages[1], pages[1], 1, 16)) << "page 2 prints whole";
}

}  // namespace

namespace {

// The ink-mode command covers the next pitch passes: it says monochrome only
// when no colour plane of their lines holds dots, so every one of those
// lines must be there. A line of that range without a slot fails the pass
// (without a code of its own) rather than being taken for monochrome.
TEST(WeaveEngine, InkModeTestNeedsEveryLineOfItsPasses)
{
    const weave::PatternTarget target{0, 720, 720, 2, false};
    auto set = weave::StandardFileSet(kHead, {&target, 1});
    set.patterns[0].inkModeByte = 0x21;
    // Black only down to line 99, colour below: the passes near line 99
    // reach lines not stored yet.
    Planes page = wvtest::RandomPlanes(4, 300, kWidth, 41);
    for (int plane = 0; plane < 3; ++plane)
        for (int line = 0; line < 100; ++line) std::fill_n(page.Line(plane, line), kWidth, 0);
    for (int line = 0; line < 300; ++line) page.Line(3, line)[2] = 0x40;
    Engine e(weave::WriteWeaveFileSet(set), 300);
    ASSERT_NE(e.ctx, nullptr);
    std::string message;
    EXPECT_FALSE(wvtest::RunPages(e.ctx, e.host, {page}, 1, &message));
    EXPECT_EQ(WvLastError(e.ctx), 0) << message;
    e.host.out().push_back(0x0C);
    const auto decoded = wvtest::DecodeStream(e.host.out(), 720, 720, 2, kWidth + 64);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_EQ(decoded.pages[0].colourAfterMono, 0);
}

// With every line of the page stored before the passes go out (the whole
// page fits the slots), the drain sends the ink-mode command with every
// pitch-th pass and the page prints.
TEST(WeaveEngine, InkModeCommandsOfAPageThatFitsTheSlots)
{
    const weave::PatternTarget target{0, 720, 720, 2, false};
    auto set = weave::StandardFileSet(kHead, {&target, 1});
    set.patterns[0].inkModeByte = 0x21;
    Planes page = wvtest::RandomPlanes(4, 100, kWidth, 42);
    for (int plane = 0; plane < 3; ++plane)
        for (int line = 0; line < 50; ++line) std::fill_n(page.Line(plane, line), kWidth, 0);
    Engine e(weave::WriteWeaveFileSet(set), 100);
    ASSERT_NE(e.ctx, nullptr);
    std::string message;
    ASSERT_TRUE(wvtest::RunPages(e.ctx, e.host, {page}, 1, &message)) << message;
    const auto decoded = wvtest::DecodeStream(e.host.out(), 720, 720, 2, kWidth + 64);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_GT(decoded.pages[0].inkModeCommands, 0);
    EXPECT_EQ(decoded.pages[0].colourAfterMono, 0);
    EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], page, 1, 16));
}

}  // namespace
