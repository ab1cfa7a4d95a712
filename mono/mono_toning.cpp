/*
 * Scales ink amounts in the descriptor's table, for a toning point and to hold the total ink to a
 * limit. The point becomes three weights; each is looked up on a six-point curve from the toning
 * block, and the result becomes a factor for one or two of the inks 1 to 5. The limiter shrinks
 * those same inks pass by pass until the heaviest level fits or nothing changes. Both steps find
 * their columns by ink id and fail with kBadData when one of these inks is missing.
 */
#include "mono/mono_toning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_status.h"

namespace {

using eng_status::kBadData;
using eng_status::kBadParam;
using eng_status::kOk;

constexpr int kBreakpoints = 6;
constexpr double kInvFullScale = 0.00392156862745098;  // 1/255
constexpr double kPairShare = 0.42857142857142855;     // 3/7
constexpr double kSingleShare = 0.14285714285714285;   // 1/7

// A product stored back as a 16-bit amount: truncated, and saturated at
// 65535 instead of wrapping.
std::uint16_t ScaledAmount(std::uint16_t amount, double factor)
{
    const double v = std::trunc(amount * factor);
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

// The columns of inks 1 to 5, or false when one is missing.
bool FindToningColumns(const MonoInkDescriptor& d, int (&col)[6])
{
    for (int id = 1; id <= 5; ++id) {
        col[id] = MonoFindInkSlot(d.inkIds, id);
        if (col[id] < 0 || col[id] >= d.inkCount) return false;
    }
    return true;
}

int MonoCheckToningRange(const double w[3], const std::int32_t (&ranges)[3][2])
{
    for (int r = 0; r < 3; ++r) {
        if (w[r] < ranges[r][0] || w[r] > ranges[r][1]) return kBadParam;
    }
    return kOk;
}

// Six breakpoints (x, y) of a toning curve, sorted by x with a bubble sort
// from the end of the list toward its start; equal x keep their order.
void MonoSortBreakpoints(const std::int32_t (&l)[4], const std::int32_t (&v)[6], const std::int32_t (&range)[2],
                         std::int32_t xs[kBreakpoints], std::int32_t ys[kBreakpoints])
{
    // Limits 0 to 3 go with curve values 2 to 5, the low range end with value 1 and the high end
    // with value 0. The range ends keep a checked weight inside the list.
    const std::int32_t px[kBreakpoints] = {l[2], l[0], l[3], l[1], range[0], range[1]};
    const std::int32_t py[kBreakpoints] = {v[4], v[2], v[5], v[3], v[1], v[0]};
    std::copy(px, px + kBreakpoints, xs);
    std::copy(py, py + kBreakpoints, ys);
    for (int pass = 0; pass < kBreakpoints - 1; ++pass) {
        for (int k = kBreakpoints - 2; k >= pass; --k) {
            if (xs[k] > xs[k + 1]) {
                std::swap(xs[k], xs[k + 1]);
                std::swap(ys[k], ys[k + 1]);
            }
        }
    }
}

// The smallest k with xs[k + 1] >= w (the last segment when none is).
int MonoFindSegment(const std::int32_t xs[kBreakpoints], double w)
{
    for (int k = 0; k < kBreakpoints - 1; ++k) {
        if (xs[k + 1] >= w) return k;
    }
    return kBreakpoints - 2;
}

// The curve value at w, or false for a segment of zero width.
bool MonoLerpSegment(const std::int32_t* xs, const std::int32_t* ys, double w, double& out)
{
    // Guards the division below. In MonoApplyToning this can happen only in the first segment,
    // when a limit equals the low range end and the weight is that end too.
    if (xs[1] == xs[0]) return false;
    out = (w - xs[0]) * (ys[1] - ys[0]) / (xs[1] - xs[0]) + ys[0];
    return true;
}

// A curve value of 20 becomes 1.2 for type 1 and 1.02 for type 2; with type 1, values below -100
// are refused, as the factor would be negative. Other types fail, also type 0, which the block
// reader lets through.
int MonoScaleToningWeights(double (&f)[3], std::int32_t weightType)
{
    const double unit = weightType == 1 ? 0.01 : weightType == 2 ? 0.001 : 0.0;
    if (unit == 0.0) return kBadData;
    for (double& v : f) {
        v = 1.0 + v * unit;
        if (v < 0.0) return kBadData;
    }
    return kOk;
}

}  // namespace

int MonoFindInkSlot(std::span<const std::int32_t, kMonoInks> inkIds, std::int32_t id)
{
    for (int j = 0; j < kMonoInks; ++j) {
        if (inkIds[static_cast<std::size_t>(j)] == id) return j;
    }
    return -1;
}

// The origin gives three zeros. For (0, 30) the first two weights are 120 / 2 - 75 = -15 and the
// third is 105 - 75 = 30. The clamp keeps far points within the only range the block reader
// accepts.
void MonoToningWeights(std::int32_t toningX, std::int32_t toningY, double out[3])
{
    const double r = std::sqrt(3.0);
    const double x = toningX;
    const double y = toningY;
    out[0] = std::fabs(r * x + y - 150.0) / 2.0 - 75.0;
    out[1] = std::fabs(r * x - y + 150.0) / 2.0 - 75.0;
    out[2] = std::fabs(y + 75.0) - 75.0;
    for (int k = 0; k < 3; ++k) out[k] = std::clamp(out[k], -75.0, 75.0);
}

int MonoApplyToning(const double weights[3], MonoInkDescriptor& d)
{
    const MonoToningBlock& t = d.toning;
    if (const int status = MonoCheckToningRange(weights, t.ranges); status != kOk) return status;
    // Weight 1 follows the curve of ink 4, weight 2 that of ink 5, weight 3
    // that of ink 3.
    constexpr std::int32_t kCurveInk[3] = {4, 5, 3};
    double f[3];
    for (int k = 0; k < 3; ++k) {
        std::int32_t xs[kBreakpoints];
        std::int32_t ys[kBreakpoints];
        const std::int32_t ink = kCurveInk[k];
        MonoSortBreakpoints(t.limits[ink], t.curves[ink], t.ranges[k], xs, ys);
        const int s = MonoFindSegment(xs, weights[k]);
        if (!MonoLerpSegment(xs + s, ys + s, weights[k], f[k])) return kBadData;
    }
    // Factors and columns are settled before the table is touched, so a failure leaves the amounts
    // as they were.
    if (const int status = MonoScaleToningWeights(f, t.weightType); status != kOk) return status;

    int col[6];
    if (!FindToningColumns(d, col)) return kBadData;
    // MonoScaleInkPairs: inks 1 and 4 by f1, 2 and 5 by f2, 3 by f3.
    const int inks = d.inkCount;
    const int levels = std::clamp(d.levelCount, 0, kMonoGreyLevels);
    const double factorOf[6] = {1.0, f[0], f[1], f[2], f[0], f[1]};
    for (int level = 0; level < levels; ++level) {
        std::uint16_t* row = d.greyTable.amounts + level * inks;
        for (int id = 1; id <= 5; ++id) row[col[id]] = ScaledAmount(row[col[id]], factorOf[id]);
    }
    return kOk;
}

std::int32_t MonoTotalInkLimit(const MonoInkDescriptor& d)
{
    // For a full scale of 4095 and an inkd[12] of 100: 409500 / 255 = 1605.88, truncated to 1605.
    return static_cast<std::int32_t>(std::trunc(d.fullScale * static_cast<double>(d.inkd[12]) * kInvFullScale));
}

int MonoLimitTotalInk(MonoInkDescriptor& d, std::int32_t limit)
{
    int col[6];
    if (!FindToningColumns(d, col)) return kBadData;
    const int inks = d.inkCount;
    const int levels = std::clamp(d.levelCount, 0, kMonoGreyLevels);
    std::uint16_t* grey = d.greyTable.amounts;
    std::uint16_t* work = d.workTable;
    // Factors lie within 0 to 1 and products are truncated, so amounts only fall and the loop must
    // end. It can end above the limit when the remaining total comes from inks outside 1 to 5.
    while (true) {
        std::memcpy(work, grey, sizeof d.workTable);
        int heaviest = 0;
        std::int64_t total = -1;
        for (int level = 0; level < levels; ++level) {
            std::int64_t sum = 0;
            for (int j = 0; j < inks; ++j) sum += grey[level * inks + j];
            if (sum > total) {
                total = sum;
                heaviest = level;
            }
        }
        if (total > limit) {
            const double e = static_cast<double>(total - limit);
            const std::uint16_t* row = grey + heaviest * inks;
            // A zero amount gives the factor 0, as a negative one does.
            auto factor = [e](std::uint16_t amount, double share) {
                return amount == 0 ? 0.0 : std::max(0.0, 1.0 - (e * share) / amount);
            };
            // With 700 too much, inks 4 and 5 are to lose 300 each and ink 3 100: an amount of
            // 1000 in ink 4 gives the factor 0.7. Inks 1 and 2 share the factors of 4 and 5, so
            // the level can drop by more than the excess.
            const double f4 = factor(row[col[4]], kPairShare);
            const double f5 = factor(row[col[5]], kPairShare);
            const double f3 = factor(row[col[3]], kSingleShare);
            const double factorOf[6] = {1.0, f4, f5, f3, f4, f5};
            for (int level = 0; level < levels; ++level) {
                for (int id = 1; id <= 5; ++id) {
                    const int at = level * inks + col[id];
                    work[at] = ScaledAmount(grey[at], factorOf[id]);
                }
            }
        }
        if (std::memcmp(work, grey, sizeof d.workTable) == 0) return kOk;
        std::memcpy(grey, work, sizeof d.workTable);
    }
}
