#pragma once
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
// and may declare kBlockTakesEmpty, when its Block also takes the blocks
// with a sum of 0 (by EmptyPass) and restarts the countdown itself.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/kernel_rules.h"
#include "screening/band_context.h"

namespace hk {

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

// What changes from block to block, handed from zone to zone. Inside a zone
// the walk holds these values in locals, so that neither the byte stores of
// the output nor the error-row stores can alias them.
struct WalkState {
    uint32_t w0, w1;
    int a;
    std::size_t offset, block;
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
// Tested as one unsigned compare, which valid tables always pass.
inline int32_t ClampAmount(int32_t v)
{
    if (static_cast<uint32_t>(v) > static_cast<uint32_t>(kFullDot)) [[unlikely]]
        return v < 0 ? 0 : kFullDot;
    return v;
}

// The limits of the matrix dots of a block's four pixels in lanes 0 to 3,
// in the order of the matrix entries (TL, BL, TR, BR): their large-dot
// amounts, which lie within 0 and a full dot and so fit the entries' 16
// bits. Lanes 4 to 7 stay zero.
using MatrixLimits = int16_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "the matrix lanes are read as little-endian words");

inline MatrixLimits LimitsOf(const int32_t (&level)[4][3])
{
    return MatrixLimits{static_cast<int16_t>(level[0][2]),
                        static_cast<int16_t>(level[2][2]),
                        static_cast<int16_t>(level[1][2]),
                        static_cast<int16_t>(level[3][2]),
                        0,
                        0,
                        0,
                        0};
}

// Limits of a flat block: its one large-dot amount in lanes 0 to 3.
inline MatrixLimits FlatLimits(int32_t amount)
{
#if defined(__SSE2__)
    // The amount in the low lane of a zeroed register, copied over the low
    // four lanes; the upper four keep the zeros.
    return std::bit_cast<MatrixLimits>(_mm_shufflelo_epi16(_mm_cvtsi32_si128(amount & 0xFFFF), 0));
#else
    const auto limit = static_cast<int16_t>(amount);
    return MatrixLimits{limit, limit, limit, limit, 0, 0, 0, 0};
#endif
}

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

// Flags of the pixels that hold a code of 2 or more; left and right are the
// code-2 masks of the block's two pixel columns.
inline uint32_t FilledPixels(uint32_t w0, uint32_t w1, uint32_t left, uint32_t right)
{
    return ((w0 & left) != 0 ? kTL : 0u) | ((w0 & right) != 0 ? kTR : 0u) | ((w1 & left) != 0 ? kBL : 0u) |
           ((w1 & right) != 0 ? kBR : 0u);
}

// The two row words of a block held as one: the top word in the low half,
// the bottom word in the high half, so that a code or the matrix dots are
// placed with one load and one OR, and the walk keeps one register for both.
constexpr uint64_t RowPair(uint32_t top, uint32_t bottom) { return top | uint64_t{bottom} << 32; }
constexpr uint32_t TopWord(uint64_t words) { return static_cast<uint32_t>(words); }
constexpr uint32_t BottomWord(uint64_t words) { return static_cast<uint32_t>(words >> 32); }

// The row-word bits of one code at a block's pixels, by the pixels' flags
// d: the bits of TL, TR in d in the top word, those of BL, BR in the
// bottom word.
struct CodeBits {
    uint64_t bits[16];
};

// What a block needs of the mask tables at word position i (the column of
// its left pixel), gathered once per call so that a block reads one record.
struct WordPosition {
    uint32_t filledMask[2];  // code-2 masks of the two columns: the filled test
    uint64_t filledCover;    // both code-2 masks in both words: whether they touch the test
    uint32_t present;        // flags of the pixels whose code-2 mask is not empty
    uint32_t wordEnd;        // the block is the last of its output word
    // By the matrix dots of TL, BL, TR, BR as bits 0 to 3: the code-3 bits
    // of the row words and the flags of the pixels they fill.
    uint64_t matrixBits[16];
    uint32_t matrixFilled[16];
    CodeBits small;   // code 1
    CodeBits medium;  // code 2
};

// Positions of the two-bit masks (19 entries each) and the one-bit dot
// masks (40 entries) that a block can take: position i reads entry i + 3.
inline constexpr int kTwoBitPositions = 16;
inline constexpr int kOneBitPositions = 37;

// Four table entries at once: the tables below repeat a few quads of a
// code's pairs, so a call builds them with a handful of stores.
using Quad = uint32_t __attribute__((vector_size(16)));

inline void StoreQuad(uint32_t* to, Quad q) { std::memcpy(to, &q, sizeof q); }

// The masks of a code at the two pixel columns: pair[p] holds the mask of
// column i when bit 0 of p is set and that of column i + 1 when bit 1 is.
inline Quad CodePairs(const uint32_t* masks, int i) { return Quad{0, masks[i], masks[i + 1], masks[i] | masks[i + 1]}; }

// The top word takes pair[d & 3] (TL, TR), the bottom word pair[d >> 2].
inline void BuildCodeBits(const uint32_t* masks, int i, CodeBits& out)
{
    const Quad pair = CodePairs(masks, i);
    for (unsigned d = 0; d < 16; ++d) out.bits[d] = RowPair(pair[d & 3], pair[d >> 2]);
}

// The matrix tables by d, the dots of TL, BL, TR, BR as bits 0 to 3: the
// top pair TL | TR << 1 = (d & 1) | (d >> 1 & 2) runs 0 1 0 1 2 3 2 3 twice
// over d, the bottom pair BL | BR << 1 = (d >> 1 & 1) | (d >> 2 & 2) runs
// 0 0 1 1 0 0 1 1 2 2 3 3 2 2 3 3.
inline void BuildMatrixTables(const uint32_t* m2, const uint32_t* m3, int i, WordPosition& w)
{
    const Quad matrix = CodePairs(m3, i);
    const Quad filled = {0, FilledPixels(matrix[1], 0, m2[i], m2[i + 1]), FilledPixels(matrix[2], 0, m2[i], m2[i + 1]),
                         FilledPixels(matrix[3], 0, m2[i], m2[i + 1])};
    for (unsigned d = 0; d < 16; ++d)
        w.matrixBits[d] = RowPair(matrix[(d & 1) | (d >> 1 & 2)], matrix[(d >> 1 & 1) | (d >> 2 & 2)]);
    const Quad fUpperLow = __builtin_shufflevector(filled, filled, 0, 1, 0, 1);
    const Quad fUpperHigh = __builtin_shufflevector(filled, filled, 2, 3, 2, 3);
    const Quad fLowerLow = __builtin_shufflevector(filled, filled, 0, 0, 1, 1) << 2;
    const Quad fLowerHigh = __builtin_shufflevector(filled, filled, 2, 2, 3, 3) << 2;
    StoreQuad(w.matrixFilled + 0, fUpperLow | fLowerLow);
    StoreQuad(w.matrixFilled + 4, fUpperHigh | fLowerLow);
    StoreQuad(w.matrixFilled + 8, fUpperLow | fLowerHigh);
    StoreQuad(w.matrixFilled + 12, fUpperHigh | fLowerHigh);
}

// m1, m2 and m3 are the code-1, code-2 and code-3 masks (all three the dot
// masks in a one-bit kernel, which neither places codes 2 and 3 nor reads
// the matrix tables). A block moves on by two positions, and every output
// word after the first starts at position 0, so a call visits the odd
// positions only when it starts at one, and then only from there on.
inline void BuildWordPositions(const uint32_t* m1, const uint32_t* m2, const uint32_t* m3, int count, bool twoBit,
                               int first, WordPosition* out)
{
    for (int i = 0; i < count; ++i) {
        if ((i & 1) != 0 && ((first & 1) == 0 || i < first)) continue;
        WordPosition& w = out[i];
        w.filledMask[0] = m2[i];
        w.filledMask[1] = m2[i + 1];
        w.filledCover = RowPair(m2[i] | m2[i + 1], m2[i] | m2[i + 1]);
        w.present = (m2[i] != 0 ? kTL | kBL : 0u) | (m2[i + 1] != 0 ? kTR | kBR : 0u);
        w.wordEnd = m1[i + 3] == 0 ? 1u : 0u;
        BuildCodeBits(m1, i, w.small);
        if (!twoBit) continue;
        BuildCodeBits(m2, i, w.medium);
        BuildMatrixTables(m2, m3, i, w);
    }
}

// ORs a code into the two row words at the flagged pixels of a block.
inline void PlaceCode(uint64_t& words, uint32_t pixels, const CodeBits& code) { words |= code.bits[pixels]; }

// Whether the rule set's Block takes blocks with a sum of 0 too (among its
// band tests, where the test is cheaper than ahead of them) and sets the
// countdown itself.
template <class R>
constexpr bool kBlockTakesEmpty = requires
{
    requires R::kBlockTakesEmpty;
};

// A new random word, out of line: the generator's refill loop would
// otherwise be inlined into the block loop and crowd its registers.
[[gnu::noinline]] inline uint32_t DrawWord(MtState& generator) { return MtNextRandom(generator); }

// Step 3 of a pass: the pixel amounts, their sum and its threshold.
inline void PassAmounts(PassBlock& in, const int32_t (&level)[4][3], int amount, const int32_t* thresholds)
{
    in.s = 0;
    for (int n = 0; n < 4; ++n) {
        in.m[n] = level[n][amount];
        in.s += in.m[n];
    }
    // Amounts lie within 0 and a full dot, so the index stays below 256.
    in.t = thresholds[in.s >> 6];
}

// Step 4 of a pass: its random word, the carried word moved on by four bits
// or a new one when nothing is left of it.
[[gnu::always_inline]] inline uint32_t NextWord(uint32_t& r, MtState& generator)
{
    r >>= 4;
    if (r == 0) r = DrawWord(generator);
    return r;
}

// Steps 5 to 8 of one pass of a block that is not a flat block of level 0:
// the empty block or the rule set's decisions, on the pass's random word r.
// The carried values come in by reference to locals of the walk, so that
// they stay in registers instead of a record the error-row stores could
// alias. Answers the flags of the pixels that take the pass's code.
template <class R, Pass P>
[[gnu::always_inline]] inline uint32_t RunPass(PassState& st, uint32_t r, int32_t* e, int32_t x, PassBlock& in,
                                               uint32_t filled)
{
    if constexpr (!kBlockTakesEmpty<R>) {
        if (in.s == 0) {
            EmptyPass<R>(st, e, x);
            return 0;
        }
        st.f = R::kCountdown;
    }
    in.r = r;
    in.filled = filled;
    return R::template Block<P>(st, e, x, in);
}

// The values a block's passes and matrix dots read: the inputs of each pass
// (in[0] the medium or only pass, in[1] the small pass) and the matrix
// limits.
struct PassLevels {
    PassBlock in[2];
    MatrixLimits limits;
};

// Those of a detailed block, with the level triple of each pixel they come
// from.
struct BlockLevels : PassLevels {
    int32_t level[4][3];
};

// The flat-block values of a single-table zone by ink value, each worked
// out when the zone's first flat block of that value comes. The separation
// of a smooth gradient moves between nearby levels from block to block, and
// each move would otherwise cost a fetch and a missed jump.
struct FlatTable {
    bool known[256];
    PassLevels of[256];
};
struct NoFlatTable {};

// Step 1's level source of a zone. In a zone of two tables, a run of equal
// flat words at one blend has one set of block values, fetched once; a
// single-table zone looks its flat blocks up in its table.
template <class R, bool Single>
struct LevelSource {
    static constexpr int kFirst = R::kBits == 2 ? 0 : 2;
    const DotLevelTable& ta;
    const DotLevelTable& tb;
    const int32_t* thresholds;
    uint32_t flatValue = 0xFFFFFFFFu;
    int32_t flatBlend = 0;
    BlockLevels flat{};
    BlockLevels detail{};
    // Left uninitialised but for its known flags: a zone fills the values
    // of the ink values it meets.
    std::conditional_t<Single, FlatTable, NoFlatTable> table;

