#include "screening/block_separator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine_status.h"
#include "screening/line_tables.h"

namespace {

constexpr int kFlatLimit = 25;

// A block row, two pixels side by side, in the low eight bytes of a vector
// register (left pixel in bytes 0-3, right pixel in bytes 4-7, in memory
// order). The block tests work on these bytes; the average and the detailed
// lookups widen them to 16-bit lanes (left pixel in lanes 0-3). Channel k of
// a CMYK pixel is byte k; RGB pixels keep R G B in bytes 1-3 and byte 0 is
// never looked at.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Lanes = int16_t __attribute__((vector_size(16)));
using Words = uint16_t __attribute__((vector_size(16)));
using Wide = int16_t __attribute__((vector_size(32)));
using Quads = uint32_t __attribute__((vector_size(16)));
using Pairs = uint64_t __attribute__((vector_size(16)));

template <bool Cmyk>
constexpr int kFirstLane = Cmyk ? 0 : 1;

// The bytes of two pixels in the low half of a vector register: eight bytes
// at p, or four at left and four at right (byte order kept as in memory).
inline Bytes16 Load8(const uint8_t* p)
{
    uint64_t both;
    std::memcpy(&both, p, sizeof both);
    const Pairs halves = {both, 0};
    Bytes16 b;
    std::memcpy(&b, &halves, sizeof b);
    return b;
}

inline Bytes16 Load4(const uint8_t* left, const uint8_t* right)
{
    uint32_t l;
    uint32_t r;
    std::memcpy(&l, left, sizeof l);
    std::memcpy(&r, right, sizeof r);
    const Quads quads = {l, r, 0, 0};
    Bytes16 b;
    std::memcpy(&b, &quads, sizeof b);
    return b;
}

// Two words in the low eight bytes (a first), the rest zero.
inline Bytes16 Load2(uint32_t a, uint32_t b)
{
#if defined(__SSE2__)
    return std::bit_cast<Bytes16>(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b))));
#else
    return std::bit_cast<Bytes16>(Quads{a, b, 0u, 0u});
#endif
}

// The pixel at p twice, as both pixels of a block row.
inline Bytes16 LoadTwice(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    const Quads quads = {v, v, 0, 0};
    Bytes16 b;
    std::memcpy(&b, &quads, sizeof b);
    return b;
}

// The low eight bytes widened to 16-bit lanes.
inline Lanes Widen(Bytes16 b)
{
    const Wide w = __builtin_convertvector(b, Wide);
    return __builtin_shufflevector(w, w, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The high eight bytes widened to 16-bit lanes.
inline Lanes WidenHigh(Bytes16 b)
{
    const Wide w = __builtin_convertvector(b, Wide);
    return __builtin_shufflevector(w, w, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Four pixels picked from the four of a (0-3) and of b (4-7).
template <int P0, int P1, int P2, int P3>
Bytes16 PickPixels(Bytes16 a, Bytes16 b)
{
    return std::bit_cast<Bytes16>(
        __builtin_shufflevector(std::bit_cast<Quads>(a), std::bit_cast<Quads>(b), P0, P1, P2, P3));
}

// The other pixel of each lane: right and left pixels exchanged.
inline Lanes Swap(Lanes v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3); }

// |a - b| of every byte.
inline Bytes16 Distance(Bytes16 a, Bytes16 b)
{
    const Bytes16 high = a > b ? a : b;
    const Bytes16 low = a > b ? b : a;
    return high - low;
}

// Bit i set where byte i of d is above byte i of limit.
inline uint32_t AboveBits(Bytes16 d, Bytes16 limit)
{
#if defined(__SSE2__)
    const __m128i over = _mm_subs_epu8(std::bit_cast<__m128i>(d), std::bit_cast<__m128i>(limit));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128()))) & 0xFFFFu;
#else
    const Bytes16 above = d > limit;
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= above[i] != 0 ? 1u << i : 0u;
    return bits;
#endif
}

// Pair-select weight: the darker pixel of a pair wins.
template <bool Cmyk>
int32_t Weight(const uint8_t* p)
{
    if constexpr (Cmyk)
        return 4 * p[0] + 4 * p[1] + p[2] + 16 * p[3];
    else
        return 4 * p[1] + 8 * p[2] + p[3];
}

// The darker pixel of the pair at p: 0 for the first, 1 for the second.
template <bool Cmyk>
int Darker(const uint8_t* p)
{
    return Weight<Cmyk>(p + 4) < Weight<Cmyk>(p) ? 1 : 0;
}

// The right column added to a one-column end block of the pair-select input:
// white (no ink).
template <bool Cmyk>
constexpr uint8_t kBlank[4] = {0, 0, 0, 0};
template <>
constexpr uint8_t kBlank<false>[4] = {0, 255, 255, 255};

// A block: its top row (TL TR) and bottom row (BL BR), and for RGB input
// the tag of each pixel, TL TR BL BR.
template <bool Cmyk>
struct Block {
    Bytes16 top;
    Bytes16 bottom;
    uint8_t tag[4] = {};
};

