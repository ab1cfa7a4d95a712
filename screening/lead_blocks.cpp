/*
 * Screens one 2x2 block per ink plane into a pair of words, one per pixel row. HtLeadTablesFor
 * finds the zone that holds the block's column and fills the dot slots' thresholds, copied from
 * one table or mixed from two. The dither routines compare matrix entries with them and OR code
 * bits into the words. The merge comes last, since dither bits added after it would be ORed over
 * the bits it takes back from the output rows.
 */
#include "screening/lead_blocks.h"

namespace {

// Levels of plane k's four pixels (TL, TR, BL, BR).
void PlaneLevels(const LeadBlockLevels& levels, int k, int32_t out[4])
{
    for (int p = 0; p < 4; ++p) out[p] = levels.pixel[p][k];
}

template <int Inks>
void CopyLeadTables(const LeadBlockLevels& levels, const InkDotSlot slots[kInkDotSlotCount], int table,
                    LeadBlockThresholds& out)
{
    auto copy = [&](int k, int s) {
        for (int p = 0; p < 4; ++p) {
            const int32_t* t = slots[s].tables[table].level[levels.pixel[p][k]];
            for (int v = 0; v < 3; ++v) out.slot[s][3 * p + v] = t[v];
        }
    };
    for (int k = 0; k < Inks; ++k) copy(k, kPlaneSlotMap[k]);
    // The extra slot has its own tables but is looked up with plane 3's levels.
    copy(3, kExtraInkDotSlot);
}

// The weights add up to 32, so entries 100 and 200 with weights {24, 8} give (2400 + 1600) / 32 =
// 125. Values below FirstValue stay in out as they were.
template <int FirstValue>
void BlendLeadBlock(const int32_t levels[4], const int32_t weights[2], int tableA, int tableB, const InkDotSlot& slot,
                    int32_t out[12])
{
    for (int p = 0; p < 4; ++p) {
        const int32_t* a = slot.tables[tableA].level[levels[p]];
        const int32_t* b = slot.tables[tableB].level[levels[p]];
        for (int v = FirstValue; v < 3; ++v) out[3 * p + v] = (a[v] * weights[0] + b[v] * weights[1]) / 32;
    }
}

template <int Bits, int Inks>
void BlendLeadTables(const LeadBlockLevels& levels, const InkDotSlot slots[kInkDotSlotCount], int tableA, int tableB,
                     int32_t f, LeadBlockThresholds& out)
{
    const int32_t weights[2] = {32 - f, f};
    auto blend = [&](int k, int s) {
        int32_t plane[4];
        PlaneLevels(levels, k, plane);
        if constexpr (Bits == 1)
            HtBlendLeadBlock1Bit(plane, weights, tableA, tableB, slots[s], out.slot[s]);
        else
            HtBlendLeadBlock2Bit(plane, weights, tableA, tableB, slots[s], out.slot[s]);
    };
    for (int k = 0; k < Inks; ++k) blend(k, kPlaneSlotMap[k]);
    blend(3, kExtraInkDotSlot);
}

// How far x lies into a transition, in 1/32: x = 110, start = 100 and width = 40 give 10 * 32 / 40
// = 8. A zero width answers 0, which leaves the blend with its first table alone.
int32_t BlendStep(int32_t x, int32_t start, int32_t width)
{
    return width > 0 ? static_cast<int32_t>((int64_t{x} - start) * 32 / width) : 0;
}

struct LeadMasks {
    const uint32_t* m1;
    const uint32_t* m2;
    const uint32_t* m3;
};

// t3 is tested first so that the highest code wins: entry 50 against {90, 60, 40} fails 40, passes
// 60 and gets the code-2 mask. The compare is strict, so an entry equal to a threshold does not
// pass it.
template <int Bits>
uint32_t LeadPixelMask(int32_t entry, const int32_t* t, const LeadMasks& m, int side)
{
    if constexpr (Bits == 1) {
        return entry < t[2] ? m.m1[side] : 0u;
    } else {
        if (entry < t[2]) return m.m3[side];
        if (entry < t[1]) return m.m2[side];
        if (entry < t[0]) return m.m1[side];
        return 0u;
    }
}

template <int Bits, int Inks>
void DitherLeadBlock(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords, const LeadMasks& m,
                     const LeadBlockThresholds& thresholds)
{
    for (int k = 0; k < Inks; ++k) {
        const int16_t* e = entries + positions[k];
        const int32_t* t = thresholds.slot[kPlaneSlotMap[k]];
        // Matrix entries run TL, BL, TR, BR but thresholds TL, TR, BL, BR, so e[2] goes with t + 3
        // and e[1] with t + 6. The words are ORed into, so the caller has to set them beforehand.
        leadWords[2 * k] |= LeadPixelMask<Bits>(e[0], t + 0, m, 0) | LeadPixelMask<Bits>(e[2], t + 3, m, 1);
        leadWords[2 * k + 1] |= LeadPixelMask<Bits>(e[1], t + 6, m, 0) | LeadPixelMask<Bits>(e[3], t + 9, m, 1);
    }
}

template <int Bits, int Inks>
void MergeLeadBits(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions, int rows)
{
    uint32_t keep = 0;
    // Two-bit pixels at positions 6 and 4 give keep = 0xC0 | 0x30 = 0xF0: the high half of the
    // byte comes from the output and the low half from the dither. A count of 0 keeps nothing.
    for (int i = 0; i < count; ++i) keep |= (Bits == 1 ? 1u : 3u) << positions[i];
    const auto fromOutput = static_cast<uint8_t>(keep);
    for (int k = 0; k < Inks; ++k) {
        for (int r = 0; r < 2; ++r) {
            uint8_t byte = static_cast<uint8_t>(leadWords[2 * k + r]);
            // With rows = 1 the second row's pointer is not read; its word is only cut to a byte.
            if (r < rows) byte = static_cast<uint8_t>((byte & ~fromOutput) | (*rowPointers[2 * k + r] & fromOutput));
            leadWords[2 * k + r] = byte;
        }
    }
}

}  // namespace

