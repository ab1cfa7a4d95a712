#pragma once
// The plain block-by-block walk of the hybrid kernels, kept unchanged in
// namespace hkref as the reference that test_kernel_reference.cpp runs the
// optimised kernels against.
// Band rules of the two-bit kernel whose vertical resolution is twice the
// horizontal one (the four-ink and eight-ink kernels behave alike).
//
// Bands of the block sum S:
//   0 empty | 1: 1-384 one dot | 2: 385-832 one dot, medium pass discounts
//   3: 833-1280 whole-block test, then per pixel without the filled test
//   4: 1281-2048 | 5: 2049-6528 and 11521-16319 | 6: 6529-11520
//   7: 16320 full block
// Plain spread of V: E[x-2] = C0, E[x-1] = C1 + V>>2, C0 = C2 + V>>1,
// C1 = 0, C2 = V>>3, KT = V>>3, KB = 0.
#include "tests/kernels/reference/kernel_rules.h"

namespace hkref {

struct Rules2Bit1x2 {
    static constexpr int kBits = 2;
    static constexpr int32_t kCountdown = 4;
    static constexpr bool kInitialDraw = true;

    static void PlainSpread(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        SettlePending(st, e, x, 0, v >> 2, v >> 1, 0, v >> 3);
        st.kt = v >> 3;
        st.kb = 0;
    }

    static void EmptySpread(PassState& st, int32_t* e, int32_t x, int32_t v) { PlainSpread(st, e, x, v); }

    template <Pass P>
    static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        const int32_t s = in.s;
        if (s <= 384) return Band1(st, e, x, in);
        if (s <= 832) return Band2<P>(st, e, x, in);
        if (s <= 1280) return Band3<P>(st, e, x, in);
        if (s <= 2048) return PerPixel<4>(st, e, x, in);
        if (s < kFullBlock) {
            if (s >= 6529 && s <= 11520) return PerPixel<6>(st, e, x, in);
            return PerPixel<5>(st, e, x, in);
        }
        // Band 7: the code at all four pixels.
        PlainSpread(st, e, x, e[x] + e[x + 1] + st.kt + st.kb);
        return kTL | kTR | kBL | kBR;
    }

    static uint32_t Band1(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = BlockValue(st, e, x, in.s);
        if (v <= in.t + JitterJ(in.r)) {
            PlainSpread(st, e, x, v);
            return 0;
        }
        const int c = PickC(in.r);
        v -= kFullDot;
        const int32_t s3 = v >> 3;
        const int32_t s4 = v >> 4;
        if (in.s <= 128 || c == 0) {
            e[x - 5] += s4;
            e[x - 3] += s4;
            e[x + 4] += s4;
            e[x + 6] += s4;
        } else {
            e[x - 3] += s3;
            e[x + 4] += s3;
        }
        SettlePending(st, e, x, 0, s3, s3, s3, s3);
        st.kt = s3;
        st.kb = s3;
        return 1u << c;
    }

    // Value of bands 2 and 3: the medium pass discounts a present dot.
    template <Pass P>
    static int32_t DiscountedValue(const PassState& st, const int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = BlockValue(st, e, x, in.s);
        if (P == Pass::kMedium && in.filled != 0) v -= kFullDot;
        return v;
    }

    template <Pass P>
    static uint32_t Band2(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = DiscountedValue<P>(st, e, x, in);
        if (v <= in.t + JitterJ(in.r)) {
            PlainSpread(st, e, x, v);
            return 0;
        }
        const int c = PickC(in.r);
        v -= kFullDot;
        const int32_t s2 = v >> 2;
        const int32_t s3 = v >> 3;
        if (c == 0) {
            e[x - 3] += s3;
            e[x + 4] += s3;
            SettlePending(st, e, x, 0, s3, s3, s3, s3);
            st.kt = s3;
            st.kb = s3;
        } else {
            SettlePending(st, e, x, 0, s2, s2 + s3, 0, s3);
            st.kt = s2;
            st.kb = 0;
        }
        return 1u << c;
    }