// Flat: TL near BR, TR near TL and TR near BL in every channel. The top
// row twice against the swapped bottom and top rows gives TL - BR, TR - BL,
// TL - TR and TR - TL in one register.
template <bool Cmyk>
bool IsFlat(const Block<Cmyk>& q)
{
    const Bytes16 rows = __builtin_shufflevector(q.top, q.top, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const Bytes16 others =
        __builtin_shufflevector(q.bottom, q.top, 4, 5, 6, 7, 0, 1, 2, 3, 20, 21, 22, 23, 16, 17, 18, 19);
    constexpr uint32_t kChannels = Cmyk ? 0xFFFFu : 0xEEEEu;
    return (AboveBits(Distance(rows, others), Bytes16{} + kFlatLimit) & kChannels) == 0;
}

// Similar: the top-left pixel within 8, 8, 20, 8 (C M Y K) or 8, 8, 20
// (R G B) of the previous flat block's.
template <bool Cmyk>
bool IsSimilar(Bytes16 top, Bytes16 previousTop)
{
    constexpr Bytes16 kLimits = Cmyk ? Bytes16{8, 8, 20, 8} : Bytes16{0, 8, 8, 20};
    constexpr uint32_t kChannels = Cmyk ? 0xFu : 0xEu;
    return (AboveBits(Distance(top, previousTop), kLimits) & kChannels) == 0;
}

// The block's average colour in lanes 0-3.
template <bool Cmyk>
Lanes Average(const Block<Cmyk>& q)
{
    const Lanes columns = Widen(q.top) + Widen(q.bottom);
    return (columns + Swap(columns)) >> 2;
}

// How the blocks of a span take their pixels: 2 x 2 input pixels, the
// darker of each pair of four input columns (pair select), the darker of one
// pair with white beside it (pair select at a one-column end), or one input
// column for both block columns (replication, stepped by the pattern; or
// one column a block when the pattern steps at every entry).
enum class Fetch { Pixels, PairSelect, PairSelectEnd, Replicate, Columns };

// Reads the four pixels of the block at the cursor and advances it. The row
// pointers are local copies, written back when the span is done.
template <bool Cmyk>
struct Cursor {
    const uint8_t* rows[4];
    const int32_t* pattern;
    int stepIndex;

    void Advance(int pixels)
    {
        rows[0] += 4 * pixels;
        rows[1] += 4 * pixels;
        if constexpr (!Cmyk) {
            rows[2] += pixels;
            rows[3] += pixels;
        }
    }

    void Tags(Block<Cmyk>& q, int tl, int tr, int bl, int br) const
    {
        if constexpr (!Cmyk) {
            q.tag[0] = rows[2][tl];
            q.tag[1] = rows[2][tr];
            q.tag[2] = rows[3][bl];
            q.tag[3] = rows[3][br];
        } else {
            (void)q, (void)tl, (void)tr, (void)bl, (void)br;
        }
    }

    template <Fetch F>
    Block<Cmyk> Next()
    {
        Block<Cmyk> q;
        if constexpr (F == Fetch::Pixels) {
            q.top = Load8(rows[0]);
            q.bottom = Load8(rows[1]);
            Tags(q, 0, 1, 0, 1);
            Advance(2);
        } else if constexpr (F == Fetch::PairSelect) {
            const int tl = Darker<Cmyk>(rows[0]);
            const int tr = 2 + Darker<Cmyk>(rows[0] + 8);
            const int bl = Darker<Cmyk>(rows[1]);
            const int br = 2 + Darker<Cmyk>(rows[1] + 8);
            q.top = Load4(rows[0] + 4 * tl, rows[0] + 4 * tr);
            q.bottom = Load4(rows[1] + 4 * bl, rows[1] + 4 * br);
            Tags(q, tl, tr, bl, br);
            Advance(4);
        } else if constexpr (F == Fetch::PairSelectEnd) {
            const int tl = Darker<Cmyk>(rows[0]);
            const int bl = Darker<Cmyk>(rows[1]);
            q.top = Load4(rows[0] + 4 * tl, kBlank<Cmyk>);
            q.bottom = Load4(rows[1] + 4 * bl, kBlank<Cmyk>);
            Tags(q, tl, tl, bl, bl);
            Advance(2);
        } else if constexpr (F == Fetch::Replicate) {
            q.top = LoadTwice(rows[0]);
            q.bottom = LoadTwice(rows[1]);
            Tags(q, 0, 0, 0, 0);
            if (pattern[stepIndex] != 0) Advance(1);
            stepIndex = pattern[stepIndex + 1] < 0 ? 0 : stepIndex + 1;
        } else {
            q.top = LoadTwice(rows[0]);
            q.bottom = LoadTwice(rows[1]);
            Tags(q, 0, 0, 0, 0);
            Advance(1);
        }
        return q;
    }
};

template <bool Cmyk, int Inks>
struct LutReader {
    static constexpr int kWords = Inks == 4 ? 1 : 2;
    const uint32_t* luts[2];
    const int32_t* coords;

    const uint32_t* Table(uint8_t tag) const
    {
        if constexpr (Cmyk)
            return luts[0];
        else
            return luts[tag == kTagScreenLutA ? 0 : 1];
    }

    // The entry of the pixel whose channels start at lane `lane` of v.
    const uint32_t* Entry(Lanes v, int lane, uint8_t tag, int32_t offset) const
    {
        auto node = [&](int k) {
            // Channels are 0-255: read as unsigned, no sign extension.
            const auto channel = static_cast<uint16_t>(v[lane + kFirstLane<Cmyk> + k]);
            return static_cast<uint32_t>((coords[channel] + offset) >> 8);
        };
        if constexpr (Cmyk) {
            const uint32_t index = ((node(0) * 32 + node(1)) * 32 + node(2)) * 32 + node(3);
            return Table(tag) + std::size_t(index) * kWords;
        } else {
            const uint32_t index = (node(0) * 64 + node(1)) * 64 + node(2);
            return Table(tag) + std::size_t(index) * kWords;
        }
    }

    // The grid positions of the channels of the pixel at lane `lane` of v,
    // in lanes 0-3 (RGB: R G B, lane 3 zero) of 16-bit lanes: positions
    // stay below 2^14 with any offset added.
    Words Positions(Lanes v, int lane) const
    {
        constexpr int f = kFirstLane<Cmyk>;
        Words w = {};
        for (int k = 0; k < (Cmyk ? 4 : 3); ++k)
            w[k] = static_cast<uint16_t>(coords[static_cast<uint16_t>(v[lane + f + k])]);
        return w;
    }

    // CMYK: the table indices of four lookups, two pixels (lanes 0-3 and
    // 4-7) at the positions of a and at those of b: {a0, b0, a1, b1}. Both
    // sums of neighbours go through one narrowing and one multiply-add.
    static Quads IndexQuad(Words a, Words b)
    {
        static_assert(Cmyk);
#if defined(__SSE2__)
        // 16-bit lane pairs {32, 1} and {1024, 1}.
        const __m128i place = _mm_set1_epi32(0x00010020);
        const __m128i high = _mm_set1_epi32(0x00010400);
        const __m128i sa = _mm_madd_epi16(_mm_srli_epi16(std::bit_cast<__m128i>(a), 8), place);
        const __m128i sb = _mm_madd_epi16(_mm_srli_epi16(std::bit_cast<__m128i>(b), 8), place);
        const Quads index = std::bit_cast<Quads>(_mm_madd_epi16(_mm_packs_epi32(sa, sb), high));
        return __builtin_shufflevector(index, index, 0, 2, 1, 3);
#else
        const Quads low = IndexPair(a, Words{});
        const Quads high = IndexPair(b, Words{});
        return Quads{low[0], high[0], low[1], high[1]};
#endif
    }

    // The table indices of two lookups at once: the positions of two pixels
    // (lanes 0-3 and 4-7) plus their offsets (the same lanes of offsets).
    // Node numbers are taken in 16-bit lanes and combined by multiplying
    // each with its place value and adding neighbours: CMYK (n0 * 32 + n1)
    // * 1024 + (n2 * 32 + n3), RGB (n0 * 64 + n1) * 64 + n2.
    static void Indices(Words positions, Words offsets, uint32_t out[2])
    {
        const Quads index = IndexPair(positions, offsets);
        out[0] = index[0];
        out[1] = index[1];
    }

    // The same two indices in lanes 0 and 1 of a vector.
    static Quads IndexPair(Words positions, Words offsets)
    {
        constexpr Words kPlace = Cmyk ? Words{32, 1, 32, 1, 32, 1, 32, 1} : Words{64, 1, 1, 0, 64, 1, 1, 0};
        constexpr unsigned kHighShift = Cmyk ? 10 : 6;
        const Words nodes = (positions + offsets) >> 8;
#if defined(__SSE2__)
        // Both sums of neighbours by one multiply-add, narrowed (they are
        // below 2^12) and combined by a second one.
        constexpr Words kHigh = Words{1 << kHighShift, 1, 1 << kHighShift, 1, 0, 0, 0, 0};
        const __m128i sums = _mm_madd_epi16(std::bit_cast<__m128i>(nodes), std::bit_cast<__m128i>(kPlace));
        return std::bit_cast<Quads>(_mm_madd_epi16(_mm_packs_epi32(sums, sums), std::bit_cast<__m128i>(kHigh)));
#else
        const Quads placed = std::bit_cast<Quads>(Words(nodes * kPlace));
        const Pairs sums = std::bit_cast<Pairs>((placed & 0xFFFFu) + (placed >> 16));
        const Pairs index = (sums << kHighShift) + (sums >> 32);
        return Quads{static_cast<uint32_t>(index[0]), static_cast<uint32_t>(index[1]), 0u, 0u};
#endif
    }

    // The offset r in every lane, and with `second` added in lanes 4-7.
    static Words Offsets(int32_t r, uint16_t second)
    {
        return Words{} + static_cast<uint16_t>(r) + Words{0, 0, 0, 0, second, second, second, second};
    }

    static Words Join(Words a, Words b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11); }

    // Where row k's channel sits in an entry (as HtEntryChannel reads it):
    // its word and its shift, looked up instead of switched on.
    struct RowPlaces {
        int word[Inks];
        int shift[Inks];
    };
    static constexpr RowPlaces kPlaces = [] {
        constexpr int kWordOf[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        constexpr int kShiftOf[8] = {24, 16, 8, 0, 16, 24, 8, 0};
        RowPlaces p{};
        for (int k = 0; k < Inks; ++k) {
            const int channel = Inks == 4 ? k : kRowChannel8[k];
            p.word[k] = kWordOf[channel];
            p.shift[k] = kShiftOf[channel];
        }
        return p;
    }();

    static uint32_t Level(const uint32_t* entry, int row)
    {
        return (entry[kPlaces.word[row]] >> kPlaces.shift[row]) & 0xFFu;
    }
};

}  // namespace

