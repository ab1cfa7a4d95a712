// Curve sets applied to dot tables, and the DotCurveTable chunk reader and
// writer.
#include "engine/dot_curves.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/eng_memory.h"
#include "engine/engine_status.h"
#include "engine/table_descriptor.h"

namespace {

using namespace eng_status;

// Most fraction bits a curve set may carry; more would overflow the
// interpolation of 4080-scale values.
constexpr int kMaxCurveShift = 16;

// Indexed by ink-set type. Within a row EngCurveInkSlot sends every id to a different slot, so no
// table is reshaped twice: row 10 gives slots 1, 2, 3, 0, 4, 5, 6, 7. A new row must keep this,
// because a second curve would work on an already reshaped table.
constexpr InkSetInks kInkSetInkList[kInkSetTypes] = {
    {1, {0}},
    {4, {1, 2, 3, 0}},
    {3, {1, 2, 3}},
    {6, {1, 2, 3, 0, 4, 5}},
    {7, {1, 2, 3, 0, 4, 5, 6}},
    {4, {1, 2, 3, 0}},
    {7, {1, 2, 3, 0, 4, 5, 7}},
    {7, {1, 2, 3, 0, 8, 9, 10}},
    {6, {1, 2, 3, 0, 8, 9}},
    {8, {1, 2, 3, 0, 4, 5, 7, 11}},
    {8, {1, 2, 3, 12, 8, 9, 10, 13}},
};

// Gate for both apply functions: the pointer must be checked before it is followed, and the shift
// before EngInterpFixed uses it as a shift count.
bool CurveSetUsable(const TableDescriptor& td)
{
    return td.curveSetValid != 0 && td.curveSet != nullptr && td.curveSet->shift >= 0 &&
           td.curveSet->shift <= kMaxCurveShift;
}

// Reshapes one 512-level table through a 256-entry curve; `work` is a copy
// of the table to sample from.
void ApplyCurve512(const int32_t* curve, int shift, const DotLevelTable& work, DotLevelTable& out)
{
    // Curve values are in 256-level units and are doubled for the 512-level table. Odd outputs
    // sample at curve[k] + curve[k + 1], twice the midpoint. With shift 4, curve[10] = 160 and
    // curve[11] = 184, level 20 reads position 320, exactly source level 20, and level 21 reads
    // 344, halfway between source levels 21 and 22.
    for (int k = 0; k < 255; ++k) {
        EngInterpFixed(work.level, kDotLevels, 2 * int64_t{curve[k]}, shift, out.level[2 * k]);
        EngInterpFixed(work.level, kDotLevels, int64_t{curve[k]} + curve[k + 1], shift, out.level[2 * k + 1]);
    }
    // Entry 255 has no successor to average with, so it fills level 510 and level 511 repeats it.
    EngInterpFixed(work.level, kDotLevels, 2 * int64_t{curve[255]}, shift, out.level[510]);
    out.level[511][0] = out.level[510][0];
    out.level[511][1] = out.level[510][1];
    out.level[511][2] = out.level[510][2];
}

// Samples from a copy, because the curve may point at levels already overwritten in place.
int ApplyToSlot(const int32_t* curve, int shift, DotLevelTable& table)
{
    EngScratchBlock copy;
    if (copy.Allocate(sizeof(DotLevelTable)) != kOk) return kBadParam;
    auto* work = static_cast<DotLevelTable*>(copy.data());
    std::memcpy(work, &table, sizeof(DotLevelTable));
    ApplyCurve512(curve, shift, *work, table);
    return kOk;
}

}  // namespace

// An out-of-range type is clamped to the nearest row, not refused: -3 gives row 0 and 20 gives row
// 10.
const InkSetInks& EngInkSetInkList(int inkSetType)
{
    return kInkSetInkList[std::clamp(inkSetType, 0, kInkSetTypes - 1)];
}

