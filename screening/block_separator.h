#pragma once
// Block colour separation: walks a span of one pair of input rows in 2x2
// blocks and turns each block into ink levels through the screen LUT. A flat
// block (four pixels close in every channel) gets one level per ink, looked
// up at its average colour; a detailed block four, one per pixel. Results: one
// BlockWord per block and ink row and one DetailMap bit per block.
#include <cstdint>

#include "screening/band_context.h"
#include "screening/variant_groups.h"

// The separator of one class: input model, ink count and dot depth (one-bit
// separators refuse the pair-select input). rows: {pixel row 0, pixel row 1,
// tag row 0, tag row 1}, advanced as pixels are consumed. masks: the DetailMap
// bit of each block of a map word, ended by 0. Answers 0, or 768 when a
// one-bit separator meets replication code -1.
template <bool Cmyk, int Inks, int Bits>
int HtSeparateSpan(HalftoneContext& context, int stepIndex, int32_t firstColumn, const uint8_t* rows[4],
                   const uint32_t* masks);

template <class G, bool Cmyk>
int HtSeparate(HalftoneContext& context, int stepIndex, int32_t firstColumn, const uint8_t* rows[4],
               const uint32_t* masks)
{
    return HtSeparateSpan<Cmyk, G::kInks, G::kBits>(context, stepIndex, firstColumn, rows, masks);
}

inline constexpr auto& HtSeparateRgb1Bit1x1Ink4 = HtSeparate<Group1Bit1x1Ink4, false>;
inline constexpr auto& HtSeparateRgb1Bit1x1Ink8 = HtSeparate<Group1Bit1x1Ink8, false>;
inline constexpr auto& HtSeparateRgb1Bit2x1Ink4 = HtSeparate<Group1Bit2x1Ink4, false>;
inline constexpr auto& HtSeparateRgb1Bit2x1Ink8 = HtSeparate<Group1Bit2x1Ink8, false>;
inline constexpr auto& HtSeparateRgb2Bit1x1Ink4 = HtSeparate<Group2Bit1x1Ink4, false>;
inline constexpr auto& HtSeparateRgb2Bit1x1Ink8 = HtSeparate<Group2Bit1x1Ink8, false>;
inline constexpr auto& HtSeparateRgb2Bit1x2Ink4 = HtSeparate<Group2Bit1x2Ink4, false>;
inline constexpr auto& HtSeparateRgb2Bit1x2Ink8 = HtSeparate<Group2Bit1x2Ink8, false>;
inline constexpr auto& HtSeparateRgb2Bit2x1Ink4 = HtSeparate<Group2Bit2x1Ink4, false>;
inline constexpr auto& HtSeparateRgb2Bit2x1Ink8 = HtSeparate<Group2Bit2x1Ink8, false>;
inline constexpr auto& HtSeparateRgb2Bit4x1Ink4 = HtSeparate<Group2Bit4x1Ink4, false>;
inline constexpr auto& HtSeparateRgb2Bit4x1Ink8 = HtSeparate<Group2Bit4x1Ink8, false>;
inline constexpr auto& HtSeparateCmyk1Bit1x1Ink4 = HtSeparate<Group1Bit1x1Ink4, true>;
inline constexpr auto& HtSeparateCmyk1Bit1x1Ink8 = HtSeparate<Group1Bit1x1Ink8, true>;
inline constexpr auto& HtSeparateCmyk1Bit2x1Ink4 = HtSeparate<Group1Bit2x1Ink4, true>;
inline constexpr auto& HtSeparateCmyk1Bit2x1Ink8 = HtSeparate<Group1Bit2x1Ink8, true>;
inline constexpr auto& HtSeparateCmyk2Bit1x1Ink4 = HtSeparate<Group2Bit1x1Ink4, true>;
inline constexpr auto& HtSeparateCmyk2Bit1x1Ink8 = HtSeparate<Group2Bit1x1Ink8, true>;
inline constexpr auto& HtSeparateCmyk2Bit1x2Ink4 = HtSeparate<Group2Bit1x2Ink4, true>;
inline constexpr auto& HtSeparateCmyk2Bit1x2Ink8 = HtSeparate<Group2Bit1x2Ink8, true>;
inline constexpr auto& HtSeparateCmyk2Bit2x1Ink4 = HtSeparate<Group2Bit2x1Ink4, true>;
inline constexpr auto& HtSeparateCmyk2Bit2x1Ink8 = HtSeparate<Group2Bit2x1Ink8, true>;
inline constexpr auto& HtSeparateCmyk2Bit4x1Ink4 = HtSeparate<Group2Bit4x1Ink4, true>;
inline constexpr auto& HtSeparateCmyk2Bit4x1Ink8 = HtSeparate<Group2Bit4x1Ink8, true>;

// Splitting an unpacked screen-LUT entry into ink levels (also used by the
// band driver's leading-block lookup). Channel c of a one- or two-word entry.
inline uint32_t HtEntryChannel(const uint32_t* entry, int channel)
{
    switch (channel) {
    case 0: return entry[0] >> 24;
    case 1: return (entry[0] >> 16) & 0xFF;
    case 2: return (entry[0] >> 8) & 0xFF;
    case 3: return entry[0] & 0xFF;
    case 4: return (entry[1] >> 16) & 0xFF;
    case 5: return entry[1] >> 24;
    case 6: return (entry[1] >> 8) & 0xFF;
    default: return entry[1] & 0xFF;
    }
}

// The colour-table channel of BlockWord row k (eight inks; four inks use k).
inline constexpr int kRowChannel8[8] = {0, 2, 4, 5, 1, 3, 6, 7};

// The per-pixel input step pattern of a replication code; entries after the
// pattern are -1. Code -1 has none (all entries -1).
void HtStepPattern(int32_t replicationCode, int32_t out[9]);