    template <Pass P>
    static uint32_t Band3(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        const int32_t v = DiscountedValue<P>(st, e, x, in);
        if (v <= in.t) {
            SettlePending(st, e, x, 0, v >> 2, v >> 2, v >> 3, v >> 3);
            st.kt = v >> 2;
            st.kb = 0;
            st.h <<= 4;
            return 0;
        }
        // Every pixel is decided on its threshold, present dots or not.
        const bool gate = (in.r & 6u) != 0;
        const int32_t q = RaiseQ(in.r);
        const uint32_t h = st.h;
        const int32_t tlThreshold = in.t + HistoryRaise(h, 0x111, gate, q) + ((in.r & 1u) ? 1920 : 0);
        const int32_t trThreshold = in.t + HistoryRaise(h, 0x222, gate, q) + ((in.r & 2u) ? 1920 : 0);
        const Decision tl = DecideOnThreshold(in.m[0] + e[x] + st.kt, tlThreshold);
        const int32_t eTL = tl.error;
        const Decision tr = DecideOnThreshold(in.m[1] + e[x + 1] + Shr<3, 2>(eTL), trThreshold);
        const int32_t eTR = tr.error;
        const Decision bl =
            DecideOnThreshold(in.m[2] + st.kb + Shr<3, 2>(eTL) + (eTR >> 2), in.t + HistoryRaise(h, 0x444, gate, q));
        const int32_t eBL = bl.error;
        const Decision br =
            DecideOnThreshold(in.m[3] + (eTL >> 2) + (eTR >> 2) + (eBL >> 2), in.t + HistoryRaise(h, 0x888, gate, q));
        const int32_t eBR = br.error;
        SettlePending(st, e, x, 0, eBL >> 2, (eBL >> 2) + (eBR >> 3), (eBL >> 2) + (eBR >> 2), eBR >> 2);
        st.kb = (eTR >> 2) + (eBR >> 2);
        st.kt = (eTR >> 2) + (eBR >> 3);
        const uint32_t flags = (tl.dot ? kTL : 0u) | (tr.dot ? kTR : 0u) | (bl.dot ? kBL : 0u) | (br.dot ? kBR : 0u);
        st.h = (st.h << 4) | flags;
        return flags;
    }

    // Bands 4 to 6: a pixel with a code of 2 or more counts as filled.
    static PixelResult Decide(const PassBlock& in, uint32_t pixel, int32_t value, int32_t threshold)
    {
        return DecideOrFilled(in.filled, pixel, value, threshold);
    }

    template <int Band>
    static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        // Band 4 and light band 5 look back three blocks, gated by (r AND 6)
        // and (r AND 12); the rest two blocks, ungated.
        const bool threeBlocks = Band == 4 || (Band == 5 && in.s <= 2688);
        const bool gate = Band == 4 ? (in.r & 6u) != 0 : threeBlocks ? (in.r & 12u) != 0 : true;
        const uint32_t wide = threeBlocks ? 0x111u : 0x11u;
        const int32_t q = RaiseQ(in.r);
        const uint32_t h = st.h;
        auto threshold = [&](int n) { return in.t + HistoryRaise(h, wide << n, gate, q); };

        const PixelResult tl = Decide(in, kTL, in.m[0] + e[x] + st.kt, threshold(0));
        const int32_t eTL = tl.error;
        int32_t trValue = in.m[1] + e[x + 1];
        int32_t blValue = in.m[2] + st.kb;
        if constexpr (Band == 6)
            trValue += Shr<3, 2>(eTL);
        else
            trValue += eTL >> 2;
        const PixelResult tr = Decide(in, kTR, trValue, threshold(1));
        const int32_t eTR = tr.error;
        if constexpr (Band == 6)
            blValue += Shr<3, 2>(eTL) + (eTR >> 2);
        else
            blValue += (eTL >> 1) + (eTR >> 3);
        const PixelResult bl = Decide(in, kBL, blValue, threshold(2));
        const int32_t eBL = bl.error;
        int32_t brValue = in.m[3] + (eTL >> 2);
        if constexpr (Band == 6)
            brValue += (eTR >> 2) + Shr<5, 2>(eBL);
        else
            brValue += (eTR >> 1) + (eBL >> 2);
        const PixelResult br = Decide(in, kBR, brValue, threshold(3));
        const int32_t eBR = br.error;

        if constexpr (Band == 4) {
            SettlePending(st, e, x, 0, eBL >> 2, Shr<3, 2>(eBL) + (eBR >> 3), (eBL >> 3) + (eBR >> 1), eBR >> 3);
            st.kb = (eTR >> 3) + (eBR >> 3);
            st.kt = (eTR >> 2) + (eBR >> 3);
        } else if constexpr (Band == 5) {
            // BR's error is split by its flag and by (r AND 3).
            int32_t u = eBR >> 1;
            int32_t v = eBR >> 3;
            int32_t w = 0;
            if (br.flag != 0) {
                if ((in.r & 3u) == 0) {
                    u = Shr<3, 2>(eBR);
                    v = eBR >> 3;
                } else {
                    u = eBR >> 2;
                    v = eBR >> 2;
                }
                w = eBR >> 3;
            }
            SettlePending(st, e, x, 0, eBL >> 2, Shr<3, 2>(eBL) + (eBR >> 2), (eBL >> 3) + u, eBR >> 3);
            st.kb = (eTR >> 3) + v;
            st.kt = (eTR >> 2) + w;
        } else {
            SettlePending(st, e, x, 0, Shr<2, -5>(eBL), Shr<5, 2>(eBL) + (eBR >> 3), Shr<2, -5>(eBL) + (eBR >> 2),
                          eBR >> 2);
            st.kb = (eTR >> 2) + (eBR >> 2);
            st.kt = (eTR >> 2) + (eBR >> 3);
        }
        st.h = (st.h << 4) | tl.flag | tr.flag | bl.flag | br.flag;
        return tl.dot | tr.dot | bl.dot | br.dot;
    }
};

}  // namespace hkref