// Several ids share a slot: 4 and 8 give 4, while 6, 7 and 10 give 6, and 12 lands on slot 0
// beside id 0. Inks sharing a slot cannot be reshaped separately in one set of tables.
int EngCurveInkSlot(int inkId)
{
    static constexpr int kMap[14] = {0, 1, 2, 3, 4, 5, 6, 6, 4, 5, 6, 7, 0, 7};
    if (inkId < 0 || inkId >= 14) return -1;
    return kMap[inkId];
}

const int32_t* EngFindCurve(const CurveSet& set, int key)
{
    // A count outside 0 to 12 cannot lead past the arrays. When a key occurs twice, the lower
    // index wins.
    const int count = std::clamp(set.count, 0, kCurveSetMax);
    for (int k = 0; k < count; ++k)
        if (set.keys[k] == key) return set.curves[k];
    return nullptr;
}

void EngInterpFixed(const int32_t (*levels)[3], int levelCount, int64_t p, int s, int32_t out[3])
{
    // Curve values come from outside data: keep the position on the table.
    const int64_t top = static_cast<int64_t>(levelCount - 1) << s;
    // This keeps the read of level i + 1 on the table: at the top, i is levelCount - 1 and f is 0,
    // which takes the copy branch below.
    const int64_t pos = std::clamp<int64_t>(p, 0, top);
    const int i = static_cast<int>(pos >> s);
    const int64_t f = pos & ((int64_t{1} << s) - 1);
    for (int c = 0; c < 3; ++c) {
        const int64_t a = levels[i][c];
        // Also covers s = 0, where f is always 0 and the shift by s - 1 further down would have a
        // negative count.
        if (f == 0) {
            out[c] = static_cast<int32_t>(a);
            continue;
        }
        const int64_t b = levels[i + 1][c];
        // Half a unit is added before the shift to round. With a = 100, b = 103, s = 4 and f = 8,
        // (8 + 24) >> 4 adds 2 and gives 102.
        out[c] = static_cast<int32_t>(a + (((int64_t{1} << (s - 1)) + (b - a) * f) >> s));
    }
}

int EngApplyCurveSet512(std::span<InkDotSlot, kInkDotSlotCount> slots, const TableDescriptor& td, int inkSetType, int t,
                        int extraSlot)
{
    if (td.curveSetValid == 0) return kOk;
    if (t < 0 || t > 2) return kBadParam;
    EngScratchBlock scratch;
    // All nine tables are reshaped in scratch and copied back at the end, so a curve found missing
    // halfway through does not leave some inks reshaped and others not.
    if (int s = scratch.Allocate(sizeof(DotLevelTable) * kInkDotSlotCount); s != kOk) return s;
    auto* tables = static_cast<DotLevelTable*>(scratch.data());
    for (int k = 0; k < kInkDotSlotCount; ++k) tables[k] = slots[k].tables[t];

    if (!CurveSetUsable(td) || inkSetType < 0 || inkSetType >= kInkSetTypes) return kBadParam;
    const CurveSet& set = *td.curveSet;
    const InkSetInks& inks = kInkSetInkList[inkSetType];
    for (int n = 0; n < inks.count; ++n) {
        const int32_t* curve = EngFindCurve(set, inks.ids[n]);
        if (!curve) return kBadParam;
        if (ApplyToSlot(curve, set.shift, tables[EngCurveInkSlot(inks.ids[n])]) != kOk) return kBadParam;
    }
    if (extraSlot == 1) {
        const int32_t* curve = EngFindCurve(set, 0);
        if (!curve) return kBadParam;
        if (ApplyToSlot(curve, set.shift, tables[kExtraInkDotSlot]) != kOk) return kBadParam;
    }
    for (int k = 0; k < kInkDotSlotCount; ++k) slots[k].tables[t] = tables[k];
    return kOk;
}

