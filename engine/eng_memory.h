#pragma once
// Engine memory: blocks that are allocated and released, locked for an
// address and unlocked again; buffer slots that hold an engine's large
// buffers; little-endian readers and writers at any byte alignment.
//
// Every engine record, handle and buffer keeps the block of its own
// allocation beside its address so that it can release itself. Nothing
// here keeps state between calls in production; the only thread-local
// pointer is the fault-injection seam at the end of this header, which is
// null unless a test installs one.
#include "engine/engine_status.h"
#include <cstddef>
#include <cstdint>
#include <span>

// Handle of one allocation as EngAlloc returns it; EngLock gives its address.
struct EngBlockRec;
using EngBlock = EngBlockRec*;

// Allocates size bytes, zero-filled when zeroFill is non-zero; null when
// memory is exhausted.
EngBlock EngAlloc(std::size_t size, int zeroFill);
// The usable address of a block, or null when it cannot be locked.
void* EngLock(EngBlock block);
// 0 on success, non-zero on failure (callers report 259).
int EngUnlock(EngBlock block);
// Releases a block: 0 on success, non-zero on failure (callers report 260).
int EngFree(EngBlock block);

// Allocates a record of type T (zero-filled unless zeroFill is 0) and locks
// it: 0, 257 when the allocation failed, 258 when the lock failed (the block
// is then released and the handle cleared).
template <typename T>
int EngAllocRecord(EngBlock& block, T*& record, int zeroFill = 1)
{
    block = EngAlloc(sizeof(T), zeroFill);
    if (!block) return eng_status::kAllocFailed;
    record = static_cast<T*>(EngLock(block));
    if (!record) {
        EngFree(block);
        block = nullptr;
        return eng_status::kLockFailed;
    }
    return eng_status::kOk;
}

// A scratch block taken through the primitives above for the length of one
// set-up step and given back when it goes out of scope. Allocate answers 0,
// 257 or 258 as the pairing rules say; Release answers 0, 259 or 260, so a
// caller that reports clean-up failures can release it explicitly.
class EngScratchBlock {
public:
    EngScratchBlock() = default;
    EngScratchBlock(const EngScratchBlock&) = delete;
    EngScratchBlock& operator=(const EngScratchBlock&) = delete;
    ~EngScratchBlock() { (void)Release(); }

    int Allocate(std::size_t size)
    {
        (void)Release();
        raw_ = EngAlloc(size, 0);
        if (raw_ == nullptr) return 257;
        data_ = EngLock(raw_);
        if (data_ == nullptr) {
            (void)EngFree(raw_);
            raw_ = nullptr;
            return 258;
        }
        return 0;
    }
    int Release()
    {
        if (raw_ == nullptr) return 0;
        EngBlock raw = raw_;
        raw_ = nullptr;
        data_ = nullptr;
        if (EngUnlock(raw) != 0) return 259;
        return EngFree(raw) != 0 ? 260 : 0;
    }
    void* data() const { return data_; }

private:
    EngBlock raw_ = nullptr;
    void* data_ = nullptr;
};

// One large buffer of an engine. An empty slot has all three members zero.
// A slot filled by HtSetBufferSlot with a null raw describes memory owned by
// another slot and is never released itself.
struct BufferSlot {
    std::int32_t size;
    void* data;
    EngBlock raw;
};

// Allocates and locks a buffer into slot: 0; 257 when the allocation fails
// (raw stays null, size unchanged); 258 when the lock fails (the block is
// released and raw cleared). Sizes above INT32_MAX answer 257.
int EngAllocSlot(BufferSlot& slot, std::size_t size, int zeroFill);
// Stores address, block and size in slot; answers 0.
int HtSetBufferSlot(BufferSlot& slot, void* address, EngBlock raw, std::int32_t size);

