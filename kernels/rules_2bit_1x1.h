#pragma once
// Band rules of the two-bit kernel for equal resolutions. The four-ink and
// the eight-ink kernels differ in the start of the random word, the history
// masks and gate of band 3 and the spread of band 1; the monochrome 1:1
// kernel runs the same bands with its own history raises (Variant1x1).
//
// Bands of the block sum S (both passes, each on its own sum):
//   0 empty | 1: 1-384 one dot | 2: 385-768 one dot, present dots discounted
//   3: 769-1536 | 4: 1537-3392 | 5: 3393-16319 except 6 | 6: 6529-10240
//   7: 16320 full block
// Bands 5 and 6 differ only in TL's history mask; the monochrome kernel's
// band 5 is both, with one mask.
// Empty blocks, and bands 1, 2 and 7 without a spread of their own, use the
// quarter rule: g = value >> 2 to cell x - 1, cell x, cell x + 2 and KT.
#include "kernels/kernel_rules.h"

namespace hk {

// What tells the members of the family apart.
struct Variant1x1 {
    bool initialDraw;  // one draw before the first block
    bool pickWidens;   // band 1: pick 0 spreads like the next lighter range
    BandRaise band3, band4, band5, band6;
};

inline constexpr Variant1x1 kVariant2Bit1x1Ink4{
    true,
    true,
    UniformRaise(0x33333, 0x222, 0x444, 0x88888, RaiseKind::kHistoryAndGate),
    UniformRaise(0x111, 0x222, 0x444, 0x888, RaiseKind::kHistoryAndGate),
    UniformRaise(0x111, 0x22, 0x44, 0x88, RaiseKind::kHistory),
    UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistory)};
// Eight inks: band 3 raises TL after a dot at TL or TR of the last three
// blocks, no band is gated, and band 1 spreads by the sum alone.
inline constexpr Variant1x1 kVariant2Bit1x1Ink8{false,
                                                false,
                                                UniformRaise(0x333, 0x222, 0x444, 0x888, RaiseKind::kHistory),
                                                UniformRaise(0x111, 0x222, 0x444, 0x888, RaiseKind::kHistory),
                                                UniformRaise(0x111, 0x22, 0x44, 0x88, RaiseKind::kHistory),
                                                UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistory)};
// The monochrome 1:1 kernel: everything as the four-ink kernel (its call
// draws at its start by the monochrome walk) but the raises: band 3 TL, BL,
// BR and band 4 TL, TR, BR also on a quiet word, band 3 TR and band 4 BL
// gated, and bands 5 and 6 one band with the two-block masks.
inline constexpr Variant1x1 kVariantMono2Bit1x1{
    true,
    true,
    {{0x111, 0x222, 0x444, 0x888},
     {RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryAndGate, RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryOrQuiet}},
    {{0x111, 0x222, 0x444, 0x888},
     {RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryOrQuiet, RaiseKind::kHistoryAndGate, RaiseKind::kHistoryOrQuiet}},
    UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistoryOrQuiet),
    UniformRaise(0x11, 0x22, 0x44, 0x88, RaiseKind::kHistoryOrQuiet)};

template <const Variant1x1& V>
struct Rules2Bit1x1 {
    static constexpr int kBits = 2;
    static constexpr int32_t kCountdown = 5;
    static constexpr bool kInitialDraw = V.initialDraw;

    // E[x-2] = C0, E[x-1] = C1 + g, C0 = g + C2, C2 = g, C1 = 0, KB = 0, KT = g.
    static void QuarterRule(PassState& st, int32_t* e, int32_t x, int32_t g)
    {
        SettlePending(st, e, x, 0, g, g, 0, g);
        st.kb = 0;
        st.kt = g;
    }

    static void EmptySpread(PassState& st, int32_t* e, int32_t x, int32_t v) { QuarterRule(st, e, x, v >> 2); }

    // Block takes the empty block too: its test comes after that of the
    // bands above 3392, which skip it.
    static constexpr bool kBlockTakesEmpty = true;

    template <Pass P>
    [[gnu::always_inline]] static uint32_t Block(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        // The bands above 3392 come first: flat mid-tones, the most common
        // blocks, then reach bands 5 and 6 in two tests. Every band but the
        // empty one restarts the countdown.
        const int32_t s = in.s;
        if (s > 3392) {
            st.f = kCountdown;
            if (s >= kFullBlock) return FullBlock(st, e, x, in);
            // Bands 5 and 6 differ only in the history bits that TL's raise
            // reads. They are one walk with that mask chosen by a select:
            // the sums of a gradient cross the edges of band 6 at random,
            // and a jump there missed at each crossing.
            const bool band6 = static_cast<uint32_t>(s - 6529) <= static_cast<uint32_t>(10240 - 6529);
            return PerPixel<5>(st, e, x, in, band6 ? V.band6.mask[0] : V.band5.mask[0]);
        }
        if (s <= 0) {
            EmptyPass<Rules2Bit1x1>(st, e, x);
            return 0;
        }
        st.f = kCountdown;
        if (s > 1536) return PerPixel<4>(st, e, x, in);
        if (s > 768) return PerPixel<3>(st, e, x, in);
        if (s > 384) return OneDot<P, 2>(st, e, x, in);
        return OneDot<P, 1>(st, e, x, in);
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
        // No dot where the pixel already holds a code of 2 or more; as a
        // mask, not a jump on the flags, which are as good as random.
        return pixel & ~in.filled;
    }

