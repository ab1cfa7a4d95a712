/*
 * Corrects the descriptor's grey-to-ink table in place for the difference between the printer's
 * identity lines and the reference lines. MonoReadGreyBalanceChunk must first split the chunk into
 * input levels and curve rows. MonoApplyGreyBalance then turns both sets of lines into targets,
 * weighs them by the colour an amount has in the dot tables, and lets the resulting difference
 * choose a curve. That curve maps the old amount to the new one.
 */
#include "mono/mono_grey_balance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"

namespace {

using eng_status::kBadData;
using eng_status::kOk;

constexpr int kMaxTargets = 9;

using Triple = std::int32_t[3];

// The line of a mode reference (lines counted from 1), or an empty span.
std::span<const std::int32_t> ReferenceLine(const IcDataLineRecord& ic, std::int32_t line)
{
    if (line < 1 || line > std::min(ic.rowCount, kIcMaxIdRows)) return {};
    return ic.idRows[line - 1];
}

std::span<const std::int32_t> PrinterLine(const MonoPrinterIdLines& id, std::int32_t line)
{
    // The limit of 5 holds even when lineCount claims more.
    if (line < 1 || line > std::min(id.lineCount, 5)) return {};
    return id.lines[line - 1];
}

// Targets of every head position from one set of lines (the reference id
// rows into T1, the printer's identity lines into T2).
template <typename LineOf>
int MonoBalanceTargets(const IcDataLineRecord& ic, LineOf lineOf, Triple* out)
{
    const int n = ic.inkNum;
    int references = 0;
    if (ic.modeKind == kIcModeSingle || ic.modeKind == kIcModeSmbRate) {
        references = 1;
    } else if (ic.modeKind == kIcModeDual) {
        references = 3;
    } else {
        return kBadData;
    }
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            // With one reference, group 0 fills all three entries of the triple with the same
            // target; dual mode reads a separate group for each entry.
            const IcModeGroup& g = ic.modeGroups[references == 1 ? 0 : c];
            const std::span<const std::int32_t> line = lineOf(g.numbers[0]);
            if (line.empty()) return kBadData;
            const std::int32_t v = MonoBalanceOffset(line, i, n, g.letter);
            // Catches kMonoUnset from an unknown letter or a line too short, and also refuses a
            // computed target below zero.
            if (v < 0) return kBadData;
            out[i][c] = v;
        }
    }
    return kOk;
}

// Colour of an amount: the dot table's triple at the amount's segment of
// 128, interpolated. The last segment holds its level (the table has no
// level past 511).
void MonoInterpolateColour(std::int64_t (&c)[3], std::int32_t amount, const DotLevelTable& dots)
{
    // Amount 300 falls in segment 2 with f = 44, so each component moves 44/128 of the way from
    // level 2 to level 3. A 16-bit amount reaches segment 511 at most.
    const int s = amount >> 7;
    const int next = std::min(s + 1, kDotLevels - 1);
    const std::int64_t f = amount - 128 * s;
    for (int k = 0; k < 3; ++k) {
        const std::int64_t d0 = dots.level[s][k];
        const std::int64_t d1 = dots.level[next][k];
        c[k] = d0 + (f * (d1 - d0)) / 128;
    }
}

struct Measure {
    std::int32_t kind;
    std::int64_t weights[3];
    std::int64_t rates[3];

    // Weighted mix of a target triple over the colour; 0 for a zero weight.
    std::int64_t operator()(const Triple& t, const std::int64_t (&c)[3]) const
    {
        // Targets 50 and 60 over weighted colours 100 and 300, with nothing in the third, give
        // 23000 / 400 = 57. If all three targets are equal and no rates apply, the colour cancels
        // out and the target itself remains.
        std::int64_t den = 0;
        std::int64_t num = 0;
        for (int k = 0; k < 3; ++k) {
            den += weights[k] * c[k];
            num += t[k] * (kind == kIcModeSmbRate ? rates[k] : 1) * weights[k] * c[k];
        }
        // Rates count in hundredths: three rates of 100 leave the mix as it would be without them.
        if (kind == kIcModeSmbRate) num = static_cast<std::int64_t>(std::trunc(0.01 * static_cast<double>(num)));
        return den == 0 ? 0 : num / den;
    }
};

