// A colour-managed page: the host converts the sRGB primaries and a grey
// ramp through the module's colour-adjust hook, as the RIP host does while
// it renders, and prints the page. The CMYK handed to the screening is the
// profile conversion, and the page reaches the printer whole.
#include "e2e/e2e_rig.h"
#include "support/transicc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using refhost::ImageKind;

constexpr int32_t kPatchWidth = 40;
constexpr int32_t kPatchHeight = 80;
constexpr int32_t kRampTop = 100;
constexpr int kRampSteps = 16;

// Red, green, blue, cyan, magenta, yellow.
const std::array<std::array<int, 3>, 6> kPrimaries = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}}};

int RampLevel(int step) { return step * 255 / (kRampSteps - 1); }

// The sRGB colour of a page pixel: primaries in patches along the top, the
// grey ramp in steps below, white elsewhere.
std::array<int, 3> ColourAt(int32_t x, int32_t y, int32_t width)
{
    if (y < kPatchHeight && x < kPatchWidth * 6) return kPrimaries[static_cast<std::size_t>(x / kPatchWidth)];
    if (y >= kRampTop) {
        const int step = static_cast<int>(static_cast<int64_t>(x) * kRampSteps / width);
        const int v = RampLevel(step);
        return {v, v, v};
    }
    return {255, 255, 255};
}

TEST(ColourRoad, ProfileConvertedColoursReachThePrinter)
{
    e2e::LoopbackPrinter printer;
    e2e::HostEnvironment environment(printer.address());
    e2e::WeaveCapture capture;
    refhost::RasterImage converted;
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.JobStart(), 0);
        e2e::PageSpec page;
        page.kind = ImageKind::Cmyk;
        page.resolutionX = 360;
        page.resolutionY = 360;
        page.media = "P101";
        page.width = 72;
        page.height = 54;
        page.settings = "E1,I1";  // the first RGB and CMYK profiles
        page.draw = [&](int32_t width, int32_t height) {
            // Each row one run of inverted RGB samples (colour kind 1),
            // through the hook the Engine's OCA configuration holds.
            Engine& e = host.engine();
            converted.kind = ImageKind::Cmyk;
            converted.width = width;
            converted.height = height;
            converted.samples.assign(converted.RowBytes() * static_cast<std::size_t>(height), 0);
            for (int32_t y = 0; y < height; ++y) {
                uint8_t* row = converted.Row(y);
                for (int32_t x = 0; x < width; ++x) {
                    const auto c = ColourAt(x, y, width);
                    for (int k = 0; k < 3; ++k)
                        row[4 * x + k] = static_cast<uint8_t>(255 - c[static_cast<std::size_t>(k)]);
                }
                OcaRun run{};
                run.pixelCount = width;
                run.layout = 1;
                run.planes[0] = row;
                run.colorKind = 1;
                run.conversionKind = 3;
                run.bitsPerSample = 8;
                run.convertFlag = 255;
                run.signature = e.oca->signature;
                e.oca->adjust(&run, nullptr);
            }
            return converted;
        };
        EXPECT_EQ(host.PrintPage(page), 0);
        EXPECT_EQ(host.JobEnd(), 0);
        EXPECT_EQ(host.End(), 0);
    }

    // What the screening was handed against Little CMS's own conversion of
    // the same colours from sRGB to the media's profile (intent 0).
    ASSERT_GT(converted.width, kPatchWidth * 6);
    std::vector<std::vector<int>> colours;
    std::vector<std::array<int32_t, 2>> where;
    for (int i = 0; i < 6; ++i) {
        const auto& p = kPrimaries[static_cast<std::size_t>(i)];
        colours.push_back({p[0], p[1], p[2]});
        where.push_back({i * kPatchWidth + kPatchWidth / 2, kPatchHeight / 2});
    }
    for (int step = 0; step < kRampSteps; ++step) {
        const int v = RampLevel(step);
        colours.push_back({v, v, v});
        where.push_back({static_cast<int32_t>((2 * step + 1) * converted.width / (2 * kRampSteps)), kRampTop + 20});
    }
    const auto icc = vbtest::SampleDir() / "printer/Color/icc";
    const auto expected =
        vbtest::RunTransicc(icc / "VB_sRGB.icc", icc / "VB_P101_PK.icc", 0, colours, environment.temp().path());
    ASSERT_EQ(expected.size(), colours.size()) << "transicc (liblcms2-utils) gave no answer";
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const uint8_t* px = converted.Row(where[i][1]) + 4 * where[i][0];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(px[k], expected[i][static_cast<std::size_t>(k)], 1)
                << "colour " << colours[i][0] << "," << colours[i][1] << "," << colours[i][2] << " channel " << k;
    }

    const auto& jobs = printer.Finish();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].complete) << jobs[0].error;
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    ASSERT_EQ(capture.pages().size(), 1u);
    const std::string diff = e2e::CompareWithProof(capture.pages()[0], jobs[0].pages[0], 2);
    EXPECT_TRUE(diff.empty()) << diff;
    // The red patch prints magenta and yellow and next to no cyan or black
    // (proof planes: 0 black, 1 cyan, 2 magenta, 3 yellow).
    const auto& planes = jobs[0].pages[0].planes;
    auto inked = [&](int plane) {
        const auto codes = e2e::DotCodes(planes, plane, 0, 0, kPatchWidth, kPatchHeight);
        return codes[1] + codes[2] + codes[3];
    };
    const int64_t area = int64_t{kPatchWidth} * kPatchHeight;
    EXPECT_GT(inked(2), area / 2);
    EXPECT_GT(inked(3), area / 2);
    EXPECT_LT(inked(1), area / 20);
    EXPECT_LT(inked(0), area / 20);
}

}  // namespace
