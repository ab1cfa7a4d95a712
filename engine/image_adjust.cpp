// The RGB image adjustment: curve building (brightness, contrast, gamma,
// offsets, smoothing, tuning table) and the pixel passes.
#include "engine/image_adjust.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine_status.h"
#include "engine/gamma_log.h"

namespace {

using namespace eng_status;

constexpr int32_t kDefaultSourceGamma = 150;
// The two 256-entry arrays of 64-bit values that CcImageAdjustCreate keeps here take 2 * 256 * 8 =
// 4096 of the 7168 bytes.
constexpr size_t kWorkAreaBytes = 7 * 1024;

struct PixelLayout {
    int32_t layout, bytes, red, green, blue;
};
// The columns are layout code, bytes a pixel, then the byte positions of red, green and blue. In
// the four-byte layouts the byte not listed is carried from source to destination unchanged.
constexpr PixelLayout kLayouts[] = {{1, 3, 0, 1, 2}, {2, 3, 2, 1, 0}, {3, 4, 1, 2, 3}, {7, 4, 0, 1, 2}};

const PixelLayout* FindLayout(int32_t layout)
{
    for (const PixelLayout& l : kLayouts)
        if (l.layout == layout) return &l;
    return nullptr;
}

void SetLayout(ImageAdjust& a, const PixelLayout& l)
{
    a.layout = l.layout;
    a.bytesPerPixel = l.bytes;
    a.redAt = l.red;
    a.greenAt = l.green;
    a.blueAt = l.blue;
}

// An absent option and a stored 0 both mean the default of 150. The value is copied out bytewise,
// so the option data needs no int32 alignment. The range 100..300 is not checked here; both
// builders do that themselves.
int32_t SourceGamma(const ColorParams& cp)
{
    const void* value = EngFindOption(cp.optionList, eng_option::kSourceGamma);
    if (!value) return kDefaultSourceGamma;
    int32_t g = 0;
    std::memcpy(&g, value, sizeof(g));
    return g == 0 ? kDefaultSourceGamma : g;
}

bool InRange(int32_t v) { return v >= -50 && v <= 50; }

int64_t Clamp255(int64_t v) { return std::clamp<int64_t>(v, 0, 255); }

// Brightness b (-50..50, not 0) over the work curve. Products are taken in
// 64 bits: the cubes of the curve's ends pass 32 bits at the limits.
int Brightness(int64_t b, int64_t* w)
{
    // Darkening: a cubic up to breakpoint t, then a straight line through 256. For b = -50, h =
    // 200, t = 192 and k = 118, so level 100 becomes 18 and level 200 becomes 144. Close to t both
    // pieces give about 128, which keeps the curve free of a jump.
    if (b < 0) {
        const int64_t h = 10000 / (b + 100);
        const int64_t t = (256 * (3 * h - 300)) / (2 * h);
        if (t == 0) return kBadData;
        const int64_t k = (h * 65536) / (3 * t * t);
        for (int64_t j = 0; j < 256; ++j)
            w[j] = j < t ? w[j] * w[j] * w[j] * k / 6553600 : (h * (w[j] - 256) + 25600) / 100;
    } else {
        // Brightening mirrors this: the line comes first and the cubic, measured back from 256,
        // follows. For b = 50, h = 200 and t = 64, so level 50 becomes 100 and level 100 becomes
        // 188. A b of 0 would give h = 100 and t = 256 and end in kBadData, which is why callers
        // skip the call for 0.
        const int64_t h = 10000 / (100 - b);
        const int64_t t = (256 * (300 - h)) / (2 * h);
        if (t == 256) return kBadData;
        const int64_t k = (h * 65536) / (3 * (t - 256) * (t - 256));
        for (int64_t j = 0; j < 256; ++j) {
            const int64_t x = w[j] - 256;
            w[j] = j < t ? h * w[j] / 100 : 256 + x * x * x * k / 6553600;
        }
    }
    // Contrast may run next on these values, so they are brought back to 0..255 first.
    for (int j = 0; j < 256; ++j) w[j] = Clamp255(w[j]);
    return kOk;
}

// Contrast c (-50..50, not 0): the regions go by the index, the formulas by
// the current value.
int Contrast(int64_t c, int64_t* w)
{
    // Lower contrast is a straight line pivoting on 128: at c = -50 level 0 becomes 64 and level
    // 255 becomes 191.
    if (c < 0) {
        for (int j = 0; j < 256; ++j) w[j] = ((c + 100) * (w[j] - 128) + 12800) / 100;
    } else {
        // Higher contrast is an S shape: cubic, line through 128, cubic. For c = 50, h = 200, t1 =
        // 96, t2 = 160 and both factors are 474, so on an unbrightened curve level 64 becomes 18,
        // 128 stays and 200 becomes 244.
        const int64_t h = 10000 / (100 - c);
        const int64_t t1 = (128 * (3 * h - 300)) / (2 * h);
        const int64_t t2 = (128 * (h + 300)) / (2 * h);
        // Either value would make a divisor below zero-sized, so the test must stay ahead of k1
        // and k2.
        if (t1 == 0 || t2 == 256) return kBadData;
        const int64_t k1 = (h * 65536) / (3 * t1 * t1);
        const int64_t k2 = (h * 65536) / (3 * (t2 - 256) * (t2 - 256));
        for (int64_t j = 0; j < 256; ++j) {
            const int64_t v = w[j];
            if (j < t1) {
                w[j] = v * v * v * k1 / 6553600;
            } else if (j < t2) {
                w[j] = (h * (v - 128) + 12800) / 100;
            } else {
                const int64_t x = v - 256;
                w[j] = 256 + x * x * x * k2 / 6553600;
            }
        }
    }
    for (int j = 0; j < 256; ++j) w[j] = Clamp255(w[j]);
    return kOk;
}

// Steps 5 to 8 of both builders: the work curve w and the gamma term g.
int BuildWork(const ColorParams& cp, int32_t sourceGamma, int32_t targetGamma, int64_t* w, int64_t* g)
{
    // The target gamma divides below, so it is refused before any work. Brightness must run before
    // contrast, because contrast transforms the brightened values and swapping the two gives
    // another curve.
    if (targetGamma <= 0) return kBadData;
    for (int j = 0; j < 256; ++j) w[j] = j;
    if (cp.brightness != 0)
        if (int s = Brightness(cp.brightness, w); s != kOk) return s;
    if (cp.contrast != 0)
        if (int s = Contrast(cp.contrast, w); s != kOk) return s;
    // The exponent is in hundredths: source 150 and target 220 give 15000 / 220 = 68.
    const int32_t exponent = static_cast<int32_t>(int64_t{100} * sourceGamma / targetGamma);
    // The gamma term is a difference from the straight line, taken at index j and not at w[j]. The
    // builders add it to the work curve; they do not run one curve through the other. Equal gammas
    // give exactly 0.
    for (int32_t j = 0; j < 256; ++j) g[j] = sourceGamma == targetGamma ? 0 : CcGammaLevel(j, exponent) - j;
    return kOk;
}

// In place, from level 1 to 253 in order (each step sees the new level
// before it); levels 0, 254 and 255 stay.
void Smooth(int32_t* c)
{
    // A straight ramp passes unchanged, since (j - 1 + j + j + 1) / 3 = j. Means of values in
    // 0..255 stay in that range, so the result can still index a 256-entry table.
    for (int j = 1; j <= 253; ++j) c[j] = (c[j - 1] + c[j] + c[j + 1]) / 3;
}

int ReleaseRecord(EngBlock block)
{
    // The unlock comes before the free, and each step has its own status so that the caller can
    // tell which one failed.
    if (EngUnlock(block) != 0) return kUnlockFailed;
    return EngFree(block) != 0 ? kFreeFailed : kOk;
}

// Saturation of one pixel around its smallest channel (s not 0).
void Saturate(int32_t s, int32_t& r, int32_t& g, int32_t& b)
{
    // A grey pixel has no distance from its smallest channel, so there is nothing to scale.
    if (r == g && g == b) return;
    // Scales the distance from the smallest channel to f percent: base 100, value 140 and f = 150
    // give 160. The value is never below the base and f is positive for s in -50..50, so only the
    // upper end needs a limit.
    auto move = [](int32_t base, int32_t v, int32_t f) { return std::min(255, base + (v - base) * f / 100); };
    // Ties go to green before blue, and to red before either. A channel equal to the base has
    // distance 0 and does not move, so the choice in a tie does not disturb it.
    const bool greenSmallest = g < r && b >= g;
    const bool blueSmallest = (g < r && b < g) || (g >= r && b < r);
    if (greenSmallest) {
        r = move(g, r, s + 100);
        b = move(g, b, s + 100);
    } else if (blueSmallest) {
        // With blue smallest just 80 percent of the setting counts: s = 50 gives a factor of 140
        // where the other cases use 150.
        const int32_t f = 100 + (80 * s) / 100;
        r = move(b, r, f);
        g = move(b, g, f);
    } else {
        g = move(r, g, s + 100);
        b = move(r, b, s + 100);
    }
}

int Sharpen(const ImageAdjust& a, int32_t count, const uint8_t* read, uint8_t* destination)
{
    EngScratchBlock scratch;
    // The run has already been through the curves when this is called, so a failed allocation
    // leaves the destination written but not sharpened.
    if (int s = scratch.Allocate(static_cast<size_t>(count)); s != kOk) return s;
    auto* lum = static_cast<uint8_t*>(scratch.data());
    const size_t bpp = static_cast<size_t>(a.bytesPerPixel);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = read + bpp * static_cast<size_t>(i);
        // All luminances are taken before any pixel is written. The read run may be the
        // destination itself, and the differences below must not see neighbours that were already
        // sharpened. The weights add up to 100, so the result fits a byte.
        lum[i] = static_cast<uint8_t>((30 * p[a.redAt] + 59 * p[a.greenAt] + 11 * p[a.blueAt]) / 100);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* from = read + bpp * static_cast<size_t>(i);
        uint8_t* to = destination + bpp * static_cast<size_t>(i);
        int32_t d = 0;
        // Modes 2 and 3 look two pixels to either side, so two pixels at each end are left out in
        // every mode. A run of fewer than five pixels gets no sharpening.
        const bool inner = i >= 2 && i < count - 2;
        // Only a step of more than 20 to a direct neighbour counts as an edge. Luminances 100,
        // 130, 100 give d = 60 in mode 1, and the same d goes to all three channels before
        // clamping.
        if (inner && (std::abs(lum[i] - lum[i - 1]) > 20 || std::abs(lum[i] - lum[i + 1]) > 20)) {
            if (a.sharpening == 1) d = 2 * lum[i] - lum[i - 1] - lum[i + 1];
            if (a.sharpening == 2) d = 2 * lum[i] - lum[i - 2] - lum[i + 2];
            if (a.sharpening == 3) d = 4 * lum[i] - lum[i - 2] - lum[i - 1] - lum[i + 1] - lum[i + 2];
        }
        if (from != to) std::memmove(to, from, bpp);
        if (d != 0)
            for (int32_t at : {a.redAt, a.greenAt, a.blueAt})
                to[at] = static_cast<uint8_t>(std::clamp(to[at] + d, 0, 255));
    }
    return scratch.Release();
}

}  // namespace

