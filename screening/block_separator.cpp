#include "screening/block_separator.h"

#include <cstring>

#include "engine/engine_status.h"
#include "screening/line_tables.h"

namespace {

constexpr int kFlatLimit = 25;

// Two pixels of one block row side by side, their four channels widened to
// 16 bits (left pixel in lanes 0-3, right pixel in lanes 4-7), so that the
// block tests and the average work on a whole block in two registers.
// Channel k of a CMYK pixel is lane k; RGB pixels keep R G B in lanes 1-3
// and their unused first byte cleared in lane 0.
using Lanes = int16_t __attribute__((vector_size(16)));
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Wide = int16_t __attribute__((vector_size(32)));
using Quads = uint32_t __attribute__((vector_size(16)));

template <bool Cmyk>
constexpr int kFirstLane = Cmyk ? 0 : 1;

// The bytes of two pixels in the low half of a vector register: eight bytes
// at p, or four at left and four at right (byte order kept as in memory).
inline Bytes16 Load8(const uint8_t* p)
{
    uint64_t both;
    std::memcpy(&both, p, sizeof both);
    const uint64_t __attribute__((vector_size(16))) halves = {both, 0};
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

// The low eight bytes widened to 16-bit lanes.
template <bool Cmyk>
Lanes Widen(Bytes16 b)
{
    const Wide w = __builtin_convertvector(b, Wide);
    const Lanes v = __builtin_shufflevector(w, w, 0, 1, 2, 3, 4, 5, 6, 7);
    if constexpr (Cmyk)
        return v;
    else
        return v & Lanes{0, -1, -1, -1, 0, -1, -1, -1};
}

// The other pixel of each lane: right and left pixels exchanged.
inline Lanes Swap(Lanes v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3); }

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
    Lanes top;
    Lanes bottom;
    uint8_t tag[4] = {};
};

inline bool AnyLane(Lanes v)
{
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Lanes where d lies outside -limit..limit (-1), else 0.
inline Lanes Outside(Lanes d, Lanes limit) { return (d > limit) | (d < -limit); }

// Flat: TL near BR, TR near TL and TR near BL in every channel.
template <bool Cmyk>
bool IsFlat(const Block<Cmyk>& q)
{
    const Lanes limit = Lanes{} + kFlatLimit;
    // top - swapped bottom: TL - BR and TR - BL; top - swapped top: TL - TR
    // and TR - TL.
    return !AnyLane(Outside(q.top - Swap(q.bottom), limit) | Outside(q.top - Swap(q.top), limit));
}

// Limits of "similar" to the previous flat block's TL pixel, per channel;
// the right pixel's lanes never exceed theirs.
template <bool Cmyk>
bool IsSimilar(Lanes top, Lanes previousTop)
{
    const Lanes limit = Cmyk ? Lanes{8, 8, 20, 8, 1000, 1000, 1000, 1000}
                             : Lanes{8, 8, 8, 20, 1000, 1000, 1000, 1000};
    return !AnyLane(Outside(top - previousTop, limit));
}

// The block's average colour in lanes 0-3.
template <bool Cmyk>
Lanes Average(const Block<Cmyk>& q)
{
    const Lanes columns = q.top + q.bottom;
    return (columns + Swap(columns)) >> 2;
}

// How the blocks of a span take their pixels: 2 x 2 input pixels, the
// darker of each pair of four input columns (pair select), the darker of one
// pair with white beside it (pair select at a one-column end), or one input
// column for both block columns (replication, stepped by the pattern).
enum class Fetch { Pixels, PairSelect, PairSelectEnd, Replicate };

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
            q.top = Widen<Cmyk>(Load8(rows[0]));
            q.bottom = Widen<Cmyk>(Load8(rows[1]));
            Tags(q, 0, 1, 0, 1);
            Advance(2);
        } else if constexpr (F == Fetch::PairSelect) {
            const int tl = Darker<Cmyk>(rows[0]);
            const int tr = 2 + Darker<Cmyk>(rows[0] + 8);
            const int bl = Darker<Cmyk>(rows[1]);
            const int br = 2 + Darker<Cmyk>(rows[1] + 8);
            q.top = Widen<Cmyk>(Load4(rows[0] + 4 * tl, rows[0] + 4 * tr));
            q.bottom = Widen<Cmyk>(Load4(rows[1] + 4 * bl, rows[1] + 4 * br));
            Tags(q, tl, tr, bl, br);
            Advance(4);
        } else if constexpr (F == Fetch::PairSelectEnd) {
            const int tl = Darker<Cmyk>(rows[0]);
            const int bl = Darker<Cmyk>(rows[1]);
            q.top = Widen<Cmyk>(Load4(rows[0] + 4 * tl, kBlank<Cmyk>));
            q.bottom = Widen<Cmyk>(Load4(rows[1] + 4 * bl, kBlank<Cmyk>));
            Tags(q, tl, tl, bl, bl);
            Advance(2);
        } else {
            q.top = Widen<Cmyk>(Load4(rows[0], rows[0]));
            q.bottom = Widen<Cmyk>(Load4(rows[1], rows[1]));
            Tags(q, 0, 0, 0, 0);
            if (pattern[stepIndex] != 0)
                Advance(1);
            stepIndex = pattern[stepIndex + 1] < 0 ? 0 : stepIndex + 1;
        }
        return q;
    }
};

