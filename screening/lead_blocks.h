#pragma once
// The leading partial 2x2 block of a band call that starts in the middle of
// an output byte: its thresholds (blended across transition zones), its
// ordered dither into the lead words, and the merge that lets the first
// output byte keep the bits an earlier call wrote before the call's phase.
#include <cstdint>

#include "screening/band_context.h"
#include "screening/variant_groups.h"

void HtCopyLeadTablesInk4(const LeadBlockLevels& levels, const InkDotSlot slots[kInkDotSlotCount], int table,
                          LeadBlockThresholds& out);
void HtCopyLeadTablesInk8(const LeadBlockLevels& levels, const InkDotSlot slots[kInkDotSlotCount], int table,
                          LeadBlockThresholds& out);
// levels: the plane's four pixel levels; weights {32 - F, F}; out: four
// {t1, t2, t3} entries (the one-bit blend writes t3 only).
void HtBlendLeadBlock1Bit(const int32_t levels[4], const int32_t weights[2], int tableA, int tableB,
                          const InkDotSlot& slot, int32_t out[12]);
void HtBlendLeadBlock2Bit(const int32_t levels[4], const int32_t weights[2], int tableA, int tableB,
                          const InkDotSlot& slot, int32_t out[12]);

// One routine per dot depth and ink count; the group members below name it.
template <int Bits, int Inks>
void HtLeadTablesFor(int32_t leadColumn, const LeadBlockLevels& levels, const ZoneLayout& clipped,
                     const ZoneLayout& page, int region, const InkDotSlot slots[kInkDotSlotCount],
                     LeadBlockThresholds& out);

// masks: {left, right} (one-bit) or code-1, code-2 and code-3 pairs.
void HtDitherLeadBlock1BitInk4(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks[2], const LeadBlockThresholds& thresholds);
void HtDitherLeadBlock1BitInk8(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks[2], const LeadBlockThresholds& thresholds);
void HtDitherLeadBlock2BitInk4(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks1[2], const uint32_t masks2[2], const uint32_t masks3[2],
                               const LeadBlockThresholds& thresholds);
void HtDitherLeadBlock2BitInk8(const int16_t* entries, const int32_t positions[8], uint32_t* leadWords,
                               const uint32_t masks1[2], const uint32_t masks2[2], const uint32_t masks3[2],
                               const LeadBlockThresholds& thresholds);

// Bit merges: rows is the rows per call, count the pixel phase.
void HtMergeLeadBits1BitInk4(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows);
void HtMergeLeadBits2BitInk4(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows);
void HtMergeLeadBits1BitInk8(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows);
void HtMergeLeadBits2BitInk8(uint32_t* leadWords, uint8_t* const rowPointers[16], int count, const int* positions,
                             int rows);

// Group members.
template <class G>
void HtLeadTables(int32_t leadColumn, const LeadBlockLevels& levels, const ZoneLayout& clipped, const ZoneLayout& page,
                  int region, const InkDotSlot slots[kInkDotSlotCount], LeadBlockThresholds& out)
{
    HtLeadTablesFor<G::kBits, G::kInks>(leadColumn, levels, clipped, page, region, slots, out);
}

template <class G>
void HtMergeLead(uint8_t* const rowPointers[16], int count, const int* positions, int rows, uint32_t* leadWords)
{
    if constexpr (G::kBits == 1 && G::kInks == 4)
        HtMergeLeadBits1BitInk4(leadWords, rowPointers, count, positions, rows);
    else if constexpr (G::kBits == 1)
        HtMergeLeadBits1BitInk8(leadWords, rowPointers, count, positions, rows);
    else if constexpr (G::kInks == 4)
        HtMergeLeadBits2BitInk4(leadWords, rowPointers, count, positions, rows);
    else
        HtMergeLeadBits2BitInk8(leadWords, rowPointers, count, positions, rows);
}

inline constexpr auto& HtLeadTables1Bit1x1Ink4 = HtLeadTables<Group1Bit1x1Ink4>;
inline constexpr auto& HtLeadTables1Bit1x1Ink8 = HtLeadTables<Group1Bit1x1Ink8>;
inline constexpr auto& HtLeadTables1Bit2x1Ink4 = HtLeadTables<Group1Bit2x1Ink4>;
inline constexpr auto& HtLeadTables1Bit2x1Ink8 = HtLeadTables<Group1Bit2x1Ink8>;
inline constexpr auto& HtLeadTables2Bit1x1Ink4 = HtLeadTables<Group2Bit1x1Ink4>;
inline constexpr auto& HtLeadTables2Bit1x1Ink8 = HtLeadTables<Group2Bit1x1Ink8>;
inline constexpr auto& HtLeadTables2Bit1x2Ink4 = HtLeadTables<Group2Bit1x2Ink4>;
inline constexpr auto& HtLeadTables2Bit1x2Ink8 = HtLeadTables<Group2Bit1x2Ink8>;
inline constexpr auto& HtLeadTables2Bit2x1Ink4 = HtLeadTables<Group2Bit2x1Ink4>;
inline constexpr auto& HtLeadTables2Bit2x1Ink8 = HtLeadTables<Group2Bit2x1Ink8>;
inline constexpr auto& HtLeadTables2Bit4x1Ink4 = HtLeadTables<Group2Bit4x1Ink4>;
inline constexpr auto& HtLeadTables2Bit4x1Ink8 = HtLeadTables<Group2Bit4x1Ink8>;

inline constexpr auto& HtMergeLead1Bit1x1Ink4 = HtMergeLead<Group1Bit1x1Ink4>;
inline constexpr auto& HtMergeLead1Bit1x1Ink8 = HtMergeLead<Group1Bit1x1Ink8>;
inline constexpr auto& HtMergeLead1Bit2x1Ink4 = HtMergeLead<Group1Bit2x1Ink4>;
inline constexpr auto& HtMergeLead1Bit2x1Ink8 = HtMergeLead<Group1Bit2x1Ink8>;
inline constexpr auto& HtMergeLead2Bit1x1Ink4 = HtMergeLead<Group2Bit1x1Ink4>;
inline constexpr auto& HtMergeLead2Bit1x1Ink8 = HtMergeLead<Group2Bit1x1Ink8>;
inline constexpr auto& HtMergeLead2Bit1x2Ink4 = HtMergeLead<Group2Bit1x2Ink4>;
inline constexpr auto& HtMergeLead2Bit1x2Ink8 = HtMergeLead<Group2Bit1x2Ink8>;
inline constexpr auto& HtMergeLead2Bit2x1Ink4 = HtMergeLead<Group2Bit2x1Ink4>;
inline constexpr auto& HtMergeLead2Bit2x1Ink8 = HtMergeLead<Group2Bit2x1Ink8>;
inline constexpr auto& HtMergeLead2Bit4x1Ink4 = HtMergeLead<Group2Bit4x1Ink4>;
inline constexpr auto& HtMergeLead2Bit4x1Ink8 = HtMergeLead<Group2Bit4x1Ink8>;
