/*
 * Checks reading screening threshold matrices from byte chunks and the arithmetic that finds a
 * position in them. A chunk is built by a writer or a fixture, often damaged on purpose, then read
 * into a ThresholdMatrix and a buffer slot, where status 0 means success. Both the tagged form and
 * the "0123" form end up in block order: rows are taken in pairs, the two entries of a column
 * stand side by side, and the first two entries are repeated at the end. The last tests measure
 * the sample matrices statistically instead of comparing entries.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"
#include "screening/threshold_matrix.h"
#include "screening_fixtures.h"

namespace {

// Owns the slot that a read fills and releases it at the end of the scope, also when an ASSERT
// returns early from the test. Keep the guard alive as long as the matrix read with it is in use.
struct SlotGuard {
    BufferSlot slot{0, nullptr, nullptr};
    ~SlotGuard()
    {
        // EngFreeSlots takes an array, so the single slot is copied into an array of one.
        BufferSlot one[1] = {slot};
        (void)EngFreeSlots(one);
    }
};

int Read(const std::vector<uint8_t>& chunk, int inks, ThresholdMatrix& m, SlotGuard& g)
{
    return HtReadMatrixChunkInto(chunk, inks, m, g.slot);
}

TEST(ThresholdMatrix, RowOrderBecomesBlockOrderWithWrapEntries)
{
    // a0 a1 a2 a3 / b0 b1 b2 b3 -> a0 b0 a1 b1 a2 b2 a3 b3, then a0 b0.
    const std::vector<int16_t> rows = {10, 11, 12, 13, 20, 21, 22, 23};
    // The writer gets the rows in row order; the reader does the interleaving. Entry (x, y) lands
    // at 2 * x + y here, as there is one row pair: b2 is x = 2, y = 1, index 5, value 22.
    SlotGuard g;
    ThresholdMatrix m{};
    ASSERT_EQ(Read(scrtest::MatrixChunk(4, 2, rows), 4, m, g), 0);
    const int16_t expected[] = {10, 20, 11, 21, 12, 22, 13, 23, 10, 20};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.entries[i], expected[i]) << "entry " << i;
    EXPECT_EQ(m.width, 4);
    EXPECT_EQ(m.height, 2);
}

TEST(ThresholdMatrix, TaggedOffsetsComeFromTheListOfTheInkCount)
{
    MatrixChunkSpec layout;
    layout.width = 4;
    layout.height = 2;
    layout.values = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each list gets its own value, so a read from the wrong list shows. Ink 1 has 7 in the list
    // for four inks and 9 in the one for six; a seven-ink read must succeed and give neither.
    layout.offsets4[1][0] = 7;
    layout.offsets6[1][0] = 9;
    layout.offsets8[7][1] = 5;
    const std::vector<uint8_t> chunk = HtWriteMatrixChunk(layout);
    struct Case {
        int inks;
        int ink;
        int axis;
        int32_t value;
    } cases[] = {{4, 1, 0, 7}, {6, 1, 0, 9}, {8, 7, 1, 5}, {7, 1, 0, 0}};
    for (const Case& c : cases) {
        SlotGuard g;
        ThresholdMatrix m{};
        ASSERT_EQ(Read(chunk, c.inks, m, g), 0) << c.inks;
        EXPECT_EQ(m.inkOffsets[c.ink][c.axis], c.value) << c.inks << " inks";
    }
}

TEST(ThresholdMatrix, MalformedChunksAnswerTheirCodes)
{
    const std::vector<int16_t> values = scrtest::RampMatrix(16, 16);
    const std::vector<uint8_t> good = scrtest::MatrixChunk(16, 16, values);
    // Copies the good chunk and changes one byte, so each case differs from a readable chunk in a
    // single place.
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> c = good;
        c[at] = v;
        return c;
    };
    auto truncated = [](std::vector<uint8_t> c, size_t n) {
        c.resize(n);
        return c;
    };
    MatrixChunkSpec type1;
    type1.type = 1;
    type1.width = 16;
    type1.height = 16;
    type1.values = values;
    // A complete 256 x 256 matrix in the "0123" form, whose entry count is a little-endian 32-bit
    // number at byte 4.
    std::vector<uint8_t> full0123 = HtWriteMatrix0123(256, scrtest::RampMatrix(256, 256));
    // Only the count changes, the entries stay. 256 * 256 plus two wrap entries is 0x10002, so
    // 0x10001 fits no matrix; 512 * 256 plus two is 0x20002, and 0x20003 is one more.
    auto count0123 = [&](uint32_t count) {
        std::vector<uint8_t> c = full0123;
        EngWriteLE32(&c[4], count);
        return c;
    };
    // The value count is matched to 12 x 16, which leaves the width as the only thing wrong with
    // the chunk.
    MatrixChunkSpec odd = type1;
    odd.type = 2;
    odd.width = 12;
    odd.values.assign(12 * 16, 0);
    MatrixChunkSpec negative = odd;
    negative.width = 16;
    negative.values = values;
    // As a signed 16-bit number 0x8000 is -32768. Row-order input refuses it, while the test of
    // block order and "0123" below expects it to be kept.
    negative.values[5] = static_cast<int16_t>(0x8000);
    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        int inks;
        int status;
    } cases[] = {
        {"type 1 with eight inks falls to the 0123 test", HtWriteMatrixChunk(type1), 8, 1023},
        {"wrong version", with(8, 2), 4, 1023},
        {"unknown type", with(9, 3), 4, 1023},
        {"type 2 with block order", with(25, 1), 4, 1023},
        {"empty", {}, 4, 1023},
        {"tag only", truncated(good, 8), 4, 1023},
        {"entries cut short", truncated(good, good.size() - 1), 4, 768},
        {"header shorter than the offset list", truncated(good, 40), 4, 768},
        {"entry width 3", with(23, 1), 4, 768},
        {"no offsets for five inks", good, 5, 768},
        {"width not a power of two", HtWriteMatrixChunk(odd), 4, 768},
        {"negative row-order entry", HtWriteMatrixChunk(negative), 4, 768},
        {"0123 count above 512 x 256", count0123(0x20003), 4, 1022},
        {"0123 count of no matrix", count0123(0x10001), 4, 768},
        {"0123 for eight inks", full0123, 8, 768},
        {"0123 entries cut short", truncated(full0123, full0123.size() - 2), 4, 768},
        {"0123 without a count", truncated(full0123, 6), 4, 768},
    };
    // The codes tell how far a chunk got: 1023 when its form is not accepted at all, 768 when the
    // form is known but its contents do not hold together, 1022 for the oversized count. EXPECT
    // lets the remaining cases run after a mismatch.
    for (const Case& c : cases) {
        SlotGuard g;
        ThresholdMatrix m{};
        EXPECT_EQ(Read(c.chunk, c.inks, m, g), c.status) << c.name;
    }
}

// The value must survive as -32768 both at its place and in the wrap entry that repeats it. The
// header byte and the ink offsets checked here come with the "0123" form, for which the test
// supplies none.
TEST(ThresholdMatrix, Entry8000IsKeptInBlockOrderAndIn0123)
{
    std::vector<int16_t> rows = scrtest::RampMatrix(256, 256);
    rows[0] = static_cast<int16_t>(0x8000);
    SlotGuard g;
    ThresholdMatrix m{};
    ASSERT_EQ(Read(HtWriteMatrix0123(256, rows), 4, m, g), 0);
    EXPECT_EQ(m.entries[0], -32768);
    EXPECT_EQ(m.entries[256 * 256], -32768);  // wrap entry
    EXPECT_EQ(m.headerByte26, 3);
    EXPECT_EQ(m.inkOffsets[1][0], 192);
    EXPECT_EQ(m.inkOffsets[1][1], 36);

    MatrixChunkSpec layout;
    layout.type = 1;
    layout.width = 4;
    layout.height = 2;
    layout.entryOrder = 1;
    // Block-order input carries its wrap entries itself, hence ten values for 4 x 2. The last two
    // are 0, 0 and not a copy of the first two, and the read still succeeds.
    layout.values = {static_cast<int16_t>(0x8000), 1, 2, 3, 4, 5, 6, 7, 0, 0};
    SlotGuard g2;
    ThresholdMatrix m2{};
    ASSERT_EQ(Read(HtWriteMatrixChunk(layout), 4, m2, g2), 0);
    EXPECT_EQ(m2.entries[0], -32768);
    EXPECT_EQ(m2.entries[7], 7);
}

// A position is the row pair's start plus twice the column. With offsets 64 and 64 that is 256 *
// 64 + 2 * 64. Column 200 + 64 = 264 passes the edge at 256, so it becomes column 8 two rows
// further down: 256 * 66 + 16.
TEST(ThresholdMatrix, PositionsFollowTheLinearBlockOrder)
{
    struct Case {
        int32_t column, line, xOffset, yOffset, position;
    } cases[] = {
        {0, 0, 64, 64, 256 * 64 + 128},
        {200, 0, 64, 64, 256 * 66 + 16},  // past the right edge: two rows down
        {0, 1, 0, 0, 0},                  // odd lines share the pair's position
        {0, 254, 0, 4, 256 * 2},          // rows wrap at the bottom
        {-1, 0, 0, 0, 256 * 254 + 510},   // one column left of 0: two rows up
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtMatrixPosition(c.column, c.line, 256, 256, c.xOffset, c.yOffset), c.position)
            << c.column << "," << c.line;
    // Advancing block by block walks the block order and wraps to block 0.
    int32_t p[8] = {256 * 256 - 4, 0, 0, 0, 0, 0, 0, 0};
    // The second argument is the entry count less one and serves as a wrap mask for a power of
    // two. One step adds a block of four entries: 65532 + 4 = 65536, which wraps to 0.
    HtAdvanceMatrixPositions(p, 256 * 256 - 1);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 4);
}

TEST(ThresholdMatrix, SampleChunksReadForEveryRatio)
{
    for (int id : {701, 702, 703, 704}) {
        const std::vector<uint8_t> chunk = scrtest::SampleChunk(id);
        ASSERT_FALSE(chunk.empty()) << id;
        SlotGuard g;
        ThresholdMatrix m{};
        ASSERT_EQ(Read(chunk, 4, m, g), 0) << id;
        // A ranking: every threshold of the 4080 scale is used about equally.
        const int64_t n = int64_t{m.width} * m.height;
        int64_t below = 0;
        // 1020 is a quarter of 4080, so a matrix with evenly spread thresholds has a quarter of
        // its entries below it.
        for (int64_t i = 0; i < n; ++i) below += m.entries[i] < 1020 ? 1 : 0;
        EXPECT_NEAR(static_cast<double>(below) / static_cast<double>(n), 0.25, 0.001) << id;
    }
}

// The sample matrices are as large as their forms carry ("0123": 512 x 256;
// the tagged forms: 1024 x 1024), so that a flat tint does not repeat every
// 256 dots: the dots of a tint at one lag of 256 columns or rows agree no
// more than chance would have it. And they are ranked on the torus: across
// the wrap from the last column to the first (and the last row pair to the
// first) the dots lie as far apart as anywhere inside.
TEST(ThresholdMatrix, SampleMatricesAreLargeAndSeamless)
{
    struct Case {
        int id, width, height;
    };
    const Case cases[] = {{701, 1024, 1024}, {702, 512, 256}, {703, 1024, 1024}, {704, 1024, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SlotGuard g;
        ThresholdMatrix m{};
        ASSERT_EQ(Read(scrtest::SampleChunk(c.id), 4, m, g), 0);
        ASSERT_EQ(m.width, c.width);
        ASSERT_EQ(m.height, c.height);
        // Adding the size before the remainder keeps an index of -1 valid, and an index past the
        // edge comes back at the other side. This makes the lookup a torus.
        const auto at = [&m](int x, int y) {
            return m.entries[HtMatrixBlockIndex(m.width, (x + m.width) % m.width, (y + m.height) % m.height)];
        };
        for (const int tint : {1020, 2040}) {
            SCOPED_TRACE(tint);
            const double p = tint / 4080.0;
            // Correlation of the tint's dots with themselves 256 away.
            const auto correlation = [&](int dx, int dy) {
                double sum = 0;
                for (int y = 0; y < m.height; ++y)
                    for (int x = 0; x < m.width; ++x)
                        sum += ((at(x, y) < tint) - p) * ((at(x + dx, y + dy) < tint) - p);
                return sum / (double(m.width) * m.height * p * (1 - p));
            };
            EXPECT_LT(std::abs(correlation(256, 0)), 0.05);
            // In a matrix 256 rows high a lag of 256 rows wraps onto the same row, so the
            // correlation would be about 1 and say nothing.
            if (m.height > 256) {
                EXPECT_LT(std::abs(correlation(0, 256)), 0.05);
            }
            // Neighbouring dots across the wrap against those inside.
            const auto pairsAcross = [&](int x) {
                int n = 0;
                for (int y = 0; y < m.height; ++y) n += at(x, y) < tint && at(x + 1, y) < tint;
                return n;
            };
            double inside = 0;
            for (int x = 0; x < m.width - 1; ++x) inside += pairsAcross(x);
            inside /= m.width - 1;
            // The tolerance is four times the square root of the mean, the usual spread of a
            // count, plus 2 for means near zero. A mean of 100 allows 42 either way.
            EXPECT_NEAR(pairsAcross(m.width - 1), inside, 4 * std::sqrt(inside) + 2);
            const auto pairsDown = [&](int y) {
                int n = 0;
                for (int x = 0; x < m.width; ++x) n += at(x, y) < tint && at(x, y + 1) < tint;
                return n;
            };
            double within = 0;
            for (int y = 0; y < m.height - 1; ++y) within += pairsDown(y);
            within /= m.height - 1;
            EXPECT_NEAR(pairsDown(m.height - 1), within, 4 * std::sqrt(within) + 2);
        }
    }
}

}  // namespace
