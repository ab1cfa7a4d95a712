// The LUT colour engine: create, the chunk-fed set-up steps, the table
// descriptor, the grey curve, tetrahedral interpolation, gains and dispose.
#include "engine/lut_colour_engine.h"

#include <algorithm>
#include <cstring>

#include "engine/colour_facade.h"
#include "engine/colour_lut_files.h"
#include "engine/compensation.h"
#include "engine/dot_curves.h"
#include "engine/engine_status.h"
#include "engine/lut_adjustments.h"
#include "engine/print_mode_table.h"

namespace {

using namespace eng_status;

// Releases a record's block and clears the pointer to it.
template <typename T>
int FreeRecord(EngBlock& block, T*& record)
{
    // The pointer goes first because the record lies inside the block; blocks whose handles are
    // stored in the record must already be released by then.
    record = nullptr;
    return CcReleaseBlock(block);
}

// An option that is absent counts as off, and only its first byte is looked at.
bool OptionByteSet(const ColorParams& cp, int32_t key)
{
    const auto* value = static_cast<const uint8_t*>(CcGetOption(cp, key));
    return value && value[0] != 0;
}

// The clut A chunk the options pick: its id plus one of the option-line offsets.
int32_t CcPickClutChunk(const LutColorEngine& e)
{
    const auto* pick = static_cast<const uint8_t*>(CcGetOption(e.colorParams, eng_option::kAuxClutB));
    // Slot 1 is the default: it serves a missing option as well as any first byte other than 2 or
    // 3.
    int offset = e.clutOffsets[1];
    if (pick && pick[0] == 2) offset = e.clutOffsets[2];
    if (pick && pick[0] == 3) offset = e.clutOffsets[3];
    return e.clutIds[0] + offset;
}

// Next auxiliary chunk from a given state on: clut B, the clut-gama chunk or
// the colour LUT.
int32_t RequestAfterClut(LutColorEngine& e, int32_t fromState)
{
    // The state comparisons rely on the state constants rising in request order. A step passes its
    // own state, so its chunk is not asked for twice; an id of -1 means there is no such chunk and
    // the next one is tried.
    if (fromState < kLutStateClutB && e.clutIds[1] != -1) {
        e.state = kLutStateClutB;
        return e.clutIds[1];
    }
    if (fromState < kLutStateClutGama && e.clutIds[2] != -1) {
        e.state = kLutStateClutGama;
        return e.clutIds[2];
    }
    e.state = kLutStateColourLut;
    return e.mainLutId;
}

// Chunk 0 ends here. The selected ids decide the rest of the request chain, and e.state is set
// together with the request so that the next call reads the chunk with the right reader.
int StepPrintModes(LutColorEngine& e, std::span<const uint8_t> chunk, int32_t& next)
{
    int status = kOk;
    const int32_t lut = CcSelectPrintMode(e, chunk, status);
    if (status != kOk) return status;
    if (lut == 0) return kBadData;
    // Integer division drops the last three digits: 12345 gives 12000.
    e.modeBase = e.mainLutId / 1000 * 1000;
    if (e.clutIds[0] != -1) {
        if (OptionByteSet(e.colorParams, eng_option::kAuxClutA)) {
            e.state = kLutStateClutA;
            next = CcPickClutChunk(e);
            return kOk;
        }
        // With the option off, clut A is marked absent in the engine itself, so a later look at
        // the id finds no table.
        e.clutIds[0] = -1;
    }
    next = RequestAfterClut(e, kLutStateClutA);
    return kOk;
}

// Ready linearisation curves (option 560): 0 on success, 1 for a wrong size
// or marker, 2 for wrong levels, count or the value at 20. The record's
// stated total must lie inside the bytes given, and every curve inside the
// stated total.
int CcReadReadyLinearisation(CurveSet& set, std::span<const uint8_t> record)
{
    // The fixed fields read below reach up to offset 27 and the entries start at 32, so nothing is
    // read before this length is known to be there.
    if (record.size() < 32) return 1;
    const uint8_t* const option = record.data();
    const uint32_t size = EngReadLE32(option);
    if (size < 32 || size > record.size() || EngReadLE32(option + 8) != 400) return 1;
    if (EngReadLE32(option + 16) != 256) return 2;
    const uint32_t count = EngReadLE32(option + 24);
    if (count > kCurveSetMax) return 2;
    // The count is bounded before this product is formed. Four curves, for example, need 4 * 512 +
    // 128 = 2176 bytes, which also covers the 8-byte entries read from offset 32 on.
    if (size < count * 512 + 128) return 1;
    if (EngReadLE32(option + 20) != 12) return 2;
    const std::span<const uint8_t> bytes(option, size);
    // Every curve offset is checked before the first write to the set, so a refused record leaves
    // the set untouched.
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* entry = option + 32 + 8 * k;
        if (!EngHasBytes(bytes, EngReadLE32(entry), 512)) return 1;
    }
    set.count = static_cast<int32_t>(count);
    set.shift = 4;
    for (uint32_t k = 0; k < count; ++k) {
        // An entry is the curve's byte offset from the start of the record, then its key. The
        // curve is 256 little-endian 16-bit values, the 512 bytes checked above.
        const uint8_t* entry = option + 32 + 8 * k;
        const uint8_t* curve = option + EngReadLE32(entry);
        set.keys[k] = static_cast<int32_t>(EngReadLE32(entry + 4));
        for (int i = 0; i < 256; ++i) set.curves[k][i] = EngReadLE16(curve + 2 * i);
    }
    return 0;
}

