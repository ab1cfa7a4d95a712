// The virtual printer: the job frame and page set-up written by the back
// end's own command sequences come back out of the stream parser; malformed
// streams are refused; planes come out as PNG; the status endpoint answers
// scripted states that the back end's parser reads.
#include "host/printer_commands.h"
#include "host/status_query.h"
#include "tools/vprinter/page_output.h"
#include "tools/vprinter/png_writer.h"
#include "tools/vprinter/status_server.h"
#include "tools/vprinter/stream_parser.h"

#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <png.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using vprinter::PagePlanes;
using vprinter::PageSummary;
using vprinter::StreamParser;

struct StreamSink final : vbhost::ByteSink {
    int WriteData(const uint8_t* data, uint32_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return 0;
    }
    Bytes bytes;
};

vbhost::JobFrameInputs A4At720()
{
    vbhost::JobFrameInputs in;
    in.dotFactorX = 1;
    in.lineFactorY = 1;
    in.page.resolutionX = 720;
    in.page.resolutionY = 720;
    in.page.mediaWidth = 595;
    in.page.mediaHeight = 842;
    in.page.pixelHeight = 100;
    in.page.colorModel = 3;
    in.paperCodeOther = 7;
    return in;
}

// Raster part of a page as the weave engine writes it: raster resolution,
// a feed, a new raster header with two raw lines of 3 bytes, a pass end.
const Bytes kRaster{0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x38, 0x14, 0x14, 0x1B, 0x28, 0x76,
                    0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 0x1B, 0x69, 0x02, 0x00, 0x02, 0x03,
                    0x00, 0x02, 0x00, 1,    2,    3,    4,    5,    6,    0x1B, 0x06, 0x0D};

// Job start, `pages` pages, then the end (or the abort after an open page).
Bytes Job(int pages, bool abort)
{
    StreamSink sink;
    vbhost::PrinterCommands commands(sink, [](ParamExchange*) { return A4At720(); });
    commands.InitPrinterCommand(nullptr);
    for (int p = 0; p < pages; ++p) {
        commands.StartPrinterCommand(nullptr);
        sink.bytes.insert(sink.bytes.end(), kRaster.begin(), kRaster.end());
        if (!abort || p + 1 < pages) commands.EndPageCommand(nullptr);
    }
    if (abort)
        commands.AbortJobCommand(nullptr);
    else
        commands.EndJobCommand(nullptr);
    return sink.bytes;
}

struct Parsed {
    std::vector<PageSummary> pages;
    bool ok = false;
    std::string error;
    std::vector<vprinter::RemoteCommand> remote;
    uint64_t preamble = 0;
};

Parsed Parse(const Bytes& stream, std::size_t piece)
{
    Parsed out;
    StreamParser parser([&](const PageSummary& s, const PagePlanes&) { out.pages.push_back(s); });
    bool fed = true;
    for (std::size_t at = 0; fed && at < stream.size(); at += piece)
        fed = parser.Feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
    out.ok = fed && parser.Finish();
    out.error = parser.error();
    out.remote = parser.remoteCommands();
    out.preamble = parser.preambleBytes();
    return out;
}

TEST(VirtualPrinter, ReadsTheJobFrameAndPageSetUpInAnyPieces)
{
    const Bytes stream = Job(2, false);
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        const Parsed p = Parse(stream, piece);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.preamble, 16384u);
        ASSERT_EQ(p.pages.size(), 2u);
        const vprinter::PageSetup& u = p.pages[1].setup;
        EXPECT_EQ(p.pages[1].number, 2);
        EXPECT_TRUE(u.graphicsMode);
        EXPECT_EQ(u.unitBase, 2880);
        EXPECT_EQ(u.unitPage, 720);
        EXPECT_EQ(u.unitVertical, 720);
        EXPECT_EQ(u.unitHorizontal, 720);
        EXPECT_EQ(u.pageLength, 8420);
        EXPECT_EQ(u.topMargin, 90);
        EXPECT_EQ(u.bottomMargin, 190);
        EXPECT_EQ(u.paperWidth, 5950);
        EXPECT_EQ(u.paperLength, 8420);
        EXPECT_EQ(u.colorMode, 2);
        EXPECT_EQ(u.direction, 1);
        EXPECT_EQ(p.pages[1].rasterCommands, 1);
        // The job start's remote commands, then those of the end.
        ASSERT_EQ(p.remote.size(), 28u + 3u);
        EXPECT_EQ(p.remote[0].name, "JS");
        EXPECT_EQ(p.remote[4], (vprinter::RemoteCommand{"SN", {0x00, 176, 7}}));
        EXPECT_EQ(p.remote[27].name, "PP");
        EXPECT_EQ(p.remote[28], (vprinter::RemoteCommand{"IR", {0x00, 0x02}}));
        EXPECT_EQ(p.remote[30].name, "LD");
    }
}

