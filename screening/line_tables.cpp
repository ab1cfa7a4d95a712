/*
 * Prepares the dot tables and error rows for a line. The blend routines mix each slot's edge and
 * interior tables into its row-blend table, weighted by how far the line lies into the top or
 * bottom transition. The reset routines zero carried error cells, choosing the range from the
 * band's line, the previous line and the start and end columns. The two parts share no state.
 */
#include "screening/line_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// Weight of the first table in 1/32 and which table is "first".
struct RowBlend {
    int32_t a;
    // True when a weighs the edge table, false when it weighs the interior one.
    bool top;
};

RowBlend RowBlendFor(int32_t line, const RowBounds& b, const RowBounds& work)
{
    // A transition line always has a transition of non-zero height; the
    // guard only keeps a zero divisor from ever being used.
    if (line < work.b[2]) {
        const int64_t height = int64_t{b.b[2]} - b.b[1];
        return {height > 0 ? static_cast<int32_t>((int64_t{b.b[2]} - line) * 32 / height) : 0, true};
    }
    const int64_t height = int64_t{b.b[4]} - b.b[3];
    return {height > 0 ? static_cast<int32_t>((int64_t{b.b[4]} - line) * 32 / height) : 0, false};
}

template <int FirstValue>
void BlendRowTables(int32_t line, InkDotSlot slots[kInkDotSlotCount], const RowBounds& bounds, const RowBounds& work)
{
    const RowBlend blend = RowBlendFor(line, bounds, work);
    // Top: interior x (32 - a) + edge x a; bottom: edge x (32 - a) + interior x a.
    const int32_t edgeWeight = blend.top ? blend.a : 32 - blend.a;
    const int32_t interiorWeight = 32 - edgeWeight;
    for (int s = 0; s < kInkDotSlotCount; ++s) {
        const auto& edge = slots[s].tables[kDotTableEdge].level;
        const auto& interior = slots[s].tables[kDotTableInterior].level;
        auto& out = slots[s].tables[kDotTableRowBlend].level;
        for (int l = 0; l < kDotLevels; ++l)
            for (int t = FirstValue; t < 3; ++t)
                out[l][t] = (interior[l][t] * interiorWeight + edge[l][t] * edgeWeight) / 32;
    }
}

void ClearCells(HalftoneContext& c, int rows, int64_t from, int64_t to)
{
    // Cells from..to-1 of every row; the range is held inside the rows.
    const ErrorRows& e = c.errorRows;
    const int64_t n = e.size / 64;
    from = std::max<int64_t>(from, -kErrorRowMargin);
    to = std::min<int64_t>(to, n - kErrorRowMargin);
    if (to <= from) return;
    for (int i = 0; i < rows / 2; ++i) {
        std::fill(e.evenRows[i] + from, e.evenRows[i] + to, 0);
        std::fill(e.oddRows[i] + from, e.oddRows[i] + to, 0);
    }
}

void ResetErrorRows(HalftoneContext& c, int inks)
{
    const BandParams& b = c.band;
    const int rows = 2 * inks;
    const int64_t line = b.line;
    const int64_t previous = b.previousLine;
    const int32_t start = b.startColumn;
    const int32_t end = b.endColumn;
    // After a jump of more than two lines the whole buffer is zeroed, including rows of planes
    // this ink count does not use.
    if (line > previous + 2) {
        std::memset(c.errorRows.base, 0, static_cast<std::size_t>(c.errorRows.size));
        return;
    }
    if (line == previous && end < start) {
        if ((line & 15) == 15) {
            ClearCells(c, rows, end, start);
        } else {
            ClearCells(c, rows, end, int64_t{end} + 1);
            ClearCells(c, rows, int64_t{start} - 1, start);
        }
        return;
    }
    // On other lines that reach this point the errors carry over unchanged.
    if (line == previous + 1 && (line & 15) == 15) {
        if (end != 0)
            ClearCells(c, rows, end, b.pageWidth);
        else if (start != 0)
            ClearCells(c, rows, 0, start);
    }
}

}  // namespace

void HtBlendRowTables2Bit(int32_t line, InkDotSlot slots[kInkDotSlotCount], const RowBounds& rowBounds,
                          const RowBounds& rowBoundsWork)
{
    BlendRowTables<0>(line, slots, rowBounds, rowBoundsWork);
}

void HtBlendRowTables1Bit(int32_t line, InkDotSlot slots[kInkDotSlotCount], const RowBounds& rowBounds,
                          const RowBounds& rowBoundsWork)
{
    BlendRowTables<2>(line, slots, rowBounds, rowBoundsWork);
}

void HtResetErrorRowsInk4(HalftoneContext& context) { ResetErrorRows(context, 4); }
void HtResetErrorRowsInk8(HalftoneContext& context) { ResetErrorRows(context, 8); }