    LevelSource(const DotLevelTable& a, const DotLevelTable& b, const int32_t* t) : ta(a), tb(b), thresholds(t)
    {
        if constexpr (Single) std::memset(table.known, 0, sizeof table.known);
    }

    void Derive(BlockLevels& b) const
    {
        if constexpr (R::kBits == 2) {
            PassAmounts(b.in[0], b.level, 1, thresholds);
            PassAmounts(b.in[1], b.level, 0, thresholds);
            b.limits = LimitsOf(b.level);
        } else {
            PassAmounts(b.in[0], b.level, 2, thresholds);
        }
    }

    // Every pixel of a flat block has the one level triple, so a pass's sum
    // is four times its amount and the four matrix limits are one.
    // The thresholds are read before the record's stores, which the
    // compiler would otherwise take for stores that may change them.
    static void FlatAmounts(PassBlock& in, int32_t amount, int32_t threshold)
    {
        for (int32_t& m : in.m) m = amount;
        in.s = 4 * amount;
        in.t = threshold;
    }

    // The threshold of a flat sum 4a: (4a) >> 6 is a >> 4.
    int32_t FlatThreshold(int32_t amount) const { return thresholds[amount >> 4]; }

    void DeriveFlat(const int32_t (&triple)[3], PassLevels& out) const
    {
        if constexpr (R::kBits == 2) {
            const int32_t medium = FlatThreshold(triple[1]);
            const int32_t small = FlatThreshold(triple[0]);
            FlatAmounts(out.in[0], triple[1], medium);
            FlatAmounts(out.in[1], triple[0], small);
            out.limits = FlatLimits(triple[2]);
        } else {
            // The product form here: the shift form measured longer in the
            // one-bit walk, whose registers the compiler then lays out worse.
            FlatAmounts(out.in[0], triple[2], thresholds[(4 * triple[2]) >> 6]);
        }
    }

