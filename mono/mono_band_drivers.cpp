/*
 * Halftones one band of monochrome output, plane by plane, with one driver template instantiated
 * per bit depth and resolution. A driver first gathers positions, row pointers, masks and zones in
 * a frame on its stack, and stops with a nonzero status if a setup step fails. An output that
 * starts inside a byte is then handled before separation, because that step can move both the
 * start column and the input pointers. Separation comes next, and the planes are dithered or
 * diffused last from its results.
 */
#include "mono/mono_band_drivers.h"

#include "engine/engine_status.h"
#include "mono/mono_band_geometry.h"
#include "mono/mono_dither.h"
#include "mono/mono_error_rows.h"
#include "mono/mono_kernels.h"
#include "mono/mono_separation.h"
#include "screening/lead_blocks.h"

namespace {

// What a driver runs in its diffusion slot (planes 4 to 6 with method 1).
enum class Diffusion { kBlank, kOneBit, kTwoBit };

struct DriverVariant {
    int bits;
    Diffusion diffusion;
    // Called only by drivers whose diffusion is kTwoBit; the others discard that branch at compile
    // time, so their null is never reached.
    MonoDiffuse2BitKernel* twoBit;
};

constexpr DriverVariant k1Bit1x1{1, Diffusion::kBlank, nullptr};
constexpr DriverVariant k1Bit2x1{1, Diffusion::kOneBit, nullptr};
constexpr DriverVariant k2Bit1x1{2, Diffusion::kTwoBit, &MonoDiffuse2Bit1x1};
constexpr DriverVariant k2Bit2x1{2, Diffusion::kTwoBit, &MonoDiffuse2Bit2x1};
constexpr DriverVariant k2Bit4x1{2, Diffusion::kTwoBit, &MonoDiffuse2Bit4x1};

// The leading partial byte: {u, pattern index tested for the first step}
// by phase, and whether the phase takes a leading block (odd) or only the
// merge (even).
struct LeadStep {
    int32_t u;
    int32_t stepIndex;
};
// u is the phase rounded up to even: phases 3 and 4 both give 4. Entry 0 is not read, and entries
// 5 to 7 serve the one-bit drivers alone.
constexpr LeadStep kLeadSteps[8] = {{0, 0}, {2, 1}, {2, 1}, {4, 2}, {4, 2}, {6, 2}, {6, 2}, {8, 2}};

struct DriverFrame {
    // Two words per plane, as in rows: plane p starts at index 2 * p.
    uint32_t lead[16] = {};
    int32_t positions[kMonoPlanes] = {};
    uint8_t* rows[16] = {};
    const uint8_t* input[4] = {};
    MonoDotMasks masks{};
    int32_t pattern[9] = {};
    ZoneLayout clipped{};
    MonoLeadAmounts amounts{};
    MonoLeadThresholds thresholds{};
    int32_t u = 0;
    int32_t firstStep = 0;
    int32_t x = 0;
    int region = 0;
};

template <int Bits>
void LeadingBlock(MonoHalftoneEngine& e, DriverFrame& f, int32_t phase)
{
    // The start column's pixel is the right column of a block whose left
    // column lies in the previous output.
    const uint8_t* p0 = f.input[0];
    const uint8_t* p1 = f.input[1];
    // Each input sample fills both columns of the block, so it appears twice in a row.
    const int32_t values[16] = {p0[1], p0[1], p1[1], p1[1], p0[2],       p0[2],       p1[2],       p1[2],
                                p0[3], p0[3], p1[3], p1[3], *f.input[2], *f.input[2], *f.input[3], *f.input[3]};
    // With a zero first pattern entry the input stays put, and separation starts on this same
    // pixel again.
    if (f.pattern[0] != 0) {
        f.input[0] += 4;
        f.input[1] += 4;
        f.input[2] += 1;
        f.input[3] += 1;
    }
    const uint32_t(*tables[2])[kMonoPackedWords] = {e.greyInkTable, e.greyInkTable};
    MonoLookupLeadGrey(values, tables, e.blockRows, f.amounts);
    // In positions that wrap at the matrix size, advancing by one less than that size is a step
    // back by one, to the block's left column.
    MonoAdvanceMatrixPositions(f.positions, e.matrix.width * e.matrix.height - 1);
    MonoLeadTables<Bits>(f.x, f.amounts, f.clipped, e.zones, f.region, e.levelTables, f.thresholds);
    // The left column's masks sit one pixel before the phase: phase 3 starts at index 2.
    const int at = phase - 1;
    if constexpr (Bits == 1)
        HtDitherLeadBlock1BitInk8(e.matrix.entries, f.positions, f.lead, f.masks.code[1] + at, f.thresholds);
    else
        HtDitherLeadBlock2BitInk8(e.matrix.entries, f.positions, f.lead, f.masks.code[1] + at, f.masks.code[2] + at,
                                  f.masks.code[3] + at, f.thresholds);
}

template <const DriverVariant& V>
int Drive(MonoHalftoneEngine& e)
{
    constexpr int kBits = V.bits;
    const int* shifts = kBits == 1 ? kMonoShifts1Bit : kMonoShifts2Bit;
    const MonoBandParams& b = e.band;
    DriverFrame f;
    f.x = b.startX;
    MonoMatrixStartPositions(f.positions, e.matrix, f.x, b.line);
    MonoPlaneRowPointers(f.rows, b.outputLines, b.planeStride, b.lineCount, e.inkCount);
    MonoInputRowPointers(f.input, e);
    if constexpr (kBits == 1)
        MonoBuildDotMasks1Bit(shifts, f.masks);
    else
        MonoBuildDotMasks2Bit(shifts, f.masks);
    MonoLayoutZones(e);
    MonoStepPattern(b.stepCode, f.pattern);
    if (const int status = MonoClipZones(e, f.x, f.clipped)) return status;
    f.region = HtLineZone(b.line, e.rowBoundsWork);
    if (f.region < 0) return eng_status::kBadParam;
    // Must come before the leading block, which already reads the level tables for this region.
    if (f.region == kRegionTransition) MonoBlendRowTables<kBits>(b.line, e.levelTables, e.rowBounds, e.rowBoundsWork);
    MonoResetErrorRows(e);

    const int32_t phase = b.bitOffset;
    const int32_t lastPhase = kBits == 1 ? 7 : 4;
    // Phase 0 skips the lead, leaving u and firstStep at 0. Phase 3 dithers a block, merges it,
    // moves x on by one and sets u to 4; firstStep becomes 2, or 0 if pattern[2] is negative.
    if (phase >= 1 && phase <= lastPhase) {
        const LeadStep step = kLeadSteps[phase];
        // Fills the lead words that the merge below takes.
        if ((phase & 1) != 0) LeadingBlock<kBits>(e, f, phase);
        MonoMergeLead<kBits>(f.rows, phase, shifts, b.lineCount, f.lead);
        if ((phase & 1) != 0) ++f.x;
        f.u = step.u;
        f.firstStep = f.pattern[step.stepIndex] >= 0 ? step.stepIndex : 0;
    }
    // Clipped again because an odd phase has moved x since the first call.
    if (const int status = MonoClipZones(e, f.x, f.clipped)) return status;
    if (const int status = MonoSeparate(e, f.firstStep, f.x, f.input)) return status;

    for (const int p : kMonoPlaneOrder) {
        const int slot = kMonoPlaneSlot[p];
        const bool diffused = p >= 4 && p <= 6 && b.method == kMonoMethodDiffusion;
        // Indexed by dot code; code 0 has no mask.
        const uint32_t* masks[4] = {nullptr, f.masks.code[1], f.masks.code[2], f.masks.code[3]};
        const MonoPlaneCall call{&e,  &f.clipped,     f.lead + 2 * p, &e.levelTables[slot], f.region, f.x,
                                 f.u, f.positions[p], e.blockRows[p], f.rows + 2 * p,       masks};
        if (!diffused) {
            if constexpr (kBits == 1)
                MonoDitherPlane1Bit(call);
            else
                MonoDitherPlane2Bit(call);
        } else if constexpr (V.diffusion == Diffusion::kBlank) {
            // This driver has no diffusion kernel, so the plane goes to the blanking routine
            // instead.
            MonoBlankPlane1Bit(call, e.errorRows.rowOdd[p]);
        } else if constexpr (V.diffusion == Diffusion::kOneBit) {
            MonoDiffuse1Bit2x1(&e, &f.clipped, f.lead + 2 * p, &e.levelTables[slot], f.region, f.x, f.u, f.positions[p],
                               e.blockRows[p], f.rows + 2 * p, e.errorRows.rowOdd[p], f.masks.code[1]);
        } else {
            V.twoBit(&e, &f.clipped, f.lead + 2 * p, &e.levelTables[slot], f.region, f.x, f.u, f.positions[p],
                     e.blockRows[p], f.rows + 2 * p, e.errorRows.rowEven[p], e.errorRows.rowOdd[p], f.masks.code[1],
                     f.masks.code[2], f.masks.code[3]);
        }
    }
    return 0;
}

}  // namespace

int MonoDrive1Bit1x1(MonoHalftoneEngine& e) { return Drive<k1Bit1x1>(e); }
int MonoDrive1Bit2x1(MonoHalftoneEngine& e) { return Drive<k1Bit2x1>(e); }
int MonoDrive2Bit1x1(MonoHalftoneEngine& e) { return Drive<k2Bit1x1>(e); }
int MonoDrive2Bit2x1(MonoHalftoneEngine& e) { return Drive<k2Bit2x1>(e); }
int MonoDrive2Bit4x1(MonoHalftoneEngine& e) { return Drive<k2Bit4x1>(e); }