int EngApplyCurveSet256(std::span<int32_t[3], 256> table0, std::span<int32_t[3], 256> table1, const TableDescriptor& td)
{
    if (td.curveSetValid == 0) return kOk;
    if (!CurveSetUsable(td)) return kBadParam;
    const CurveSet& set = *td.curveSet;
    // Without a key-0 curve there is nothing to apply for the single grey ink.
    const int32_t* curve = EngFindCurve(set, 0);
    if (!curve) return kOk;
    EngScratchBlock scratch;
    if (int s = scratch.Allocate(sizeof(int32_t) * 3 * 256); s != kOk) return s;
    auto* work = static_cast<int32_t(*)[3]>(scratch.data());
    const int64_t top = int64_t{255} << set.shift;
    for (auto table : {table0, table1}) {
        std::memcpy(work, table.data(), sizeof(int32_t) * 3 * 256);
        for (int i = 0; i < 256; ++i) {
            if (curve[i] >= top) {
                std::copy(work[255], work[255] + 3, table[i]);
                continue;
            }
            EngInterpFixed(work, 256, curve[i], set.shift, table[i]);
        }
    }
    return kOk;
}

// ---------------------------------------------------------------------------
// DotCurveTable chunk.

namespace {

constexpr size_t kCurveVersionAt = 8;
constexpr size_t kCurveLowestAt = 10;
constexpr size_t kCurveHighestAt = 12;
constexpr size_t kCurveStepAt = 14;
constexpr size_t kCurveValueSizeAt = 16;
constexpr size_t kCurveCountAt = 18;
constexpr size_t kCurvePerEntryAt = 19;
constexpr size_t kCurveKindAt = 20;
constexpr size_t kCurveDirectoryAt = 32;
constexpr int kCurvesPerEntry = 3;
// One directory entry is a 16-bit key and three 16-bit offsets, 8 bytes in all, so entry 2 starts
// at 32 + 16 = 48.
constexpr size_t kCurveDirStride = 2 + 2 * kCurvesPerEntry;

}  // namespace

// Checks the header, then the directory, then the data each offset points to, with a length check
// ahead of the reads. Fields are stored as they are read, so a refused chunk can leave the record
// partly filled; use it only after kOk.
int EngParseDotCurveTable(std::span<const uint8_t> c, DotCurveRecord& r)
{
    if (c.size() < kCurveDirectoryAt) return kBadData;
    if (std::memcmp(c.data(), kDotCurveSignature, 8) != 0) return kBadData;
    r.version = static_cast<int16_t>(EngReadLE16(c.data() + kCurveVersionAt));
    if (r.version != 1) return kBadData;
    r.lowestInput = EngReadLE16(c.data() + kCurveLowestAt);
    r.highestInput = EngReadLE16(c.data() + kCurveHighestAt);
    r.step = EngReadLE16(c.data() + kCurveStepAt);
    r.valueSize = EngReadLE16(c.data() + kCurveValueSizeAt);
    r.entryCount = c[kCurveCountAt];
    r.curvesPerEntry = c[kCurvePerEntryAt];
    r.kind = static_cast<int32_t>(EngReadLE32(c.data() + kCurveKindAt));
    if (r.entryCount > kDotCurveEntries || r.curvesPerEntry != kCurvesPerEntry || r.lowestInput != 0 ||
        r.highestInput != 255 || r.valueSize != 2)
        return kBadData;
    // Keys from the chunk are unsigned 16-bit, so -1 matches none of them and marks the entries
    // the directory does not fill.
    for (auto& e : r.entries) e.key = -1;
    if (!EngHasBytes(c, kCurveDirectoryAt, kCurveDirStride * static_cast<size_t>(r.entryCount))) return kBadData;
    for (int n = 0; n < r.entryCount; ++n) {
        const uint8_t* d = c.data() + kCurveDirectoryAt + kCurveDirStride * n;
        r.entries[n].key = EngReadLE16(d);
        for (int j = 0; j < kCurvesPerEntry; ++j) r.entries[n].offsets[j] = EngReadLE16(d + 2 + 2 * j);
    }
    if (r.kind != 0 && r.kind != 1) return kBadData;
    if (r.kind == 0 && r.step != 1) return kBadData;
    for (int n = 0; n < r.entryCount; ++n) {
        DotCurveEntry& e = r.entries[n];
        for (int j = 0; j < kCurvesPerEntry; ++j) {
            const size_t at = static_cast<size_t>(e.offsets[j]);
            if (r.kind == 1) {
                if (!EngHasBytes(c, at, 8)) return kBadData;
                const uint8_t* p = c.data() + at;
                // The chunk stores x0, y0, x1, y1 while the struct is ordered x0, x1, y0, y1,
                // hence the second read at offset 4.
                e.segments[j] = {EngReadLE16(p), EngReadLE16(p + 4), EngReadLE16(p + 2), EngReadLE16(p + 6)};
                continue;
            }
            if (!EngHasBytes(c, at, 2 * 256)) return kBadData;
            for (int i = 0; i < 256; ++i) e.curves[j][i] = EngReadLE16(c.data() + at + 2 * i);
        }
    }
    return kOk;
}

