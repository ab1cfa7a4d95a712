// Fuzz target for the ICC profile header reader: the header at the start of
// the input, checked against the input's size and against sizes around it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/icc_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    for (const uint64_t fileSize : {uint64_t{size}, uint64_t{size} / 2, uint64_t{size} * 2 + 1, uint64_t{0}})
        vbhost::ReadIccHeader(bytes, fileSize);
    return 0;
}
