#include "mono/mono_kernels.h"

#include "kernels/hybrid_skeleton.h"
#include "kernels/rules_1bit_2x1.h"
#include "kernels/rules_2bit_1x1.h"
#include "kernels/rules_2bit_2x1.h"
#include "kernels/rules_2bit_4x1.h"
#include "mono/mono_dither.h"

// The monochrome walk: the per-block steps of the hybrid kernels over the
// monochrome input form. It differs from the band-screening walk in what it
// reads, not in the rules it runs:
//   - every block carries four 16-bit amounts (two words of the block row),
//     each one level of the 65,535-level tables; there are no flat blocks,
//     so every block takes its matrix dots and both random steps, and an
//     empty block only after its random steps;
//   - a single-table zone reads table A of its pair, a transition blends
//     from A to B;
//   - every call draws once before its first block, whatever its rule set;
//   - the pending cells go to the last block's cells x and x + 1, which is
//     also the call's result; the tail counts from the band record's pixel
//     count and bit offset.

namespace {

using hk::Pass;
using hk::PassBlock;
using hk::PassState;
using hk::WordPosition;

struct MonoKernelCall {
    MonoHalftoneEngine* engine;
    const ZoneLayout* zones;
    const MonoLevelSlot* tables;
    int region;
    const uint32_t* blockRow;
    uint8_t* const* rows;
    int32_t* errorRows[2];  // medium and small pass (one-bit: the only row first)
    const uint32_t* codeMasks[4];
};

struct MonoWalk {
    uint64_t words;
    int a;
    size_t offset, block;
    int32_t position;
    uint32_t r;
    int32_t last;
    PassState pass[2];
};

[[gnu::noinline]] uint32_t DrawWordMono(MtState& generator) { return MtNextRandomMono(generator); }

[[gnu::always_inline]] inline uint32_t NextWordMono(uint32_t& r, MtState& generator)
{
    r >>= 4;
    if (r == 0) r = DrawWordMono(generator);
    return r;
}

// Step 1: the level triples of the block's four pixels.
template <int First, bool Single>
[[gnu::always_inline]] inline void FetchLevels(const MonoLevelTable& ta, const MonoLevelTable& tb, uint32_t upper,
                                               uint32_t lower, int32_t k, int32_t (&level)[4][3])
{
    const uint32_t amount[4] = {upper >> 16, upper & 0xFFFFu, lower >> 16, lower & 0xFFFFu};
    for (int p = 0; p < 4; ++p) {
        const int32_t* a = ta.level[amount[p]];
        const int32_t* b = tb.level[amount[p]];
        for (int n = First; n < 3; ++n) {
            if constexpr (Single)
                level[p][n] = a[n];
            else
                level[p][n] = (a[n] * (32 - k) + b[n] * k) / 32;
        }
    }
}

template <class R, bool Single>
[[gnu::flatten]] void WalkZone(MonoWalk& s, const MonoKernelCall& k, const WordPosition* positions, int z)
{
    constexpr bool kTwoBit = R::kBits == 2;
    MonoHalftoneEngine& e = *k.engine;
    const Zone& zone = k.zones->zone[z];
    const int32_t origin = e.zones.zone[z].start;
    // Tables of the zone: (0, 0), (0, R), (R, R), (R, 0), (0, 0).
    const int ia = z == 2 || z == 3 ? k.region : 0;
    const int ib = z == 1 || z == 2 ? k.region : 0;
    const MonoLevelTable& ta = k.tables->tables[ia];
    const MonoLevelTable& tb = k.tables->tables[ib];
    uint64_t words = s.words;
    uint32_t r = s.r;
    const WordPosition* next = positions + s.a;
    size_t offset = s.offset, block = s.block;
    int32_t position = s.position, last = s.last;
    PassState p0 = s.pass[0], p1 = s.pass[1];
    MtState& generator = e.mt;
    int32_t* const e0 = k.errorRows[0];
    int32_t* const e1 = k.errorRows[1];
    const uint32_t* const rowWords = k.blockRow;
    uint8_t* const row0 = k.rows[0];
    uint8_t* const row1 = k.rows[1];
    const int32_t* thresholds = e.diffusionThresholds;
    const int16_t* matrix = e.matrix.entries;
    const int32_t sizeMask = e.matrix.width * e.matrix.height - 1;
    hk::PassLevels lv{};
    bool known = false;
    uint32_t lastUpper = 0, lastLower = 0;
    for (int32_t x = zone.start; x < zone.end; x += 2) {
        position = (position + 4) & sizeMask;
        const WordPosition& at = *next;
        next += 2;
        const uint32_t upper = rowWords[2 * block];
        const uint32_t lower = rowWords[2 * block + 1];
        // Neighbouring blocks often carry the same amounts: in a single-table
        // zone their pass inputs are worked out once (the passes replace
        // only the random word and the filled flags of them).
        if (!Single || !known || upper != lastUpper || lower != lastLower) {
            known = true;
            lastUpper = upper;
            lastLower = lower;
            int32_t level[4][3];
            const int32_t blend = Single || zone.width <= 0 ? 0 : ((x - origin) * 32) / zone.width;
            FetchLevels<kTwoBit ? 0 : 2, Single>(ta, tb, upper, lower, blend, level);
            if constexpr (kTwoBit) {
                hk::PassAmounts(lv.in[0], level, 1, thresholds);
                hk::PassAmounts(lv.in[1], level, 0, thresholds);
                lv.limits = hk::LimitsOf(level);
            } else {
                hk::PassAmounts(lv.in[0], level, 2, thresholds);
            }
        }
        if constexpr (kTwoBit) {
            uint64_t matrixBits;
            uint32_t matrixFilled;
            hk::MatrixDots(matrix + position, lv.limits, at, matrixBits, matrixFilled);
            const uint32_t filled = matrixFilled | hk::HeldPixels(words, at);
            words |= matrixBits;
            const uint32_t mediumWord = NextWordMono(r, generator);
            const uint32_t mediumDots = hk::RunPass<R, Pass::kMedium>(p0, mediumWord, e0, x, lv.in[0], filled);
            // The medium pass's dots count as filled for the small pass.
            const uint32_t smallWord = NextWordMono(r, generator);
            const uint32_t smallDots =
                hk::RunPass<R, Pass::kSmall>(p1, smallWord, e1, x, lv.in[1], filled | (mediumDots & at.present));
            hk::PlaceCode(words, mediumDots, at.medium);
            hk::PlaceCode(words, smallDots, at.small);
        } else {
            const uint32_t single = NextWordMono(r, generator);
            const uint32_t dots = hk::RunPass<R, Pass::kSingle>(p0, single, e0, x, lv.in[0], 0);
            hk::PlaceCode(words, dots, at.small);
        }
        ++block;
        last = x;
        if (at.wordEnd != 0) {
            hk::StoreWordLE(row1 + offset, hk::BottomWord(words));
            hk::StoreWordLE(row0 + offset, hk::TopWord(words));
            offset += 4;
            words = 0;
            next = positions;
        }
    }
    s.words = words;
    s.r = r;
    s.a = static_cast<int>(next - positions);
    s.offset = offset;
    s.block = block;
    s.position = position;
    s.last = last;
    s.pass[0] = p0;
    s.pass[1] = p1;
}

template <class R>
int RunMonoKernel(const MonoKernelCall& k, const uint32_t lead[2], int32_t firstPosition, int32_t matrixPosition)
{
    MonoHalftoneEngine& e = *k.engine;
    MonoWalk s{};
    s.words = hk::RowPair(lead[0], lead[1]);
    s.a = firstPosition;
    s.position = matrixPosition;
    s.pass[0].f = s.pass[1].f = R::kCountdown;
    s.r = MtNextRandomMono(e.mt);
    constexpr bool kTwoBit = R::kBits == 2;
    WordPosition positions[hk::kOneBitPositions];
    hk::BuildWordPositions(k.codeMasks[1], k.codeMasks[2], k.codeMasks[3],
                           kTwoBit ? hk::kTwoBitPositions : hk::kOneBitPositions, kTwoBit, firstPosition, positions);
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = k.zones->zone[z];
        if (zone.start >= zone.end) continue;
        if (zone.singleTable != 0)
            WalkZone<R, true>(s, k, positions, z);
        else
            WalkZone<R, false>(s, k, positions, z);
    }
    const int n = MonoTailBytes(e.band.pixelCount, e.band.bitOffset, R::kBits);
    if (n > 0 && s.a != 0) MonoWriteTail(k.rows, s.offset, n, hk::TopWord(s.words), hk::BottomWord(s.words));
    for (int p = 0; p < (kTwoBit ? 2 : 1); ++p) {
        k.errorRows[p][s.last] = s.pass[p].c0;
        k.errorRows[p][s.last + 1] = s.pass[p].c1;
    }
    return s.last;
}

