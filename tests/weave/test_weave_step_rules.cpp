// Small rules of the scheduler and the pass output, each against the values
// of its table: the steps of the step codes and the column offset of a
// pass's column mask.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "weave/weave_bottom_seams.h"
#include "weave/weave_context.h"
#include "weave/weave_pass_output.h"
#include "weave/weave_steps.h"

namespace {

TEST(WeaveStepRules, StepCodes)
{
    auto ctx = std::make_unique<WeaveContext>();
    ctx->params[2].groups = {7, 0, 0, 0, 0};
    ctx->params[4].groups = {9, 0, 0, 0, 0};
    ctx->params[5].groups = {6, 0, 0, 0, 0};
    ctx->params[1].maskKind = 2;
    ctx->phases[1].passCount = 4;
    ctx->phases[2].passCount = 1;
    struct Case {
        int phase;
        int code;
        int pass;
        int want;
    };
    const std::vector<Case> cases = {
        {2, -1, 0, 1},
        {2, -2, 0, 3},
        {2, -3, 0, 5},
        {2, -4, 0, 7},
        {4, -4, 0, 9},
        {1, -4, 0, 7},
        {5, -8, 0, 6},
        {2, -9, 0, 0},
        // -6 in phase 1 counts the pass number from 1: a step of 1 every
        // mask-kind passes.
        {1, -6, 0, 0},
        {1, -6, 1, 1},
        {1, -6, 2, 0},
    };
    for (const auto& c : cases) {
        ctx->phases[static_cast<size_t>(c.phase)].stepCode = c.code;
        if (c.phase == 1 && c.code == -4) ctx->phases[2].stepCode = -4;
        int step = -1;
        EXPECT_TRUE(weave::GetStep(*ctx, c.pass, c.phase, &step)) << "code " << c.code;
        EXPECT_EQ(step, c.want) << "phase " << c.phase << " code " << c.code << " pass " << c.pass;
    }
    ctx->phases[0].stepCode = -4;
    int step = -1;
    EXPECT_FALSE(weave::GetStep(*ctx, 0, 0, &step)) << "-4 has no step in phase 0";
    EXPECT_EQ(ctx->error, kWvErrStepCode);
    EXPECT_EQ(step, 0);
}

// The column of a pass's mask, added to the horizontal start: c mod k.
TEST(WeaveStepRules, ColumnOffsetOfAMask)
{
    struct Case {
        int kind;
        int k;
        uint16_t mask;
        int want;
    };
    const std::vector<Case> cases = {
        {2, 2, 0x5555, 1}, {2, 2, 0x3333, 1}, {2, 2, 0xAAAA, 0}, {2, 2, 0xCCCC, 0}, {2, 1, 0x5555, 0},
        {4, 4, 0x0303, 3}, {4, 4, 0x1111, 3}, {4, 4, 0x0C0C, 2}, {4, 4, 0x2222, 2}, {4, 4, 0x3030, 1},
        {4, 4, 0x4444, 1}, {4, 4, 0xC0C0, 0}, {4, 4, 0x8888, 0}, {4, 2, 0x0303, 1}, {4, 2, 0x0C0C, 0},
        {8, 8, 0x0003, 7}, {8, 8, 0x000C, 6}, {8, 8, 0x0030, 5}, {8, 8, 0x00C0, 4}, {8, 8, 0x0300, 3},
        {8, 8, 0x0C00, 2}, {8, 8, 0x3000, 1}, {8, 8, 0xC000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weave::PhaseColumnOffset(c.kind, c.k, c.mask), c.want)
            << "kind " << c.kind << " k " << c.k << " mask " << std::hex << c.mask;
}

}  // namespace

#include "weave_test_support.h"

namespace {

// The phases' limits from the bottom's end line E = bottom start + the sum
// of its passCount steps (the band end for bottom step codes -4, -9 and
// -7): phases 0 to 3 end at E, phases 4 and 5 at max(band end, E) minus
// pitch x their group 2. Standard head at 720 dpi: pitch 8, 15 nozzles, so
// the bottom starts at page lines - 8 x 14 and makes 8 passes.
TEST(WeavePhaseLimits, FromTheBottomEndLine)
{
    struct Case {
        const char* name;
        int16_t bottomStep;  // PREC 1 field 8: a code, or the list id 90
        int bandLines;       // 0: the page
        int bottomStart;
        int bodyLimit;
        int tailLimit;  // 0: no tail
    };
    const Case cases[] = {
        // 188 + 8 x 40 = 508, beyond the page end of 300.
        {"steps of 40", 90, 0, 188, 508, 0},
        {"code -4 follows the body to the band end", -4, 0, 300, 300, 0},
        {"code -9", -9, 0, 300, 300, 0},
        // Tail group 2 of 2: max(400, 508) - 16.
        {"extended band, steps of 40", 90, 400, 188, 508, 492},
        // max(400, 196) - 16.
        {"extended band, steps of 1", -1, 400, 188, 300, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const weave::PatternTarget target{0, 720, 720, 2, false};
        auto set = weave::StandardFileSet(weave::HeadLayout{}, {&target, 1});
        set.stepLists.push_back({90, std::vector<int16_t>(8, 40)});
        set.phaseRows[1].bottomStep = c.bottomStep;
        BandFormatData band{c.bandLines > 0 ? c.bandLines : 300, -1, nullptr};
        const BandFormatRef ref{1, &band};
        if (c.bandLines > 0) {
            set.patterns[0].secondId = 0;
            set.tailRows[0] = weave::TailRow{{13, 0, 2, 0}, -1, -1, 5, -1};
        }
        wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = nullptr;
        ASSERT_EQ(1, WvCreate(&ctx, 1, 720, 720, 0, 0x00E0, 0, 21, 300, host.init(), &ref));
        EXPECT_EQ(ctx->phases[3].start, c.bottomStart);
        for (int phase = 0; phase <= 2; ++phase) EXPECT_EQ(ctx->phases[static_cast<size_t>(phase)].limit, c.bodyLimit);
        if (c.tailLimit) {
            EXPECT_EQ(ctx->phases[4].limit, c.tailLimit);
        }
        WvClose(ctx);
    }
}

}  // namespace

namespace {

// The tail's first advance by its pattern id (tail end code -200), r lines
// left. Id 41 adds 8 when the body's steps, accumulated from pass 1 while
// the body would still continue, end with a step of 13. Body at line 100
// with the step list {13, 7} (pass 1 takes 7): 107, 120, 127, 140, 147, and
// 160 would pass a limit of 150, so 7 is last; with a limit of 145 the step
// to 147 passes it and 13 is last.
TEST(WeaveStepRules, TailAdvanceById)
{
    struct Case {
        int id;
        int remaining;
        int bodyLimit;
        int want;
    };
    const std::vector<Case> cases = {
        {1, 3, 150, 4},  {1, 9, 150, 6},   {18, 9, 150, 9},  {24, 9, 150, 9},  {24, 11, 150, 6}, {26, 4, 150, 4},
        {26, 8, 150, 8}, {29, 9, 150, 11}, {41, 9, 150, 13}, {41, 9, 145, 21}, {7, 9, 150, -1},
    };
    for (const auto& c : cases) {
        auto ctx = std::make_unique<WeaveContext>();
        ctx->phases[4].endCode = -200;
        ctx->params[4].patternId = c.id;
        ctx->phases[2].stepCode = -5;
        ctx->phases[2].steps.values = {13, 7};
        ctx->phases[2].limit = c.bodyLimit;
        ctx->passStart = 100;
        EXPECT_EQ(weave::TailAdvance(*ctx, c.remaining), c.want) << "id " << c.id << " r " << c.remaining;
    }
    auto ctx = std::make_unique<WeaveContext>();
    ctx->phases[4].endCode = -3;
    EXPECT_EQ(weave::TailAdvance(*ctx, 9), 3) << "a negative code: min(-code, r)";
    EXPECT_EQ(weave::TailAdvance(*ctx, 2), 2);
    ctx->phases[4].endCode = 5;
    EXPECT_EQ(weave::TailAdvance(*ctx, 9), 5) << "a non-negative code is the count";
}

}  // namespace