// Slot-array families. The row error-diffusion and band-screening engines
// record every unlock failure and go on; the monochrome halftone engine stops
// at the first one.
inline constexpr std::size_t kRowEngineSlots = 19;
inline constexpr std::size_t kBandEngineSlots = 20;
inline constexpr std::size_t kMonoEngineSlots = 20;

// Clears every slot of the array.
void EngClearSlots(std::span<BufferSlot> slots);
// Unlocks every slot that holds data and a block, clearing data; answers 259
// after any failure (the pass goes on), else 0.
int EngUnlockSlots(std::span<BufferSlot> slots);
// Unlock all, then release every block that is set and clear it. After a
// failed unlock pass the blocks are still released and the answer is 259;
// otherwise 260 when any release failed, else 0.
int EngFreeSlots(std::span<BufferSlot> slots);

void HtRowClearSlots(std::span<BufferSlot, kRowEngineSlots> slots);
int HtRowUnlockSlots(std::span<BufferSlot, kRowEngineSlots> slots);
int HtRowFreeSlots(std::span<BufferSlot, kRowEngineSlots> slots);

void EngClearSlotsMono(std::span<BufferSlot, kMonoEngineSlots> slots);
// Stops at the first unlock failure and answers 259.
int EngUnlockSlotsMono(std::span<BufferSlot, kMonoEngineSlots> slots);
// A failed unlock pass answers 259 and releases nothing; otherwise releases
// every set block: 260 when any release failed, else 0.
int EngFreeSlotsMono(std::span<BufferSlot, kMonoEngineSlots> slots);

// Little-endian readers at any byte address. The caller has checked that the
// bytes lie inside its chunk (see EngHasBytes).
inline std::uint16_t EngReadLE16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t EngReadLE32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t CcReadLE16(const std::uint8_t* p) noexcept { return EngReadLE16(p); }
inline std::uint32_t CcReadLE32(const std::uint8_t* p) noexcept { return EngReadLE32(p); }

// Big-endian reader for the few fields stored that way.
inline std::uint16_t EngReadBE16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Little-endian writers, used by the format writers of the sample generator
// and the tests.
inline void EngWriteLE16(std::uint8_t* p, std::uint16_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void EngWriteLE32(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// True when count bytes from offset lie inside data (no overflow).
inline bool EngHasBytes(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count) noexcept
{
    return offset <= data.size() && count <= data.size() - offset;
}

// Test seam: fault injection and live-block counting for the memory
// primitives. Production code never installs it; tests install one per
// thread with ScopedMemoryFaults.
namespace eng_test_seam {

struct MemoryFaults {
    // 1-based number of the call that fails, per primitive; 0 = none fails.
    int failAllocAt = 0;
    int failLockAt = 0;
    int failUnlockAt = 0;
    int failFreeAt = 0;
    // Calls seen so far while installed.
    int allocCalls = 0;
    int lockCalls = 0;
    int unlockCalls = 0;
    int freeCalls = 0;
    // Blocks allocated and not yet released while installed.
    long liveBlocks = 0;
};

// Installs faults for the current thread for the guard's lifetime. Blocks
// allocated while it is installed and still held when it ends (those a
// simulated unlock or release failure left behind) are released then, so
// that tests do not leak; such blocks must not be used after the guard.
class ScopedMemoryFaults {
public:
    explicit ScopedMemoryFaults(MemoryFaults& faults);
    ~ScopedMemoryFaults();
    ScopedMemoryFaults(const ScopedMemoryFaults&) = delete;
    ScopedMemoryFaults& operator=(const ScopedMemoryFaults&) = delete;

private:
    MemoryFaults* previous_;
};

}  // namespace eng_test_seam

// Pointer forms, for engine code that holds its slots through a record pointer.
inline int EngAllocSlot(BufferSlot* slot, std::size_t size, int zeroFill)
{
    return EngAllocSlot(*slot, size, zeroFill);
}
inline int HtSetBufferSlot(BufferSlot* slot, void* address, EngBlock raw, std::int32_t size)
{
    return HtSetBufferSlot(*slot, address, raw, size);
}
