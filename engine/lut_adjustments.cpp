// The LUT colour engine's grid adjustments: hue and saturation, the RGB
// adjustment pass with its clut, gamma-matrix and image-adjustment stages,
// and the 1-D curve record that follows them.
#include "engine/lut_adjustments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/colour_lut_files.h"
#include "engine/engine_status.h"
#include "engine/image_adjust.h"
#include "engine/lut_colour_engine.h"

namespace {

using namespace eng_status;

constexpr int32_t kPixelBytes = 4;  // work pixels: R, G, B in bytes 1 to 3
constexpr int32_t kLayoutXrgb = 3;
constexpr int32_t kOldTableGamma = 150;
// Table versions below this use the fixed gamma of 150 and get only the image adjustment; from 500
// on the clut and matrix stages run as well.
constexpr int32_t kModernTable = 500;

// A locked block that is released unless it is handed on.
struct OwnedBlock {
    EngBlock block = nullptr;
    uint8_t* data = nullptr;
    OwnedBlock() = default;
    // Copying is barred because two owners would release the same block twice.
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    ~OwnedBlock() { (void)CcReleaseBlock(block); }
    int Allocate(size_t bytes)
    {
        // A size of 0 is raised to 1, so a null answer can be read as a failed allocation.
        block = EngAlloc(bytes == 0 ? 1 : bytes, 0);
        if (!block) return kAllocFailed;
        data = static_cast<uint8_t*>(EngLock(block));
        if (!data) {
            // The block was never locked, so it is only freed, and the handle is cleared to keep
            // the destructor from releasing it again.
            EngFree(block);
            block = nullptr;
            return kLockFailed;
        }
        return kOk;
    }
};

// Hands a finished grid to the descriptor and releases the old one.
int ReplaceGrid(TableDescriptor& d, OwnedBlock& grid)
{
    // The descriptor gets the new grid and the owner is emptied before the old block goes. A
    // failed release is thus reported with the descriptor already on the finished grid.
    EngBlock old = d.lutBlock;
    d.lutBlock = grid.block;
    d.lut = grid.data;
    grid.block = nullptr;
    grid.data = nullptr;
    return CcReleaseBlock(old);
}

int32_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

// Node colours of the grid as work pixels, in storage order.
void NodePixels(const TableDescriptor& d, uint8_t* pixels)
{
    // Axis 0 runs slowest and axis 2 fastest, so pixel n belongs to node (i * size1 + j) * size2 +
    // k. Output written in the same order can replace the grid directly.
    size_t n = 0;
    for (uint32_t i = 0; i < d.gridSize[0]; ++i)
        for (uint32_t j = 0; j < d.gridSize[1]; ++j)
            for (uint32_t k = 0; k < d.gridSize[2]; ++k, ++n) {
                uint8_t* p = pixels + kPixelBytes * n;
                p[0] = 0;
                p[1] = d.nodePositions[0][i];
                p[2] = d.nodePositions[1][j];
                p[3] = d.nodePositions[2][k];
            }
}

size_t GridNodes3(const TableDescriptor& d) { return size_t{d.gridSize[0]} * d.gridSize[1] * d.gridSize[2]; }

// A descriptor view of a clut record, so that it is interpolated exactly as
// the engine's own three-input grid.
void ClutView(const ClutRecord& r, TableDescriptor& view)
{
    // The view borrows the record's nodes and owns nothing, so it must not outlive the record or
    // be released. Fields not set below stay zero, and the fourth axis gets size 1 because there
    // are three inputs.
    std::memset(&view, 0, sizeof(view));
    view.outputChannels = static_cast<uint32_t>(r.outputChannels);
    for (int a = 0; a < 3; ++a) {
        view.gridSize[a] = static_cast<uint32_t>(r.gridSize[a]);
        for (int32_t i = 0; i < r.gridSize[a] && i < kLutMaxNodes; ++i)
            view.nodePositions[a][i] = static_cast<uint8_t>(r.nodePositions[a][i]);
    }
    view.gridSize[3] = 1;
    view.lut = r.nodes;
}

int32_t Gamma(const LutColorEngine& e) { return e.tableVersion < kModernTable ? kOldTableGamma : e.lutGamma; }

// Interpolates count work pixels through the current grid into out.
void Reinterpolate(LutColorEngine& e, const uint8_t* pixels, size_t count, uint8_t* out)
{
    CcInterpTetra3(e, static_cast<int>(count), pixels, out);
}

// The 1-D re-interpolation of the curve record at the adjusted levels.
int InterpCurve1D(CurveRecord& r, const uint8_t* pixels, uint16_t* out)
{
    // Needs at least two nodes, because the search starts with the pair 0 and 1;
    // CcAdjustCurveRecord checks this. The old values are read throughout, so out must be a
    // separate buffer.
    const uint32_t nodes = r.nodeCount;
    const uint32_t ch = r.channelCount;
    for (uint32_t n = 0; n < nodes; ++n) {
        // One byte is enough: the pixels start out grey and the second curve set is the same for
        // all channels.
        const int32_t v = pixels[kPixelBytes * n + 1];
        // Finds the first node at or above v, stopping at the last one. With levels 0, 64, 128 and
        // v = 80, p is 2 and the weights are 0.75 and 0.25, so values 1000 and 2000 give 1250.
        uint32_t p = 1;
        while (p < nodes - 1 && r.nodeLevels[p] < v) ++p;
        const double c = r.nodeLevels[p - 1];
        const double d = r.nodeLevels[p];
        for (uint32_t k = 0; k < ch; ++k) {
            const double lo = r.values[size_t{p - 1} * ch + k];
            const double hi = r.values[size_t{p} * ch + k];
            // Two nodes at one level: the lower node's value stands.
            const double x = d == c ? lo : (d - v) / (d - c) * lo + (v - c) / (d - c) * hi;
            // A level outside the chosen pair extrapolates, so the result is limited before it is
            // narrowed to 16 bits.
            out[size_t{n} * ch + k] = static_cast<uint16_t>(std::clamp(std::trunc(x), 0.0, 65535.0));
        }
    }
    return kOk;
}

int ReleaseCurveRecordOf(TableDescriptor& d)
{
    EngFirstError first;
    // The values block is released first, since its handle is stored inside the record that the
    // next release takes away.
    if (d.curveRecord) first.Note(CcReleaseBlock(d.curveRecord->valuesBlock));
    first.Note(CcReleaseBlock(d.curveRecordBlock));
    d.curveRecord = nullptr;
    return first.Status();
}

}  // namespace

