// Lines and column masks of a pass: the group classes take the low half,
// the full mask and the high half of the pass's row of the column-mask
// table; the first line that still needs columns turns the pass's mask to
// the columns it lacks; columns printed twice fail the pass (the bottom
// phase leaves the line out instead).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "weave/weave_context.h"
#include "weave/weave_pass_assignment.h"

namespace {

// A pass at line 0 of one nozzle line per page line (pitch 1), one bit per
// pixel, over lines 0 to 4 stored with the given printed columns.
struct Pass {
    std::unique_ptr<WeaveContext> ctx = std::make_unique<WeaveContext>();

    Pass(int phase, std::array<int, 5> groups, int maskKind, std::vector<int> printed)
    {
        WeaveContext& c = *ctx;
        c.phase = phase;
        c.passIndex = 0;
        c.passCounter = 1;
        c.pitch = 1;
        c.planeCount = 1;
        c.lastStored = 4;
        c.topOffsetLines = 0;
        for (int i = 0; i < weave::kPhases; ++i) c.phases[static_cast<size_t>(i)].refPhase = i;
        c.params[static_cast<size_t>(phase)].groups = groups;
        c.params[static_cast<size_t>(phase)].maskKind = maskKind;
        c.phases[static_cast<size_t>(phase)].masks.values = {0x5555};
        c.slots.assign(5, weave::LineSlot{});
        c.perRow = 5;
        c.slotCount = 5;
        for (int i = 0; i < 5; ++i) {
            c.slots[static_cast<size_t>(i)].line = i;
            c.slots[static_cast<size_t>(i)].flags = weave::kSlotInMemory;
            c.slots[static_cast<size_t>(i)].columnState = printed[static_cast<size_t>(i)];
        }
        c.pass.entries.assign(8, weave::PassEntry{});
    }
    // The mask of each entry (0 for an entry that prints nothing).
    std::vector<int> Masks() const
    {
        std::vector<int> out;
        for (int i = 0; i < ctx->pass.count; ++i) {
            const weave::PassEntry& e = ctx->pass.entries[static_cast<size_t>(i)];
            out.push_back((e.flags & weave::kEntryNoLine) ? 0 : (e.mask == -1 ? 0xFFFF : e.mask));
        }
        return out;
    }
};

TEST(WeaveAssignment, GroupClassMasks)
{
    struct Case {
        const char* name;
        int phase;
        std::array<int, 5> groups;
        int maskKind;
        std::vector<int> printed;
        std::vector<int> masks;
    };
    const Case cases[] = {
        // Groups {2, 2, 0, 0, 1}: x = 1, so entry 0 is class 0, entries 1
        // to 3 class 1, entry 4 class 2; row {0x1111, 0x5555, 0x4444}.
        {"group 4 splits the classes",
         2,
         {2, 2, 0, 0, 1},
         2,
         {0, 0, 0, 0, 0},
         {0x1111, 0x5555, 0x5555, 0x5555, 0x4444}},
        // The first line printed 0x5555 already: the pass takes 0xAAAA's
        // row {0x2222, 0xAAAA, 0x8888}.
        {"the first line's columns turn the row",
         2,
         {2, 2, 0, 0, 1},
         2,
         {0x5555, 0, 0, 0, 0},
         {0x2222, 0xAAAA, 0xAAAA, 0xAAAA, 0x8888}},
        // Printed 0x4444: its complement is no mask of the table, so the
        // complement of its full mask 0x5555 is taken.
        {"a half-column line turns the row by its full mask",
         2,
         {2, 2, 0, 0, 1},
         2,
         {0x4444, 0, 0, 0, 0},
         {0x2222, 0xAAAA, 0xAAAA, 0xAAAA, 0x8888}},
        // Phase 1 counts class 0 as class 1; phase 3 class 2.
        {"top phase", 1, {2, 2, 0, 0, 1}, 2, {0, 0, 0, 0, 0}, {0x5555, 0x5555, 0x5555, 0x5555, 0x4444}},
        {"bottom phase", 3, {2, 2, 0, 0, 1}, 2, {0, 0, 0, 0, 0}, {0x1111, 0x5555, 0x5555, 0x5555, 0x5555}},
        // Group 1 smaller than group 0: x = 1, the middle prints every column.
        {"group 1 below group 0", 2, {3, 1, 0, 0, 0}, 1, {0, 0, 0, 0, 0}, {0x5555, 0xFFFF, 0xFFFF, 0x5555}},
        // Without groups 1 and 4 every entry prints every column.
        {"no masks", 2, {5, 0, 0, 0, 0}, 1, {0, 0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        // Group 2 nozzles print nothing; a line with every column printed
        // takes nothing more.
        {"group 2 and a finished line", 2, {2, 2, 1, 0, 0}, 2, {0, 0xFFFF, 0, 0, 0}, {0, 0, 0x5555, 0x5555, 0x5555}},
        // In the bottom phase an overlapping line is left out.
        {"overlap in the bottom phase",
         3,
         {2, 2, 0, 0, 1},
         2,
         {0, 0, 0x1111, 0, 0},
         {0x1111, 0x5555, 0, 0x5555, 0x5555}},
    };
    for (const Case& c : cases) {
        Pass pass(c.phase, c.groups, c.maskKind, c.printed);
        ASSERT_TRUE(weave::NextPass(*pass.ctx)) << c.name;
        EXPECT_EQ(pass.Masks(), c.masks) << c.name;
    }
}

TEST(WeaveAssignment, ColumnsPrintedTwiceFailThePass)
{
    Pass pass(2, {2, 2, 0, 0, 1}, 2, {0, 0, 0x1111, 0, 0});
    EXPECT_FALSE(weave::NextPass(*pass.ctx));
    EXPECT_EQ(pass.ctx->error, kWvErrScheduling);
}

// An entry completes its line's slot when its mask and the columns printed
// before make every column.
TEST(WeaveAssignment, CompletingEntries)
{
    Pass pass(2, {2, 2, 0, 0, 0}, 2, {0xAAAA, 0xAAAA, 0, 0, 0});
    ASSERT_TRUE(weave::NextPass(*pass.ctx));
    const auto& e = pass.ctx->pass.entries;
    EXPECT_EQ(e[0].mask, 0x5555);
    EXPECT_TRUE(e[0].flags & weave::kEntryCompletes);
    EXPECT_TRUE(e[1].flags & weave::kEntryCompletes);
    EXPECT_FALSE(e[2].flags & weave::kEntryCompletes);
}

}  // namespace