// Opens the compensation step after the colour LUT: ready curves of option
// 560 end the set-up at once; otherwise a compensation context asks for its
// chunks (drop-weight linearisation with option 514, else head-ID rank
// compensation). A context with nothing to ask for is closed at once.
int StartCompensation(LutColorEngine& e, int32_t& next)
{
    const auto* ready =
        static_cast<const ReadyLinearisationOption*>(CcGetOption(e.colorParams, eng_option::kReadyLinearisation));
    next = -1;
    if (ready) {
        const std::span<const uint8_t> record =
            ready->bytes != nullptr ? std::span<const uint8_t>(ready->bytes, ready->size) : std::span<const uint8_t>();
        // A malformed or empty record does not fail the set-up: the curve set is only marked
        // invalid, and no compensation context is opened in its place.
        e.descriptor->curveSetValid = CcReadReadyLinearisation(*e.descriptor->curveSet, record) == 0;
        return kOk;
    }
    if (CcCompensationOpen(e, e.colorParams, e.engineParams, &next, &e.compensation) != kOk) {
        next = -1;
        // Whatever status the open returned, the caller sees kBadParam.
        return kBadParam;
    }
    // With next still at -1 the caller goes straight on to FinishSetup, so no context may stay
    // open here.
    if (next == -1) {
        const int s = CcCompensationClose(e.compensation);
        e.compensation = nullptr;
        return s;
    }
    return kOk;
}

// Density re-curve: every grid byte divided by the ink-limit curve.
int CcRecurveDensity(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    const int64_t pct0 = d.densityPercentAt0;
    const int64_t pct255 = d.densityPercentAt255;
    uint8_t map[256];
    for (int64_t v = 0; v < 256; ++v) {
        // The percentage, scaled by 255, runs quadratically between the two ends: v = 0 gives 255
        // * pct0 and v = 255 gives 255 * pct255.
        const int64_t dd = 255 * pct255 + ((pct0 - pct255) * (255 - v) * (255 - v) + 1) / 255;
        // dd / 100 is the divisor of the next step, so a percentage that brings it to zero or
        // below is refused before any grid byte changes.
        if (dd / 100 <= 0) return kBadData;
        // The result is a byte; percentages below 100 would carry it past 255.
        map[v] = static_cast<uint8_t>(std::min<int64_t>(255, (255 * v + dd / 200) / (dd / 100)));
    }
    const size_t bytes = TdLutBytes(d);
    // Going through a table of 256 entries keeps the cost per grid byte to one lookup. With both
    // percentages at 200, dd is 51000 and a byte of 100 becomes (25500 + 255) / 510 = 50.
    for (size_t i = 0; i < bytes; ++i) d.lut[i] = map[d.lut[i]];
    return kOk;
}

