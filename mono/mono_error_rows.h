#pragma once
// Per-line services of the monochrome band drivers: which parts of the
// diffusion error rows a band call finds stale (by the line numbers), and
// the row-blend level tables of a line in a top or bottom transition band.
#include <cstdint>

#include "mono/mono_halftone_records.h"

void MonoResetErrorRows(MonoHalftoneEngine& engine);
// Table 2 of slots 0 to 7 for line y, between the edge and interior tables.
template <int Bits>
void MonoBlendRowTables(int32_t y, MonoLevelSlot* levelTables, const RowBounds& bounds, const RowBounds& work);
