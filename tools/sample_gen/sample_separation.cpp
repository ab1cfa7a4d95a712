// RGB to CMYK separation. The grey component n = min(1 - r, 1 - g, 1 - b)
// is printed as black (from 30 % grey on) plus a grey-balanced CMY part
// whose share falls as black takes over; the chromatic rest stays in CMY.
// Every output rises with every ink input, white prints nothing and black
// prints full black over a rich CMY base, within a 300 % ink limit.
#include "tools/sample_gen/sample_separation.h"

#include <algorithm>
#include <cmath>

namespace vbsample {
namespace {

constexpr double kBlackStart = 0.3;
constexpr double kCmyShareLoss = 0.35;  // neutral CMY share given up to black at full black
constexpr double kGreyBalance = 0.88;   // magenta and yellow against cyan for neutral greys
constexpr double kInkLimit = 3.0;
constexpr double kDotGain = 1.1;  // lightens the mid-tones for dot gain

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

SeparatedCmyk SeparateRgb(double r, double g, double b)
{
    const double c0 = 1 - r, m0 = 1 - g, y0 = 1 - b;
    const double n = std::min({c0, m0, y0});
    const double s = Clamp01((n - kBlackStart) / (1 - kBlackStart));
    const double k = std::pow(s, 1.3);
    const double neutral = n * (1 - kCmyShareLoss * s);
    SeparatedCmyk out{neutral + (c0 - n), kGreyBalance * neutral + (m0 - n), kGreyBalance * neutral + (y0 - n), k};
    const double total = out.c + out.m + out.y + out.k;
    if (total > kInkLimit) {
        const double scale = (kInkLimit - out.k) / (out.c + out.m + out.y);
        out.c *= scale;
        out.m *= scale;
        out.y *= scale;
    }
    auto gain = [](double v) { return std::pow(Clamp01(v), kDotGain); };
    return {gain(out.c), gain(out.m), gain(out.y), gain(out.k)};
}

}  // namespace vbsample