    // The values of a non-empty flat block of a single-table zone: a flat
    // word carries its one ink value in its low byte.
    [[gnu::always_inline]] PassLevels& FlatOf(uint32_t word)
    {
        const uint32_t v = word & 0xFFu;
        if (!table.known[v]) [[unlikely]]
            Learn(v);
        return table.of[v];
    }

    void Learn(uint32_t v)
    {
        int32_t triple[3] = {};
        FetchLevel<kFirst, true>(ta, tb, v, 0, triple);
        DeriveFlat(triple, table.of[v]);
        table.known[v] = true;
    }

    // The values of the block with this word: a detailed block, or a flat
    // block of a zone of two tables (single-table zones take FlatOf).
    [[gnu::always_inline]] BlockLevels& Fetch(uint32_t word, bool detailed, int32_t blend)
    {
        if (detailed) {
            FetchLevel<kFirst, Single>(ta, tb, word >> 24, blend, detail.level[0]);
            FetchLevel<kFirst, Single>(ta, tb, (word >> 16) & 0xFFu, blend, detail.level[1]);
            FetchLevel<kFirst, Single>(ta, tb, (word >> 8) & 0xFFu, blend, detail.level[2]);
            FetchLevel<kFirst, Single>(ta, tb, word & 0xFFu, blend, detail.level[3]);
            Derive(detail);
            return detail;
        }
        if ((word & 0xFFu) != flatValue || blend != flatBlend) {
            // A flat word carries its one ink value in its low byte.
            flatValue = word & 0xFFu;
            flatBlend = blend;
            int32_t triple[3] = {};
            FetchLevel<kFirst, Single>(ta, tb, flatValue, blend, triple);
            DeriveFlat(triple, flat);
        }
        return flat;
    }
};

// The detail masks give the bit of each block in its DetailMap word, in
// order, up to the first empty mask: the number of blocks a word covers.
inline std::size_t DetailPeriod(const uint32_t* blockMasks)
{
    std::size_t n = 1;
    while (n < 32 && blockMasks[n] != 0) ++n;
    return n < 32 ? n : 32 + (blockMasks[32] != 0 ? 1 : 0);
}

// Whether the blocks of a zone are detailed, one after the other: block b
// is when bit b mod period of DetailMap word b / period is set (the
// drivers' masks cover 32 blocks a word). The cursor holds the outcomes of
// the rest of the current word in block order, lowest first, with one
// marker bit above them: a block takes a test and a shift, and the word
// is read when the walk enters its first block.
struct DetailCursor {
    const uint32_t* map;
    const uint32_t* masks;
    std::size_t period;
    std::size_t word = 0;
    uint64_t pending = 1;
    // The masks are bit b for block b of 32: the word is its own outcomes.
    bool plain = false;