void HtStepPattern(int32_t replicationCode, int32_t out[9])
{
    for (int i = 0; i < 9; ++i) out[i] = -1;
    auto set = [&](std::initializer_list<int32_t> steps) {
        int i = 0;
        for (int32_t s : steps) out[i++] = s;
    };
    switch (replicationCode) {
    case 0: set({2, 2, 2, 2}); break;
    case 1: set({1, 1, 1, 1}); break;
    case 3: set({0, 1, 0, 1}); break;
    case 7: set({0, 0, 0, 1}); break;
    case 15: set({0, 0, 0, 0, 0, 0, 0, 1}); break;
    default: break;
    }
}

namespace {

// The walk over the blocks of one span: the separation of every block, the
// state that links a flat block to the one before it, and the outputs.
//
// The screen LUT is far larger than the caches and each block reads it at a
// place known only from its pixels, so the walk goes in runs of blocks: a
// first pass reads the pixels, classifies each block and works out where its
// entries are, prefetching them; a second pass then reads the entries and
// writes the block words. A prefetch retires at once, so the reads of a
// whole run are in flight together instead of one block's at a time, and
// each run is planned while the one before it is still to be written, so
// its entries have a whole run's time to arrive.
template <bool Cmyk, int Inks>
struct SpanWalk {
    static constexpr int kRun = 32;
    // Entries a block reads: CMYK eight-ink detailed blocks two per pixel,
    // every other detailed block one per pixel; flat blocks use the first
    // one (RGB) or two (CMYK).
    static constexpr int kLookups = Cmyk && Inks == 8 ? 8 : 4;
    // A block's kind: 0 detailed, else flat, 1 + s + 2b with s set when it
    // is similar to the flat block before it and b its rounding bit, so that
    // the second pass finds both in one table entry.
    static constexpr uint8_t kDetailed = 0;
    static uint8_t FlatKind(bool similar, uint32_t seed)
    {
        return static_cast<uint8_t>(1u + (similar ? 1u : 0u) + (seed & 2u));
    }
    static bool IsSimilarKind(uint8_t kind) { return ((kind - 1u) & 1u) != 0; }
    static uint32_t RoundBit(uint8_t kind) { return (kind - 1u) >> 1; }
    // Eight inks: where each row's level sits among the level pairs of a
    // flat block (see EmitFlat), and in each pair the bits averaged with the
    // previous flat block: all but row 2's.
    static constexpr int kPairs = Inks == 4 ? 2 : 4;
    struct PairSpots {
        int pair[Inks];
        int shift[Inks];
        uint32_t averaged[kPairs];
    };
    static constexpr PairSpots kPairSpots = [] {
        PairSpots s{};
        for (int p = 0; p < kPairs; ++p) s.averaged[p] = 0x00FF00FFu;
        for (int k = 0; k < Inks; ++k) {
            const int word = LutReader<Cmyk, Inks>::kPlaces.word[k];
            const int shift = LutReader<Cmyk, Inks>::kPlaces.shift[k];
            s.pair[k] = 2 * word + (shift == 24 || shift == 8 ? 0 : 1);
            s.shift[k] = shift & 16;
        }
        s.averaged[s.pair[2]] &= ~(0xFFu << s.shift[2]);
        return s;
    }();
    // CMYK entries all come from screen LUT A, so a block keeps their table
    // indices (stored two at a time from the vector that makes them); RGB
    // keeps pointers, each pixel's tag choosing its table.
    using EntryRef = std::conditional_t<Cmyk, uint32_t, const uint32_t*>;
    struct Plan {
        EntryRef entry[kLookups];
        uint8_t kind;
    };