int EngReadDotCurveTable(std::span<const uint8_t> chunk, DotCurveRecord& record)
{
    return EngParseDotCurveTable(chunk, record);
}

// Input j goes through curve j of the entry with the wanted key. Results reach r.mapped only when
// all three succeed, so a failure keeps the previous mapping.
int EngMapDotCurves(DotCurveRecord& r, const int32_t inputs[3], int key)
{
    for (int j = 0; j < 3; ++j)
        if (inputs[j] < r.lowestInput || inputs[j] > r.highestInput) return kBadData;
    const DotCurveEntry* entry = nullptr;
    for (const auto& e : r.entries)
        if (e.key >= 0 && e.key == key) {
            entry = &e;
            break;
        }
    if (!entry) return kBadData;
    if (r.kind != 0 && r.kind != 1) return kBadData;
    int32_t mapped[3];
    for (int j = 0; j < 3; ++j) {
        const int32_t v = inputs[j];
        if (r.kind == 0) {
            mapped[j] = entry->curves[j][std::clamp(v, 0, 255)];
            continue;
        }
        const DotCurveSegment& s = entry->segments[j];
        if (s.x0 == s.x1) return kBadData;
        // The line through both points, over one divisor so that the division comes last. For (0,
        // 10) to (200, 110) and v = 50 this is 100 x 50 + 200 x 10 = 7000, and 7000 / 200 = 35.
        // Inputs beyond the points extend the line until the clamp stops it.
        const int64_t num = int64_t{s.y1 - s.y0} * (v - s.x0) + int64_t{s.x1 - s.x0} * s.y0;
        mapped[j] = static_cast<int32_t>(std::clamp<int64_t>(num / (s.x1 - s.x0), 0, 255));
    }
    std::copy(mapped, mapped + 3, r.mapped);
    return kOk;
}

int EngBuildDotWeightRamp(const int32_t weights[3], const int32_t adjust[3], const DotLevelTable& table,
                          std::span<int32_t, 1024> ramp)
{
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    for (int i = 0; i < kDotLevels; ++i) {
        const int32_t* t = table.level[i];
        int64_t plain = 0;
        int64_t adjusted = 0;
        for (int k = 0; k < 3; ++k) {
            plain += int64_t{weights[k]} * t[k];
            // An adjustment of 0 multiplies by 128, half the plain factor. Weights 10, 20, 30 with
            // a triple of ones give plain 60 x 256 = 15360 and, unadjusted, 7680.
            adjusted += int64_t{weights[k]} * t[k] * (int64_t{adjust[k]} + 128);
        }
        plain *= 256;
        if (plain < 0 || adjusted < 0 || plain > kMax || adjusted > kMax) return kBadData;
        // EngInterpDotTriple refuses a higher level whose ramp value is below the lower level's,
        // so the first half must not fall.
        if (i > 0 && plain < ramp[i - 1]) return kBadData;
        ramp[i] = static_cast<int32_t>(plain);
        ramp[kDotLevels + i] = static_cast<int32_t>(adjusted);
    }
    return kOk;
}