TEST(VirtualPrinter, AbortEndsTheOpenPageWithItsFormFeed)
{
    Bytes stream = Job(1, true);
    // A cancelled replay's block of zeros between jobs is harmless.
    stream.insert(stream.end(), 65536, 0x00);
    const Parsed p = Parse(stream, 1000);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.pages.size(), 1u);
    ASSERT_GT(p.remote.size(), 28u);
    EXPECT_EQ(p.remote[28], (vprinter::RemoteCommand{"AC", {0x00, 65}}));
}

TEST(VirtualPrinter, MalformedStreams)
{
    const Bytes good = Job(1, false);
    Bytes strayByte = good;
    strayByte.insert(strayByte.begin() + 16384, 0x42);
    Bytes badEntry{0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O', 'T', 'E', '2'};
    Bytes badRemote{0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 'R', 'E', 'M', 'O', 'T', 'E', '1', 's', 'n', 0, 0};
    Bytes zeroUnit{0x1B, 0x28, 0x55, 0x05, 0x00, 0x00, 0x04, 0x04, 0x40, 0x0B};
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"stray byte", strayByte},
        {"cut inside a command", Bytes(good.begin(), good.end() - 2)},
        {"cut inside a page", Bytes(good.begin(), good.end() - 20)},
        {"unknown remote entry", badEntry},
        {"lower-case remote command", badRemote},
        {"unit of zero", zeroUnit},
        {"long length that never arrives", Bytes{0x1B, 0x28, 0x47, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = Parse(c.stream, 333);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(VirtualPrinter, PlaneRowsUnpackDotCodes)
{
    PagePlanes planes;
    // Two-bit codes 3, 2, 1, 0 then 1 at every second column from x = 5.
    const Bytes packed{0b11100100, 0b01000000};
    planes.PutRow(2, 4, 5, 2, packed, 5, 2);
    EXPECT_EQ(planes.DotAt(2, 4, 5), 3);
    EXPECT_EQ(planes.DotAt(2, 4, 6), 0);
    EXPECT_EQ(planes.DotAt(2, 4, 7), 2);
    EXPECT_EQ(planes.DotAt(2, 4, 9), 1);
    EXPECT_EQ(planes.DotAt(2, 4, 11), 0);
    EXPECT_EQ(planes.DotAt(2, 4, 13), 1);
    EXPECT_EQ(planes.DotCount(2), 4);
    EXPECT_EQ(planes.width(), 14);
    EXPECT_EQ(planes.height(), 5);
    // One-bit dots print large; a later pass adds, never erases.
    planes.PutRow(0, 0, 0, 1, Bytes{0b10000001}, 8, 1);
    planes.PutDot(0, 0, 0, 0);
    EXPECT_EQ(planes.DotAt(0, 0, 0), 3);
    EXPECT_EQ(planes.DotAt(0, 0, 7), 3);
    EXPECT_EQ(planes.DotCount(0), 2);
    planes.PutDot(9, 0, 0, 1);
    planes.PutDot(1, -1, 0, 1);
    planes.PutDot(1, 0, vprinter::kMaxPageDots, 1);
    EXPECT_EQ(planes.droppedDots(), 3u);
    // Fewer packed bytes than dots: only the dots the bytes hold.
    planes.PutRow(3, 0, 0, 1, Bytes{0xFF}, 100, 2);
    EXPECT_EQ(planes.DotCount(3), 4);
}

// Reads an 8-bit grey PNG back with libpng.
bool ReadGreyPng(const std::string& path, png_uint_32& w, png_uint_32& h, Bytes& samples)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_GRAY;
    samples.resize(PNG_IMAGE_SIZE(image));
    w = image.width;
    h = image.height;
    return png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr) != 0;
}

TEST(VirtualPrinter, PlanesBecomeGreyImages)
{
    vbtest::TempDir dir;
    PagePlanes planes;
    planes.PutDot(1, 0, 0, 3);
    planes.PutDot(1, 1, 2, 1);
    planes.PutDot(1, 2, 1, 2);
    PageSummary summary;
    summary.number = 3;
    ASSERT_TRUE(vprinter::WritePage(dir.path().string(), summary, planes));
    png_uint_32 w = 0, h = 0;
    Bytes samples;
    ASSERT_TRUE(ReadGreyPng((dir / "page-003-cyan.png").string(), w, h, samples));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(samples, (Bytes{0, 255, 255, 255, 255, 170, 255, 85, 255}));
    EXPECT_FALSE(std::filesystem::exists(dir / "page-003-black.png"));  // no dots there
    EXPECT_TRUE(std::filesystem::exists(dir / "page-003.txt"));
    EXPECT_FALSE(vprinter::WriteGreyPng((dir / "x.png").string(), 0, 3, samples));
    EXPECT_FALSE(vprinter::WriteGreyPng((dir / "x.png").string(), 4, 4, samples));  // 9 samples only
}

// Passes in the page summary: a pass ends where the head moves down or where
// a plane it has printed prints again (the column phases of one head
// position); every feed command counts.
TEST(VirtualPrinter, SummaryCountsPassesAndFeeds)
{
    const Bytes raster{0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x38, 0x14, 0x14, 0x1B,
                       0x28, 0x76, 0x02, 0x00, 0x10, 0x00,                          // feed 16
                       0x1B, 0x69, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0xFF,  // black
                       0x1B, 0x69, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0xFF,  // cyan: same pass
                       0x1B, 0x69, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x55,  // black again: next pass
                       0x1B, 0x28, 0x76, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00,        // feed 3
                       0x1B, 0x69, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0xAA,  // cyan, lower: next pass
                       0x0D};
    StreamSink sink;
    vbhost::PrinterCommands commands(sink, [](ParamExchange*) { return A4At720(); });
    commands.InitPrinterCommand(nullptr);
    commands.StartPrinterCommand(nullptr);
    sink.bytes.insert(sink.bytes.end(), raster.begin(), raster.end());
    commands.EndPageCommand(nullptr);
    commands.EndJobCommand(nullptr);
    const Parsed p = Parse(sink.bytes, sink.bytes.size());
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].rasterCommands, 4);
    EXPECT_EQ(p.pages[0].passes, 3);
    EXPECT_EQ(p.pages[0].feeds, 2);
    EXPECT_EQ(p.pages[0].fedLines, 19);
}