// Density scale (option 768). Refuses a table of no kind even without the
// option, so it always runs last.
int CcApplyInkLimit(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    const int32_t kind = CcTableKind(&d, 1);
    // This test stands before the option lookup, which is why a table of no kind is refused even
    // when no scaling was asked for.
    if (d.lutKind == 0 || kind == -1) return kBadData;
    const auto* option = static_cast<const int32_t*>(CcGetOption(e.colorParams, eng_option::kDensityScale));
    if (!option) return kOk;
    int32_t c = 0;
    // Copying the bytes out avoids any demand on the alignment of the option data.
    std::memcpy(&c, option, sizeof(c));
    // The factor is in 1/1024 steps, so 1024 means unchanged and the rounding work can be skipped.
    if (c == 1024) return kOk;
    if (kind != 0 && kind != 1) return kBadData;
    const int64_t pct0 = d.densityPercentAt0;
    const int64_t pct255 = d.densityPercentAt255;
    if (pct0 <= 0 || pct255 <= 0) return kBadData;
    int64_t r[256];
    for (int64_t i = 0; i < 256; ++i) {
        const int64_t w = (pct255 * 255 + ((255 - i) * (255 - i) * (pct0 - pct255) + 1) / 255) / 100;
        if (w <= 0) return kBadData;
        // The same density curve as in CcRecurveDensity, but kept unclamped in 64 bits, because it
        // is searched below rather than stored as bytes. With both percentages at 100, w is 255
        // and r[i] equals i.
        r[i] = (255 * i + w / 2) / w;
    }
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        // The grey level is scaled in the domain of r and then taken back to the first index whose
        // r reaches the target. With r[i] = i and c = 512, level 200 gives t = 100 and maps to
        // 100; a target beyond the whole table maps to 255.
        const int64_t t = (int64_t{c} * r[i] + 512) >> 10;
        int j = 0;
        while (j < 256 && r[j] < t) ++j;
        map[i] = static_cast<uint8_t>(j < 256 ? j : 255);
    }
    // The last refusal comes before the first write, so a bad curve flag leaves grey curve, grid
    // and record all unscaled.
    if (d.curveRecord && d.curveRecord->curveFlag != 0 && d.curveRecord->curveFlag != 1) return kBadData;
    // The grey curve takes the map through r, while the grid and the curve record below are scaled
    // directly by c / 1024.
    for (auto& g : d.greyCurve) g = map[g];
    const size_t bytes = TdLutBytes(d);
    for (size_t i = 0; i < bytes; ++i)
        d.lut[i] = static_cast<uint8_t>(std::min<int64_t>(255, (int64_t{c} * d.lut[i] + 512) >> 10));
    if (d.curveRecord && d.curveRecord->values) {
        CurveRecord& rec = *d.curveRecord;
        // The ceiling follows the record's value range: flag 0 allows values up to 4079, flag 1 up
        // to 255. Factors above 1024 would otherwise carry values past it.
        const int64_t top = rec.curveFlag == 0 ? 4079 : 255;
        const size_t n = size_t{rec.nodeCount} * rec.channelCount;
        for (size_t i = 0; i < n; ++i)
            rec.values[i] = static_cast<uint16_t>(std::min<int64_t>(top, (int64_t{c} * rec.values[i] + 512) >> 10));
    }
    return kOk;
}

// Clears the first channel whose ink id is 10 (option 1024 with first byte 1).
int CcClearMarkedChannel(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    const auto* option = static_cast<const uint8_t*>(CcGetOption(e.colorParams, eng_option::kClearChannel));
    if (!option || option[0] != 1) return kOk;
    uint32_t channel = 0;
    while (channel < d.outputChannels && channel < kLutMaxChannels && d.channelIds[channel] != 10) ++channel;
    // Having no such channel is not an error; the table simply stays as it is.
    if (channel >= d.outputChannels || channel >= kLutMaxChannels) return kOk;
    const size_t nodes = TdNodeCount(d);
    // Channels are interleaved per node, so one channel is reached by stepping outputChannels
    // bytes at a time.
    for (size_t n = 0; n < nodes; ++n) d.lut[n * d.outputChannels + channel] = 0;
    // The curve record has its own channel count, which is checked separately so that a narrower
    // record is not written past the end of a node.
    if (d.curveRecord && d.curveRecord->values && channel < d.curveRecord->channelCount)
        for (uint32_t n = 0; n < d.curveRecord->nodeCount; ++n)
            d.curveRecord->values[size_t{n} * d.curveRecord->channelCount + channel] = 0;
    return kOk;
}