void CcRemapGrey(const uint8_t* greyRemap, int32_t cmy[3])
{
    // The smallest ink is the grey share of the colour. It is fixed before the loop, so changing
    // one channel does not shift the share used for the next.
    const int32_t n = std::min({cmy[0], cmy[1], cmy[2]});
    for (int i = 0; i < 3; ++i) {
        const int32_t x = cmy[i];
        // Only the grey share is scaled, by greyRemap[x] / x, with rounding. For inks 100, 60, 40
        // and greyRemap[100] = 80 the first becomes 60 + 32 = 92. A neutral colour lands exactly
        // on its table entry. The test for x above 0 guards the division.
        if (x > 0) cmy[i] = ((x - n) * x + n * greyRemap[x] + x / 2) / x;
    }
}

void CcReducePrimary(const int32_t primary[3], int32_t cmy[3])
{
    for (int i = 0; i < 3; ++i) {
        const int32_t a = cmy[(i + 1) % 3], b = cmy[(i + 2) % 3];
        // Acts on a single strictly largest ink; a tie for the top changes nothing. Inks 200, 50,
        // 80 with a setting of 50 give 200 - 50 * 120 / 100 = 140. The distance is measured to the
        // second largest ink.
        if (cmy[i] > a && cmy[i] > b) {
            cmy[i] = std::max(0, cmy[i] - primary[i] * (cmy[i] - std::max(a, b)) / 100);
            return;
        }
    }
}

void CcReduceSecondary(const int32_t secondary[3], int32_t cmy[3])
{
    for (int i = 0; i < 3; ++i) {
        int32_t& a = cmy[(i + 1) % 3];
        int32_t& b = cmy[(i + 2) % 3];
        // The counterpart for two inks above a strict minimum. Inks 20, 100, 140 with a setting of
        // 50 drop both larger ones by 40, to 60 and 100, so the difference between them survives
        // unless one reaches 0.
        if (cmy[i] < a && cmy[i] < b) {
            const int32_t drop = (std::min(a, b) - cmy[i]) * secondary[i] / 100;
            a = std::max(0, a - drop);
            b = std::max(0, b - drop);
            return;
        }
    }
}