    LutReader<Cmyk, Inks> lut;
    Cursor<Cmyk> cursor;
    uint32_t* blockRows[Inks];
    uint32_t* detailMap;
    const uint32_t* masks;
    uint32_t seed;
    bool previousFlat = false;
    Bytes16 previousTop = {};
    // The levels of the last flat block: as pairs with eight inks (row 2
    // among them, though it is never averaged), as lanes with four.
    uint32_t previousPairs[kPairs] = {};
    Lanes previousLevels4 = {};
    uint32_t mapWord = 0;
    int j = 0;
    // The blocks of a map word: the position of the mask list's 0.
    int mapPeriod = 0;
    std::size_t mapWords = 0;
    std::size_t block = 0;

    void Want(Plan& plan, int slot, const uint32_t* entry)
    {
        plan.entry[slot] = entry;
        __builtin_prefetch(entry, 0, 3);
    }

    // CMYK: the entries at the two indices in lanes 0 and 1, into slots
    // slot and slot + 1.
    void WantPair(Plan& plan, int slot, Quads index)
    {
        static_assert(Cmyk);
        std::memcpy(&plan.entry[slot], &index, 2 * sizeof index[0]);
        __builtin_prefetch(lut.luts[0] + std::size_t(index[0]) * lut.kWords, 0, 3);
        __builtin_prefetch(lut.luts[0] + std::size_t(index[1]) * lut.kWords, 0, 3);
    }

    const uint32_t* At(const Plan& plan, int slot) const
    {
        if constexpr (Cmyk)
            return lut.luts[0] + std::size_t(plan.entry[slot]) * lut.kWords;
        else
            return plan.entry[slot];
    }

