#include "host/memory_utilities.h"

#include <cstdlib>
#include <cstring>

uint8_t* MemAlloc(int size, int zero)
{
    if (size < 0) {
        return nullptr;
    }
    // A block of size 0 is still a block of its own that MemFree takes.
    const size_t bytes = size == 0 ? 1 : static_cast<size_t>(size);
    void* block = (zero & 0xFF) != 0 ? std::calloc(bytes, 1) : std::malloc(bytes);
    return static_cast<uint8_t*>(block);
}

int MemFree(void* block)
{
    std::free(block);
    return 0;
}

unsigned MemCopy(const void* src, void* dst, unsigned n)
{
    if (n != 0) {
        std::memmove(dst, src, n);
    }
    return n;
}