void CcShiftHue(const int32_t hue[3], int32_t cmy[3])
{
    // Where channel i is the strict minimum: a negative shift adds to the
    // channel before it, a positive one takes from the channel after it.
    for (int i = 0; i < 3; ++i) {
        int32_t& next = cmy[(i + 1) % 3];
        int32_t& previous = cmy[(i + 2) % 3];
        if (cmy[i] < next && cmy[i] < previous) {
            const int32_t h = hue[i];
            // The 50 with the sign of h rounds to the nearest whole step in either direction. Inks
            // 20, 100, 140 and hue 30 give g = 24, so next goes from 100 to 76; hue -30 gives g =
            // -24, so previous goes from 140 to 116.
            const int32_t g = ((std::min(next, previous) - cmy[i]) * h + 50 * Sign(h)) / 100;
            if (h < 0)
                previous = std::clamp(previous + g, 0, 255);
            else
                next = std::clamp(next - g, 0, 255);
            return;
        }
    }
}

void CcApplyClut(const ClutRecord& record, uint8_t* pixels, int32_t count)
{
    // The view is built once for the whole run. Pixels are replaced in place by the first three
    // outputs, so the clut needs at least three output channels; byte 0 is left alone.
    TableDescriptor view;
    ClutView(record, view);
    uint8_t out[kLutMaxChannels];
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + kPixelBytes * i;
        CcInterpTetra3Point(view, p[1], p[2], p[3], out);
        p[1] = out[0];
        p[2] = out[1];
        p[3] = out[2];
    }
}

void CcBuildWorkMatrix(const int32_t a[9], const int32_t b[9], int64_t out[9])
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k) sum += int64_t{a[3 * r + k]} * b[3 * k + c];
            out[3 * r + c] = sum >> 14;
        }
        // Each row is moved to a sum of about 4096 by adding the same amount to its three terms,
        // so that equal inputs come out equal and neutrals stay neutral. A sum of 4090 adds 2 to
        // each term and reaches 4096; a sum of 4100 takes 1 from each and reaches 4097.
        const int64_t s = out[3 * r] + out[3 * r + 1] + out[3 * r + 2];
        // floor(n / 3 + 0.5) for n >= 0 in integers.
        const int64_t v = s <= 4096 ? (2 * (4096 - s) + 3) / 6 : -((2 * (s - 4096) + 3) / 6);
        for (int c = 0; c < 3; ++c) out[3 * r + c] += v;
    }
}

int CcBuildGammaTables(int32_t lutGamma, int32_t clutGamma, GammaMatrixTables& t)
{
    // The clut gamma is a divisor below, and a zero or negative exponent would not give a rising
    // curve from 0.
    if (lutGamma <= 0 || clutGamma <= 0) return kBadData;
    // The exponent is formed in single precision and widened afterwards. Dividing in double could
    // move an entry that lies close to a rounding edge.
    const float forward = static_cast<float>(lutGamma) / 100.0f;
    for (int j = 0; j < 256; ++j)
        t.forward[j] = static_cast<int32_t>(std::floor(255.0 * std::pow(j / 255.0, double{forward}) + 0.5));
    const double inverse = 100.0 / clutGamma;
    for (int i = 0; i < 512; ++i)
        t.inverse[i] = static_cast<int32_t>(std::floor(511.0 * std::pow(i / 511.0, inverse) + 0.5));
    return kOk;
}

void CcGammaMatrix(const GammaMatrixTables& t, uint8_t* pixels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + kPixelBytes * i;
        // All three channels are read before the loop writes any of them back, since every row
        // needs the full input.
        const int64_t rgb[3] = {t.forward[p[1]], t.forward[p[2]], t.forward[p[3]]};
        for (int row = 0; row < 3; ++row) {
            int64_t x = t.matrix[3 * row] * rgb[0] + t.matrix[3 * row + 1] * rgb[1] + t.matrix[3 * row + 2] * rgb[2];
            // The shift by 11 turns a row sum of 4096 into twice the linear level, which is the
            // index range of the 512-entry table. With both gammas 220, grey 128 becomes 56, then
            // 112, then 256, and the last shift returns 128. Negative sums go to 0 and sums from
            // 2^20 up go to 511, so the index stays inside the table.
            x = x < 0 ? 0 : (x < 1048576 ? x >> 11 : 511);
            p[1 + row] = static_cast<uint8_t>(t.inverse[x] >> 1);
        }
    }
}

