#pragma once
// Grey separation of a band call's RGB pixels into the eight planes' block
// rows, and the leading partial block of a call whose span starts inside an
// output byte: its grey lookup, its level thresholds, and the merge with the
// bits already in the first output byte.
#include <cstdint>

#include "mono/mono_halftone_records.h"
#include "screening/band_context.h"

// The leading block's four pixels (TL, TR, BL, BR), each with its eight
// amounts in plane order.
struct MonoLeadAmounts {
    int32_t pixel[4][kMonoPlanes];
};
// Per level-table slot the triples {t1, t2, t3} of TL, TR, BL, BR; the
// record of the band screening engine's lead dither.
using MonoLeadThresholds = LeadBlockThresholds;

// Grey index of a pixel: (30 R + 59 G + 11 B) / 100.
constexpr uint32_t MonoGreyIndex(uint32_t r, uint32_t g, uint32_t b) { return (30 * r + 59 * g + 11 * b) / 100; }

// The driver's frame {pixel row 0, pixel row 1, tag row 0, tag row 1}.
void MonoInputRowPointers(const uint8_t* out[4], const MonoHalftoneEngine& engine);
// Fills the block rows of the span from column x to endX; answers 0.
int MonoSeparate(MonoHalftoneEngine& engine, int32_t firstStepIndex, int32_t x, const uint8_t* frame[4]);
// values: R of TL, TR, BL, BR, then G, then B, then the four tags.
void MonoLookupLeadGrey(const int32_t values[16], const uint32_t (*tables[2])[kMonoPackedWords],
                        uint32_t* const blockRows[kMonoPlanes], MonoLeadAmounts& out);
template <int Bits>
void MonoLeadTables(int32_t x, const MonoLeadAmounts& amounts, const ZoneLayout& clipped, const ZoneLayout& zones,
                    int region, const MonoLevelSlot* levelTables, MonoLeadThresholds& out);
void MonoCopyLeadTables(const MonoLeadAmounts& amounts, const MonoLevelSlot* levelTables, int table,
                        MonoLeadThresholds& out);
// The merge: lead word bits before the phase come from the first output byte.
template <int Bits>
void MonoMergeLead(uint8_t* const rowPointers[16], int32_t phase, const int* shifts, int32_t lineCount,
                   uint32_t leadWords[16]);
