// The row error-diffusion engine set up from the sample grey data set, on the
// table descriptor the LUT colour engine builds from the same data set, and
// a grey ramp screened through it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/lut_colour_engine.h"
#include "engine/packed_chunk.h"
#include "screening/row_kernels.h"
#include "screening_fixtures.h"
#include "support/test_paths.h"
#include "test_row_fixtures.h"

namespace {

// A chunk of the grey data set as the feed hands it on.
std::vector<uint8_t> Chunk(int32_t id) { return scrtest::UnpackedSampleChunk("VpTh", id); }

struct ColourEngine {
    LutColorEngine* engine = nullptr;
    ~ColourEngine() { (void)CcLutDispose(engine); }
};

struct SampleCase {
    int32_t mediaSelector;
    int32_t mediaCode;
    int32_t dotBits;
    int32_t resolutionX;
    int32_t resolutionY;
    int32_t matrixId;
};

class RowSample : public testing::TestWithParam<SampleCase> {};

TEST_P(RowSample, SetsUpFromTheGreyDataSetAndScreensARamp)
{
    const SampleCase& c = GetParam();
    EngineParams ep = rowtest::GreyParams(c.dotBits, c.resolutionX, c.resolutionY);
    ep.mediaSelector = c.mediaSelector;
    ColorParams cp{};
    cp.colorMode = 4;
    cp.mediaSelector = c.mediaSelector;
    cp.mediaCode = c.mediaCode;

    ColourEngine colour;
    int32_t request = 0;
    ASSERT_EQ(CcLutCreate(&cp, &ep, 0, &request, &colour.engine), 0);
    for (int steps = 0; request != -1; ++steps) {
        ASSERT_LT(steps, 12);
        const std::vector<uint8_t> chunk = Chunk(request);
        ASSERT_FALSE(chunk.empty()) << "colour chunk " << request;
        const int32_t asked = request;
        ASSERT_EQ(CcLutInitStep(colour.engine, chunk, &request), 0) << "colour chunk " << asked;
    }
    const TableDescriptor& table = *CcLutGetDescriptor(colour.engine);

    RowDiffusionEngine* raw = nullptr;
    ASSERT_EQ(HtRowCreate(&ep, HtConverterPair{const_cast<TableDescriptor*>(&table), nullptr}, 0, &request, &raw), 0);
    rowtest::EnginePtr engine(raw);
    std::vector<int32_t> requests;
    while (request != -1) {
        ASSERT_LT(requests.size(), 3u);
        requests.push_back(request);
        const std::vector<uint8_t> chunk = Chunk(request);
        ASSERT_FALSE(chunk.empty()) << "halftone chunk " << request;
        ASSERT_EQ(HtRowInitStep(raw, chunk, &request), 0) << "chunk " << requests.back();
    }
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], table.firstHalftoneRequest);
    EXPECT_EQ(requests[1], c.matrixId);
    EXPECT_EQ(requests[2], table.interiorDotTableId);

    // The engine takes grey inverted by the halftone wrapper: 0 is white
    // paper, 255 full black; the darker the patch, the more ink it takes
    // (counted by dot size: small 1, medium 2, large 3).
    constexpr int kWidth = 256, kLines = 32;
    std::vector<uint8_t> in(kWidth, 0), out0(kWidth / 4 + 1), out1(kWidth / 4 + 1);
    const uint8_t* inputs[2] = {in.data(), in.data()};
    uint8_t* outputs[2] = {out0.data(), out1.data()};
    double previous = -1;
    for (int level = 0; level <= 255; level += 15) {
        std::fill(in.begin(), in.end(), static_cast<uint8_t>(level));
        long ink = 0;
        for (int y = 0; y < kLines; y += 2) {
            ASSERT_EQ(HtRowProcess(raw, inputs, outputs, 0, 0, kWidth, 0, 2, y, 0, 0), 0);
            for (const auto* out : {&out0, &out1})
                for (int code : rowtest::Codes(*out, c.dotBits, kWidth)) ink += code;
        }
        const double coverage = double(ink) / (kWidth * kLines * ((1 << c.dotBits) - 1));
        EXPECT_GE(coverage, previous - 0.01) << "level " << level;
        if (level == 0) {
            EXPECT_EQ(ink, 0);
        }
        if (level == 255) {
            EXPECT_GT(coverage, 0.9);
        }
        previous = coverage;
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, RowSample,
                         testing::Values(SampleCase{1, 101, 2, 720, 720, 721}, SampleCase{1, 101, 2, 360, 360, 721},
                                         SampleCase{1, 101, 2, 720, 360, 722}, SampleCase{2, 201, 2, 1440, 360, 723},
                                         SampleCase{4, 341, 1, 720, 360, 722}, SampleCase{4, 341, 1, 1440, 720, 723}));

}  // namespace
