// The monochrome kernels against a plain block-by-block walk of their steps
// over the plain reference rule sets of the band-screening kernels' tests
// (with the monochrome raises), at the band edges of every kernel and over
// random blocks: the same codes, error rows and generator state.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "mono/mono_band_geometry.h"
#include "mono/mono_dither.h"
#include "mono/mono_kernels.h"
#include "tests/kernels/reference/rules_2bit_1x1.h"
#include "tests/kernels/reference/rules_2bit_2x1.h"
#include "tests/kernels/reference/rules_2bit_4x1.h"
#include "tests/mono/mono_halftone_fixture.h"

namespace {

using namespace monohalftone;
using hkref::Pass;
using hkref::PassBlock;
using hkref::PassState;

// Inputs of one reference run, borrowed from the caller. The walk stores through `rows` and
// `errorRows` and draws from the generator inside `e`. `position` starts one block early, because
// 4 is added before its first use.
struct RefCall {
    MonoHalftoneEngine* e;
    const ZoneLayout* zones;
    const uint32_t* lead;
    const MonoLevelSlot* tables;
    int region;
    int32_t first;
    int32_t position;
    const uint32_t* blockRow;
    uint8_t* const* rows;
    int32_t* errorRows[2];
    const uint32_t* masks[4];
};

// Steps 1 to 11 of a monochrome kernel, written out block by block.
template <class R>
int RefWalk(const RefCall& c)
{
    constexpr bool kTwoBit = R::kBits == 2;
    MonoHalftoneEngine& e = *c.e;
    uint32_t w[2] = {c.lead[0], c.lead[1]};
    int a = c.first;
    size_t offset = 0, block = 0;
    int32_t position = c.position, last = 0;
    PassState pass[2];
    pass[0].f = pass[1].f = R::kCountdown;
    uint32_t r = MtNextRandomMono(e.mt);
    // Wraps with a bit mask, which needs width times height to be a power of two. From -4 the
    // first block lands on entry 0.
    const int32_t mask = e.matrix.width * e.matrix.height - 1;
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = c.zones->zone[z];
        // Zones 0 and 4 read table 0 and zone 2 the region's table; when blending, zone 1 goes
        // from table 0 to the region's and zone 3 back again.
        const int ta = z == 2 || z == 3 ? c.region : 0;
        const int tb = z == 1 || z == 2 ? c.region : 0;
        for (int32_t x = zone.start; x < zone.end; x += 2) {
            position = (position + 4) & mask;
            const uint32_t up = c.blockRow[2 * block], down = c.blockRow[2 * block + 1];
            const uint32_t amount[4] = {up >> 16, up & 0xFFFF, down >> 16, down & 0xFFFF};
            int32_t level[4][3];
            for (int p = 0; p < 4; ++p)
                for (int v = 0; v < 3; ++v) {
                    const int32_t va = c.tables->tables[ta].level[amount[p]][v];
                    const int32_t vb = c.tables->tables[tb].level[amount[p]][v];
                    if (zone.singleTable != 0) {
                        level[p][v] = va;
                    } else {
                        // Weight of the second table in 32nds, from the distance into the zone: 16
                        // pixels into a zone of 64 give m = 8, so the level is (va * 24 + vb * 8)
                        // / 32. A blended zone that has pixels must not have width 0.
                        const int32_t m = ((x - e.zones.zone[z].start) * 32) / zone.width;
                        level[p][v] = (va * (32 - m) + vb * m) / 32;
                    }
                }
            // Word and mask position of each pixel: TL, TR, BL, BR.
            const int col[4] = {a, a + 1, a, a + 1};
            const int row[4] = {0, 0, 1, 1};
            // The matrix runs down each column of a block first: top left 0, bottom left 1, top
            // right 2, bottom right 3.
            const int entry[4] = {0, 2, 1, 3};
            if constexpr (kTwoBit)
                for (int p = 0; p < 4; ++p)
                    if (e.matrix.entries[position + entry[p]] < level[p][2]) w[row[p]] |= c.masks[3][col[p]];
            // At 2 bits the large dots are placed above, then medium, then small; the order
            // matters because each pass reads the words for pixels already taken.
            const Pass passes[2] = {kTwoBit ? Pass::kMedium : Pass::kSingle, Pass::kSmall};
            for (int n = 0; n < (kTwoBit ? 2 : 1); ++n) {
                // Each pass shifts the word, empty blocks included, and a word that has run down
                // to zero is replaced. A 32-bit word survives at most seven shifts, so leaving one
                // out for an empty block would move the draws after it.
                r >>= 4;
                if (r == 0) r = MtNextRandomMono(e.mt);
                PassBlock in{};
                const int amountIndex = kTwoBit ? (n == 0 ? 1 : 0) : 2;
                for (int p = 0; p < 4; ++p) {
                    in.m[p] = level[p][amountIndex];
                    in.s += in.m[p];
                    // Tests the bits of code 2, so a pixel given a medium dot in the first pass
                    // counts as filled in the second.
                    if (kTwoBit && (w[row[p]] & c.masks[2][col[p]]) != 0) in.filled |= 1u << p;
                }
                // The sum picks the threshold in steps of 64: 575 gives index 8, 576 gives 9, and
                // the largest sum here, 16320, gives 255.
                in.t = e.diffusionThresholds[in.s >> 6];
                in.r = r;
                PassState& st = pass[n];
                int32_t* row0 = c.errorRows[n];
                uint32_t dots = 0;
                if (in.s == 0) {
                    // After a block with a nonzero sum, up to kCountdown empty blocks still go
                    // through EmptySpread; beyond that the errors are dropped until another
                    // nonzero sum restarts the count.
                    if (st.f > 0) {
                        --st.f;
                        R::EmptySpread(st, row0, x, hkref::BlockValue(st, row0, x, 0));
                    } else {
                        hkref::ForgetErrors(st, row0, x);
                    }
                } else {
                    st.f = R::kCountdown;
                    if (passes[n] == Pass::kMedium)
                        dots = R::template Block<Pass::kMedium>(st, row0, x, in);
                    else if (passes[n] == Pass::kSmall)
                        dots = R::template Block<Pass::kSmall>(st, row0, x, in);
                    else
                        dots = R::template Block<Pass::kSingle>(st, row0, x, in);
                }
                const uint32_t* code = c.masks[kTwoBit && n == 0 ? 2 : 1];
                for (int p = 0; p < 4; ++p)
                    if ((dots >> p & 1) != 0) w[row[p]] |= code[col[p]];
            }
            a += 2;
            ++block;
            last = x;
            // A zero mask at the next block's second column marks the word as full. It is stored
            // low byte first and cleared, so the lead bits affect the first word alone.
            if (c.masks[1][a + 1] == 0) {
                for (int b = 0; b < 4; ++b) {
                    c.rows[1][offset + b] = uint8_t(w[1] >> (8 * b));
                    c.rows[0][offset + b] = uint8_t(w[0] >> (8 * b));
                }
                offset += 4;
                w[0] = w[1] = 0;
                a = 0;
            }
        }
    }
    const int n = MonoTailBytes(e.band.pixelCount, e.band.bitOffset, R::kBits);
    // With `a` back at 0 the last word has just been stored, and another store would write zeros
    // past it.
    if (n > 0 && a != 0)
        for (int b = 0; b < n; ++b) {
            c.rows[1][offset + b] = uint8_t(w[1] >> (8 * b));
            c.rows[0][offset + b] = uint8_t(w[0] >> (8 * b));
        }
    // What the pass state still holds after the last block goes into the error row at that block's
    // two columns; the comparison of error rows depends on it.
    for (int p = 0; p < (kTwoBit ? 2 : 1); ++p) {
        c.errorRows[p][last] = pass[p].c0;
        c.errorRows[p][last + 1] = pass[p].c1;
    }
    return last;
}