    static void SpreadBand1(PassState& st, int32_t* e, int32_t x, int32_t s, int c, int32_t err)
    {
        // Light blocks (and, in the four-ink kernel, pick 0 one range up)
        // spread the dot's error wider.
        const bool wide = V.pickWidens ? (s <= 128 || c == 0) : s <= 128;
        const bool wider = V.pickWidens ? (s <= 64 || (s <= 128 && c == 0)) : s <= 64;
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
        // The narrow form sends err >> 4 to cell x + 6, the other one to
        // cell x (Shr<4, 2>). The share is split by a mask: the pick is
        // random, and the compiler would turn selects on it into a jump that
        // misses often.
        const bool narrow = s <= 576 || c == 0;
        const int32_t q = err >> 4;
        const int32_t toSix = q & -static_cast<int32_t>(narrow);
        e[x - 3] += q;
        e[x + 4] += err >> 3;
        e[x + 6] += toSix;
        const int32_t toX = (err >> 2) + (q - toSix);
        SettlePending(st, e, x, 0, err >> 3, toX, 0, err >> 3);
        st.kt = err >> 2;
        st.kb = 0;
    }

    // The decision of step 5: a pixel with a code of 2 or more counts as
    // filled; any other takes a dot when its threshold is below its value.
    [[gnu::always_inline]] static int32_t Decide(uint32_t& flags, const PassBlock& in, uint32_t pixel, int32_t value,
                                                 int32_t threshold)
    {
        return DecideAddFlag(flags, in.filled, pixel, value, threshold);
    }

    // History masks and raise kinds of the per-pixel bands.
    template <int Band>
    static constexpr const BandRaise& RaiseOf()
    {
        if constexpr (Band == 3)
            return V.band3;
        else if constexpr (Band == 4)
            return V.band4;
        else if constexpr (Band == 5)
            return V.band5;
        else
            return V.band6;
    }
    // Band 6 runs band 5's walk with its own TL mask.
    static_assert(V.band5.mask[1] == V.band6.mask[1] && V.band5.mask[2] == V.band6.mask[2] &&
                  V.band5.mask[3] == V.band6.mask[3] && V.band5.kind[0] == V.band6.kind[0] &&
                  V.band5.kind[1] == V.band6.kind[1] && V.band5.kind[2] == V.band6.kind[2] &&
                  V.band5.kind[3] == V.band6.kind[3]);

    // Bands 3 to 6: each pixel decided in the order TL, TR, BL, BR; the
    // history mask of TL may come in (bands 5 and 6 share the walk).
    template <int Band>
    static uint32_t PerPixel(PassState& st, int32_t* e, int32_t x, const PassBlock& in,
                             uint32_t tlMask = RaiseOf<Band>().mask[0])
    {
        constexpr const BandRaise& bm = RaiseOf<Band>();
        // The raised threshold is one sum a block; each pixel only picks.
        const int32_t t = in.t;
        const int32_t raised = RaisedThreshold(t, in.r);
        const RaiseHistories h(st.h, in.r);
        auto threshold = [&](int n) { return (h.Of(bm.kind[n]) & (n == 0 ? tlMask : bm.mask[n])) != 0 ? raised : t; };

        // The flags are summed as the pixels are decided, so that one sum
        // is live across the block instead of four outcomes.
        uint32_t flags = 0;
        const int32_t e0 = Decide(flags, in, kTL, in.m[0] + e[x] + st.kt, threshold(0));
        int32_t trValue = in.m[1] + e[x + 1];
        trValue += Band == 4 ? (e0 >> 1) : Shr<3, 2>(e0);
        const int32_t e1 = Decide(flags, in, kTR, trValue, threshold(1));
        int32_t blValue = in.m[2] + st.kb + (e1 >> 2);
        blValue += Band >= 5 ? Shr<3, 2>(e0) : (e0 >> 2);
        const int32_t e2 = Decide(flags, in, kBL, blValue, threshold(2));
        // Band 4 sends more of BL's error down to cell x - 1 when BL is set
        // and the split bit is on. Bit 1 of the word, moved up one, lines up
        // with BL's flag, so one AND tests both: as two tests the compiler
        // would jump on the flag.
        const bool split = Band == 4 && (flags & (in.r << 1) & kBL) != 0;
        int32_t brValue = in.m[3];
        if constexpr (Band == 3)
            brValue += Shr<3, 2>(e0) + (e1 >> 3) + Shr<3, 2>(e2);
        else if constexpr (Band == 4)
            brValue += (e0 >> 3) + (e1 >> 3) + (split ? Shr<2, 3>(e2) : (e2 >> 1));
        else
            brValue += (e0 >> 2) + (e1 >> 2) + Shr<5, 2>(e2);
        const int32_t e3 = Decide(flags, in, kBR, brValue, threshold(3));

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
        st.h = flags | (st.h << 4);
        // Every pixel decides on in.filled, so the new dots are the set
        // pixels less the filled ones.
        return flags & ~in.filled;
    }

    // Band 7: every pixel without a code of 2 or more takes the pass's code.
    static uint32_t FullBlock(PassState& st, int32_t* e, int32_t x, const PassBlock& in)
    {
        QuarterRule(st, e, x, BlockValue(st, e, x, 0) >> 2);
        return (kTL | kTR | kBL | kBR) & ~in.filled;
    }
};

}  // namespace hk
