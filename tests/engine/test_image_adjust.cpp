/*
 * Checks the image adjustment stage by comparing its curves, pixels and status codes with fixed
 * numbers. A test fills a zeroed ColorParams, creates an ImageAdjust from it with a pixel layout
 * and a target gamma, then reads the curves directly or runs a few pixels through the apply calls.
 * Two helpers carry the shared plumbing: one keeps the option list valid, the other disposes the
 * object when the scope ends. The tests share no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/engine_status.h"
#include "engine/image_adjust.h"

namespace {

using namespace eng_status;

constexpr int32_t kXrgb = 3;

// The list points into the vector's storage, which push_back may move, so Add rebuilds it after
// each pair. A copied Options would still point at the pairs of its source. Values are held by
// address and must outlive the call that reads them.
struct Options {
    std::vector<OptionPair> pairs;
    OptionList list{};
    void Add(int32_t key, const void* value)
    {
        pairs.push_back({key, value});
        list = {static_cast<int32_t>(pairs.size()), pairs.data()};
    }
};

// Disposes on leaving the scope, also when an ASSERT ends the test early. With a null pointer the
// destructor still expects 0, which RefusedSettings checks on its own.
struct Adjust {
    ImageAdjust* a = nullptr;
    ~Adjust() { EXPECT_EQ(CcImageAdjustDispose(a), 0); }
};

TEST(ImageAdjust, WorkCurvesOfTheStatedLimits)
{
    // Contrast -50 halves the distance from 128: level 0 gives 128 - 64 = 64 and level 255 gives
    // 128 + 63 = 191.
    const struct {
        int32_t brightness, contrast;
        std::vector<std::array<int32_t, 2>> levels;  // {level, work value}
    } cases[] = {
        {-50, 0, {{64, 4}, {128, 37}, {192, 128}, {254, 252}, {255, 254}}},
        {50, 0, {{64, 129}, {128, 219}, {192, 252}, {254, 255}}},
        {0, -50, {{0, 64}, {128, 128}, {255, 191}}},
        {0, 50, {{32, 2}, {128, 128}, {224, 254}}},
        // Both at +50: after the brightness level 90 holds 174, whose cube
        // times 474 passes 32 bits; the contrast curve gives 381, clamped.
        {50, 50, {{90, 255}, {0, 0}}},
    };
    for (const auto& c : cases) {
        int32_t w[256];
        ASSERT_EQ(CcImageAdjustWorkCurve(c.brightness, c.contrast, w), 0);
        for (const auto& [level, value] : c.levels)
            EXPECT_EQ(w[level], value) << "brightness " << c.brightness << " contrast " << c.contrast << " level "
                                       << level;
    }
}

TEST(ImageAdjust, NeutralSettingsGiveIdentityCurves)
{
    static const int32_t zero = 0, gamma150 = 150, gamma200 = 200;
    // Three ways to be neutral: no source gamma at all, a value of 0, and 150, which equals the
    // target gamma passed to create. The first round still attaches a list, with a count of 0.
    for (const int32_t* option : {static_cast<const int32_t*>(nullptr), &zero, &gamma150}) {
        Options o;
        if (option) o.Add(eng_option::kSourceGamma, option);
        ColorParams cp{};
        cp.optionList = &o.list;
        Adjust adj;
        ASSERT_EQ(CcImageAdjustCreate(&cp, nullptr, kXrgb, &adj.a, 150), 0);
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 256; ++j) ASSERT_EQ(adj.a->curves[c][j], j) << c << " " << j;
    }
    // A source gamma other than the target's bends the curve: 200 over 100
    // squares the levels (128 -> 64 before smoothing).
    Options o;
    o.Add(eng_option::kSourceGamma, &gamma200);
    ColorParams cp{};
    cp.optionList = &o.list;
    Adjust adj;
    ASSERT_EQ(CcImageAdjustCreate(&cp, nullptr, kXrgb, &adj.a, 100), 0);
    // 255 x (128 / 255)^2 is 64.25; the tolerance of 1 leaves room for rounding and for the
    // smoothing with neighbouring levels.
    EXPECT_NEAR(adj.a->curves[0][128], 64, 1);
    EXPECT_EQ(adj.a->curves[0][255], 255);
}

TEST(ImageAdjust, SaturationAroundTheSmallestChannel)
{
    ColorParams cp{};
    cp.saturation = 50;
    Adjust adj;
    ASSERT_EQ(CcImageAdjustCreate(&cp, nullptr, 1, &adj.a, 150), 0);
    // The two larger channels move away from the smallest by a share of their distance to it. For
    // {100, 150, 200} that is 150 + 50 / 2 = 175 and 200 + 100 / 2 = 250; with blue smallest the
    // share is 40 %, so 200 + 100 x 0.4 = 240.
    const struct {
        std::array<uint8_t, 3> in, out;
    } cases[] = {
        {{100, 150, 200}, {100, 175, 250}},  // red smallest: 50 % further
        {{150, 100, 200}, {175, 100, 250}},  // green smallest
        {{200, 150, 100}, {240, 170, 100}},  // blue smallest: 40 % further
        {{100, 200, 250}, {100, 250, 255}},  // above 255 stops at 255
        {{90, 90, 90}, {90, 90, 90}},        // grey never changes
    };
    for (const auto& c : cases) {
        uint8_t px[3] = {c.in[0], c.in[1], c.in[2]};
        ASSERT_EQ(CcImageAdjustApply(adj.a, 1, px, px, 0, 0), 0);
        EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), c.out)
            << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]);
    }
}

TEST(ImageAdjust, LayoutsPlaceTheChannels)
{
    ColorParams cp{};
    cp.offsetR = 10;  // only red moves
    // Each entry is layout, bytes per pixel and index of the red byte. Layout 3, for instance, has
    // four bytes with red at 1, so bytes 0, 2 and 3 must stay at 100.
    for (const auto& [layout, bytes, red] : {std::array<int, 3>{1, 3, 0}, {2, 3, 2}, {3, 4, 1}, {7, 4, 0}}) {
        Adjust adj;
        ASSERT_EQ(CcImageAdjustCreate(&cp, nullptr, layout, &adj.a, 150), 0);
        EXPECT_EQ(adj.a->bytesPerPixel, bytes);
        std::vector<uint8_t> px(static_cast<size_t>(bytes), 100);
        ASSERT_EQ(CcImageAdjustApply(adj.a, 1, px.data(), px.data(), 0, 0), 0);
        for (int b = 0; b < bytes; ++b) {
            EXPECT_EQ(px[static_cast<size_t>(b)], b == red ? 110 : 100) << layout << " byte " << b;
        }
    }
}

ColorParams Settings(int32_t lock, int32_t brightness, int32_t offsetB)
{
    ColorParams cp{};
    cp.adjustLock = lock;
    cp.brightness = brightness;
    cp.offsetB = offsetB;
    return cp;
}

TEST(ImageAdjust, RefusedSettings)
{
    static const int32_t low = 99, high = 301;
    const int32_t mode4 = 4, mode3 = 3;
    // The status names the argument at fault. In the case "both" the lock and the sharpening mode
    // are wrong together and the second argument's status is expected, so the order of the checks
    // matters.
    const struct {
        const char* what;
        ColorParams cp;
        const int32_t* sharpening;
        const int32_t* gamma;
        int32_t layout, target, status;
    } cases[] = {
        {"lock", Settings(1, 0, 0), nullptr, nullptr, kXrgb, 150, kBadFirstArg},
        {"brightness 51", Settings(0, 51, 0), nullptr, nullptr, kXrgb, 150, kBadFirstArg},
        {"offset -51", Settings(0, 0, -51), nullptr, nullptr, kXrgb, 150, kBadFirstArg},
        {"sharpening 4", Settings(0, 0, 0), &mode4, nullptr, kXrgb, 150, kBadSecondArg},
        {"both", Settings(1, 0, 0), &mode4, nullptr, kXrgb, 150, kBadSecondArg},
        {"source gamma 99", Settings(0, 0, 0), &mode3, &low, kXrgb, 150, kBadSecondArg},
        {"source gamma 301", Settings(0, 0, 0), nullptr, &high, kXrgb, 150, kBadSecondArg},
        {"layout 4", Settings(0, 0, 0), nullptr, nullptr, 4, 150, kBadThirdArg},
        {"target gamma 0", Settings(0, 0, 0), nullptr, nullptr, kXrgb, 0, kBadData},
    };
    for (const auto& c : cases) {
        Options o;
        if (c.gamma) o.Add(eng_option::kSourceGamma, c.gamma);
        ColorParams cp = c.cp;
        cp.optionList = &o.list;
        ImageAdjust* a = reinterpret_cast<ImageAdjust*>(&o);  // must come back null
        EXPECT_EQ(CcImageAdjustCreate(&cp, c.sharpening, c.layout, &a, c.target), c.status) << c.what;
        EXPECT_EQ(a, nullptr) << c.what;
    }
    EXPECT_EQ(CcImageAdjustApply(nullptr, 1, nullptr, nullptr, 0, 0), kLockFailed);
    EXPECT_EQ(CcImageAdjustApplyCurves(nullptr, 1, nullptr, nullptr, 0, 0), kLockFailed);
    EXPECT_EQ(CcImageAdjustDispose(nullptr), 0);
}

TEST(ImageAdjust, TuningTableComposesAfterTheCurves)
{
    // Inverting tables, once plain and once behind a "TUNA" header; a
    // header whose offset is 0 is read from byte 0.
    std::vector<uint8_t> plain(768), headed(200 + 768, 0), zeroOffset(768);
    for (int i = 0; i < 768; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i % 256);
    std::memcpy(headed.data(), "TUNA", 4);
    // The offset occupies bytes 100 to 103, low byte first; the upper three are already 0, so this
    // one byte says 200.
    headed[100] = 200;
    std::copy(plain.begin(), plain.end(), headed.begin() + 200);
    zeroOffset = plain;
    std::memcpy(zeroOffset.data(), "TUNA", 4);
    std::fill(zeroOffset.begin() + 100, zeroOffset.begin() + 104, uint8_t{0});
    EXPECT_EQ(CcSkipTunaHeader(headed.data()), headed.data() + 200);
    EXPECT_EQ(CcSkipTunaHeader(zeroOffset.data()), zeroOffset.data());
    EXPECT_EQ(CcSkipTunaHeader(plain.data()), plain.data());
    for (const auto* table : {&plain, &headed}) {
        Options o;
        o.Add(eng_option::kTunaTable, table->data());
        ColorParams cp{};
        cp.optionList = &o.list;
        Adjust adj;
        ASSERT_EQ(CcImageAdjustCreate(&cp, nullptr, kXrgb, &adj.a, 150), 0);
        // The curve itself is neutral, so level 10 reaches the table unchanged and comes out as
        // 255 - 10 = 245.
        EXPECT_EQ(adj.a->curves[1][10], 245);
        // Setup is expected to refuse the table option that create has just accepted with the same
        // settings.
        ImageAdjust second{};
        EXPECT_EQ(CcImageAdjustSetup(&cp, nullptr, kXrgb, &second, 150), kUnexpectedOption);
    }
}

TEST(ImageAdjust, SecondCurveSetIgnoresOffsets)
{
    ColorParams cp{};
    // Were the red offset to leak in, curve 0 would differ from the plain work curve that the
    // three channels are compared with.
    cp.offsetR = 20;
    cp.brightness = 50;
    ImageAdjust a{};
    ASSERT_EQ(CcImageAdjustSetup(&cp, nullptr, kXrgb, &a, 150), 0);
    int32_t w[256];
    ASSERT_EQ(CcImageAdjustWorkCurve(50, 0, w), 0);
    // One curve for all channels: the work curve, smoothed from level 1 on.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.curves2[c][0], w[0]);
        EXPECT_EQ(a.curves2[c][255], w[255]);
        EXPECT_EQ(a.curves2[c][1], (w[0] + w[1] + w[2]) / 3);
    }
    uint8_t px[4] = {7, 64, 64, 64};
    ASSERT_EQ(CcImageAdjustApplyCurves(&a, 1, px, px, 0, 0), 0);
    EXPECT_EQ(px[0], 7);
    EXPECT_EQ(px[1], a.curves2[0][64]);
    EXPECT_EQ(px[1], px[3]);
}

TEST(ImageAdjust, SharpeningKeepsTheRunEnds)
{
    // Six grey pixels with a step of 100 in the middle; mode 1 adds
    // 2 L[i] - L[i-1] - L[i+1] at the edge pixels 2 and 3.
    const int32_t mode = 1;
    ColorParams cp{};
    Adjust adj;
    ASSERT_EQ(CcImageAdjustCreate(&cp, &mode, 1, &adj.a, 150), 0);
    const uint8_t levels[6] = {50, 50, 50, 150, 150, 150};
    // The destination starts at 0, so an end pixel that was skipped instead of copied would show.
    std::vector<uint8_t> src(18), dst(18, 0);
    for (size_t i = 0; i < 18; ++i) src[i] = levels[i / 3];
    ASSERT_EQ(CcImageAdjustApply(adj.a, 6, src.data(), dst.data(), 0, 0), 0);
    // Pixel 2 gets 50 + (100 - 50 - 150) = -50, held at 0; pixel 3 gets 150 + (300 - 50 - 150) =
    // 250.
    const uint8_t expected[6] = {50, 50, 0, 250, 150, 150};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[3 * static_cast<size_t>(i)], expected[i]) << i;
}

}  // namespace
