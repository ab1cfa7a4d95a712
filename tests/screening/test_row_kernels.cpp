// Row kernels of the row error-diffusion engine: output placement, input
// replication, the error row between calls and the dot coverage of flat
// patches against what the dot table promises.
#include <gtest/gtest.h>

#include <iterator>
#include <numeric>
#include <vector>

#include "engine/eng_memory.h"
#include "screening/row_kernels.h"
#include "test_row_fixtures.h"

namespace {

using rowtest::GreyParams;

// Grey axis with nodes at 0 and 255: level j diffuses 65535 (255 - j) / 255
// of a dot (a linear first column) and level 255 none.
rowtest::EnginePtr LinearEngine(EngineParams p)
{
    static const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
    return rowtest::SetUp(p, table, rowtest::LinearFirstColumn());
}

// Screens `lines` lines of one level; answers the count of each code.
std::array<int, 4> ScreenPatch(RowDiffusionEngine& e, uint8_t level, int width, int lines, int bits, int firstLine = 0)
{
    std::array<int, 4> counts{};
    std::vector<uint8_t> in(size_t(width) * 2, level);
    std::vector<uint8_t> out(size_t(width), 0);
    const uint8_t* inputs[1] = {in.data()};
    uint8_t* outputs[1] = {out.data()};
    for (int y = 0; y < lines; ++y) {
        EXPECT_EQ(HtRowProcess(&e, inputs, outputs, 0, 0, width, 0, 1, firstLine + y, 0, 0), 0);
        for (int code : rowtest::Codes(out, bits, width)) ++counts[size_t(code)];
    }
    return counts;
}

TEST(RowKernels, ModulationByMatrixEntry)
{
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 24},
        {7, 24},
        {8, 20},
        {128, 20},
        {129, 20},
        {130, -20},
        {247, -20},
        {248, -24},
        {255, -24},
        // Larger matrices: the entry's low byte with bit 0 cleared.
        {4000, -20},  // 0xFA0: 0xA0 = 160
        {4095, -24},  // 0xFFF: 0xFE = 254
        {256, 24},    // 0x100: 0
        {384, 20},    // 0x180: 0x80 = 128
        {393, -20},   // 0x189: 0x88 = 136
    };
    for (const auto& [entry, modulation] : cases) EXPECT_EQ(HtRowModulation(entry), modulation) << entry;
}

TEST(RowKernels, FullAmountPlacesADotAtEveryPixel)
{
    rowtest::EnginePtr engine = LinearEngine(GreyParams(1, 360, 360));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(HtRowLevelTable(*engine)[0].amount, 65535);
    const std::array<int, 4> counts = ScreenPatch(*engine, 0, 256, 8, 1);
    EXPECT_EQ(counts[1], 256 * 8);
}

TEST(RowKernels, ZeroAmountNeverPlacesADot)
{
    for (const int bits : {1, 2}) {
        rowtest::EnginePtr engine = LinearEngine(GreyParams(bits, 720, 720));
        ASSERT_NE(engine, nullptr);
        // A dark patch first leaves error in the row; white still stays empty.
        (void)ScreenPatch(*engine, 40, 256, 3, bits);
        const std::array<int, 4> counts = ScreenPatch(*engine, 255, 256, 8, bits, 3);
        EXPECT_EQ(counts[0], 256 * 8) << bits;
    }
}

