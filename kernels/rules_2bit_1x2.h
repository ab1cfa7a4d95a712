#pragma once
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
#include "kernels/kernel_rules.h"

namespace hk {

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

    // Block takes the empty block too: its test comes after that of the
    // bands above 2688, which skip it.
    static constexpr bool kBlockTakesEmpty = true;

    template <Pass P>
    [[gnu::always_inline]] static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        // The bands above 2688 come first: flat mid-tones, the most common
        // blocks, then reach band 6 in two tests and band 5 in three. Every
        // band but the empty one restarts the countdown.
        const int32_t s = in.s;
        if (s > 2688) {
            st.f = kCountdown;
            if (s >= 6529 && s <= 11520) return PerPixel<6>(st, e, x, in);
            if (s < kFullBlock) return PerPixel<5>(st, e, x, in);
            // Band 7: the code at all four pixels.
            return FillBlock<Rules2Bit1x2>(st, e, x);
        }
        if (s <= 0) {
            EmptyPass<Rules2Bit1x2>(st, e, x);
            return 0;
        }
        st.f = kCountdown;
        // Light band 5 (up to 2688) looks back further: its own code.
        if (s > 2048) return PerPixel<5, true>(st, e, x, in);
        if (s > 1280) return PerPixel<4>(st, e, x, in);
        if (s > 832) return Band3<P>(st, e, x, in);
        if (s > 384) return Band2<P>(st, e, x, in);
        return Band1(st, e, x, in);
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
    [[gnu::always_inline]] static int32_t Decide(uint32_t& flags, const PassBlock& in, uint32_t pixel, int32_t value,
                                                 int32_t threshold)
    {
        return DecideAddFlag(flags, in.filled, pixel, value, threshold);
    }

    template <int Band, bool Light = false>
    static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        // Band 4 and light band 5 look back three blocks, gated by (r AND 6)
        // and (r AND 12); the rest two blocks, ungated.
        const bool threeBlocks = Band == 4 || (Band == 5 && Light);
        const bool gate = Band == 4 ? (in.r & 6u) != 0 : threeBlocks ? (in.r & 12u) != 0 : true;
        const uint32_t wide = threeBlocks ? 0x111u : 0x11u;
        // The raised threshold is one sum a block; each pixel only picks.
        const int32_t t = in.t;
        const int32_t raised = RaisedThreshold(t, in.r);
        // A closed gate raises no pixel: the history the tests read is then
        // empty. Masked, as the gate bits are as good as random.
        const uint32_t h = st.h & (0u - static_cast<uint32_t>(gate));
        auto threshold = [&](int n) { return (h & (wide << n)) != 0 ? raised : t; };

        // The flags are summed as the pixels are decided, so that one sum
        // is live across the block instead of four outcomes.
        uint32_t flags = 0;
        const int32_t eTL = Decide(flags, in, kTL, in.m[0] + e[x] + st.kt, threshold(0));
        int32_t trValue = in.m[1] + e[x + 1];
        int32_t blValue = in.m[2] + st.kb;
        if constexpr (Band == 6)
            trValue += Shr<3, 2>(eTL);
        else
            trValue += eTL >> 2;
        const int32_t eTR = Decide(flags, in, kTR, trValue, threshold(1));
        if constexpr (Band == 6)
            blValue += Shr<3, 2>(eTL) + (eTR >> 2);
        else
            blValue += (eTL >> 1) + (eTR >> 3);
        const int32_t eBL = Decide(flags, in, kBL, blValue, threshold(2));
        int32_t brValue = in.m[3] + (eTL >> 2);
        if constexpr (Band == 6)
            brValue += (eTR >> 2) + Shr<5, 2>(eBL);
        else
            brValue += (eTR >> 1) + (eBL >> 2);
        const int32_t eBR = Decide(flags, in, kBR, brValue, threshold(3));

        if constexpr (Band == 4) {
            SettlePending(st, e, x, 0, eBL >> 2, Shr<3, 2>(eBL) + (eBR >> 3), (eBL >> 3) + (eBR >> 1), eBR >> 3);
            st.kb = (eTR >> 3) + (eBR >> 3);
            st.kt = (eTR >> 2) + (eBR >> 3);
        } else if constexpr (Band == 5) {
            // BR's error is split by its flag and by (r AND 3): unset, u =
            // eBR >> 1, v = eBR >> 3, w = 0; set with (r AND 3) = 0, u =
            // Shr<3, 2>, v = w = eBR >> 3; set otherwise, u = v = eBR >> 2,
            // w = eBR >> 3. The shares are picked by masks: the flag and the
            // bits are as good as random.
            const int32_t set = MaskIf((flags & kBR) != 0);
            const int32_t other = set & MaskIf((in.r & 3u) != 0);
            const int32_t setU = MaskSelect(other, eBR >> 2, Shr<3, 2>(eBR));
            const int32_t u = MaskSelect(set, setU, eBR >> 1);
            const int32_t v = MaskSelect(other, eBR >> 2, eBR >> 3);
            const int32_t w = (eBR >> 3) & set;
            SettlePending(st, e, x, 0, eBL >> 2, Shr<3, 2>(eBL) + (eBR >> 2), (eBL >> 3) + u, eBR >> 3);
            st.kb = (eTR >> 3) + v;
            st.kt = (eTR >> 2) + w;
        } else {
            SettlePending(st, e, x, 0, Shr<2, -5>(eBL), Shr<5, 2>(eBL) + (eBR >> 3), Shr<2, -5>(eBL) + (eBR >> 2),
                          eBR >> 2);
            st.kb = (eTR >> 2) + (eBR >> 2);
            st.kt = (eTR >> 2) + (eBR >> 3);
        }
        st.h = flags | (st.h << 4);
        // Every pixel decides on in.filled, so the new dots are the set
        // pixels less the filled ones.
        return flags & ~in.filled;
    }
};

}  // namespace hk
