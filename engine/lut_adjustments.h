#pragma once
// Adjustments of the LUT colour engine's grid after the colour LUT is read:
// the hue and saturation adjustment (three-input tables in colour mode 2)
// and the RGB adjustment pass (auxiliary clut grids, the gamma-matrix stage,
// the RGB image adjustment and the matching change of the 1-D curve
// record). Each works by re-evaluating the LUT: the input colour of every
// node is transformed and the node takes the LUT's own output there. The new
// grid is built in a fresh block and replaces the old one only when it is
// complete, so a failure leaves the grid as it was.
#include <cstdint>

#include "engine/engine_params.h"

struct LutColorEngine;
struct ClutRecord;
struct ImageAdjust;

// 0, 257, 258.
int CcAdjustHueSaturation(LutColorEngine& engine);
// 0, 257, 258, 768 (a gamma of 0 or below), or the image adjustment's status.
int CcApplyRgbMatrix(LutColorEngine& engine);
// The curve record after the image adjustment's second curve set: 0, 1024
// (the record cannot follow the adjustment), 257, 258, 515, or the set-up's
// status.
int CcAdjustCurveRecord(LutColorEngine& engine, const ColorParams& params, int32_t layout, ImageAdjust& adjust);

// One-pixel colour steps on c, m, y (0..255 each).
void CcRemapGrey(const uint8_t* greyRemap, int32_t cmy[3]);
void CcReducePrimary(const int32_t primary[3], int32_t cmy[3]);
void CcReduceSecondary(const int32_t secondary[3], int32_t cmy[3]);
void CcShiftHue(const int32_t hue[3], int32_t cmy[3]);

// Replaces R, G, B (bytes 1 to 3 of count four-byte pixels) by the first
// three outputs of the clut record at them.
void CcApplyClut(const ClutRecord& record, uint8_t* pixels, int32_t count);

// The gamma-matrix stage.
struct GammaMatrixTables {
    int32_t forward[256];  // 255 (j / 255)^(lutGamma / 100), rounded
    int32_t inverse[512];  // 511 (i / 511)^(100 / clutGamma), rounded
    int64_t matrix[9];     // matrixA x matrixB >> 14, rows corrected to sum 4096
};
// 768 when either gamma is 0 or below.
int CcBuildGammaTables(int32_t lutGamma, int32_t clutGamma, GammaMatrixTables& tables);
void CcBuildWorkMatrix(const int32_t a[9], const int32_t b[9], int64_t out[9]);
void CcGammaMatrix(const GammaMatrixTables& tables, uint8_t* pixels, int32_t count);
