// Threshold-matrix chunks of every form for every ink count: a chunk is read
// or refused with its code, and a matrix that is read can be walked from any
// start position without leaving its entries.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/eng_memory.h"
#include "screening/threshold_matrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, size);
    for (int inks : {4, 6, 7, 8}) {
        BufferSlot slots[1] = {{0, nullptr, nullptr}};
        ThresholdMatrix matrix{};
        if (HtReadMatrixChunkInto(chunk, inks, matrix, slots[0]) == 0) {
            int32_t positions[8];
            HtMatrixStartPositions(positions, matrix, 12345, 678);
            const int32_t mask = matrix.width * matrix.height - 1;
            volatile int32_t sum = 0;
            for (int step = 0; step < 64; ++step) {
                HtAdvanceMatrixPositions(positions, mask);
                for (int k = 0; k < inks; ++k)
                    for (int e = 0; e < 4; ++e) sum = sum + matrix.entries[positions[k] + e];
            }
        }
        (void)EngFreeSlots(slots);
    }
    return 0;
}