int CcAdjustHueSaturation(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    const size_t nodes = GridNodes3(d);
    const uint32_t ch = d.outputChannels;
    EngScratchBlock pixels;
    if (int s = pixels.Allocate(kPixelBytes * nodes); s != kOk) return s;
    OwnedBlock grid;
    if (int s = grid.Allocate(nodes * ch); s != kOk) return s;
    auto* px = static_cast<uint8_t*>(pixels.data());
    NodePixels(d, px);
    // In format '5' a first table entry of 255 switches the remapping off; format '3' always uses
    // the table.
    const bool remap = e.lutFormat == '3' || (e.lutFormat == '5' && e.greyRemap[0] != 255);
    if (e.colorParams.greyMode == 0) {
        for (size_t n = 0; n < nodes; ++n) {
            uint8_t* p = px + kPixelBytes * n;
            // The adjustments work on ink amounts, the complements of RGB. The grey remapping must
            // come first, because it uses the amounts as table indices and the steps after it may
            // leave 0..255; the clamp below covers those.
            int32_t cmy[3] = {255 - p[1], 255 - p[2], 255 - p[3]};
            if (remap) CcRemapGrey(e.greyRemap, cmy);
            CcReducePrimary(e.primarySaturation, cmy);
            CcReduceSecondary(e.secondarySaturation, cmy);
            CcShiftHue(e.hueShift, cmy);
            for (int i = 0; i < 3; ++i) p[1 + i] = static_cast<uint8_t>(255 - std::clamp(cmy[i], 0, 255));
        }
    }
    // This reads the current grid while filling the new one, so the grid cannot be swapped until
    // it is done. With a grey mode set, the node colours go through unchanged.
    Reinterpolate(e, px, nodes, grid.data);
    // Puts the stored grey values back on the diagonal, where all three node indices are equal. On
    // a 17 x 17 x 17 grid, i = 2 is node (2 * 17 + 2) * 17 + 2 = 614. The copy stops before an
    // entry that the grey data does not hold in full.
    if (d.compositeGrey == 1 && e.lutFormat != '1' && e.greyData) {
        const uint32_t diagonal = std::min({d.gridSize[0], d.gridSize[1], d.gridSize[2]});
        for (uint32_t i = 0; i < diagonal; ++i) {
            if (size_t{i + 1} * ch > e.greyDataSize) break;
            const size_t node = (size_t{i} * d.gridSize[1] + i) * d.gridSize[2] + i;
            std::memcpy(grid.data + node * ch, e.greyData + size_t{i} * ch, ch);
        }
    }
    return ReplaceGrid(d, grid);
}

int CcAdjustCurveRecord(LutColorEngine& e, const ColorParams& copy, int32_t layout, ImageAdjust& adjust)
{
    TableDescriptor& d = *e.descriptor;
    CurveRecord& r = *d.curveRecord;
    // The record is adjusted through one curve common to all channels, which cannot carry separate
    // channel offsets. This status tells CcApplyRgbMatrix to drop the record and is not treated
    // there as a failure.
    if (copy.colorMode == 4 || copy.offsetR != 0 || copy.offsetG != 0 || copy.offsetB != 0) return kUnexpectedOption;
    if (layout != kLayoutXrgb && layout != 1 && layout != 2 && layout != 7) return kBadThirdArg;
    const uint32_t nodes = r.nodeCount;
    if (nodes < 2 || r.channelCount == 0 || !r.values) return kOk;
    EngScratchBlock pixels;
    if (int s = pixels.Allocate(size_t{kPixelBytes} * nodes); s != kOk) return s;
    auto* px = static_cast<uint8_t*>(pixels.data());
    for (uint32_t n = 0; n < nodes; ++n) {
        uint8_t* p = px + kPixelBytes * n;
        p[0] = 0;
        p[1] = p[2] = p[3] = r.nodeLevels[n];
    }
    // Overwrites fields of the shared adjustment record, so it has to run after the grid nodes
    // have been through the first curve set.
    if (int s = CcImageAdjustSetup(&copy, nullptr, kLayoutXrgb, &adjust, r.curveGamma); s != kOk) return s;
    // The first and last nodes keep their levels, so the ends of the curve stay fixed.
    if (nodes > 2)
        CcImageAdjustApplyCurves(&adjust, static_cast<int32_t>(nodes - 2), px + kPixelBytes, px + kPixelBytes, 0, 0);
    OwnedBlock values;
    const size_t count = size_t{nodes} * r.channelCount;
    if (int s = values.Allocate(2 * count); s != kOk) return s;
    auto* out = reinterpret_cast<uint16_t*>(values.data);
    InterpCurve1D(r, px, out);
    // The values are replaced in place after the whole result is ready, since the interpolation
    // reads the old ones until its last node.
    std::memcpy(r.values, out, 2 * count);
    return kOk;
}

