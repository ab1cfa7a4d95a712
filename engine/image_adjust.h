#pragma once
// The RGB image adjustment: the user's brightness, contrast, saturation,
// per-channel offsets and source gamma (with an optional 3 x 256 tuning
// table) built into per-channel 256-entry curves, and applied to runs of
// RGB pixels: saturation around the smallest channel, the curves, and an
// optional luminance sharpening. The LUT colour engine runs it over the
// input colours of its grid nodes and of its 1-D curve record.
#include <cstdint>

#include "engine/eng_memory.h"
#include "engine/engine_params.h"

struct ImageAdjust {
    int32_t adjustLock;  // must be 0
    int32_t brightness;  // ColorParams words 1-6, each -50..50
    int32_t contrast;
    int32_t saturation;
    int32_t offsetR;
    int32_t offsetG;
    int32_t offsetB;
    int32_t sharpening;       // 0 off, 1..3
    int32_t curves[3][256];   // first set (red, green, blue), from CcImageAdjustCreate
    int32_t curves2[3][256];  // second set, from CcImageAdjustSetup
    int32_t redAt;            // byte positions inside a pixel
    int32_t greenAt;
    int32_t blueAt;
    int32_t bytesPerPixel;
    int32_t layout;  // 1 RGB, 2 BGR, 3 xRGB, 7 RGBx
    EngBlock ownBlock;
};

// Builds the first curve set into a new record. targetGamma is the gamma in
// hundredths that the source gamma (option 1, default 150) is corrected to.
// Answers 0, 257/258 (memory), 513 (adjustment values), 514 (sharpening mode
// or source gamma), 515 (pixel layout) or 768 (a target gamma of 0 or
// below); on failure *out is null and nothing stays allocated. A null
// sharpening pointer means mode 0.
int CcImageAdjustCreate(const ColorParams* params, const int32_t* sharpening, int32_t layout, ImageAdjust** out,
                        int32_t targetGamma);
// Builds the second curve set (one curve for all channels: brightness,
// contrast and gamma, no offsets) into a record the caller holds. Answers 0,
// 515, 1024 (a tuning table is given), 513, 514 or 768 as above.
int CcImageAdjustSetup(const ColorParams* params, const int32_t* sharpening, int32_t layout, ImageAdjust* adjust,
                       int32_t targetGamma);
// Saturation, the first curve set and sharpening over count pixels; source
// and destination may be the same run. 258 for a null record, 257/258/259/
// 260 for the sharpening scratch.
int CcImageAdjustApply(const ImageAdjust* adjust, int32_t count, const uint8_t* source, uint8_t* destination,
                       int32_t reserved1, int32_t reserved2);
// Only the second curve set, each channel through its curve.
int CcImageAdjustApplyCurves(const ImageAdjust* adjust, int32_t count, const uint8_t* source, uint8_t* destination,
                             int32_t reserved1, int32_t reserved2);
// Releases a record made by CcImageAdjustCreate: 0, 259, 260; null answers 0.
int CcImageAdjustDispose(ImageAdjust* adjust);

// The work curve of brightness and contrast alone (the step both builders
// start from, before gamma, offsets and smoothing): 0, or 768 for values
// whose curve has no defined breakpoints.
int CcImageAdjustWorkCurve(int32_t brightness, int32_t contrast, int32_t work[256]);

// The first of the three 256-byte tables of a tuning table (option 256): a
// table that begins "TUNA" holds them at the uint32 offset stored at byte
// 100 when that is above 0, any other from byte 0.
const uint8_t* CcSkipTunaHeader(const uint8_t* tuna);