struct KernelUnderTest {
    const char* name;
    int32_t resX;
    int bits;
    int (*reference)(const RefCall&);
    std::vector<int32_t> edges;  // sums whose neighbours start another band
};

// `resX` does not identify an entry by itself, since 1440 occurs at both bit depths. RunOnce looks
// at `bits` first, then sends any 2-bit entry that is neither 720 nor 1440 to the 4:1 kernel, so
// an entry for another kernel needs a branch there.
const KernelUnderTest kKernelsUnderTest[] = {
    {"2-bit 1:1",
     720,
     2,
     &RefWalk<hkref::Rules2Bit1x1<false, true>>,
     {384, 385, 768, 769, 1536, 1537, 3392, 3393, 6529, 10240, 10241, 16320}},
    {"2-bit 2:1",
     1440,
     2,
     &RefWalk<hkref::Rules2x1<hkref::kVariantMono2Bit2x1>>,
     {575, 576, 577, 832, 833, 1600, 1601, 2560, 2561, 3072, 3073, 16320}},
    {"1-bit 2:1",
     1440,
     1,
     &RefWalk<hkref::Rules2x1<hkref::kVariantMono1Bit2x1>>,
     {575, 576, 577, 832, 833, 2560, 2561, 3072, 3073, 11521, 16320}},
    {"2-bit 4:1",
     2880,
     2,
     &RefWalk<hkref::Rules2Bit4x1>,
     {64, 65, 448, 449, 640, 641, 1472, 1473, 5440, 11520, 11521, 16320}},
};

