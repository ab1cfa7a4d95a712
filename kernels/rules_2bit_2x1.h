#pragma once
// Band rules of the kernels whose horizontal resolution is twice the
// vertical one: the two-bit four-ink and eight-ink kernels, and the one-bit
// kernel, which runs the same bands in a single pass on the large-dot
// amounts (rules_1bit_2x1.h).
//
// Bands of the block sum S (two-bit; the one-bit band 1 ends at 575):
//   0 empty | 1: 1-576 one dot, spread by form | 2: 577-832 block test,
//   then per pixel on the threshold alone | 3: 833-2560 | 4: 2561-3072
//   5: 3073-6528 and 11521-16319 | 6: 6529-11520 | 7: 16320 full block
// Plain spread of X: E[x-2] = C0, E[x-1] = C1 + X>>2 + X>>3,
// C0 = C2 + X>>3, C2 = X>>3, C1 = 0, KB = 0, KT = X>>2 + X>>3.
#include "kernels/kernel_rules.h"

namespace hk {

// What tells the members of the family apart.
struct Variant2x1 {
    int bits;          // 2, or 1 for the one-bit kernels
    bool initialDraw;  // one draw before the first block
    int32_t band1End;  // last sum of band 1
    bool band2Jitter;  // band 2 compares with T + J instead of T
    bool pickOneDown;  // band 1: pick 0 takes the form of the next lower range
    // History masks and raise kinds of the per-pixel bands; band 3 switches
    // its masks at S = 1600 (light up to it, dark above).
    BandRaise band2, band3Light, band3Dark, band4, band5, band6;
};

inline constexpr Variant2x1 kVariant2Bit2x1Ink4{
    2,
    true,
    576,
    false,
    true,
    UniformRaise(0x11111, 0x22222, 0x44444, 0x88888, RaiseKind::kHistoryAndGate),
    UniformRaise(0x33333, 0x222, 0x444, 0x88888, RaiseKind::kHistoryAndGate),
    UniformRaise(0x333, 0x222, 0x444, 0x888, RaiseKind::kHistoryAndGate),
    UniformRaise(0x111, 0x222, 0x444, 0x888, RaiseKind::kHistoryAndGate),
    UniformRaise(0x111, 0x22, 0x44, 0x88, RaiseKind::kHistory),
    UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistory)};
// Eight inks: no gate, band 2 on T + J with the three-block masks, band 1
// by the sum alone.
inline constexpr Variant2x1 kVariant2Bit2x1Ink8{2,
                                                false,
                                                576,
                                                true,
                                                false,
                                                UniformRaise(0x333, 0x222, 0x444, 0x888, RaiseKind::kHistory),
                                                UniformRaise(0x33333, 0x222, 0x444, 0x88888, RaiseKind::kHistory),
                                                UniformRaise(0x333, 0x222, 0x444, 0x888, RaiseKind::kHistory),
                                                UniformRaise(0x111, 0x222, 0x444, 0x888, RaiseKind::kHistory),
                                                UniformRaise(0x111, 0x22, 0x44, 0x88, RaiseKind::kHistory),
                                                UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistory)};

// The monochrome 2:1 kernels (one-bit, and two-bit with band 1 up to 576)
// run these bands with their own raises: band 2 as the four-ink kernel;
// bands 3 and 4 with the three-block masks at any sum, every pixel raised
// also on a quiet word except band 3 TR and band 4 BL, which are gated;
// bands 5 and 6 one band with the two-block masks, raised also on a quiet
// word. Band 1 picks one form down with c = 0, band 2 compares with T.
inline constexpr BandRaise kMono2x1Band3{
    {0x111, 0x222, 0x444, 0x888},
    {RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryAndGate, RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryOrQuiet}};
