#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "mono/mono_tone_curves.h"
#include "mono/mono_toning.h"
#include "mono_fixtures.h"

namespace {

using namespace monotest;

using Ramp = std::array<double, 256>;

Ramp Identity()
{
    Ramp r;
    MonoToneRamp(r);
    return r;
}

// An engine record holding the counting table (L x 16 + column), the
// total-ink limit far above every total.
std::unique_ptr<MonoColorEngine> CountingEngine()
{
    auto e = std::make_unique<MonoColorEngine>();
    MonoInkDescriptor& d = e->descriptor;
    d.inkCount = 8;
    d.levelCount = 256;
    d.gammaReference = 1;
    d.fullScale = 4080;
    d.inkd[12] = 2550;
    for (int j = 0; j < 8; ++j) d.inkIds[j] = kColumnInks[static_cast<std::size_t>(j)];
    for (int l = 0; l < 256; ++l) {
        for (int j = 0; j < 8; ++j) d.greyTable.amounts[l * 8 + j] = static_cast<std::uint16_t>(l * 16 + j);
    }
    e->tone = MonoToneSettings{0, 0, 1, 0, 0, 0, 0, 0, 0};
    return e;
}

TEST(MonoToneCurves, RampStartsAsLevelOver255)
{
    const Ramp r = Identity();
    EXPECT_EQ(r[0], 0.0);
    EXPECT_DOUBLE_EQ(r[51], 0.2);
    EXPECT_NEAR(r[255], 1.0, 1e-15);
}

// Each curve answers 0 and leaves the ramp when its setting is neutral.
TEST(MonoToneCurves, NeutralSettingsChangeNothing)
{
    struct Case {
        const char* what;
        int (*apply)(Ramp&);
    };
    const Case cases[] = {
        {"midtone 0", [](Ramp& r) { return MonoToneMidtone(0, r); }},
        {"contrast 0", [](Ramp& r) { return MonoToneContrast(0, r); }},
        {"shadow 0", [](Ramp& r) { return MonoToneShadows(0, r); }},
        {"highlight 0", [](Ramp& r) { return MonoToneHighlights(0, r); }},
        {"black point 0", [](Ramp& r) { return MonoToneBlackPoint(0, r); }},
        {"density 0", [](Ramp& r) { return MonoToneDensity(0, r); }},
        {"gamma equal to its reference", [](Ramp& r) { return MonoToneGamma(3, 3, r); }},
    };
    for (const Case& c : cases) {
        Ramp r = Identity();
        EXPECT_EQ(c.apply(r), 0) << c.what;
        EXPECT_EQ(r, Identity()) << c.what;
    }
    // The whole step with neutral settings leaves the table exactly as read.
    auto e = CountingEngine();
    std::uint16_t before[2048];
    std::memcpy(before, e->descriptor.greyTable.amounts, sizeof before);
    ASSERT_EQ(MonoApplyToneSettings(*e), 0);
    EXPECT_EQ(std::memcmp(before, e->descriptor.greyTable.amounts, sizeof before), 0);
}

// Values worked by hand from the curves' polynomials.
TEST(MonoToneCurves, StatedValues)
{
    struct Case {
        const char* what;
        double got;
        double want;
    };
    const double x64 = 64 / 255.0;
    const Case cases[] = {
        // -1.5101 x^3 + 0.3422 x^2 + 1.9059 x at 64/255.
        {"midtone +25 at entry 64", MonoMidtoneUp(x64, 25), 0.476025},
        // Weight 10/25 of the way from x to P.
        {"midtone +10 at entry 64", MonoMidtoneUp(x64, 10), x64 + (0.476025 - x64) * 0.4},
        {"contrast +25 at 0.5", MonoContrastUp(0.5, 25), 0.4994875},
        {"contrast -25 keeps 0", MonoContrastDown(0.0, -25), 0.0},
        {"contrast -25 keeps 1", MonoContrastDown(1.0, -25), 1.0},
        // Between 0.2 and 0.8 the down curve is e = x + (0.5x + 0.251 - x).
        {"contrast -25 at 0.5", MonoContrastDown(0.5, -25), 0.501},
        // -0.0824 + 0.3291 + 0.0303 + 0.7232 at 1, then x + (P - x) / 2.
        {"black point -25 at 1", MonoBlackPointCurve(1.0, -25), 1.0},
        {"black point -50 at 0", MonoBlackPointCurve(0.0, -50), 0.7232},
        // P(1) = 1.0002, clamped.
        {"shadow up +25 at u 1", MonoShadowCurveUp(1.0, 25), 1.0},
        // -0.9551 / 8 + 1.8544 / 4 + 0.1006 / 2.
        {"shadow down -25 at u 0.5", MonoShadowCurveDown(0.5, -25), -0.9551 * 0.125 + 1.8544 * 0.25 + 0.1006 * 0.5},
        {"highlight down -25 at u 0.5", MonoHighlightCurveDown(0.5, -25),
         0.9806 * 0.125 - 0.8906 * 0.25 + 0.8059 * 0.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-6) << c.what;
}

TEST(MonoToneCurves, MidtonePlus25MovesLevel64ToPosition121)
{
    auto e = CountingEngine();
    e->tone.midtone = 25;
    ASSERT_EQ(MonoApplyToneSettings(*e), 0);
    EXPECT_NEAR(e->ramp[64] * 255, 121.386, 1e-3);
    // Interpolated at 121.386 between 121 x 16 + j and 122 x 16 + j:
    // 1936 + j + 0.386 x 16, truncated.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(e->descriptor.greyTable.amounts[64 * 8 + j], 1942 + j) << j;
    // The ends stay: P(0) = 0 and P(1) = 1.
    EXPECT_EQ(e->descriptor.greyTable.amounts[0], 0);
}

TEST(MonoToneCurves, GammaTwoOverOneSquares)
{
    Ramp r = Identity();
    r[1] = 0.000001;  // at the floor: stays
    ASSERT_EQ(MonoToneGamma(2, 1, r), 1);
    const Ramp id = Identity();
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 0.000001);
    for (int i = 2; i < 256; ++i)
        EXPECT_DOUBLE_EQ(r[static_cast<std::size_t>(i)],
                         id[static_cast<std::size_t>(i)] * id[static_cast<std::size_t>(i)])
            << i;
}

TEST(MonoToneCurves, ShadowAndHighlightRanges)
{
    // Shadow applies to the entries below 60/255 only.
    Ramp r = Identity();
    ASSERT_EQ(MonoToneShadows(25, r), 1);
    const Ramp id = Identity();
    EXPECT_NE(r[30], id[30]);
    EXPECT_NEAR(r[30], MonoShadowCurveUp(id[30] * 4.25, 25) * (60 / 255.0), 1e-15);
    for (int i = 60; i < 256; ++i) EXPECT_EQ(r[static_cast<std::size_t>(i)], id[static_cast<std::size_t>(i)]) << i;

    // A ramp whose entry 0 is already 0.25 gives shadow nothing to do.
    Ramp high = Identity();
    for (double& x : high) x = std::max(x, 0.25);
    Ramp copy = high;
    EXPECT_EQ(MonoToneShadows(-25, copy), 0);
    EXPECT_EQ(copy, high);

    // Highlight applies from the first entry above 192/255 on.
    Ramp h = Identity();
    ASSERT_EQ(MonoToneHighlights(-20, h), 1);
    for (int i = 0; i <= 192; ++i) EXPECT_EQ(h[static_cast<std::size_t>(i)], id[static_cast<std::size_t>(i)]) << i;
    EXPECT_NE(h[220], id[220]);

    // Only entry 255 above 192/255: nothing changes.
    Ramp low = Identity();
    for (int i = 0; i < 255; ++i) low[static_cast<std::size_t>(i)] = std::min(low[static_cast<std::size_t>(i)], 0.5);
    Ramp lowCopy = low;
    EXPECT_EQ(MonoToneHighlights(25, lowCopy), 0);
    EXPECT_EQ(lowCopy, low);
}

TEST(MonoToneCurves, DensityScalesEveryEntry)
{
    Ramp r = Identity();
    ASSERT_EQ(MonoToneDensity(1, r), 1);
    EXPECT_DOUBLE_EQ(r[255], Identity()[255] * 0.9608);
}

TEST(MonoToneCurves, RemapReadsLevelsAtTheRampPositions)
{
    auto e = CountingEngine();
    Ramp r{};
    r.fill(1.0);  // lo = hi = 255: every level copies level 255
    r[1] = 0.5;   // 127.5: half way between 127 and 128
    r[2] = 0.0;
    MonoRemapLevels(r, e->descriptor);
    const std::uint16_t* t = e->descriptor.greyTable.amounts;
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(t[0 * 8 + j], 255 * 16 + j);
        EXPECT_EQ(t[1 * 8 + j], 127 * 16 + 8 + j);
        EXPECT_EQ(t[2 * 8 + j], j);
        EXPECT_EQ(t[200 * 8 + j], 255 * 16 + j);
    }
}

}  // namespace
