// The choice between raw and packed data for one pass plane: the packed size
// is estimated from the slot lines as stored (from leftBytes, dataBytes
// long, before any column split) and the plane is packed only when the
// estimate is smaller than the raw size.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "weave/weave_context.h"
#include "weave/weave_pass_output.h"
#include "weave/weave_setup.h"

namespace {

constexpr int kStride = 8;

// A pass of `lines.size()` nozzle lines in body phase 2 over one plane, one
// bit per pixel, every line in its own in-memory slot.
struct Pass {
    std::unique_ptr<WeaveContext> ctx = std::make_unique<WeaveContext>();
    std::vector<uint8_t> memory;

    Pass(const std::vector<std::vector<uint8_t>>& lines, uint16_t mask, std::array<int, 5> groups)
    {
        WeaveContext& c = *ctx;
        c.phase = 2;
        c.passCounter = 1;
        c.pitch = 1;
        c.planeCount = 1;
        c.bitsPerPixel = 1;
        c.resX = c.resY = 720;
        c.cappedRes = 720;
        c.stride = kStride;
        c.strideUnit = 2;
        c.packRunByte = 253;
        auto& params = c.params[2];
        params.groups = groups;
        params.maskKind = 2;
        params.columnPhases = 1;
        const auto tables = weave::WriteValues(weave::StandardSplitTables(1));
        EXPECT_TRUE(weave::BuildDotTables(weave::ParamValues(tables.data(), tables.size()), params, 1));
        const size_t n = lines.size();
        c.slots.assign(n, weave::LineSlot{});
        memory.assign(n * kStride, 0);
        c.pass.entries.assign(n, weave::PassEntry{});
        c.pass.count = static_cast<int>(n);
        c.pass.columnMask = mask;
        c.pass.packedStride = kStride + 8;
        c.pass.packed.assign(n * c.pass.packedStride, 0);
        c.pass.packedLength.assign(n, -1);
        c.lineBuffer.assign(256, 0);
        for (size_t i = 0; i < n; ++i) {
            weave::LineSlot& slot = c.slots[i];
            slot.flags = weave::kSlotInMemory;
            slot.address = memory.data() + i * kStride;
            std::copy(lines[i].begin(), lines[i].end(), slot.address);
            int first = 0;
            while (first < kStride && slot.address[first] == 0) ++first;
            int last = kStride;
            while (last > first && slot.address[last - 1] == 0) --last;
            slot.firstNonZero[0] = first;
            slot.trailingBlank[0] = first == kStride ? kStride : kStride - last;
            slot.blank[0] = first == kStride ? 1 : 0;
            weave::PassEntry& entry = c.pass.entries[i];
            entry.index = static_cast<int>(i);
            entry.line = static_cast<int>(i);
            entry.mask = mask == 0xFFFF ? -1 : mask;
            entry.slot = &slot;
            entry.planeSlots[0] = &slot;
        }
    }
    bool Packed()
    {
        int start = 0;
        return weave::ChooseCompression(*ctx, 0, &start);
    }
};

TEST(WeaveCompression, EstimateFromTheStoredLines)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> lines;
        uint16_t mask;
        std::array<int, 5> groups;
        bool packed;
    };
    const std::vector<uint8_t> alternating{0xAB, 0xAA, 0xAB, 0xAA, 0xAB, 0xAA, 0xAB, 0xAA};
    const Case cases[] = {
        // dataBytes 4, raw 4: a repeat of three (2 bytes) and a literal of
        // one (2 bytes) estimate 4, not smaller than the raw size.
        {"an estimate equal to the raw size", {{0x11, 0x11, 0x11, 0x22}}, 0xFFFF, {1, 0, 0, 0, 0}, false},
        {"an estimate below the raw size", {{0x11, 0x11, 0x11, 0x11}}, 0xFFFF, {1, 0, 0, 0, 0}, true},
        // Raw 2 x 8; each stored line is a literal of 8 (9 bytes): 18. The
        // 0xAAAA columns of the lines would be a run of 0xAA, but the
        // estimate does not split the columns.
        {"lines whose split columns would pack", {alternating, alternating}, 0xAAAA, {1, 1, 0, 0, 0}, false},
        {"the same lines sent whole", {alternating, alternating}, 0xFFFF, {2, 0, 0, 0, 0}, false},
        // A second nozzle line without dots adds 2 for its started 128
        // bytes: a run of 8 (2) + 2 = 4 < 16.
        {"a line without dots", {std::vector<uint8_t>(8, 0x5A), {}}, 0xFFFF, {2, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        Pass pass(c.lines, c.mask, c.groups);
        EXPECT_EQ(pass.Packed(), c.packed) << c.name;
    }
}

// A line printed from a spilled slot is not read back when the choice is
// made: the plane is packed without an estimate.
TEST(WeaveCompression, SpilledLineMakesThePlanePacked)
{
    const std::vector<uint8_t> literal{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    Pass inMemory({literal, literal}, 0xFFFF, {2, 0, 0, 0, 0});
    EXPECT_FALSE(inMemory.Packed());
    Pass spilled({literal, literal}, 0xFFFF, {2, 0, 0, 0, 0});
    spilled.ctx->slots[1].flags = 0;
    EXPECT_TRUE(spilled.Packed());
}

}  // namespace