inline constexpr Variant2x1 kVariantMono2Bit2x1{
    2,
    true,
    576,
    false,
    true,
    UniformRaise(0x11111, 0x22222, 0x44444, 0x88888, RaiseKind::kHistoryAndGate),
    kMono2x1Band3,
    kMono2x1Band3,
    {{0x111, 0x222, 0x444, 0x888},
     {RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryAndGate, RaiseKind::kHistoryOrQuiet}},
    UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistoryOrQuiet),
    UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistoryOrQuiet)};
inline constexpr Variant2x1 kVariantMono1Bit2x1 = [] {
    Variant2x1 v = kVariantMono2Bit2x1;
    v.bits = 1;
    v.band1End = 575;
    return v;
}();

template <const Variant2x1& V>
struct Rules2x1 {
    static constexpr int kBits = V.bits;
    static constexpr int32_t kCountdown = 7;
    static constexpr bool kInitialDraw = V.initialDraw;

    // Every band function is forced inline: the walk's flatten attribute
    // skips a call whose callee the compiler has not yet brought into SSA
    // form, and the ordinary inliner then may leave a large band out of line
    // as a cold call. An out-of-line band takes the pass state by address,
    // which keeps the carried values of both passes in memory across the
    // whole block loop.

    [[gnu::always_inline]] static void PlainSpread(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        SettlePending(st, e, x, 0, Shr<2, 3>(v), v >> 3, 0, v >> 3);
        st.kb = 0;
        st.kt = Shr<2, 3>(v);
    }

    static void EmptySpread(PassState& st, int32_t* e, int32_t x, int32_t v) { PlainSpread(st, e, x, v); }

    // Block takes the empty block too: its test comes after that of the
    // bands above 3072, which skip it.
    static constexpr bool kBlockTakesEmpty = true;

