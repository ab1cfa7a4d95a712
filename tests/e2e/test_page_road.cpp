// A page from the host's bands to the virtual printer's rebuilt planes,
// through the module's exports, the real screening and weave stages, the
// I/O handler and the transport over loopback TCP: what reaches the paper
// is exactly what was screened.
#include "e2e/e2e_rig.h"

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
    return std::string(c.kind == ImageKind::Cmyk ? "CMYK" : c.kind == ImageKind::Rgb ? "RGB" : "grey") + " " +
           std::to_string(c.resX) + "x" + std::to_string(c.resY) + " on " + c.media;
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