    // First pass over one block: its pixels, whether it is flat (and similar
    // to the flat block before it), and its entries.
    template <Fetch F>
    void PlanBlock(Plan& plan)
    {
        // CMYK draws r1 (0-127) and r2 = r1 + 128, RGB one even offset.
        const auto r1 = static_cast<int32_t>(Cmyk ? seed >> 25 : (seed >> 24) & 0xFE);
        constexpr uint16_t kSecond = 128;
        const uint32_t drawn = seed;
        seed = 17u * seed - 1u;
        const Block<Cmyk> q = cursor.template Next<F>();
        if (IsFlat(q)) {
            const bool similar = previousFlat && IsSimilar<Cmyk>(q.top, previousTop);
            previousTop = q.top;
            previousFlat = true;
            plan.kind = FlatKind(similar, drawn);
            const Lanes average = Average(q);
            if constexpr (Cmyk) {
                const Words positions = lut.Positions(average, 0);
                WantPair(plan, 0, lut.IndexPair(lut.Join(positions, positions), lut.Offsets(r1, kSecond)));
            } else {
                Want(plan, 0, lut.Entry(average, 0, q.tag[0], r1));
            }
            return;
        }
        previousFlat = false;
        plan.kind = kDetailed;
        const Lanes top = Widen(q.top);
        const Lanes bottom = Widen(q.bottom);
        const Words positions[4] = {lut.Positions(top, 0), lut.Positions(top, 4), lut.Positions(bottom, 0),
                                    lut.Positions(bottom, 4)};
        if constexpr (kLookups == 8) {
            const Words offsets = lut.Offsets(r1, kSecond);
            for (int p = 0; p < 4; ++p)
                WantPair(plan, 2 * p, lut.IndexPair(lut.Join(positions[p], positions[p]), offsets));
        } else if constexpr (Cmyk) {
            const Words offsets = lut.Offsets(r1, 0);
            WantPair(plan, 0, lut.IndexPair(lut.Join(positions[0], positions[1]), offsets));
            WantPair(plan, 2, lut.IndexPair(lut.Join(positions[2], positions[3]), offsets));
        } else {
            const Words offsets = lut.Offsets(r1, 0);
            uint32_t index[4];
            lut.Indices(lut.Join(positions[0], positions[1]), offsets, index);
            lut.Indices(lut.Join(positions[2], positions[3]), offsets, index + 2);
            for (int i = 0; i < 4; ++i) Want(plan, i, lut.Table(q.tag[i]) + std::size_t(index[i]) * lut.kWords);
        }
    }

    // The offsets r1 (CMYK) or r (RGB) of two blocks from their seeds, each
    // in the four lanes of its block, worked out in the vector: the offset
    // is the seed's top seven bits, or top eight with bit 0 cleared.
    static Words PairOffsets(const uint32_t seeds[2])
    {
        const Quads both = std::bit_cast<Quads>(Load2(seeds[0], seeds[1]));
        const Quads r = Cmyk ? both >> 25 : (both >> 24) & 0xFEu;
#if defined(__SSE2__)
        const __m128i doubled = _mm_shufflelo_epi16(std::bit_cast<__m128i>(r), 0xA0);
        return std::bit_cast<Words>(_mm_unpacklo_epi32(doubled, doubled));
#else
        const Words w = std::bit_cast<Words>(r);
        return __builtin_shufflevector(w, w, 0, 0, 0, 0, 2, 2, 2, 2);
#endif
    }

    // Two blocks at once when both are flat (the common case in smooth
    // areas): the tests, averages and table indices of both share their
    // vector steps. Input whose blocks are two columns (Pixels) or one
    // column (Columns) a block; anything else, or a detailed block among
    // the two, goes block by block.
    static constexpr bool PairsFor(Fetch f) { return f == Fetch::Pixels || f == Fetch::Columns; }