template <bool Cmyk, int Inks>
struct LutReader {
    static constexpr int kWords = Inks == 4 ? 1 : 2;
    const uint32_t* luts[2];
    const int32_t* coords;

    // The entry of the pixel whose channels start at lane `lane` of v.
    const uint32_t* Entry(Lanes v, int lane, uint8_t tag, int32_t offset) const
    {
        auto node = [&](int k) {
            // Channels are 0-255: read as unsigned, no sign extension.
            const auto channel = static_cast<uint16_t>(v[lane + kFirstLane<Cmyk> + k]);
            return static_cast<uint32_t>((coords[channel] + offset) >> 8);
        };
        if constexpr (Cmyk) {
            (void)tag;
            const uint32_t index = ((node(0) * 32 + node(1)) * 32 + node(2)) * 32 + node(3);
            return luts[0] + std::size_t(index) * kWords;
        } else {
            const uint32_t index = (node(0) * 64 + node(1)) * 64 + node(2);
            return luts[tag == kTagScreenLutA ? 0 : 1] + std::size_t(index) * kWords;
        }
    }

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

    // Levels of every row at one pixel; CMYK eight-ink and every CMYK flat
    // lookup average the entries of both random offsets.
    void Levels(Lanes v, int lane, uint8_t tag, int32_t r1, int32_t r2, bool both, uint32_t out[Inks]) const
    {
        const uint32_t* e1 = Entry(v, lane, tag, r1);
        if (!both) {
            for (int k = 0; k < Inks; ++k)
                out[k] = Level(e1, k);
            return;
        }
        const uint32_t* e2 = Entry(v, lane, tag, r2);
        for (int k = 0; k < Inks; ++k)
            out[k] = (Level(e1, k) + Level(e2, k)) >> 1;
    }
};

}  // namespace

