#pragma once
// The plain block-by-block walk of the hybrid kernels, kept unchanged in
// namespace hkref as the reference that test_kernel_reference.cpp runs the
// optimised kernels against.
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
#include "tests/kernels/reference/kernel_rules.h"

namespace hkref {

// What tells the members of the family apart.
struct Variant2x1 {
    int bits;          // 2, or 1 for the one-bit kernel
    bool initialDraw;  // one draw before the first block
    int32_t band1End;  // last sum of band 1
    bool gated;        // (r AND 6) gates the raise in bands 2 to 4
    bool band2Jitter;  // band 2 compares with T + J instead of T
    bool pickOneDown;  // band 1: pick 0 takes the form of the next lower range
    uint32_t band2Masks[4];
    // The monochrome raises in bands 3 to 6 (band 2 as the four-ink kernel).
    bool mono = false;
};

inline constexpr Variant2x1 kVariant2Bit2x1Ink4{2, true, 576, true, false, true, {0x11111, 0x22222, 0x44444, 0x88888}};
inline constexpr Variant2x1 kVariant2Bit2x1Ink8{2, false, 576, false, true, false, {0x333, 0x222, 0x444, 0x888}};
inline constexpr Variant2x1 kVariantMono2Bit2x1{2,   true, 576, true, false, true, {0x11111, 0x22222, 0x44444, 0x88888},
                                                true};
inline constexpr Variant2x1 kVariantMono1Bit2x1{1,   true, 575, true, false, true, {0x11111, 0x22222, 0x44444, 0x88888},
                                                true};

template <const Variant2x1& V>
struct Rules2x1 {
    static constexpr int kBits = V.bits;
    static constexpr int32_t kCountdown = 7;
    static constexpr bool kInitialDraw = V.initialDraw;

    static void PlainSpread(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        SettlePending(st, e, x, 0, Shr<2, 3>(v), v >> 3, 0, v >> 3);
        st.kb = 0;
        st.kt = Shr<2, 3>(v);
    }

    static void EmptySpread(PassState& st, int32_t* e, int32_t x, int32_t v) { PlainSpread(st, e, x, v); }

    template <Pass P>
    static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        uint32_t dots;
        const int32_t s = in.s;
        if (s <= V.band1End)
            dots = Band1<P>(st, e, x, in);
        else if (s <= 832)
            dots = Band2(st, e, x, in);
        else if (s <= 2560)
            dots = PerPixel<3>(st, e, x, in);
        else if (s <= 3072)
            dots = PerPixel<4>(st, e, x, in);
        else if (s < kFullBlock)
            dots = (s >= 6529 && s <= 11520) ? PerPixel<6>(st, e, x, in) : PerPixel<5>(st, e, x, in);
        else
            dots = FullBlock(st, e, x);
        // A small dot never goes onto a pixel that holds a medium or large one.
        if constexpr (P == Pass::kSmall) dots &= ~in.filled;
        return dots;
    }

    // Band 1: one dot at the picked pixel, its error spread by form.
    template <Pass P>
    static uint32_t Band1(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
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

    static void SpreadForm(PassState& st, int32_t* e, int32_t x, int form, int32_t d)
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
    static uint32_t Band2(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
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

    template <int Band>
    static constexpr uint32_t MaskOf(int n, int32_t s)
    {
        if constexpr (Band == 2) {
            return V.band2Masks[n];
        } else if constexpr (Band == 3) {
            constexpr uint32_t light[4] = {0x33333, 0x222, 0x444, 0x88888};
            constexpr uint32_t dark[4] = {0x333, 0x222, 0x444, 0x888};
            return s <= 1600 ? light[n] : dark[n];
        } else if constexpr (Band == 4) {
            return 0x111u << n;
        } else if constexpr (Band == 5) {
            return n == 0 ? 0x111u : 0x11u << n;
        } else {
            return 0x11u << n;
        }
    }

    // Bands 3 to 6 count a pixel with a code of 2 or more as filled; band 2
    // tests every pixel on its threshold.
    template <int Band>
    static PixelResult Decide(const PassBlock& in, uint32_t pixel, int32_t value, int32_t threshold)
    {
        return DecideOrFilled(Band == 2 ? 0u : in.filled, pixel, value, threshold);
    }

    template <int Band>
    static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        const bool gate = !(V.gated && Band <= 4) || (in.r & 6u) != 0;
        const int32_t q = RaiseQ(in.r);
        const int32_t base = in.t + (Band == 2 && V.band2Jitter ? JitterJ(in.r) : 0);
        const uint32_t h = st.h;
        auto threshold = [&](int n) {
            if constexpr (V.mono && Band >= 3) {
                const MonoRaise raise = Band <= 4 ? MonoRaiseThree(Band == 4, n) : MonoRaiseTwo(n);
                return base + (MonoRaised(raise, h, in.r) ? q : 0);
            } else {
                return base + HistoryRaise(h, MaskOf<Band>(n, in.s), gate, q);
            }
        };

        const PixelResult tl = Decide<Band>(in, kTL, in.m[0] + e[x] + st.kt, threshold(0));
        const int32_t eTL = tl.error;
        const int32_t trIn = Band == 4 ? (eTL >> 1) : Shr<2, 3>(eTL);
        const PixelResult tr = Decide<Band>(in, kTR, in.m[1] + e[x + 1] + trIn, threshold(1));
        const int32_t eTR = tr.error;
        const int32_t blIn = Band >= 5 ? Shr<2, 3>(eTL) + (eTR >> 2) : (eTL >> 2) + (eTR >> 2);
        const PixelResult bl = Decide<Band>(in, kBL, in.m[2] + st.kb + blIn, threshold(2));
        const int32_t eBL = bl.error;
        // Band 4 splits BL's error by its flag and (r AND 2).
        const bool even = Band == 4 && bl.flag != 0 && (in.r & 2u) != 0;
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
        const PixelResult br = Decide<Band>(in, kBR, in.m[3] + brIn, threshold(3));
        const int32_t eBR = br.error;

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
        st.h = tl.flag | tr.flag | bl.flag | br.flag | (st.h << 4);
        return tl.dot | tr.dot | bl.dot | br.dot;
    }

    // Band 7: the dot at every pixel; the amounts and the dots cancel.
    static uint32_t FullBlock(PassState& st, int32_t* e, int32_t x)
    {
        PlainSpread(st, e, x, e[x] + e[x + 1] + st.kt + st.kb);
        return kTL | kTR | kBL | kBR;
    }
};

}  // namespace hkref