    // The outcomes of every block of DetailMap word w, with the marker.
    uint64_t Outcomes(std::size_t w) const
    {
        const uint32_t bits = map[w];
        if (plain) return bits | uint64_t{1} << 32;
        uint64_t out = uint64_t{1} << period;
        if (bits != 0)
            for (std::size_t i = 0; i < period; ++i) out |= (bits & masks[i]) != 0 ? uint64_t{1} << i : 0u;
        return out;
    }

    void Start(std::size_t block)
    {
        plain = period == 32;
        for (std::size_t i = 0; plain && i < 32; ++i) plain = masks[i] == uint32_t{1} << i;
        word = block / period;
        pending = Outcomes(word) >> (block % period);
    }

    // Whether the current block is detailed; then moves on to the next.
    bool Next()
    {
        uint64_t p = pending;
        if (p == 1) [[unlikely]]
            p = Outcomes(++word);
        pending = p >> 1;
        return (static_cast<uint32_t>(p) & 1u) != 0;
    }
};

// The blend weight of block x in a zone of two tables.
template <bool Single>
inline int32_t ZoneBlend(const Zone& zone, int32_t layoutStart, int32_t x)
{
    if constexpr (Single)
        return 0;
    else
        return zone.width > 0 ? ((x - layoutStart) * 32) / zone.width : 0;
}

// Bit k set where lane k (of TL, BL, TR, BR) of a compare of the matrix
// entries is all ones, from the low word of the lanes: lane k keeps the bit
// at 16k + k, and the product with 1 + 2^16 + 2^32 + 2^48 moves it to 48 + k
// by the term 2^(16 (3 - k)). No two partial products share a bit, so
// nothing carries into bits 48 to 51 and nothing lands above them.
constexpr uint32_t LaneBitsOfWord(uint64_t lanes)
{
    return static_cast<uint32_t>(((lanes & 0x0008000400020001u) * 0x0001000100010001u) >> 48);
}

inline uint32_t LaneBits(MatrixLimits below)
{
#if defined(__SSE2__)
    // Narrowed to bytes, the lanes' sign bits are one byte mask; the upper
    // lanes are zero in every compare of entries with limits.
    const __m128i lanes = std::bit_cast<__m128i>(below);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
#else
    uint64_t low;
    std::memcpy(&low, &below, sizeof low);
    return LaneBitsOfWord(low);
#endif
}

// The four matrix entries of a block in lanes 0 to 3, the others zero.
inline MatrixLimits MatrixEntries(const int16_t* me)
{
#if defined(__SSE2__)
    return std::bit_cast<MatrixLimits>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(me)));