    template <Pass P>
    [[gnu::always_inline]] static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        uint32_t dots;
        const int32_t s = in.s;
        // The bands above 3072 come first: flat mid-tones, the most common
        // blocks, then reach bands 5 and 6 in two tests. Every band but the
        // empty one restarts the countdown. Band 1 ends below 832 in every
        // variant, so the test of band 3 can come before those of 2 and 1.
        static_assert(V.band1End < 832);
        if (s > 3072) {
            st.f = kCountdown;
            if (s >= 6529 && s <= 11520)
                dots = PerPixel<6>(st, e, x, in);
            else if (s < kFullBlock)
                dots = PerPixel<5>(st, e, x, in);
            else
                dots = FillBlock<Rules2x1>(st, e, x);  // band 7
        } else {
            if (s <= 0) {
                EmptyPass<Rules2x1>(st, e, x);
                return 0;
            }
            st.f = kCountdown;
            if (s > 2560)
                dots = PerPixel<4>(st, e, x, in);
            else if (s > 832)
                dots = PerPixel<3>(st, e, x, in);
            else if (s > V.band1End)
                dots = Band2(st, e, x, in);
            else
                dots = Band1<P>(st, e, x, in);
        }
        // A small dot never goes onto a pixel that holds a medium or large one.
        if constexpr (P == Pass::kSmall) dots &= ~in.filled;
        return dots;
    }

    // Band 1: one dot at the picked pixel, its error spread by form.
    template <Pass P>
    [[gnu::always_inline]] static uint32_t Band1(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = BlockValue(st, e, x, in.s);
        if (P == Pass::kSmall && in.filled != 0) v -= kFullDot;
        if (v <= in.t + JitterJ(in.r)) {
            PlainSpread(st, e, x, v);
            return 0;
        }
        const int c = PickC(in.r);
        const int32_t d = v - kFullDot;
        int form = in.s <= 64 ? 1 : in.s <= 128 ? 2 : in.s <= 320 ? 3 : 4;
        if (V.pickOneDown && c == 0 && form > 1) --form;
        SpreadForm(st, e, x, form, d);
        return 1u << c;
    }

    [[gnu::always_inline]] static void SpreadForm(PassState& st, int32_t* e, int32_t x, int form, int32_t d)
    {
        const int32_t q = d >> 4;
        const int32_t h = d >> 3;
        const int32_t g = d >> 1;
        switch (form) {
        case 1:
        case 2:
            for (int c = 3; c <= 11; c += 2) e[x - c] += q;
            for (int c = 4; c <= 12; c += 2) e[x + c] += q;
            if (form == 1) {
                e[x + 14] += q;
                e[x + 16] += q;
                SettlePending(st, e, x, 0, q, q, 0, q);
                st.kb = 0;
            } else {
                SettlePending(st, e, x, 0, q, q, q, q);
                st.kb = q;
            }
            st.kt = q;
            break;
        case 3:
            e[x - 7] += q;
            e[x - 3] += q;
            e[x + 6] += q;
            e[x + 8] += q;
            e[x - 5] += h;
            e[x + 4] += h;
            SettlePending(st, e, x, 0, h, q, q, q);
            st.kb = q;
            st.kt = h;
            break;
        default:
            e[x - 5] += q;
            e[x - 3] += h;
            e[x + 4] += g;
            SettlePending(st, e, x, 0, h, h, 0, 0);
            st.kb = 0;
            st.kt = q;
            break;
        }
    }

    // Band 2: the whole block against the threshold, then each pixel on its
    // threshold alone (a pixel that already holds a dot is tested as well).
    [[gnu::always_inline]] static uint32_t Band2(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = BlockValue(st, e, x, in.s);
        if (in.filled != 0) v -= kFullDot;
        const int32_t base = in.t + (V.band2Jitter ? JitterJ(in.r) : 0);
        if (v <= base) {
            PlainSpread(st, e, x, v);
            return 0;
        }
        return PerPixel<2>(st, e, x, in);
    }

    // The band's masks and kinds; band 3's masks switch at S = 1600, its
    // kinds do not.
    template <int Band>
    static constexpr const BandRaise& RaiseOf()
    {
        if constexpr (Band == 2)
            return V.band2;
        else if constexpr (Band == 3)
            return V.band3Light;
        else if constexpr (Band == 4)
            return V.band4;
        else if constexpr (Band == 5)
            return V.band5;
        else
            return V.band6;
    }
    static_assert(V.band3Light.kind[0] == V.band3Dark.kind[0] && V.band3Light.kind[1] == V.band3Dark.kind[1] &&
                  V.band3Light.kind[2] == V.band3Dark.kind[2] && V.band3Light.kind[3] == V.band3Dark.kind[3]);

    template <int Band>
    static constexpr uint32_t MaskOf(int n, int32_t s)
    {
        if constexpr (Band == 3)
            return s <= 1600 ? V.band3Light.mask[n] : V.band3Dark.mask[n];
        else
            return RaiseOf<Band>().mask[n];
    }
    template <int Band>
    static constexpr RaiseKind KindOf(int n)
    {
        return RaiseOf<Band>().kind[n];
    }

    // Bands 3 to 6 count a pixel with a code of 2 or more as filled; band 2
    // tests every pixel on its threshold.
    template <int Band>
    [[gnu::always_inline]] static int32_t Decide(uint32_t& flags, const PassBlock& in, uint32_t pixel, int32_t value,
                                                 int32_t threshold)
    {
        return DecideAddFlag(flags, Band == 2 ? 0u : in.filled, pixel, value, threshold);
    }

    template <int Band>
    [[gnu::always_inline]] static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        const int32_t base = in.t + (Band == 2 && V.band2Jitter ? JitterJ(in.r) : 0);
        // The raised threshold is one sum a block; each pixel only picks.
        const int32_t raised = RaisedThreshold(base, in.r);
        const RaiseHistories h(st.h, in.r);
        auto threshold = [&](int n) { return (h.Of(KindOf<Band>(n)) & MaskOf<Band>(n, in.s)) != 0 ? raised : base; };

        // The flags are summed as the pixels are decided, so that one sum
        // is live across the block instead of four outcomes.
        uint32_t flags = 0;
        const int32_t eTL = Decide<Band>(flags, in, kTL, in.m[0] + e[x] + st.kt, threshold(0));
        const int32_t trIn = Band == 4 ? (eTL >> 1) : Shr<2, 3>(eTL);
        const int32_t eTR = Decide<Band>(flags, in, kTR, in.m[1] + e[x + 1] + trIn, threshold(1));
        const int32_t blIn = Band >= 5 ? Shr<2, 3>(eTL) + (eTR >> 2) : (eTL >> 2) + (eTR >> 2);
        const int32_t eBL = Decide<Band>(flags, in, kBL, in.m[2] + st.kb + blIn, threshold(2));
        // Band 4 splits BL's error by its flag and (r AND 2). Bit 1 of the
        // word, moved up one, lines up with BL's flag, so one AND tests both:
        // as two tests the compiler would jump on the flag.
        const bool even = Band == 4 && (flags & (in.r << 1) & kBL) != 0;
        const int32_t s1 = even ? Shr<2, 3>(eBL) : (eBL >> 1);
        const int32_t s2 = even ? Shr<2, 3>(eBL) : (eBL >> 2);
        int32_t brIn;
        if constexpr (Band == 2)
            brIn = Shr<2, 3>(eTL) + Shr<3, 4>(eTR) + Shr<2, 3>(eBL);
        else if constexpr (Band == 3)
            brIn = Shr<2, 3>(eTL) + (eTR >> 3) + Shr<2, 3>(eBL);
        else if constexpr (Band == 4)
            brIn = (eTL >> 3) + (eTR >> 3) + s1;
        else
            brIn = (eTL >> 2) + (eTR >> 2) + Shr<2, 5>(eBL);
        const int32_t eBR = Decide<Band>(flags, in, kBR, in.m[3] + brIn, threshold(3));

        if constexpr (Band == 2) {
            e[x - 4] += eBL >> 3;
            e[x + 3] += eBR >> 3;
            SettlePending(st, e, x, eBL >> 3, eBR >> 3, eBR >> 3, (eBL >> 2) + (eBR >> 3), eBR >> 3);
            st.kb = Shr<3, 4>(eTR) + (eBR >> 2);
            st.kt = Shr<2, 3>(eTR) + (eBL >> 3) + (eBR >> 3);
        } else if constexpr (Band == 3) {
            e[x + 3] += eBR >> 3;
            SettlePending(st, e, x, eBL >> 3, eBR >> 3, (eBL >> 3) + (eBR >> 3), (eBL >> 2) + (eBR >> 3),
                          Shr<3, 4>(eBR));
            st.kb = (eTR >> 2) + Shr<3, 4>(eBR);
            st.kt = Shr<2, 3>(eTR) + (eBL >> 3) + (eBR >> 3);
        } else if constexpr (Band == 4) {
            SettlePending(st, e, x, 0, (eTL >> 3) + s2, (eBL >> 3) + (eBR >> 2), (eBL >> 3) + (eBR >> 3), eBR >> 3);
            st.kb = (eTR >> 2) + (eBR >> 2);
            st.kt = Shr<2, 3>(eTR) + (eBR >> 2);
        } else {
            SettlePending(st, e, x, 0, Shr<2, -5>(eBL), Shr<2, 5>(eBL) + (eBR >> 3), Shr<2, -5>(eBL) + (eBR >> 2),
                          eBR >> 2);
            st.kb = (eTR >> 2) + (eBR >> 2);
            st.kt = (eTR >> 2) + (eBR >> 3);
        }
        st.h = flags | (st.h << 4);
        // The new dots are the set pixels less those Decide counts as filled.
        return flags & ~(Band == 2 ? 0u : in.filled);
    }
};

}  // namespace hk
