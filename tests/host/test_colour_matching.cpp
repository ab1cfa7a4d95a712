// The colour adapter over the stand-in colour-matching library and the
// sample printer's ICC profiles: conversions agree with Little CMS's own
// calculator (transicc), a whole run converts as its pixels do one by one,
// and a missing profile answers -5102.
#include "colour_fixtures.h"
#include "host/colour_adapter.h"
#include "support/transicc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace colourfix;
using vbhost::CBackEnd_LogoSync;

// Each name is put into string {6001, 1} in turn, the entry that media 1 picks in CreateLinks. The
// files must be in the sample folder, because SetUp copies the printer's profiles from there.
const char* const kPrinterProfiles[] = {"VB_P101_PK.icc", "VB_P102_PK.icc", "VB_M201_PK.icc",
                                        "VB_G301_PK.icc", "VB_F341_PK.icc", "VB_P101_MK.icc",
                                        "VB_M201_MK.icc", "VB_G301_MK.icc", "VB_S311_MK.icc"};

std::filesystem::path SampleProfile(const std::string& name)
{
    return vbtest::SampleDir() / "printer/Color/icc" / name;
}

// Takes bare profile names and reads them from the sample folder, not from the test's own copy.
// The answer can come back empty when the tool fails, so callers compare its size with the inputs
// before indexing into it.
std::vector<std::vector<int>> Transicc(const std::string& source, const std::string& media, int intent,
                                       const std::vector<std::vector<int>>& inputs, const vbtest::TempDir& dir)
{
    return vbtest::RunTransicc(SampleProfile(source), SampleProfile(media), intent, inputs, dir.path());
}

class ColourMatchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any call of Make, which takes its function table from this library.
        library = vbhost::ColourMatchingLibrary::Load();
        ASSERT_TRUE(library->api().complete()) << "libLogoSync.so did not load";
        ASSERT_TRUE(std::filesystem::exists(SampleProfile("VB_sRGB.icc"))) << "no sample profiles";
        // Each test works on its own copy of the profiles, so one may overwrite a profile, as the
        // last test does, without touching the samples.
        std::filesystem::create_directories(folders.printer() / "Color/icc");
        for (const auto& entry : std::filesystem::directory_iterator(vbtest::SampleDir() / "printer/Color/icc"))
            std::filesystem::copy_file(entry.path(), folders.printer() / "Color/icc" / entry.path().filename());
        // The second number under 6001 is the media passed to CreateLinks: 1 is a printer profile,
        // 2 gives three-sample sRGB output, 3 names a file that is not there. 6000 holds the
        // source profile for CMYK runs and 6002 the one for RGB runs.
        tables.strings = {{{6000, 1}, "VB_CMYK_Coated.icc"},
                          {{6002, 1}, "VB_sRGB.icc"},
                          {{6001, 1}, "VB_P101_PK.icc"},
                          {{6001, 2}, "VB_sRGB.icc"},
                          {{6001, 3}, "VB_Missing.icc"}};
    }

    // Tests set the intent and the profile names before calling this, so that the new adapter
    // starts with them.
    std::unique_ptr<CBackEnd_LogoSync> Make(bool wholeRuns)
    {
        // A copy of the table, so wholeRuns changes for this adapter alone and one test can hold a
        // chunked and a pixel-by-pixel adapter side by side.
        vbhost::ColourMatchingApi api = library->api();
        api.wholeRuns = wholeRuns;
        return std::make_unique<CBackEnd_LogoSync>(std::make_shared<vbhost::StatusRecords>(), store, tables, api);
    }

    // An interleaved 8-bit run of the pixels (four samples each).
    static OcaRun Run(std::vector<uint8_t>& data, int32_t colorKind)
    {
        OcaRun run{};
        // Four bytes make a pixel, so the size must be a multiple of four; a remainder would be
        // dropped by the division.
        run.pixelCount = static_cast<int32_t>(data.size() / 4);
        run.layout = 1;
        // The run borrows the vector's memory and is converted in place: the vector must outlive
        // the run and must not grow while it is in use. Interleaved data needs only this first
        // plane.
        run.planes[0] = data.data();
        run.colorKind = colorKind;
        run.conversionKind = 3;
        run.bitsPerSample = 8;
        run.convertFlag = 255;
        run.noTieBreak = 1;  // the values as the link gives them
        return run;
    }

    std::unique_ptr<vbhost::ColourMatchingLibrary> library;
    ParamStore store;
    StringTables tables;
    DataFolders folders;
    vbtest::TempDir scratch;
};

