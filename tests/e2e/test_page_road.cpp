// A page from the host's bands to the virtual printer's rebuilt planes,
// through the module's exports, the real screening and weave stages, the
// I/O handler and the transport over loopback TCP: what reaches the paper
// is exactly what was screened.
#include "e2e/e2e_rig.h"
#include "tools/refhost/page_raster.h"
#include "tools/sample_gen/sample_printer.h"

#include <gtest/gtest.h>

namespace {

using refhost::ImageKind;

struct RoadCase {
    ImageKind kind;
    int resX;
    int resY;
    const char* media;  // sets the dot and line factors and the dot depth
    int bitsPerDot;
    int dotFactorX;
    int lineFactorY;
};

std::string Name(const RoadCase& c)
{
    return std::string(c.kind == ImageKind::Cmyk  ? "CMYK"
                       : c.kind == ImageKind::Rgb ? "RGB"
                                                  : "grey") +
           " " + std::to_string(c.resX) + "x" + std::to_string(c.resY) + " on " + c.media;
}

// One job of one page; the printer's proof against the weave input.
void PrintAndCompare(const RoadCase& c, const std::filesystem::path& sample = vbtest::SampleDir())
{
    SCOPED_TRACE(Name(c));
    e2e::LoopbackPrinter printer;
    e2e::HostEnvironment environment(printer.address());
    e2e::WeaveCapture capture;
    {
        e2e::Host host;
        ASSERT_EQ(host.Start(sample), 0);
        ASSERT_EQ(host.JobStart(), 0);
        e2e::PageSpec page;
        page.kind = c.kind;
        page.resolutionX = c.resX;
        page.resolutionY = c.resY;
        page.media = c.media;
        page.width = 72;
        page.height = 54;
        EXPECT_EQ(host.PrintPage(page), 0);
        EXPECT_EQ(host.JobEnd(), 0);
        EXPECT_EQ(host.End(), 0);
    }
    const auto& jobs = printer.Finish();
    ASSERT_EQ(jobs.size(), 1u);
    const e2e::ReceivedJob& job = jobs[0];
    EXPECT_TRUE(job.complete) << job.error;
    ASSERT_EQ(job.pages.size(), 1u);
    ASSERT_EQ(capture.pages().size(), 1u);
    const e2e::CapturedPage& screened = capture.pages()[0];
    // The weave input holds every printed line of the page at its printed
    // width: the page's pixels times the media's factors.
    const vprinter::PageSetup& setup = job.pages[0].summary.setup;
    EXPECT_EQ(setup.unitHorizontal, c.resX * c.dotFactorX);
    EXPECT_EQ(setup.unitVertical, c.resY * c.lineFactorY);
    EXPECT_EQ(screened.planes, 4);
    const std::string diff = e2e::CompareWithProof(screened, job.pages[0], c.bitsPerDot);
    EXPECT_TRUE(diff.empty()) << diff;
    EXPECT_GT(job.pages[0].planes.DotCount(0), 0) << "the chart prints black";
}

// Every host resolution of the sample printer, on a media of each kind of
// dot and line factor and of each dot depth.
TEST(PageRoad, ScreenedPlanesReachThePaperBitForBit)
{
    const RoadCase cases[] = {
        {ImageKind::Cmyk, 360, 360, "P101", 2, 1, 1}, {ImageKind::Cmyk, 720, 360, "P101", 2, 1, 1},
        {ImageKind::Cmyk, 720, 720, "P101", 2, 1, 1}, {ImageKind::Cmyk, 720, 720, "M201", 2, 2, 1},
        {ImageKind::Cmyk, 720, 360, "M201", 2, 2, 1}, {ImageKind::Cmyk, 360, 360, "G301", 2, 2, 2},
        {ImageKind::Cmyk, 720, 720, "S311", 2, 1, 2}, {ImageKind::Cmyk, 720, 720, "F341", 1, 2, 1},
        {ImageKind::Cmyk, 360, 360, "F341", 1, 2, 1}, {ImageKind::Rgb, 360, 360, "P101", 2, 1, 1},
        {ImageKind::Rgb, 720, 360, "P101", 2, 1, 1},  {ImageKind::Rgb, 720, 720, "P101", 2, 1, 1},
        {ImageKind::Rgb, 720, 720, "M201", 2, 2, 1},  {ImageKind::Rgb, 720, 720, "G301", 2, 2, 2},
        {ImageKind::Rgb, 720, 720, "F341", 1, 2, 1},
    };
    for (const RoadCase& c : cases) PrintAndCompare(c);
}

// Every pair of host resolution and media the sample printer has a print
// mode for, on a strip of the page's full width: the stream decodes with
// every raster block on the paper, and what reaches it is what was screened.
// The finest glossy media prints at 2880 x 1440 and 2880 x 720 dpi.
TEST(PageRoad, EveryPrintModeReachesThePaperAcrossItsWidth)
{
    const vbsample::SamplePrinter& sample = vbsample::TheSamplePrinter();
    const auto pairs = vbsample::PrintedPairs(sample);
    bool reached2880x1440 = false, reached2880x720 = false;
    for (const vbsample::PrintedPair& pair : pairs) {
        const vbsample::SampleResolution& r = *pair.resolution;
        const vbsample::SampleMedia& m = *pair.media;
        const int px = vbsample::PrintResolutionX(r, m), py = vbsample::PrintResolutionY(r, m);
        SCOPED_TRACE(std::string(m.name) + " " + std::to_string(r.x) + "x" + std::to_string(r.y));
        reached2880x1440 = reached2880x1440 || (px == 2880 && py == 1440);
        reached2880x720 = reached2880x720 || (px == 2880 && py == 720);
        e2e::LoopbackPrinter printer;
        e2e::HostEnvironment environment(printer.address());
        e2e::WeaveCapture capture;
        {
            e2e::Host host;
            ASSERT_EQ(host.Start(), 0);
            ASSERT_EQ(host.JobStart(), 0);
            e2e::PageSpec page;
            page.resolutionX = r.x;
            page.resolutionY = r.y;
            page.media = std::string(m.name);
            page.width = 595;  // A4 across
            page.height = 12;
            // The chart in a strip across the top; the rest of the page (at
            // least the smallest sheet) is white.
            page.draw = [](int32_t w, int32_t h) {
                refhost::RasterImage image = refhost::DrawTestChart(ImageKind::Cmyk, w, std::min(h, 24));
                image.height = h;
                image.samples.resize(image.RowBytes() * static_cast<std::size_t>(h), 0);
                return image;
            };
            EXPECT_EQ(host.PrintPage(page), 0);
            EXPECT_EQ(host.JobEnd(), 0);
            EXPECT_EQ(host.End(), 0);
        }
        const auto& jobs = printer.Finish();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_TRUE(jobs[0].complete) << jobs[0].error;
        ASSERT_EQ(jobs[0].pages.size(), 1u);
        ASSERT_EQ(capture.pages().size(), 1u);
        const e2e::ProofPage& proof = jobs[0].pages[0];
        EXPECT_EQ(proof.summary.setup.unitHorizontal, px);
        EXPECT_EQ(proof.summary.setup.unitVertical, py);
        EXPECT_EQ(proof.summary.paperDots, 595 * px / 72);
        EXPECT_EQ(proof.summary.offPaperBlocks, 0);
        EXPECT_LE(proof.summary.rightmostEnd, proof.summary.paperDots);
        // The chart reaches the right margin of the raster.
        EXPECT_GT(proof.planes.width(), proof.summary.paperDots * 9 / 10);
        const std::string diff = e2e::CompareWithProof(capture.pages()[0], proof, m.bitsPerDot);
        EXPECT_TRUE(diff.empty()) << diff;
    }
    EXPECT_TRUE(reached2880x1440);
    EXPECT_TRUE(reached2880x720);
}

// The other form of horizontal placement: every plane at an absolute
// position (PREC 1014 flag 4) and no carriage return, so no plane can lean on
// where the previous one left the head.
TEST(PageRoad, AbsolutePositionsPlaceEveryPlane)
{
    vbtest::TempDir dir;
    e2e::CopySampleWithModeFlags(dir / "sample", {{1, 0}, {4, 1}});
    const RoadCase cases[] = {
        {ImageKind::Cmyk, 720, 720, "P101", 2, 1, 1},
        {ImageKind::Cmyk, 720, 720, "G301", 2, 2, 2},
        {ImageKind::Cmyk, 360, 360, "F341", 1, 2, 1},
    };
    for (const RoadCase& c : cases) PrintAndCompare(c, dir / "sample");
}

}  // namespace