// Follows the same order as BuildWork but stops before gamma. The result is copied out after both
// steps succeed, so a failure leaves the caller's array untouched.
int CcImageAdjustWorkCurve(int32_t brightness, int32_t contrast, int32_t work[256])
{
    int64_t w[256];
    for (int j = 0; j < 256; ++j) w[j] = j;
    if (brightness != 0)
        if (int s = Brightness(brightness, w); s != kOk) return s;
    if (contrast != 0)
        if (int s = Contrast(contrast, w); s != kOk) return s;
    for (int j = 0; j < 256; ++j) work[j] = static_cast<int32_t>(w[j]);
    return kOk;
}

const uint8_t* CcSkipTunaHeader(const uint8_t* tuna)
{
    if (std::memcmp(tuna, "TUNA", 4) == 0) {
        const uint32_t offset = EngReadLE32(tuna + 100);
        if (offset > 0) return tuna + offset;
    }
    return tuna;
}

int CcImageAdjustCreate(const ColorParams* cp, const int32_t* sharpening, int32_t layout, ImageAdjust** out,
                        int32_t targetGamma)
{
    if (!out) return kBadParam;
    *out = nullptr;
    if (!cp) return kBadParam;
    EngScratchBlock work;
    if (int s = work.Allocate(kWorkAreaBytes); s != kOk) return s;
    EngBlock block = nullptr;
    ImageAdjust* a = nullptr;
    if (int s = EngAllocRecord(block, a, 0); s != kOk) return s;
    // From here on every failure must leave through this helper, which frees the record and keeps
    // the first status; the status of the release itself is dropped.
    auto fail = [&](int status) {
        (void)ReleaseRecord(block);
        return status;
    };
    const PixelLayout* l = FindLayout(layout);
    if (!l) return fail(kBadThirdArg);
    const int32_t source = SourceGamma(*cp);
    const auto* tuna = static_cast<const uint8_t*>(EngFindOption(cp->optionList, eng_option::kTunaTable));
    const int32_t mode = sharpening ? *sharpening : 0;
    if (mode < 0 || mode > 3 || source < 100 || source > 300) return fail(kBadSecondArg);
    const int32_t values[6] = {cp->brightness, cp->contrast, cp->saturation, cp->offsetR, cp->offsetG, cp->offsetB};
    if (cp->adjustLock != 0 || !std::all_of(values, values + 6, InRange)) return fail(kBadFirstArg);
    // The work curve and the gamma term live in the work area.
    auto* w = static_cast<int64_t*>(work.data());
    int64_t* g = w + 256;
    if (int s = BuildWork(*cp, source, targetGamma, w, g); s != kOk) return fail(s);
    const int32_t offsets[3] = {cp->offsetR, cp->offsetG, cp->offsetB};
    for (int c = 0; c < 3; ++c) {
        // The sum is clamped before smoothing: work value 100, offset 10 and gamma term 20 give
        // 130, while a sum of 270 enters the smoothing as 255.
        for (int j = 0; j < 256; ++j) a->curves[c][j] = static_cast<int32_t>(Clamp255(w[j] + offsets[c] + g[j]));
        Smooth(a->curves[c]);
    }
    // The tuning table comes last because it is indexed by the smoothed level, and its output is
    // not smoothed again.
    if (tuna) {
        const uint8_t* tables = CcSkipTunaHeader(tuna);
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 256; ++j) a->curves[c][j] = tables[256 * c + a->curves[c][j]];
    }
    // Until CcImageAdjustSetup fills it, the second set sends every level to 0.
    std::memset(a->curves2, 0, sizeof(a->curves2));
    a->adjustLock = cp->adjustLock;
    a->brightness = cp->brightness;
    a->contrast = cp->contrast;
    a->saturation = cp->saturation;
    a->offsetR = cp->offsetR;
    a->offsetG = cp->offsetG;
    a->offsetB = cp->offsetB;
    a->sharpening = mode;
    SetLayout(*a, *l);
    a->ownBlock = block;
    if (int s = work.Release(); s != kOk) return fail(s);
    *out = a;
    return kOk;
}