// Both ways of ending the set-up meet here: directly after the colour LUT, or after the last
// compensation chunk. If the density scale fails, the marked channel is not cleared.
int FinishSetup(LutColorEngine& e)
{
    if (int s = CcApplyInkLimit(e); s != kOk) return s;
    return CcClearMarkedChannel(e);
}

int StepColourLut(LutColorEngine& e, std::span<const uint8_t> chunk, int32_t& next)
{
    // Byte 15 selects the reader, so at least 16 bytes must be present before it is looked at.
    if (chunk.size() < 16) return kBadData;
    e.lutFormat = chunk[15];
    const int read = e.lutFormat == kLutFormatTagged ? CcReadLutTagged(e, chunk) : CcReadLutFixed(e, chunk);
    if (read != kOk) return read;
    // Pixels are four bytes with the colours in bytes 1 to 3. CcInterpTetra3 takes its step and
    // offsets from these fields, so they are set before the adjustments run.
    e.pixelStride = 4;
    e.axisOffset[0] = 1;
    e.axisOffset[1] = 2;
    e.axisOffset[2] = 3;
    TableDescriptor& d = *e.descriptor;
    // A single node on axis 4 marks a three-input table; tables with a real fourth axis skip both
    // adjustments. Hue and saturation come first, so the RGB pass works on the grid they leave.
    if (d.gridSize[3] == 1) {
        if (e.colorParams.colorMode == 2)
            if (int s = CcAdjustHueSaturation(e); s != kOk) return s;
        if (int s = CcApplyRgbMatrix(e); s != kOk) return s;
    }
    if (d.firstHalftoneRequest >= 300 && d.firstHalftoneRequest <= 399 && e.engineParams.mediaSelector < 2 &&
        e.engineParams.halftoneType == 3)
        if (int s = CcRecurveDensity(e); s != kOk) return s;
    // The grey curve samples the grid, so it has to follow every step above that changes grid
    // bytes. The density scale in FinishSetup runs later and therefore scales the curve itself.
    CcApplyGreyCurve(e);
    if (int s = StartCompensation(e, next); s != kOk) {
        next = -1;
        return s;
    }
    // The state moves on even when the set-up ends here. A further chunk then reaches
    // StepCompensation, finds no context and is refused.
    e.state = kLutStateCompensation;
    return next == -1 ? FinishSetup(e) : kOk;
}

// States 6 and above: the chunk goes to the open context. When it has
// finished it is closed and the set-up ends as after the colour LUT.
int StepCompensation(LutColorEngine& e, std::span<const uint8_t> chunk, int32_t& next)
{
    if (!e.compensation) return kBadParam;
    const int s = CcCompensationInitStep(e.compensation, chunk, &next);
    if (s != kOk) return s;  // the context released itself
    // Each accepted chunk raises the state by one; CcLutInitStep sends all these higher values
    // back here through its default case.
    ++e.state;
    if (next != -1) return kOk;
    const int closed = CcCompensationClose(e.compensation);
    e.compensation = nullptr;
    if (closed != kOk) return closed;
    return FinishSetup(e);
}

// Index of the cell on an axis: the smallest k >= 1 with position[k] >= x.
inline uint32_t CellOf(const uint8_t* positions, uint32_t n, uint32_t x)
{
    // The result stays within 1 to n - 1, so k - 1 and k are both valid nodes when n is at least
    // 2. With nodes 0, 51, 102, an x of 51 gives 1 and 60 gives 2; an x past the last node stays
    // in the last cell.
    uint32_t k = 1;
    while (k < n - 1 && positions[k] < x) ++k;
    return k;
}

// CellOf needs two nodes per axis to form a cell, so the interpolators ask this first and write
// zeros when it fails.
bool GridUsable(const TableDescriptor& d, int axes)
{
    if (!d.lut || d.outputChannels == 0) return false;
    for (int a = 0; a < axes; ++a)
        if (d.gridSize[a] < 2) return false;
    return true;
}

// One tetrahedral step over axes 1 to 3 at axis-4 node i4: per channel the
// weighted sum of the four vertices (not yet divided by the cell width W).
struct TetraCell {
    // Vertices are node indices, not byte offsets, and the four weights add up to width.
    size_t vertex[4];
    int32_t weight[4];
    int32_t width;
};