#else
    MatrixLimits entries = {};
    std::memcpy(&entries, me, 4 * sizeof(int16_t));
    return entries;
#endif
}

// Step 2: the matrix dots of a block as the bits of the two row words, with
// the flags of the pixels they fill. The four entries (in the order TL, BL,
// TR, BR) are compared with their limits at once, and the outcomes pick the
// table entries, so no branch follows the entries, which are as good as
// random.
inline void MatrixDots(const int16_t* me, MatrixLimits limits, const WordPosition& at, uint64_t& bits, uint32_t& filled)
{
    const uint32_t dots = LaneBits(MatrixEntries(me) < limits);
    bits = at.matrixBits[dots];
    filled = at.matrixFilled[dots];
}

// Flags of the pixels that the row words held before the block's matrix
// dots fill: only the lead words of a call (or masks that share bits
// between columns) put any there, so the full test runs only then.
inline uint32_t HeldPixels(uint64_t words, const WordPosition& at)
{
    if ((words & at.filledCover) == 0) [[likely]]
        return 0;
    return FilledPixels(TopWord(words), BottomWord(words), at.filledMask[0], at.filledMask[1]);
}

// One zone of the walk. Everything the block loop calls is inlined into it,
// and the walk's values are locals whose addresses never escape, so that
// the compiler can keep them in registers across the passes.
template <class R, bool Single, bool AnyDetail>
[[gnu::flatten]] inline void WalkZone(WalkState& state, const KernelCall& call, const WordPosition* positions,
                                      std::size_t detailPeriod, const Zone& zone, int32_t layoutStart,
                                      const DotLevelTable& ta, const DotLevelTable& tb)
{
    uint64_t words = RowPair(state.w0, state.w1);
    uint32_t r = state.r;
    // The word position as a pointer into the table: it moves on by two
    // columns a block, so a block finds its record without an index product.
    const WordPosition* next = positions + state.a;
    std::size_t offset = state.offset, block = state.block;
    int32_t position = state.position;
    PassState p0 = state.pass[0], p1 = state.pass[1];
    // Local copies of the call's pointers: the error-row stores cannot alias
    // them, so they need not be reloaded after every store.
    MtState& generator = *call.generator;
    int32_t* const e0 = call.errorRows[0];
    int32_t* const e1 = call.errorRows[1];
    const uint32_t* const blockWords = call.blockWords;
    const uint32_t* const detailMap = call.detailMap;
    const uint32_t* const blockMasks = call.blockMasks;
    uint8_t* const row0 = call.rows[0];
    uint8_t* const row1 = call.rows[1];
    LevelSource<R, Single> levels{ta, tb, call.context->diffusionThresholds};
    const int16_t* matrix = call.context->matrix.entries;
    const int32_t sizeMask = call.context->matrix.width * call.context->matrix.height - 1;
    const int32_t end = zone.end;
    DetailCursor detail{detailMap, blockMasks, detailPeriod};
    if constexpr (AnyDetail) detail.Start(block);
    for (int32_t x = zone.start; x < end; x += 2) {
        // Step 1: level fetch.
        position = (position + 4) & sizeMask;
        const WordPosition& at = *next;
        next += 2;
        const uint32_t word = blockWords[block];
        const bool detailed = AnyDetail && detail.Next();
        PassLevels* fetched = nullptr;
        if constexpr (Single) {
            if (detailed)
                fetched = &levels.Fetch(word, true, 0);
            else if ((word & 0x7FFFFFFFu) != 0)
                fetched = &levels.FlatOf(word);
        } else if (detailed || (word & 0x7FFFFFFFu) != 0) {
            fetched = &levels.Fetch(word, detailed, ZoneBlend<Single>(zone, layoutStart, x));
        }
        if (fetched == nullptr) {
            EmptyPass<R>(p0, e0, x);
            if constexpr (R::kBits == 2) EmptyPass<R>(p1, e1, x);
        } else {
            PassLevels& lv = *fetched;
            if constexpr (R::kBits == 2) {
                uint64_t matrixBits;
                uint32_t matrixFilled;
                MatrixDots(matrix + position, lv.limits, at, matrixBits, matrixFilled);
                const uint32_t filled = matrixFilled | HeldPixels(words, at);
                words |= matrixBits;
                // The passes fill in the random word and the filled flags of
                // their inputs in place.
                const uint32_t mediumWord = NextWord(r, generator);
                const uint32_t mediumDots = RunPass<R, Pass::kMedium>(p0, mediumWord, e0, x, lv.in[0], filled);
                // The medium pass's code-2 dots count as filled for the small
                // pass, exactly as if it read them back from the words.
                const uint32_t smallWord = NextWord(r, generator);
                const uint32_t smallDots =
                    RunPass<R, Pass::kSmall>(p1, smallWord, e1, x, lv.in[1], filled | (mediumDots & at.present));
                PlaceCode(words, mediumDots, at.medium);
                PlaceCode(words, smallDots, at.small);
            } else {
                const uint32_t single = NextWord(r, generator);
                const uint32_t dots = RunPass<R, Pass::kSingle>(p0, single, e0, x, lv.in[0], 0);
                PlaceCode(words, dots, at.small);
            }
        }
        // Step 9: packing.
        ++block;
        if (at.wordEnd != 0) {
            StoreWordLE(row1 + offset, BottomWord(words));
            StoreWordLE(row0 + offset, TopWord(words));
            offset += 4;
            words = 0;
            next = positions;
        }
    }
    state.w0 = TopWord(words);
    state.w1 = BottomWord(words);
    state.r = r;
    state.a = static_cast<int>(next - positions);
    state.offset = offset;
    state.block = block;
    state.position = position;
    state.pass[0] = p0;
    state.pass[1] = p1;
}

