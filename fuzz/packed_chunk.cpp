// Fuzz target of the packed-chunk reader: every input is unpacked as a data
// chunk as the chunk feeds do it, and run through the planar LUT reordering.
// Inputs that are not packed are also packed and unpacked again, which must
// give them back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "engine/packed_chunk.h"

namespace {

void UnpackAsChunk(std::span<const std::uint8_t> input)
{
    ChunkUnpacker* u = nullptr;
    if (EngCreateUnpacker(&u) != 0) return;
    std::span<const std::uint8_t> out;
    if (EngUnpackChunk(u, input, &out) == 0 && !out.empty()) {
        // Touch every byte of the result so that a bad bound shows.
        volatile std::uint8_t sink = 0;
        for (std::uint8_t b : out) sink = static_cast<std::uint8_t>(sink ^ b);
    }
    EngDestroyUnpacker(u);
}

void CheckRoundTrip(std::span<const std::uint8_t> input)
{
    const std::vector<std::uint8_t> chunk = EngPackChunk(input);
    ChunkUnpacker* u = nullptr;
    if (EngCreateUnpacker(&u) != 0) return;
    std::span<const std::uint8_t> out;
    const int status = EngUnpackChunk(u, chunk, &out);
    const bool same = status == 0 && out.size() == input.size() &&
                      (input.empty() || std::memcmp(out.data(), input.data(), input.size()) == 0);
    EngDestroyUnpacker(u);
    if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr) return 0;
    const std::span<const std::uint8_t> input(data, size);
    UnpackAsChunk(input);

    std::vector<std::uint8_t> lut(input.begin(), input.end());
    EngInterleaveLutPlanes(lut);

    if (size <= 65536 && (size < 8 || std::memcmp(data, kPackedSignature.data(), 7) != 0)) {
        CheckRoundTrip(input);
    }
    return 0;
}
