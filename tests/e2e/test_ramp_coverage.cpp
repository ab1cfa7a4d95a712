// Ramps of one ink through the whole road: along the input in steps of
// 1/255 the ink on the paper (dots weighted by their size) rises smoothly,
// with no step larger than three times its mean step, on media of every
// resolution ratio the kernels screen.
#include "e2e/e2e_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

constexpr int32_t kPatch = 64;  // host pixels a side of one step of the ramp
constexpr int32_t kInset = 12;  // left out at each side of a step
constexpr int32_t kPerRow = 16;

// The page: 256 patches, level v at row v / 16, column v % 16, of the ink
// channel `ink` (0 cyan ... 3 black).
refhost::RasterImage Ramp(int ink, int32_t w, int32_t h)
{
    refhost::RasterImage image;
    image.kind = refhost::ImageKind::Cmyk;
    image.width = w;
    image.height = h;
    image.samples.assign(image.RowBytes() * static_cast<std::size_t>(h), 0);
    for (int32_t y = 0; y < std::min(h, kPatch * kPerRow); ++y)
        for (int32_t x = 0; x < std::min(w, kPatch * kPerRow); ++x)
            image.Row(y)[4 * x + ink] = static_cast<uint8_t>((y / kPatch) * kPerRow + x / kPatch);
    return image;
}

// Ink of every step, 0 (bare paper) to 1 (a large dot at every position).
std::vector<double> InkOfSteps(const e2e::ProofPage& proof, int plane, int64_t fx, int64_t fy, int64_t top)
{
    std::vector<double> ink;
    for (int v = 0; v < 256; ++v) {
        const int64_t x0 = (v % kPerRow * kPatch + kInset) * fx, x1 = (v % kPerRow * kPatch + kPatch - kInset) * fx;
        const int64_t y0 = top + (v / kPerRow * kPatch + kInset) * fy;
        const int64_t y1 = top + (v / kPerRow * kPatch + kPatch - kInset) * fy;
        const auto c = e2e::DotCodes(proof.planes, plane, x0, y0, x1, y1);
        ink.push_back(static_cast<double>(c[1] + 2 * c[2] + 3 * c[3]) /
                      (3.0 * static_cast<double>((x1 - x0) * (y1 - y0))));
    }
    return ink;
}

struct RampCase {
    const char* media;
    int resX, resY;
    int ink;    // channel of the host's CMYK
    int plane;  // the printer's plane of that ink
};

TEST(RampCoverage, InkRisesWithoutSteps)
{
    // S311 prints 1:2, P101 1:1, M201 2:1 and (at 720 x 360) 4:1, G321
    // 2880 x 1440 (2:1) and 2880 x 720 (4:1).
    const RampCase cases[] = {
        {"S311", 720, 720, 0, 1}, {"S311", 720, 720, 1, 2}, {"P101", 720, 720, 0, 1},
        {"P101", 720, 720, 3, 0}, {"M201", 720, 720, 1, 2}, {"M201", 720, 360, 0, 1},
        {"G301", 720, 720, 0, 1}, {"G321", 720, 720, 1, 2}, {"G321", 720, 360, 0, 1},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + std::to_string(c.resX) + "x" + std::to_string(c.resY) + " ink " +
                     std::to_string(c.ink));
        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page;
            page.media = c.media;
            page.resolutionX = c.resX;
            page.resolutionY = c.resY;
            page.width = static_cast<float>(kPatch * kPerRow * 72 / c.resX + 2);
            page.height = static_cast<float>(kPatch * kPerRow * 72 / c.resY + 2);
            page.draw = [&](int32_t w, int32_t h) { return Ramp(c.ink, w, h); };
            ASSERT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        const int64_t fx = proof.summary.setup.unitHorizontal / c.resX;
        const int64_t fy = proof.summary.setup.unitVertical / c.resY;
        // Level 0 prints nothing: the ramp starts at the weave's first line.
        int64_t top = 0;
        for (int64_t y = 0; y < proof.planes.height(); ++y) {
            bool inked = false;
            for (int64_t x = 0; x < proof.planes.width() && !inked; ++x) inked = proof.planes.DotAt(c.plane, y, x) != 0;
            if (inked) {
                top = y;
                break;
            }
        }
        // The first inked row lies in the first lines of the first patch row
        // (levels 1 to 15); the inset of the measured areas covers the rest.
        const std::vector<double> ink = InkOfSteps(proof, c.plane, fx, fy, top - top % fy);
        const double mean = (ink[255] - ink[0]) / 255.0;
        std::ostringstream curve;
        double largest = 0;
        int at = 0;
        for (int v = 1; v < 256; ++v) {
            curve << (v % 16 == 1 ? "\n" : " ") << static_cast<int>(1000 * ink[static_cast<std::size_t>(v)]);
            const double step = ink[static_cast<std::size_t>(v)] - ink[static_cast<std::size_t>(v - 1)];
            if (step > largest) {
                largest = step;
                at = v;
            }
        }
        EXPECT_GT(ink[255], 0.9);
        EXPECT_LE(largest, 3 * mean) << "step at " << at << " of " << largest << ", mean " << mean
                                     << "; ink x 1000:" << curve.str();
    }
}

}  // namespace
