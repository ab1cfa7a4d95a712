// A flat patch of black ink at a 2:1 resolution ratio (two dots across for
// every line): the share of dots of each size is what the dot tables give
// for the patch's level, as it is at equal resolutions. The tables hold
// cumulative amounts once read: at level 256 of 511 (black 128 at gain 1) every
// position is covered (t1 full), 60.4 % by a medium or large dot and 9.1 %
// by a large one.
//
// The media's colour density counts as well: the halftone set-up turns it
// into a gain of (100 + density) / 100 on every ink's levels. M201's
// Paper Configuration default is +10 %, so black v screens at level
// 1.1 x 2v: at black 128 that is 0.551 of the scale, giving 70.2 % medium
// or large and 18.4 % large; at black 64, 0.276, giving 61.2 % covered and
// 15.1 % medium. (P101, the 1:1 media, has density 0.)
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e_rig.h"

namespace {

constexpr int32_t kPatch = 720;  // pixels a side
constexpr int64_t kInset = 120;  // left out at each side: the page-edge zones
constexpr double kM201Gain = (100.0 + 10.0) / 100.0;  // M201's default colour density, +10 %

TEST(RatioCoverage, FlatBlackPatchAtTwoToOne)
{
    for (const uint8_t black : {uint8_t{64}, uint8_t{128}}) {
        SCOPED_TRACE("black " + std::to_string(black));
        const double a = kM201Gain * 2.0 * black / 511.0;
        const double any = std::clamp(a / 0.45, 0.0, 1.0);
        const double mediumUp = std::clamp((a - 0.2) / 0.5, 0.0, 1.0);
        const double large = std::clamp((a - 0.45) / 0.55, 0.0, 1.0);
        const double promised[3] = {any - mediumUp, mediumUp - large, large};

        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page;
            page.kind = refhost::ImageKind::Cmyk;
            page.media = "M201";
            page.width = 252;
            page.height = 360;
            page.draw = [&](int32_t w, int32_t h) {
                return e2e::FlatImage(refhost::ImageKind::Cmyk, std::min(w, kPatch), std::min(h, kPatch),
                                      {0, 0, 0, black});
            };
            ASSERT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        const int64_t dotFactor = proof.summary.setup.unitHorizontal / 720;
        const int64_t x0 = kInset * dotFactor, x1 = (kPatch - kInset) * dotFactor;
        const int64_t y0 = kInset, y1 = kPatch - kInset;
        const auto counts = e2e::DotCodes(proof.planes, 0, x0, y0, x1, y1);
        const double total = static_cast<double>((x1 - x0) * (y1 - y0));
        for (int size = 0; size < 3; ++size)
            EXPECT_NEAR(static_cast<double>(counts[static_cast<std::size_t>(size + 1)]) / total, promised[size], 0.03)
                << "dot size " << size + 1;
    }
}

}  // namespace
