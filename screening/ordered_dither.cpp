#include "screening/ordered_dither.h"

#include <algorithm>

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

struct Thresholds {
    int32_t t1, t2, t3;
};

struct Masks {
    const uint32_t* m1;  // code 1 (two-bit) or the dot (one-bit)
    const uint32_t* m2;
    const uint32_t* m3;
};

// The code of one pixel: 3 below t3, else 2 below t2, else 1 below t1.
// Put together from bit operations, which the compiler keeps free of
// jumps: the matrix entries are as good as random, so a branch on them
// would miss about half the time.
template <int Bits>
inline int Code(int32_t entry, const int32_t* t)
{
    const int below3 = entry < t[2] ? 1 : 0;
    if constexpr (Bits == 1) {
        return below3;
    } else {
        const int below2 = entry < t[1] ? 1 : 0;
        const int below1 = entry < t[0] ? 1 : 0;
        const int above3 = below3 ^ 1;
        return (3 * below3) | ((below2 & above3) << 1) | (below1 & (below2 ^ 1) & above3);
    }
}

// The walk's output words and its position in the word, the block rows and
// the matrix.
struct Walk {
    uint32_t w0, w1;
    int a;
    std::size_t o, b, d;
    int j;
    int32_t position;
};

// One zone: Single zones read the start table directly, transitions blend
// the start and end tables by F / 32 per block.
// The walk state is taken and answered by value: the byte stores of the
// output could alias it otherwise and keep it out of registers.
template <int Bits, bool Blank, bool Single>
Walk WalkZone(Walk s, const Zone& zone, int32_t pageStart, const DotLevelTable& a, const DotLevelTable& b,
              const int16_t* m, int32_t sizeMask, const uint32_t* blockWords, const uint32_t* detailMap,
              const uint32_t* blockMasks, uint8_t* const rows[2], const uint32_t* const codeMasks[4])
{
    const uint32_t* m1 = codeMasks[1];
    for (int32_t x = zone.start; x < zone.end; x += 2) {
        s.position = (s.position + 4) & sizeMask;
        const int i = s.a;
        s.a += 2;
        if constexpr (!Blank) {
            int32_t f = 0;
            if constexpr (!Single)
                f = zone.width > 0 ? ((x - pageStart) * 32) / zone.width : 0;
            auto thresholds = [&](uint32_t value, int32_t out[3]) -> const int32_t* {
                const int32_t* ta = a.level[value * 2];
                if constexpr (Single)
                    return ta;
                const int32_t* tb = b.level[value * 2];
                for (int v = 0; v < 3; ++v)
                    out[v] = (ta[v] * (32 - f) + tb[v] * f) / 32;
                return out;
            };
            const uint32_t word = blockWords[s.b];
            const int16_t* e = m + s.position;
            int32_t scratch[4][3];
            if (detailMap[s.d] & blockMasks[s.j]) {
                const int32_t* tl = thresholds(word >> 24, scratch[0]);
                const int32_t* tr = thresholds((word >> 16) & 0xFF, scratch[1]);
                const int32_t* bl = thresholds((word >> 8) & 0xFF, scratch[2]);
                const int32_t* br = thresholds(word & 0xFF, scratch[3]);
                s.w0 |= codeMasks[Code<Bits>(e[0], tl)][i] | codeMasks[Code<Bits>(e[2], tr)][i + 1];
                s.w1 |= codeMasks[Code<Bits>(e[1], bl)][i] | codeMasks[Code<Bits>(e[3], br)][i + 1];
            } else if ((word & 0xFF) != 0) {
                const int32_t* t = thresholds(word & 0xFF, scratch[0]);
                s.w0 |= codeMasks[Code<Bits>(e[0], t)][i] | codeMasks[Code<Bits>(e[2], t)][i + 1];
                s.w1 |= codeMasks[Code<Bits>(e[1], t)][i] | codeMasks[Code<Bits>(e[3], t)][i + 1];
            }
        }
        ++s.b;
        if (blockMasks[++s.j] == 0) {
            ++s.d;
            s.j = 0;
        }
        if (m1[i + 3] == 0) {
            StoreWord(rows[1] + s.o, s.w1);
            StoreWord(rows[0] + s.o, s.w0);
            s.o += 4;
            s.w0 = s.w1 = 0;
            s.a = 0;
        }
    }
    return s;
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
    const int16_t* m = c.matrix.entries;
    const int32_t sizeMask = c.matrix.width * c.matrix.height - 1;
    // Code c of pixel i is placed with codeMasks[c][i]; one-bit dots have code 1 only.
    const uint32_t* const codeMasks[4] = {kNoCode, masks.m1, masks.m2, masks.m3};
    Walk s{lead[0], lead[1], bitIndex, 0, 0, 0, 0, position};
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = zones.zone[z];
        if (zone.start >= zone.end)
            continue;
        const DotLevelTable& a = slot.tables[TableOf(kZoneStartTable[z], region)];
        const DotLevelTable& b = slot.tables[TableOf(kZoneEndTable[z], region)];
        const int32_t pageStart = c.zones.zone[z].start;
        if (zone.singleTable != 0)
            s = WalkZone<Bits, Blank, true>(s, zone, pageStart, a, b, m, sizeMask, blockWords, detailMap, blockMasks,
                                        rows, codeMasks);
        else
            s = WalkZone<Bits, Blank, false>(s, zone, pageStart, a, b, m, sizeMask, blockWords, detailMap, blockMasks,
                                         rows, codeMasks);
    }
    const int perWord = Bits == 1 ? 32 : 16;
    const int pixelsPerByte = 8 / Bits;
    const int n = (((c.band.width + c.band.pixelPhase) % perWord) + pixelsPerByte - 1) / pixelsPerByte;
    if (n <= 0 || s.a == 0)
        return;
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
    for (const Zone& zone : clippedZones->zone)
        e = std::max(e, zone.end);
    oddErrorRow[e - 2] = 0;
    oddErrorRow[e - 1] = 0;
}

void HtBuildDotMasks1Bit(const int* positionList, uint32_t* dotMasks)
{
    for (int j = 0; positionList[j] >= 0; ++j)
        dotMasks[j] = 1u << (positionList[j] % 32);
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
