/*
 * Gives out heap blocks and manages arrays of buffer slots built on them. A handle is the heap
 * address under another type, so locking only converts it and unlocking changes nothing in the
 * block. A slot passes through allocation, unlocking, which clears its data, and release, which
 * clears its raw handle. Thread-local state lets an installed fault record count calls and make a
 * chosen one fail.
 */
#include "engine/eng_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/engine_status.h"

namespace {

// Per-thread test seam; null in production.
struct SeamState {
    eng_test_seam::MemoryFaults* faults = nullptr;
    std::vector<void*> live;  // blocks allocated while installed, not yet released
};
thread_local SeamState t_seam;

// Counts a call and answers true when the seam says this one fails.
bool SeamFails(int eng_test_seam::MemoryFaults::*calls, int eng_test_seam::MemoryFaults::*failAt)
{
    eng_test_seam::MemoryFaults* f = t_seam.faults;
    if (f == nullptr) return false;
    // Counting before comparing makes the call number 1-based: with failAllocAt = 2, the first
    // call gives n = 1 and passes, the second fails and the third passes again.
    const int n = ++(f->*calls);
    return f->*failAt != 0 && n == f->*failAt;
}

void* BlockMemory(EngBlock block) { return static_cast<void*>(block); }
EngBlock AsBlock(void* memory) { return static_cast<EngBlock>(memory); }

}  // namespace

EngBlock EngAlloc(std::size_t size, int zeroFill)
{
    using F = eng_test_seam::MemoryFaults;
    if (SeamFails(&F::allocCalls, &F::failAllocAt)) return nullptr;
    // One byte at least, so that a zero-size request still gives a block.
    const std::size_t bytes = size == 0 ? 1 : size;
    void* memory = zeroFill != 0 ? std::calloc(1, bytes) : std::malloc(bytes);
    if (memory != nullptr && t_seam.faults != nullptr) {
        ++t_seam.faults->liveBlocks;
        t_seam.live.push_back(memory);
    }
    return AsBlock(memory);
}

void* EngLock(EngBlock block)
{
    using F = eng_test_seam::MemoryFaults;
    // Here and in EngUnlock and EngFree the null check precedes the counter, so a null handle
    // fails without using up a call number.
    if (block == nullptr) return nullptr;
    if (SeamFails(&F::lockCalls, &F::failLockAt)) return nullptr;
    return BlockMemory(block);
}

int EngUnlock(EngBlock block)
{
    using F = eng_test_seam::MemoryFaults;
    if (block == nullptr) return 1;
    if (SeamFails(&F::unlockCalls, &F::failUnlockAt)) return 1;
    return 0;
}

int EngFree(EngBlock block)
{
    using F = eng_test_seam::MemoryFaults;
    if (block == nullptr) return 1;
    void* memory = BlockMemory(block);
    // A simulated failure leaves before the live list is touched, so a listed block stays
    // allocated for the guard to release.
    if (SeamFails(&F::freeCalls, &F::failFreeAt)) return 1;
    auto& live = t_seam.live;
    // A block allocated before the faults were installed is not listed; it is freed without
    // lowering liveBlocks.
    if (const auto it = std::find(live.begin(), live.end(), memory); it != live.end()) {
        live.erase(it);
        if (t_seam.faults != nullptr) --t_seam.faults->liveBlocks;
    }
    std::free(memory);
    return 0;
}

// Overwrites raw without releasing an earlier block, so the slot must hold none of its own.
int EngAllocSlot(BufferSlot& slot, std::size_t size, int zeroFill)
{
    // The size is stored as a signed 32-bit value: 2147483647 passes, 2147483648 is refused before
    // any allocation.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        slot.raw = nullptr;
        return eng_status::kAllocFailed;
    }
    slot.raw = EngAlloc(size, zeroFill);
    if (slot.raw == nullptr) return eng_status::kAllocFailed;
    slot.data = EngLock(slot.raw);
    if (slot.data == nullptr) {
        EngFree(slot.raw);
        slot.raw = nullptr;
        return eng_status::kLockFailed;
    }
    slot.size = static_cast<std::int32_t>(size);
    return eng_status::kOk;
}

