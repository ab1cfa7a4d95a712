#pragma once
// Tone curves of the monochrome colour engine: the user's midtone,
// contrast, shadow, highlight, black point, density and gamma settings as
// curves over a ramp of 256 positions, and the rebuild of the grey-to-ink
// table that reads each level's amounts at the position the ramp gives.
#include <cstdint>
#include <span>

#include "mono/mono_colour_records.h"

using MonoRamp = std::span<double, kMonoGreyLevels>;

// Entry i = i / 255 (as i times the double 1/255).
void MonoToneRamp(MonoRamp ramp);

// Each answers 1 when it reshaped the ramp, 0 when the setting is neutral
// (or, for shadow and highlight, no entry lies in the curve's range).
int MonoToneMidtone(std::int32_t s, MonoRamp ramp);
int MonoToneContrast(std::int32_t s, MonoRamp ramp);
int MonoToneShadows(std::int32_t s, MonoRamp ramp);
int MonoToneHighlights(std::int32_t s, MonoRamp ramp);
int MonoToneBlackPoint(std::int32_t s, MonoRamp ramp);
int MonoToneDensity(std::int32_t flag, MonoRamp ramp);
int MonoToneGamma(std::int32_t gamma, std::int32_t gammaReference, MonoRamp ramp);

// Per-value curves (x a ramp value, s the setting).
double MonoMidtoneUp(double x, std::int32_t s);
double MonoMidtoneDown(double x, std::int32_t s);
double MonoContrastUp(double x, std::int32_t s);
double MonoContrastDown(double x, std::int32_t s);
double MonoShadowCurveUp(double u, std::int32_t s);
double MonoShadowCurveDown(double u, std::int32_t s);
double MonoHighlightCurveUp(double u, std::int32_t s);
double MonoHighlightCurveDown(double u, std::int32_t s);
double MonoBlackPointCurve(double x, std::int32_t s);

// Rebuilds the levelCount x inkCount table through the ramp (by way of
// workTable, then copied back whole).
void MonoRemapLevels(std::span<const double, kMonoGreyLevels> ramp, MonoInkDescriptor& d);

// The whole tone step of the set-up: ramp, the seven curves, the rebuild
// when one of them changed the ramp, then toning (when the toning point is
// not the origin) and the total-ink limit. Answers their status.
int MonoApplyToneSettings(MonoColorEngine& engine);