TetraCell FindCell(const TableDescriptor& d, const uint8_t x[3])
{
    uint32_t k[3];
    for (int a = 0; a < 3; ++a) k[a] = CellOf(d.nodePositions[a], d.gridSize[a], x[a]);
    const uint8_t* p0 = d.nodePositions[0];
    // The cell width on axis 1 is the common scale for all three fractions, which keeps the
    // arithmetic in integers even when the axes have different spacing.
    const int32_t w = p0[k[0]] - p0[k[0] - 1];
    int32_t f[3];
    f[0] = x[0] - p0[k[0] - 1];
    for (int a = 1; a < 3; ++a) {
        const uint8_t* p = d.nodePositions[a];
        // Rescaled to the width of axis 1 and truncated: an offset of 16 in a cell 64 wide becomes
        // 8 when w is 32.
        f[a] = (x[a] - p[k[a] - 1]) * w / (p[k[a]] - p[k[a] - 1]);
    }
    // Axis order by fraction, largest first.
    int order[3] = {0, 1, 2};
    // The order of equal fractions does not matter, since the vertex that would differ gets weight
    // 0.
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    // Axis 1 varies slowest and axis 4 fastest, so neighbours on axis 4 are adjacent nodes.
    const size_t stride[3] = {size_t{d.gridSize[1]} * d.gridSize[2] * d.gridSize[3],
                              size_t{d.gridSize[2]} * d.gridSize[3], d.gridSize[3]};
    TetraCell cell{};
    cell.width = w;
    cell.vertex[0] = ((k[0] - 1) * stride[0]) + ((k[1] - 1) * stride[1]) + ((k[2] - 1) * stride[2]);
    // The path runs from the low corner to the high corner, stepping one axis at a time in order
    // of falling fraction.
    for (int s = 0; s < 3; ++s) cell.vertex[s + 1] = cell.vertex[s] + stride[order[s]];
    // Differences of the sorted fractions: with w = 32 and fractions 20, 5, 12 the weights are 12,
    // 8, 7, 5, which add up to 32.
    cell.weight[0] = w - f[order[0]];
    cell.weight[1] = f[order[0]] - f[order[1]];
    cell.weight[2] = f[order[1]] - f[order[2]];
    cell.weight[3] = f[order[2]];
    return cell;
}

// Since axis 4 has stride 1, its node index is simply added to each vertex. Three-input callers
// pass 0.
void CellSums(const TableDescriptor& d, const TetraCell& cell, size_t axis4, int32_t* sums)
{
    const uint32_t ch = d.outputChannels;
    for (uint32_t c = 0; c < ch; ++c) sums[c] = 0;
    for (int v = 0; v < 4; ++v) {
        const uint8_t* node = d.lut + (cell.vertex[v] + axis4) * ch;
        for (uint32_t c = 0; c < ch; ++c) sums[c] += cell.weight[v] * node[c];
    }
}

}  // namespace

const void* CcFindOption(int32_t key, const OptionList* list) { return EngFindOption(list, key); }

const void* CcGetOption(const ColorParams& cp, int32_t key) { return EngFindOption(cp.optionList, key); }

void CcInterpTetra3Point(const TableDescriptor& d, uint8_t x1, uint8_t x2, uint8_t x3, uint8_t* out)
{
    if (!GridUsable(d, 3)) {
        std::memset(out, 0, d.outputChannels);
        return;
    }
    const uint8_t x[3] = {x1, x2, x3};
    const TetraCell cell = FindCell(d, x);
    // The buffer holds kLutMaxChannels sums, so outputChannels must not exceed that.
    int32_t sums[kLutMaxChannels];
    CellSums(d, cell, 0, sums);
    // The weights add up to the cell width, so this division restores the byte range; the fraction
    // is dropped, not rounded.
    for (uint32_t c = 0; c < d.outputChannels; ++c) out[c] = static_cast<uint8_t>(sums[c] / cell.width);
}

// The output is packed at outputChannels bytes per pixel, whereas the input step comes from the
// engine. StepColourLut must have set the stride and offsets first.
void CcInterpTetra3(const LutColorEngine& e, int count, const uint8_t* pixels, uint8_t* out)
{
    const TableDescriptor& d = *e.descriptor;
    for (int i = 0; i < count; ++i, pixels += e.pixelStride, out += d.outputChannels)
        CcInterpTetra3Point(d, pixels[e.axisOffset[0]], pixels[e.axisOffset[1]], pixels[e.axisOffset[2]], out);
}

