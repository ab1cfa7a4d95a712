#pragma once
// The plain block-by-block walk of the hybrid kernels, kept unchanged in
// namespace hkref as the reference that test_kernel_reference.cpp runs the
// optimised kernels against.
// Band rules of the two-bit kernel for equal resolutions. The four-ink and
// the eight-ink kernels differ in the start of the random word, the history
// masks and gate of band 3 and the spread of band 1 (EightInk).
//
// Bands of the block sum S (both passes, each on its own sum):
//   0 empty | 1: 1-384 one dot | 2: 385-768 one dot, present dots discounted
//   3: 769-1536 | 4: 1537-3392 | 5: 3393-16319 except 6 | 6: 6529-10240
//   7: 16320 full block
// Empty blocks, and bands 1, 2 and 7 without a spread of their own, use the
// quarter rule: g = value >> 2 to cell x - 1, cell x, cell x + 2 and KT.
#include "tests/kernels/reference/kernel_rules.h"

namespace hkref {

// Mono: the monochrome 1:1 kernel, the four-ink kernel with the
// monochrome raises in bands 3 to 6.
template <bool EightInk, bool Mono = false>
struct Rules2Bit1x1 {
    static constexpr int kBits = 2;
    static constexpr int32_t kCountdown = 5;
    static constexpr bool kInitialDraw = !EightInk;

    // E[x-2] = C0, E[x-1] = C1 + g, C0 = g + C2, C2 = g, C1 = 0, KB = 0, KT = g.
    static void QuarterRule(PassState& st, int32_t* e, int32_t x, int32_t g)
    {
        SettlePending(st, e, x, 0, g, g, 0, g);
        st.kb = 0;
        st.kt = g;
    }

    static void EmptySpread(PassState& st, int32_t* e, int32_t x, int32_t v) { QuarterRule(st, e, x, v >> 2); }

    template <Pass P>
    static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        const int32_t s = in.s;
        if (s <= 384) return OneDot<P, 1>(st, e, x, in);
        if (s <= 768) return OneDot<P, 2>(st, e, x, in);
        if (s <= 1536) return PerPixel<3>(st, e, x, in);
        if (s <= 3392) return PerPixel<4>(st, e, x, in);
        if (s < kFullBlock) {
            if (s >= 6529 && s <= 10240) return PerPixel<6>(st, e, x, in);
            return PerPixel<5>(st, e, x, in);
        }
        return FullBlock(st, e, x, in);
    }

    // Bands 1 and 2: one dot at the picked pixel.
    template <Pass P, int Band>
    static uint32_t OneDot(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = BlockValue(st, e, x, in.s);
        if ((Band == 2 || P == Pass::kSmall) && in.filled != 0) v -= kFullDot;
        if (!(in.t + JitterJ(in.r) < v)) {
            QuarterRule(st, e, x, v >> 2);
            return 0;
        }
        const int c = PickC(in.r);
        const uint32_t pixel = 1u << c;
        const int32_t err = v - kFullDot;
        if constexpr (Band == 1)
            SpreadBand1(st, e, x, in.s, c, err);
        else
            SpreadBand2(st, e, x, in.s, c, err);
        return (in.filled & pixel) != 0 ? 0 : pixel;
    }

    static void SpreadBand1(PassState& st, int32_t* e, int32_t x, int32_t s, int c, int32_t err)
    {
        // Light blocks (and, in the four-ink kernel, pick 0 one range up)
        // spread the dot's error wider.
        const bool wide = EightInk ? s <= 128 : (s <= 128 || c == 0);
        const bool wider = EightInk ? s <= 64 : (s <= 64 || (s <= 128 && c == 0));
        if (wider) {
            e[x - 9] += err >> 5;
            e[x + 10] += err >> 5;
        }
        if (wide) {
            e[x - 7] += err >> 4;
            e[x + 8] += err >> 4;
        }
        e[x - 5] += err >> 4;
        e[x - 3] += err >> 3;
        e[x + 4] += err >> 4;
        e[x + 6] += err >> 4;
        const int32_t toNext = wider ? 0 : wide ? (err >> 4) : (err >> 3);
        SettlePending(st, e, x, 0, err >> 3, err >> 3, toNext, err >> 3);
        st.kt = err >> 3;
        st.kb = wide ? 0 : (err >> 4);
    }

    static void SpreadBand2(PassState& st, int32_t* e, int32_t x, int32_t s, int c, int32_t err)
    {
        const bool narrow = s <= 576 || c == 0;
        e[x - 3] += err >> 4;
        e[x + 4] += err >> 3;
        if (narrow) e[x + 6] += err >> 4;
        const int32_t toX = narrow ? (err >> 2) : Shr<4, 2>(err);
        SettlePending(st, e, x, 0, err >> 3, toX, 0, err >> 3);
        st.kt = err >> 2;
        st.kb = 0;
    }

