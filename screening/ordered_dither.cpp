#include "screening/ordered_dither.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>

const int kPositionList1Bit[33] = {7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8, 23,
                                   22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24, -1};
const int kPositionList2Bit[17] = {6, 4, 2, 0, 14, 12, 10, 8, 22, 20, 18, 16, 30, 28, 26, 24, -1};

namespace {

constexpr int kZoneStartTable[5] = {0, 0, -1, -1, 0};  // -1: the line's table
constexpr int kZoneEndTable[5] = {0, -1, -1, 0, 0};

int TableOf(int code, int region) { return code < 0 ? region : code; }

void StoreWord(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

struct Masks {
    const uint32_t* m1;  // code 1 (two-bit) or the dot (one-bit)
    const uint32_t* m2;
    const uint32_t* m3;
};

// Four 32-bit values side by side: the cuts {c1, c2, c3, 0} of one level,
// or one value of the four pixels of a block in the matrix's block order
// (TL, BL, TR, BR), so that one compare tests all four pixels.
using Lanes = int32_t __attribute__((vector_size(16)));
using Entries = int16_t __attribute__((vector_size(16)));
using Quads = int64_t __attribute__((vector_size(16)));

// The thresholds {t1, t2, t3} of one level as three cuts, so that a pixel's
// code is the count of cuts above its matrix entry: 3 below t3, else 2 below
// t2, else 1 below t1. Raising t2 to t3 and t1 to the new t2 keeps every
// code when the thresholds are out of order, and leaves the per-pixel work
// three compares without jumps (the matrix entries are as good as random, so
// a branch on them would miss about half the time). One-bit dots use t3
// alone.
template <int Bits>
inline Lanes CutsOf(int32_t t1, int32_t t2, int32_t t3)
{
    if constexpr (Bits == 1) {
        return Lanes{t3, t3, t3, 0};
    } else {
        const int32_t c2 = std::max(t2, t3);
        return Lanes{std::max(t1, c2), c2, t3, 0};
    }
}

// The codes of a block's pixels, negated, from their matrix entries and the
// cuts c1, c2 and c3 of each pixel (lane by lane); a true compare is -1.
template <int Bits>
inline Lanes CodesOf(const int16_t* e, Lanes c1, Lanes c2, Lanes c3)
{
    // Each entry into the top half of its lane, then shifted down with its sign.
    int64_t four = 0;
    std::memcpy(&four, e, sizeof four);
    const Entries packed = std::bit_cast<Entries>(Quads{four, 0});
    const Entries doubled = __builtin_shufflevector(packed, packed, 0, 0, 1, 1, 2, 2, 3, 3);
    const Lanes entry = std::bit_cast<Lanes>(doubled) >> 16;
    if constexpr (Bits == 1)
        return entry < c3;
    else
        return (entry < c1) + (entry < c2) + (entry < c3);
}

// A flat block: every pixel compares with the cuts of one level (negated codes).
template <int Bits>
inline Lanes FlatCodes(const int16_t* e, Lanes cuts)
{
    return CodesOf<Bits>(e, __builtin_shufflevector(cuts, cuts, 0, 0, 0, 0),
                         __builtin_shufflevector(cuts, cuts, 1, 1, 1, 1),
                         __builtin_shufflevector(cuts, cuts, 2, 2, 2, 2));
}

// A detailed block: the cuts of the pixels' own levels, turned from one
// vector a pixel into one vector a cut (negated codes).
template <int Bits>
inline Lanes DetailedCodes(const int16_t* e, Lanes tl, Lanes bl, Lanes tr, Lanes br)
{
    const Lanes low0 = __builtin_shufflevector(tl, bl, 0, 4, 1, 5);   // tl.c1 bl.c1 tl.c2 bl.c2
    const Lanes low1 = __builtin_shufflevector(tr, br, 0, 4, 1, 5);   // tr.c1 br.c1 tr.c2 br.c2
    const Lanes high0 = __builtin_shufflevector(tl, bl, 2, 6, 3, 7);  // tl.c3 bl.c3 ...
    const Lanes high1 = __builtin_shufflevector(tr, br, 2, 6, 3, 7);
    return CodesOf<Bits>(e, __builtin_shufflevector(low0, low1, 0, 1, 4, 5),
                         __builtin_shufflevector(low0, low1, 2, 3, 6, 7),
                         __builtin_shufflevector(high0, high1, 0, 1, 4, 5));
}

// The output bits of pixels i and i + 1 of a word for every pair of codes,
// built from the mask tables once a call: pair[i][c0 * kCodes + c1] is
// codeMasks[c0][i] | codeMasks[c1][i + 1]. One lookup places two pixels.
// room[i]: the blocks from pixel i up to the one that fills the word (the
// first whose code-1 mask three pixels on is 0), that one included.
template <int Bits>
struct PairMasks {
    static constexpr int kCodes = 1 << Bits;
    static constexpr int kEntries = Bits == 1 ? kDotMaskEntries1Bit : kDotMaskEntries2Bit;
    static constexpr int kStarts = kEntries - 3;  // pixels whose word-end test fits the table
    uint32_t pair[kStarts][kCodes * kCodes];
    int room[kStarts];

    explicit PairMasks(const uint32_t* const codeMasks[4])
    {
        for (int i = 0; i < kStarts; ++i)
            for (int c0 = 0; c0 < kCodes; ++c0)
                for (int c1 = 0; c1 < kCodes; ++c1) pair[i][c0 * kCodes + c1] = codeMasks[c0][i] | codeMasks[c1][i + 1];
        for (int i = kStarts - 1; i >= 0; --i) {
            const bool fills = codeMasks[1][i + 3] == 0 || i + 2 >= kStarts;
            room[i] = fills ? 1 : room[i + 2] + 1;
        }
    }
};

// The walk's output words and its position in the word, the block rows and
// the matrix.
struct Walk {
    uint32_t w0, w1;
    int a;
    std::size_t o;
    const uint32_t* blockWord;
    std::size_t d;
    int j;
    int32_t position;
};

// What every zone of one plane's walk reads.
template <int Bits>
struct PlaneInput {
    const int16_t* matrix;
    int32_t sizeMask;
    const uint32_t* detailMap;
    const uint32_t* blockMasks;
    uint8_t* rows[2];
    const PairMasks<Bits>* pairs;
};

// The cuts of every level of one dot-level table, worked out once a call
// for the zones that read one table: the walk then compares the matrix
// entries with the table's values directly.
struct CutTable {
    Lanes level[256];
};

template <int Bits>
[[gnu::noinline]] void BuildCutTable(const DotLevelTable& t, CutTable& out)
{
    for (int v = 0; v < 256; ++v) {
        const int32_t* th = t.level[v * 2];
        out.level[v] = CutsOf<Bits>(th[0], th[1], th[2]);
    }
}

using Shorts = int16_t __attribute__((vector_size(16)));
using Halves = uint16_t __attribute__((vector_size(16)));

// The cuts of a dot-level table for the flat blocks of whole words, as
// 16-bit values each repeated for the four pixels of a block: {c1 x 4,
// c2 x 4, c3 x 4} a level for two-bit dots, {c3 x 4} for one-bit.
// The matrix entries are 16-bit, so one 16-bit compare tests eight pixels;
// a table with a cut outside the 16-bit range is left to the 32-bit walk.
// Level 0 holds -32768, which no entry is below: a flat block of level 0
// gets no dot.
template <int Bits>
struct FlatCutTable {
    static constexpr int kShorts = Bits == 1 ? 4 : 12;
    static constexpr int kLastCut = Bits == 1 ? 0 : 8;  // where c3 starts
    enum State { kNotMade, kMade, kTooWide };
    alignas(16) int16_t level[256][kShorts];
    State state = kNotMade;
};

// Four copies of a 16-bit cut.
inline void StoreFourCuts(int16_t* p, int32_t cut)
{
    const uint64_t four = uint64_t{static_cast<uint16_t>(cut)} * 0x0001000100010001u;
    std::memcpy(p, &four, sizeof four);
}

template <int Bits>
[[gnu::noinline]] void BuildFlatCutTable(const DotLevelTable& t, FlatCutTable<Bits>& out)
{
    constexpr int32_t kLow = -32768;
    constexpr int32_t kHigh = 32767;
    // The largest and smallest cut; level 0 is not read (a flat level 0
    // places no dot), so its cuts may be wide.
    int32_t top = 0;
    int32_t bottom = 0;
    for (int v = 1; v < 256; ++v) {
        const int32_t* th = t.level[v * 2];
        // The cuts of CutsOf: c1 >= c2 >= c3.
        const int32_t c3 = th[2];
        bottom = std::min(bottom, c3);
        if constexpr (Bits == 1) {
            top = std::max(top, c3);
            StoreFourCuts(out.level[v], c3);
        } else {
            const int32_t c2 = std::max(th[1], c3);
            const int32_t c1 = std::max(th[0], c2);
            top = std::max(top, c1);
            // Each cut in both 16-bit halves of its lane, then each lane twice.
            const Lanes c{c1, c2, c3, 0};
            const Lanes both = (c & 0xFFFF) | (c << 16);
            const Lanes low = __builtin_shufflevector(both, both, 0, 0, 1, 1);
            const Lanes high = __builtin_shufflevector(both, both, 2, 2, 3, 3);
            std::memcpy(out.level[v], &low, sizeof low);
            std::memcpy(out.level[v] + 8, &high, sizeof(int16_t) * 4);
        }
    }
    if (top > kHigh || bottom < kLow) {
        out.state = FlatCutTable<Bits>::kTooWide;
        return;
    }
    std::fill_n(out.level[0], FlatCutTable<Bits>::kShorts, static_cast<int16_t>(kLow));
    out.state = FlatCutTable<Bits>::kMade;
}

// The cuts of one level in one zone: Single zones read the start table's
// cut table, transitions blend the start and end tables by f / 32.
template <int Bits, bool Single>
struct ZoneCuts;

template <int Bits>
struct ZoneCuts<Bits, true> {
    const CutTable* table;

    Lanes operator()(uint32_t level, int32_t /*f*/) const { return table->level[level]; }
};

template <int Bits>
struct ZoneCuts<Bits, false> {
    const DotLevelTable& a;
    const DotLevelTable& b;

    Lanes operator()(uint32_t level, int32_t f) const
    {
        const int32_t* ta = a.level[level * 2];
        const int32_t* tb = b.level[level * 2];
        auto blend = [f](int32_t u, int32_t v) { return (u * (32 - f) + v * f) / 32; };
        if constexpr (Bits == 1)
            return CutsOf<Bits>(0, 0, blend(ta[2], tb[2]));
        else
            return CutsOf<Bits>(blend(ta[0], tb[0]), blend(ta[1], tb[1]), blend(ta[2], tb[2]));
    }
};

// The tables of a single-table zone that streams, each made when the walk
// first reads it: flat content reads the 16-bit table alone, and detailed
// content may never read it.
template <int Bits>
struct SingleTables {
    const DotLevelTable& source;
    CutTable& cuts;
    bool& cutsMade;
    FlatCutTable<Bits>& flat;

    const CutTable* Cuts() const
    {
        if (!cutsMade) {
            BuildCutTable<Bits>(source, cuts);
            cutsMade = true;
        }
        return &cuts;
    }

    // Null when the cuts do not fit 16 bits.
    const FlatCutTable<Bits>* Flat() const
    {
        if (flat.state == FlatCutTable<Bits>::kNotMade) BuildFlatCutTable<Bits>(source, flat);
        return flat.state == FlatCutTable<Bits>::kMade ? &flat : nullptr;
    }
};

// What a streamed zone reads its cuts from: blends read the tables directly.
template <int Bits, bool Single>
using ZoneTables = std::conditional_t<Single, SingleTables<Bits>, ZoneCuts<Bits, false>>;

// A streamed zone's cuts before its first word: single-table zones have
// their table made on first use (ReadyCuts).
template <int Bits>
ZoneCuts<Bits, true> ZoneCutsOf(const SingleTables<Bits>& /*tables*/)
{
    return {nullptr};
}

template <int Bits>
ZoneCuts<Bits, false> ZoneCutsOf(const ZoneCuts<Bits, false>& cuts)
{
    return cuts;
}

template <int Bits>
inline void ReadyCuts(ZoneCuts<Bits, true>& cutsOf, const SingleTables<Bits>& tables)
{
    if (cutsOf.table == nullptr) cutsOf.table = tables.Cuts();
}

template <int Bits>
inline void ReadyCuts(ZoneCuts<Bits, false>& /*cutsOf*/, const ZoneCuts<Bits, false>& /*tables*/)
{}

// The negated codes of a flat block of the given block word.
template <int Bits, bool Single>
inline Lanes FlatBlockCodes(const int16_t* e, uint32_t word, int32_t f, const ZoneCuts<Bits, Single>& cutsOf)
{
    if ((word & 0xFF) != 0) return FlatCodes<Bits>(e, cutsOf(word & 0xFF, f));
    return Lanes{};
}

// The negated codes of a detailed block of the given block word.
template <int Bits, bool Single>
inline Lanes DetailedBlockCodes(const int16_t* e, uint32_t word, int32_t f, const ZoneCuts<Bits, Single>& cutsOf)
{
    // Levels TL TR BL BR from the top byte down.
    return DetailedCodes<Bits>(e, cutsOf(word >> 24, f), cutsOf((word >> 8) & 0xFF, f), cutsOf((word >> 16) & 0xFF, f),
                               cutsOf(word & 0xFF, f));
}

template <bool Single>
inline int32_t BlendOf(int32_t x, const Zone& zone, int32_t pageStart)
{
    if constexpr (Single)
        return 0;
    else
        return zone.width > 0 ? ((x - pageStart) * 32) / zone.width : 0;
}

// The negated codes of the block at the walk's position.
template <int Bits, bool Single>
inline Lanes BlockCodes(const Walk& s, int32_t x, const Zone& zone, int32_t pageStart,
                        const ZoneCuts<Bits, Single>& cutsOf, const PlaneInput<Bits>& in)
{
    const int32_t f = BlendOf<Single>(x, zone, pageStart);
    const int16_t* e = in.matrix + s.position;
    const uint32_t word = *s.blockWord;
    if (in.detailMap[s.d] & in.blockMasks[s.j]) return DetailedBlockCodes<Bits, Single>(e, word, f, cutsOf);
    return FlatBlockCodes<Bits, Single>(e, word, f, cutsOf);
}

// The detail bits of the n blocks from block j of detail word d on (n <= 32).
inline uint32_t DetailBits(const uint32_t* detailMap, std::size_t d, int j, int n)
{
    uint64_t bits = detailMap[d] >> j;
    if (j + n > 32) bits |= static_cast<uint64_t>(detailMap[d + 1]) << (32 - j);
    return static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
}

inline void NextBlock(Walk& s, const uint32_t* blockMasks)
{
    ++s.blockWord;
    if (blockMasks[++s.j] == 0) {
        ++s.d;
        s.j = 0;
    }
}

inline void StoreWords(Walk& s, uint8_t* const rows[2])
{
    StoreWord(rows[1] + s.o, s.w1);
    StoreWord(rows[0] + s.o, s.w0);
    s.o += 4;
    s.w0 = s.w1 = 0;
    s.a = 0;
}

// One zone, word by word: the blocks that fit in the current output word
// are walked without a word-end test, then the full word is stored (row 1
// first, so that row 0 wins when both rows are one). The walk state is taken
// and answered by value and the words are locals: the byte stores of the
// output could alias them otherwise and keep them out of registers.
// Kept out of line: the plane's loop over zones around it would otherwise
// take the registers the words need.
template <int Bits, bool Blank, bool Single>
[[gnu::noinline]] Walk WalkZone(Walk s, const Zone& zone, int32_t pageStart, const ZoneCuts<Bits, Single> cutsOf,
                                const PlaneInput<Bits> in)
{
    constexpr int kCodes = PairMasks<Bits>::kCodes;
    int32_t x = zone.start;
    int32_t blocks = (zone.end - zone.start + 1) / 2;
    while (blocks > 0) {
        const int room = in.pairs->room[s.a];
        const int n = std::min(room, blocks);
        uint32_t w0 = s.w0;
        uint32_t w1 = s.w1;
        const uint32_t(*pair)[kCodes * kCodes] = in.pairs->pair + s.a;
        for (int k = 0; k < n; ++k, x += 2, pair += 2) {
            s.position = (s.position + 4) & in.sizeMask;
            if constexpr (!Blank) {
                const Lanes codes = -BlockCodes<Bits, Single>(s, x, zone, pageStart, cutsOf, in);
                // Row 0 holds TL and TR, row 1 BL and BR.
                w0 |= (*pair)[codes[0] * kCodes + codes[2]];
                w1 |= (*pair)[codes[1] * kCodes + codes[3]];
            }
            NextBlock(s, in.blockMasks);
        }
        blocks -= n;
        s.a += 2 * n;
        s.w0 = w0;
        s.w1 = w1;
        if (n == room) StoreWords(s, in.rows);
    }
    return s;
}

using Bits32 = uint32_t __attribute__((vector_size(16)));

// Eight 16-bit values: four from a, then four from b.
inline Shorts LoadPair(const int16_t* a, const int16_t* b)
{
    int64_t lo = 0;
    int64_t hi = 0;
    std::memcpy(&lo, a, sizeof lo);
    std::memcpy(&hi, b, sizeof hi);
    return std::bit_cast<Shorts>(Quads{lo, hi});
}

// A whole word of flat blocks from pixel 0, with the matrix not wrapping:
// e points at the entries before the first block's. Blocks k and k + h
// (h = half the word's blocks) are compared together in 16-bit lanes, so
// the low half of the lanes streams the word's first half and the high
// half its second, and each lane's stream fills 16 bits; the two halves
// then join into a 32-bit word without moving single fields. The words are
// the 32-bit walk's, lanes TL and TR making row 0 and BL and BR row 1.
template <int Bits>
inline void StreamFlatWord(Walk& s, const int16_t* e, const FlatCutTable<Bits>& t)
{
    constexpr int kHalf = 8 / Bits;
    constexpr int c3 = FlatCutTable<Bits>::kLastCut;
    const uint32_t* words = s.blockWord;
    Halves stream{};
#pragma GCC unroll 8
    for (int k = 0; k < kHalf; ++k) {
        const int16_t* a = t.level[words[k] & 0xFF];
        const int16_t* b = t.level[words[k + kHalf] & 0xFF];
        const Shorts entry = LoadPair(e + 4 * (k + 1), e + 4 * (k + kHalf + 1));
        // Negated codes: a true compare is -1.
        Shorts negated = LoadPair(a + c3, b + c3) > entry;
        if constexpr (Bits == 2) negated += (LoadPair(a, b) > entry) + (LoadPair(a + 4, b + 4) > entry);
        stream = (stream << (2 * Bits)) - std::bit_cast<Halves>(negated);
    }
    // Each half's row fields, (TL << Bits) | TR and (BL << Bits) | BR: as
    // 32-bit lanes the stream is {TL | BL << 16, TR | BR << 16} a half, and
    // no field crosses into the next 16 bits when shifted by Bits.
    const Bits32 pairs = std::bit_cast<Bits32>(stream);
    const Bits32 fields = (pairs << Bits) | __builtin_shufflevector(pairs, pairs, 1, 1, 3, 3);
    // Lane 0 {row 0, row 1} of the first half, lane 2 of the second; each
    // row's word takes the first half's field on top.
    const Halves first = std::bit_cast<Halves>(fields);
    const Halves second = std::bit_cast<Halves>(__builtin_shufflevector(fields, fields, 2, 2, 2, 2));
    const Bits32 joined = std::bit_cast<Bits32>(__builtin_shufflevector(second, first, 0, 8, 1, 9, 2, 10, 3, 11));
    s.w0 |= __builtin_bswap32(joined[0]);
    s.w1 |= __builtin_bswap32(joined[1]);
}

// Whether the kBlocks blocks from the walk's position make a word of
// flat blocks along which the matrix does not wrap.
template <int Bits>
inline bool FlatWordAhead(const Walk& s, const PlaneInput<Bits>& in)
{
    constexpr int kBlocks = 16 / Bits;
    return DetailBits(in.detailMap, s.d, s.j, kBlocks) == 0 && s.position + 4 >= 0 &&
           s.position + 4 * kBlocks <= in.sizeMask;
}

// Whether the 16-bit table is worth making here: it saves about 14
// instructions a flat block and costs about 7000 to make, so it pays for
// itself over some 500 blocks of whole flat words. Asks for 1024 blocks left
// in the zone and half the word groups of the next 256 blocks flat; content
// of mostly detailed blocks keeps the 32-bit walk.
template <int Bits>
bool FlatWordsPayOff(const Walk& s, int32_t blocks, const PlaneInput<Bits>& in)
{
    constexpr int kBlocks = 16 / Bits;
    constexpr int kGroups = 256 / kBlocks;
    // The top bit of each group of a detail word, and the low bit of each group.
    constexpr uint32_t kTops = Bits == 2 ? 0x80808080u : 0x80008000u;
    constexpr uint32_t kOnes = Bits == 2 ? 0x01010101u : 0x00010001u;
    if (blocks < 1024) return false;
    // The eight detail words from the walk's are all inside the zone.
    uint32_t detailedGroups = 0;
    for (std::size_t d = s.d; d < s.d + 8; ++d) {
        const uint32_t m = in.detailMap[d];
        // The top bit of a group set when any of its bits is; then their count.
        const uint32_t any = (((m & ~kTops) + ~kTops) | m) & kTops;
        detailedGroups += ((any >> (kBlocks - 1)) * kOnes) >> (32 - kBlocks);
    }
    return 2 * detailedGroups <= kGroups;
}

// The 16-bit cuts of a streamed zone, looked for at a whole flat word once
// the zone's blocks left are down to lookAt: at the zone's first, then 256
// blocks after a look that found them not worth making.
template <int Bits>
struct FlatLook {
    const FlatCutTable<Bits>* flat;
    int32_t lookAt;
};

// Kept out of line, and its state in memory: the look is rare, and the
// walk's loop needs its registers.
template <int Bits>
[[gnu::noinline]] void LookForFlatCuts(FlatLook<Bits>& look, const Walk s, int32_t blocks,
                                       const SingleTables<Bits>& tables, const PlaneInput<Bits>& in)
{
    const bool payOff = FlatWordsPayOff<Bits>(s, blocks, in);
    look.flat = payOff ? tables.Flat() : nullptr;
    look.lookAt = payOff ? 0 : blocks - 256;  // cuts too wide for 16 bits: no further look
}

// The run of whole words of flat blocks from pixel 0 (most words of flat
// content), the first of them known to be one; answers the blocks left.
template <int Bits>
inline int32_t StreamFlatWords(Walk& s, int32_t blocks, const FlatCutTable<Bits>& flat, const PlaneInput<Bits>& in)
{
    constexpr int kBlocks = 16 / Bits;
    do {
        StreamFlatWord<Bits>(s, in.matrix + s.position, flat);
        s.position += 4 * kBlocks;
        s.blockWord += kBlocks;
        s.j += kBlocks;
        s.d += static_cast<std::size_t>(s.j >> 5);
        s.j &= 31;
        StoreWords(s, in.rows);
        blocks -= kBlocks;
    } while (blocks >= kBlocks && FlatWordAhead<Bits>(s, in));
    return blocks;
}

// The same walk for the band driver's mask tables from an even pixel: pixel
// i of a word then sits at bit 32 - Bits * (i + 1) of the byte-swapped word,
// so the codes of a word's blocks are shifted in lane by lane (one lane a
// pixel of the block) and placed with one byte swap a word, not looked up
// pixel by pixel.
template <int Bits, bool Single>
[[gnu::noinline]] Walk StreamZone(Walk s, const Zone& zone, int32_t pageStart, const ZoneTables<Bits, Single> tables,
                                  const PlaneInput<Bits> in)
{
    constexpr int kPixels = 32 / Bits;
    int32_t x = zone.start;
    int32_t blocks = (zone.end - zone.start + 1) / 2;
    [[maybe_unused]] FlatLook<Bits> look{nullptr, blocks};
    ZoneCuts<Bits, Single> cutsOf = ZoneCutsOf<Bits>(tables);
    while (blocks > 0) {
        const int room = (kPixels - s.a) / 2;
        const int n = std::min(room, blocks);
        // Negated codes: shifting in and subtracting adds the code.
        Bits32 stream{};
        const uint32_t detail = DetailBits(in.detailMap, s.d, s.j, n);
        if (detail == 0 && s.position + 4 >= 0 && s.position + 4 * n <= in.sizeMask) {
            // Only flat blocks up to the word's end (most words), and the
            // matrix does not wrap on the way.
            if constexpr (Single) {
                // A whole word (from pixel 0): the run of such words from the
                // 16-bit cuts when they fit and pay off. Single-table zones
                // do not read x, which these words leave behind.
                if (n == kPixels / 2) {
                    if (look.flat == nullptr && blocks <= look.lookAt)
                        LookForFlatCuts<Bits>(look, s, blocks, tables, in);
                    if (look.flat != nullptr) {
                        blocks = StreamFlatWords<Bits>(s, blocks, *look.flat, in);
                        continue;
                    }
                }
            }
            ReadyCuts<Bits>(cutsOf, tables);
            const int16_t* e = in.matrix + s.position;
            for (int k = 0; k < n; ++k, x += 2) {
                e += 4;
                const Lanes negated =
                    FlatBlockCodes<Bits, Single>(e, s.blockWord[k], BlendOf<Single>(x, zone, pageStart), cutsOf);
                stream = (stream << (2 * Bits)) - __builtin_convertvector(negated, Bits32);
            }
            s.position += 4 * n;
        } else {
            // Detailed blocks, or a matrix that wraps within the word.
            ReadyCuts<Bits>(cutsOf, tables);
            for (int k = 0; k < n; ++k, x += 2) {
                s.position = (s.position + 4) & in.sizeMask;
                const int16_t* e = in.matrix + s.position;
                const int32_t f = BlendOf<Single>(x, zone, pageStart);
                const Lanes negated = (detail >> k) & 1u
                                          ? DetailedBlockCodes<Bits, Single>(e, s.blockWord[k], f, cutsOf)
                                          : FlatBlockCodes<Bits, Single>(e, s.blockWord[k], f, cutsOf);
                stream = (stream << (2 * Bits)) - __builtin_convertvector(negated, Bits32);
            }
        }
        s.blockWord += n;
        s.j += n;
        s.d += static_cast<std::size_t>(s.j >> 5);
        s.j &= 31;
        s.a += 2 * n;
        // Lanes TL and TR make row 0, BL and BR row 1; the block's left pixel comes first.
        const int shift = 32 - Bits * s.a;
        s.w0 |= __builtin_bswap32(((stream[0] << Bits) | stream[2]) << shift);
        s.w1 |= __builtin_bswap32(((stream[1] << Bits) | stream[3]) << shift);
        blocks -= n;
        if (n == room) StoreWords(s, in.rows);
    }
    return s;
}

// Whether block j of a detail word is its bit j, for j below 32.
bool StandardBlockMasks(const uint32_t* blockMasks)
{
    for (int j = 0; j < 32; ++j)
        if (blockMasks[j] != 1u << j) return false;
    return blockMasks[32] == 0;
}

// Whether the mask tables place code c of pixel i at c << (position i of the
// list), with nothing after the list: the tables the band driver builds.
template <int Bits>
bool StandardMasks(const Masks& masks)
{
    constexpr int kEntries = Bits == 1 ? kDotMaskEntries1Bit : kDotMaskEntries2Bit;
    const int* list = Bits == 1 ? kPositionList1Bit : kPositionList2Bit;
    for (int i = 0; i < kEntries; ++i) {
        const uint32_t one = i < 32 / Bits ? 1u << list[i] : 0;
        if (masks.m1[i] != one) return false;
        if constexpr (Bits == 2)
            if (masks.m2[i] != 2 * one || masks.m3[i] != 3 * one) return false;
    }
    return true;
}

// Zero masks for "no code", as long as the longest mask table.
constexpr uint32_t kNoCode[kDotMaskEntries1Bit] = {};

// One plane of one band: the walk over the blocks of the clipped zones, the
// word output and the tail. Blank walks place no dot.
template <int Bits, bool Blank>
void DitherPlane(const HalftoneContext& c, const ZoneLayout& zones, const uint32_t lead[2], const InkDotSlot& slot,
                 int region, int position, const uint32_t* blockWords, const uint32_t* detailMap,
                 const uint32_t* blockMasks, uint8_t* const rows[2], int bitIndex, const Masks& masks)
{
    // Code c of pixel i is placed with codeMasks[c][i]; one-bit dots have code 1 only.
    const uint32_t* const codeMasks[4] = {kNoCode, masks.m1, masks.m2, masks.m3};
    // The pixel index stays even once even: every block adds two.
    const bool stream = !Blank && bitIndex >= 0 && bitIndex < 32 / Bits && bitIndex % 2 == 0 &&
                        StandardMasks<Bits>(masks) && StandardBlockMasks(blockMasks);
    // Only the table walk reads the pair tables.
    std::optional<PairMasks<Bits>> pairs;
    if (!stream) pairs.emplace(codeMasks);
    const PlaneInput<Bits> in{c.matrix.entries,   c.matrix.width * c.matrix.height - 1,
                              detailMap,          blockMasks,
                              {rows[0], rows[1]}, pairs ? &*pairs : nullptr};
    Walk s{lead[0], lead[1], bitIndex, 0, blockWords, 0, 0, position};
    // The cut tables of the slot's tables (32-bit, and 16-bit for whole flat
    // words), made when a zone first reads one.
    CutTable cutTables[3];
    bool cutTableMade[3] = {};
    FlatCutTable<Bits> flatTables[3];
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = zones.zone[z];
        if (zone.start >= zone.end) continue;
        const int start = TableOf(kZoneStartTable[z], region);
        const DotLevelTable& a = slot.tables[start];
        const DotLevelTable& b = slot.tables[TableOf(kZoneEndTable[z], region)];
        const int32_t pageStart = c.zones.zone[z].start;
        if (zone.singleTable != 0 && stream) {
            const SingleTables<Bits> tables{a, cutTables[start], cutTableMade[start], flatTables[start]};
            s = StreamZone<Bits, true>(s, zone, pageStart, tables, in);
        } else if (zone.singleTable != 0) {
            if (!Blank && !cutTableMade[start]) {
                BuildCutTable<Bits>(a, cutTables[start]);
                cutTableMade[start] = true;
            }
            s = WalkZone<Bits, Blank, true>(s, zone, pageStart, ZoneCuts<Bits, true>{&cutTables[start]}, in);
        } else {
            const ZoneCuts<Bits, false> cuts{a, b};
            s = stream ? StreamZone<Bits, false>(s, zone, pageStart, cuts, in)
                       : WalkZone<Bits, Blank, false>(s, zone, pageStart, cuts, in);
        }
    }
    const int perWord = Bits == 1 ? 32 : 16;
    const int pixelsPerByte = 8 / Bits;
    const int n = (((c.band.width + c.band.pixelPhase) % perWord) + pixelsPerByte - 1) / pixelsPerByte;
    if (n <= 0 || s.a == 0) return;
    for (int k = 0; k < n; ++k) {
        rows[1][s.o + k] = static_cast<uint8_t>(s.w1 >> (8 * k));
        rows[0][s.o + k] = static_cast<uint8_t>(s.w0 >> (8 * k));
    }
}

}  // namespace

