// A flat patch of black ink, printed through the whole road: the share of
// dots of each size on the paper is what the sample printer's dot tables
// promise for the patch's ink level. The dot tables speak of dots at the
// raster's own resolution, so the patch is printed where each pixel is one
// dot (equal resolutions, no dot factor).
#include "e2e/e2e_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The two-bit dot tables of the sample printer, at ink level a (0 to 1):
// small dots first, medium dots from 20 % and large dots from 45 %, and
// every position covered from 45 % on. Answers the share of small, medium
// and large dots.
std::array<double, 3> PromisedShares(double a)
{
    const double any = Clamp01(a / 0.45);
    const double mediumUp = Clamp01((a - 0.2) / 0.5);
    const double large = Clamp01((a - 0.45) / 0.55);
    return {any - mediumUp, mediumUp - large, large};
}

struct PatchCase {
    const char* media;
    int bitsPerDot;
    uint8_t black;  // 0 to 255
};

constexpr int32_t kPatch = 720;  // pixels a side
constexpr int64_t kInset = 120;  // left out at each side: the page-edge zones

// Prints one CMYK page at 720 x 720 dpi on media whose top left holds a flat
// patch of black ink, to the printer.
void PrintFlatBlackPatch(const e2e::LoopbackPrinter& printer, const char* media, uint8_t black)
{
    e2e::HostEnvironment environment(printer.address());
    e2e::Host host;
    ASSERT_EQ(host.Start(), 0);
    ASSERT_EQ(host.JobStart(), 0);
    e2e::PageSpec page;
    page.kind = refhost::ImageKind::Cmyk;
    page.media = media;
    page.width = 252;
    page.height = 360;
    page.draw = [&](int32_t w, int32_t h) {
        return e2e::FlatImage(refhost::ImageKind::Cmyk, std::min(w, kPatch), std::min(h, kPatch), {0, 0, 0, black});
    };
    ASSERT_EQ(host.PrintPage(page), 0);
    EXPECT_EQ(host.JobEnd(), 0);
}

TEST(PatchCoverage, FlatBlackPatchHasTheCoverageOfTheDotTables)
{
    const PatchCase cases[] = {
        {"P101", 2, 0}, {"P101", 2, 64}, {"P101", 2, 128}, {"P101", 2, 192}, {"P101", 2, 255},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " black " + std::to_string(c.black));
        e2e::LoopbackPrinter printer;
        e2e::WeaveCapture capture;
        int dotFactor = 1;
        PrintFlatBlackPatch(printer, c.media, c.black);
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        dotFactor = proof.summary.setup.unitHorizontal / 720;
        ASSERT_EQ(capture.pages().size(), 1u);
        EXPECT_TRUE(e2e::CompareWithProof(capture.pages()[0], proof, c.bitsPerDot).empty());
        for (int plane = 1; plane < 4; ++plane) EXPECT_EQ(proof.planes.DotCount(plane), 0) << "plane " << plane;
        if (c.black == 0) {
            EXPECT_EQ(proof.planes.DotCount(0), 0);
            continue;
        }
        // The patch starts at the page's first printed row and column.
        int64_t top = 0;
        while (top < proof.planes.height() &&
               e2e::DotCodes(proof.planes, 0, 0, top, kPatch * dotFactor, top + 1)[0] == kPatch * dotFactor)
            ++top;
        const int64_t x0 = kInset * dotFactor, x1 = (kPatch - kInset) * dotFactor;
        const int64_t y0 = top + kInset, y1 = top + kPatch - kInset;
        const auto counts = e2e::DotCodes(proof.planes, 0, x0, y0, x1, y1);
        const double total = static_cast<double>((x1 - x0) * (y1 - y0));
        const auto promised = PromisedShares(c.black / 255.0);
        for (int size = 0; size < 3; ++size)
            EXPECT_NEAR(static_cast<double>(counts[static_cast<std::size_t>(size + 1)]) / total,
                        promised[static_cast<std::size_t>(size)], 0.03)
                << "dot size " << size + 1;
    }
}

