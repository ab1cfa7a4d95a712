// The dot-column split of eight column phases, checked against a pixel-level
// reference: a pass of column c prints the pixels 8m + c of a line, four
// two-bit pixels an output byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "weave/weave_context.h"
#include "weave/weave_pass_output.h"
#include "weave/weave_setup.h"

namespace {

// Parameters of eight column phases, with the dot tables for two-bit pixels built from the written
// split tables. The check is an EXPECT because gtest's ASSERT macros return without a value and
// cannot stand in a function that returns one.
weave::PhaseParams EightPhaseParams(const std::vector<uint8_t>& file)
{
    weave::PhaseParams p;
    p.maskKind = 8;
    p.columnPhases = 8;
    p.groups = {4, 4, 0, 0, 0};
    const weave::ParamValues values(file.data(), file.size());
    EXPECT_TRUE(weave::BuildDotTables(values, p, 2));
    return p;
}

// The first pixel sits in the top bits: pixel 5 is in byte 1, shifted down by 4.
unsigned Pixel(const std::vector<uint8_t>& line, size_t q) { return (line[q / 4] >> (6 - 2 * (q % 4))) & 3u; }

// Pixels 8m + column of the line, packed again four to a byte.
std::vector<uint8_t> ReferenceSplit(const std::vector<uint8_t>& line, int column)
{
    const size_t pixels = line.size() * 4;
    // The size is the same for every column, even one with fewer pixels. Nine bytes hold 36
    // pixels: column 0 gets five and needs two bytes, column 7 gets four, and its second byte
    // stays zero.
    std::vector<uint8_t> out((line.size() + 7) / 8, 0);
    for (size_t t = 0; 8 * t + static_cast<size_t>(column) < pixels; ++t) {
        const unsigned v = Pixel(line, 8 * t + static_cast<size_t>(column));
        // For column 3, t = 1 takes pixel 11, the low two bits of byte 2, and puts it in bits 5
        // and 4 of the first output byte.
        out[t / 4] = static_cast<uint8_t>(out[t / 4] | (v << (6 - 2 * (t % 4))));
    }
    return out;
}

TEST(WeaveColumnSplit, EightPhasesGatherEveryEighthPixel)
{
    const std::vector<uint8_t> file = weave::WriteValues(weave::StandardSplitTables(2));
    const weave::PhaseParams params = EightPhaseParams(file);
    struct Case {
        uint16_t mask;
        int column;
    };
    // A mask holds one pair of adjacent bits, since a pixel has two bits; the highest pair is
    // column 0.
    const Case cases[] = {{0xC000, 0}, {0x3000, 1}, {0x0C00, 2}, {0x0300, 3},
                          {0x00C0, 4}, {0x0030, 5}, {0x000C, 6}, {0x0003, 7}};
    // Whole groups of eight bytes, and trailing partial groups that end
    // before and after the first odd byte.
    for (size_t length : {size_t{16}, size_t{19}, size_t{1}, size_t{2}, size_t{9}}) {
        std::vector<uint8_t> line(length);
        // The odd factor gives different bytes at all positions of a line this short, so a byte
        // taken from the wrong place shows.
        for (size_t i = 0; i < length; ++i) line[i] = static_cast<uint8_t>(i * 73 + 29);
        for (const Case& c : cases) {
            // Filled with 0xEE, not zero, so that a byte counted but not written fails the
            // comparison.
            std::vector<uint8_t> dest(length + 1, 0xEE);
            // In: the bytes of the line. Out: the bytes of the split, for example 3 for 19.
            unsigned count = static_cast<unsigned>(length);
            ASSERT_TRUE(weave::SplitColumns(line.data(), dest.data(), c.mask, &count, params, 2)) << std::hex << c.mask;
            const std::vector<uint8_t> expected = ReferenceSplit(line, c.column);
            // An ASSERT, because the next check uses count as the end of a range in dest.
            ASSERT_EQ(count, expected.size()) << "length " << length << " mask " << std::hex << c.mask;
            EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + count), expected)
                << "length " << length << " mask " << std::hex << c.mask;
            EXPECT_EQ(c.column, weave::PhaseColumnOffset(8, 8, c.mask));
        }
    }
}

TEST(WeaveColumnSplit, EightPhasesRefuseOtherMasks)
{
    const std::vector<uint8_t> file = weave::WriteValues(weave::StandardSplitTables(2));
    const weave::PhaseParams params = EightPhaseParams(file);
    const uint8_t line[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t dest[8] = {};
    // None of these is a single whole pair: two pairs, all pairs, one bit of each pair, half a
    // pair, and nothing.
    for (uint16_t mask : {uint16_t{0xC0C0}, uint16_t{0xFFFF}, uint16_t{0x5555}, uint16_t{0x0001}, uint16_t{0}}) {
        unsigned count = 8;
        EXPECT_FALSE(weave::SplitColumns(line, dest, mask, &count, params, 2)) << std::hex << mask;
    }
    // The phase numbers are right and 0xC000 is a valid mask, so only the dot tables that were not
    // built can cause this refusal.
    weave::PhaseParams noTables;
    noTables.maskKind = 8;
    noTables.columnPhases = 8;
    unsigned count = 8;
    EXPECT_FALSE(weave::SplitColumns(line, dest, 0xC000, &count, noTables, 2));
}

}  // namespace
