// The line store: the bit-offset copy and its blank record, PackBits and
// its size estimate.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "weave/weave_context.h"
#include "weave/weave_line_store.h"

namespace {

using weave::PlaneRecord;

// An independent PackBits decoder: header n < 128 takes n + 1 literal
// bytes, n > 128 repeats the next byte 257 - n times.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed)
{
    std::vector<uint8_t> out;
    // A header of exactly 128 matches neither branch and adds nothing to the output. The at()
    // calls throw on a packet cut short, so a truncated stream fails the test instead of reading
    // past the end.
    for (size_t i = 0; i < packed.size();) {
        const unsigned n = packed[i++];
        if (n < 128) {
            for (unsigned k = 0; k <= n; ++k) out.push_back(packed.at(i++));
        } else if (n > 128) {
            const uint8_t b = packed.at(i++);
            out.insert(out.end(), 257 - n, b);
        }
    }
    return out;
}

// The packer as the rules state it, step by step: runs of at least m bytes
// repeat; a literal starts with m bytes (positive run byte) or with the short
// run at hand, takes every following run shorter than m, and is cut at 127.
std::vector<uint8_t> ReferencePack(const std::vector<uint8_t>& in, int runByte)
{
    // The run byte is read as signed: 253 becomes -3 and 254 becomes -2. Its size is the minimum
    // run m; its sign decides how a literal starts.
    const int signedRun = static_cast<int8_t>(static_cast<uint8_t>(runByte));
    const size_t m = static_cast<size_t>(std::abs(signedRun));
    auto runAt = [&in](size_t at) {
        // A run stops at 128 bytes, the longest one repeat packet can hold, so 200 equal bytes
        // give runs of 128 and 72.
        size_t n = 1;
        while (at + n < in.size() && n < 128 && in[at + n] == in[at]) ++n;
        return n;
    };
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < in.size()) {
        // With fewer than m bytes left, even equal bytes go out as one last literal. This also
        // keeps pos + m below inside the input.
        if (in.size() - pos < m) {
            out.push_back(static_cast<uint8_t>(in.size() - pos - 1));
            out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(pos), in.end());
            break;
        }
        const size_t run = runAt(pos);
        if (run >= m) {
            // The cast wraps 1 - run into the header: a run of 3 gives 0xFE and a run of 128 gives
            // 0x81, which Unpack turns back into 257 - 129 = 128.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(in[pos]);
            pos += run;
            continue;
        }
        // A positive run byte takes m bytes unseen, so a longer run that begins among them loses
        // its first bytes to the literal.
        size_t end = pos + (signedRun > 0 ? m : run);
        while (end < in.size()) {
            const size_t next = runAt(end);
            if (next >= m) break;
            // The cut may split a short run: with 126 bytes taken and a run of 2 next, the literal
            // takes one of them and the other opens the next packet.
            if (end - pos + next >= 128) {
                end = pos + 127;
                break;
            }
            end += next;
        }
        out.push_back(static_cast<uint8_t>(end - pos - 1));
        out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(pos), in.begin() + static_cast<ptrdiff_t>(end));
        pos = end;
    }
    return out;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& in, int runByte)
{
    // Room for the worst case, one header per 127 literal bytes, and more. The buffer is not empty
    // even for empty input, so PackBits gets a real destination here; a null one is how the tests
    // ask for the size alone.
    std::vector<uint8_t> out(in.size() + in.size() / 127 + 2);
    const size_t n = weave::PackBits(in.data(), in.size(), out.data(), runByte);
    out.resize(n);
    return out;
}

TEST(WeavePackBits, KnownVectors)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        std::vector<uint8_t> want;
    };
    const std::vector<Case> cases = {
        {"128 zeros make one repeat", std::vector<uint8_t>(128, 0), {0x81, 0x00}},
        {"a run of two is too short for a minimum of three", {0xAA, 0xAA, 0x55}, {0x02, 0xAA, 0xAA, 0x55}},
        {"a run of three repeats", {0x11, 0x22, 0x22, 0x22}, {0x00, 0x11, 0xFE, 0x22}},
        {"fewer bytes than the minimum stay literal", {0x07, 0x07}, {0x01, 0x07, 0x07}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pack(c.in, 253), c.want) << c.name;
        EXPECT_EQ(weave::PackBits(c.in.data(), c.in.size(), nullptr, 253), c.want.size()) << c.name;
    }
}

TEST(WeavePackBits, LongLiteralIsCutAt127Bytes)
{
    std::vector<uint8_t> in(200);
    // The values 0 to 199 fit a byte without wrapping, so no two neighbours are equal and the
    // input is one long literal.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
    const auto packed = Pack(in, 253);
    ASSERT_EQ(packed.size(), 1 + 127 + 1 + 73u);
    EXPECT_EQ(packed[0], 126);   // 127 literal bytes
    EXPECT_EQ(packed[128], 72);  // then 73
    EXPECT_EQ(Unpack(packed), in);
}