int CcImageAdjustSetup(const ColorParams* cp, const int32_t* sharpening, int32_t layout, ImageAdjust* a,
                       int32_t targetGamma)
{
    // Everything is checked and the curve is finished in local arrays before the record is
    // touched, so a failed call leaves the record as it was.
    if (!cp || !a) return kBadParam;
    const PixelLayout* l = FindLayout(layout);
    if (!l) return kBadThirdArg;
    if (EngFindOption(cp->optionList, eng_option::kTunaTable)) return kUnexpectedOption;
    if (cp->adjustLock != 0 || !InRange(cp->brightness) || !InRange(cp->contrast)) return kBadFirstArg;
    const int32_t source = SourceGamma(*cp);
    if (source < 100 || source > 300) return kBadSecondArg;
    int64_t w[256];
    int64_t g[256];
    if (int s = BuildWork(*cp, source, targetGamma, w, g); s != kOk) return s;
    int32_t curve[256];
    for (int j = 0; j < 256; ++j) curve[j] = static_cast<int32_t>(Clamp255(w[j] + g[j]));
    Smooth(curve);
    for (auto& c : a->curves2) std::memcpy(c, curve, sizeof(curve));
    a->adjustLock = cp->adjustLock;
    a->saturation = cp->saturation;
    a->sharpening = sharpening ? *sharpening : 0;
    // Byte positions, saturation and sharpening are shared with the first curve set. A call here
    // with other values therefore also changes what a later CcImageAdjustApply does with the same
    // record.
    SetLayout(*a, *l);
    return kOk;
}

