#pragma once
// The host side's allocation pair and byte copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// A block of `size` bytes, zero-filled when the low byte of `zero` is
// non-zero; null when out of memory or size is negative.
uint8_t* MemAlloc(int size, int zero);
// Releases a block of MemAlloc or a buffer of the data-file loaders; null is
// allowed. Answers 0.
int MemFree(void* block);
// Copies n bytes from src to dst (they may overlap); answers n.
unsigned MemCopy(const void* src, void* dst, unsigned n);

struct MemFreeDeleter {
    void operator()(void* block) const { MemFree(block); }
};
using MemBlock = std::unique_ptr<uint8_t[], MemFreeDeleter>;

// A whole file loaded into a MemAlloc block with one zero byte appended.
// size is the file's size (the block holds size + 1 bytes).
struct LoadedFile {
    MemBlock block;
    size_t size = 0;

    explicit operator bool() const { return block != nullptr; }
    const uint8_t* data() const { return block.get(); }
    std::span<const uint8_t> bytes() const { return {block.get(), block ? size : 0}; }
    const char* text() const { return reinterpret_cast<const char*>(block.get()); }
    // Hands the block to the caller, who frees it with MemFree.
    uint8_t* release()
    {
        size = 0;
        return block.release();
    }
};