// Value of a curve row at amount: 0 with out set, or 768 above the last
// level or on a segment of zero width. Results below 0 clamp to 0 and
// above 65535 saturate.
int MonoMapThroughBalanceCurve(const MonoGreyBalanceCurves& curves, std::int32_t amount, std::int32_t row,
                               std::uint16_t& out)
{
    const std::int32_t n = curves.count;
    auto level = [&](std::int32_t k) -> std::int64_t { return EngReadLE16(curves.levels.data() + 2 * k); };
    // The row number is not checked here; the caller must keep it below the number of complete
    // rows.
    const std::size_t rowAt = static_cast<std::size_t>(row) * static_cast<std::size_t>(n) * 2;
    auto value = [&](std::int32_t k) -> std::int64_t { return EngReadLE16(curves.rows.data() + rowAt + 2 * k); };
    if (amount > level(n - 1)) return kBadData;
    // Expects ascending levels and stops at the segment that holds amount. An amount below the
    // first level stays in segment 0 and is extrapolated, which is how a result can fall below 0.
    std::int32_t k = 0;
    while (k < n - 1 && !(amount < level(k + 1))) ++k;
    // Amounts above the last level were refused already, so amount equals that level here and
    // there is no segment left to interpolate.
    if (k == n - 1) {
        out = static_cast<std::uint16_t>(value(n - 1));
        return kOk;
    }
    // Happens only when the first two levels are equal and amount lies below them; without the
    // test the division would have a zero divisor.
    if (level(k + 1) == level(k)) return kBadData;
    const double v = static_cast<double>((value(k + 1) - value(k)) * (amount - level(k))) /
                         static_cast<double>(level(k + 1) - level(k)) +
                     static_cast<double>(value(k));
    out = static_cast<std::uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0));
    return kOk;
}

}  // namespace

int MonoReadGreyBalanceChunk(std::span<const std::uint8_t> chunk, MonoGreyBalanceCurves& out)
{
    if (chunk.size() < 6 || std::memcmp(chunk.data(), "mzrk", 4) != 0) return kBadData;
    // A stored count of 32768 or more turns negative in the cast and fails the test for two levels
    // as well.
    out.count = static_cast<std::int16_t>(EngReadLE16(chunk.data() + 4));
    // A curve needs two levels to have a segment.
    if (out.count < 2) return kBadData;
    const std::size_t levelBytes = 2 * static_cast<std::size_t>(out.count);
    if (chunk.size() - 6 < levelBytes) return kBadData;
    // Both spans point into the chunk, so its bytes must outlive the curves.
    out.levels = chunk.subspan(6, levelBytes);
    out.rows = chunk.subspan(6 + levelBytes);
    return kOk;
}

std::int32_t MonoBalanceOffset(std::span<const std::int32_t> line, int i, int n, std::int32_t letter)
{
    if (n <= 0 || n > static_cast<int>(line.size()) || i < 0 || i >= n) return kMonoUnset;
    std::int32_t sum = 0;
    for (int k = 0; k < n; ++k) sum += line[static_cast<std::size_t>(k)];
    const std::int32_t xi = line[static_cast<std::size_t>(i)];
    switch (letter) {
    case 'a': return (50 * n - sum) / n + xi;
    case 'm': return xi - sum / n + 50;
    case 'n': return xi;
    default: return kMonoUnset;
    }
}

