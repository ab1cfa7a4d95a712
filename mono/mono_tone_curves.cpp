/*
 * Turns the user's tone settings into new amounts in the grey-to-ink table. A ramp that starts as
 * the identity passes through seven curves in a fixed order, each working on what the one before
 * left; the table is then rebuilt by reading each level's amounts at the position the ramp gives.
 * Toning and the total-ink limit follow on the rebuilt table. The result replaces the descriptor's
 * table, so a second run would start from amounts already altered.
 */
#include "mono/mono_tone_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_status.h"
#include "mono/mono_toning.h"

namespace {

constexpr double kStep = 0.00392156862745098;           // 1/255
constexpr double kShadowEnd = 0.23529411764705882;      // 60/255
constexpr double kHighlightStart = 0.7529411764705882;  // 192/255
constexpr double kHighlightScale = 4.0476190476190474;  // 255/63
constexpr double kHighlightSpan = 0.24705882352941178;  // 63/255
constexpr double kPi = 3.141592653589793;
constexpr double kGammaFloor = 0.000001;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double Cubic(double a, double b, double c, double d, double x) { return a * x * x * x + b * x * x + c * x + d; }

// The identity blended toward the target p by the weight |s| / 25.
double Blend(double x, double p, std::int32_t s) { return Clamp01(x + (p - x) * s / (s > 0 ? 25.0 : -25.0)); }

}  // namespace

void MonoToneRamp(MonoRamp ramp)
{
    for (int i = 0; i < kMonoGreyLevels; ++i) ramp[static_cast<std::size_t>(i)] = i * kStep;
}

// Two cubics meet near x = 0.502. At s = 25 the value 0.5 goes to about 0.85, at s = 10 to about
// 0.64. At x = 1 the cubic gives 1.0001, which the clamp in Blend cuts back.
double MonoMidtoneUp(double x, std::int32_t s)
{
    const double p = x <= 0.502 ? Cubic(-1.5101, 0.3422, 1.9059, 0.0, x) : Cubic(1.3267, -3.7487, 3.6008, -0.1787, x);
    return Blend(x, p, s);
}

double MonoMidtoneDown(double x, std::int32_t s)
{
    const double p = x <= 0.502 ? Cubic(1.5101, -0.3422, 0.0941, 0.0, x) : Cubic(-1.3267, 3.7487, -1.6008, 0.1787, x);
    return Blend(x, p, s);
}

double MonoContrastUp(double x, std::int32_t s)
{
    double p = 0.0;
    if (x <= 0.5) {
        p = Cubic(2.9941, 0.3343, 0.0833, 0.0, x);
    } else {
        const double d = 1.0 - x;
        p = 0.9167 + 0.0833 * x - 0.3343 * d * d - 2.9941 * d * d * d;
    }
    return Blend(x, p, s);
}

double MonoContrastDown(double x, std::int32_t s)
{
    const double t = x < 0.000001 ? 0.0 : x > 0.999999 ? 1.0 : 0.5 * x + 0.251;
    const double e = x + (t - x) * s / -25.0;
    double r = e;
    // The flat line t would jump from 0 to 0.251 right next to x = 0. Here g runs from 1 at x = 0
    // down to 0 at x = 0.2 and fades that jump out: for x = 0.1 and s = -25, e is 0.301, g is 1/3
    // and r is about 0.268. The branch above 0.8 does the same toward 1.
    if (x > 0.000001 && x < 0.2) {
        const double g = 2.0 * std::asin(1.0 - 5.0 * x) / kPi;
        r = (1.0 - g * g) * e;
    } else if (x > 0.8 && x < 0.999999) {
        const double g = 2.0 * std::asin(5.0 * x - 4.0) / kPi;
        r = g * g + (1.0 - g * g) * e;
    }
    return Clamp01(r);
}

double MonoShadowCurveUp(double u, std::int32_t s) { return Blend(u, Cubic(0.9631, -1.8606, 1.8977, 0.0, u), s); }

double MonoShadowCurveDown(double u, std::int32_t s) { return Blend(u, Cubic(-0.9551, 1.8544, 0.1006, 0.0, u), s); }

double MonoHighlightCurveUp(double u, std::int32_t s)
{
    const double p = u <= 0.6349 ? Cubic(-1.0175, 0.9372, 1.1909, 0.0, u) : Cubic(4.3528, -11.956, 11.02, -2.4163, u);
    return Blend(u, p, s);
}

double MonoHighlightCurveDown(double u, std::int32_t s)
{
    const double p = u <= 0.6349 ? Cubic(0.9806, -0.8906, 0.8059, 0.0, u) : Cubic(-6.2314, 16.601, -12.807, 3.4372, u);
    return Blend(u, p, s);
}

// The divisor is 50, so s = -50 reaches the whole curve and -25 half of it: x = 0 then becomes
// 0.3616, while 1 stays 1.
double MonoBlackPointCurve(double x, std::int32_t s)
{
    const double p = Cubic(-0.0824, 0.3291, 0.0303, 0.7232, x);
    return Clamp01(x + (p - x) * s / -50.0);
}

int MonoToneMidtone(std::int32_t s, MonoRamp ramp)
{
    if (s == 0) return 0;
    for (double& x : ramp) x = s > 0 ? MonoMidtoneUp(x, s) : MonoMidtoneDown(x, s);
    return 1;
}

