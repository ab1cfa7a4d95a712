#pragma once
// Building blocks of the band rules of the hybrid error-diffusion kernels.
//
// A rule set decides one pass of one 2x2 block (TL, TR, BL, BR = pixels 0 to
// 3) and splits its errors. It sees only the pass's carried state, the pass's
// error row and the block's inputs below, never the engine's records or the
// random generator, so the same rule sets serve every engine that runs these
// kernels. Arithmetic is signed 32-bit with arithmetic shifts; every share is
// its own shift of the error, so (e >> 2) + (e >> 3) is kept apart from
// 3e >> 3 exactly as the rules state them.
#include <cstdint>

namespace hk {

inline constexpr int32_t kFullDot = 4080;
inline constexpr int32_t kFullBlock = 4 * kFullDot;

// Pixel flags of a block, also the bits of one history nibble.
inline constexpr uint32_t kTL = 1;
inline constexpr uint32_t kTR = 2;
inline constexpr uint32_t kBL = 4;
inline constexpr uint32_t kBR = 8;

// Which pass of a block runs: the medium-dot pass (amounts t2, code 2), the
// small-dot pass (amounts t1, code 1) or the only pass of a one-bit kernel.
enum class Pass { kMedium, kSmall, kSingle };

// What one pass carries from block to block.
struct PassState {
    int32_t kt = 0;  // into the next block's TL
    int32_t kb = 0;  // into the next block's BL
    int32_t c0 = 0;  // pending value of cell x - 2
    int32_t c1 = 0;  // pending value of cell x - 1
    int32_t c2 = 0;  // share already owed to cell x
    uint32_t h = 0;  // dot history, one nibble per block, newest lowest
    int32_t f = 0;   // empty-block countdown
};

// The inputs of one pass of one block with a non-zero block sum.
struct PassBlock {
    int32_t m[4];     // the pass amount of each pixel
    int32_t s;        // block sum of the pass
    int32_t t;        // diffusion threshold of the sum
    uint32_t r;       // the pass's random word
    uint32_t filled;  // flag of each pixel that already holds a code of 2 or more
};

// Sum of shares of v: Shr<2, 4, 5>(v) = (v >> 2) + (v >> 4) + (v >> 5); a
// negative entry is subtracted: Shr<4, -6>(v) = (v >> 4) - (v >> 6).
template <int K>
constexpr int32_t ShrTerm(int32_t v)
{
    static_assert(K > -32 && K < 32 && K != 0);
    if constexpr (K > 0)
        return v >> K;
    else
        return -(v >> -K);
}
template <int... K>
constexpr int32_t Shr(int32_t v)
{
    return (0 + ... + ShrTerm<K>(v));
}

// The random values every band derives from the pass's word.
constexpr int32_t RaiseQ(uint32_t r) { return static_cast<int32_t>(r & 31u) * 32 + 192; }
constexpr int32_t JitterJ(uint32_t r) { return static_cast<int32_t>(r & 15u) * 4; }
// t + RaiseQ(r), summed as (t + 192) + (r AND 31) * 32: a shift and one add
// on the threshold instead of two.
constexpr int32_t RaisedThreshold(int32_t t, uint32_t r) { return (t + 192) + static_cast<int32_t>((r & 31u) << 5); }
constexpr int PickC(uint32_t r) { return static_cast<int>(r & 3u); }

// Block value of the single-dot and whole-block tests; with s = 0 the value
// a block takes in: its two cells and the carried values.
constexpr int32_t BlockValue(const PassState& st, const int32_t* e, int32_t x, int32_t s)
{
    return e[x] + e[x + 1] + st.kt + st.kb + s;
}

// Writes cells x - 2 and x - 1 and moves the pending values on by one block:
// e[x-2] = C0 + d2, e[x-1] = C1 + d1, C0 = C2 + n0, C1 = n1, C2 = n2.
inline void SettlePending(PassState& st, int32_t* e, int32_t x, int32_t d2, int32_t d1, int32_t n0, int32_t n1,
                          int32_t n2)
{
    e[x - 2] = st.c0 + d2;
    e[x - 1] = st.c1 + d1;
    st.c0 = st.c2 + n0;
    st.c1 = n1;
    st.c2 = n2;
}

// The countdown ran out: the pass forgets the errors it was carrying.
inline void ForgetErrors(PassState& st, int32_t* e, int32_t x)
{
    e[x - 2] = 0;
    e[x - 1] = 0;
    st.c0 = 0;
    st.c2 = 0;
    st.kt = 0;
}

// Step 7 of a pass: the empty block. While the countdown runs, the rule
// set's spread takes the block's incoming value; then the pass forgets the
// errors it was carrying.
template <class R>
[[gnu::always_inline]] inline void EmptyPass(PassState& st, int32_t* e, int32_t x)
{
    if (st.f > 0) {
        --st.f;
        R::EmptySpread(st, e, x, BlockValue(st, e, x, 0));
    } else {
        ForgetErrors(st, e, x);
    }
}

// The full block of the rule sets that place the code at all four pixels,
// whatever they hold: the amounts and the dots cancel, and the value the
// block takes in goes by the rule set's plain spread.
template <class R>
[[gnu::always_inline]] inline uint32_t FillBlock(PassState& st, int32_t* e, int32_t x)
{
    R::PlainSpread(st, e, x, BlockValue(st, e, x, 0));
    return kTL | kTR | kBL | kBR;
}

// A per-pixel decision: the pixel gets a dot when its threshold is below its
// value; its error is then value - 4080. Written without branches: the
// outcome is as good as random, so a branch would miss half the time.
struct Decision {
    int32_t error;
    bool dot;
};

constexpr Decision DecideOnThreshold(int32_t value, int32_t threshold)
{
    const bool dot = threshold < value;
    return {dot ? value - kFullDot : value, dot};
}

// The decision of the bands that count a pixel holding a code of 2 or more
// as filled: it takes no new dot, but it counts as set and its error is
// value - 4080 as if it had one. A filled pixel counts as set whatever its
// value: its limit is below every value (the lowest one would overflow
// value - 4080 anyway). The limit is known before the value, so the value's
// own path to the error is one compare and one conditional move, free of
// jumps. The pixel's flag is added to the block's flags, so that one sum is
// live across a block instead of four outcomes; it is added as the outcome
// times the pixel: as a select on the outcome, next to the error's select,
// the compiler turns both into a jump, which misses about half the time.
[[gnu::always_inline]] constexpr int32_t DecideAddFlag(uint32_t& flags, uint32_t filled, uint32_t pixel, int32_t value,
                                                       int32_t threshold)
{
    const int32_t limit = (filled & pixel) != 0 ? INT32_MIN : threshold;
    const bool set = limit < value;
    flags += static_cast<uint32_t>(set) * pixel;
    return set ? value - kFullDot : value;
}

// a where the mask is all ones, b where it is 0, as bit operations: for
// selects on random bits or flags, which the compiler would otherwise turn
// into a jump that misses about half the time.
constexpr int32_t MaskIf(bool c) { return -static_cast<int32_t>(c); }
constexpr int32_t MaskSelect(int32_t mask, int32_t a, int32_t b) { return b ^ ((a ^ b) & mask); }

// How a per-pixel band raises a pixel's threshold by Q: when the pixel's
// history mask meets H; only while also (r AND 6) is not 0 (the gated
// raise); or also whenever (r AND 14) is 0 (the quiet-word raise of the
// monochrome kernels).
enum class RaiseKind { kHistory, kHistoryAndGate, kHistoryOrQuiet };

// The history masks of one per-pixel band, TL TR BL BR, with each pixel's
// raise kind.
struct BandRaise {
    uint32_t mask[4];
    RaiseKind kind[4];
};

// One kind for all four pixels.
constexpr BandRaise UniformRaise(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, RaiseKind kind)
{
    return {{tl, tr, bl, br}, {kind, kind, kind, kind}};
}

// The history word each raise kind tests against a pixel's mask: a closed
// gate empties it, a quiet word fills it. Built as masks, since the gate
// bits are as good as random and a jump on them would miss half the time;
// a rule set reads only the kinds it has, so the others cost nothing.
struct RaiseHistories {
    uint32_t history, gated, quiet;
    constexpr RaiseHistories(uint32_t h, uint32_t r)
        : history(h), gated(h & (0u - static_cast<uint32_t>((r & 6u) != 0))),
          quiet(h | (0u - static_cast<uint32_t>((r & 14u) == 0)))
    {}
    constexpr uint32_t Of(RaiseKind kind) const
    {
        return kind == RaiseKind::kHistory ? history : kind == RaiseKind::kHistoryAndGate ? gated : quiet;
    }
};

constexpr int32_t HistoryRaise(uint32_t h, uint32_t mask, bool gateOpen, int32_t q)
{
    const int32_t raise = gateOpen ? q : 0;
    return (h & mask) != 0 ? raise : 0;
}

}  // namespace hk