void HtStepPattern(int32_t replicationCode, int32_t out[9])
{
    for (int i = 0; i < 9; ++i)
        out[i] = -1;
    auto set = [&](std::initializer_list<int32_t> steps) {
        int i = 0;
        for (int32_t s : steps)
            out[i++] = s;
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
template <bool Cmyk, int Inks>
struct SpanWalk {
    LutReader<Cmyk, Inks> lut;
    Cursor<Cmyk> cursor;
    uint32_t* blockRows[Inks];
    uint32_t* detailMap;
    const uint32_t* masks;
    uint32_t seed;
    bool previousFlat = false;
    Lanes previousTop = {};
    uint32_t previousLevels[Inks] = {};
    uint32_t mapWord = 0;
    int j = 0;
    std::size_t mapWords = 0;
    std::size_t block = 0;

    // A flat block: one level per ink at the block's average colour, drawn
    // halfway to the previous flat block's levels when the two are similar.
    void SeparateFlat(const Block<Cmyk>& q, int32_t r1, int32_t r2, uint32_t bit, uint32_t words[Inks])
    {
        const bool similar = previousFlat && IsSimilar<Cmyk>(q.top, previousTop);
        previousTop = q.top;
        previousFlat = true;
        lut.Levels(Average(q), 0, q.tag[0], r1, r2, Cmyk, words);
        // Row 2 is never averaged.
        if (similar) {
            for (int k = 0; k < Inks; ++k)
                if (k != 2)
                    words[k] = (previousLevels[k] + words[k] + bit) >> 1;
        }
        for (int k = 0; k < Inks; ++k)
            if (k != 2)
                previousLevels[k] = words[k];
    }

    // A detailed block: one level per pixel, packed TL TR BL BR from the top
    // byte down; the block's DetailMap bit is set.
    void SeparateDetailed(const Block<Cmyk>& q, int32_t r1, int32_t r2, uint32_t words[Inks])
    {
        previousFlat = false;
        mapWord |= masks[j];
        constexpr bool both = Cmyk && Inks == 8;
        if constexpr (Inks == 4) {
            // One-word entries hold rows 0-3 from the top byte down: the
            // block words are the four entries transposed as a 4 x 4 byte
            // matrix.
            const uint32_t a = *lut.Entry(q.top, 0, q.tag[0], r1);
            const uint32_t b = *lut.Entry(q.top, 4, q.tag[1], r1);
            const uint32_t c = *lut.Entry(q.bottom, 0, q.tag[2], r1);
            const uint32_t d = *lut.Entry(q.bottom, 4, q.tag[3], r1);
            const uint32_t ab31 = (a & 0xFF00FF00u) | ((b >> 8) & 0x00FF00FFu);
            const uint32_t ab20 = ((a << 8) & 0xFF00FF00u) | (b & 0x00FF00FFu);
            const uint32_t cd31 = (c & 0xFF00FF00u) | ((d >> 8) & 0x00FF00FFu);
            const uint32_t cd20 = ((c << 8) & 0xFF00FF00u) | (d & 0x00FF00FFu);
            words[0] = (ab31 & 0xFFFF0000u) | (cd31 >> 16);
            words[1] = (ab20 & 0xFFFF0000u) | (cd20 >> 16);
            words[2] = (ab31 << 16) | (cd31 & 0xFFFFu);
            words[3] = (ab20 << 16) | (cd20 & 0xFFFFu);
            return;
        }
        uint32_t tl[Inks], tr[Inks], bl[Inks], br[Inks];
        lut.Levels(q.top, 0, q.tag[0], r1, r2, both, tl);
        lut.Levels(q.top, 4, q.tag[1], r1, r2, both, tr);
        lut.Levels(q.bottom, 0, q.tag[2], r1, r2, both, bl);
        lut.Levels(q.bottom, 4, q.tag[3], r1, r2, both, br);
        for (int k = 0; k < Inks; ++k)
            words[k] = (tl[k] << 24) | (tr[k] << 16) | (bl[k] << 8) | br[k];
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
        for (int32_t n = 0; n < count; ++n, ++block) {
            int32_t r1 = 0;
            int32_t r2 = 0;
            if constexpr (Cmyk) {
                r1 = static_cast<int32_t>(seed >> 25);
                r2 = r1 + 128;
            } else {
                r1 = static_cast<int32_t>((seed >> 24) & 0xFE);
            }
            const uint32_t bit = (seed >> 1) & 1u;
            const Block<Cmyk> q = cursor.template Next<F>();
            uint32_t words[Inks];
            if (IsFlat(q))
                SeparateFlat(q, r1, r2, bit, words);
            else
                SeparateDetailed(q, r1, r2, words);
            for (int k = 0; k < Inks; ++k)
                blockRows[k][block] = words[k];
            seed = 17u * seed - 1u;
            if (masks[++j] == 0) {
                detailMap[mapWords++] = mapWord;
                mapWord = 0;
                j = 0;
            }
        }
    }

    // The map word of a last, partly filled group of blocks.
    void Finish()
    {
        if (j != 0)
            detailMap[mapWords] = mapWord;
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
    if (firstColumn >= end)
        return 0;
    // Blocks of two columns, then one block of the last column when the span
    // has an odd width.
    const int32_t span = end - firstColumn;
    const int32_t pairBlocks = span / 2;
    const bool oneColumnEnd = (span & 1) != 0;
    // One-bit separators cannot take pair select, except for a one-column end.
    if (Bits == 1 && code == -1 && pairBlocks > 0)
        return eng_status::kBadData;

    SpanWalk<Cmyk, Inks> walk{
        {{c.screenLuts[0], c.screenLuts[1]}, c.gridCoords},
        {{rows[0], rows[1], rows[2], rows[3]}, pattern, stepIndex >= 0 && stepIndex < 9 ? stepIndex : 0},
        {},
        c.detailMap,
        masks,
        seed};
    for (int k = 0; k < Inks; ++k)
        walk.blockRows[k] = c.blockWordRows[k];
    if (code == 0)
        walk.template Run<Fetch::Pixels>(pairBlocks);
    else if (code == -1)
        walk.template Run<Fetch::PairSelect>(pairBlocks);
    else if (code == -2)
        walk.template Run<Fetch::PairSelectEnd>(pairBlocks);
    else
        walk.template Run<Fetch::Replicate>(pairBlocks);
    if (oneColumnEnd) {
        if (Bits == 2 && code == -1)
            walk.template Run<Fetch::PairSelectEnd>(1);
        else
            walk.template Run<Fetch::Replicate>(1);
    }
    walk.Finish();
    for (int i = 0; i < 4; ++i)
        rows[i] = walk.cursor.rows[i];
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