TEST_F(ColourMatchingTest, AnSrgbToSrgbLinkKeepsRgbRuns)
{
    auto adapter = Make(true);
    ASSERT_EQ(adapter->CreateLinks(1, 1, 2, nullptr), 0);
    // The fixed seed gives the same samples in each test run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> data(4 * 4096);
    // Every fourth byte is the unused sample of an RGB pixel and stays 0.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(random());
    const auto before = data;
    OcaRun run = Run(data, 1);
    ASSERT_EQ(adapter->MatchColors(&run, nullptr), 0);
    int worst = 0;
    // Both bytes are promoted to int before the subtraction, so a difference such as 3 - 5 is -2
    // and does not wrap.
    for (std::size_t i = 0; i < data.size(); ++i) worst = std::max(worst, std::abs(data[i] - before[i]));
    // Source and media are the same profile, so the link should change nothing beyond a rounding
    // step of one.
    EXPECT_LE(worst, 1);
}

TEST_F(ColourMatchingTest, ConversionsToEachPrinterProfileAgreeWithTransicc)
{
    // The sRGB primaries and secondaries, a grey ramp and a few mixed colours.
    std::vector<std::vector<int>> rgb = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},    {0, 255, 255},
                                         {255, 0, 255}, {255, 255, 0}, {200, 120, 40}, {30, 90, 160}};
    // Steps of 17 hit both ends exactly, 0 and 255, and give 16 greys, which makes 24 colours with
    // the eight above.
    for (int v = 0; v <= 255; v += 17) rgb.push_back({v, v, v});
    std::vector<std::vector<int>> cmyk = {{0, 0, 0, 0},   {255, 0, 0, 0},    {0, 255, 0, 0},  {0, 0, 255, 0},
                                          {0, 0, 0, 255}, {128, 64, 32, 16}, {40, 40, 40, 0}, {255, 255, 255, 255}};
    for (const char* media : kPrinterProfiles) {
        tables.strings[{6001, 1}] = media;
        for (const int intent : {0, 1}) {
            SCOPED_TRACE(std::string(media) + " intent " + std::to_string(intent));
            store.params[JobParam::IntentOption] = intent;
            auto adapter = Make(true);
            ASSERT_EQ(adapter->linkStatus(), 0);
            ASSERT_EQ(adapter->CreateLinks(1, 1, 1, nullptr), 0);

            // RGB runs hold each sample inverted.
            std::vector<uint8_t> data;
            // For example 200, 120, 40 goes in as 55, 135, 215. The reference below gets the plain
            // values.
            for (const auto& p : rgb)
                data.insert(data.end(), {uint8_t(255 - p[0]), uint8_t(255 - p[1]), uint8_t(255 - p[2]), 0});
            OcaRun run = Run(data, 1);
            // The conversion overwrites the three RGB samples and the spare byte with four ink
            // samples, which is why four channels are compared below.
            ASSERT_EQ(adapter->MatchColors(&run, nullptr), 0);
            const auto expected = Transicc("VB_sRGB.icc", media, intent, rgb, scratch);
            ASSERT_EQ(expected.size(), rgb.size()) << "transicc (liblcms2-utils) gave no answer";
            for (std::size_t i = 0; i < rgb.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(data[4 * i + k], expected[i][static_cast<std::size_t>(k)], 1)
                        << "RGB " << rgb[i][0] << "," << rgb[i][1] << "," << rgb[i][2] << " channel " << k;

            // The CMYK link asks for intent 4, which the library takes as
            // relative colorimetric.
            if (intent != 1) continue;
            // Unlike RGB, the CMYK samples go in as they stand. One pass per profile is enough, as
            // this link does not follow the job's intent.
            std::vector<uint8_t> press;
            for (const auto& p : cmyk)
                press.insert(press.end(), {uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3])});
            OcaRun pressRun = Run(press, 0);
            ASSERT_EQ(adapter->MatchColors(&pressRun, nullptr), 0);
            // Intent 1, relative colorimetric, is the reference for what the library makes of
            // intent 4.
            const auto pressExpected = Transicc("VB_CMYK_Coated.icc", media, 1, cmyk, scratch);
            ASSERT_EQ(pressExpected.size(), cmyk.size());
            for (std::size_t i = 0; i < cmyk.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(press[4 * i + k], pressExpected[i][static_cast<std::size_t>(k)], 1)
                        << "CMYK pixel " << i << " channel " << k;
        }
    }
}

