// Seed corpus of the packed-chunk fuzz target, written with the chunk writer:
// packed chunks of varied content, a packed planar colour LUT, and a few
// damaged chunks that answer the reader's errors.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/eng_memory.h"
#include "engine/packed_chunk.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Builds byte vectors in memory, passes them to WriteFuzzSeed under one target name, and offers
// the whole run through a SampleWriter object at the end. The generators use fixed constants and
// no outside input, so they return the same bytes on each run. Most seeds go through EngPackChunk
// first; the damaged ones start from a well-formed chunk and are altered afterwards, so that the
// rest of the chunk stays plausible.
constexpr const char* kTarget = "packed_chunk";

std::vector<std::uint8_t> Text()
{
    const std::string text = "// 1\n@ print modes\n720 720 1 plain 3 101 201 301\n1440 720 2 glossy 3 102 202 302\n";
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 40; ++i) out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::vector<std::uint8_t> Noise(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t v = 12345;
    for (auto& b : out) {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The byte is taken
        // from bits 16 to 23 because the lowest bits of such a sequence repeat after very few
        // steps.
        v = v * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(v >> 16);
    }
    return out;
}

std::vector<std::uint8_t> Ramp(std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    // Each value fills three bytes and the pattern restarts after 768: indexes 0 to 2 give 0, 3 to
    // 5 give 1, and 768 gives 0 again.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i / 3) & 0xFF);
    return out;
}

// A small fixed-header colour LUT: grids 3 x 3 x 3, four channels.
std::vector<std::uint8_t> SmallLut()
{
    constexpr std::size_t kGrid = 3;
    constexpr std::size_t kChannels = 4;
    // Sized for the 76 header bytes and nine grid bytes only, 85 in all; the 27 x 4 node values
    // are appended later, for a total of 193.
    std::vector<std::uint8_t> lut(76 + 3 * kGrid, 0);
    lut[0] = 'V';
    lut[1] = 'N';
    lut[14] = ' ';
    lut[15] = '1';
    lut[72] = lut[73] = lut[74] = kGrid;
    lut[75] = kChannels;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t k = 0; k < kGrid; ++k) lut[76 + a * kGrid + k] = static_cast<std::uint8_t>(k * 127);
    }
    for (std::size_t node = 0; node < kGrid * kGrid * kGrid; ++node) {
        // The cast keeps the low eight bits: node 26, channel 3 gives 234 + 180 = 414, stored as
        // 158.
        for (std::size_t c = 0; c < kChannels; ++c) lut.push_back(static_cast<std::uint8_t>(node * 9 + c * 60));
    }
    return lut;
}

void WritePackedSeeds(const SamplePrinter&, const SampleFolders& folders)
{
    WriteFuzzSeed(folders, kTarget, "empty", EngPackChunk({}));
    WriteFuzzSeed(folders, kTarget, "one_byte", EngPackChunk(std::vector<std::uint8_t>{0x42}));
    WriteFuzzSeed(folders, kTarget, "text", EngPackChunk(Text()));
    WriteFuzzSeed(folders, kTarget, "noise", EngPackChunk(Noise(3000)));
    WriteFuzzSeed(folders, kTarget, "ramp", EngPackChunk(Ramp(20000)));
    WriteFuzzSeed(folders, kTarget, "planar_lut", EngPackChunk(SmallLut(), true));
    WriteFuzzSeed(folders, kTarget, "plain_lut", SmallLut());

    std::vector<std::uint8_t> truncated = EngPackChunk(Text());
    truncated.resize(truncated.size() / 2);
    WriteFuzzSeed(folders, kTarget, "truncated", truncated);
    std::vector<std::uint8_t> oversized = EngPackChunk(Ramp(100));
    // Overwrites four bytes from offset 12, so the chunk must be at least 16 bytes long; its body
    // stays as packed.
    EngWriteLE32(&oversized[12], 0x7FFFFFFF);
    WriteFuzzSeed(folders, kTarget, "oversized", oversized);
}

SampleWriter packed_seeds_writer{"packed chunk fuzz seeds", &WritePackedSeeds};

}  // namespace
}  // namespace vbsample