TEST(RowKernels, PixelPhaseKeepsTheBitsInFront)
{
    struct Case {
        int bits;
        int phase;
        uint8_t level;
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {
        {1, 3, 0, 0x40, 0x5F},    // bits 7..5 kept, five dots from bit 4
        {1, 3, 255, 0xFF, 0xE0},  // no dots: the pixels' bits are cleared
        {1, 0, 0, 0x00, 0xF8},    // five pixels from bit 7, zeros after them
        {2, 1, 255, 0xFF, 0xC0},  // two-bit: the first pair is kept
    };
    for (const Case& c : cases) {
        rowtest::EnginePtr engine = LinearEngine(GreyParams(c.bits, 720, 720));
        ASSERT_NE(engine, nullptr);
        std::vector<uint8_t> in(8, c.level);
        std::vector<uint8_t> out = {c.before, 0x77, 0x77};
        const uint8_t* inputs[1] = {in.data()};
        uint8_t* outputs[1] = {out.data()};
        const int width = c.bits == 1 ? 5 : 3;
        ASSERT_EQ(HtRowProcess(engine.get(), inputs, outputs, 0, c.phase, width, 0, 1, 0, 0, 0), 0);
        EXPECT_EQ(out[0], c.after) << c.bits << " phase " << c.phase;
        EXPECT_EQ(out[1], 0x77) << "nothing past the band";
    }
}

TEST(RowKernels, ReplicationServesEachByteTwice)
{
    EngineParams p = GreyParams(1, 720, 720);
    p.replicationCode = 1;
    rowtest::EnginePtr engine = LinearEngine(p);
    ASSERT_NE(engine, nullptr);
    const std::vector<uint8_t> in = {0, 255, 0, 255, 0, 255, 0, 255};
    std::vector<uint8_t> out(2, 0);
    const uint8_t* inputs[1] = {in.data()};
    uint8_t* outputs[1] = {out.data()};
    ASSERT_EQ(HtRowProcess(engine.get(), inputs, outputs, 0, 0, 16, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(out[0], 0xCC);
    EXPECT_EQ(out[1], 0xCC);
}

TEST(RowKernels, PairSelectAveragesTwoBytesRoundingUp)
{
    EngineParams p = GreyParams(2, 720, 1440);
    p.replicationCode = -1;
    p.pairSelectCode = kRowPairSelectCode;
    rowtest::EnginePtr engine = LinearEngine(p);
    ASSERT_NE(engine, nullptr);
    // Only level 8 prints: a full diffused dot (code 1), no dithered dots.
    RowLevelEntry* levels = HtRowLevelTable(*engine);
    for (int j = 0; j < kRowLevels; ++j) {
        levels[j] = {j == 8 ? 32767 : -128 * 65536, j == 8 ? 65535 : 0};
        engine->packedThresholds[j] = 0;
    }
    struct Case {
        uint8_t a, b;
        uint8_t expected;
    };
    for (const Case& c : {Case{7, 8, 0x55}, Case{8, 9, 0x00}, Case{7, 7, 0x00}, Case{6, 9, 0x55}, Case{9, 9, 0x00}}) {
        std::vector<uint8_t> in;
        for (int i = 0; i < 8; ++i) in.insert(in.end(), {c.a, c.b});
        std::vector<uint8_t> out(2, 0xAA);
        const uint8_t* inputs[1] = {in.data()};
        uint8_t* outputs[1] = {out.data()};
        ASSERT_EQ(HtRowProcess(engine.get(), inputs, outputs, 0, 0, 8, 0, 1, 0, 0, 0), 0);
        EXPECT_EQ(out[0], c.expected) << int(c.a) << "+" << int(c.b);
        EXPECT_EQ(out[1], c.expected) << int(c.a) << "+" << int(c.b);
    }
}

TEST(RowKernels, ErrorRowResetAgainstThePreviousCall)
{
    constexpr int32_t kWidth = 64;
    struct Case {
        const char* name;
        int32_t previousLine, line, previousEnd, start;
        std::pair<int32_t, int32_t> cleared[2];  // column ranges [from, to)
    };
    const Case cases[] = {
        {"sameLine", 5, 5, 10, 20, {{11, 20}, {0, 0}}},
        {"nextLine", 5, 6, 50, 20, {{-40, 20}, {50, kWidth + 40}}},
        {"twoLinesOn", 5, 7, 50, 20, {{-40, kWidth + 40}, {0, 0}}},
        {"earlierLine", 5, 4, 50, 20, {{-40, kWidth + 40}, {0, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> row(kWidth + 80, 7);
        HtRowResetErrorLine(c.previousLine, c.line, c.previousEnd, c.start, kWidth, row.data() + 40);
        for (int32_t x = -40; x < kWidth + 40; ++x) {
            bool cleared = false;
            for (const auto& [from, to] : c.cleared) cleared = cleared || (x >= from && x < to);
            ASSERT_EQ(row[size_t(x + 40)], cleared ? 0 : 7) << c.name << " column " << x;
        }
    }
}

TEST(RowKernels, BandRecordsItsLineAndEnd)
{
    rowtest::EnginePtr engine = LinearEngine(GreyParams(1, 720, 720));
    ASSERT_NE(engine, nullptr);
    std::vector<uint8_t> in(64, 100);
    std::vector<uint8_t> out0(8), out1(8);
    const uint8_t* inputs[2] = {in.data(), in.data()};
    uint8_t* outputs[2] = {out0.data(), out1.data()};
    ASSERT_EQ(HtRowProcess(engine.get(), inputs, outputs, 0, 0, 40, 16, 2, 10, 0, 0), 0);
    EXPECT_EQ(engine->lastLine, 11);
    EXPECT_EQ(engine->lastEnd, 56);
}

// Every kernel, on a flat patch, places diffused dots on about the share of
// pixels that the level's amount asks for, and more for darker levels.
struct KernelCase {
    const char* name;
    int32_t bits, mode, h, v;
    int diffusedCode;
};

class RowKernelCoverage : public testing::TestWithParam<KernelCase> {};

TEST_P(RowKernelCoverage, FlatPatchesFollowTheAmount)
{
    const KernelCase& c = GetParam();
    rowtest::EnginePtr engine = LinearEngine(GreyParams(c.bits, c.h, c.v));
    ASSERT_NE(engine, nullptr);
    engine->dotMode = c.mode;  // the bare table has no dithered share either way
    ASSERT_NE(HtRowChooseKernel(c.bits, c.mode, c.h, c.v), nullptr);
    constexpr int kWidth = 256, kLines = 64;
    double previous = -1;
    for (int level = 255; level >= 0; level -= 17) {
        const std::array<int, 4> counts = ScreenPatch(*engine, static_cast<uint8_t>(level), kWidth, kLines, c.bits);
        const double coverage = double(counts[size_t(c.diffusedCode)]) / (kWidth * kLines);
        const double promised = double(65535 * (255 - level) / 255) / 65535.0;
        EXPECT_NEAR(coverage, promised, 0.02) << c.name << " level " << level;
        EXPECT_GE(coverage, previous) << c.name << " level " << level;
        EXPECT_EQ(counts[0] + counts[size_t(c.diffusedCode)], kWidth * kLines) << "only one code is used";
        previous = coverage;
    }
}

const KernelCase kKernels[] = {
    {"OneBit", 1, 1, 720, 720, 1},     {"OneBit2x1", 1, 1, 720, 360, 1},         {"Mode3_2x1", 2, 3, 1440, 720, 2},
    {"Mode3_4x1", 2, 3, 1440, 360, 2}, {"Mode3_2880x1440", 2, 3, 2880, 1440, 2}, {"Mode1", 2, 1, 720, 720, 1},
    {"Mode1_1x2", 2, 1, 720, 1440, 1},
};

INSTANTIATE_TEST_SUITE_P(Kernels, RowKernelCoverage, testing::ValuesIn(kKernels),
                         [](const auto& param) { return std::string(param.param.name); });

// Two-bit dots of dot mode 1: the third column by the matrix as code 3, the
// second as code 2 and the first by diffusion as code 1.
TEST(RowKernels, TwoBitPatchSplitsIntoTheDotTablesThreeColumns)
{
    std::vector<std::array<uint8_t, 3>> rows(256, std::array<uint8_t, 3>{0, 0, 0});
    rows[128] = {51, 51, 51};  // a fifth of the pixels each
    const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 128, 255}, {0, 128, 0});
    rowtest::EnginePtr engine = rowtest::SetUp(GreyParams(2, 720, 720), table, rowtest::BareTable(rows));
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->dotMode, 1);
    const std::array<int, 4> counts = ScreenPatch(*engine, 128, 256, 64, 2);
    const double total = 256 * 64;
    EXPECT_NEAR(counts[3] / total, 51.0 / 256, 0.005);  // matrix entries below 51 of 256
    EXPECT_NEAR(counts[2] / total, 51.0 / 256, 0.005);  // entries 51 .. 101
    EXPECT_NEAR(counts[1] / total, 0.2, 0.02);
}

}  // namespace

namespace {

TEST(RowKernels, BandCallsAllocateNothing)
{
    rowtest::EnginePtr engine = LinearEngine(GreyParams(2, 720, 720));
    ASSERT_NE(engine, nullptr);
    eng_test_seam::MemoryFaults faults;
    eng_test_seam::ScopedMemoryFaults guard(faults);
    (void)ScreenPatch(*engine, 60, 256, 4, 2);
    EXPECT_EQ(faults.allocCalls, 0);
    EXPECT_EQ(faults.lockCalls, 0);
}

// Memory failures of the dot-table step answer their codes, and dispose
// still releases everything.
TEST(RowKernels, DotTableStepMemoryFailures)
{
    struct Case {
        int allocAt, lockAt;
        int status;
    };
    for (const Case& c : {Case{1, 0, 257}, Case{0, 1, 258}, Case{2, 0, 257}, Case{0, 2, 258}}) {
        static const rowtest::GreyTable table = rowtest::MakeGreyTable({0, 255}, {255, 0});
        eng_test_seam::MemoryFaults faults;
        eng_test_seam::ScopedMemoryFaults guard(faults);
        EngineParams p = GreyParams(1, 720, 720);
        RowDiffusionEngine* raw = nullptr;
        int32_t request = 0;
        ASSERT_EQ(HtRowCreate(&p, HtConverterPair{const_cast<TableDescriptor*>(&table.descriptor), nullptr}, 0,
                              &request, &raw),
                  0);
        ASSERT_EQ(HtRowInitStep(raw, rowtest::IdList(), &request), 0);
        ASSERT_EQ(HtRowInitStep(raw, rowtest::Matrix16(), &request), 0);
        faults.failAllocAt = c.allocAt == 0 ? 0 : faults.allocCalls + c.allocAt;
        faults.failLockAt = c.lockAt == 0 ? 0 : faults.lockCalls + c.lockAt;
        EXPECT_EQ(HtRowInitStep(raw, rowtest::LinearFirstColumn(), &request), c.status) << c.allocAt << c.lockAt;
        EXPECT_EQ(HtRowDispose(raw), 0);
        EXPECT_EQ(faults.liveBlocks, 0);
    }
}

}  // namespace

namespace {

// The filters as the weight table lists them: divisor 2^shift, carry weight,
// next-line weights from column `from` up to x + 1, current-line weights from
// x + 2 on. Runs of equal weights are written as Runs(count, weight).
struct FilterCase {
    const char* name;
    RowFilter filter;
    int shift;
    int32_t carry;
    int from;
    std::vector<int32_t> next;
    std::vector<int32_t> current;
};

std::vector<int32_t> Runs(int count, int32_t weight) { return std::vector<int32_t>(size_t(count), weight); }
std::vector<int32_t> operator+(std::vector<int32_t> a, const std::vector<int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
using W = std::vector<int32_t>;

// One pixel worked by hand for every filter: d = v >> shift = 1000 + the
// filter's number, with the largest remainder; the next-line cell x + 1
// takes its weight times d in place of what it held, which goes to the carry.
TEST(RowKernels, EveryFilterSpreadsItsOwnWeights)
{
    const FilterCase cases[] = {
        {"F1", RowFilter::F1, 4, 3, -4, {1, 1, 2, 2, 2, 1}, {2, 1, 1}},
        {"F2", RowFilter::F2, 3, 3, -2, {1, 1, 2, 0}, {1}},
        {"F3",
         RowFilter::F3,
         6,
         4,
         -12,
         {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3},
         {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 1}},
        {"F4", RowFilter::F4, 5, 3, -7, {1, 1, 1, 1, 2, 2, 2, 2, 3}, {3, 3, 2, 3, 1, 1, 1}},
        {"F5", RowFilter::F5, 3, 2, -2, {1, 1, 2, 1}, {1}},
        {"G1", RowFilter::G1, 3, 2, -2, {1, 2, 2, 0}, {1}},
        {"G2", RowFilter::G2, 5, 2, -11, Runs(8, 1) + W{2, 2, 2, 2, 2}, W{2, 2} + Runs(8, 1)},
        {"G3", RowFilter::G3, 5, 3, -7, {1, 1, 2, 2, 2, 3, 3, 3, 0}, {3, 3, 2, 2, 1, 1}},
        {"G4", RowFilter::G4, 4, 4, -4, {1, 1, 1, 1, 4, 0}, {1, 1, 1, 1}},
        {"G5", RowFilter::G5, 4, 3, -3, {1, 2, 3, 4, 0}, {2, 1}},
        {"H1", RowFilter::H1, 2, 1, -1, {1, 2, 0}, {}},
        {"H2", RowFilter::H2, 4, 2, -2, {1, 2, 8, 2}, {1}},
        {"H3", RowFilter::H3, 3, 1, -2, {1, 1, 3, 1}, {1}},
        {"H4", RowFilter::H4, 5, 2, -9, Runs(5, 1) + Runs(6, 2), W{2, 2, 2} + Runs(7, 1)},
        {"H5", RowFilter::H5, 4, 1, -4, {1, 1, 1, 2, 4, 3}, {1, 1, 1}},
        {"H6", RowFilter::H6, 4, 3, -3, {1, 2, 2, 5, 0}, {2, 1}},
        {"H7", RowFilter::H7, 4, 2, -2, {1, 4, 2, 3}, {2, 1, 1}},
        {"J1", RowFilter::J1, 4, 2, -4, {1, 1, 2, 2, 3, 0}, {2, 2, 1}},
        {"J2", RowFilter::J2, 4, 4, -4, {1, 1, 1, 1, 1, 0}, {4, 2, 1}},
        {"J3", RowFilter::J3, 3, 2, -2, {1, 1, 2, 0}, {2}},
        {"J4", RowFilter::J4, 4, 8, -4, {1, 1, 1, 1, 2, 0}, {1, 1}},
        {"J5", RowFilter::J5, 6, 2, -26, Runs(22, 1) + W{2, 2, 2, 2, 2, 0}, W{2, 2, 2, 2, 2} + Runs(20, 1)},
        {"J6", RowFilter::J6, 5, 2, -14, Runs(15, 1) + W{0}, W{2, 2} + Runs(11, 1)},
        {"J7", RowFilter::J7, 5, 2, -10, Runs(5, 1) + W{2, 2, 2, 2, 2, 2, 0}, W{2, 2, 2, 2} + Runs(5, 1)},
        {"L1", RowFilter::L1, 6, 2, -27, Runs(24, 1) + W{2, 2, 2, 2, 0}, W{2, 2, 2, 2} + Runs(22, 1)},
        {"L2", RowFilter::L2, 6, 2, -21, Runs(12, 1) + Runs(9, 2) + W{1, 1}, Runs(8, 2) + Runs(14, 1)},
        {"L3", RowFilter::L3, 5, 2, -14, Runs(13, 1) + W{2, 2, 0}, Runs(13, 1)},
        {"L4", RowFilter::L4, 5, 2, -11, Runs(7, 1) + Runs(6, 2), {2, 2, 2, 1, 1, 1, 1, 1}},
        {"L5", RowFilter::L5, 5, 3, -7, {1, 1, 2, 2, 2, 2, 3, 3, 3}, {3, 3, 1, 1, 1, 1}},
    };
    ASSERT_EQ(std::size(cases), size_t(kRowFilterCount));
    constexpr int kX = 40;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const FilterCase& c = cases[n];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.from + int(c.next.size()) - 1, 1);
        std::vector<int32_t> row(90);
        for (size_t i = 0; i < row.size(); ++i) row[i] = int32_t(7 * i + 3);
        std::vector<int32_t> expect = row;
        const int32_t d = int32_t(1000 + n);
        const int32_t remainder = (1 << c.shift) - 1;
        const int32_t v = (d << c.shift) + remainder;
        for (size_t i = 0; i < c.next.size(); ++i) expect[size_t(kX + c.from + int(i))] += c.next[i] * d;
        expect[kX + 1] = c.next.back() * d;
        for (size_t i = 0; i < c.current.size(); ++i) expect[kX + 2 + i] += c.current[i] * d;
        const int32_t old = row[kX + 1];
        int32_t carry = -1;
        HtRowSpread(c.filter, row.data() + kX, v, carry);
        EXPECT_EQ(carry, remainder + c.carry * d + old);
        EXPECT_EQ(row, expect);
    }
}

}  // namespace