// Where the head is: a raster block leaves it at the block's right end, a
// relative move counts from there, a carriage return brings it back to the
// line start and an absolute position sets it. The A4 paper at 720 dpi is
// 5,950 dots wide; a dot past that is not drawn and makes the page wrong.
struct HeadPage {
    PageSummary summary;
    PagePlanes planes;
};

HeadPage PrintRaster(const Bytes& raster)
{
    StreamSink sink;
    vbhost::PrinterCommands commands(sink, [](ParamExchange*) { return A4At720(); });
    commands.InitPrinterCommand(nullptr);
    commands.StartPrinterCommand(nullptr);
    sink.bytes.insert(sink.bytes.end(), raster.begin(), raster.end());
    commands.EndPageCommand(nullptr);
    commands.EndJobCommand(nullptr);
    HeadPage page;
    int pages = 0;
    StreamParser parser([&](const PageSummary& s, const PagePlanes& p) {
        page.summary = s;
        page.planes = p;
        ++pages;
    });
    EXPECT_TRUE(parser.Feed(sink.bytes));
    EXPECT_TRUE(parser.Finish()) << parser.error();
    EXPECT_EQ(pages, 1);
    return page;
}

// A new raster header of one line of one byte (four two-bit dots) and its
// data, for colour code r.
Bytes Block(uint8_t r, uint8_t data) { return {0x1B, 0x69, r, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, data}; }
Bytes Abs(uint32_t x)
{
    return {0x1B, 0x28, 0x24, 0x04, 0x00, uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
}
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(VirtualPrinter, HeadStaysWhereTheCommandsLeaveIt)
{
    const Bytes units{0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x38, 0x14, 0x14};  // 1/720 inch both ways
    const Bytes raster = units + Block(0x00, 0xC0)                            // black at 0; the head ends at 4
                         + Block(0x00, 0xC0)                                  // black at 4, no move between: ends at 8
                         + Bytes{0x1B, 0x5C, 0x02, 0x00} + Block(0x00, 0x30)  // +2 from 8: black at 11
                         + Bytes{0x0D}                                        // back to the line start
                         + Bytes{0x1B, 0x28, 0x5C, 0x04, 0x00, 0xA0, 0x05, 0x04, 0x00}  // 4/1440 inch: +2
                         + Block(0x02, 0x40)                                            // cyan code 1 at 2
                         + Abs(100) + Block(0x01, 0x80)                                 // magenta code 2 at 100
                         + Abs(5948) + Block(0x04, 0xF0)  // yellow at 5948 and 5949: on the paper
                         + Bytes{0x0D};
    const HeadPage page = PrintRaster(raster);
    const PagePlanes& p = page.planes;
    EXPECT_EQ(p.DotAt(0, 0, 0), 3);
    EXPECT_EQ(p.DotAt(0, 0, 4), 3);
    EXPECT_EQ(p.DotAt(0, 0, 11), 3);
    EXPECT_EQ(p.DotCount(0), 3);
    EXPECT_EQ(p.DotAt(1, 0, 2), 1);
    EXPECT_EQ(p.DotCount(1), 1);
    EXPECT_EQ(p.DotAt(2, 0, 100), 2);
    EXPECT_EQ(p.DotCount(2), 1);
    EXPECT_EQ(p.DotAt(3, 0, 5948), 3);
    EXPECT_EQ(p.DotAt(3, 0, 5949), 3);
    EXPECT_EQ(page.summary.paperDots, 5950);
    EXPECT_EQ(page.summary.rightmostEnd, 5952);
    EXPECT_EQ(page.summary.offPaperBlocks, 0);
    EXPECT_FALSE(page.summary.Wrong());

    // Without the carriage return the next block starts where the last one
    // ended; from 5948 its third and fourth dots lie past the paper.
    const HeadPage off =
        PrintRaster(units + Abs(5944) + Block(0x04, 0xC0) + Block(0x04, 0xFF) + Abs(0) + Block(0x00, 0x03));
    EXPECT_EQ(off.planes.DotAt(3, 0, 5944), 3);
    EXPECT_EQ(off.planes.DotAt(3, 0, 5948), 3);
    EXPECT_EQ(off.planes.DotAt(3, 0, 5949), 3);
    EXPECT_EQ(off.planes.DotAt(3, 0, 5950), 0);
    EXPECT_EQ(off.planes.DotCount(3), 3);
    EXPECT_EQ(off.planes.DotAt(0, 0, 3), 3);  // an absolute position brings it back
    EXPECT_EQ(off.summary.offPaperBlocks, 1);
    EXPECT_EQ(off.summary.offPaperDots, 2);
    EXPECT_TRUE(off.summary.Wrong());
    EXPECT_NE(vprinter::PageSummaryText(off.summary, off.planes).find("error: page 1: 1 raster blocks reach past"),
              std::string::npos);
}

// The colour composite: each ink takes away the light of its complementary
// colour in thirds by dot size; overlapping inks multiply.
TEST(VirtualPrinter, CompositeFiltersThePaperByEachInk)
{
    vbtest::TempDir dir;
    PagePlanes planes;
    planes.PutDot(1, 0, 0, 3);  // full cyan
    planes.PutDot(0, 0, 1, 3);  // full black
    planes.PutDot(2, 0, 3, 3);  // magenta and yellow: red
    planes.PutDot(3, 0, 3, 3);
    planes.PutDot(2, 0, 4, 1);  // a small magenta dot: a third of the green gone
    planes.PutDot(4, 0, 5, 3);  // light cyan: a third of the red gone
    planes.PutDot(1, 1, 0, 2);  // medium cyan over light cyan
    planes.PutDot(4, 1, 0, 3);
    PageSummary summary;
    summary.number = 1;
    ASSERT_TRUE(vprinter::WritePage(dir.path().string(), summary, planes));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "page-001-colour.png").string().c_str()));
    image.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 6u);
    ASSERT_EQ(image.height, 2u);
    const Bytes firstRow(rgb.begin(), rgb.begin() + 18);
    EXPECT_EQ(firstRow, (Bytes{0, 255, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 255, 170, 255, 170, 255, 255}));
    // Medium cyan leaves 255 - 170 = 85 of the red, light cyan 170 / 255 of that.
    EXPECT_EQ(rgb[18], 56);
    EXPECT_EQ(rgb[19], 255);
    EXPECT_EQ(rgb[20], 255);
}