// A stand whose level tables give amount v the triple of row v of a small
// table: levels 1 to 4096 hold t = v - 1 (and t1 = t2 = t3), so a block's
// four amounts set its sum exactly.
struct KernelStand {
    Stand stand;
    MonoDotMasks masks{};
    std::vector<uint32_t> blockRow;
    std::vector<uint8_t> rows[2];
    std::vector<int32_t> errors[2];

    KernelStand(const KernelUnderTest& k, int blocks)
        : stand(MakeParams(k.resX, 720, k.bits, kMonoMethodDiffusion, 2 * blocks)),
          blockRow(2 * size_t(blocks)), rows{std::vector<uint8_t>(size_t(blocks) + 8),
                                             std::vector<uint8_t>(size_t(blocks) + 8)}
    {
        EXPECT_EQ(stand.Setup(DotTableChunk(TwoBitDotValues())), 0);
        MonoLevelTable& t = stand.E().levelTables[4].tables[kDotTableInterior];
        // Filled levels run from 1, worth 0, to 4081, worth 4080, so four pixels reach 16320 at
        // most. Level 0 is not set here, and both tests keep their amounts at 1 or above.
        for (int v = 1; v <= 4081; ++v)
            for (int n = 0; n < 3; ++n) t.level[v][n] = v - 1;
        if (k.bits == 1)
            MonoBuildDotMasks1Bit(kMonoShifts1Bit, masks);
        else
            MonoBuildDotMasks2Bit(kMonoShifts2Bit, masks);
        stand.E().band.pixelCount = 2 * blocks;
        stand.E().band.bitOffset = 0;
        // Only the middle zone has pixels and it reads a single table, so no blending disturbs the
        // exact sums.
        stand.E().zones = ZoneLayout{{{0, 0, 0, 1},
                                      {0, 0, 0, 0},
                                      {0, 2 * blocks, 2 * blocks, 1},
                                      {2 * blocks, 2 * blocks, 0, 0},
                                      {2 * blocks, 2 * blocks, 0, 1}}};
    }
};

// Runs the kernel or the reference on a copy of the stand's state.
struct Outcome {
    std::vector<uint8_t> rows[2];
    std::vector<int32_t> errors[2];
    MtState mt;
    int result;
};

// Gives each run the same start: the generator is set from `mt`, the errors are copied and the
// output rows begin as zeros. The callers rely on this, because C++ does not fix which of their
// two RunOnce arguments is evaluated first.
Outcome RunOnce(KernelStand& s, const KernelUnderTest& k, bool reference, const std::vector<int32_t> (&errors)[2],
                const MtState& mt, uint32_t lead0)
{
    Outcome o;
    MonoHalftoneEngine& e = s.stand.E();
    e.mt = mt;
    for (int n = 0; n < 2; ++n) {
        // The rows are longer than the pixels need, 56 bytes against 24 for 48 blocks at 2 bits,
        // and are compared whole, so a stray nonzero byte past the end shows up.
        o.rows[n].assign(s.rows[n].size(), 0);
        o.errors[n] = errors[n];
    }
    const int blocks = int(s.blockRow.size() / 2);
    const ZoneLayout zones = e.zones;
    const uint32_t lead[2] = {lead0, lead0 >> 1};
    uint8_t* rows[2] = {o.rows[0].data(), o.rows[1].data()};
    // Column 0 sits 30 cells into the vector; with 2 * kBlocks + 60 cells that leaves 30 spare on
    // either side for errors that fall outside the band.
    int32_t* medium = o.errors[0].data() + 30;
    int32_t* small = o.errors[1].data() + 30;
    const MonoLevelSlot* tables = &e.levelTables[4];
    if (reference) {
        RefCall c{&e,
                  &zones,
                  lead,
                  tables,
                  1,
                  0,
                  -4,
                  s.blockRow.data(),
                  rows,
                  {k.bits == 1 ? small : medium, small},
                  {nullptr, s.masks.code[1], s.masks.code[2], s.masks.code[3]}};
        if (k.bits == 1) c.errorRows[0] = small;
        o.result = k.reference(c);
    } else if (k.bits == 1) {
        o.result =
            MonoDiffuse1Bit2x1(&e, &zones, lead, tables, 1, 0, 0, -4, s.blockRow.data(), rows, small, s.masks.code[1]);
    } else {
        auto* kernel = k.resX == 720 ? &MonoDiffuse2Bit1x1 : k.resX == 1440 ? &MonoDiffuse2Bit2x1 : &MonoDiffuse2Bit4x1;
        o.result = kernel(&e, &zones, lead, tables, 1, 0, 0, -4, s.blockRow.data(), rows, medium, small,
                          s.masks.code[1], s.masks.code[2], s.masks.code[3]);
    }
    (void)blocks;
    o.mt = e.mt;
    return o;
}

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& what)
{
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(a.rows[n], b.rows[n]) << what << " output row " << n;
        EXPECT_EQ(a.errors[n], b.errors[n]) << what << " error row " << n;
    }
    EXPECT_EQ(a.result, b.result) << what;
    // Equal output could hide a different number of draws, so the generator state is compared as
    // well.
    EXPECT_EQ(std::memcmp(a.mt.mt, b.mt.mt, sizeof a.mt.mt), 0) << what;
    EXPECT_EQ(a.mt.next, b.mt.next) << what;
    EXPECT_EQ(a.mt.left, b.mt.left) << what;
}