    template <Fetch F>
    void PlanPair(Plan& first, Plan& second)
    {
        // Both blocks' rows: TL0 TR0 TL1 TR1 above BL0 BR0 BL1 BR1.
        Bytes16 top;
        Bytes16 bottom;
        if constexpr (F == Fetch::Pixels) {
            std::memcpy(&top, cursor.rows[0], sizeof top);
            std::memcpy(&bottom, cursor.rows[1], sizeof bottom);
        } else {
            const Bytes16 t = Load8(cursor.rows[0]);
            const Bytes16 b = Load8(cursor.rows[1]);
            top = PickPixels<0, 0, 1, 1>(t, t);
            bottom = PickPixels<0, 0, 1, 1>(b, b);
        }
        // TL - BR, TR - BL of both against TL - TR, TR - TL of both.
        const Bytes16 across = PickPixels<1, 0, 3, 2>(bottom, bottom);
        const Bytes16 beside = PickPixels<1, 0, 3, 2>(top, top);
        const Bytes16 near = Distance(top, across);
        const Bytes16 side = Distance(top, beside);
        constexpr uint32_t kChannels = Cmyk ? 0xFFFFu : 0xEEEEu;
        if ((AboveBits(near > side ? near : side, Bytes16{} + kFlatLimit) & kChannels) != 0) {
            PlanBlock<F>(first);
            PlanBlock<F>(second);
            return;
        }
        constexpr int kPixels = F == Fetch::Pixels ? 2 : 1;
        uint8_t tags[2] = {};
        if constexpr (!Cmyk) {
            tags[0] = cursor.rows[2][0];
            tags[1] = cursor.rows[2][kPixels];
        }
        cursor.Advance(2 * kPixels);
        const uint32_t seeds[2] = {seed, 17u * seed - 1u};
        seed = 17u * seeds[1] - 1u;

        // Similar: TL0 against the previous flat block's, TL1 against TL0.
        const Bytes16 lefts = PickPixels<0, 2, 0, 2>(top, top);
        const Bytes16 before = PickPixels<0, 4, 0, 4>(previousTop, top);
        constexpr Bytes16 kLimits = Cmyk ? Bytes16{8, 8, 20, 8, 8, 8, 20, 8} : Bytes16{0, 8, 8, 20, 0, 8, 8, 20};
        constexpr uint32_t kTopLeft = Cmyk ? 0xFu : 0xEu;
        const uint32_t far = AboveBits(Distance(lefts, before), kLimits);
        first.kind = FlatKind(previousFlat && (far & kTopLeft) == 0, seeds[0]);
        second.kind = FlatKind(((far >> 4) & kTopLeft) == 0, seeds[1]);
        previousTop = PickPixels<2, 3, 2, 3>(top, top);
        previousFlat = true;

        // The averages: block 0 in lanes 0-3, block 1 in lanes 4-7.
        const Lanes low = Widen(top) + Widen(bottom);
        const Lanes high = WidenHigh(top) + WidenHigh(bottom);
        const Lanes average = (__builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11) +
                               __builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15)) >>
                              2;
        // Each block's offset r1 added to its positions, then r2 = r1 + 128.
        const Words positions = lut.Join(lut.Positions(average, 0), lut.Positions(average, 4)) + PairOffsets(seeds);
        if constexpr (Cmyk) {
            const Quads index = lut.IndexQuad(positions, positions + 128);
            WantPair(first, 0, index);
            WantPair(second, 0, __builtin_shufflevector(index, index, 2, 3, 2, 3));
        } else {
            uint32_t index[2];
            lut.Indices(positions, Words{}, index);
            Want(first, 0, lut.Table(tags[0]) + std::size_t(index[0]) * lut.kWords);
            Want(second, 0, lut.Table(tags[1]) + std::size_t(index[1]) * lut.kWords);
        }
    }

    // A flat block: one level per ink at the block's average colour, drawn
    // halfway to the previous flat block's levels when the two are similar.
    // CMYK averages the entries of both random offsets.
    void EmitFlat(const Plan& plan, uint32_t words[Inks])
    {
        // Levels two at a time: pair 2w holds bits 24-31 and 8-15 of entry
        // word w in its bits 16-23 and 0-7, pair 2w + 1 bits 16-23 and 0-7.
        // The mask leaves each level 8 bits of headroom, so sums and halves
        // of two levels never reach the other one.
        constexpr uint32_t kLow = 0x00FF00FFu;
        uint32_t pairs[kPairs];
        for (int w = 0; w < lut.kWords; ++w) {
            const uint32_t a = At(plan, 0)[w];
            if constexpr (Cmyk) {
                const uint32_t b = At(plan, 1)[w];
                pairs[2 * w] = ((((a >> 8) & kLow) + ((b >> 8) & kLow)) >> 1) & kLow;
                pairs[2 * w + 1] = (((a & kLow) + (b & kLow)) >> 1) & kLow;
            } else {
                pairs[2 * w] = (a >> 8) & kLow;
                pairs[2 * w + 1] = a & kLow;
            }
        }
        if (IsSimilarKind(plan.kind)) {
            const uint32_t round = RoundBit(plan.kind) * 0x00010001u;
            for (int p = 0; p < kPairs; ++p) {
                // Only two inked levels are averaged (see FlatWords4).
                uint32_t inked = 0;
                for (const uint32_t spot : {0x000000FFu, 0x00FF0000u})
                    if ((pairs[p] & spot) != 0 && (previousPairs[p] & spot) != 0) inked |= spot;
                const uint32_t averaged = kPairSpots.averaged[p] & inked;
                const uint32_t mean = ((previousPairs[p] + pairs[p] + round) >> 1) & averaged;
                pairs[p] = mean | (pairs[p] & ~averaged);
            }
        }
        for (int p = 0; p < kPairs; ++p) previousPairs[p] = pairs[p];
        for (int k = 0; k < Inks; ++k) words[k] = (pairs[kPairSpots.pair[k]] >> kPairSpots.shift[k]) & 0xFFu;
    }

    // A detailed block: one level per pixel, packed TL TR BL BR from the top
    // byte down; the block's DetailMap bit is set.
    void EmitDetailed(const Plan& plan, uint32_t words[Inks])
    {
        mapWord |= masks[j];
        for (int k = 0; k < Inks; ++k) words[k] = 0;
        for (int p = 0; p < 4; ++p) {
            const int shift = 24 - 8 * p;
            if constexpr (kLookups == 8) {
                const uint32_t* e1 = At(plan, 2 * p);
                const uint32_t* e2 = At(plan, 2 * p + 1);
                for (int k = 0; k < Inks; ++k) words[k] |= ((lut.Level(e1, k) + lut.Level(e2, k)) >> 1) << shift;
            } else {
                const uint32_t* e = At(plan, p);
                for (int k = 0; k < Inks; ++k) words[k] |= lut.Level(e, k) << shift;
            }
        }
    }

    // Eight inks, second pass over one block: its levels and its outputs.
    void EmitBlock(const Plan& plan)
    {
        uint32_t words[Inks];
        if (plan.kind != kDetailed)
            EmitFlat(plan, words);
        else
            EmitDetailed(plan, words);
        for (int k = 0; k < Inks; ++k) blockRows[k][block] = words[k];
        ++block;
    }

    // Four inks: the levels of a flat block in 16-bit lanes, ordered as the
    // bytes of an entry from the low one up (rows 3 2 1 0), and so its words.
    // Lane 1 (row 2) is never averaged with the previous flat block.
    Quads FlatWords4(const Plan& plan)
    {
        Lanes levels = Widen(Load2(At(plan, 0)[0], Cmyk ? At(plan, 1)[0] : 0u));
        if constexpr (Cmyk) levels = (levels + Swap(levels)) >> 1;
        // Similar: (previous + level + bit) >> 1, written as level plus
        // (previous - level + bit) >> 1 (the same floor) so that a mask by
        // kind, not a branch, picks the lanes averaged; the difference stays
        // within 16 bits. Each flat kind has its rounding and its mask.
        struct Blend {
            Lanes round;
            Lanes averaged;
        };
        static constexpr Lanes kRound = {1, 0, 1, 1, 0, 0, 0, 0};
        static constexpr Lanes kAveraged = {-1, 0, -1, -1, 0, 0, 0, 0};
        static constexpr Blend kBlend[5] = {{}, {{}, {}}, {{}, kAveraged}, {kRound, {}}, {kRound, kAveraged}};
        const Blend& blend = kBlend[plan.kind];
        // Only two inked levels are averaged: a level of 0 (paper without
        // that ink) stays 0 after an inked block, and an inked level is not
        // halved by the bare paper before it, so no ink leaks past the edge
        // of a flat patch into the white around it.
        const Lanes inked = (levels != 0) & (previousLevels4 != 0);
        levels += ((previousLevels4 - levels + blend.round) >> 1) & blend.averaged & inked;
        previousLevels4 = levels;
        return std::bit_cast<Quads>(__builtin_shufflevector(levels, Lanes{}, 0, 8, 1, 9, 2, 10, 3, 11));
    }

    // Four inks: the words of a detailed block, in the order of FlatWords4.
    // One-word entries hold rows 0-3 from the top byte down, so lane j
    // takes byte j of the entries of BR, BL, TR and TL, from its low byte
    // up: the four entries transposed as a 4 x 4 byte matrix.
    Quads DetailedWords4(const Plan& plan)
    {
        mapWord |= masks[j];
        const uint32_t tl = *At(plan, 0);
        const uint32_t tr = *At(plan, 1);
        const uint32_t bl = *At(plan, 2);
        const uint32_t br = *At(plan, 3);
#if defined(__SSE2__)
        // BR TR BL TL, then bytes of the halves and words of the halves
        // interleaved: lane j becomes BR_j BL_j TR_j TL_j.
        const __m128i x =
            _mm_unpacklo_epi64(std::bit_cast<__m128i>(Load2(br, tr)), std::bit_cast<__m128i>(Load2(bl, tl)));
        const __m128i y = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
        return std::bit_cast<Quads>(_mm_unpacklo_epi16(y, _mm_srli_si128(y, 8)));
#else
        const Bytes16 x = std::bit_cast<Bytes16>(Quads{tl, tr, bl, br});
        return std::bit_cast<Quads>(
            __builtin_shufflevector(x, x, 12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3));
#endif
    }

    // Four inks: the words of a run of blocks, one vector (rows 3 2 1 0, as
    // the bytes of an entry) a block, go to the rows four blocks at a time,
    // transposed.
    void StoreRun4(const Quads* words, int n)
    {
        const std::size_t first = block;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const Quads t0 = __builtin_shufflevector(words[i], words[i + 1], 0, 4, 1, 5);
            const Quads t1 = __builtin_shufflevector(words[i + 2], words[i + 3], 0, 4, 1, 5);
            const Quads t2 = __builtin_shufflevector(words[i], words[i + 1], 2, 6, 3, 7);
            const Quads t3 = __builtin_shufflevector(words[i + 2], words[i + 3], 2, 6, 3, 7);
            const Quads rows[4] = {
                __builtin_shufflevector(t0, t1, 0, 1, 4, 5), __builtin_shufflevector(t0, t1, 2, 3, 6, 7),
                __builtin_shufflevector(t2, t3, 0, 1, 4, 5), __builtin_shufflevector(t2, t3, 2, 3, 6, 7)};
            for (int k = 0; k < 4; ++k)
                std::memcpy(blockRows[3 - k] + first + std::size_t(i), &rows[k], sizeof rows[k]);
        }
        for (; i < n; ++i)
            for (int k = 0; k < 4; ++k) blockRows[3 - k][first + std::size_t(i)] = words[i][k];
        block += std::size_t(n);
    }

    // count blocks whose pixels are taken the same way, walked on a local
    // copy of the walk and flattened: the stores of the block words could
    // otherwise alias the walk's state, and the block, its pixels and the
    // state stay in registers instead of going through memory between
    // helper calls.
    template <Fetch F>
    [[gnu::flatten]] void Run(int32_t count)
    {
        SpanWalk local = *this;
        local.template Blocks<F>(count);
        *this = local;
    }

    // Each block draws its random offsets and the bit of the similar-block
    // rounding from the seed.
    template <Fetch F>
    void Blocks(int32_t count)
    {
        // The next run is planned before the current one is emitted. The
        // plans start zeroed: a flat block leaves its later entries unset,
        // which no pass reads, but the compiler cannot see that.
        Plan plans[2][kRun] = {};
        int n = count < kRun ? static_cast<int>(count) : kRun;
        PlanRun<F>(plans[0], n);
        count -= n;
        for (int run = 0; n > 0; run ^= 1) {
            const int next = count < kRun ? static_cast<int>(count) : kRun;
            PlanRun<F>(plans[run ^ 1], next);
            count -= next;
            Emit(plans[run], n);
            n = next;
        }
    }

    template <Fetch F>
    void PlanRun(Plan* plans, int n)
    {
        int i = 0;
        if constexpr (PairsFor(F)) {
            for (; i + 2 <= n; i += 2) PlanPair<F>(plans[i], plans[i + 1]);
        }
        for (; i < n; ++i) PlanBlock<F>(plans[i]);
    }

    // The blocks go in stretches that end where a map word does, so that
    // the mask list is read only by detailed blocks, not tested per block.
    void Emit(const Plan* plans, int n)
    {
        [[maybe_unused]] Quads words[Inks == 4 ? kRun : 1];
        for (int i = 0; i < n;) {
            const int stop = i + std::min(n - i, mapPeriod - j);
            for (; i < stop; ++i, ++j) {
                if constexpr (Inks == 4)
                    words[i] = plans[i].kind != kDetailed ? FlatWords4(plans[i]) : DetailedWords4(plans[i]);
                else
                    EmitBlock(plans[i]);
            }
            if (j == mapPeriod) {
                detailMap[mapWords++] = mapWord;
                mapWord = 0;
                j = 0;
            }
        }
        if constexpr (Inks == 4) StoreRun4(words, n);
    }

    // The map word of a last, partly filled group of blocks.
    void Finish()
    {
        if (j != 0) detailMap[mapWords] = mapWord;
    }
};

}  // namespace

