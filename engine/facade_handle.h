#pragma once
// Allocation and release of the facades' handles through the engine memory
// primitives: each handle lives in a zero-filled block of its own and keeps
// that block in its raw member.
#include <memory>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"

namespace facade_detail {

// Allocates a zero-filled handle of type H: 0, 257 or 258 (nothing left behind).
template <typename H>
int AllocHandle(H** out)
{
    EngBlock raw = EngAlloc(sizeof(H), 1);
    if (raw == nullptr) return eng_status::kAllocFailed;
    void* memory = EngLock(raw);
    if (memory == nullptr) {
        EngFree(raw);
        return eng_status::kLockFailed;
    }
    H* handle = std::construct_at(static_cast<H*>(memory));
    handle->raw = raw;
    *out = handle;
    return eng_status::kOk;
}

// Unlocks and releases a handle's block: 0, 259 (block left), 260, or 272
// for a handle without its own block.
template <typename H>
int ReleaseHandle(H* handle)
{
    EngBlock raw = handle->raw;
    if (raw == nullptr) return eng_status::kNoOwnBlock;
    if (EngUnlock(raw) != 0) return eng_status::kUnlockFailed;
    if (EngFree(raw) != 0) return eng_status::kFreeFailed;
    return eng_status::kOk;
}

}  // namespace facade_detail
