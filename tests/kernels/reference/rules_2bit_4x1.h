#pragma once
// The plain block-by-block walk of the hybrid kernels, kept unchanged in
// namespace hkref as the reference that test_kernel_reference.cpp runs the
// optimised kernels against.
// Band rules of the two-bit kernel whose horizontal resolution is four times
// the vertical one (the four-ink and eight-ink kernels behave alike).
//
// Bands of the block sum S (above the lower edge, up to the upper edge):
//   0 empty | 1-7 single dot, spreads A1-A7 at 64, 128, 192, 256, 320, 448,
//   640 | 8-13 per pixel at 1472, 1792, 2880, 5440, 11520, below 16320
//   14: 16320 full block
// Share lists follow the notation "v 2, 4, 5" = (v>>2) + (v>>4) + (v>>5),
// a negative entry subtracted: Shr<2, 4, 5>(v), Shr<4, -6>(v).
#include "tests/kernels/reference/kernel_rules.h"

namespace hkref {

struct Rules2Bit4x1 {
    static constexpr int kBits = 2;
    static constexpr int32_t kCountdown = 12;
    static constexpr bool kInitialDraw = false;

    // Plain spread: KT 3, 4; E[x-4] 3, 4; E[x-2] 3, 4; E[x] 3; E[x+2] 3;
    // E[x+4] 3, 4. KB and E[x+1] get nothing.
    static void PlainSpread(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 4] += Shr<3, 4>(v);
        e[x + 4] += Shr<3, 4>(v);
        SettlePending(st, e, x, Shr<3, 4>(v), 0, v >> 3, 0, v >> 3);
        st.kt = Shr<3, 4>(v);
        st.kb = 0;
    }

    static void EmptySpread(PassState& st, int32_t* e, int32_t x, int32_t v) { PlainSpread(st, e, x, v); }