int MonoToneContrast(std::int32_t s, MonoRamp ramp)
{
    if (s == 0) return 0;
    for (double& x : ramp) x = s > 0 ? MonoContrastUp(x, s) : MonoContrastDown(x, s);
    return 1;
}

int MonoToneShadows(std::int32_t s, MonoRamp ramp)
{
    if (s == 0) return 0;
    // The leading entries below 60/255.
    const auto end = std::find_if(ramp.begin(), ramp.end(), [](double x) { return x >= kShadowEnd; });
    for (auto it = ramp.begin(); it != end; ++it) {
        // 4.25 is 255/60, so u covers 0 to 1 over the shadow part; the curve's result is scaled
        // back and cannot pass kShadowEnd.
        const double u = *it * 4.25;
        *it = (s > 0 ? MonoShadowCurveUp(u, s) : MonoShadowCurveDown(u, s)) * kShadowEnd;
    }
    return end != ramp.begin() ? 1 : 0;
}

int MonoToneHighlights(std::int32_t s, MonoRamp ramp)
{
    if (s == 0) return 0;
    // From the first of entries 0 to 254 above 192/255 up to entry 255.
    const auto last = ramp.begin() + (kMonoGreyLevels - 1);
    const auto begin = std::find_if(ramp.begin(), last, [](double x) { return x > kHighlightStart; });
    if (begin == last) return 0;
    for (auto it = begin; it != ramp.end(); ++it) {
        const double u = (*it - kHighlightStart) * kHighlightScale;
        *it = (s > 0 ? MonoHighlightCurveUp(u, s) : MonoHighlightCurveDown(u, s)) * kHighlightSpan + kHighlightStart;
    }
    return 1;
}

int MonoToneBlackPoint(std::int32_t s, MonoRamp ramp)
{
    // Positive settings are refused at create.
    if (s >= 0) return 0;
    for (double& x : ramp) x = MonoBlackPointCurve(x, s);
    return 1;
}

int MonoToneDensity(std::int32_t flag, MonoRamp ramp)
{
    if (flag != 1) return 0;
    for (double& x : ramp) x *= 0.9608;
    return 1;
}

int MonoToneGamma(std::int32_t gamma, std::int32_t gammaReference, MonoRamp ramp)
{
    if (gamma == gammaReference || gammaReference <= 0) return 0;
    const double power = static_cast<double>(gamma) / gammaReference;
    for (double& x : ramp) {
        if (x > kGammaFloor) x = Clamp01(std::pow(x, power));
    }
    return 1;
}

void MonoRemapLevels(std::span<const double, kMonoGreyLevels> ramp, MonoInkDescriptor& d)
{
    const int inks = std::clamp(d.inkCount, 0, kMonoInks);
    const int levels = std::clamp(d.levelCount, 0, kMonoGreyLevels);
    const std::uint16_t* table = d.greyTable.amounts;
    for (int i = 0; i < levels; ++i) {
        const double v = ramp[static_cast<std::size_t>(i)] * 255.0;
        // A ramp value is within 0..1, so lo and hi lie within 0..256.
        const int lo = std::min(static_cast<int>(v), 255);
        const int hi = std::min(lo + 1, 255);
        for (int j = 0; j < inks; ++j) {
            const int a = table[lo * inks + j];
            const int b = table[hi * inks + j];
            // Truncated interpolation: at v = 100.25 with amounts 400 and 440 the result is 410.
            // It goes to workTable because rows of the old table are still read for later levels.
            const int amount = lo == hi ? a : static_cast<int>((v - lo) * (b - a) / (hi - lo) + a);
            d.workTable[i * inks + j] = static_cast<std::uint16_t>(amount);
        }
    }
    std::memcpy(d.greyTable.amounts, d.workTable, sizeof d.workTable);
}

int MonoApplyToneSettings(MonoColorEngine& e)
{
    MonoInkDescriptor& d = e.descriptor;
    const MonoToneSettings& t = e.tone;
    const MonoRamp ramp(e.ramp);
    MonoToneRamp(ramp);
    int changed = 0;
    // The |= runs every curve even after one has answered 1; a || chain would stop at the first.
    changed |= MonoToneMidtone(t.midtone, ramp);
    changed |= MonoToneContrast(t.contrast, ramp);
    changed |= MonoToneShadows(t.shadow, ramp);
    changed |= MonoToneHighlights(t.highlight, ramp);
    changed |= MonoToneBlackPoint(t.blackPoint, ramp);
    changed |= MonoToneDensity(t.density, ramp);
    changed |= MonoToneGamma(t.gamma, d.gammaReference, ramp);
    if (changed != 0) MonoRemapLevels(ramp, d);

    if (t.toningX != 0 || t.toningY != 0) {
        double weights[3];
        MonoToningWeights(t.toningX, t.toningY, weights);
        if (const int status = MonoApplyToning(weights, d); status != eng_status::kOk) return status;
    }
    // Runs even with neutral settings, and last because toning can raise amounts. It needs inks 1
    // to 5, so a table without one of them fails here.
    return MonoLimitTotalInk(d, MonoTotalInkLimit(d));
}