// Whether any DetailMap word that the call's blocks read has a bit set: a
// call without detailed blocks walks without the per-block test.
inline bool AnyDetailed(const ZoneLayout& zones, const uint32_t* detailMap, std::size_t period)
{
    std::size_t blocks = 0;
    for (const Zone& zone : zones.zone)
        if (zone.start < zone.end) blocks += static_cast<std::size_t>((zone.end - zone.start + 1) / 2);
    if (blocks == 0) return false;
    const std::size_t words = (blocks - 1) / period + 1;
    for (std::size_t i = 0; i < words; ++i)
        if (detailMap[i] != 0) return true;
    return false;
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
    WordPosition positions[kOneBitPositions];
    BuildWordPositions(k.codeMasks[1], k.codeMasks[2], k.codeMasks[3],
                       R::kBits == 2 ? kTwoBitPositions : kOneBitPositions, R::kBits == 2, firstPosition, positions);
    const std::size_t detailPeriod = DetailPeriod(k.blockMasks);
    const bool anyDetail = AnyDetailed(*k.zones, k.detailMap, detailPeriod);
    int32_t result = 0;
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = k.zones->zone[z];
        result = std::max(result, zone.end);
        if (zone.start >= zone.end) continue;
        const DotLevelTable& ta = k.slot->tables[ZoneTable(kZoneTableA[z], k.region)];
        const DotLevelTable& tb = k.slot->tables[ZoneTable(kZoneTableB[z], k.region)];
        const int32_t layoutStart = k.context->zones.zone[z].start;
        if (zone.singleTable == 0)
            WalkZone<R, false, true>(s, k, positions, detailPeriod, zone, layoutStart, ta, tb);
        else if (anyDetail)
            WalkZone<R, true, true>(s, k, positions, detailPeriod, zone, layoutStart, ta, tb);
        else
            WalkZone<R, true, false>(s, k, positions, detailPeriod, zone, layoutStart, ta, tb);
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

}  // namespace hk