TEST(WeavePackBits, RandomRunsRoundTripAndTheEstimateIsExact)
{
    // One generator feeds every trial in turn, so changing the run bytes or trial count shifts the
    // inputs of later trials.
    std::mt19937 rng(5);
    for (int runByte : {253, 254, 2, 3}) {
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> in;
            const size_t length = rng() % 700;
            while (in.size() < length) {
                // About one run in four may reach 200 bytes and so pass the 128 cap; the others,
                // of 1 to 3 bytes, lie around the minimum.
                const size_t run = 1 + rng() % (rng() % 4 == 0 ? 200 : 3);
                in.insert(in.end(), run, static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng()));
            }
            // The last run may overshoot the chosen length.
            in.resize(length);
            const auto packed = Pack(in, runByte);
            EXPECT_EQ(Unpack(packed), in) << "run byte " << runByte << " trial " << trial;
            // The round trip alone would accept any valid packing; this comparison pins where the
            // packets are split.
            EXPECT_EQ(packed, ReferencePack(in, runByte)) << "run byte " << runByte << " trial " << trial;
            EXPECT_EQ(weave::PackBits(in.data(), in.size(), nullptr, runByte), packed.size());
            EXPECT_LE(packed.size(), in.size() + (in.size() + 126) / 127);
        }
    }
}

TEST(WeaveCopyLine, BitOffsetSpillsIntoTheNextByte)
{
    const uint8_t source[] = {0xFF, 0x00};
    // The nonzero fill shows that the copy also clears the rest of the stride, down to the last
    // byte.
    uint8_t dest[4] = {9, 9, 9, 9};
    PlaneRecord record{};
    // Shifted by 3 bits, 0xFF leaves 0x1F in the first byte and 0xE0 in the second.
    ASSERT_TRUE(weave::CopyLine(source, 0, 2, 3, dest, 4, &record));
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{0x1F, 0xE0, 0x00, 0x00}));
    EXPECT_EQ(record.firstNonZero, 0);
    EXPECT_EQ(record.trailingBlank, 2);
    EXPECT_EQ(record.blank, 0);
}

TEST(WeaveCopyLine, BlankRecordAndBounds)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> source;
        int leftSkip;
        int bitOffset;
        int stride;
        bool ok;
        PlaneRecord want;
    };
    // With two bytes skipped, the dot in source byte 1 lands at byte 3 of 8, leaving 4 blank after
    // it. In the last case 3 skipped bytes, 2 from the 16-bit offset and 1 of data need 6 bytes,
    // more than the stride of 4.
    const std::vector<Case> cases = {
        {"all zero", {0, 0, 0}, 1, 0, 6, true, {6, 6, 1}},
        {"dots in the middle", {0, 0x10, 0, 0}, 2, 0, 8, true, {3, 4, 0}},
        {"whole stride", {0x80, 0, 0, 0x01}, 0, 0, 4, true, {0, 0, 0}},
        {"one byte too wide", {1, 2, 3, 4, 5}, 0, 0, 4, false, {}},
        {"the spill-over byte must fit", {1, 2, 3, 4}, 0, 1, 4, false, {}},
        {"the zero prefix must fit", {1}, 3, 16, 4, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dest(static_cast<size_t>(c.stride), 0xEE);
        PlaneRecord record{};
        const bool ok = weave::CopyLine(c.source.data(), c.leftSkip, static_cast<int>(c.source.size()), c.bitOffset,
                                        dest.data(), c.stride, &record);
        ASSERT_EQ(ok, c.ok) << c.name;
        // A refused copy has no expected record.
        if (!ok) continue;
        EXPECT_EQ(record.firstNonZero, c.want.firstNonZero) << c.name;
        EXPECT_EQ(record.trailingBlank, c.want.trailingBlank) << c.name;
        EXPECT_EQ(record.blank, c.want.blank) << c.name;
    }
}

TEST(WeaveCopyLine, MirroredLineRunsFromTheEnd)
{
    const auto reverse1 = weave::ReverseTable(1);
    const auto reverse2 = weave::ReverseTable(2);
    EXPECT_EQ(reverse1[0x80], 0x01);
    // Bit by bit, 11000100 turns into 00100011.
    EXPECT_EQ(reverse1[0xC4], 0x23);
    EXPECT_EQ(reverse2[0x1B], 0xE4);  // pixels 0 1 2 3 -> 3 2 1 0, bits of each kept
    const uint8_t source[] = {0xC0, 0x01};
    uint8_t dest[5] = {};
    PlaneRecord record{};
    ASSERT_TRUE(weave::CopyLineMirrored(source, 1, 2, 0, 1, dest, 5, reverse1, &record));
    // One byte of right slack, one skipped byte, then the bytes in reverse.
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 5), (std::vector<uint8_t>{0x00, 0x80, 0x03, 0x00, 0x00}));
    // One blank byte, two of data and two blank fill the stride of 5.
    EXPECT_EQ(record.trailingBlank, 2);
    EXPECT_EQ(record.firstNonZero, 1);
    // Skip, data and slack need 3 + 2 + 1 = 6 bytes, one more than the destination has; without
    // the slack they would fit.
    EXPECT_FALSE(weave::CopyLineMirrored(source, 3, 2, 0, 1, dest, 5, reverse1, &record));
}

}  // namespace