// A flat patch of black ink at a 2:1 resolution ratio (two dots across for
// every line): the share of dots of each size is what the dot tables give
// for the patch's level, as it is at equal resolutions. The tables hold
// cumulative amounts once read, full at level 510: at level 256 (black 128
// at gain 1) every position is covered (t1 full), 60.4 % by a medium or
// large dot and 9.4 % by a large one.
//
// The media's colour density counts as well: the halftone set-up turns it
// into a gain of (100 + density) / 100 on every ink's levels. M201's
// Paper Configuration default is +10 %, so black v screens at level
// 1.1 x 2v: at black 128 that is 0.552 of the scale, giving 70.4 % medium
// or large and 18.6 % large; at black 64, 0.276, giving 61.4 % covered and
// 15.2 % medium. (P101, the 1:1 media, has density 0.)
TEST(PatchCoverage, FlatBlackPatchAtTwoToOne)
{
    constexpr double kM201Gain = (100.0 + 10.0) / 100.0;  // M201's default colour density, +10 %
    for (const uint8_t black : {uint8_t{64}, uint8_t{128}}) {
        SCOPED_TRACE("black " + std::to_string(black));
        const auto promised = PromisedShares(kM201Gain * 2.0 * black / 510.0);
        e2e::LoopbackPrinter printer;
        PrintFlatBlackPatch(printer, "M201", black);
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
            EXPECT_NEAR(static_cast<double>(counts[static_cast<std::size_t>(size + 1)]) / total,
                        promised[static_cast<std::size_t>(size)], 0.03)
                << "dot size " << size + 1;
    }
}

// Grey pages: the host's grey is 0 black and 255 white, so a white patch
// leaves the paper bare, a black one covers it with large dots and a mid
// grey lies between; only the black ink prints.
TEST(PatchCoverage, GreyPagesInkWhatIsDark)
{
    struct GreyCase {
        uint8_t grey;
        double lowest, highest;  // ink of the patch, 1 = a large dot at every pixel
    };
    const GreyCase cases[] = {{255, 0.0, 0.0}, {128, 0.3, 0.7}, {0, 0.97, 1.0}};
    for (const GreyCase& c : cases) {
        SCOPED_TRACE("grey " + std::to_string(c.grey));
        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page;
            page.kind = refhost::ImageKind::Gray;
            page.media = "P101";
            page.width = 252;
            page.height = 360;
            page.draw = [&](int32_t w, int32_t h) { return e2e::FlatImage(refhost::ImageKind::Gray, w, h, {c.grey}); };
            ASSERT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        for (int plane = 1; plane < 4; ++plane) EXPECT_EQ(proof.planes.DotCount(plane), 0) << "plane " << plane;
        const int64_t x0 = kInset, x1 = kPatch - kInset, y0 = kInset, y1 = kPatch - kInset;
        const auto counts = e2e::DotCodes(proof.planes, 0, x0, y0, x1, y1);
        const double ink = static_cast<double>(counts[1] + 2 * counts[2] + 3 * counts[3]) /
                           (3.0 * static_cast<double>((x1 - x0) * (y1 - y0)));
        EXPECT_GE(ink, c.lowest);
        EXPECT_LE(ink, c.highest);
    }
}