// Every adapter, with CMYK and with three-sample output: the run in chunks
// gives the bytes of one library call a pixel.
TEST_F(ColourMatchingTest, WholeRunsGiveTheBytesOfPixelByPixelCalls)
{
    std::mt19937 random(11);
    for (const int media : {1, 2}) {
        auto chunked = Make(true);
        auto single = Make(false);
        ASSERT_EQ(chunked->CreateLinks(1, 1, media, nullptr), 0);
        ASSERT_EQ(single->CreateLinks(1, 1, media, nullptr), 0);
        for (const int kind : {0, 1})
            for (const int bits : {8, 16})
                for (const int layout : {1, 0}) {
                    const int count = 5000;  // more than one chunk
                    // 5000 pixels of four samples take 20000 bytes at 8 bits and 40000 at 16.
                    const std::size_t bytes = static_cast<std::size_t>(count) * 4 * (bits / 8);
                    std::vector<uint8_t> a(bytes);
                    for (auto& b : a) b = static_cast<uint8_t>(random());
                    auto b = a;
                    auto runOf = [&](std::vector<uint8_t>& d) {
                        OcaRun r{};
                        r.pixelCount = count;
                        r.layout = layout;
                        // Layout 0 keeps each sample in a plane of its own: at 8 bits the planes
                        // start at 0, 5000, 10000 and 15000. In layout 1 the four pointers all
                        // name the start of the interleaved data.
                        for (int k = 0; k < 4; ++k) r.planes[k] = d.data() + (layout == 0 ? k * bytes / 4 : 0);
                        r.colorKind = kind;
                        r.conversionKind = 3;
                        r.bitsPerSample = bits;
                        return r;
                    };
                    OcaRun ra = runOf(a), rb = runOf(b);
                    ASSERT_EQ(chunked->MatchColors(&ra, nullptr), 0);
                    ASSERT_EQ(single->MatchColors(&rb, nullptr), 0);
                    // Equality must be exact here, with no tolerance, since both adapters use the
                    // same links and differ only in how they cut the run.
                    EXPECT_TRUE(a == b) << "media " << media << " kind " << kind << " bits " << bits << " layout "
                                        << layout;
                }
    }
}

TEST_F(ColourMatchingTest, AMissingMediaProfileAnswers5102AndLeavesRunsAlone)
{
    auto adapter = Make(true);
    EXPECT_EQ(adapter->CreateLinks(1, 1, 3, nullptr), -5102);
    std::vector<uint8_t> data = {10, 20, 30, 0};
    OcaRun run = Run(data, 1);
    // With no usable link the run is refused, and the samples must come back unconverted.
    EXPECT_EQ(adapter->MatchColors(&run, nullptr), -1);
    EXPECT_EQ(data, (std::vector<uint8_t>{10, 20, 30, 0}));
    // A profile file that is no ICC profile: the library refuses the link.
    folders.Put(folders.printer(), "Color/icc/VB_sRGB.icc", std::vector<uint8_t>(300, 7));
    // The source file now exists but holds 300 bytes of value 7, so the failure comes from its
    // content and not from its absence.
    EXPECT_EQ(adapter->CreateLinks(0, 1, 1, nullptr), LGO_PROFILE_UNREADABLE);
}

}  // namespace