// Size, resolution (pHYs, pixels per metre) and samples of a PNG file.
struct PngFacts {
    png_uint_32 width = 0, height = 0, ppmX = 0, ppmY = 0;
    int unit = -1;
    Bytes rgb;  // row after row, three samples a pixel
};

bool ReadPngFacts(const std::string& path, PngFacts& f)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        f.width = png_get_image_width(png, info);
        f.height = png_get_image_height(png, info);
        png_get_pHYs(png, info, &f.ppmX, &f.ppmY, &f.unit);
        png_set_gray_to_rgb(png);
        png_read_update_info(png, info);
        f.rgb.assign(static_cast<std::size_t>(f.width) * f.height * 3, 0);
        for (png_uint_32 y = 0; y < f.height; ++y) png_read_row(png, f.rgb.data() + y * f.width * 3, nullptr);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

// A page at 1440 x 360 dpi: the planes keep a pixel a dot and say so in
// pHYs (1440 / 0.0254 = 56693 and 360 / 0.0254 = 14173 pixels a metre); the
// colour page folds four dots across into one square pixel at 360 dpi.
TEST(VirtualPrinter, ProofsCarryTheirResolutionAndTheColourPageItsTrueAspect)
{
    vbtest::TempDir dir;
    PagePlanes planes;
    for (int x = 0; x < 5; ++x) planes.PutDot(0, 0, x, 3);  // black: dots 0-3 and 4
    planes.PutDot(1, 1, 7, 3);                              // cyan, second line
    PageSummary summary;
    summary.number = 2;
    summary.setup.unitPage = 360;
    summary.setup.unitHorizontal = 1440;
    summary.setup.unitVertical = 360;
    ASSERT_TRUE(vprinter::WritePage(dir.path().string(), summary, planes));

    PngFacts plane;
    ASSERT_TRUE(ReadPngFacts((dir / "page-002-black.png").string(), plane));
    EXPECT_EQ(plane.width, 8u);
    EXPECT_EQ(plane.height, 2u);
    EXPECT_EQ(plane.unit, PNG_RESOLUTION_METER);
    EXPECT_EQ(plane.ppmX, 56693u);
    EXPECT_EQ(plane.ppmY, 14173u);

    PngFacts colour;
    ASSERT_TRUE(ReadPngFacts((dir / "page-002-colour.png").string(), colour));
    EXPECT_EQ(colour.width, 2u);
    EXPECT_EQ(colour.height, 2u);
    EXPECT_EQ(colour.unit, PNG_RESOLUTION_METER);
    EXPECT_EQ(colour.ppmX, 14173u);
    EXPECT_EQ(colour.ppmY, 14173u);
    // Each pixel the mean light of its four dots: all black; one black of
    // four (765 / 4 = 191.25); white; one cyan of four in the red.
    EXPECT_EQ(colour.rgb, (Bytes{0, 0, 0, 191, 191, 191, 255, 255, 255, 191, 255, 255}));

    const std::string text = vprinter::PageSummaryText(summary, planes);
    EXPECT_NE(text.find("printed resolution: 1440 x 360 dpi"), std::string::npos) << text;
    // 8 dots at 1440 dpi are 0.14 mm, 2 lines at 360 dpi 0.14 mm.
    EXPECT_NE(text.find("printed area: 0.1 x 0.1 mm, 8 x 2 dots"), std::string::npos) << text;
    EXPECT_NE(text.find("dots black: 5 (31.25 % of the page)"), std::string::npos) << text;  // 5 of 16
}