// Amount (level index) of pixel p of a block whose sum is s: the sum split
// over the four pixels, the remainder on the first ones.
uint32_t AmountOf(int32_t s, int p) { return uint32_t(s / 4 + (p < s % 4 ? 1 : 0) + 1); }

TEST(MonoKernelReference, BandEdgesMatchThePlainWalk)
{
    constexpr int kBlocks = 48;
    for (const KernelUnderTest& k : kKernelsUnderTest) {
        KernelStand s(k, kBlocks);
        std::mt19937 random(11);
        for (const int32_t edge : k.edges) {
            for (int trial = 0; trial < 6; ++trial) {
                // Blocks of the edge sum, with the odd block of a random sum
                // nearby and an empty one, so that carries and history vary.
                for (int b = 0; b < kBlocks; ++b) {
                    int32_t sum = edge;
                    if (random() % 5 == 0)
                        sum = std::max<int32_t>(0, std::min<int32_t>(16320, edge + int32_t(random() % 257) - 128));
                    if (random() % 11 == 0) sum = 0;
                    s.blockRow[2 * b] = AmountOf(sum, 0) << 16 | AmountOf(sum, 1);
                    s.blockRow[2 * b + 1] = AmountOf(sum, 2) << 16 | AmountOf(sum, 3);
                }
                std::vector<int32_t> errors[2];
                for (auto& row : errors) {
                    row.resize(2 * kBlocks + 60);
                    for (int32_t& cell : row) cell = int32_t(random() % 2001) - 1000;
                }
                MtState mt{};
                const uint32_t key[1] = {uint32_t(random())};
                MtInitByArrayMono(key, 1, mt);
                // Odd trials start with bits 31, 22, 13 and 4 set in the upper word, and each one
                // place lower in the lower word, so the first store must keep bits that the walk
                // did not place.
                const uint32_t lead = trial % 2 == 0 ? 0u : 0x80402010u;
                ExpectSame(RunOnce(s, k, false, errors, mt, lead), RunOnce(s, k, true, errors, mt, lead),
                           std::string(k.name) + " sum " + std::to_string(edge) + " trial " + std::to_string(trial));
            }
        }
    }
}

TEST(MonoKernelReference, RandomBlocksMatchThePlainWalk)
{
    // 200 pixels take 400 bits, or 200 at 1 bit, which leaves a partly filled last word for the
    // tail store; the 48 blocks of the other test end on a whole word.
    constexpr int kBlocks = 100;
    for (const KernelUnderTest& k : kKernelsUnderTest) {
        KernelStand s(k, kBlocks);
        std::mt19937 random(5);
        for (int trial = 0; trial < 30; ++trial) {
            for (uint32_t& word : s.blockRow)
                word = uint32_t(random() % 4081 + 1) << 16 | uint32_t(random() % 4081 + 1);
            std::vector<int32_t> errors[2];
            for (auto& row : errors) row.assign(2 * kBlocks + 60, 0);
            MtState mt{};
            const uint32_t key[1] = {uint32_t(trial)};
            MtInitByArrayMono(key, 1, mt);
            ExpectSame(RunOnce(s, k, false, errors, mt, 0), RunOnce(s, k, true, errors, mt, 0),
                       std::string(k.name) + " trial " + std::to_string(trial));
        }
    }
}

}  // namespace
