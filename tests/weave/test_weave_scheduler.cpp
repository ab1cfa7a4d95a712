// The scheduler's own rules, each against a case worked by hand: step codes
// that take another phase's step, the step sums, the nozzle counts and hits
// of a phase, the coverage count, the mask rotation across a seam, the
// column-mask table, the band window and the list of bottom pattern ids.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "weave/weave_bottom_seams.h"
#include "weave/weave_context.h"
#include "weave/weave_pass_advance.h"
#include "weave/weave_pass_assignment.h"
#include "weave/weave_steps.h"

namespace {

using weave::kPhaseBody;
using weave::kPhaseBottom;
using weave::kPhaseFirstTop;
using weave::kPhaseLast;
using weave::kPhaseTail;
using weave::kPhaseTop;

// Step codes that refer to another phase take that phase's step of the same
// pass number, skipping phases without passes and phases that refer on in
// the same direction; the step list is read cyclically as signed 16-bit
// values, and a negative step does not resolve.
TEST(WeaveScheduler, StepsTakenFromOtherPhases)
{
    auto ctx = std::make_unique<WeaveContext>();
    for (auto& block : ctx->phases) block.passCount = 1;
    ctx->phases[kPhaseFirstTop].stepCode = weave::kStepThree;
    ctx->phases[kPhaseTop].stepCode = weave::kStepFive;
    ctx->phases[kPhaseTop].passCount = 0;  // skipped: no passes
    ctx->phases[kPhaseBody].stepCode = weave::kStepEarlierPhase;
    ctx->phases[kPhaseBottom].stepCode = weave::kStepEarlierPhase;
    ctx->phases[kPhaseTail].stepCode = weave::kStepLaterPhase;
    ctx->phases[kPhaseLast].stepCode = weave::kStepList;
    ctx->phases[kPhaseLast].steps.values = {2, 9, 0xFFFF};
    struct Case {
        int phase;
        int pass;
        bool resolves;
        int want;
    };
    const Case cases[] = {
        {kPhaseBody, 0, true, 3},    // phase 0's -2, phase 1 has no passes
        {kPhaseBottom, 0, true, 3},  // the body refers on, so phase 0 again
        {kPhaseTail, 0, true, 2},    // the last phase's list, pass 0
        {kPhaseTail, 4, true, 9},    // pass 4 reads entry 1
        {kPhaseLast, 2, false, 0},   // 0xFFFF is -1
    };
    for (const Case& c : cases) {
        int step = -1;
        EXPECT_EQ(weave::GetStep(*ctx, c.pass, c.phase, &step), c.resolves)
            << "phase " << c.phase << " pass " << c.pass;
        EXPECT_EQ(step, c.want) << "phase " << c.phase << " pass " << c.pass;
    }
    // Nothing earlier than the first top phase and nothing later than the
    // last phase to take a step from.
    ctx->phases[kPhaseFirstTop].stepCode = weave::kStepEarlierPhase;
    ctx->error = 0;
    int step = -1;
    EXPECT_FALSE(weave::GetStep(*ctx, 0, kPhaseFirstTop, &step));
    EXPECT_EQ(ctx->error, kWvErrStepCode);
    ctx->phases[kPhaseLast].stepCode = weave::kStepLaterPhase;
    EXPECT_FALSE(weave::GetStep(*ctx, 0, kPhaseLast, &step));
    EXPECT_FALSE(weave::GetStep(*ctx, 0, weave::kPhases, &step)) << "no such phase";
}

// Passes [from, to) of the list {2, 5, 7}: 2 + 5 + 7 + 2 for passes 0 to 3,
// 5 + 7 for passes 1 and 2, nothing for an empty range; a step that does
// not resolve answers 0.
TEST(WeaveScheduler, StepSums)
{
    auto ctx = std::make_unique<WeaveContext>();
    ctx->phases[kPhaseBody].stepCode = weave::kStepList;
    ctx->phases[kPhaseBody].steps.values = {2, 5, 7};
    int sum = -1;
    EXPECT_TRUE(weave::SumSteps(*ctx, 0, 4, kPhaseBody, &sum));
    EXPECT_EQ(sum, 16);
    EXPECT_TRUE(weave::SumSteps(*ctx, 1, 3, kPhaseBody, &sum));
    EXPECT_EQ(sum, 12);
    EXPECT_TRUE(weave::SumSteps(*ctx, 3, 3, kPhaseBody, &sum));
    EXPECT_EQ(sum, 0);
    ctx->phases[kPhaseBody].steps.values = {4, 0x8000};
    EXPECT_FALSE(weave::SumSteps(*ctx, 0, 2, kPhaseBody, &sum));
    EXPECT_EQ(sum, 0);
}

// Groups {5, 2, 1, 9, 3}: 5 + 2 + 1 + 3 nozzle lines print (group 3 is
// header only), 20 in all; a line needs the mask kind's hits only where
// groups 1 or 4 split the columns.
TEST(WeaveScheduler, NozzleLinesAndHits)
{
    auto ctx = std::make_unique<WeaveContext>();
    ctx->params[kPhaseBody].groups = {5, 2, 1, 9, 3};
    ctx->params[kPhaseBody].maskKind = 4;
    EXPECT_EQ(weave::NozzleLines(*ctx, kPhaseBody), 11);
    EXPECT_EQ(weave::HeaderLines(*ctx, kPhaseBody), 20);
    EXPECT_EQ(weave::HitsNeeded(*ctx, kPhaseBody), 4);
    ctx->params[kPhaseBody].maskKind = 0;
    EXPECT_EQ(weave::HitsNeeded(*ctx, kPhaseBody), 1);
    ctx->params[kPhaseBody].groups = {5, 0, 1, 9, 0};
    ctx->params[kPhaseBody].maskKind = 4;
    EXPECT_EQ(weave::HitsNeeded(*ctx, kPhaseBody), 1) << "no column split";
}

// Pitch 2, groups {3, 0, 1, 0, 0}: a pass from s prints s + 2, s + 4 and
// s + 6 (nozzle 0 is group 2's and prints nothing). Passes from 0, -1, -6
// and 1 reach each of the lines 0 to 7 once.
TEST(WeaveScheduler, CoverageCountsThePrintingNozzles)
{
    auto ctx = std::make_unique<WeaveContext>();
    ctx->pitch = 2;
    ctx->params[kPhaseBody].groups = {3, 0, 1, 0, 0};
    weave::Coverage coverage(0, 8);
    coverage.AddPass(*ctx, 0, kPhaseBody);
    coverage.AddPass(*ctx, -1, kPhaseBody);
    EXPECT_FALSE(coverage.AllReach(1)) << "lines 0 and 7 still open";
    coverage.AddPass(*ctx, -6, kPhaseBody);
    EXPECT_FALSE(coverage.AllReach(1)) << "line 7 still open";
    coverage.AddPass(*ctx, 1, kPhaseBody);
    EXPECT_TRUE(coverage.AllReach(1));
    EXPECT_FALSE(coverage.AllReach(2));
}

// Masks {A, B, C, D} over passes on nozzle rows 0, 1, 0, 1 (pitch 2); the
// passes taking them over start on rows 1, 0, 1, 0: each takes the first
// untaken mask whose pass lay on its row.
TEST(WeaveScheduler, MaskRotationAcrossASeam)
{
    weave::PhaseBlock from;
    weave::PhaseBlock to;
    from.positionCount = 4;
    to.positionCount = 4;
    const std::array<int, 4> fromLines{0, 1, 2, 3};
    const std::array<int, 4> toLines{11, 10, 13, 12};
    for (size_t i = 0; i < 4; ++i) {
        from.positions[i] = fromLines[i];
        to.positions[i] = toLines[i];
    }
    const std::vector<uint16_t> masks{0xA, 0xB, 0xC, 0xD};
    EXPECT_EQ(weave::RotateMasks(masks, 0, from, to, 2), (std::vector<uint16_t>{0xB, 0xA, 0xD, 0xC}));
    // Without positions the list is read cyclically from the offset.
    to.positionCount = 0;
    EXPECT_EQ(weave::RotateMasks(masks, 1, from, to, 2), (std::vector<uint16_t>{0xB, 0xC, 0xD, 0xA}));
    EXPECT_TRUE(weave::RotateMasks({}, 0, from, to, 2).empty());
}

// Rows of the column-mask tables: {low half, full, high half}.
TEST(WeaveScheduler, ColumnMaskTable)
{
    struct Case {
        int kind;
        uint16_t mask;
        int column;
        bool found;
        uint16_t want;
    };
    const Case cases[] = {
        {2, 0x8888, 1, true, 0xAAAA},  {2, 0x5555, 0, true, 0x1111}, {1, 0x3333, 2, true, 0x3030},
        {4, 0x0303, 0, true, 0x0003},  {4, 0x4444, 2, true, 0x4040}, {4, 0xAAAA, 1, false, 0xAAAA},
        {8, 0x0003, 1, false, 0x0003},
    };
    for (const Case& c : cases) {
        uint16_t out = 0;
        EXPECT_EQ(weave::ColumnMaskLookup(c.kind, c.mask, c.column, &out), c.found)
            << "kind " << c.kind << " mask " << std::hex << c.mask;
        EXPECT_EQ(out, c.want) << "kind " << c.kind << " mask " << std::hex << c.mask;
    }
}

// The band window moves by whole band steps until it reaches the line asked
// for (100 to 125 by steps of 10: three steps), and every limit with it.
TEST(WeaveScheduler, BandWindowMovesByWholeSteps)
{
    auto ctx = std::make_unique<WeaveContext>();
    ctx->bandStep = 10;
    ctx->bandWindowEnd = 100;
    ctx->pageLines = 90;
    ctx->phases[kPhaseBottom].start = 50;
    for (auto& block : ctx->phases) {
        block.limit = 100;
        block.pageLimit = 90;
    }
    EXPECT_TRUE(weave::AdvanceBandWindow(*ctx, 100));
    EXPECT_EQ(ctx->bandWindowEnd, 100) << "already there";
    EXPECT_TRUE(weave::AdvanceBandWindow(*ctx, 125));
    EXPECT_EQ(ctx->bandWindowEnd, 130);
    EXPECT_EQ(ctx->pageLines, 120);
    EXPECT_EQ(ctx->phases[kPhaseBottom].start, 80);
    EXPECT_EQ(ctx->phases[kPhaseTail].limit, 130);
    EXPECT_EQ(ctx->phases[kPhaseTop].pageLimit, 120);
    EXPECT_FALSE(weave::AdvanceBandWindow(*ctx, int64_t{1} << 40));
    EXPECT_EQ(ctx->error, kWvErrStoreLine);
    ctx->bandStep = 0;
    ctx->error = 0;
    EXPECT_FALSE(weave::AdvanceBandWindow(*ctx, 200));
    EXPECT_EQ(ctx->error, kWvErrStoreLine);
}

// A bottom placed by its pattern id (bottom end code below 100) takes one of
// the 27 ids of the bottom table; any other id is a step-code error at the
// hand-over. With a last phase the bottom is placed by its end codes and
// the id is not asked.
TEST(WeaveScheduler, BottomPatternIds)
{
    const std::set<int> listed{3,  4,  8,  10, 27, 28, 29, 30, 47, 52, 53, 55, 56, 58,
                               59, 62, 63, 68, 69, 70, 72, 74, 75, 76, 81, 83, 86};
    ASSERT_EQ(listed.size(), 27u);
    auto handOver = [](int id, bool lastPhase) {
        auto ctx = std::make_unique<WeaveContext>();
        for (int phase : {kPhaseBody, kPhaseBottom, kPhaseLast})
            ctx->params[static_cast<size_t>(phase)].groups = {8, 0, 0, 0, 0};
        ctx->phases[kPhaseBody].stepCode = weave::kStepNozzleBlock;
        ctx->phases[kPhaseBody].passCount = weave::kUnlimitedPasses;
        ctx->phases[kPhaseBottom].stepCode = weave::kStepOne;
        ctx->phases[kPhaseBottom].passCount = 4;
        ctx->phases[kPhaseBottom].endCode = 0;
        ctx->phases[kPhaseBottom].start = 90;
        ctx->phases[kPhaseLast].passCount = lastPhase ? 4 : 0;
        ctx->phases[kPhaseLast].stepCode = weave::kStepOne;
        ctx->params[kPhaseBottom].patternId = id;
        ctx->pageLines = 100;
        ctx->bandWindowEnd = 100;
        ctx->passStart = 80;
        ctx->passIndex = 1;
        bool handedOver = false;
        const bool ok = weave::EnterBottom(*ctx, 88, 8, &handedOver);
        return ok || ctx->error != kWvErrStepCode;
    };
    for (int id = 0; id < 100; ++id) {
        EXPECT_EQ(handOver(id, false), listed.count(id) == 1) << "pattern id " << id;
        EXPECT_TRUE(handOver(id, true)) << "pattern id " << id << " before a last phase";
    }
}

}  // namespace
