// The set-up from the weave parameter files: pattern choice, remaps, the
// failures of malformed and inconsistent files.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "weave/weave_context.h"
#include "weave_test_support.h"

namespace {

using Files = std::map<int, std::vector<uint8_t>>;

const weave::PatternTarget kTarget{0, 720, 720, 2, false};

weave::WeaveFileSet StandardSet(bool interleave = false)
{
    weave::PatternTarget t = kTarget;
    t.interleave = interleave;
    return weave::StandardFileSet(weave::HeadLayout{}, {&t, 1});
}

// Creates an engine for kTarget; null when creation fails.
WeaveContext* Create(wvtest::FakeHost& host, int inkMode = 1, uint16_t flags = 0x20E0,
                     const BandFormatRef* band = nullptr, int pageLines = 200)
{
    WeaveContext* ctx = reinterpret_cast<WeaveContext*>(&host);  // must be replaced
    if (!WvCreate(&ctx, inkMode, kTarget.resX, kTarget.resY, 0, flags, 0, 30, pageLines, host.init(), band)) {
        EXPECT_EQ(ctx, nullptr) << "a failed creation leaves the handle null";
        return nullptr;
    }
    return ctx;
}

struct Closer {
    WeaveContext* ctx;
    ~Closer() { WvClose(ctx); }
};

TEST(WeaveSetup, StandardSetCreatesTheInterleavedWeave)
{
    wvtest::FakeHost host(weave::WriteWeaveFileSet(StandardSet(true)));
    WeaveContext* ctx = Create(host);
    ASSERT_NE(ctx, nullptr);
    Closer closer{ctx};
    EXPECT_EQ(ctx->pitch, 8);  // 720 / 90
    EXPECT_EQ(ctx->sequenceMode, 1);
    EXPECT_EQ(ctx->params[2].maskKind, 2);
    EXPECT_EQ(ctx->params[2].columnPhases, 1);
    EXPECT_EQ(ctx->phases[1].passCount, 16);  // two column phases x pitch
    EXPECT_EQ(ctx->phases[1].start, -8);
    EXPECT_EQ(ctx->phases[2].masks.values.size(), 16u);
    EXPECT_EQ(host.loads(), host.frees());
}

TEST(WeaveSetup, ArgumentAndBandFormatChecks)
{
    wvtest::FakeHost host(weave::WriteWeaveFileSet(StandardSet()));
    for (int inkMode : {4, 5, 6, -1, 9}) EXPECT_EQ(Create(host, inkMode), nullptr) << "ink mode " << inkMode;
    const BandFormatData shortBand{199, -1, nullptr};
    const BandFormatRef shortRef{1, &shortBand};
    EXPECT_EQ(Create(host, 1, 0x20E0, &shortRef), nullptr) << "band shorter than the page";
    const BandFormatData longBand{400, -1, nullptr};
    const BandFormatRef longRef{1, &longBand};
    EXPECT_EQ(Create(host, 1, 0x20E0, &longRef), nullptr) << "extended band with edge-mode bits";
    const BandFormatRef badLayout{2, &longBand};
    EXPECT_EQ(Create(host, 1, 0x20E0, &badLayout), nullptr);
    WeaveContext* ctx = Create(host, 1, 0x00E0, &longRef);
    EXPECT_NE(ctx, nullptr) << "extended band without edge-mode bits";
    WvClose(ctx);
}

// One change to the standard set and whether creation must still succeed.
struct Mutation {
    const char* name;
    std::function<void(weave::WeaveFileSet&)> change;
    bool creates;
};

TEST(WeaveSetup, ParameterFileCases)
{
    const std::vector<Mutation> cases = {
        {"pattern file selector 2", [](auto& s) { s.printParams[7] = 2; }, false},
        {"thirteen mode flags", [](auto& s) { s.modeFlags.push_back(0); }, false},
        {"three mode flags", [](auto& s) { s.modeFlags.resize(3); }, true},
        {"no matching pattern", [](auto& s) { s.patterns[0].resX = 360; }, false},
        {"a pitch above 32", [](auto& s) { s.patterns[0].nozzleResolution = 20; }, false},
        {"a nozzle resolution of 0", [](auto& s) { s.patterns[0].nozzleResolution = 0; }, false},
        {"a pattern row beyond the file", [](auto& s) { s.patterns[0].firstId = 40; }, false},
        {"a missing mask list", [](auto& s) { s.phaseRows[1].bodyMasks = 77; }, false},
        {"a missing step list", [](auto& s) { s.phaseRows[1].bodySteps = 77; }, false},
        {"an empty step list",
         [](auto& s) {
             s.phaseRows[1].bodySteps = 5;
             s.stepLists.push_back({5, {}});
         },
         false},
        {"a head row beyond the file", [](auto& s) { s.printParams[8] = 3; }, false},
        {"a head row of base 0",
         [](auto& s) {
             s.printParams[8] = 0;
             s.headRows = {{0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
         },
         false},
        {"head-row offsets",
         [](auto& s) {
             s.printParams[8] = 0;
             s.headRows = {{90, 0, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
         },
         true},
        {"a negative nozzle group", [](auto& s) { s.phaseRows[1].groups[0] = -3; }, false},
        {"mask kind 3", [](auto& s) { s.phaseRows[1].columnPhases = 3; }, false},
        {"a first id of 0 prints one line per pass", [](auto& s) { s.patterns[0].firstId = 0; }, true},
    };
    for (const auto& c : cases) {
        auto set = StandardSet();
        c.change(set);
        wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = Create(host);
        EXPECT_EQ(ctx != nullptr, c.creates) << c.name;
        EXPECT_EQ(host.loads(), host.frees()) << c.name;
        WvClose(ctx);
    }
}

TEST(WeaveSetup, HeadRowOffsetsOrderThePlanes)
{
    auto set = StandardSet();
    set.printParams[8] = 0;
    // Base 90 dpi: offsets 1, 0, 2, 1 rows of 90 dpi are 8, 0, 16 and 8 lines.
    set.headRows = {{90, 0, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
    wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
    WeaveContext* ctx = Create(host);
    ASSERT_NE(ctx, nullptr);
    Closer closer{ctx};
    EXPECT_EQ(ctx->headOffset[0], 8);
    EXPECT_EQ(ctx->headOffset[2], 16);
    EXPECT_EQ(ctx->largestOffset, 16);
    EXPECT_EQ((std::vector<int>(ctx->headOrder.begin(), ctx->headOrder.begin() + 4)), (std::vector<int>{2, 0, 3, 1}));
}

TEST(WeaveSetup, FirstIdZeroGivesPitchOneAndNoMargin)
{
    auto set = StandardSet();
    set.patterns[0].firstId = 0;
    set.phaseRows[0] = weave::PhaseRow{{1, 0, 0, 0}};
    wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
    WeaveContext* ctx = Create(host);
    ASSERT_NE(ctx, nullptr);
    Closer closer{ctx};
    EXPECT_EQ(ctx->pitch, 1);
    EXPECT_EQ(ctx->sequenceMode, 2);
    EXPECT_EQ(ctx->topMarginLines, 0);
    EXPECT_EQ(ctx->phases[2].start, 0);
}

TEST(WeaveSetup, PatternIdRemaps)
{
    struct Case {
        const char* name;
        int dotSizeMode;
        int kind;
        int selector;  // band format reserved value
        int wantRow;
    };
    // Rows 1 and 2 of the set; the remap entry 1000 lists {2, 1, 2, 1}.
    const std::vector<Case> cases = {
        {"bit rules: 5 AND 3 is 1", 1, 3, -1, 2},
        {"bit rules: kind 12 takes bits 2 and 3", 1, 12, 8, 1},
        {"bit rules: kind 12 of 4 is the first", 1, 12, 4, 2},
        {"bit rules: kind -1 keeps 2", 1, -1, 2, 1},
        {"division rules: 5 mod 3", 0, 3, 5, 1},
        {"division rules: 6 mod 3 counts as 3", 0, 3, 6, 2},
        {"division rules: 4 / 3 + 1", 0, 12, 4, 1},
        {"a selector beyond the entry takes the first", 0, -1, 9, 2},
    };
    for (const auto& c : cases) {
        auto set = StandardSet(true);
        set.printParams[4] = static_cast<int16_t>(c.dotSizeMode);
        set.patterns[0].firstId = 1000;
        set.remapFirst = {{1000, c.kind, {2, 1, 2, 1}}};
        wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
        const BandFormatData band{200, c.selector, nullptr};
        const BandFormatRef ref{1, &band};
        WeaveContext* ctx = Create(host, 1, 0x20E0, &ref);
        ASSERT_NE(ctx, nullptr) << c.name;
        EXPECT_EQ(ctx->params[2].patternId, c.wantRow) << c.name;
        WvClose(ctx);
    }
    auto set = StandardSet();
    set.patterns[0].firstId = 1000;
    set.remapFirst = {{1000, 5, {1}}};
    wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
    EXPECT_EQ(Create(host), nullptr) << "an unknown remap kind";
}

// Every file the set-up reads, cut short anywhere, fails the creation or
// creates a working engine; never a read past its end.
TEST(WeaveSetup, TruncatedFilesAreBounded)
{
    const Files whole = weave::WriteWeaveFileSet(StandardSet(true));
    for (const auto& [number, bytes] : whole) {
        for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, bytes.size() / 2, bytes.size() - 1}) {
            if (keep >= bytes.size()) continue;
            Files files = whole;
            files[number].resize(keep);
            files[number].shrink_to_fit();
            wvtest::FakeHost host(files);
            WeaveContext* ctx = Create(host);
            if (ctx) {
                std::vector<wvtest::Planes> pages{wvtest::RandomPlanes(4, 200, 30, 3)};
                std::string message;
                wvtest::RunPages(ctx, host, pages, 1, &message);
            }
            WvClose(ctx);
        }
        // The files the pattern needs cannot be cut in half.
        if (number == weave::kPrecPrintParams || number == weave::kPrecPatternA1 || number == weave::kPrecPhaseRows ||
            number == weave::kPrecMaskLists) {
            Files files = whole;
            files[number].resize(files[number].size() / 2);
            wvtest::FakeHost host(files);
            WeaveContext* ctx = Create(host);
            EXPECT_EQ(ctx, nullptr) << "file " << number << " cut in half";
            WvClose(ctx);
        }
    }
}

TEST(WeaveSetup, MissingFilesFailTheCreation)
{
    for (int number : {weave::kPrecPrintParams, weave::kPrecModeFlags, weave::kPrecPatternA1, weave::kPrecPhaseRows,
                       weave::kPrecMaskLists, weave::kPrecSplit2Bit}) {
        Files files = weave::WriteWeaveFileSet(StandardSet(true));
        files.erase(number);
        wvtest::FakeHost host(files);
        EXPECT_EQ(Create(host), nullptr) << "without file " << number;
        EXPECT_EQ(host.loads(), host.frees());
    }
}

}  // namespace

namespace {

// Pattern file B: a record names a row of PREC 1106, which names the rows of
// PREC 1107 that hold the weave bytes and the dot-size code.
TEST(WeaveSetup, PatternFileB)
{
    auto files = weave::WriteWeaveFileSet(StandardSet());
    auto set = StandardSet();
    set.printParams[7] = 1;
    files[weave::kPrecPrintParams] = weave::WriteCounted(set.printParams);
    // media, resX, resY, sequence mode, dot mode, bits, -, -, -, row
    const std::vector<std::vector<int16_t>> records = {{5, 720, 720, 2, -1, 0, 0, 0, 0, 0},
                                                       {-1, 720, 720, 2, -1, 2, 0, 0, 0, 1}};
    files[weave::kPrecPatternB1] = weave::WriteRecords(weave::kPatternBRecordLength, records);
    // first id, edge first id, second id, phase-order id, nozzle resolution,
    // -, -, -, weave byte row, dot-size row, ink-mode byte
    const std::vector<std::vector<int16_t>> rows = {{9, 9, -1, 9, 90, 0, 0, 0, 0, 0, -1},
                                                    {1, 1, -1, 1, 180, 0, 0, 0, 1, 0, -1}};
    files[weave::kPrecPatternRowsB] = weave::WriteTable(11, rows);
    const std::vector<std::vector<int16_t>> bytes = {{1, 0x44, 0, 0}, {3, 0x31, 0x32, 0x133}};
    files[weave::kPrecPatternBytesB] = weave::WriteTable(4, bytes);
    {
        wvtest::FakeHost host(files);
        WeaveContext* ctx = Create(host);
        ASSERT_NE(ctx, nullptr);
        Closer closer{ctx};
        EXPECT_EQ(ctx->pitch, 4);  // 720 / 180, from the second record
        EXPECT_EQ(ctx->weaveByteCount, 3);
        EXPECT_EQ(ctx->weaveBytes[2], 0x33);
        EXPECT_EQ(ctx->dotSizeCode, 0x44);
        EXPECT_EQ(ctx->params[2].patternId, 1);
    }
    // A weave byte count beyond the row fails.
    const std::vector<std::vector<int16_t>> tooMany = {{1, 0x44, 0, 0}, {9, 0x31, 0x32, 0x33}};
    files[weave::kPrecPatternBytesB] = weave::WriteTable(4, tooMany);
    wvtest::FakeHost host(files);
    WeaveContext* ctx = Create(host);
    EXPECT_EQ(ctx, nullptr);
    WvClose(ctx);
}

}  // namespace

namespace {

TEST(WeaveSetup, PlaneShiftText)
{
    auto set = StandardSet();
    set.printParams[12] = 4;  // shifts up to 4 dots
    wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
    struct Case {
        const char* text;
        bool creates;
        std::vector<int> shifts;  // bits, two per dot
    };
    const std::vector<Case> cases = {
        {"xyz0102FEff", true, {2, 4, -4, -2}},
        {"xyz01", true, {2, 0, 0, 0}},  // a short text: the missing planes shift by 0
        {"", true, {0, 0, 0, 0}},
        {"xyz05", false, {}},               // beyond the largest shift
        {"xyzG1zz03", true, {2, 0, 6, 0}},  // other characters count as 0
    };
    for (const auto& c : cases) {
        const BandFormatData band{200, -1, c.text};
        const BandFormatRef ref{1, &band};
        WeaveContext* ctx = Create(host, 1, 0x20E0, &ref);
        EXPECT_EQ(ctx != nullptr, c.creates) << c.text;
        if (ctx) {
            EXPECT_TRUE(ctx->planeShiftsPresent);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(ctx->planeShift[static_cast<size_t>(i)], c.shifts[static_cast<size_t>(i)]) << c.text;
        }
        WvClose(ctx);
    }
    // A plane-shift resolution below the raster resolution would divide by 0.
    set.printParams[11] = 360;
    wvtest::FakeHost low(weave::WriteWeaveFileSet(set));
    const BandFormatData band{200, -1, "xyz01"};
    const BandFormatRef ref{1, &band};
    EXPECT_EQ(Create(low, 1, 0x20E0, &ref), nullptr);
}

// A pass whose feed would go back (the head starts above the paper without
// a top margin) fails the pass without a code of its own: the error field
// stays as the pass attempt left it, cleared.
TEST(WeaveSetup, NegativeFeedFailsThePassWithoutACode)
{
    auto set = StandardSet(true);
    set.printParams[1] = 0;  // no top margin: the first passes start above line 0
    wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
    WeaveContext* ctx = Create(host);
    ASSERT_NE(ctx, nullptr);
    Closer closer{ctx};
    std::vector<wvtest::Planes> pages{wvtest::RandomPlanes(4, 200, 30, 4)};
    std::string message;
    EXPECT_FALSE(wvtest::RunPages(ctx, host, pages, 1, &message));
    EXPECT_EQ(WvLastError(ctx), 0) << message;
}

}  // namespace

namespace {

// The feed before the first raster header of a stream (0 when the first
// pass needs none).
int FirstFeed(const std::vector<uint8_t>& s)
{
    for (size_t i = 0; i + 6 < s.size(); ++i) {
        if (s[i] != 0x1B) continue;
        if (s[i + 1] == 'i') return 0;
        if (s[i + 1] == '(' && s[i + 2] == 'v' && s[i + 3] == 2 && s[i + 4] == 0) return s[i + 5] | (s[i + 6] << 8);
    }
    return -1;
}

// The edge-mode bits place the top phase at the largest head-row offset
// above the page: bits 0 and 3 make that offset the top margin, bit 4 adds
// it to the pattern's top margin override and clears the top margin.
TEST(WeaveSetup, EdgeModeTopMargin)
{
    struct Case {
        const char* name;
        int16_t edgeBits;
        bool offset;             // plane 2 sits 16 lines lower
        int16_t marginOverride;  // PREC 1 field 18
        int firstFeed;
        int paperMargin;  // paper row of line 0
    };
    const Case cases[] = {
        // Top margin = largest offset 0: the first pass starts at line 0
        // on the paper's first row; PREC 1001's 16 lines are not used.
        {"bit 0 without offsets", 3, false, -1, 0, 0},
        {"bit 0 with a 16-line offset", 3, true, -1, 0, 16},
        {"bit 3 without offsets", 8, false, -1, 0, 0},
        // Override 10 + 16, start -16: a first feed of 10.
        {"bit 4 with a 16-line offset", 16, true, 10, 10, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = StandardSet();
        set.printParams[9] = c.edgeBits;
        if (c.offset) {
            set.printParams[8] = 0;
            set.headRows = {{90, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        }
        set.phaseRows[1].topMarginOverride = c.marginOverride;
        wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = Create(host, 1, 0x20E0, nullptr, 200);
        ASSERT_NE(ctx, nullptr);
        Closer closer{ctx};
        ASSERT_EQ(ctx->edgeModeBits, c.edgeBits);
        const std::vector<wvtest::Planes> pages{wvtest::RandomPlanes(4, 200, 30, 9)};
        std::string message;
        ASSERT_TRUE(wvtest::RunPages(ctx, host, pages, 1, &message)) << message;
        EXPECT_EQ(FirstFeed(host.out()), c.firstFeed);
        const std::vector<int> offsets = c.offset ? std::vector<int>{0, 0, 16, 0} : std::vector<int>{};
        const auto decoded = wvtest::DecodeStream(host.out(), 720, 720, 2, 30 + 64, offsets);
        ASSERT_TRUE(decoded.error.empty()) << decoded.error;
        ASSERT_EQ(decoded.pages.size(), 1u);
        EXPECT_EQ("", wvtest::ComparePage(decoded.pages[0], pages[0], 1, c.paperMargin));
    }
}

}  // namespace

namespace {

// Slots: pitch x the largest nozzle-line total of the phases, plus, for a
// head whose rows are offset, ceil(largest offset / pitch) more in every
// row. Without them the standard page at offset 16 stops at line 104 with
// no free slot: the passes that would free one need lines below it.
TEST(WeaveSetup, SlotCountAndHeadRowOffsets)
{
    struct Case {
        int offsetRows;  // rows of 90 dpi: 8 lines each at 720 dpi
        int slots;
    };
    // (The sample top margin of 16 lines leaves room for offsets up to 16.)
    const Case cases[] = {{0, 8 * 15}, {1, 8 * (15 + 1)}, {2, 8 * (15 + 2)}};
    for (const Case& c : cases) {
        auto set = StandardSet();
        set.printParams[8] = 0;
        set.headRows = {{90, 0, 0, 0, static_cast<int16_t>(c.offsetRows), 0, 0, 0, 0, 0, 0, 0, 0, 0}};
        wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = Create(host, 1, 0x20E0, nullptr, 300);
        ASSERT_NE(ctx, nullptr);
        Closer closer{ctx};
        EXPECT_EQ(ctx->slotCount, c.slots) << c.offsetRows;
        const std::vector<wvtest::Planes> pages{wvtest::RandomPlanes(4, 300, 30, 3)};
        std::string message;
        EXPECT_TRUE(wvtest::RunPages(ctx, host, pages, 1, &message)) << c.offsetRows << ": " << message;
    }
}

}  // namespace