int HtSetBufferSlot(BufferSlot& slot, void* address, EngBlock raw, std::int32_t size)
{
    slot.data = address;
    slot.raw = raw;
    slot.size = size;
    return eng_status::kOk;
}

void EngClearSlots(std::span<BufferSlot> slots)
{
    for (BufferSlot& s : slots) s = BufferSlot{};
}

int EngUnlockSlots(std::span<BufferSlot> slots)
{
    EngFirstError first;
    for (BufferSlot& s : slots) {
        if (s.data == nullptr || s.raw == nullptr) continue;
        if (EngUnlock(s.raw) != 0) first.Note(eng_status::kUnlockFailed);
        // Cleared even after a failed unlock, so a second pass skips this slot.
        s.data = nullptr;
    }
    return first.Status();
}

namespace {
// Releases every set block and clears it; true when all releases succeeded.
bool ReleaseSlotBlocks(std::span<BufferSlot> slots)
{
    bool allFreed = true;
    for (BufferSlot& s : slots) {
        if (s.raw == nullptr) continue;
        if (EngFree(s.raw) != 0) allFreed = false;
        s.raw = nullptr;
    }
    return allFreed;
}
}  // namespace

int EngFreeSlots(std::span<BufferSlot> slots)
{
    // Unlocking must come first: it skips slots whose raw is null, so releasing earlier would
    // leave data pointing at freed memory.
    if (EngUnlockSlots(slots) != 0) {
        ReleaseSlotBlocks(slots);
        return eng_status::kUnlockFailed;
    }
    return ReleaseSlotBlocks(slots) ? eng_status::kOk : eng_status::kFreeFailed;
}

void HtRowClearSlots(std::span<BufferSlot, kRowEngineSlots> slots) { EngClearSlots(slots); }
int HtRowUnlockSlots(std::span<BufferSlot, kRowEngineSlots> slots) { return EngUnlockSlots(slots); }
int HtRowFreeSlots(std::span<BufferSlot, kRowEngineSlots> slots) { return EngFreeSlots(slots); }

void EngClearSlotsMono(std::span<BufferSlot, kMonoEngineSlots> slots) { EngClearSlots(slots); }

int EngUnlockSlotsMono(std::span<BufferSlot, kMonoEngineSlots> slots)
{
    for (BufferSlot& s : slots) {
        if (s.data == nullptr || s.raw == nullptr) continue;
        // Leaves with this slot's data still set; a repeated call skips the slots already cleared
        // and resumes here.
        if (EngUnlock(s.raw) != 0) return eng_status::kUnlockFailed;
        s.data = nullptr;
    }
    return eng_status::kOk;
}

int EngFreeSlotsMono(std::span<BufferSlot, kMonoEngineSlots> slots)
{
    if (EngUnlockSlotsMono(slots) != 0) return eng_status::kUnlockFailed;
    return ReleaseSlotBlocks(slots) ? eng_status::kOk : eng_status::kFreeFailed;
}

namespace eng_test_seam {

ScopedMemoryFaults::ScopedMemoryFaults(MemoryFaults& faults) : previous_(t_seam.faults) { t_seam.faults = &faults; }

ScopedMemoryFaults::~ScopedMemoryFaults()
{
    t_seam.faults = previous_;
    // Nested guards share one live list, so only the outermost frees leftovers.
    if (previous_ != nullptr) return;
    // Blocks the code under test left behind after a simulated failure.
    for (void* memory : t_seam.live) std::free(memory);
    // Without this, the next guard on the thread would free the same addresses again.
    t_seam.live.clear();
}

}  // namespace eng_test_seam