int EngInterpDotTriple(const int32_t levels[2], std::span<const int32_t, 1024> ramp, int32_t target,
                       const DotLevelTable& table, int32_t out[3])
{
    const int l = levels[0];
    const int h = levels[1];
    if (l < 0 || l >= kDotLevels || h < 0 || h >= kDotLevels) return kBadData;
    const int64_t v = ramp[l];
    const int64_t u = ramp[h];
    const int64_t w = target;
    if (u < v) return kBadData;
    // Ramp values carry a factor of 256, divided out here for the blend. With v = 25600, u = 51200
    // and w = 32000 the span is 100, the low level weighs 75 and the high one 25, so components
    // 400 and 800 give 50000 / 100 = 500.
    const int64_t span = (u - v) / 256;
    // A span below one unit cannot be divided by; it is as flat as u = v.
    if (u == v || span == 0 || w < v) {
        std::copy(table.level[l], table.level[l] + 3, out);
        return kOk;
    }
    if (w > u) {
        std::copy(table.level[h], table.level[h] + 3, out);
        return kOk;
    }
    for (int c = 0; c < 3; ++c) {
        const int64_t sum = (u - w) / 256 * table.level[l][c] + (w - v) / 256 * table.level[h][c];
        if (sum < 0) return kBadData;
        out[c] = static_cast<int32_t>(sum / span);
    }
    return kOk;
}

std::vector<uint8_t> EngWriteDotCurveTable(const DotCurveTableSpec& layout)
{
    const size_t n = layout.entries.size();
    const size_t perCurve = layout.kind == 0 ? 2 * 256 : 8;
    // The curves follow the directory, entry by entry. For 16 direct entries, the most the reader
    // takes, they start at 160 and the last one at 24224, which fits the 16-bit offsets.
    const size_t dataAt = kCurveDirectoryAt + kCurveDirStride * n;
    std::vector<uint8_t> out(dataAt + perCurve * kCurvesPerEntry * n, 0);
    if (out.size() < kCurveDirectoryAt) return {};  // an entry count that wrapped the size
    std::memcpy(out.data(), kDotCurveSignature, 8);
    EngWriteLE16(out.data() + kCurveVersionAt, 1);
    EngWriteLE16(out.data() + kCurveLowestAt, 0);
    EngWriteLE16(out.data() + kCurveHighestAt, 255);
    EngWriteLE16(out.data() + kCurveStepAt, 1);
    EngWriteLE16(out.data() + kCurveValueSizeAt, 2);
    out[kCurveCountAt] = static_cast<uint8_t>(n);
    out[kCurvePerEntryAt] = kCurvesPerEntry;
    EngWriteLE32(out.data() + kCurveKindAt, static_cast<uint32_t>(layout.kind));
    for (size_t e = 0; e < n; ++e) {
        uint8_t* d = out.data() + kCurveDirectoryAt + kCurveDirStride * e;
        EngWriteLE16(d, layout.entries[e].key);
        for (int j = 0; j < kCurvesPerEntry; ++j) {
            const size_t at = dataAt + perCurve * (e * kCurvesPerEntry + j);
            EngWriteLE16(d + 2 + 2 * j, static_cast<uint16_t>(at));
            uint8_t* p = out.data() + at;
            if (layout.kind == 0) {
                const auto& values = layout.entries[e].curves[j];
                for (size_t i = 0; i < 256; ++i) EngWriteLE16(p + 2 * i, i < values.size() ? values[i] : 0);
            } else {
                for (int k = 0; k < 4; ++k) EngWriteLE16(p + 2 * k, layout.entries[e].segments[j][k]);
            }
        }
    }
    return out;
}
