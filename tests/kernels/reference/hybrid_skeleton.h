#pragma once
// The plain block-by-block walk of the hybrid kernels, kept unchanged in
// namespace hkref as the reference that test_kernel_reference.cpp runs the
// optimised kernels against.
// The one walk that every hybrid kernel runs over a band call's span: zones
// and their table blends, per block the level fetch, the matrix dots, and per
// pass the random word, the block sum and the rule set's decisions and error
// split (or the empty block), then packing, the tail and the pending cells.
//
// A rule set R supplies the kernel's own parts:
//   kBits           2 (two passes, matrix dots) or 1 (one pass on t3)
//   kCountdown      the empty-block countdown of each pass
//   kInitialDraw    whether a call starts with one draw
//   Block<Pass>     decisions and error split of a block with a non-zero sum;
//                   answers the flags of the pixels that take the pass's code
//   EmptySpread     what an empty block does with its incoming value while the
//                   countdown runs
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "screening/band_context.h"
#include "tests/kernels/reference/kernel_rules.h"

namespace hkref {

// Everything a call reads, fixed for the call.
struct KernelCall {
    const HalftoneContext* context;
    MtState* generator;
    const ZoneLayout* zones;
    const InkDotSlot* slot;
    int region;
    const uint32_t* blockWords;
    const uint32_t* detailMap;
    uint8_t* const* rows;
    int32_t* errorRows[2];  // medium and small pass (one-bit: the only row first)
    const uint32_t* blockMasks;
    const uint32_t* codeMasks[4];  // index = dot code; one-bit dots use [1]
};

// What changes from block to block. Kept by value in the walk so that the
// byte stores of the output cannot alias it.
struct WalkState {
    uint32_t w0, w1;
    int a;
    std::size_t offset, block, detailWord;
    int detailBit;
    int32_t position;
    uint32_t r;
    PassState pass[2];
};

inline void StoreWordLE(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

// Amounts above a full dot (or below none) would index past the 256
// diffusion thresholds and give sums outside every band; valid tables never
// hold them, so the clamp changes no valid result.
inline int32_t ClampAmount(int32_t v) { return std::clamp(v, int32_t{0}, kFullDot); }

// The level triple (amounts First..2) of ink value v, blended by k / 32.
template <int First, bool Single>
inline void FetchLevel(const DotLevelTable& a, const DotLevelTable& b, uint32_t v, int32_t k, int32_t out[3])
{
    const int32_t* ta = a.level[2 * v];
    const int32_t* tb = b.level[2 * v];
    for (int n = First; n < 3; ++n) {
        if constexpr (Single)
            out[n] = ClampAmount(ta[n]);
        else
            out[n] = (ClampAmount(ta[n]) * (32 - k) + ClampAmount(tb[n]) * k) / 32;
    }
}

// Flags of the pixels that hold a code of 2 or more.
inline uint32_t FilledPixels(uint32_t w0, uint32_t w1, const uint32_t* m2, int i)
{
    return ((w0 & m2[i]) != 0 ? kTL : 0u) | ((w0 & m2[i + 1]) != 0 ? kTR : 0u) | ((w1 & m2[i]) != 0 ? kBL : 0u) |
           ((w1 & m2[i + 1]) != 0 ? kBR : 0u);
}

inline void PlaceCode(uint32_t& w0, uint32_t& w1, uint32_t pixels, const uint32_t* code, int i)
{
    auto pick = [pixels](uint32_t flag, uint32_t mask) { return (pixels & flag) != 0 ? mask : 0u; };
    w0 |= pick(kTL, code[i]) | pick(kTR, code[i + 1]);
    w1 |= pick(kBL, code[i]) | pick(kBR, code[i + 1]);
}

// Step 7 of a pass: the empty block.
template <class R>
inline void EmptyBlock(PassState& st, int32_t* e, int32_t x)
{
    if (st.f > 0) {
        --st.f;
        R::EmptySpread(st, e, x, e[x] + e[x + 1] + st.kt + st.kb);
    } else {
        ForgetErrors(st, e, x);
    }
}

// Steps 3 to 8 of one pass of a block that is not a flat block of level 0.
template <class R, Pass P>
inline void RunPass(WalkState& s, const KernelCall& k, int32_t x, int i, const int32_t (&level)[4][3])
{
    constexpr int idx = P == Pass::kMedium ? 0 : P == Pass::kSmall ? 1 : 0;
    constexpr int amount = P == Pass::kMedium ? 1 : P == Pass::kSmall ? 0 : 2;
    constexpr int code = P == Pass::kMedium ? 2 : 1;
    PassState& st = s.pass[idx];
    int32_t* e = k.errorRows[idx];
    s.r >>= 4;
    if (s.r == 0) s.r = MtNextRandom(*k.generator);
    PassBlock in;
    in.s = 0;
    for (int n = 0; n < 4; ++n) {
        in.m[n] = level[n][amount];
        in.s += in.m[n];
    }
    if (in.s == 0) {
        EmptyBlock<R>(st, e, x);
        return;
    }
    st.f = R::kCountdown;
    in.t = k.context->diffusionThresholds[in.s >> 6];
    in.r = s.r;
    if constexpr (R::kBits == 2)
        in.filled = FilledPixels(s.w0, s.w1, k.codeMasks[2], i);
    else
        in.filled = 0;
    const uint32_t dots = R::template Block<P>(st, e, x, in);
    PlaceCode(s.w0, s.w1, dots, k.codeMasks[code], i);
}

// One zone of the walk. Everything the block loop calls is inlined into it,
// so that the walk state stays in registers across the passes.
template <class R, bool Single>
[[gnu::flatten]] inline WalkState WalkZone(WalkState s, const KernelCall& call, const Zone& zone, int32_t layoutStart,
                                           const DotLevelTable& ta, const DotLevelTable& tb)
{
    // A local copy: the error-row stores cannot alias it, so its pointers
    // need not be reloaded after every store.
    const KernelCall k = call;
    constexpr int first = R::kBits == 2 ? 0 : 2;
    const int16_t* matrix = k.context->matrix.entries;
    const int32_t sizeMask = k.context->matrix.width * k.context->matrix.height - 1;
    const uint32_t* m1 = k.codeMasks[1];
    const uint32_t* m3 = k.codeMasks[3];
    for (int32_t x = zone.start; x < zone.end; x += 2) {
        // Step 1: level fetch.
        s.position = (s.position + 4) & sizeMask;
        const int i = s.a;
        s.a += 2;
        const uint32_t word = k.blockWords[s.block];
        const bool detailed = (k.detailMap[s.detailWord] & k.blockMasks[s.detailBit]) != 0;
        if (!detailed && (word & 0x7FFFFFFFu) == 0) {
            for (int p = 0; p < (R::kBits == 2 ? 2 : 1); ++p) EmptyBlock<R>(s.pass[p], k.errorRows[p], x);
        } else {
            int32_t blend = 0;
            if constexpr (!Single) blend = zone.width > 0 ? ((x - layoutStart) * 32) / zone.width : 0;
            int32_t level[4][3];
            if (detailed) {
                FetchLevel<first, Single>(ta, tb, word >> 24, blend, level[0]);
                FetchLevel<first, Single>(ta, tb, (word >> 16) & 0xFFu, blend, level[1]);
                FetchLevel<first, Single>(ta, tb, (word >> 8) & 0xFFu, blend, level[2]);
                FetchLevel<first, Single>(ta, tb, word & 0xFFu, blend, level[3]);
            } else {
                // A flat word carries its one ink value in its low byte.
                FetchLevel<first, Single>(ta, tb, word & 0xFFu, blend, level[0]);
                for (int n = 1; n < 4; ++n)
                    for (int c = first; c < 3; ++c) level[n][c] = level[0][c];
            }
            if constexpr (R::kBits == 2) {
                // Step 2: matrix dots, entries in the order TL, BL, TR, BR.
                const int16_t* me = matrix + s.position;
                // Masks, not branches: the entries are as good as random.
                s.w0 |= (m3[i] & MaskIfU(me[0] < level[0][2])) | (m3[i + 1] & MaskIfU(me[2] < level[1][2]));
                s.w1 |= (m3[i] & MaskIfU(me[1] < level[2][2])) | (m3[i + 1] & MaskIfU(me[3] < level[3][2]));
                RunPass<R, Pass::kMedium>(s, k, x, i, level);
                RunPass<R, Pass::kSmall>(s, k, x, i, level);
            } else {
                RunPass<R, Pass::kSingle>(s, k, x, i, level);
            }
        }
        // Step 9: packing.
        ++s.block;
        // The 33 masks end a word at the first empty one, or after all 33.
        if (++s.detailBit > 32 || k.blockMasks[s.detailBit] == 0) {
            ++s.detailWord;
            s.detailBit = 0;
        }
        if (m1[i + 3] == 0) {
            StoreWordLE(k.rows[1] + s.offset, s.w1);
            StoreWordLE(k.rows[0] + s.offset, s.w0);
            s.offset += 4;
            s.w0 = s.w1 = 0;
            s.a = 0;
        }
    }
    return s;
}

// Level tables of zone z: (edge, edge), (edge, R), (R, R), (R, edge), (edge, edge).
constexpr int kZoneTableA[5] = {0, 0, -1, -1, 0};
constexpr int kZoneTableB[5] = {0, -1, -1, 0, 0};
inline int ZoneTable(int code, int region) { return code < 0 ? region : code; }

// The whole call. Answers the largest end of the clipped zones.
template <class R>
int RunKernel(const KernelCall& k, const uint32_t lead[2], int firstPosition, int matrixPosition)
{
    WalkState s{};
    s.w0 = lead[0];
    s.w1 = lead[1];
    s.a = firstPosition;
    s.position = matrixPosition;
    s.pass[0].f = s.pass[1].f = R::kCountdown;
    if constexpr (R::kInitialDraw) s.r = MtNextRandom(*k.generator);
    int32_t result = 0;
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = k.zones->zone[z];
        result = std::max(result, zone.end);
        if (zone.start >= zone.end) continue;
        const DotLevelTable& ta = k.slot->tables[ZoneTable(kZoneTableA[z], k.region)];
        const DotLevelTable& tb = k.slot->tables[ZoneTable(kZoneTableB[z], k.region)];
        const int32_t layoutStart = k.context->zones.zone[z].start;
        if (zone.singleTable != 0)
            s = WalkZone<R, true>(s, k, zone, layoutStart, ta, tb);
        else
            s = WalkZone<R, false>(s, k, zone, layoutStart, ta, tb);
    }
    // Step 10: the tail of a span that ends inside an output word.
    const int perWord = R::kBits == 2 ? 16 : 32;
    const int perByte = 8 / R::kBits;
    const int n = (((k.context->band.width + k.context->band.pixelPhase) % perWord) + perByte - 1) / perByte;
    if (n > 0 && s.a != 0) {
        for (int b = 0; b < n && b < 4; ++b) {
            k.rows[1][s.offset + b] = static_cast<uint8_t>(s.w1 >> (8 * b));
            k.rows[0][s.offset + b] = static_cast<uint8_t>(s.w0 >> (8 * b));
        }
    }
    // Step 11: the pending cells of each pass.
    for (int p = 0; p < (R::kBits == 2 ? 2 : 1); ++p) {
        k.errorRows[p][result - 2] = s.pass[p].c0;
        k.errorRows[p][result - 1] = s.pass[p].c1;
    }
    return result;
}

// The argument lists of the entry points, mapped onto one call record.
template <class R>
int RunTwoBitKernel(HalftoneContext* context, const ZoneLayout* zones, const uint32_t lead[2], const InkDotSlot* slot,
                    int region, int firstPosition, int matrixPosition, const uint32_t* blockWords,
                    const uint32_t* detailMap, uint8_t* const rows[2], int32_t* mediumRow, int32_t* smallRow,
                    const uint32_t* blockMasks, const uint32_t* m1, const uint32_t* m2, const uint32_t* m3)
{
    const KernelCall k{
        context,    &context->generator,  zones, slot, region, blockWords, detailMap, rows, {mediumRow, smallRow},
        blockMasks, {nullptr, m1, m2, m3}};
    return RunKernel<R>(k, lead, firstPosition, matrixPosition);
}

template <class R>
int RunOneBitKernel(HalftoneContext* context, const ZoneLayout* zones, const uint32_t lead[2], const InkDotSlot* slot,
                    int region, int firstPosition, const uint32_t* blockWords, const uint32_t* detailMap,
                    uint8_t* const rows[2], int32_t* errorRow, const uint32_t* blockMasks, const uint32_t* dotMasks)
{
    const KernelCall k{context,
                       &context->generator,
                       zones,
                       slot,
                       region,
                       blockWords,
                       detailMap,
                       rows,
                       {errorRow, nullptr},
                       blockMasks,
                       {nullptr, dotMasks, dotMasks, dotMasks}};
    return RunKernel<R>(k, lead, firstPosition, 0);
}

}  // namespace hkref
