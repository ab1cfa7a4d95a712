#pragma once
// Grey balance of the monochrome colour engine: corrects the grey-to-ink
// table for the printer's head from its identity lines, the head-ID
// reference data (IcData) and the dot tables, through the correction curves
// of the grey balance chunk (the INK-ID chunk, tagged "mzrk").
#include <cstdint>
#include <span>
#include <vector>

#include "mono/mono_colour_records.h"

// The grey balance chunk: n input levels and the curve rows after them.
struct MonoGreyBalanceCurves {
    std::int32_t count;                    // n, levels per curve
    std::span<const std::uint8_t> levels;  // n x u16
    std::span<const std::uint8_t> rows;    // the rest of the chunk: rows x n x u16
};

// Checks the tag and the sizes: 0 or 768 (no tag, fewer than two levels, a
// chunk shorter than its levels).
int MonoReadGreyBalanceChunk(std::span<const std::uint8_t> chunk, MonoGreyBalanceCurves& out);

// Target of head position i of a line (n values): 'a', 'm', 'n', else -999.
std::int32_t MonoBalanceOffset(std::span<const std::int32_t> line, int i, int n, std::int32_t letter);

// Corrects every level and column: 0 or 768.
int MonoApplyGreyBalance(MonoColorEngine& engine, const MonoGreyBalanceCurves& curves);

// Writer for the sample data and the tests.
std::vector<std::uint8_t> MonoWriteGreyBalanceChunk(std::span<const std::uint16_t> levels,
                                                    const std::vector<std::vector<std::uint16_t>>& rows);
