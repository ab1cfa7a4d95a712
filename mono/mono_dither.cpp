/*
 * Screens one monochrome plane in blocks of two pixels by two rows, packing the dots into 32-bit
 * words for a top and a bottom output row. The entry points pick the dot depth and hand over to
 * RunPlane, which prepares the masks and visits the non-empty zones from left to right. WalkZone
 * compares matrix entries with the amounts' thresholds and passes its unfinished words on in a
 * Walk, so a word may span two zones. What is still pending after the last zone goes out through
 * MonoWriteTail.
 */
#include "mono/mono_dither.h"

#include "engine/mt_random.h"

namespace {

// Tables of a zone: A = {0, R, R, 0, 0}, B = {0, 0, R, R, 0}; a single-table
// zone uses B, a transition blends from B at its start toward A.
inline int TableA(int z, int region) { return z == 1 || z == 2 ? region : 0; }
// With region 2, zone 1 blends from table 0 toward table 2, zone 3 from table 2 back toward table
// 0, and zone 2 stays on table 2.
inline int TableB(int z, int region) { return z == 2 || z == 3 ? region : 0; }

inline void StoreWordLE(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

// The masks of one word position by dot code 0 to 3.
struct PositionMasks {
    uint32_t code[4];
    bool wordEnd;  // a block at this left position fills the word
};

// State handed from zone to zone: the two unfinished words, the next block's position in them, the
// byte offset of the next store, the index into the block amounts and the matrix position.
struct Walk {
    uint32_t w0, w1;
    int32_t u;
    size_t offset;
    size_t block;
    int32_t position;
};

// Code of a pixel: 3 below t3, 2 below t2, 1 below t1 (t1 >= t2 >= t3).
template <int Bits>
inline uint32_t CodeOf(int32_t entry, const int32_t* t)
{
    // Thresholds 300, 200 and 100 give entry 150 two hits, hence code 2. One-bit dots test the
    // last threshold alone, so only that one has to be filled.
    if constexpr (Bits == 1)
        return static_cast<uint32_t>(entry < t[2]);
    else
        return static_cast<uint32_t>(entry < t[0]) + static_cast<uint32_t>(entry < t[1]) +
               static_cast<uint32_t>(entry < t[2]);
}

template <int Bits, bool Single, bool Dots>
void WalkZone(const MonoPlaneCall& c, const PositionMasks* masks, Walk& s, int z)
{
    const MonoHalftoneEngine& e = *c.engine;
    const Zone& zone = c.zones->zone[z];
    // The call's zones are clipped, and a clipped start would restart the blend at the span's
    // edge, so the ramp counts from the engine's own zone start.
    const int32_t layoutStart = e.zones.zone[z].start;
    const MonoLevelTable& ta = c.tables->tables[TableA(z, c.region)];
    const MonoLevelTable& tb = c.tables->tables[TableB(z, c.region)];
    const int16_t* entries = e.matrix.entries;
    const int32_t wrap = e.matrix.width * e.matrix.height - 1;
    uint8_t* const top = c.rows[0];
    uint8_t* const bottom = c.rows[1];
    uint32_t w0 = s.w0, w1 = s.w1;
    int32_t u = s.u, position = s.position;
    int32_t t[4][3] = {};
    // Needed because a first block whose amounts are all zero would match the initial lastUpper
    // and lastLower and leave its thresholds unset.
    bool known = false;
    uint32_t lastUpper = 0, lastLower = 0;
    size_t offset = s.offset, block = s.block;
    for (int32_t x = zone.start; x < zone.end; x += 2) {
        // The step comes before the first read, which is why the walk starts one block early. The
        // mask wraps correctly only while width times height is a power of two.
        position = (position + 4) & wrap;
        if constexpr (Dots) {
            const int16_t* m = entries + position;
            const uint32_t upper = c.blockRow[2 * block];
            const uint32_t lower = c.blockRow[2 * block + 1];
            const uint32_t amount[4] = {upper >> 16, upper & 0xFFFFu, lower >> 16, lower & 0xFFFFu};
            if constexpr (Single) {
                // Neighbouring blocks often carry the same amounts: their
                // thresholds are looked up once.
                if (!known || upper != lastUpper || lower != lastLower) {
                    known = true;
                    lastUpper = upper;
                    lastLower = lower;
                    for (int k = 0; k < 4; ++k)
                        for (int v = (Bits == 1 ? 2 : 0); v < 3; ++v) t[k][v] = tb.level[amount[k]][v];
                }
            } else {
                // A width of 64 with x 16 past the start gives f = 8, so a threshold mixes 24
                // parts of table B with 8 of table A.
                const int32_t f =
                    zone.width > 0 ? static_cast<int32_t>((int64_t{x} - layoutStart) * 32 / zone.width) : 0;
                for (int k = 0; k < 4; ++k)
                    for (int v = (Bits == 1 ? 2 : 0); v < 3; ++v)
                        t[k][v] = (tb.level[amount[k]][v] * (32 - f) + ta.level[amount[k]][v] * f) / 32;
            }
            const PositionMasks& left = masks[u];
            const PositionMasks& right = masks[u + 1];
            // Entries in block order: TL, BL, TR, BR.
            w0 |= left.code[CodeOf<Bits>(m[0], t[0])] | right.code[CodeOf<Bits>(m[2], t[1])];
            w1 |= left.code[CodeOf<Bits>(m[1], t[2])] | right.code[CodeOf<Bits>(m[3], t[3])];
        }
        const bool full = masks[u].wordEnd;
        u += 2;
        ++block;
        if (full) {
            StoreWordLE(bottom + offset, w1);
            StoreWordLE(top + offset, w0);
            offset += 4;
            w0 = w1 = 0;
            u = 0;
        }
    }
    s = Walk{w0, w1, u, offset, block, position};
}

template <int Bits, bool Dots>
Walk RunPlane(const MonoPlaneCall& c)
{
    constexpr int kPositions = Bits == 1 ? 32 : 16;
    PositionMasks masks[kPositions + 2] = {};
    for (int i = 0; i < kPositions + 2; ++i) {
        for (int code = 1; code < 4; ++code) masks[i].code[code] = i < kPositions ? c.masks[code][i] : 0u;
        // Full when the mask after the next block's position is empty.
        masks[i].wordEnd = c.masks[1][i + 3] == 0;
    }
    Walk s{c.leadWords[0], c.leadWords[1], c.firstPosition, 0, 0, c.matrixPosition};
    for (int z = 0; z < 5; ++z) {
        const Zone& zone = c.zones->zone[z];
        if (zone.start >= zone.end) continue;
        if (zone.singleTable != 0)
            WalkZone<Bits, true, Dots>(c, masks, s, z);
        else
            WalkZone<Bits, false, Dots>(c, masks, s, z);
    }
    const MonoBandParams& band = c.engine->band;
    const int n = MonoTailBytes(band.pixelCount, band.bitOffset, Bits);
    // When the last block filled its word, u is back at 0 and nothing is pending.
    if (n > 0 && s.u != 0) MonoWriteTail(c.rows, s.offset, n, s.w0, s.w1);
    return s;
}

}  // namespace

void MonoWriteTail(uint8_t* const rows[2], size_t offset, int bytes, uint32_t w0, uint32_t w1)
{
    // Goes byte by byte, low byte first as in StoreWordLE, so output beyond the tail keeps its
    // contents.
    for (int i = 0; i < bytes && i < 4; ++i) {
        rows[1][offset + i] = static_cast<uint8_t>(w1 >> (8 * i));
        rows[0][offset + i] = static_cast<uint8_t>(w0 >> (8 * i));
    }
}

void MonoDitherPlane1Bit(const MonoPlaneCall& call) { RunPlane<1, true>(call); }

void MonoDitherPlane2Bit(const MonoPlaneCall& call) { RunPlane<2, true>(call); }

void MonoBlankPlane1Bit(const MonoPlaneCall& call, int32_t* oddErrorRow)
{
    MtNextRandomMono(call.engine->mt);
    RunPlane<1, false>(call);
    // The column of the last block, 0 when the span had none.
    int32_t last = 0;
    // Start 10 and end 17 give 10 + (6 & ~1) = 16, the left column of the last block WalkZone
    // visits; a later non-empty zone replaces the result of an earlier one.
    for (const Zone& zone : call.zones->zone)
        if (zone.start < zone.end) last = zone.start + ((zone.end - zone.start - 1) & ~1);
    oddErrorRow[last] = 0;
    oddErrorRow[last + 1] = 0;
}