void CcInterpTetra4(const TableDescriptor& d, uint8_t a, uint8_t b, uint8_t c, uint8_t dd, uint8_t* out)
{
    if (!GridUsable(d, 4)) {
        std::memset(out, 0, d.outputChannels);
        return;
    }
    const uint8_t x[3] = {a, b, c};
    const TetraCell cell = FindCell(d, x);
    const uint8_t* p4 = d.nodePositions[3];
    // Axis 4 is not part of the tetrahedron: the same cell is summed at the two enclosing axis-4
    // nodes and the sums are blended linearly.
    const uint32_t k4 = CellOf(p4, d.gridSize[3], dd);
    int32_t lower[kLutMaxChannels];
    int32_t upper[kLutMaxChannels];
    CellSums(d, cell, k4 - 1, lower);
    CellSums(d, cell, k4, upper);
    // Each distance weights the opposite node. With nodes 0 and 51 and dd = 17, below is 17 and
    // above is 34, so the upper node counts for one third.
    const int32_t below = dd - p4[k4 - 1];
    const int32_t above = p4[k4] - dd;
    // Both scales are removed in a single division at the end, so precision is not lost twice.
    const int32_t divisor = (p4[k4] - p4[k4 - 1]) * cell.width;
    for (uint32_t ch = 0; ch < d.outputChannels; ++ch)
        out[ch] = static_cast<uint8_t>((upper[ch] * below + lower[ch] * above) / divisor);
}

void CcApplyGreyCurve(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    uint8_t out[kLutMaxChannels] = {};
    // The channel index is clamped because it is used to index the fixed-size output buffer.
    const uint32_t black = static_cast<uint32_t>(std::clamp(e.blackChannel, 0, kLutMaxChannels - 1));
    if (d.gridSize[3] <= 1) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t pixel[4] = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
            CcInterpTetra3Point(d, pixel[1], pixel[2], pixel[3], out);
            uint8_t v = out[black];
            // The end value is kept for entry 255 alone: a table of non-zero kind gives at least 1
            // elsewhere, and kind 0 gives at most 254.
            if (d.lutKind != 0 && v == 0 && i != 255) v = 1;
            if (d.lutKind == 0 && v == 255 && i != 255) v = 254;
            d.greyCurve[i] = v;
        }
        return;
    }
    for (int i = 0; i < 256; ++i) {
        CcInterpTetra4(d, 0, 0, 0, static_cast<uint8_t>(i), out);
        // Stored in reverse, because here the input is the axis-4 value: i = 255 fills entry 0.
        // The end-value rule of the three-input branch is not applied.
        d.greyCurve[255 - i] = out[black];
    }
}

void CcLutTakeSelection(LutColorEngine& e, const PrintModeSelection& s)
{
    e.mainLutId = s.mainLutId;
    e.halftoneId = s.halftoneId;
    e.rankCurveId = s.rankCurveId;
    std::copy(std::begin(s.clutIds), std::end(s.clutIds), e.clutIds);
    e.interiorId = s.interiorId;
    std::copy(std::begin(s.edgeAndWidths), std::end(s.edgeAndWidths), e.edgeAndWidths);
    e.rowVariant = s.rowVariant;
    std::memcpy(e.inkSetName, s.inkSetName, sizeof(e.inkSetName));
    std::memcpy(e.weaveName, s.weaveName, sizeof(e.weaveName));
    // The copies fill the whole fields, so the last byte is forced to zero to guarantee terminated
    // strings.
    e.inkSetName[sizeof(e.inkSetName) - 1] = '\0';
    e.weaveName[sizeof(e.weaveName) - 1] = '\0';
}