    // The decision of step 5: a pixel with a code of 2 or more counts as
    // filled; any other takes a dot when its threshold is below its value.
    static PixelResult Decide(const PassBlock& in, uint32_t pixel, int32_t value, int32_t threshold)
    {
        return DecideOrFilled(in.filled, pixel, value, threshold);
    }

    // History masks of the per-pixel bands, TL TR BL BR, and whether the
    // raise is gated by (r AND 6).
    struct BandMasks {
        uint32_t mask[4];
        bool gated;
    };
    template <int Band>
    static constexpr BandMasks MasksOf()
    {
        if constexpr (Band == 3) {
            if constexpr (EightInk)
                return {{0x333, 0x222, 0x444, 0x888}, false};
            else
                return {{0x33333, 0x222, 0x444, 0x88888}, true};
        } else if constexpr (Band == 4) {
            return {{0x111, 0x222, 0x444, 0x888}, !EightInk};
        } else if constexpr (Band == 5) {
            return {{0x111, 0x22, 0x44, 0x88}, false};
        } else {
            return {{0x11, 0x22, 0x44, 0x88}, false};
        }
    }

    // Bands 3 to 6: each pixel decided in the order TL, TR, BL, BR.
    template <int Band>
    static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        constexpr BandMasks bm = MasksOf<Band>();
        const bool gate = !bm.gated || (in.r & 6u) != 0;
        const int32_t q = RaiseQ(in.r);
        auto threshold = [&](int n) {
            if constexpr (Mono) {
                const MonoRaise raise = Band <= 4 ? MonoRaiseThree(Band == 4, n) : MonoRaiseTwo(n);
                return in.t + (MonoRaised(raise, st.h, in.r) ? q : 0);
            } else {
                return in.t + HistoryRaise(st.h, bm.mask[n], gate, q);
            }
        };

        const PixelResult tl = Decide(in, kTL, in.m[0] + e[x] + st.kt, threshold(0));
        const int32_t e0 = tl.error;
        int32_t trValue = in.m[1] + e[x + 1];
        trValue += Band == 4 ? (e0 >> 1) : Shr<3, 2>(e0);
        const PixelResult tr = Decide(in, kTR, trValue, threshold(1));
        const int32_t e1 = tr.error;
        int32_t blValue = in.m[2] + st.kb + (e1 >> 2);
        blValue += Band >= 5 ? Shr<3, 2>(e0) : (e0 >> 2);
        const PixelResult bl = Decide(in, kBL, blValue, threshold(2));
        const int32_t e2 = bl.error;
        // Band 4 sends more of BL's error down to cell x - 1 when BL is set
        // and the split bit is on.
        const bool split = Band == 4 && bl.flag != 0 && (in.r & 2u) != 0;
        int32_t brValue = in.m[3];
        if constexpr (Band == 3)
            brValue += Shr<3, 2>(e0) + (e1 >> 3) + Shr<3, 2>(e2);
        else if constexpr (Band == 4)
            brValue += (e0 >> 3) + (e1 >> 3) + (split ? Shr<2, 3>(e2) : (e2 >> 1));
        else
            brValue += (e0 >> 2) + (e1 >> 2) + Shr<5, 2>(e2);
        const PixelResult br = Decide(in, kBR, brValue, threshold(3));
        const int32_t e3 = br.error;

        if constexpr (Band == 3) {
            e[x + 3] += e3 >> 3;
            SettlePending(st, e, x, e2 >> 3, e3 >> 3, (e2 >> 3) + (e3 >> 3), (e2 >> 2) + (e3 >> 3), Shr<3, 4>(e3));
            st.kb = (e1 >> 2) + Shr<3, 4>(e3);
            st.kt = Shr<2, 3>(e1) + (e2 >> 3) + (e3 >> 3);
        } else if constexpr (Band == 4) {
            const int32_t blDown = split ? Shr<2, 3>(e2) : (e2 >> 2);
            SettlePending(st, e, x, 0, (e0 >> 3) + blDown, (e2 >> 3) + (e3 >> 2), (e2 >> 3) + (e3 >> 3), e3 >> 3);
            st.kb = (e1 >> 2) + (e3 >> 2);
            st.kt = Shr<2, 3>(e1) + (e3 >> 2);
        } else {
            SettlePending(st, e, x, 0, Shr<2, -5>(e2), Shr<5, 2>(e2) + (e3 >> 3), Shr<2, -5>(e2) + (e3 >> 2), e3 >> 2);
            st.kb = (e1 >> 2) + (e3 >> 2);
            st.kt = (e1 >> 2) + (e3 >> 3);
        }
        st.h = tl.flag | tr.flag | bl.flag | br.flag | (st.h << 4);
        return tl.dot | tr.dot | bl.dot | br.dot;
    }

    // Band 7: every pixel without a code of 2 or more takes the pass's code.
    static uint32_t FullBlock(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        QuarterRule(st, e, x, (e[x] + e[x + 1] + st.kb + st.kt) >> 2);
        return (kTL | kTR | kBL | kBR) & ~in.filled;
    }
};

}  // namespace hkref
