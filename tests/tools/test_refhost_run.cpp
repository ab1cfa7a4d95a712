// The reference host run as a script would run it: its exit codes.
#include "support/test_paths.h"
#include "tools/refhost/pnm_image.h"
#include "tools/sample_gen/sample_printer.h"
#include "tools/vprinter/stream_parser.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>

namespace {

int RunRefhost(const std::string& arguments)
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const std::string command = "'" + tool.string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs it with standard output and error into `output`.
int RunRefhostInto(const std::string& arguments, const std::filesystem::path& output)
{
    const auto tool = vbtest::BuildDir() / "bin" / "refhost";
    const std::string command = "'" + tool.string() + "' " + arguments + " >'" + output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pages of a printer job file, as the virtual printer reads it.
int PagesOf(const std::filesystem::path& prn, std::string& error)
{
    const std::string bytes = ReadFile(prn);
    int pages = 0;
    vprinter::StreamParser parser([&](const vprinter::PageSummary&, const vprinter::PagePlanes&) { ++pages; });
    const bool ok = parser.Feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) &&
                    parser.Finish();
    error = ok ? "" : parser.error();
    return ok ? pages : -1;
}

class RefhostRun : public ::testing::Test {
protected:
    // The printer name the reference host stores goes to a store of the test.
    // The back end's first start cleans the host's folder: one of the test's.
    void SetUp() override
    {
        setenv("VB_REGISTRY_FILE", (dir / "registry").c_str(), 1);
        setenv("VB_HOST_FOLDER", (dir / "host").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VB_REGISTRY_FILE");
        unsetenv("VB_HOST_FOLDER");
    }
    std::string Temp() const { return " --temp '" + dir.path().string() + "'"; }
    vbtest::TempDir dir;
};

TEST_F(RefhostRun, ExitCodesTellWhatHappened)
{
    std::ofstream(dir / "bad.pnm") << "P5\n4 4\n255\n";  // no pixel data
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"--help", 0},
        {"--no-such-option", 1},
        {"--pages 0", 1},
        {"--chart purple", 1},
        {"--page-size 100", 1},
        {"--page-size 0x100", 1},
        {"'" + (dir / "bad.pnm").string() + "'", 2},
        {"'" + (dir / "missing.pnm").string() + "'", 2},
        {"--library '" + (dir / "none.so").string() + "'", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(RunRefhost(c.arguments + Temp()), c.exitCode) << c.arguments;
}

TEST_F(RefhostRun, PrintsTheChartAndAnImageWithTheSampleData)
{
    refhost::RasterImage image;
    image.kind = refhost::ImageKind::Rgb;
    image.width = 40;
    image.height = 30;
    image.samples.assign(image.RowBytes() * 30, 128);
    const std::vector<uint8_t> bytes = refhost::WritePnm(image);
    std::ofstream(dir / "page.ppm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    EXPECT_EQ(RunRefhost("--quiet --chart gray --page-size 144x72 --output '" + (dir / "chart.prn").string() + "'" + Temp()), 0);
    EXPECT_EQ(RunRefhost("--quiet --page-size 72x72 --copies 2 '" + (dir / "page.ppm").string() + "'" + Temp()), 0);

    // The printer job starts with its preamble of 16,384 bytes of 0x11,
    // followed by the reset command ESC @.
    std::ifstream prn(dir / "chart.prn", std::ios::binary);
    const std::vector<char> sent((std::istreambuf_iterator<char>(prn)), std::istreambuf_iterator<char>());
    ASSERT_GT(sent.size(), 16386u);
    EXPECT_EQ(std::count(sent.begin(), sent.begin() + 16384, '\x11'), 16384);
    EXPECT_EQ(sent[16384], '\x1b');
    EXPECT_EQ(sent[16385], '@');
}

// Three copies reach the printer as three pages, in either copies mode of
// the back end; one copy is one page.
TEST_F(RefhostRun, CopiesReachThePrinterAsPages)
{
    struct Case {
        const char* options;
        int pages;
    };
    const Case cases[] = {
        {"--copies 1", 1},
        {"--copies 3", 3},
        {"--copies 3 --copies-mode 1", 3},
        {"--copies 3 --copies-mode 2", 3},
        {"--pages 2 --copies 2 --copies-mode 2", 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto prn = dir / ("copies" + std::to_string(n++) + ".prn");
        ASSERT_EQ(RunRefhost(std::string("--quiet --page-size 72x72 ") + c.options + " --output '" + prn.string() +
                             "'" + Temp()),
                  0);
        std::string error;
        EXPECT_EQ(PagesOf(prn, error), c.pages) << error;
    }
    EXPECT_EQ(RunRefhost("--copies-mode 3" + Temp()), 1);
}

// A resolution and media without a print mode: the back end answers its
// error and the reference host says in words which pair it was and which
// pairs the sample printer prints; its help lists the same pairs.
TEST_F(RefhostRun, ExplainsAPairWithoutAPrintMode)
{
    const std::string pairs = vbsample::PrintedPairsText(vbsample::TheSamplePrinter(), "  ");
    ASSERT_NE(pairs.find("S311  Premium Semigloss Photo Paper: 360x360 (360x720), 720x360 (720x720), 720x720 "
                         "(720x1440)\n"),
              std::string::npos)
        << pairs;
    ASSERT_NE(pairs.find("G321"), std::string::npos);
    ASSERT_NE(pairs.find("720x720 (2880x1440)"), std::string::npos);
    ASSERT_NE(pairs.find("720x360 (2880x720)"), std::string::npos);

    const auto help = dir / "help.txt";
    ASSERT_EQ(RunRefhostInto("--help", help), 0);
    EXPECT_NE(ReadFile(help).find(pairs), std::string::npos);

    struct Case {
        const char* options;
        const char* words;
    };
    const Case cases[] = {
        {"--resolution 360x720 --media S311",
         "no print mode for 360 x 720 dpi on S311 (Premium Semigloss Photo Paper): it would print at 360 x 1440 dpi "
         "with two-bit dots, a ratio of 1:4"},
        {"--resolution 720x360 --media F341",
         "no print mode for 720 x 360 dpi on F341 (Backlight Film): it would print at 1440 x 360 dpi with one-bit "
         "dots, a ratio of 4:1"},
        {"--resolution 360x720 --media F341", "at 720 x 720 dpi with one-bit dots, a ratio of 1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const auto out = dir / "failure.txt";
        EXPECT_EQ(RunRefhostInto(std::string("--quiet --page-size 72x72 ") + c.options + " --output '" +
                                     (dir / "x.prn").string() + "'" + Temp(),
                                 out),
                  4);
        const std::string text = ReadFile(out);
        EXPECT_NE(text.find("RIP_RenderMain answered -13004"), std::string::npos) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_NE(text.find(pairs), std::string::npos) << text;
    }
    // A pair with a print mode prints.
    EXPECT_EQ(RunRefhost("--quiet --page-size 72x72 --resolution 720x720 --media G321 --output '" +
                         (dir / "fine.prn").string() + "'" + Temp()),
              0);
}

// The README lists the same pairs.
TEST(Readme, ListsThePairsTheSamplePrinterPrints)
{
    const std::string readme = ReadFile(vbtest::SourceDir() / "README.md");
    EXPECT_NE(readme.find(vbsample::PrintedPairsText(vbsample::TheSamplePrinter(), "    ")), std::string::npos);
}

// A CMYK image prints on a CMYK page either way; only the colour-adjust
// hook (press profile to the media's profile) makes the two streams differ.
TEST_F(RefhostRun, ColourAdjustConvertsTheImageAndCanBeTurnedOff)
{
    refhost::RasterImage image;
    image.kind = refhost::ImageKind::Cmyk;
    image.width = 40;
    image.height = 30;
    image.samples.assign(image.RowBytes() * 30, 64);
    const std::vector<uint8_t> bytes = refhost::WritePnm(image);
    std::ofstream(dir / "page.pam", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto print = [&](const std::string& options, const std::string& out) {
        EXPECT_EQ(RunRefhost("--quiet --page-size 72x72 " + options + " --output '" + (dir / out).string() + "' '" +
                             (dir / "page.pam").string() + "'" + Temp()),
                  0)
            << options;
        std::ifstream prn(dir / out, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(prn)), std::istreambuf_iterator<char>());
    };
    const auto managed = print("", "managed.prn");
    const auto plain = print("--no-colour-adjust", "plain.prn");
    const auto again = print("--no-colour-adjust", "plain2.prn");
    ASSERT_FALSE(managed.empty());
    EXPECT_EQ(plain, again);
    EXPECT_NE(managed, plain);
}

// A colour image and a grey one are two printer jobs (the raster changes):
// a file sink keeps both, one after the other.
TEST_F(RefhostRun, EveryJobOfARunReachesTheFileSink)
{
    refhost::RasterImage colour;
    colour.kind = refhost::ImageKind::Rgb;
    colour.width = 40;
    colour.height = 30;
    colour.samples.assign(colour.RowBytes() * 30, 100);
    refhost::RasterImage grey = colour;
    grey.kind = refhost::ImageKind::Gray;
    grey.samples.assign(grey.RowBytes() * 30, 100);
    for (const auto& [name, image] : {std::pair{"photo.ppm", colour}, std::pair{"scan.pgm", grey}}) {
        const std::vector<uint8_t> bytes = refhost::WritePnm(image);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto out = dir / "both.prn";
    ASSERT_EQ(RunRefhost("--quiet --page-size 72x72 --output '" + out.string() + "' '" + (dir / "photo.ppm").string() +
                         "' '" + (dir / "scan.pgm").string() + "'" + Temp()),
              0);
    std::ifstream prn(out, std::ios::binary);
    const std::string sent((std::istreambuf_iterator<char>(prn)), std::istreambuf_iterator<char>());
    // Each printer job starts with its preamble of 0x11 bytes and ESC @.
    const std::string start = std::string(64, '\x11') + "\x1b@";
    std::size_t jobs = 0;
    for (std::size_t at = sent.find(start); at != std::string::npos; at = sent.find(start, at + 1)) ++jobs;
    EXPECT_EQ(jobs, 2u);
}

}  // namespace