template <bool Cmyk, int Inks, int Bits>
int HtSeparateSpan(HalftoneContext& c, int stepIndex, int32_t firstColumn, const uint8_t* rows[4],
                   const uint32_t* masks)
{
    const int32_t end = c.band.endColumn;
    const int32_t code = c.band.replicationCode;
    int32_t pattern[10];
    HtStepPattern(code, pattern);
    pattern[9] = -1;
    const uint32_t seed = HtDrawBandSeed(c.generator);
    if (firstColumn >= end) return 0;
    // Blocks of two columns, then one block of the last column when the span
    // has an odd width.
    const int32_t span = end - firstColumn;
    const int32_t pairBlocks = span / 2;
    const bool oneColumnEnd = (span & 1) != 0;
    // One-bit separators cannot take pair select, except for a one-column end.
    if (Bits == 1 && code == -1 && pairBlocks > 0) return eng_status::kBadData;

    SpanWalk<Cmyk, Inks> walk{
        {{c.screenLuts[0], c.screenLuts[1]}, c.gridCoords},
        {{rows[0], rows[1], rows[2], rows[3]}, pattern, stepIndex >= 0 && stepIndex < 9 ? stepIndex : 0},
        {},
        c.detailMap,
        masks,
        seed};
    for (int k = 0; k < Inks; ++k) walk.blockRows[k] = c.blockWordRows[k];
    // A map word ends at the mask list's first 0 after entry 0 (entry 0 is
    // never tested). The search reads only the entries the span's blocks
    // reach; a list without a 0 among them ends no word in the span.
    const int32_t blocks = pairBlocks + (oneColumnEnd ? 1 : 0);
    int32_t period = 1;
    while (period <= blocks && masks[period] != 0) ++period;
    walk.mapPeriod = static_cast<int>(period);
    if (code == 0)
        walk.template Run<Fetch::Pixels>(pairBlocks);
    else if (code == -1)
        walk.template Run<Fetch::PairSelect>(pairBlocks);
    else if (code == -2)
        walk.template Run<Fetch::PairSelectEnd>(pairBlocks);
    else if (std::all_of(pattern, pattern + 9, [](int32_t step) { return step != 0; }))
        walk.template Run<Fetch::Columns>(pairBlocks);
    else
        walk.template Run<Fetch::Replicate>(pairBlocks);
    if (oneColumnEnd) {
        if (Bits == 2 && code == -1)
            walk.template Run<Fetch::PairSelectEnd>(1);
        else
            walk.template Run<Fetch::Replicate>(1);
    }
    walk.Finish();
    for (int i = 0; i < 4; ++i) rows[i] = walk.cursor.rows[i];
    return 0;
}

template int HtSeparateSpan<false, 4, 1>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<false, 8, 1>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<false, 4, 2>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<false, 8, 2>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<true, 4, 1>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<true, 8, 1>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<true, 4, 2>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
template int HtSeparateSpan<true, 8, 2>(HalftoneContext&, int, int32_t, const uint8_t**, const uint32_t*);
