#include "screening/screen_lut.h"
#include "screening/plane_workers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_status.h"

const uint8_t kRgbGridLevels[kRgbGridNodes] = {
    0,   5,   10,  15,  20,  24,  28,  32,  37,  41,  45,  49,  54,  58,  62,  66,  71,  75,  79,  83,  88,  92,
    96,  100, 105, 109, 113, 117, 122, 126, 130, 134, 139, 143, 147, 151, 156, 160, 164, 168, 173, 177, 181, 185,
    190, 194, 198, 202, 207, 211, 215, 219, 223, 227, 231, 234, 237, 240, 243, 246, 249, 251, 253, 255};

const uint8_t kCmykGridLevels[kCmykGridNodes] = {0,   4,   9,   15,  21,  28,  36,  44,  53,  61,  70,
                                                 78,  87,  95,  104, 112, 121, 129, 138, 146, 155, 164,
                                                 173, 182, 191, 200, 209, 218, 227, 236, 245, 255};

namespace {

using eng_status::kBadData;
using eng_status::kWrongTableKind;

constexpr uint32_t kToneScaleTop = 8160;  // level x 32
constexpr uint32_t kToneMax = 65280;      // 255 x 256

bool NodeListRises(const uint8_t* nodes, uint32_t n)
{
    if (n < 2 || n > kLutMaxNodes || nodes[0] != 0 || nodes[n - 1] != 255) return false;
    for (uint32_t i = 1; i < n; ++i)
        if (nodes[i] <= nodes[i - 1]) return false;
    return true;
}

// The shared part of both axis-table forms: the segment of every level.
int BuildSegments(LutAxisTables& axis, const TableDescriptor& d, int axes)
{
    const uint32_t n = d.gridSize[0];
    if (!NodeListRises(d.nodePositions[0], n) || d.lut == nullptr) return kBadData;
    // The resampling indexes every axis with the first axis's node count.
    for (int a = 1; a < axes; ++a)
        if (d.gridSize[a] != n) return kBadData;
    const uint8_t* node = d.nodePositions[0];
    for (uint32_t s = 0; s + 1 < n; ++s)
        for (int v = node[s]; v < node[s + 1]; ++v) axis.segment[v] = static_cast<int32_t>(s);
    axis.segment[255] = static_cast<int32_t>(n - 2);
    axis.nodeCount = static_cast<int32_t>(n);
    axis.channels = static_cast<int32_t>(d.outputChannels);
    axis.table = d.lut;
    return 0;
}

struct Vertex {
    int axis;
    int32_t fraction;
};

// Orders three (axis, fraction) pairs from the largest fraction down; on
// equal fractions the lower axis counts as larger.
void OrderFractions(Vertex v[3])
{
    auto larger = [](const Vertex& a, const Vertex& b) {
        return a.fraction > b.fraction || (a.fraction == b.fraction && a.axis < b.axis);
    };
    if (larger(v[1], v[0])) std::swap(v[0], v[1]);
    if (larger(v[2], v[1])) std::swap(v[1], v[2]);
    if (larger(v[1], v[0])) std::swap(v[0], v[1]);
}

int32_t ClampGridLevel(double scaled)
{
    // Gains are expected non-negative and finite; anything else is held to
    // the range the axis tables and the boost can take.
    if (!(scaled >= 0.0)) return 0;
    return scaled > 65535.0 ? 65535 : static_cast<int32_t>(scaled);
}

void BoostNode(uint8_t* out, int channels, int64_t excessSquares)
{
    const int64_t r = HtIntSqrt(excessSquares);
    const double factor = 1.0 + static_cast<double>(r) / 255.0;
    for (int k = 0; k < channels; ++k) {
        if (channels > 4 && !(k == 0 || k == 2 || k == 4 || k == 5)) continue;
        const double b = out[k] * factor;
        out[k] = b >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(b);
    }
}

void ClearSingleDots(uint8_t* out, uint32_t channels)
{
    if (channels < 6) return;
    for (int k : {0, 2, 5})
        if (out[k] == 1) out[k] = 0;
}

uint32_t BigEndianWord(const uint8_t* p, int width)
{
    auto at = [&](int i) { return i < width ? uint32_t{p[i]} : 0u; };
    return (at(0) << 24) | (at(1) << 16) | (at(2) << 8) | at(3);
}

// Moves entries packed width bytes apart to the top of the table's 8-byte
// room so that the in-place widening never overtakes an unread entry.
uint8_t* MovePackedToTop(uint8_t* table, int entries, int width)
{
    const std::size_t packed = std::size_t(width) * entries;
    uint8_t* top = table + 8u * entries - packed;
    std::memmove(top, table, packed);
    return top;
}

uint8_t* TableBytes(HalftoneContext& context, int index)
{
    return reinterpret_cast<uint8_t*>(context.screenLuts[index]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tone curve

namespace {

// Evaluated in unsigned 32-bit arithmetic, left to right, every division
// truncating, as the curve is defined.
uint32_t ToneDenominator(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t rest = kToneScaleTop - c;
    return (a - b) * rest / 100u * rest / kToneScaleTop + b * kToneScaleTop / 100u;
}

// Percentages that make the denominator vanish somewhere (a percentage of 0
// at 255, or values so large that the products wrap) give no curve.
bool ToneCurveDefined(uint32_t a, uint32_t b)
{
    for (uint32_t c = 0; c <= kToneScaleTop; ++c)
        if (ToneDenominator(a, b, c) == 0) return false;
    return true;
}

}  // namespace

uint32_t HtToneCurveValue(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t denominator = ToneDenominator(a, b, c);
    return denominator == 0 ? 0 : c * kToneMax / denominator;
}

int HtInvertToneCurve(ToneTables& t, uint32_t a, uint32_t b)
{
    const uint32_t top = HtToneCurveValue(a, b, kToneScaleTop);
    uint32_t c = 0;
    uint32_t d = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t target = std::min(k * kToneMax / 255u, top);
        while (d < target) {
            if (++c > kToneScaleTop) return 0;
            d = HtToneCurveValue(a, b, c);
        }
        t.inverse[k][0] = c;
    }
    for (int k = 0; k < 255; ++k) t.inverse[k][1] = t.inverse[k + 1][0] - t.inverse[k][0];
    t.inverse[255][1] = 0;
    return 1;
}

int HtBuildToneCurve(ToneTables& t, int32_t percentAt0, int32_t percentAt255)
{
    const auto a = static_cast<uint32_t>(percentAt0);
    const auto b = static_cast<uint32_t>(percentAt255);
    if (!ToneCurveDefined(a, b)) return 0;
    for (uint32_t i = 0; i < 256; ++i) t.tone[i] = HtToneCurveValue(a, b, 32 * i);
    return HtInvertToneCurve(t, a, b);
}

uint8_t HtToneLookup(uint32_t sum, const ToneTables& t)
{
    // Sums above the top of the scale (tone values past 65280, possible only
    // with a percentage at 255 below 100) are held at full ink.
    sum = std::min<uint32_t>(sum, 255u * 32768u);
    const uint32_t seg = sum >> 15;
    const uint32_t f = (sum >> 7) & 255u;
    const uint32_t level = (t.inverse[seg][0] + ((f * t.inverse[seg][1]) >> 8) + 16) >> 5;
    return static_cast<uint8_t>(std::min<uint32_t>(level, 255));
}

int64_t HtIntSqrt(int64_t n)
{
    if (n <= 0) return 0;
    int64_t r = n;
    for (;;) {
        const int64_t next = (r + n / r) / 2;
        if (next >= r) return r;
        r = next;
    }
}

// ---------------------------------------------------------------------------
// Axis tables and node resampling

int HtBuildAxisTable3(LutAxisTables& axis, const TableDescriptor& d)
{
    if (const int status = BuildSegments(axis, d, 3)) return status;
    const uint8_t* node = d.nodePositions[0];
    for (int v = 0; v < 256; ++v) {
        const int s = axis.segment[v];
        const int lower = node[s];
        const int width = node[s + 1] - lower;
        axis.position[v] = ((v - lower) * 128 + width / 2) / width;
    }
    return 0;
}

int HtBuildAxisTable4(LutAxisTables& axis, const TableDescriptor& d)
{
    if (const int status = BuildSegments(axis, d, 4)) return status;
    const uint8_t* node = d.nodePositions[0];
    const int32_t n = axis.nodeCount;
    for (int v = 0; v < 256; ++v) {
        const int32_t s = axis.segment[v];
        axis.position[v] = v - node[s];
        axis.cube1[v] = n * n * n * (s + 1);
        axis.cube0[v] = n * n * n * s;
        axis.square1[v] = n * n * (s + 1);
        axis.square0[v] = n * n * s;
        axis.line1[v] = n * (s + 1);
        axis.line0[v] = n * s;
        axis.width[v] = node[s + 1] - node[s];
    }
    return 0;
}

void HtResampleNode3(int l0, int l1, int l2, const LutAxisTables& axis, const ToneTables& tone, uint8_t* out)
{
    const int32_t n = axis.nodeCount;
    const int32_t ch = axis.channels;
    const int32_t stride[3] = {ch * n * n, ch * n, ch};
    const uint8_t* origin =
        axis.table + (std::size_t(axis.segment[l0] * n + axis.segment[l1]) * n + axis.segment[l2]) * ch;
    Vertex v[3] = {{0, axis.position[l0]}, {1, axis.position[l1]}, {2, axis.position[l2]}};
    OrderFractions(v);
    const uint8_t* p1 = origin + stride[v[0].axis];
    const uint8_t* p2 = p1 + stride[v[1].axis];
    const uint8_t* p3 = p2 + stride[v[2].axis];
    const uint32_t w0 = uint32_t(128 - v[0].fraction);
    const uint32_t w1 = uint32_t(v[0].fraction - v[1].fraction);
    const uint32_t w2 = uint32_t(v[1].fraction - v[2].fraction);
    const uint32_t w3 = uint32_t(v[2].fraction);
    for (int32_t k = 0; k < ch; ++k) {
        const uint32_t sum =
            w0 * tone.tone[origin[k]] + w1 * tone.tone[p1[k]] + w2 * tone.tone[p2[k]] + w3 * tone.tone[p3[k]];
        out[k] = HtToneLookup(sum, tone);
    }
}

namespace {

// What the first three levels of a four-input node fix: the squares of the
// levels past 255 (each clamped to 255), the width of the first axis's
// cell, the row of the grid (the first node of the fourth axis), the other
// three vertices of the tetrahedron from a node and their weights.
struct FourInputRow {
    int64_t excessSquares = 0;
    uint32_t w0Axis = 0;
    const uint8_t* origin = nullptr;
    std::ptrdiff_t offset[4] = {};  // offset[0] is 0: the first vertex itself
    uint32_t weight[4] = {};
};

int ClampLevel(int l, int64_t& excessSquares)
{
    if (l <= 255) return l;
    excessSquares += int64_t{l - 255} * (l - 255);
    return 255;
}

FourInputRow FourInputRowOf(int l0, int l1, int l2, const LutAxisTables& axis)
{
    FourInputRow row;
    const int level[3] = {ClampLevel(l0, row.excessSquares), ClampLevel(l1, row.excessSquares),
                          ClampLevel(l2, row.excessSquares)};
    const int32_t n = axis.nodeCount;
    const int32_t ch = axis.channels;
    row.w0Axis = uint32_t(axis.width[level[0]]);
    const uint32_t d0 = uint32_t(axis.position[level[0]]);
    const uint32_t t1 = uint32_t(axis.position[level[1]]) * row.w0Axis / uint32_t(axis.width[level[1]]);
    const uint32_t t2 = uint32_t(axis.position[level[2]]) * row.w0Axis / uint32_t(axis.width[level[2]]);
    const int32_t stride[3] = {n * n * n * ch, n * n * ch, n * ch};
    row.origin =
        axis.table +
        ((std::size_t(axis.segment[level[0]]) * n + axis.segment[level[1]]) * n + axis.segment[level[2]]) * n * ch;
    Vertex v[3] = {{0, int32_t(d0)}, {1, int32_t(t1)}, {2, int32_t(t2)}};
    OrderFractions(v);
    row.offset[1] = stride[v[0].axis];
    row.offset[2] = row.offset[1] + stride[v[1].axis];
    row.offset[3] = row.offset[2] + stride[v[2].axis];
    row.weight[0] = row.w0Axis - uint32_t(v[0].fraction);
    row.weight[1] = uint32_t(v[0].fraction - v[1].fraction);
    row.weight[2] = uint32_t(v[1].fraction - v[2].fraction);
    row.weight[3] = uint32_t(v[2].fraction);
    return row;
}

// The weighted tone sum of channel k at the tetrahedron whose first vertex
// is p (the weighted sums wrap alike in any order).
uint32_t WeightedTone(const FourInputRow& row, const uint8_t* p, int32_t k, const ToneTables& tone)
{
    return row.weight[0] * tone.tone[p[k]] + row.weight[1] * tone.tone[p[row.offset[1] + k]] +
           row.weight[2] * tone.tone[p[row.offset[2] + k]] + row.weight[3] * tone.tone[p[row.offset[3] + k]];
}

// The node's channel value between the sums at both ends of its cell on
// the fourth axis (cells d3 into one w3Axis wide).
uint8_t BlendFourthAxis(const FourInputRow& row, uint32_t d3, uint32_t w3Axis, uint32_t lower, uint32_t upper,
                        const ToneTables& tone)
{
    const uint32_t value = (d3 * upper + (w3Axis - d3) * lower) / (row.w0Axis * w3Axis);
    return HtToneLookup(value << 7, tone);
}

}  // namespace

void HtResampleNode4(int l0, int l1, int l2, int l3, const LutAxisTables& axis, const ToneTables& tone, uint8_t* out)
{
    FourInputRow row = FourInputRowOf(l0, l1, l2, axis);
    const int level3 = ClampLevel(l3, row.excessSquares);
    const int32_t ch = axis.channels;
    const uint32_t d3 = uint32_t(axis.position[level3]);
    const uint32_t w3Axis = uint32_t(axis.width[level3]);
    const uint8_t* p = row.origin + std::ptrdiff_t(axis.segment[level3]) * ch;
    for (int32_t k = 0; k < ch; ++k)
        out[k] =
            BlendFourthAxis(row, d3, w3Axis, WeightedTone(row, p, k, tone), WeightedTone(row, p, k + ch, tone), tone);
    // A level past 255 adds a square of at least 1.
    if (row.excessSquares != 0) BoostNode(out, ch, row.excessSquares);
}

namespace {

// The nodes of one row of the four-input grid, the fourth level running
// through levels3: the first three levels fix the cells, the tetrahedron
// and its weights for the whole row, so each node along the fourth axis
// differs only in its cell and position on that axis. The weighted tone sum
// of the tetrahedron at a node of the fourth axis is the lower end of one
// cell and the upper end of the one before, so it is worked out once a row
// and node, where HtResampleNode4 looks up both ends for every node. The
// sums, the blend and the rounding are those of HtResampleNode4 bit for bit
// (the weighted sums wrap alike in any order), and so is every byte read.
void ResampleRow4(int l0, int l1, int l2, const int32_t* levels3, int count, const LutAxisTables& axis,
                  const ToneTables& tone, uint8_t* out)
{
    constexpr int kMaxChannels = 8;
    const int32_t ch = axis.channels;
    if (ch > kMaxChannels) {
        for (int e = 0; e < count; ++e, out += ch) HtResampleNode4(l0, l1, l2, levels3[e], axis, tone, out);
        return;
    }
    const FourInputRow row = FourInputRowOf(l0, l1, l2, axis);
    // Sums of the fourth axis's nodes (the segments of levels 0 to 255 and
    // the node after each), made when a node of the row first needs one.
    uint32_t sums[256][kMaxChannels];
    bool made[256] = {};
    auto sumsAt = [&](int32_t node) -> const uint32_t* {
        uint32_t* s = sums[node];
        if (!made[node]) {
            const uint8_t* p = row.origin + std::ptrdiff_t(node) * ch;
            for (int32_t k = 0; k < ch; ++k) s[k] = WeightedTone(row, p, k, tone);
            made[node] = true;
        }
        return s;
    };
    for (int e = 0; e < count; ++e, out += ch) {
        int64_t excessSquares = row.excessSquares;
        const int l3 = ClampLevel(levels3[e], excessSquares);
        const int32_t segment = axis.segment[l3];
        if (segment < 0 || segment > 254) {
            HtResampleNode4(l0, l1, l2, levels3[e], axis, tone, out);
            continue;
        }
        const uint32_t d3 = uint32_t(axis.position[l3]);
        const uint32_t w3Axis = uint32_t(axis.width[l3]);
        const uint32_t* lower = sumsAt(segment);
        const uint32_t* upper = sumsAt(segment + 1);
        for (int32_t k = 0; k < ch; ++k) out[k] = BlendFourthAxis(row, d3, w3Axis, lower[k], upper[k], tone);
        if (excessSquares != 0) BoostNode(out, ch, excessSquares);
    }
}

}  // namespace

int HtApplyNodeCurves(uint8_t* table, const TableDescriptor& d, const ToneTables& tone)
{
    const CurveRecord* rec = d.curveRecord;
    if (rec == nullptr || rec->baseCode != 8 || rec->values == nullptr) return 0;
    const uint32_t channels = d.outputChannels;
    const uint32_t nodes = std::min<uint32_t>(rec->nodeCount, 256);
    // The values are read channel by channel for every output channel.
    if (rec->channelCount < channels || nodes == 0) return 0;
    const uint32_t n = d.gridSize[0];
    const uint32_t diagonalStep = n * n + n + 1;
    for (uint32_t i = 0; i < n; ++i) {
        const int level = d.nodePositions[0][i];
        uint32_t j = 0;
        while (j < nodes && level > rec->nodeLevels[j]) ++j;
        if (j == nodes || (j == 0 && level != rec->nodeLevels[0])) return 0;
        uint8_t* entry = table + std::size_t(i) * diagonalStep * channels;
        const uint16_t* next = rec->values + std::size_t(j) * rec->channelCount;
        if (level == rec->nodeLevels[j]) {
            for (uint32_t k = 0; k < channels; ++k) entry[k] = static_cast<uint8_t>(next[k]);
            continue;
        }
        const uint16_t* prev = next - rec->channelCount;
        const uint32_t lo = rec->nodeLevels[j - 1];
        const uint32_t hi = rec->nodeLevels[j];
        for (uint32_t k = 0; k < channels; ++k) {
            const uint32_t mixed = (tone.tone[prev[k] & 0xFF] * (hi - uint32_t(level)) +
                                    tone.tone[next[k] & 0xFF] * (uint32_t(level) - lo)) /
                                   (hi - lo);
            entry[k] = HtToneLookup(mixed << 7, tone);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Table build

int HtBuildScreenLut(uint8_t* table, const TableDescriptor& d, LutAxisTables& axis, const uint8_t* nodes)
{
    if (d.densityPercentAt255 > d.densityPercentAt0 || uint32_t(axis.channels) != d.outputChannels) return kBadData;
    EngScratchBlock scratch;
    if (const int status = scratch.Allocate(sizeof(ToneTables))) return status;
    auto& tone = *static_cast<ToneTables*>(scratch.data());
    if (HtBuildToneCurve(tone, d.densityPercentAt0, d.densityPercentAt255) == 0) return kBadData;
    const uint32_t channels = d.outputChannels;
    // Every node of the grid is resampled on its own, so the slabs of the
    // first axis are built side by side on the set-up's threads.
    const int threads = HtThreadSetting();
    const ToneTables& toneTables = tone;
    const LutAxisTables& axes = axis;
    if (d.gridSize[3] == 1) {
        const int n = static_cast<int>(d.gridSize[0]);
        const std::size_t slab = std::size_t(n) * std::size_t(n) * channels;
        HtParallelFor(n, threads, [&](int first, int last) {
            for (int a = first; a < last; ++a) {
                uint8_t* out = table + std::size_t(a) * slab;
                for (int b = 0; b < n; ++b)
                    for (int c = 0; c < n; ++c, out += channels) {
                        HtResampleNode3(nodes[a], nodes[b], nodes[c], axes, toneTables, out);
                        ClearSingleDots(out, channels);
                    }
            }
        });
    } else {
        const int n = static_cast<int>(d.gridSize[0]);
        int32_t level[4][kCmykGridNodes];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i) level[k][i] = ClampGridLevel(std::trunc(double(d.gains[k]) * nodes[i] + 0.5));
        const std::size_t slab = std::size_t(n) * std::size_t(n) * std::size_t(n) * channels;
        HtParallelFor(n, threads, [&](int first, int last) {
            for (int a = first; a < last; ++a) {
                uint8_t* out = table + std::size_t(a) * slab;
                for (int b = 0; b < n; ++b)
                    for (int c = 0; c < n; ++c) {
                        ResampleRow4(level[0][a], level[1][b], level[2][c], level[3], n, axes, toneTables, out);
                        for (int e = 0; e < n; ++e, out += channels) ClearSingleDots(out, channels);
                    }
            }
        });
    }
    if (d.curveRecord != nullptr && HtApplyNodeCurves(table, d, tone) == 0) return kBadData;
    return scratch.Release();
}

namespace {

// The screen LUT holds at most eight bytes per entry, and the unpacking reads
// four at least.
bool ChannelsFit(const TableDescriptor& d) { return d.outputChannels >= 4 && d.outputChannels <= 8; }

int SetGrid(BandScreenEngine& engine, int index, bool rgb)
{
    TableDescriptor& d = engine.tables[index];
    if (rgb != (d.gridSize[3] == 1)) return kWrongTableKind;
    if (!ChannelsFit(d)) return kBadData;
    HalftoneContext& context = *engine.context;
    LutAxisTables& axis = context.lutAxisTables;
    if (const int status = rgb ? HtBuildAxisTable3(axis, d) : HtBuildAxisTable4(axis, d)) return status;
    const int axes = rgb ? 3 : 4;
    const int n = rgb ? kRgbGridNodes : kCmykGridNodes;
    const uint8_t* nodes = rgb ? kRgbGridLevels : kCmykGridLevels;
    for (int a = 0; a < axes; ++a) {
        d.gridSize[a] = static_cast<uint32_t>(n);
        std::memcpy(d.nodePositions[a], nodes, static_cast<std::size_t>(n));
    }
    return HtBuildScreenLut(TableBytes(context, index), d, axis, nodes);
}

void UnpackTables(HalftoneContext& context, int tableCount, int inkCount, int sourceWidth, int entries)
{
    for (int t = 0; t < tableCount && t < 2; ++t) {
        uint8_t* table = TableBytes(context, t);
        if (inkCount == 4)
            HtUnpackLut4(table, entries, sourceWidth);
        else if (inkCount == 6)
            HtUnpackLut6(table, entries, sourceWidth);
        else if (inkCount == 7 || inkCount == 8)
            HtUnpackLut8(table, entries, sourceWidth);
    }
}

}  // namespace

int HtSetGridRgb(BandScreenEngine& engine, int index) { return SetGrid(engine, index, true); }
int HtSetGridCmyk(BandScreenEngine& engine, int index) { return SetGrid(engine, index, false); }

void HtUnpackLut4(uint8_t* table, int entries, int sourceWidth)
{
    auto* words = reinterpret_cast<uint32_t*>(table);
    for (int j = 0; j < entries; ++j) words[j] = BigEndianWord(table + std::size_t(j) * sourceWidth, 4);
}

void HtUnpackLut6(uint8_t* table, int entries, int sourceWidth)
{
    const uint8_t* src = sourceWidth == 8 ? table : MovePackedToTop(table, entries, sourceWidth);
    auto* words = reinterpret_cast<uint32_t*>(table);
    for (int j = 0; j < entries; ++j) {
        const uint8_t* p = src + std::size_t(j) * sourceWidth;
        const uint32_t b4 = sourceWidth > 4 ? p[4] : 0u;
        const uint32_t b5 = sourceWidth > 5 ? p[5] : 0u;
        const uint32_t first = BigEndianWord(p, sourceWidth);
        words[2 * j] = first;
        words[2 * j + 1] = (b5 << 24) | (b4 << 16);
    }
}

void HtUnpackLut8(uint8_t* table, int entries, int sourceWidth)
{
    // Narrower sources move up first, as the six-ink unpacking does; missing
    // channels read as 0.
    const uint8_t* src = sourceWidth == 8 ? table : MovePackedToTop(table, entries, sourceWidth);
    auto* words = reinterpret_cast<uint32_t*>(table);
    for (int j = 0; j < entries; ++j) {
        const uint8_t* p = src + std::size_t(j) * sourceWidth;
        auto at = [&](int i) { return i < sourceWidth ? uint32_t{p[i]} : 0u; };
        const uint32_t first = BigEndianWord(p, sourceWidth);
        const uint32_t second = (at(5) << 24) | (at(4) << 16) | (at(6) << 8) | at(7);
        words[2 * j] = first;
        words[2 * j + 1] = second;
    }
}

void HtUnpackLutRgb(HalftoneContext& context, int tableCount, int inkCount, int sourceWidth)
{
    UnpackTables(context, tableCount, inkCount, sourceWidth, kRgbLutEntries);
}

void HtUnpackLutCmyk(HalftoneContext& context, int tableCount, int inkCount, int sourceWidth)
{
    UnpackTables(context, tableCount, inkCount, sourceWidth, kCmykLutEntries);
}

// ---------------------------------------------------------------------------
// Re-gridding

int HtResampleAxis(int32_t fractions[256], int32_t segments[256], int nodeCount, const uint8_t* nodeLevels)
{
    if (!NodeListRises(nodeLevels, static_cast<uint32_t>(nodeCount))) return kBadData;
    for (int s = 0; s + 1 < nodeCount; ++s) {
        const int lower = nodeLevels[s];
        const int width = nodeLevels[s + 1] - lower;
        for (int v = lower; v < nodeLevels[s + 1]; ++v) {
            segments[v] = s;
            fractions[v] = ((v - lower) * 128 + width / 2) / width;
        }
    }
    segments[255] = nodeCount - 2;
    fractions[255] = 128;
    return 0;
}

void HtTetraInterpolate(int l0, int l1, int l2, const int32_t* segments, const int32_t* fractions, int nodeCount,
                        const uint8_t* sourceTable, uint8_t* destinationEntry)
{
    const int32_t n = nodeCount;
    const int32_t stride[3] = {4 * n * n, 4 * n, 4};
    const uint8_t* origin = sourceTable + (std::size_t(segments[l0] * n + segments[l1]) * n + segments[l2]) * 4;
    Vertex v[3] = {{0, fractions[l0]}, {1, fractions[l1]}, {2, fractions[l2]}};
    OrderFractions(v);
    const uint8_t* p1 = origin + stride[v[0].axis];
    const uint8_t* p2 = p1 + stride[v[1].axis];
    const uint8_t* p3 = p2 + stride[v[2].axis];
    const int32_t w0 = 128 - v[0].fraction;
    const int32_t w1 = v[0].fraction - v[1].fraction;
    const int32_t w2 = v[1].fraction - v[2].fraction;
    const int32_t w3 = v[2].fraction;
    for (int k = 0; k < 4; ++k)
        destinationEntry[k] = static_cast<uint8_t>((w0 * origin[k] + w1 * p1[k] + w2 * p2[k] + w3 * p3[k] + 64) >> 7);
}

int HtResampleTable(const TableDescriptor& source, TableDescriptor& destination)
{
    const uint32_t n = source.gridSize[0];
    if (source.outputChannels != 4 || source.lut == nullptr || destination.lut == nullptr || n < 2 ||
        n > kLutMaxNodes || source.gridSize[1] != n || source.gridSize[2] != n)
        return kBadData;
    for (int a = 0; a < 3; ++a)
        if (destination.gridSize[a] < 1 || destination.gridSize[a] > kLutMaxNodes) return kBadData;
    EngScratchBlock scratch;
    if (const int status = scratch.Allocate(2048)) return status;
    auto* segments = static_cast<int32_t*>(scratch.data());
    int32_t* fractions = segments + 256;
    if (HtResampleAxis(fractions, segments, static_cast<int>(n), source.nodePositions[0]) != 0) return kBadData;
    uint8_t* out = destination.lut;
    const uint8_t(&levels)[kLutMaxAxes][kLutMaxNodes] = destination.nodePositions;
    for (uint32_t a = 0; a < destination.gridSize[0]; ++a)
        for (uint32_t b = 0; b < destination.gridSize[1]; ++b)
            for (uint32_t c = 0; c < destination.gridSize[2]; ++c, out += 4)
                HtTetraInterpolate(levels[0][a], levels[1][b], levels[2][c], segments, fractions, static_cast<int>(n),
                                   source.lut, out);
    return scratch.Release();
}

void HtBuildGridCoords(int32_t out[256], const uint8_t* nodes, int count)
{
    int j = 0;
    for (int v = 0; v < 256; ++v) {
        if (j >= count) {
            out[v] = 0;
        } else if (nodes[j] == v) {
            out[v] = 256 * j;
            ++j;
        } else if (nodes[j] > v && j > 0) {
            out[v] = 256 * j + (255 * (v - nodes[j])) / (nodes[j] - nodes[j - 1]);
        } else {
            out[v] = 0;
        }
    }
}