int CcLutDispose(LutColorEngine* e)
{
    if (!e) return kBadParam;
    // Without its own block handle the engine is left entirely alone; nothing else is released
    // either.
    if (!e->ownBlock) return kNoOwnBlock;
    // Releasing goes on after a failure, so one bad block does not keep the others allocated.
    EngFirstError first;
    TableDescriptor* d = e->descriptor;
    if (d) {
        // Inner blocks go first, because their handles are stored in the records that are released
        // after them.
        first.Note(CcReleaseBlock(d->lutBlock));
        if (d->curveRecord) first.Note(CcReleaseBlock(d->curveRecord->valuesBlock));
        first.Note(FreeRecord(d->curveRecordBlock, d->curveRecord));
        first.Note(FreeRecord(d->curveSetBlock, d->curveSet));
        first.Note(CcReleaseBlock(d->screenIdBlock));
    }
    first.Note(FreeRecord(e->descriptorBlock, e->descriptor));
    first.Note(CcCompensationClose(e->compensation));
    e->compensation = nullptr;
    if (e->clutA) first.Note(CcReleaseBlock(e->clutA->dataBlock));
    if (e->clutB) first.Note(CcReleaseBlock(e->clutB->dataBlock));
    first.Note(CcReleaseBlock(e->greyDataBlock));
    first.Note(FreeRecord(e->clutABlock, e->clutA));
    first.Note(FreeRecord(e->clutBBlock, e->clutB));
    // The handle is copied out because the engine itself lies in this block and must not be
    // touched once the block is released.
    EngBlock own = e->ownBlock;
    first.Note(CcReleaseBlock(own));
    return first.Status();
}

int CcLutCreate(const ColorParams* cp, const EngineParams* ep, int32_t, int32_t* firstRequest, LutColorEngine** out)
{
    if (!cp || !ep || !firstRequest || !out) return kBadParam;
    *out = nullptr;
    EngBlock block = nullptr;
    LutColorEngine* e = nullptr;
    if (int s = EngAllocRecord(block, e); s != kOk) return s;
    // CcLutDispose refuses an engine without this handle, so it is set before any step that may
    // need the clean-up below.
    e->ownBlock = block;
    int s = EngAllocRecord(e->descriptorBlock, e->descriptor);
    // The descriptor must exist before the curve set and the curve record, as their handles are
    // stored in it. Each allocation runs only if the previous one succeeded.
    if (s == kOk) s = EngAllocRecord(e->descriptor->curveSetBlock, e->descriptor->curveSet);
    if (s == kOk) s = EngAllocRecord(e->clutABlock, e->clutA);
    if (s == kOk) s = EngAllocRecord(e->clutBBlock, e->clutB);
    if (s == kOk) s = EngAllocRecord(e->descriptor->curveRecordBlock, e->descriptor->curveRecord);
    if (s != kOk) {
        // Dispose copes with a partly built engine through its pointer checks, and the caller's
        // pointer stays null.
        CcLutDispose(e);
        return s;
    }
    TableDescriptor& d = *e->descriptor;
    d.selfBlock = e->descriptorBlock;
    std::fill(std::begin(d.gains), std::end(d.gains), 1.0f);
    d.interiorDotTableId = -1;
    d.edgeDotTableId = -1;
    std::fill(std::begin(d.transitionWidths), std::end(d.transitionWidths), -1);
    d.kindOverride = -1;
    d.encodingA = -1;
    d.encodingB = -1;
    // The engine works on its own copies, so the mode corrections below do not alter the caller's
    // structures.
    e->colorParams = *cp;
    e->engineParams = *ep;
    if (e->engineParams.halftoneType == 0) {
        e->engineParams.halftoneType = 3;
        e->colorParams.colorMode = 2;
    }
    // Later rules override earlier ones. Colour mode 2 with grey mode 4, for instance, first gets
    // selector 4 and then ends with selector and colour mode 0, so StepColourLut skips the hue and
    // saturation adjustment.
    e->modeSelector = static_cast<int16_t>(e->colorParams.colorMode);
    if (e->colorParams.colorMode == 2) e->modeSelector = 4;
    if (e->colorParams.greyMode == 1) e->modeSelector = 4;
    if (e->colorParams.greyMode == 4) {
        e->modeSelector = 0;
        e->colorParams.colorMode = 0;
    }
    if (e->engineParams.pixelLayout == 0) {
        e->modeSelector = 0;
        e->colorParams.colorMode = 0;
    }
    e->tableVersion = kPrintModeDefaultVersion;
    std::fill(std::begin(e->clutIds), std::end(e->clutIds), -1);
    std::fill(std::begin(e->edgeAndWidths), std::end(e->edgeAndWidths), -1);
    std::memset(e->greyRemap, 255, sizeof(e->greyRemap));
    // Creation already asks for chunk 0, so the first call of CcLutInitStep must bring that chunk.
    e->state = kLutStatePrintModes;
    *firstRequest = 0;
    *out = e;
    return kOk;
}

