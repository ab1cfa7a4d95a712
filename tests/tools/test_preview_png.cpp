// A preview job end to end: the reference host asks the built library for
// previews of two pages of the test chart; the job folder holds the two page
// files and their index, and the PNG of page 1 shows the chart's patches in
// their colours.
#include "support/test_paths.h"
#include "tools/preview_png/preview_pages.h"
#include "tools/refhost/page_raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

int RunTool(const char* tool, const std::string& arguments)
{
    const auto path = vbtest::BuildDir() / "bin" / tool;
    const std::string command = "'" + path.string() + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb;
    std::array<uint8_t, 3> At(int32_t x, int32_t y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

bool ReadPng(const fs::path& path, RgbImage& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.width = image.width;
    out.height = image.height;
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

class PreviewJobRun : public ::testing::Test {
protected:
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
    vbtest::TempDir dir;
};

TEST_F(PreviewJobRun, TwoPagesOfTheChartAsRgbPagesAndPng)
{
    // A4 at 35 dpi keeps the pages small: 280 x 400 pixels after margins.
    // The chart's own inks, without the colour-adjust hook's conversion.
    ASSERT_EQ(RunTool("refhost", "--quiet --no-colour-adjust --preview 6 --pages 2 --chart cmyk --page-size 595x842"
                                 " --resolution 35x35 --temp '" +
                                     dir.path().string() + "' --output '" + (dir / "none.prn").string() + "'"),
              0);
    const fs::path job = dir / "host" / "PreviewDir" / "1" / "6";
    EXPECT_FALSE(fs::exists(dir / "none.prn"));  // nothing was printed

    const Bytes index = ReadFile(job / "PrevInfo.DAT");
    ASSERT_EQ(index.size(), 9u + 2 * 72);
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 9), (Bytes{0x01, 0, 0, 0, 0x99, 0, 0, 0, 0x02}));
    const auto records = vbhost::ReadPreviewIndex(index);
    ASSERT_TRUE(records.has_value());
    for (const vbhost::PreviewPageRecord& r : *records) {
        EXPECT_EQ(r.mediaWidth, 595);
        EXPECT_EQ(r.mediaHeight, 842);
        EXPECT_EQ(std::string(r.name.data(), r.nameLength), "A4 (210 x 297 mm)");
        EXPECT_EQ(r.fileSize, static_cast<uint32_t>(r.pixelWidth * r.pixelHeight * 3));
    }
    EXPECT_EQ(ReadFile(job / "0001.RAW").size(), (*records)[0].fileSize);
    EXPECT_EQ(ReadFile(job / "0002.RAW").size(), (*records)[1].fileSize);

    ASSERT_EQ(RunTool("preview_png", "--out '" + dir.path().string() + "' '" + job.string() + "'"), 0);
    RgbImage png;
    ASSERT_TRUE(ReadPng(dir / "0001.png", png));
    const int32_t width = (*records)[0].pixelWidth;
    const int32_t height = (*records)[0].pixelHeight;
    ASSERT_EQ(png.width, static_cast<uint32_t>(width));
    ASSERT_EQ(png.height, static_cast<uint32_t>(height));

    // The chart's patches: cyan, magenta, yellow and black solid, then at
    // half strength (an ink at 128 of 255 lets 127 of the light through).
    const refhost::ChartLayout l = refhost::LayoutTestChart(width, height);
    const int32_t mid = (l.patches.top + l.patches.bottom) / 2;
    const int32_t solidRow = (l.patches.top + mid) / 2;
    const int32_t halfRow = (mid + l.patches.bottom) / 2;
    using Rgb = std::array<uint8_t, 3>;
    const Rgb solid[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}};
    const Rgb half[] = {{127, 255, 255}, {255, 127, 255}, {255, 255, 127}, {127, 127, 127}};
    const int32_t inner = l.right - l.left;
    for (int i = 0; i < 4; ++i) {
        const int32_t x = l.left + inner * (2 * i + 1) / 8;
        EXPECT_EQ(png.At(x, solidRow), solid[i]) << "solid patch " << i;
        EXPECT_EQ(png.At(x, halfRow), half[i]) << "half patch " << i;
    }
    // The corner outside the chart's margin is white paper.
    EXPECT_EQ(png.At(0, 0), (Rgb{255, 255, 255}));
}

// The library's first start cleans the host's spool and preview folders,
// and only the first.
TEST_F(PreviewJobRun, OnlyTheFirstStartCleansTheHostFolder)
{
    const fs::path spool = dir / "host" / "SpoolDir" / "old.prn";
    const fs::path preview = dir / "host" / "PreviewDir" / "1" / "9" / "0001.RAW";
    const std::string run = "--quiet --chart gray --page-size 144x72 --temp '" + dir.path().string() + "' --output '" +
                            (dir / "out.prn").string() + "'";
    for (int start = 1; start <= 2; ++start) {
        for (const fs::path& file : {spool, preview}) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "x";
        }
        ASSERT_EQ(RunTool("refhost", run), 0);
        EXPECT_EQ(fs::exists(spool), start == 2) << "start " << start;
        EXPECT_EQ(fs::exists(preview), start == 2) << "start " << start;
        EXPECT_TRUE(fs::is_directory(dir / "host" / "PreviewDir" / "1"));
    }
}

TEST_F(PreviewJobRun, TheViewerRefusesWhatIsNoPreviewJob)
{
    const fs::path job = dir / "job";
    fs::create_directories(job);
    EXPECT_FALSE(previewpng::ReadPreviewJob(job).ok);
    std::ofstream(job / "PrevInfo.DAT", std::ios::binary) << "not an index";
    EXPECT_FALSE(previewpng::ReadPreviewJob(job).ok);
    EXPECT_EQ(RunTool("preview_png", "'" + job.string() + "'"), 2);

    // A page whose file is missing comes out white, and says so.
    vbhost::PreviewPageRecord r;
    r.pixelWidth = 2;
    r.pixelHeight = 1;
    r.fileSize = 6;
    const vbhost::PreviewPageRecord pages[] = {r};
    const Bytes bytes = vbhost::WritePreviewIndex(pages);
    std::ofstream(job / "PrevInfo.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const previewpng::PreviewJob read = previewpng::ReadPreviewJob(job);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_FALSE(read.pages[0].complete);
    EXPECT_EQ(read.pages[0].rgb, Bytes(6, 255));
}

}  // namespace