template <class R>
int TwoBitEntry(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t lead[2],
                const MonoLevelSlot* tables, int region, int32_t, int32_t firstPosition, int32_t matrixPosition,
                const uint32_t* blockRow, uint8_t* const rows[2], int32_t* mediumRow, int32_t* smallRow,
                const uint32_t* m1, const uint32_t* m2, const uint32_t* m3)
{
    const MonoKernelCall k{engine, zones, tables, region, blockRow, rows, {mediumRow, smallRow}, {nullptr, m1, m2, m3}};
    return RunMonoKernel<R>(k, lead, firstPosition, matrixPosition);
}

}  // namespace

int MonoDiffuse2Bit1x1(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t lead[2],
                       const MonoLevelSlot* tables, int region, int32_t column, int32_t firstPosition,
                       int32_t matrixPosition, const uint32_t* blockRow, uint8_t* const rows[2], int32_t* mediumRow,
                       int32_t* smallRow, const uint32_t* m1, const uint32_t* m2, const uint32_t* m3)
{
    return TwoBitEntry<hk::Rules2Bit1x1<hk::kVariantMono2Bit1x1>>(engine, zones, lead, tables, region, column,
                                                                  firstPosition, matrixPosition, blockRow, rows,
                                                                  mediumRow, smallRow, m1, m2, m3);
}