void HtCopyLeadTablesInk4(const LeadBlockLevels& levels, const InkDotSlot slots[kInkDotSlotCount], int table,
                          LeadBlockThresholds& out)
{
    CopyLeadTables<4>(levels, slots, table, out);
}

void HtCopyLeadTablesInk8(const LeadBlockLevels& levels, const InkDotSlot slots[kInkDotSlotCount], int table,
                          LeadBlockThresholds& out)
{
    CopyLeadTables<8>(levels, slots, table, out);
}

void HtBlendLeadBlock1Bit(const int32_t levels[4], const int32_t weights[2], int tableA, int tableB,
                          const InkDotSlot& slot, int32_t out[12])
{
    BlendLeadBlock<2>(levels, weights, tableA, tableB, slot, out);
}

void HtBlendLeadBlock2Bit(const int32_t levels[4], const int32_t weights[2], int tableA, int tableB,
                          const InkDotSlot& slot, int32_t out[12])
{
    BlendLeadBlock<0>(levels, weights, tableA, tableB, slot, out);
}

// Zones are tried from left to right and the first whose end lies past x is used, so their ends
// must ascend. At or past the last end, out is not written.
template <int Bits, int Inks>
void HtLeadTablesFor(int32_t x, const LeadBlockLevels& levels, const ZoneLayout& clipped, const ZoneLayout& page,
                     int region, const InkDotSlot slots[kInkDotSlotCount], LeadBlockThresholds& out)
{
    const Zone* z = clipped.zone;
    auto copy = [&](int table) {
        if constexpr (Inks == 4)
            HtCopyLeadTablesInk4(levels, slots, table, out);
        else
            HtCopyLeadTablesInk8(levels, slots, table, out);
    };
    if (x < z[kZoneLeftEdge].end) {
        copy(kDotTableEdge);
    } else if (x < z[kZoneLeftTransition].end) {
        // The distance counts from the page's zone start, not the clipped one, so a band that
        // begins inside the transition continues the same ramp. f stays within 0..32 only while x
        // is at most width past that start.
        const int32_t f = BlendStep(x, page.zone[kZoneLeftTransition].start, z[kZoneLeftTransition].width);
        BlendLeadTables<Bits, Inks>(levels, slots, kDotTableEdge, region, f, out);
    } else if (x < z[kZoneMiddle].end) {
        copy(region);
    } else if (x < z[kZoneRightTransition].end) {
        const int32_t f = BlendStep(x, page.zone[kZoneRightTransition].start, z[kZoneRightTransition].width);
        // The tables swap places here: the region's share falls as x moves right and the edge's
        // share grows.
        BlendLeadTables<Bits, Inks>(levels, slots, region, kDotTableEdge, f, out);
    } else if (x < z[kZoneRightEdge].end) {
        copy(kDotTableEdge);
    }
}