void HtDitherPlane2Bit(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                       const InkDotSlot* slot, int region, int /*column*/, int matrixPosition,
                       const uint32_t* blockWordRow, const uint32_t* detailMap, const uint32_t* blockMasks,
                       uint8_t* const planeRows[2], int bitIndex, const uint32_t* codeMasks1,
                       const uint32_t* codeMasks2, const uint32_t* codeMasks3)
{
    DitherPlane<2, false>(*context, *clippedZones, leadWords, *slot, region, matrixPosition, blockWordRow, detailMap,
                          blockMasks, planeRows, bitIndex, Masks{codeMasks1, codeMasks2, codeMasks3});
}

void HtDitherPlane1Bit(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                       const InkDotSlot* slot, int region, int /*column*/, int matrixPosition,
                       const uint32_t* blockWordRow, const uint32_t* detailMap, const uint32_t* blockMasks,
                       uint8_t* const planeRows[2], int bitIndex, const uint32_t* dotMasks)
{
    DitherPlane<1, false>(*context, *clippedZones, leadWords, *slot, region, matrixPosition, blockWordRow, detailMap,
                          blockMasks, planeRows, bitIndex, Masks{dotMasks, dotMasks, dotMasks});
}

void HtBlankPlane1Bit(HalftoneContext* context, const ZoneLayout* clippedZones, const uint32_t leadWords[2],
                      const InkDotSlot* slot, int region, int /*column*/, int bitIndex, int matrixPosition,
                      const uint32_t* blockWordRow, const uint32_t* detailMap, uint8_t* const planeRows[2],
                      int32_t* oddErrorRow, const uint32_t* blockMasks, const uint32_t* dotMasks)
{
    DitherPlane<1, true>(*context, *clippedZones, leadWords, *slot, region, matrixPosition, blockWordRow, detailMap,
                         blockMasks, planeRows, bitIndex, Masks{dotMasks, dotMasks, dotMasks});
    int32_t e = 0;
    for (const Zone& zone : clippedZones->zone) e = std::max(e, zone.end);
    oddErrorRow[e - 2] = 0;
    oddErrorRow[e - 1] = 0;
}

void HtBuildDotMasks1Bit(const int* positionList, uint32_t* dotMasks)
{
    for (int j = 0; positionList[j] >= 0; ++j) dotMasks[j] = 1u << (positionList[j] % 32);
}

void HtBuildDotMasks2Bit(const int* positionList, uint32_t* codeMasks1, uint32_t* codeMasks2, uint32_t* codeMasks3)
{
    for (int j = 0; positionList[j] >= 0; ++j) {
        const int pos = positionList[j] % 32;
        codeMasks1[j] = 1u << pos;
        codeMasks2[j] = 2u << pos;
        codeMasks3[j] = 3u << pos;
    }
}