// Works directly on the table: a failure inside the loops leaves the entries before it already
// corrected, and a second run would correct corrected amounts.
int MonoApplyGreyBalance(MonoColorEngine& e, const MonoGreyBalanceCurves& curves)
{
    const IcDataLineRecord& ic = e.icData;
    MonoInkDescriptor& d = e.descriptor;
    const int n = ic.inkNum;
    // The rows of the table are ink_num wide here: only data whose ink_num
    // is the table's ink count reads them right.
    if (n <= 0 || n != d.inkCount || n > kMaxTargets) return kBadData;
    for (int j = 0; j < n; ++j) {
        // Both references are used below as indexes into t1 and t2, so they must name one of the n
        // positions.
        if (ic.firstRefs[j] < 0 || ic.firstRefs[j] >= n || ic.secondRefs[j] < 0 || ic.secondRefs[j] >= n) {
            return kBadData;
        }
    }
    if (ic.defaultIdStep <= 0) return kBadData;

    Triple t1[kMaxTargets] = {};
    Triple t2[kMaxTargets] = {};
    if (MonoBalanceTargets(
            ic, [&ic](std::int32_t l) { return ReferenceLine(ic, l); }, t1) != kOk)
        return kBadData;
    if (MonoBalanceTargets(
            ic, [&e](std::int32_t l) { return PrinterLine(e.idLines, l); }, t2) != kOk) {
        return kBadData;
    }
    const IcModeGroup& g = ic.modeGroups[0];
    const Measure measure{
        ic.modeKind, {e.dotWeights[0], e.dotWeights[1], e.dotWeights[2]}, {g.numbers[1], g.numbers[2], g.numbers[3]}};

    // An incomplete row at the end of the chunk is not counted.
    const std::size_t rowCount = curves.rows.size() / (2 * static_cast<std::size_t>(curves.count));
    const int levels = std::clamp(d.levelCount, 0, kMonoGreyLevels);
    for (int level = 0; level < levels; ++level) {
        std::uint16_t* row = d.greyTable.amounts + level * n;
        for (int j = 0; j < n; ++j) {
            const std::int32_t a = row[j];
            std::int64_t c[3];
            MonoInterpolateColour(c, a, e.dotTables[j]);
            const int p = ic.firstRefs[j];
            const int q = ic.secondRefs[j];
            std::int64_t h = 0;
            if (p == q) {
                // The difference is printer minus reference; with two different references it is
                // taken between the means of their measures.
                h = measure(t2[q], c) - measure(t1[p], c);
            } else {
                h = (measure(t2[p], c) + measure(t2[q], c)) / 2 - (measure(t1[p], c) + measure(t1[q], c)) / 2;
            }
            // Differences smaller than the range leave the amount as it is.
            if ((h < 0 ? -h : h) < ic.defaultNcRange) continue;
            // With a lowest value of 10, a step of 5 and limits 0 and 40, h = 7 gives r = 17 and
            // curve 3. The lower limit is applied last, so it wins if the two limits cross.
            std::int64_t r = h + ic.defaultIdLowestValue;
            r = std::min<std::int64_t>(r, ic.defaultRankUpperLimit);
            r = std::max<std::int64_t>(r, ic.defaultRankLowerLimit);
            const std::int64_t curve = r / ic.defaultIdStep;
            if (curve < 0 || static_cast<std::size_t>(curve) >= rowCount) return kBadData;
            if (MonoMapThroughBalanceCurve(curves, a, static_cast<std::int32_t>(curve), row[j]) != kOk) {
                return kBadData;
            }
        }
    }
    return kOk;
}

std::vector<std::uint8_t> MonoWriteGreyBalanceChunk(std::span<const std::uint16_t> levels,
                                                    const std::vector<std::vector<std::uint16_t>>& rows)
{
    std::vector<std::uint8_t> out = {'m', 'z', 'r', 'k'};
    auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    put16(static_cast<std::uint32_t>(levels.size()));
    for (const std::uint16_t v : levels) put16(v);
    // The reader finds a row by multiplying with the level count, so each row needs as many values
    // as there are levels.
    for (const auto& row : rows) {
        for (const std::uint16_t v : row) put16(v);
    }
    return out;
}
