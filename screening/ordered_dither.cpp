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

// The thresholds of one level inside a zone: the start table alone, or a
// blend of the start and end tables by F / 32.
struct ZoneTables {
    const DotLevelTable* a;
    const DotLevelTable* b;
    bool single;

    Thresholds At(int level, int32_t f) const
    {
        const int32_t* ta = a->level[level];
        if (single)
            return {ta[0], ta[1], ta[2]};
        const int32_t* tb = b->level[level];
        return {(ta[0] * (32 - f) + tb[0] * f) / 32, (ta[1] * (32 - f) + tb[1] * f) / 32,
                (ta[2] * (32 - f) + tb[2] * f) / 32};
    }
};

struct Masks {
    const uint32_t* m1;  // code 1 (two-bit) or the dot (one-bit)
    const uint32_t* m2;
    const uint32_t* m3;
};

template <int Bits>
inline uint32_t PixelMask(int32_t entry, const Thresholds& t, const Masks& m, int i)
{
    if constexpr (Bits == 1) {
        return entry < t.t3 ? m.m1[i] : 0u;
    } else {
        if (entry < t.t3) return m.m3[i];
        if (entry < t.t2) return m.m2[i];
        if (entry < t.t1) return m.m1[i];
        return 0u;
    }
}

// One plane of one band: the walk over the blocks of the clipped zones, the
// word output and the tail. Blank walks place no dot.
template <int Bits, bool Blank>
void DitherPlane(const HalftoneContext& c, const ZoneLayout& zones, const uint32_t lead[2], const InkDotSlot& slot,
                 int region, int position, const uint32_t* blockWords, const uint32_t* detailMap,
                 const uint32_t* blockMasks, uint8_t* const rows[2], int bitIndex, const Masks& masks)
{
    const int16_t* m = c.matrix.entries;
    const int32_t sizeMask = c.matrix.width * c.matrix.height - 1;
    uint32_t w0 = lead[0];
    uint32_t w1 = lead[1];
    int a = bitIndex;
    std::size_t o = 0;
    std::size_t b = 0;
    std::size_t d = 0;
    int j = 0;
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = zones.zone[z];
        if (zone.start >= zone.end)
            continue;
        const ZoneTables tables{&slot.tables[TableOf(kZoneStartTable[z], region)],
                                &slot.tables[TableOf(kZoneEndTable[z], region)], zone.singleTable != 0};
        const int32_t pageStart = c.zones.zone[z].start;
        for (int32_t x = zone.start; x < zone.end; x += 2) {
            position = (position + 4) & sizeMask;
            const int i = a;
            a += 2;
            if constexpr (!Blank) {
                const int32_t f = tables.single || zone.width <= 0 ? 0 : ((x - pageStart) * 32) / zone.width;
                const uint32_t word = blockWords[b];
                const int16_t* e = m + position;
                if (detailMap[d] & blockMasks[j]) {
                    w0 |= PixelMask<Bits>(e[0], tables.At(int(word >> 24) * 2, f), masks, i);
                    w0 |= PixelMask<Bits>(e[2], tables.At(int((word >> 16) & 0xFF) * 2, f), masks, i + 1);
                    w1 |= PixelMask<Bits>(e[1], tables.At(int((word >> 8) & 0xFF) * 2, f), masks, i);
                    w1 |= PixelMask<Bits>(e[3], tables.At(int(word & 0xFF) * 2, f), masks, i + 1);
                } else if ((word & 0xFF) != 0) {
                    const Thresholds t = tables.At(int(word & 0xFF) * 2, f);
                    w0 |= PixelMask<Bits>(e[0], t, masks, i) | PixelMask<Bits>(e[2], t, masks, i + 1);
                    w1 |= PixelMask<Bits>(e[1], t, masks, i) | PixelMask<Bits>(e[3], t, masks, i + 1);
                }
            }
            ++b;
            if (blockMasks[++j] == 0) {
                ++d;
                j = 0;
            }
            if (masks.m1[i + 3] == 0) {
                StoreWord(rows[1] + o, w1);
                StoreWord(rows[0] + o, w0);
                o += 4;
                w0 = w1 = 0;
                a = 0;
            }
        }
    }
    const int perWord = Bits == 1 ? 32 : 16;
    const int pixelsPerByte = 8 / Bits;
    const int n = (((c.band.width + c.band.pixelPhase) % perWord) + pixelsPerByte - 1) / pixelsPerByte;
    if (n <= 0 || a == 0)
        return;
    for (int k = 0; k < n; ++k) {
        rows[1][o + k] = static_cast<uint8_t>(w1 >> (8 * k));
        rows[0][o + k] = static_cast<uint8_t>(w0 >> (8 * k));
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