int CcApplyRgbMatrix(LutColorEngine& e)
{
    TableDescriptor& d = *e.descriptor;
    // The bias goes into a copy, so repeated runs do not add it to the engine's parameters again.
    // The cap of 50 is the highest value CcImageAdjustCreate accepts: saturation 40 with a bias of
    // 20 gives 50.
    ColorParams copy = e.colorParams;
    if (copy.colorMode == 2 && copy.greyMode == 0) copy.saturation = std::min(50, copy.saturation + e.adjustBias);
    ImageAdjust* adjust = nullptr;
    if (int s = CcImageAdjustCreate(&copy, nullptr, kLayoutXrgb, &adjust, Gamma(e)); s != kOk) return s;
    struct Disposer {
        ImageAdjust* a;
        ~Disposer() { (void)CcImageAdjustDispose(a); }
    } disposer{adjust};
    const size_t nodes = GridNodes3(d);
    const uint32_t ch = d.outputChannels;
    EngScratchBlock pixels;
    if (int s = pixels.Allocate(kPixelBytes * nodes); s != kOk) return s;
    OwnedBlock grid;
    if (int s = grid.Allocate(nodes * ch); s != kOk) return s;
    auto* px = static_cast<uint8_t*>(pixels.data());
    NodePixels(d, px);
    const auto count = static_cast<int32_t>(nodes);
    if (e.tableVersion < kModernTable) {
        // Line by line along axis 3; the black corner (first pixel of the
        // first line) and the white corner (last pixel of the last line) stay.
        const size_t line = d.gridSize[2];
        for (size_t start = 0; start < nodes; start += line) {
            // On a 17 x 17 x 17 grid the first line covers pixels 1 to 16 and the last one 4896 to
            // 4911. A line left empty by this is skipped.
            size_t from = start, to = start + line;
            if (start == 0) ++from;
            if (to == nodes) --to;
            if (to > from)
                CcImageAdjustApply(adjust, static_cast<int32_t>(to - from), px + kPixelBytes * from,
                                   px + kPixelBytes * from, 0, 0);
        }
        Reinterpolate(e, px, nodes, grid.data);
        return ReplaceGrid(d, grid);
    }
    // Each stage works on the output of the one before, so the order matters: first clut, second
    // clut, gamma matrix, image adjustment. An id of -1 turns a stage off, and a clut without
    // nodes is passed over.
    if (e.clutIds[0] != -1 && e.clutA && e.clutA->nodes) CcApplyClut(*e.clutA, px, count);
    if (e.clutIds[1] != -1 && e.clutB && e.clutB->nodes) CcApplyClut(*e.clutB, px, count);
    if (e.clutIds[2] != -1) {
        GammaMatrixTables tables;
        if (int s = CcBuildGammaTables(e.lutGamma, e.clutGamma, tables); s != kOk) return s;
        CcBuildWorkMatrix(e.matrixA, e.matrixB, tables.matrix);
        CcGammaMatrix(tables, px, count);
    }
    // The first and last pixels, the two corners of the grid, skip the image adjustment but have
    // been through the cluts and the matrix. With two pixels or fewer nothing lies between them.
    if (count > 2) {
        if (int s = CcImageAdjustApply(adjust, count - 2, px + kPixelBytes, px + kPixelBytes, 0, 0); s != kOk) return s;
    }
    Reinterpolate(e, px, nodes, grid.data);
    if (d.curveRecord && d.curveRecord->values) {
        const int s = CcAdjustCurveRecord(e, copy, kLayoutXrgb, *adjust);
        // Colour mode 4, a channel offset or a tuning table leads here. The curve record is
        // removed because it would no longer match the grid, and the new grid is still installed.
        if (s == kUnexpectedOption) {
            if (int r = ReleaseCurveRecordOf(d); r != kOk) return r;
        } else if (s != kOk) {
            return kLockFailed;
        }
    }
    // The grid is handed over last, so an earlier return leaves the descriptor on its old grid and
    // the new block is released by its owner.
    return ReplaceGrid(d, grid);
}