TEST(VirtualPrinter, StatusScripts)
{
    std::vector<vprinter::ScriptedState> states;
    std::string error;
    ASSERT_TRUE(vprinter::ParseStatusScript("# states\ntext 20 00 1 2 3 4 5 6 7 8\n\n"
                                            "block 00 1A 10 20 30 40 50 60 70 80 SERIAL0042 # last\n",
                                            states, error));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_FALSE(states[0].block);
    EXPECT_EQ(states[0].status, 0x20);
    EXPECT_EQ(states[1].error, 0x1A);
    EXPECT_EQ(states[1].levels[7], 80);
    EXPECT_EQ(states[1].serial, "SERIAL0042");
    for (const char* bad : {"text 20 00 1 2 3", "word 20 00 1 2 3 4 5 6 7 8", "text 2G 00 1 2 3 4 5 6 7 8",
                            "text 20 00 1 2 3 4 5 6 7 256", "block 00 00 1 2 3 4 5 6 7 8 ELEVENCHARS"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vprinter::ParseStatusScript(bad, states, error));
        EXPECT_NE(error.find("line 1"), std::string::npos);
    }
}

std::string AskStatus(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        (void)!write(fd, "ST2\r\n", 5);
        char buf[512];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

struct NoStore final : vbhost::JobStore {
    int Init(int, int) override { return 0; }
    void Release() override {}
    int32_t GetParam(int i) const override { return params[static_cast<std::size_t>(i)]; }
    void SetParam(int32_t v, int i) override { params[static_cast<std::size_t>(i)] = v; }
    bool GetEngineTable(vbhost::EngineTable&) const override { return false; }
    bool GetMediaRecord(int, vbhost::MediaRecord&) const override { return false; }
    int UpdatePageRecord(const vbhost::PageRecord&) override { return 0; }
    vbhost::PageRecord GetPageRecord() const override { return {}; }
    int32_t IsCancelled() const override { return 0; }
    void SetCancel(int32_t) override {}
    void SetPageCounter(int32_t) override {}
    void CountPage() override {}
    void CountJob() override {}
    std::array<int32_t, 28> params{};
};

TEST(VirtualPrinter, StatusEndpointAnswersScriptedStates)
{
    vprinter::ScriptedState busy;
    busy.status = 0x40;
    vprinter::ScriptedState error;
    error.block = true;
    error.status = 0;
    error.error = 0x1A;
    error.serial = "VP12345678";
    for (int i = 0; i < 8; ++i) error.levels[i] = static_cast<uint8_t>(10 * (i + 1));
    vprinter::StatusServer server({busy, error});
    ASSERT_TRUE(server.Start(0));

    NoStore store;
    vbhost::CBackEnd_Status parser(nullptr, store, nullptr, nullptr);
    const std::string first = AskStatus(server.port());
    EXPECT_EQ(parser.ParseStatusReply(vbhost::ReplyBytes(first)), 0);
    PrinterStatus s{};
    InkInfo k{};
    parser.GetStoredStatus(&s, &k);
    EXPECT_EQ(s.printerStatus, 4);
    EXPECT_EQ(k.black, 100);

    for (int repeat = 0; repeat < 2; ++repeat) {  // the last state repeats
        const std::string second = AskStatus(server.port());
        EXPECT_EQ(parser.ParseStatusReply(vbhost::ReplyBytes(second)), 0);
        parser.GetStoredStatus(&s, &k);
        EXPECT_EQ(s.printerStatus, 0);
        EXPECT_EQ(s.errorCode, 26);
        EXPECT_EQ(k.cyan, 10);
        EXPECT_EQ(k.black, 40);
        EXPECT_EQ(k.lightLightBlack, 80);
        EXPECT_EQ(k.inkMode, 1);
        EXPECT_STREQ(k.serialNumber, "VP12345678");
    }
    EXPECT_EQ(server.requests(), 3);
}

}  // namespace
