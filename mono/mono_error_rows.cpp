/*
 * Keeps the error rows and the blended level tables in step with the line being processed. The
 * reset compares the line number with that of the previous call and zeroes the cells it finds
 * stale, in the even and odd rows alike. The blend mixes each slot's edge and interior tables into
 * its table 2, by the line's place between the row bounds.
 */
#include "mono/mono_error_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Cells first to last - 1 of every row, within the row's own cells.
void ClearCells(MonoHalftoneEngine& e, int32_t first, int32_t last)
{
    // Margin cells have indexes below 0 or from lineWidth on, so the range is clamped to the
    // margins rather than to the line.
    const int32_t lo = std::max(first, -kMonoErrorRowMargin);
    const int32_t hi = std::min(last, e.format.lineWidth + kMonoErrorRowMargin);
    if (lo >= hi) return;
    for (int p = 0; p < kMonoPlanes; ++p) {
        std::fill(e.errorRows.rowEven[p] + lo, e.errorRows.rowEven[p] + hi, 0);
        std::fill(e.errorRows.rowOdd[p] + lo, e.errorRows.rowOdd[p] + hi, 0);
    }
}

}  // namespace

void MonoResetErrorRows(MonoHalftoneEngine& e)
{
    const MonoBandParams& b = e.band;
    if (int64_t{b.line} > int64_t{b.previousLine} + 2) {
        std::memset(e.errorRows.base, 0, static_cast<size_t>(e.errorRows.size));
    } else if (b.line == b.previousLine && b.endX < b.startX) {
        if ((b.line & 15) == 15) {
            ClearCells(e, b.endX, b.startX);
        } else {
            ClearCells(e, b.endX, b.endX + 1);
            ClearCells(e, b.startX - 1, b.startX);
        }
    } else if (int64_t{b.line} == int64_t{b.previousLine} + 1 && (b.line & 15) == 15) {
        if (b.endX != 0)
            ClearCells(e, b.endX, b.lineWidth);
        else if (b.startX != 0)
            ClearCells(e, 0, b.startX);
    }
}

template <int Bits>
void MonoBlendRowTables(int32_t y, MonoLevelSlot* levelTables, const RowBounds& bounds, const RowBounds& work)
{
    const int32_t* b = bounds.b;
    // f weighs the edge table in the top band, the interior table in the
    // bottom band; both run from the edge outside to the interior inside.
    const bool topBand = y < work.b[2];
    const int64_t span = topBand ? int64_t{b[2]} - b[1] : int64_t{b[4]} - b[3];
    const int64_t f = span != 0 ? ((topBand ? int64_t{b[2]} : int64_t{b[4]}) - y) * 32 / span : 32;
    const auto wEdge = static_cast<int32_t>(topBand ? f : 32 - f);
    const auto wInterior = 32 - wEdge;
    for (int s = 0; s < kMonoPlanes; ++s) {
        const MonoLevelTable& edge = levelTables[s].tables[0];
        const MonoLevelTable& interior = levelTables[s].tables[1];
        MonoLevelTable& blend = levelTables[s].tables[2];
        for (int i = 0; i < kMonoLevelsHeld; ++i)
            for (int v = (Bits == 1 ? 2 : 0); v < 3; ++v)
                blend.level[i][v] = (edge.level[i][v] * wEdge + interior.level[i][v] * wInterior) / 32;
    }
}

// The template body is visible only here, so each dot depth in use needs its instantiation.
template void MonoBlendRowTables<1>(int32_t, MonoLevelSlot*, const RowBounds&, const RowBounds&);
template void MonoBlendRowTables<2>(int32_t, MonoLevelSlot*, const RowBounds&, const RowBounds&);
