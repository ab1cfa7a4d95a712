/*
 * Drives the engine's block and slot functions with injected failures and checks the status, the
 * slot contents and the count of live blocks. A slot pairs a raw block with its locked data
 * pointer and a size, and a slot with null raw only borrows memory. Blocks are allocated, locked,
 * unlocked and freed in that order, and the release functions differ in what they do when an
 * unlock fails. The last tests cover the little-endian readers and the range check.
 */
#include "engine/eng_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/engine_status.h"

namespace {

using eng_test_seam::MemoryFaults;
using eng_test_seam::ScopedMemoryFaults;

TEST(EngMemory, AllocSlotAnswersAndSlotStates)
{
    // The failure fields count calls from 1, so 1 hits the first call, and 0 lets them all
    // succeed.
    struct Case {
        const char* name;
        int failAllocAt;
        int failLockAt;
        int expectStatus;
        bool expectRaw;
        bool expectData;
        std::int32_t expectSize;
    } cases[] = {
        {"success fills all three", 0, 0, 0, true, true, 64},
        {"failing allocation keeps size, raw null", 1, 0, 257, false, false, 7},
        {"failing lock releases the block", 0, 1, 258, false, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFaults faults;
        faults.failAllocAt = c.failAllocAt;
        faults.failLockAt = c.failLockAt;
        {
            ScopedMemoryFaults seam(faults);
            // Size 7 is a marker: finding it again after a failure proves that the slot's size was
            // not written.
            BufferSlot slot{7, nullptr, nullptr};
            EXPECT_EQ(EngAllocSlot(slot, 64, 1), c.expectStatus);
            EXPECT_EQ(slot.raw != nullptr, c.expectRaw);
            EXPECT_EQ(slot.data != nullptr, c.expectData);
            EXPECT_EQ(slot.size, c.expectSize);
            if (slot.raw != nullptr) {
                EXPECT_EQ(static_cast<unsigned char*>(slot.data)[63], 0);
                // A copy of the slot is released, so slot.raw still holds its old address
                // afterwards and must not be used again.
                std::array<BufferSlot, 1> one{slot};
                EXPECT_EQ(EngFreeSlots(one), 0);
            }
            EXPECT_EQ(faults.liveBlocks, 0);
        }
    }
}

TEST(EngMemory, OversizedSlotRequestIsAnAllocationFailure)
{
    BufferSlot slot{};
    // 2^33 does not fit the 32-bit size of a slot. Its low 32 bits are 0, so a cut-down size would
    // pass for an empty request.
    EXPECT_EQ(EngAllocSlot(slot, std::size_t{1} << 33, 0), 257);
    EXPECT_EQ(slot.raw, nullptr);
}

TEST(EngMemory, ZeroFillFlagZeroesTheBlock)
{
    EngBlock b = EngAlloc(4096, 1);
    ASSERT_NE(b, nullptr);
    auto* p = static_cast<unsigned char*>(EngLock(b));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(EngUnlock(b), 0);
    EXPECT_EQ(EngFree(b), 0);
}

// Three slots holding buffers (the first, a middle and the last one) and an
// alias slot (null raw) into one of them, among empty slots.
template <std::size_t N>
struct SlotFixture {
    std::array<BufferSlot, N> slots{};
    void Fill()
    {
        // ASSERT_EQ returns from Fill alone, so the calling test carries on even when an
        // allocation fails here.
        for (std::size_t i : {std::size_t{0}, std::size_t{5}, N - 1}) ASSERT_EQ(EngAllocSlot(slots[i], 16, 0), 0);
        // The alias covers bytes 8 to 15 of the 16-byte buffer in slot 5. N must be above 8, or
        // the last slot would be the alias or lie before it.
        HtSetBufferSlot(slots[7], static_cast<char*>(slots[5].data) + 8, nullptr, 8);
    }
};

// The row family frees its blocks even when an unlock fails. The mono family unlocks everything
// first and frees nothing if that pass fails, which is why it expects 0 free calls there.
TEST(EngMemory, ReleaseAllFamilies)
{
    enum Family { Row, Mono };
    struct Case {
        const char* name;
        Family family;
        int failUnlockAt;
        int failFreeAt;
        int expect;
        int expectFreeCalls;
    } cases[] = {
        {"row: clean", Row, 0, 0, 0, 3},
        {"row: unlock fails, blocks still released", Row, 2, 0, 259, 3},
        {"row: a release fails, the others go on", Row, 0, 1, 260, 3},
        {"mono: clean", Mono, 0, 0, 0, 3},
        {"mono: unlock fails, nothing released", Mono, 2, 0, 259, 0},
        {"mono: a release fails", Mono, 0, 3, 260, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFaults faults;
        faults.failUnlockAt = c.failUnlockAt;
        faults.failFreeAt = c.failFreeAt;
        ScopedMemoryFaults seam(faults);
        SlotFixture<kMonoEngineSlots> mono;
        SlotFixture<kRowEngineSlots> row;
        std::span<BufferSlot> slots;
        int status = 0;
        if (c.family == Row) {
            row.Fill();
            slots = row.slots;
            status = HtRowFreeSlots(row.slots);
        } else {
            mono.Fill();
            slots = mono.slots;
            status = EngFreeSlotsMono(mono.slots);
        }
        EXPECT_EQ(status, c.expect);
        // Checked before the clean-up below, whose own EngFree calls would add to the count.
        EXPECT_EQ(faults.freeCalls, c.expectFreeCalls);
        if (c.family == Mono && c.failUnlockAt != 0) {
            // The mono family leaves the blocks after a failed unlock pass.
            int left = 0;
            for (BufferSlot& s : slots) {
                if (s.raw != nullptr && EngFree(s.raw) == 0) ++left;
            }
            EXPECT_EQ(left, 3);
        } else {
            for (const BufferSlot& s : slots) EXPECT_EQ(s.raw, nullptr);
        }
    }
}

TEST(EngMemory, ReleaseAllOnEmptySlotsAnswersZero)
{
    std::array<BufferSlot, kMonoEngineSlots> slots{};
    MemoryFaults faults;
    ScopedMemoryFaults seam(faults);
    EXPECT_EQ(EngFreeSlotsMono(slots), 0);
    // Views the front of the mono array as a row array, which needs kRowEngineSlots to be no
    // larger than kMonoEngineSlots.
    EXPECT_EQ(HtRowFreeSlots(std::span<BufferSlot, kRowEngineSlots>(slots.data(), kRowEngineSlots)), 0);
    EXPECT_EQ(faults.unlockCalls + faults.freeCalls, 0);
}

TEST(EngMemory, UnlockAllRecordsFirstFailureAndGoesOn)
{
    MemoryFaults faults;
    faults.failUnlockAt = 1;
    ScopedMemoryFaults seam(faults);
    SlotFixture<kBandEngineSlots> f;
    f.Fill();
    EXPECT_EQ(EngUnlockSlots(f.slots), 259);
    EXPECT_EQ(faults.unlockCalls, 3);  // the alias slot has no block and is skipped
    for (const BufferSlot& s : f.slots) {
        if (s.raw != nullptr) {
            // Holds for the slot whose unlock failed as well, so its data pointer cannot be used
            // after the call either way.
            EXPECT_EQ(s.data, nullptr);
        }
    }
    EXPECT_NE(f.slots[7].data, nullptr);  // an alias slot is left as it is
    // Unlocked slots can still be released: the blocks are freed although their data pointers are
    // already null.
    EXPECT_EQ(EngFreeSlots(f.slots), 0);
    EXPECT_EQ(faults.liveBlocks, 0);
}

TEST(EngMemory, ClearingClearsEverySlot)
{
    std::array<BufferSlot, kMonoEngineSlots> slots;
    // Fills every field with non-zero bytes, so a field that the clear skips would show.
    std::memset(slots.data(), 0xA5, sizeof slots);
    EngClearSlotsMono(slots);
    for (const BufferSlot& s : slots) {
        EXPECT_EQ(s.size, 0);
        EXPECT_EQ(s.data, nullptr);
        EXPECT_EQ(s.raw, nullptr);
    }
    std::array<BufferSlot, kRowEngineSlots> row;
    std::memset(row.data(), 0x5A, sizeof row);
    HtRowClearSlots(row);
    EXPECT_EQ(row.back().raw, nullptr);
    EXPECT_EQ(row.back().size, 0);
}

TEST(EngMemory, LittleEndianReadersAtAnyAlignment)
{
    const std::uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0xFF};
    EXPECT_EQ(EngReadLE16(bytes + 1), 513);
    // The bytes are 04 FF, low byte first. Read as signed, 0xFF04 is 65284 - 65536 = -252, as
    // checked below.
    EXPECT_EQ(CcReadLE16(bytes + 4), 0xFF04);
    EXPECT_EQ(EngReadLE32(bytes + 1), 0x04030201u);
    EXPECT_EQ(CcReadLE32(bytes + 2), 0xFF040302u);
    EXPECT_EQ(static_cast<std::int16_t>(EngReadLE16(bytes + 4)), -252);
    std::uint8_t out[5] = {};
    EngWriteLE32(out + 1, 0x04030201u);
    EXPECT_EQ(std::memcmp(out + 1, bytes + 1, 4), 0);
}

TEST(EngMemory, HasBytesRejectsOverflowingRanges)
{
    const std::uint8_t data[8] = {};
    const std::span<const std::uint8_t> view(data);
    EXPECT_TRUE(EngHasBytes(view, 4, 4));
    EXPECT_FALSE(EngHasBytes(view, 5, 4));
    // Asking for nothing does not help when the other number already lies past the 8 bytes.
    EXPECT_FALSE(EngHasBytes(view, 9, 0));
    // 1 + SIZE_MAX wraps round to 0, so a check that compared the plain sum with 8 would accept
    // it.
    EXPECT_FALSE(EngHasBytes(view, 1, SIZE_MAX));
}

}  // namespace
