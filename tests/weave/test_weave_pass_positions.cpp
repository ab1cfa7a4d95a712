// Pass positions and the mask rotation between phases, checked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "weave/weave_context.h"
#include "weave/weave_steps.h"
#include "weave_test_support.h"

namespace {

constexpr weave::HeadLayout kHead{};

// Creates the engine over the standard set at 720 x resY; with a step list,
// the body steps by it.
WeaveContext* Create(wvtest::FakeHost& host, int resY)
{
    WeaveContext* ctx = nullptr;
    EXPECT_EQ(1, WvCreate(&ctx, 1, 720, resY, 0, 0x20E0, 0, 21, 400, host.init(), nullptr));
    return ctx;
}

TEST(WeavePassPositions, FromTheReferencePhasesStartAndSteps)
{
    // 360 dpi: pitch 4, body steps of 15 (its nozzle group 0), mask kind 1:
    // 1 x 4 x 2 = 8 positions.
    {
        const weave::PatternTarget target{0, 720, 360, 2, false};
        wvtest::FakeHost host(weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1})));
        WeaveContext* ctx = Create(host, 360);
        ASSERT_NE(ctx, nullptr);
        ctx->phases[2].start = 10;
        ASSERT_TRUE(weave::FillPassPositions(*ctx, 2, 1));
        const std::vector<int> want{10, 25, 40, 55, 70, 85, 100, 115};
        EXPECT_EQ(std::vector<int>(ctx->phases[2].positions.begin(), ctx->phases[2].positions.begin() + 8), want);
        EXPECT_EQ(ctx->phases[2].positionCount, 8);
        // The top phase takes the body's start and steps.
        ASSERT_TRUE(weave::FillPassPositions(*ctx, 1, 1));
        EXPECT_EQ(ctx->phases[1].positions[0], 10);
        EXPECT_EQ(ctx->phases[1].positions[3], 55);
        WvClose(ctx);
    }
    // A block weave of steps {1, 1, 1, 57} from pass number 1: the steps
    // taken are 1, 1, 57, 1, 1, 1, 57.
    {
        const weave::PatternTarget target{0, 720, 360, 2, false};
        auto set = weave::StandardFileSet(kHead, {&target, 1});
        set.stepLists.push_back({90, {1, 1, 1, 57}});
        set.phaseRows[1].bodySteps = 90;
        wvtest::FakeHost host(weave::WriteWeaveFileSet(set));
        WeaveContext* ctx = Create(host, 360);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(ctx->phases[2].stepCode, -5);
        ctx->phases[2].start = 0;
        ASSERT_TRUE(weave::FillPassPositions(*ctx, 2, 1));
        const std::vector<int> want{0, 1, 2, 59, 60, 61, 62, 119};
        EXPECT_EQ(std::vector<int>(ctx->phases[2].positions.begin(), ctx->phases[2].positions.begin() + 8), want);
        WvClose(ctx);
    }
    // Interleaved at 1440 dpi: mask kind 2, pitch 16: 64 positions; at
    // 2880 dpi 2 x 32 x 2 = 128, still inside the 255 the array holds.
    for (const int resY : {1440, 2880}) {
        const weave::PatternTarget target{0, 720, resY, 2, true};
        wvtest::FakeHost host(weave::WriteWeaveFileSet(weave::StandardFileSet(kHead, {&target, 1})));
        WeaveContext* ctx = Create(host, resY);
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(weave::FillPassPositions(*ctx, 2, 1));
        EXPECT_EQ(ctx->phases[2].positionCount, 2 * (resY / 90) * 2);
        WvClose(ctx);
    }
}

weave::PhaseBlock Positions(std::vector<int> lines)
{
    weave::PhaseBlock block;
    for (size_t i = 0; i < lines.size(); ++i) block.positions[i] = lines[i];
    block.positionCount = static_cast<int>(lines.size());
    return block;
}

TEST(WeavePassPositions, MaskRotationMatchesNozzleRows)
{
    const std::vector<uint16_t> masks{0xA, 0xB, 0xC, 0xD};
    struct Case {
        const char* name;
        int offset;
        std::vector<int> from;
        std::vector<int> to;
        std::vector<uint16_t> want;
    };
    // Pitch 2. From offset 1 the list reads B, C, D, A on rows 0, 1, 0, 1;
    // passes on rows 1, 0, 1, 0 take C, B, A, D.
    const Case cases[] = {
        {"rows matched", 1, {10, 11, 12, 13}, {21, 22, 23, 24}, {0xC, 0xB, 0xA, 0xD}},
        {"rows already in step", 1, {10, 11, 12, 13}, {30, 31, 32, 33}, {0xB, 0xC, 0xD, 0xA}},
        {"no positions: plain cyclic reading", 3, {}, {}, {0xD, 0xA, 0xB, 0xC}},
        {"negative lines keep their rows", 0, {-3, -2, -1, 0}, {-2, -1, 0, 1}, {0xB, 0xA, 0xD, 0xC}},
        {"offset beyond the list wraps", 6, {0, 1, 2, 3}, {0, 1, 2, 3}, {0xC, 0xD, 0xA, 0xB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weave::RotateMasks(masks, c.offset, Positions(c.from), Positions(c.to), 2), c.want) << c.name;
    }
    EXPECT_TRUE(weave::RotateMasks({}, 1, Positions({0}), Positions({0}), 2).empty());
}

}  // namespace
