// The sample printer's ICC profiles: the source profiles are where the
// string tables name them, and every printer profile converts a grey ramp
// from sRGB to the inks the sample RGB colour table gives it.
#include "host/icc_header.h"
#include "support/test_paths.h"
#include "support/transicc.h"
#include "tools/sample_gen/sample_printer.h"
#include "tools/sample_gen/sample_separation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace {

// Finds the sample profiles on disk and checks them in two steps: the header's colour spaces
// first, then the ink values that come out. Both tests load whole files through Read and parse
// them with ReadIccHeader. The second takes its list from PrinterProfileNames, runs one grey ramp
// through transicc for each profile, and compares the reply with SeparateRgb step by step.
std::filesystem::path IccFolder() { return vbtest::SampleDir() / "printer/Color/icc"; }

std::vector<uint8_t> Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> PrinterProfileNames()
{
    // Media may share a profile; the set keeps each name once, so no profile is converted twice.
    std::set<std::string> names;
    // Flag bit 1 asks for the name with other false, bit 2 for the one with other true; flags of 3
    // give both.
    for (const auto& media : vbsample::TheSamplePrinter().media)
        for (const bool other : {false, true})
            if (media.profileFlags & (other ? 2 : 1)) names.insert(vbsample::MediaProfileName(media, other));
    return names;
}

TEST(SampleIccProfiles, TheFirstSourceProfilesOfTheTablesAreThere)
{
    const auto& p = vbsample::TheSamplePrinter();
    struct Case {
        std::string_view name;
        uint32_t space;
    };
    const Case cases[] = {{p.rgbProfiles[0], vbhost::kIccSpaceRgb}, {p.cmykProfiles[0], vbhost::kIccSpaceCmyk}};
    for (const Case& c : cases) {
        const auto bytes = Read(IccFolder() / std::string(c.name));
        const auto header = vbhost::ReadIccHeader(bytes, bytes.size());
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->colourSpace, c.space) << c.name;
    }
}

TEST(SampleIccProfiles, AGreyRampPrintsAsTheColourTableSeparatesIt)
{
    std::vector<std::vector<int>> ramp;
    // 255 is 51 times 5, so the 52 steps include both pure black and pure white.
    for (int v = 0; v <= 255; v += 5) ramp.push_back({v, v, v});
    const vbtest::TempDir scratch;
    for (const std::string& name : PrinterProfileNames()) {
        const auto bytes = Read(IccFolder() / name);
        const auto header = vbhost::ReadIccHeader(bytes, bytes.size());
        ASSERT_TRUE(header) << name;
        EXPECT_EQ(header->colourSpace, vbhost::kIccSpaceCmyk) << name;
        EXPECT_EQ(header->connectionSpace, vbhost::kIccSpaceLab) << name;
        for (const int intent : {0, 1}) {
            const auto out =
                vbtest::RunTransicc(IccFolder() / "VB_sRGB.icc", IccFolder() / name, intent, ramp, scratch.path());
            // The loop below indexes out by ramp step, so a short reply has to stop the test here.
            ASSERT_EQ(out.size(), ramp.size()) << name << ": transicc (liblcms2-utils) gave no answer";
            for (std::size_t i = 0; i < ramp.size(); ++i) {
                const double v = ramp[i][0] / 255.0;
                const vbsample::SeparatedCmyk ink = vbsample::SeparateRgb(v, v, v);
                // Same order as the channels in out. An ink of 0.5 becomes 127.5, rounds to 128,
                // and accepts 125 to 131.
                const double table[4] = {ink.c, ink.m, ink.y, ink.k};
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(out[i][static_cast<std::size_t>(k)], std::round(255 * table[k]), 3)
                        << name << " intent " << intent << " grey " << ramp[i][0] << " channel " << k;
            }
        }
    }
}

}  // namespace