// A full tone dots every pixel: a solid grey page of value 0 (black) and a
// solid CMYK black, on media of both dot depths and of several ratios. (The
// CMYK cases take media whose colour density is not below 0: a density of
// -10 %, as on F341, lowers every ink's levels by that much.)
TEST(PatchCoverage, FullTonesDotEveryPixel)
{
    struct FullCase {
        refhost::ImageKind kind;
        const char* media;
        int resX, resY;
    };
    const FullCase cases[] = {
        {refhost::ImageKind::Gray, "P101", 720, 720}, {refhost::ImageKind::Gray, "P101", 360, 360},
        {refhost::ImageKind::Gray, "F341", 720, 720}, {refhost::ImageKind::Gray, "M201", 720, 720},
        {refhost::ImageKind::Gray, "S311", 720, 720}, {refhost::ImageKind::Gray, "G321", 720, 720},
        {refhost::ImageKind::Cmyk, "P101", 720, 720}, {refhost::ImageKind::Cmyk, "P101", 360, 360},
        {refhost::ImageKind::Cmyk, "S311", 720, 720}, {refhost::ImageKind::Cmyk, "G321", 720, 720},
    };
    constexpr int32_t kSide = 256;  // pixels of the solid patch
    for (const FullCase& c : cases) {
        const bool grey = c.kind == refhost::ImageKind::Gray;
        SCOPED_TRACE(std::string(grey ? "grey " : "CMYK ") + c.media + " " + std::to_string(c.resX) + "x" +
                     std::to_string(c.resY));
        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page;
            page.kind = c.kind;
            page.media = c.media;
            page.resolutionX = c.resX;
            page.resolutionY = c.resY;
            page.width = 72;
            page.height = 72;
            page.draw = [&](int32_t w, int32_t h) {
                return grey ? e2e::FlatImage(c.kind, std::min(w, kSide), std::min(h, kSide), {0})
                            : e2e::FlatImage(c.kind, std::min(w, kSide), std::min(h, kSide), {0, 0, 0, 255});
            };
            ASSERT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        const int64_t fx = proof.summary.setup.unitHorizontal / c.resX;
        const int64_t fy = proof.summary.setup.unitVertical / c.resY;
        // The patch starts at the first inked row; every dot of it is inked.
        int64_t top = 0;
        while (top < proof.planes.height() && proof.planes.DotAt(0, top, 0) == 0) ++top;
        const auto counts = e2e::DotCodes(proof.planes, 0, 0, top, kSide * fx, top + kSide * fy);
        EXPECT_EQ(counts[0], 0) << counts[1] << " small, " << counts[2] << " medium, " << counts[3] << " large";
        EXPECT_EQ(proof.planes.DotCount(0), kSide * fx * kSide * fy);
    }
}

}  // namespace

namespace {

// A flat patch's dots stay inside its columns: past its right edge the page
// is white and gets no ink, and its last columns get the patch's share.
TEST(PatchCoverage, FlatPatchDotsStayInsideItsColumns)
{
    constexpr int32_t kSide = 1440;
    struct EdgeCase {
        const char* media;
        int channel;  // of the host's CMYK
        int plane;
        uint8_t tone;
    };
    const EdgeCase cases[] = {
        {"P101", 0, 1, 8}, {"P101", 1, 2, 8}, {"P101", 0, 1, 40},
        {"P101", 3, 0, 8}, {"M201", 0, 1, 8}, {"S311", 1, 2, 8},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " channel " + std::to_string(c.channel) + " tone " +
                     std::to_string(c.tone));
        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page;
            page.media = c.media;
            page.width = 216;
            page.height = 216;
            page.draw = [&](int32_t w, int32_t h) {
                std::vector<uint8_t> colour(4, 0);
                colour[static_cast<std::size_t>(c.channel)] = c.tone;
                refhost::RasterImage patch =
                    e2e::FlatImage(refhost::ImageKind::Cmyk, std::min(w, kSide), std::min(h, kSide), colour);
                refhost::RasterImage image = e2e::FlatImage(refhost::ImageKind::Cmyk, w, h, {0, 0, 0, 0});
                for (int32_t y = 0; y < patch.height; ++y)
                    std::copy(patch.Row(y), patch.Row(y) + patch.RowBytes(), image.Row(y));
                return image;
            };
            ASSERT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        const int64_t fx = proof.summary.setup.unitHorizontal / 720;
        const int64_t right = kSide * fx;
        const int64_t height = proof.planes.height();
        const auto inside = e2e::DotCodes(proof.planes, c.plane, 0, 0, right, height);
        const auto outside = e2e::DotCodes(proof.planes, c.plane, right, 0, right + 64 * fx, height);
        const int64_t dots = inside[1] + inside[2] + inside[3];
        ASSERT_GT(dots, 0);
        EXPECT_EQ(outside[1] + outside[2] + outside[3], 0) << dots << " dots inside";
        // The last columns of the patch get about its mean share.
        const double mean = static_cast<double>(dots) / static_cast<double>(right);
        for (const int64_t x : {right - 4, right - 3, right - 2, right - 1}) {
            const auto column = e2e::DotCodes(proof.planes, c.plane, x, 0, x + 1, height);
            const double n = static_cast<double>(column[1] + column[2] + column[3]);
            EXPECT_GT(n, 0.4 * mean) << "column " << x << ", mean " << mean;
            EXPECT_LT(n, 1.8 * mean) << "column " << x << ", mean " << mean;
        }
    }
}

}  // namespace
