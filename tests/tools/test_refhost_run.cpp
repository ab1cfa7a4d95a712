// The reference host run as a script would run it: its exit codes.
#include "support/test_paths.h"
#include "tools/refhost/pnm_image.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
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