int MonoDiffuse2Bit2x1(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t lead[2],
                       const MonoLevelSlot* tables, int region, int32_t column, int32_t firstPosition,
                       int32_t matrixPosition, const uint32_t* blockRow, uint8_t* const rows[2], int32_t* mediumRow,
                       int32_t* smallRow, const uint32_t* m1, const uint32_t* m2, const uint32_t* m3)
{
    return TwoBitEntry<hk::Rules2x1<hk::kVariantMono2Bit2x1>>(engine, zones, lead, tables, region, column,
                                                              firstPosition, matrixPosition, blockRow, rows, mediumRow,
                                                              smallRow, m1, m2, m3);
}

// The band rules of the band-screening engine's 4:1 kernel, unchanged.
int MonoDiffuse2Bit4x1(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t lead[2],
                       const MonoLevelSlot* tables, int region, int32_t column, int32_t firstPosition,
                       int32_t matrixPosition, const uint32_t* blockRow, uint8_t* const rows[2], int32_t* mediumRow,
                       int32_t* smallRow, const uint32_t* m1, const uint32_t* m2, const uint32_t* m3)
{
    return TwoBitEntry<hk::Rules2Bit4x1>(engine, zones, lead, tables, region, column, firstPosition, matrixPosition,
                                         blockRow, rows, mediumRow, smallRow, m1, m2, m3);
}

int MonoDiffuse1Bit2x1(MonoHalftoneEngine* engine, const ZoneLayout* zones, const uint32_t lead[2],
                       const MonoLevelSlot* tables, int region, int32_t, int32_t firstPosition, int32_t,
                       const uint32_t* blockRow, uint8_t* const rows[2], int32_t* errorRow, const uint32_t* dotMasks)
{
    const MonoKernelCall k{
        engine, zones, tables, region, blockRow, rows, {errorRow, nullptr}, {nullptr, dotMasks, dotMasks, dotMasks}};
    return RunMonoKernel<hk::Rules2x1<hk::kVariantMono1Bit2x1>>(k, lead, firstPosition, 0);
}