// The template's body is in this file, so each depth and ink count that HtLeadTables asks for
// needs an instantiation here, or its groups fail to link.
template void HtLeadTablesFor<1, 4>(int32_t, const LeadBlockLevels&, const ZoneLayout&, const ZoneLayout&, int,
                                    const InkDotSlot*, LeadBlockThresholds&);
template void HtLeadTablesFor<1, 8>(int32_t, const LeadBlockLevels&, const ZoneLayout&, const ZoneLayout&, int,
                                    const InkDotSlot*, LeadBlockThresholds&);
template void HtLeadTablesFor<2, 4>(int32_t, const LeadBlockLevels&, const ZoneLayout&, const ZoneLayout&, int,
                                    const InkDotSlot*, LeadBlockThresholds&);
template void HtLeadTablesFor<2, 8>(int32_t, const LeadBlockLevels&, const ZoneLayout&, const ZoneLayout&, int,
                                    const InkDotSlot*, LeadBlockThresholds&);

void HtDitherLeadBlock1BitInk4(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks[2], const LeadBlockThresholds& thresholds)
{
    // The one-bit compare reads m1 alone; the other two pointers just fill the struct.
    DitherLeadBlock<1, 4>(entries, positions, leadWords, LeadMasks{masks, masks, masks}, thresholds);
}

void HtDitherLeadBlock1BitInk8(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks[2], const LeadBlockThresholds& thresholds)
{
    DitherLeadBlock<1, 8>(entries, positions, leadWords, LeadMasks{masks, masks, masks}, thresholds);
}

void HtDitherLeadBlock2BitInk4(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks1[2], const uint32_t masks2[2], const uint32_t masks3[2],
                               const LeadBlockThresholds& thresholds)
{
    DitherLeadBlock<2, 4>(entries, positions, leadWords, LeadMasks{masks1, masks2, masks3}, thresholds);
}

void HtDitherLeadBlock2BitInk8(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks1[2], const uint32_t masks2[2], const uint32_t masks3[2],
                               const LeadBlockThresholds& thresholds)
{
    DitherLeadBlock<2, 8>(entries, positions, leadWords, LeadMasks{masks1, masks2, masks3}, thresholds);
}

void HtMergeLeadBits1BitInk4(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows)
{
    MergeLeadBits<1, 4>(leadWords, rowPointers, count, positions, rows);
}

void HtMergeLeadBits2BitInk4(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows)
{
    MergeLeadBits<2, 4>(leadWords, rowPointers, count, positions, rows);
}

void HtMergeLeadBits1BitInk8(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows)
{
    MergeLeadBits<1, 8>(leadWords, rowPointers, count, positions, rows);
}

void HtMergeLeadBits2BitInk8(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows)
{
    MergeLeadBits<2, 8>(leadWords, rowPointers, count, positions, rows);
}