int CcImageAdjustApply(const ImageAdjust* a, int32_t count, const uint8_t* source, uint8_t* destination, int32_t,
                       int32_t)
{
    if (!a) return kLockFailed;
    if (count <= 0) return kOk;
    const size_t bpp = static_cast<size_t>(a->bytesPerPixel);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* from = source + bpp * static_cast<size_t>(i);
        uint8_t* to = destination + bpp * static_cast<size_t>(i);
        // The channels are read out before the copy and the writes, which lets source and
        // destination be the same run. Saturation comes before the curves and leaves the values in
        // 0..255, as the curve index needs.
        int32_t r = from[a->redAt], g = from[a->greenAt], b = from[a->blueAt];
        if (a->saturation != 0) Saturate(a->saturation, r, g, b);
        if (from != to) std::memmove(to, from, bpp);
        to[a->redAt] = static_cast<uint8_t>(a->curves[0][r]);
        to[a->greenAt] = static_cast<uint8_t>(a->curves[1][g]);
        to[a->blueAt] = static_cast<uint8_t>(a->curves[2][b]);
    }
    if (a->sharpening == 0) return kOk;
    const bool adjusted = a->brightness || a->contrast || a->saturation || a->offsetR || a->offsetG || a->offsetB;
    return Sharpen(*a, count, adjusted ? destination : source, destination);
}

int CcImageAdjustApplyCurves(const ImageAdjust* a, int32_t count, const uint8_t* source, uint8_t* destination, int32_t,
                             int32_t)
{
    if (!a) return kLockFailed;
    const size_t bpp = static_cast<size_t>(a->bytesPerPixel);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* from = source + bpp * static_cast<size_t>(i);
        uint8_t* to = destination + bpp * static_cast<size_t>(i);
        if (from != to) std::memmove(to, from, bpp);
        // In place, each write replaces just the byte that its own lookup read, so the next
        // channel still finds its input level.
        to[a->redAt] = static_cast<uint8_t>(a->curves2[0][from[a->redAt]]);
        to[a->greenAt] = static_cast<uint8_t>(a->curves2[1][from[a->greenAt]]);
        to[a->blueAt] = static_cast<uint8_t>(a->curves2[2][from[a->blueAt]]);
    }
    return kOk;
}

int CcImageAdjustDispose(ImageAdjust* a)
{
    if (!a) return kOk;
    // The block handle lies inside the record it belongs to; it is passed by value, so it outlasts
    // the record during the release.
    return ReleaseRecord(a->ownBlock);
}