    template <Pass P>
    static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        const int32_t s = in.s;
        if (s <= 640) return SingleDot<P>(st, e, x, in);
        if (s <= 1472) return PerPixel<8>(st, e, x, in);
        if (s <= 1792) return PerPixel<9>(st, e, x, in);
        if (s <= 2880) return PerPixel<10>(st, e, x, in);
        if (s <= 5440) return PerPixel<11>(st, e, x, in);
        if (s <= 11520) return PerPixel<12>(st, e, x, in);
        if (s < kFullBlock) return PerPixel<13>(st, e, x, in);
        // Band 14: the code at all four pixels, whatever they hold.
        PlainSpread(st, e, x, e[x] + e[x + 1] + st.kt + st.kb);
        return kTL | kTR | kBL | kBR;
    }

    // Bands 1 to 7.
    template <Pass P>
    static uint32_t SingleDot(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        int32_t v = BlockValue(st, e, x, in.s);
        if (P == Pass::kSmall && in.filled != 0) v -= kFullDot;
        if (v <= in.t + JitterJ(in.r)) {
            PlainSpread(st, e, x, v);
            return 0;
        }
        v -= kFullDot;
        const int32_t s = in.s;
        if (s <= 64)
            SpreadA1(st, e, x, v);
        else if (s <= 128)
            SpreadA2(st, e, x, v);
        else if (s <= 192)
            SpreadA3(st, e, x, v);
        else if (s <= 256)
            SpreadA4(st, e, x, v);
        else if (s <= 320)
            SpreadA5(st, e, x, v);
        else if (s <= 448)
            SpreadA6(st, e, x, v);
        else
            SpreadA7(st, e, x, v);
        return 1u << PickC(in.r);
    }

    // Each spread: the cells added to at once, then E[x-2] and E[x-1]
    // (assigned through C0 and C1), then the shares held back for E[x],
    // E[x+1] and E[x+2], then KT and KB.
    static void SpreadA1(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        const int32_t far = ((v >> 3) + (v >> 5)) >> 2;
        e[x - 17] += v >> 5;
        e[x - 15] += v >> 5;
        e[x - 13] += v >> 5;
        e[x - 11] += far;
        e[x - 9] += far;
        e[x - 7] += Shr<5, 6>(v);
        e[x - 5] += Shr<5, 6>(v);
        e[x - 3] += Shr<5, 6>(v);
        e[x + 4] += v >> 4;
        e[x + 6] += v >> 4;
        e[x + 8] += Shr<5, 6>(v);
        e[x + 10] += far;
        e[x + 12] += far;
        e[x + 14] += v >> 5;
        e[x + 16] += v >> 5;
        e[x + 18] += v >> 5;
        SettlePending(st, e, x, 0, v >> 4, v >> 4, Shr<4, -6>(v), v >> 4);
        st.kt = v >> 4;
        st.kb = Shr<4, -6>(v);
    }

    static void SpreadA2(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 15] += v >> 5;
        e[x - 13] += v >> 5;
        e[x - 11] += Shr<5, 6>(v);
        e[x - 9] += Shr<5, 6>(v);
        e[x - 7] += Shr<5, 6>(v);
        e[x - 5] += Shr<5, 6>(v);
        e[x - 3] += Shr<5, 6>(v);
        e[x + 4] += v >> 4;
        e[x + 6] += v >> 4;
        e[x + 8] += Shr<5, 6>(v);
        e[x + 10] += Shr<5, 6>(v);
        e[x + 12] += Shr<5, 6>(v);
        e[x + 14] += v >> 5;
        e[x + 16] += v >> 5;
        SettlePending(st, e, x, 0, v >> 4, v >> 4, v >> 4, v >> 4);
        st.kt = v >> 4;
        st.kb = v >> 4;
    }

    static void SpreadA3(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 13] += v >> 5;
        e[x - 11] += Shr<5, 6>(v);
        e[x - 9] += Shr<5, 6>(v);
        e[x - 7] += Shr<5, 6>(v);
        e[x - 5] += Shr<5, 6>(v);
        e[x - 3] += Shr<5, 6>(v);
        e[x + 4] += Shr<4, 6>(v);
        e[x + 6] += Shr<4, 6>(v);
        e[x + 8] += v >> 4;
        e[x + 10] += v >> 4;
        e[x + 12] += Shr<5, 6>(v);
        e[x + 14] += v >> 5;
        SettlePending(st, e, x, 0, v >> 4, v >> 4, v >> 4, v >> 4);
        st.kt = v >> 4;
        st.kb = v >> 4;
    }

    static void SpreadA4(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 11] += ((v >> 4) + (v >> 6)) >> 1;
        e[x - 9] += Shr<4, -6>(v);
        e[x - 7] += Shr<4, -6>(v);
        e[x - 5] += Shr<4, -7>(v);
        e[x - 3] += v >> 4;
        e[x + 4] += Shr<4, 5>(v);
        e[x + 6] += Shr<4, 6, 7>(v);
        e[x + 8] += Shr<4, 6>(v);
        e[x + 10] += v >> 4;
        e[x + 12] += Shr<4, -7>(v);
        SettlePending(st, e, x, 0, v >> 4, v >> 4, v >> 4, v >> 4);
        st.kt = v >> 4;
        st.kb = v >> 4;
    }

    static void SpreadA5(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 9] += Shr<4, -6>(v);
        e[x - 7] += Shr<4, -7>(v);
        e[x - 5] += v >> 4;
        e[x - 3] += Shr<4, 7>(v);
        e[x + 4] += Shr<4, 5>(v);
        e[x + 6] += Shr<4, 5>(v);
        e[x + 8] += Shr<4, 6>(v);
        e[x + 10] += v >> 4;
        SettlePending(st, e, x, 0, v >> 4, Shr<4, 6>(v), v >> 4, v >> 4);
        st.kt = Shr<3, -6>(v);
        st.kb = v >> 4;
    }

    static void SpreadA6(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 7] += v >> 5;
        e[x - 5] += Shr<4, -6>(v);
        e[x - 3] += v >> 4;
        e[x + 4] += Shr<3, 6>(v);
        e[x + 6] += Shr<3, -6>(v);
        e[x + 8] += Shr<4, 6>(v);
        SettlePending(st, e, x, 0, Shr<4, 6>(v), Shr<4, 5>(v), Shr<4, 6>(v), Shr<4, 6>(v));
        st.kt = v >> 3;
        st.kb = Shr<4, 6>(v);
    }

    // The shares of A7 add up to 63/64 of the error; they are kept as listed.
    static void SpreadA7(PassState& st, int32_t* e, int32_t x, int32_t v)
    {
        e[x - 5] += v >> 5;
        e[x - 3] += v >> 4;
        e[x + 4] += Shr<3, 5>(v);
        e[x + 6] += v >> 3;
        e[x + 8] += v >> 4;
        SettlePending(st, e, x, 0, Shr<4, 5>(v), Shr<4, 6>(v), Shr<4, 6>(v), Shr<4, 6>(v));
        st.kt = Shr<3, 6>(v);
        st.kb = Shr<4, 6>(v);
    }

    // Shares of the residuals of one per-pixel block, gathered by destination.
    struct Shares {
        int32_t tr = 0, bl = 0, br = 0;  // into the later pixels' values
        int32_t kt = 0, kb = 0;
        int32_t xm2 = 0, xm1 = 0;        // cells x - 2 and x - 1
        int32_t x0 = 0, x1 = 0, x2 = 0;  // cells x, x + 1, x + 2 (held back)
        int32_t x3 = 0, x4 = 0;          // cells x + 3 and x + 4 (added at once)
    };

    template <int Band>
    static void ShareTL(Shares& a, int32_t v)
    {
        if constexpr (Band == 8) {
            a.tr += Shr<2, 4, 5>(v);
            a.bl += v >> 3;
            a.br += Shr<2, 3, 4, 5>(v);
            a.x3 += v >> 4;
        } else if constexpr (Band == 9) {
            a.tr += Shr<2, 4, 5>(v);
            a.bl += v >> 4;
            a.br += Shr<1, 5>(v);
            a.x3 += v >> 4;
        } else if constexpr (Band == 10) {
            a.tr += Shr<2, 3, 5>(v);
            a.bl += Shr<4, 5>(v);
            a.br += Shr<2, 3, 4>(v);
            a.x3 += v >> 4;
        } else if constexpr (Band == 11) {
            a.tr += Shr<2, 4, 5>(v);
            a.bl += Shr<3, 5>(v);
            a.br += Shr<2, 3, 4>(v);
            a.kb += v >> 4;
        } else if constexpr (Band == 12) {
            a.tr += Shr<2, 3>(v);
            a.bl += Shr<2, 3>(v);
            a.br += v >> 2;
        } else {
            a.tr += v >> 1;
            a.bl += v >> 2;
            a.br += v >> 2;
        }
    }

    template <int Band>
    static void ShareTR(Shares& a, int32_t v)
    {
        if constexpr (Band == 8) {
            a.bl += v >> 2;
            a.br += v >> 2;
            a.kt += v >> 3;
            a.kb += Shr<3, 4>(v);
            a.x3 += v >> 4;
            a.x4 += v >> 3;
        } else if constexpr (Band == 9) {
            a.bl += Shr<3, 4>(v);
            a.br += Shr<2, 4, 5>(v);
            a.kt += Shr<4, 5>(v);
            a.kb += Shr<3, 4>(v);
            a.x3 += v >> 4;
            a.x4 += v >> 3;
        } else if constexpr (Band == 10) {
            a.bl += v >> 4;
            a.br += Shr<2, 3, 5>(v);
            a.kt += Shr<3, 5>(v);
            a.kb += Shr<3, 5>(v);
            a.x3 += v >> 4;
            a.x4 += Shr<3, 5>(v);
        } else if constexpr (Band == 11) {
            a.bl += Shr<2, 3, 5>(v);
            a.br += Shr<2, 5>(v);
            a.kt += v >> 3;
            a.x3 += v >> 4;
            a.x4 += v >> 3;
        } else if constexpr (Band == 12) {
            a.bl += v >> 2;
            a.br += v >> 2;
            a.kt += v >> 2;
            a.kb += v >> 2;
        } else {
            a.bl += v >> 2;
            a.br += v >> 3;
            a.kt += Shr<2, 3>(v);
            a.kb += v >> 2;
        }
    }

    // swing: band 13 with BL set and (r AND 2) on sends more of BL's error
    // to BR and cell x - 1.
    template <int Band>
    static void ShareBL(Shares& a, int32_t v, bool swing)
    {
        if constexpr (Band == 8 || Band == 9) {
            a.br += Shr<3, 4>(v);
            a.kt += Shr<3, 4>(v);
            a.kb += v >> 3;
            a.xm1 += v >> 3;
            a.x0 += v >> 3;
            a.x2 += v >> 4;
            a.x3 += Shr<3, 4>(v);
        } else if constexpr (Band == 10) {
            a.br += v >> 3;
            a.kt += Shr<3, 4>(v);
            a.kb += Shr<4, 5>(v);
            a.xm1 += Shr<3, 4>(v);
            a.x1 += Shr<4, 5>(v);
            a.x2 += v >> 4;
            a.x3 += v >> 2;
        } else if constexpr (Band == 11) {
            a.br += Shr<3, 4>(v);
            a.kb += v >> 3;
            a.xm2 += v >> 4;
            a.xm1 += Shr<2, 4>(v);
            a.x0 += v >> 3;
            a.x1 += v >> 4;
            a.x3 += v >> 3;
        } else if constexpr (Band == 12) {
            a.br += Shr<2, 5>(v);
            a.xm1 += Shr<2, -5>(v);
            a.x0 += Shr<2, 5>(v);
            a.x1 += Shr<2, -5>(v);
        } else {
            if (swing) {
                a.br += Shr<2, 3>(v);
                a.xm1 += Shr<2, 3>(v);
            } else {
                a.br += v >> 1;
                a.xm1 += v >> 2;
            }
            a.x0 += v >> 3;
            a.x1 += v >> 3;
        }
    }

    template <int Band>
    static void ShareBR(Shares& a, int32_t v)
    {
        if constexpr (Band == 8 || Band == 9) {
            a.kt += v >> 2;
            a.kb += v >> 2;
            a.xm2 += v >> 4;
            a.xm1 += v >> 4;
            a.x0 += v >> 3;
            a.x1 += v >> 3;
            a.x3 += v >> 4;
            a.x4 += v >> 4;
        } else if constexpr (Band == 10) {
            a.kt += Shr<3, 4>(v);
            a.kb += v >> 2;
            a.xm2 += v >> 4;
            a.xm1 += v >> 4;
            a.x0 += v >> 4;
            a.x1 += Shr<3, 4>(v);
            a.x3 += v >> 3;
            a.x4 += v >> 4;
        } else if constexpr (Band == 11) {
            a.kt += Shr<3, 4>(v);
            a.kb += v >> 2;
            a.xm2 += v >> 4;
            a.xm1 += v >> 4;
            a.x0 += v >> 3;
            a.x1 += Shr<3, 4>(v);
            a.x2 += v >> 3;
        } else if constexpr (Band == 12) {
            a.kt += v >> 3;
            a.kb += v >> 2;
            a.x0 += v >> 3;
            a.x1 += v >> 2;
            a.x2 += v >> 2;
        } else {
            a.kt += v >> 2;
            a.kb += v >> 2;
            a.x0 += v >> 2;
            a.x1 += v >> 3;
            a.x2 += v >> 3;
        }
    }

    // A pixel with a code of 2 or more counts as filled; any other takes the
    // pass's code when its threshold (T, raised by Q after a recent dot) is
    // below its value. No jitter and no gate in these bands.
    static PixelResult Decide(const PassBlock& in, uint32_t h, uint32_t pixel, uint32_t mask, int32_t value)
    {
        return DecideOrFilled(in.filled, pixel, value, in.t + HistoryRaise(h, mask, true, RaiseQ(in.r)));
    }

    // Bands 8 to 13.
    template <int Band>
    static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        // Any dot of the last block or a same-side dot of the one before it;
        // band 12 only the same position in the last two blocks.
        static constexpr uint32_t recent[4] = {0x1F, 0x3F, 0x4F, 0xCF};
        static constexpr uint32_t samePlace[4] = {0x11, 0x22, 0x44, 0x88};
        const uint32_t* masks = Band == 12 ? samePlace : recent;
        const uint32_t h = st.h;
        Shares a;
        const PixelResult tl = Decide(in, h, kTL, masks[0], in.m[0] + e[x] + st.kt);
        ShareTL<Band>(a, tl.error);
        const PixelResult tr = Decide(in, h, kTR, masks[1], in.m[1] + e[x + 1] + a.tr);
        ShareTR<Band>(a, tr.error);
        const PixelResult bl = Decide(in, h, kBL, masks[2], in.m[2] + st.kb + a.bl);
        ShareBL<Band>(a, bl.error, Band == 13 && bl.flag != 0 && (in.r & 2u) != 0);
        const PixelResult br = Decide(in, h, kBR, masks[3], in.m[3] + a.br);
        ShareBR<Band>(a, br.error);

        e[x + 3] += a.x3;
        e[x + 4] += a.x4;
        SettlePending(st, e, x, a.xm2, a.xm1, a.x0, a.x1, a.x2);
        st.kt = a.kt;
        st.kb = a.kb;
        st.h = tl.flag | tr.flag | bl.flag | br.flag | (st.h << 4);
        return tl.dot | tr.dot | bl.dot | br.dot;
    }
};

}  // namespace hkref
