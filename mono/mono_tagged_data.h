#pragma once
// The monochrome tagged data chunk (the CMM-ID chunk): a directory of tagged
// blocks that carry the grey-to-ink table ("mzrk"), the toning data ("ctcn")
// and single values, read into the MonoInkDescriptor.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "mono/mono_colour_records.h"

// Walks the directory and reads every known block: 0 or 768 (a failed
// check, a directory or block that does not fit the chunk, a level count of
// 0 or less). Unknown tags are skipped; a later block of a tag overrides an
// earlier one.
int MonoReadTaggedBlocks(std::span<const std::uint8_t> chunk, MonoInkDescriptor& d);

// Writers for the sample data and the tests.
struct MonoMzrkSpec {
    int greyKind = 1;
    int curveType = 1;
    int gammaReference = 1;
    int greyOption = 0;
    int fullScaleIndex = 0;                 // 0 4080, 1 4095, 2 255, 3 65280
    std::vector<std::uint8_t> inkIds;       // one per column
    std::vector<std::uint8_t> pointLevels;  // one per level
    std::vector<std::uint16_t> amounts;     // levels x columns, level-major
    int levelCountField = -1;               // written level count; -1: pointLevels.size()
};
std::vector<std::uint8_t> MonoWriteMzrkBlock(const MonoMzrkSpec& layout);

struct MonoCtcnSpec {
    int channelCount = 8;
    int curveType = 1;
    int mode = 4;
    int weightType = 1;
    std::array<std::uint8_t, 8> inkIds{1, 2, 3, 0, 4, 5, 7, 11};
    std::array<std::array<std::int16_t, 2>, 3> ranges{{{75, -75}, {75, -75}, {75, -75}}};  // as written: high, low
    std::array<std::array<std::int16_t, 4>, 8> limits{};                                   // per channel
    std::array<std::array<std::int16_t, 6>, 8> curves{};                                   // per channel
};
std::vector<std::uint8_t> MonoWriteCtcnBlock(const MonoCtcnSpec& layout);

// A block of a tag and 16-bit values after it ("reso", "mdia", "inkd",
// "cdbg"), of a tag and one 32-bit value ("modl", "gama"), or of a tag and
// bytes ("rstp", "encd").
std::vector<std::uint8_t> MonoWriteI16Block(const char tag[4], std::span<const std::int16_t> values);
std::vector<std::uint8_t> MonoWriteU32Block(const char tag[4], std::uint32_t value);
std::vector<std::uint8_t> MonoWriteByteBlock(const char tag[4], std::span<const std::uint8_t> bytes);

// The chunk: 20 leading bytes, the count, the directory and the blocks, each
// block tagged in the directory with its own first four bytes.
std::vector<std::uint8_t> MonoWriteTaggedChunk(const std::vector<std::vector<std::uint8_t>>& blocks);
