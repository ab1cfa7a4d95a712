#include "screening/block_separator.h"

#include <cstring>

#include "engine/engine_status.h"
#include "screening/line_tables.h"

namespace {

constexpr int kFlatLimit = 25;

// The channels of one pixel side by side (CMYK, or R G B and a zero), so
// that the block tests and the average work on all of them at once and the
// pixels stay in registers.
using Channels = int32_t __attribute__((vector_size(16)));

template <bool Cmyk>
struct Pixel {
    Channels ch;
    uint8_t tag;
};

// CMYK pixels have no tag: none is kept, so that no byte store stands in the
// way of moving the channels.
template <>
struct Pixel<true> {
    Channels ch;
    static constexpr uint8_t tag = 0;
};

using PixelBytes = uint8_t __attribute__((vector_size(4)));

// CMYK pixels are their four bytes; RGB pixels the last three of theirs.
template <bool Cmyk>
Pixel<Cmyk> ReadPixel(const uint8_t* p, const uint8_t* tag)
{
    PixelBytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (Cmyk)
        return {__builtin_convertvector(bytes, Channels)};
    else
        return {__builtin_convertvector(__builtin_shufflevector(bytes, PixelBytes{}, 1, 2, 3, 4), Channels), *tag};
}

// Pair-select weight: the darker pixel of a pair wins.
template <bool Cmyk>
int32_t Weight(const Pixel<Cmyk>& p)
{
    if constexpr (Cmyk)
        return 4 * p.ch[0] + 4 * p.ch[1] + p.ch[2] + 16 * p.ch[3];
    else
        return 4 * p.ch[0] + 8 * p.ch[1] + p.ch[2];
}

template <bool Cmyk>
Pixel<Cmyk> ReducePair(const uint8_t* p, const uint8_t* tag)
{
    const Pixel<Cmyk> a = ReadPixel<Cmyk>(p, tag);
    const Pixel<Cmyk> b = ReadPixel<Cmyk>(p + 4, Cmyk ? tag : tag + 1);
    return Weight(b) < Weight(a) ? b : a;
}

// The right column added to a one-column end block of the pair-select input:
// white (no ink).
template <bool Cmyk>
Pixel<Cmyk> Blank(uint8_t tag)
{
    if constexpr (Cmyk)
        return {Channels{0, 0, 0, 0}};
    else
        return {Channels{255, 255, 255, 0}, tag};
}

template <bool Cmyk>
struct Block {
    Pixel<Cmyk> tl, tr, bl, br;
};

// Lanes where a and b differ by more than limit (-1), else 0.
inline Channels FarApart(Channels a, Channels b, Channels limit)
{
    const Channels d = a - b;
    return (d > limit) | (d < -limit);
}

inline bool AnyLane(Channels v)
{
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

template <bool Cmyk>
bool IsFlat(const Block<Cmyk>& q)
{
    const Channels limit = Channels{} + kFlatLimit;
    return !AnyLane(FarApart(q.tl.ch, q.br.ch, limit) | FarApart(q.tr.ch, q.tl.ch, limit) |
                    FarApart(q.tr.ch, q.bl.ch, limit));
}

// Limits of "similar" to the previous flat block, per channel (RGB pixels
// have no fourth channel: it is 0 in both).
template <bool Cmyk>
bool IsSimilar(const Pixel<Cmyk>& p, Channels prev)
{
    return !AnyLane(FarApart(p.ch, prev, Channels{8, 8, 20, 8}));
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

    template <Fetch F>
    Block<Cmyk> Next()
    {
        Block<Cmyk> q;
        if constexpr (F == Fetch::Pixels) {
            q.tl = ReadPixel<Cmyk>(rows[0], rows[2]);
            q.tr = ReadPixel<Cmyk>(rows[0] + 4, rows[2] + 1);
            q.bl = ReadPixel<Cmyk>(rows[1], rows[3]);
            q.br = ReadPixel<Cmyk>(rows[1] + 4, rows[3] + 1);
            Advance(2);
        } else if constexpr (F == Fetch::PairSelect) {
            q.tl = ReducePair<Cmyk>(rows[0], rows[2]);
            q.tr = ReducePair<Cmyk>(rows[0] + 8, rows[2] + 2);
            q.bl = ReducePair<Cmyk>(rows[1], rows[3]);
            q.br = ReducePair<Cmyk>(rows[1] + 8, rows[3] + 2);
            Advance(4);
        } else if constexpr (F == Fetch::PairSelectEnd) {
            q.tl = ReducePair<Cmyk>(rows[0], rows[2]);
            q.bl = ReducePair<Cmyk>(rows[1], rows[3]);
            q.tr = Blank<Cmyk>(q.tl.tag);
            q.br = Blank<Cmyk>(q.bl.tag);
            Advance(2);
        } else {
            q.tl = q.tr = ReadPixel<Cmyk>(rows[0], rows[2]);
            q.bl = q.br = ReadPixel<Cmyk>(rows[1], rows[3]);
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

    const uint32_t* Entry(const Pixel<Cmyk>& p, int32_t offset) const
    {
        auto node = [&](int k) { return static_cast<uint32_t>((coords[p.ch[k]] + offset) >> 8); };
        if constexpr (Cmyk) {
            const uint32_t index = ((node(0) * 32 + node(1)) * 32 + node(2)) * 32 + node(3);
            return luts[0] + std::size_t(index) * kWords;
        } else {
            const uint32_t index = (node(0) * 64 + node(1)) * 64 + node(2);
            return luts[p.tag == kTagScreenLutA ? 0 : 1] + std::size_t(index) * kWords;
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
    void Levels(const Pixel<Cmyk>& p, int32_t r1, int32_t r2, bool both, uint32_t out[Inks]) const
    {
        const uint32_t* e1 = Entry(p, r1);
        if (!both) {
            for (int k = 0; k < Inks; ++k)
                out[k] = Level(e1, k);
            return;
        }
        const uint32_t* e2 = Entry(p, r2);
        for (int k = 0; k < Inks; ++k)
            out[k] = (Level(e1, k) + Level(e2, k)) >> 1;
    }
};

template <bool Cmyk>
Pixel<Cmyk> AveragePixel(const Block<Cmyk>& q)
{
    const Channels average = (q.tl.ch + q.tr.ch + q.bl.ch + q.br.ch) >> 2;
    if constexpr (Cmyk)
        return {average};
    else
        return {average, q.tl.tag};
}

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
    Channels previousPixel = {};
    uint32_t previousLevels[Inks] = {};
    uint32_t mapWord = 0;
    int j = 0;
    std::size_t mapWords = 0;
    std::size_t block = 0;

    // A flat block: one level per ink at the block's average colour, drawn
    // halfway to the previous flat block's levels when the two are similar.
    void SeparateFlat(const Block<Cmyk>& q, int32_t r1, int32_t r2, uint32_t bit, uint32_t words[Inks])
    {
        const bool similar = previousFlat && IsSimilar(q.tl, previousPixel);
        previousPixel = q.tl.ch;
        previousFlat = true;
        lut.Levels(AveragePixel(q), r1, r2, Cmyk, words);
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
        uint32_t tl[Inks], tr[Inks], bl[Inks], br[Inks];
        lut.Levels(q.tl, r1, r2, both, tl);
        lut.Levels(q.tr, r1, r2, both, tr);
        lut.Levels(q.bl, r1, r2, both, bl);
        lut.Levels(q.br, r1, r2, both, br);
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