// The caller feeds back the chunk named by nextRequest until it becomes -1. Together with kOk that
// means the set-up is complete; with any other status it has failed.
int CcLutInitStep(LutColorEngine* e, std::span<const uint8_t> chunk, int32_t* nextRequest)
{
    if (!e || !nextRequest) return kBadParam;
    int32_t next = -1;
    int status = kOk;
    if (e->state == kLutStateNew) {
        // In this state the chunk passed in is ignored, even an empty one, and only the request
        // for chunk 0 is made.
        e->state = kLutStatePrintModes;
        *nextRequest = 0;
        return kOk;
    }
    // An empty chunk is refused before the state changes, so the same step is still pending.
    if (chunk.empty()) {
        *nextRequest = -1;
        return kBadParam;
    }
    switch (e->state) {
    case kLutStatePrintModes: status = StepPrintModes(*e, chunk, next); break;
    case kLutStateClutA:
        status = CcReadClutChunk(*e, chunk, *e->clutA);
        if (status == kOk) next = RequestAfterClut(*e, kLutStateClutA);
        break;
    case kLutStateClutB:
        status = CcReadClutChunk(*e, chunk, *e->clutB);
        if (status == kOk) next = RequestAfterClut(*e, kLutStateClutB);
        break;
    case kLutStateClutGama:
        status = CcReadClutGamaChunk(*e, chunk);
        if (status == kOk) next = RequestAfterClut(*e, kLutStateClutGama);
        break;
    case kLutStateColourLut: status = StepColourLut(*e, chunk, next); break;
    default: status = StepCompensation(*e, chunk, next); break;
    }
    *nextRequest = status == kOk ? next : -1;
    return status;
}

TableDescriptor* CcLutGetDescriptor(LutColorEngine* e)
{
    if (!e || !e->descriptor) return nullptr;
    TableDescriptor& d = *e->descriptor;
    // The edge table id and widths are copied from the engine on every call, replacing whatever
    // the descriptor held. The descriptor still belongs to the engine and is gone after
    // CcLutDispose.
    d.edgeDotTableId = e->edgeAndWidths[0];
    std::copy(e->edgeAndWidths + 1, e->edgeAndWidths + 5, d.transitionWidths);
    return &d;
}

int CcLutSetGains(TableDescriptor* d, float g0, float g1, float g2, float g3)
{
    // A missing descriptor counts as nothing to do, not as an error.
    if (!d) return kOk;
    d->gains[0] = g0;
    d->gains[1] = g1;
    d->gains[2] = g2;
    d->gains[3] = g3;
    return kOk;
}

int32_t CcTableKind(const TableDescriptor* d, int32_t query)
{
    if (!d || query != 1) return -1;
    // An override beats the table's own kind. Without one, lutKind 1 gives 1, any other non-zero
    // kind gives 0, and kind 0 gives -1.
    if (d->kindOverride != -1) return d->kindOverride;
    if (d->lutKind == 1) return 1;
    return d->lutKind != 0 ? 0 : -1;
}

namespace {

int OpsCreate(const ColorParams* cp, const EngineParams* ep, int32_t reserved, int32_t* first, void** engine)
{
    LutColorEngine* e = nullptr;
    const int s = CcLutCreate(cp, ep, reserved, first, &e);
    // A failed creation hands out null, since CcLutCreate sets its result only at the end.
    if (engine) *engine = e;
    return s;
}
int OpsInit(void* e, std::span<const uint8_t> chunk, int32_t* next)
{
    return CcLutInitStep(static_cast<LutColorEngine*>(e), chunk, next);
}
// The pointer handed out is a TableDescriptor, not the engine; OpsGains casts it back to that
// type, so the two must stay matched.
void* OpsConverter(void* e) { return CcLutGetDescriptor(static_cast<LutColorEngine*>(e)); }
int OpsGains(void* converter, float g0, float g1, float g2, float g3)
{
    return CcLutSetGains(static_cast<TableDescriptor*>(converter), g0, g1, g2, g3);
}
int OpsDispose(void* e) { return CcLutDispose(static_cast<LutColorEngine*>(e)); }

// The entries are positional and must keep the member order of CcEngineOps.
constexpr CcEngineOps kLutOps{&OpsCreate, &OpsInit, &OpsConverter, &OpsGains, &OpsDispose};

}  // namespace

const CcEngineOps& CcLutEngineOps() { return kLutOps; }
