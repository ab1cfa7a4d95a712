// The monochrome engines on the sample data set through both facades, and
// the demonstration: a grey-ramp page screened into eight plane images.
#include <gtest/gtest.h>

#include "tests/mono/mono_halftone_fixture.h"
#include "tests/mono/mono_sample_road.h"
#include "tests/support/test_paths.h"
#include "tools/vprinter/png_writer.h"

namespace {

const std::filesystem::path kFolder = vbtest::SampleDir() / "printer" / "VpThM";

// halftoneRequests keeps the chunk ids in the order the halftone engine asked for them, so a
// swapped order fails as surely as a missing id. The last constructor argument switches the head
// ranks on.
TEST(MonoHalftoneSample, SetsUpOnBothRoads)
{
    {
        monoroad::MonoJob job(720, 720, 2, 1, 720, false);
        ASSERT_EQ(job.Open(kFolder), 0);
        EXPECT_EQ(job.halftoneRequests, (std::vector<int32_t>{620, 701}));
        EXPECT_EQ(job.Close(), 0);
    }
    {
        // The head-rank road: option 514 and the mode rows of sub type 1.
        monoroad::MonoJob job(720, 720, 2, 1, 720, true);
        ASSERT_EQ(job.Open(kFolder), 0);
        // The head-rank requests come after 701: they extend the set-up and leave its first two
        // requests unchanged.
        EXPECT_EQ(job.halftoneRequests, (std::vector<int32_t>{620, 701, 991, 640}));
        EXPECT_EQ(job.Close(), 0);
    }
}

TEST(MonoHalftoneSample, CreateWithANullConverterAnswers512)
{
    const HtEngineSet engines{nullptr, nullptr, HtMonoEngineOps()};
    const ColorInterface iface{kColorKindMono, nullptr, nullptr};
    const ColorInterfaceList list{&iface, nullptr};
    EngineParams ep = monohalftone::MakeParams(720, 720, 2, 1, 64);
    // Starts non-null so that the null check below proves HtCreate clears the handle when it
    // fails.
    HtHandle* handle = reinterpret_cast<HtHandle*>(1);
    int32_t first = 0;
    EXPECT_EQ(HtCreate(engines, &ep, &list, 0, &first, &handle), 512);
    EXPECT_EQ(handle, nullptr);
    // A caller that ignores the failed create arrives here with a null handle, which also answers
    // 512.
    EXPECT_EQ(HtProcessBand(nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), 512);
}

// A grey ramp from white (left) to black (right), 720 x 720 dpi, screened
// through both engines; the planes go to <build>/mono_planes/plane-N.png.
TEST(MonoHalftoneSample, GreyRampPageIntoEightPlanes)
{
    constexpr int kWidth = 720;
    constexpr int kHeight = 360;
    monoroad::MonoJob job(720, 720, 2, 1, kWidth, false);
    ASSERT_EQ(job.Open(kFolder), 0);
    monohalftone::Band band(kWidth);
    // The ramp depends on x alone, so these two rows serve for every band of the page. Integer
    // division gives 255 for x 0 to 2, 254 at x 3 (765 / 719 = 1) and 0 at x 719.
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < kWidth; ++x)
            band.SetRgb(r, x, uint8_t(255 - x * 255 / (kWidth - 1)), uint8_t(255 - x * 255 / (kWidth - 1)),
                        uint8_t(255 - x * 255 / (kWidth - 1)));
    std::vector<uint8_t> planes[8];
    for (auto& plane : planes) plane.assign(size_t(kWidth) * kHeight, 255);
    int64_t inkLeft[8] = {}, inkRight[8] = {};
    // Each call screens two rows, so kHeight has to stay even; with an odd height the last band
    // would write one row past the end of each plane.
    for (int line = 0; line < kHeight; line += 2) {
        const uint8_t* rows[2] = {band.in[0].data(), band.in[1].data()};
        uint8_t* outs[2] = {band.Line(0), band.Line(1)};
        // The page line is all that changes between calls. The output buffers are reused, so the
        // dot codes have to be copied into planes before the next band.
        ASSERT_EQ(HtProcessBand(job.halftone, rows, outs, band.stride, 0, kWidth, 0, 2, line, 0, 0), 0);
        for (int p = 0; p < 8; ++p)
            for (int r = 0; r < 2; ++r)
                for (int x = 0; x < kWidth; ++x) {
                    const int code = band.Code(p, r, x, 2);
                    planes[p][size_t(line + r) * kWidth + size_t(x)] = vprinter::GreyOfDot(uint8_t(code));
                    (x < kWidth / 2 ? inkLeft : inkRight)[p] += code;
                }
    }
    const std::filesystem::path out = vbtest::BuildDir() / "mono_planes";
    std::filesystem::create_directories(out);
    int64_t total = 0;
    for (int p = 0; p < 8; ++p) {
        EXPECT_TRUE(vprinter::WriteGreyPng((out / ("plane-" + std::to_string(p) + ".png")).string(), kWidth, kHeight,
                                           planes[p]));
        // The paper's white end takes no ink.
        for (int y = 0; y < kHeight; ++y) EXPECT_EQ(planes[p][size_t(y) * kWidth], 255) << "plane " << p;
        total += inkLeft[p] + inkRight[p];
    }
    // Blank planes would pass the white-edge check above, so this makes sure that some ink was
    // printed.
    EXPECT_GT(total, 0);
    EXPECT_EQ(job.Close(), 0);
}

}  // namespace
