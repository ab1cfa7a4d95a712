// The band-screening engine set up from the sample halftone data sets, on the
// table descriptor the LUT colour engine builds from the same data sets.
#include <gtest/gtest.h>

#include <string>

#include "engine/lut_colour_engine.h"
#include "engine/packed_chunk.h"
#include "screening_fixtures.h"

namespace {

// Takes the folder as well as the id, so that a case draws its colour chunks and its halftone
// chunks from one data set.
std::vector<uint8_t> Chunk(const char* folder, int32_t id) { return scrtest::UnpackedSampleChunk(folder, id); }

// Disposes of the colour engine even when an ASSERT leaves the test early. The test declares it
// before the band engine, so it is destroyed after it, and the descriptor given to the band engine
// outlives its user.
struct ColourEngine {
    LutColorEngine* engine = nullptr;
    ~ColourEngine() { (void)CcLutDispose(engine); }
};

struct SampleCase {
    const char* folder;
    int32_t pixelLayout;
    int32_t dotBits;
    int32_t resolutionX;
    int32_t resolutionY;
    int32_t matrixId;
};

class SampleSetUp : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleSetUp, RequestsTheDataSetsChunksAndScreens)
{
    const SampleCase& c = GetParam();
    EngineParams ep = scrtest::DefaultParams();
    ep.halftoneType = 3;
    ep.pixelLayout = c.pixelLayout;
    ep.dotBits = c.dotBits;
    ep.resolutionX = c.resolutionX;
    ep.resolutionY = c.resolutionY;
    ep.mediaSelector = 1;
    ColorParams cp{};
    cp.colorMode = 4;
    cp.mediaSelector = 1;
    cp.mediaCode = 101;

    // The data sets' print modes are hybrid rows; the screening engine then
    // runs every plane by ordered dither so that the planes can be checked.
    EngineParams colourParams = ep;
    colourParams.halftoneType = 1;
    ColourEngine colour;
    int32_t request = 0;
    ASSERT_EQ(CcLutCreate(&cp, &colourParams, 0, &request, &colour.engine), 0);
    // Each step replaces request with the id of the next chunk it wants, and -1 ends the loop. The
    // bound of 12 turns an engine that keeps asking into a failure.
    for (int steps = 0; request != -1; ++steps) {
        ASSERT_LT(steps, 12);
        const std::vector<uint8_t> chunk = Chunk(c.folder, request);
        ASSERT_FALSE(chunk.empty()) << "colour chunk " << request;
        // The step overwrites request, so the id is kept for the failure message.
        const int32_t asked = request;
        ASSERT_EQ(CcLutInitStep(colour.engine, chunk, &request), 0) << "colour chunk " << asked;
    }
    const TableDescriptor& table = *CcLutGetDescriptor(colour.engine);

    BandScreenEngine* raw = nullptr;
    ASSERT_EQ(HtBandCreate(&ep, HtConverterPair{const_cast<TableDescriptor*>(&table), nullptr}, 0, &request, &raw), 0);
    scrtest::EnginePtr engine(raw);
    std::vector<int32_t> requests;
    while (request != -1) {
        // A fourth request still passes here and then fails the exact count of 3 below; this bound
        // only stops an endless loop.
        ASSERT_LT(requests.size(), 4u);
        requests.push_back(request);
        const std::vector<uint8_t> chunk = Chunk(c.folder, request);
        ASSERT_FALSE(chunk.empty()) << "halftone chunk " << request;
        ASSERT_EQ(HtBandInitStep(raw, chunk, &request), 0) << "chunk " << request;
    }
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], table.firstHalftoneRequest);
    EXPECT_EQ(requests[1], c.matrixId);
    EXPECT_EQ(requests[2], table.interiorDotTableId);

    // White prints nothing; black prints black dots.
    std::vector<uint8_t> pixels[2];
    const uint8_t* inputs[4];
    std::vector<uint8_t> out[2];
    uint8_t* outputs[2];
    const int32_t stride = 32;
    for (const bool black : {false, true}) {
        for (int r = 0; r < 2; ++r) {
            // RGB white is 255 everywhere, black 0; CMYK white is no ink and
            // black full K.
            const bool rgb = c.pixelLayout != 4;
            // There are 64 pixels of 4 bytes, plus 16 spare bytes. Black in CMYK also starts from
            // zeros and then gets 255 in byte 3 of each pixel.
            pixels[r].assign(64 * 4 + 16, rgb && !black ? 255 : 0);
            if (black && !rgb)
                for (size_t i = 3; i < pixels[r].size(); i += 4) pixels[r][i] = 255;
            // The nonzero filler makes a byte that the call leaves unwritten fail the white check.
            out[r].assign(stride * 4, 0x55);
            inputs[r] = pixels[r].data();
            outputs[r] = out[r].data();
        }
        // The last two input pointers repeat the pixel rows, so that none of the four is left
        // unset.
        inputs[2] = inputs[0];
        inputs[3] = inputs[1];
        ASSERT_EQ(HtBandProcess(raw, inputs, outputs, stride, 0, 64, 0, 2, 0, 0, 0), 0);
        int black3 = 0;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 64 * c.dotBits / 8; ++i) {
                // Plane k starts k x stride bytes into the row's buffer. At 2 bits a pixel, 64
                // pixels fill 16 of the 32 bytes, and the rest of the stride is not checked.
                const uint8_t byte = out[0][size_t(k) * stride + size_t(i)];
                if (!black) {
                    ASSERT_EQ(byte, 0) << "white, plane " << k << " byte " << i;
                } else if (k == 3) {
                    black3 += byte != 0;
                }
            }
        if (black) {
            EXPECT_GT(black3, 0) << "black prints on the black plane";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DataSets, SampleSetUp,
                         testing::Values(SampleCase{"VpTh2", 3, 2, 720, 720, 701},
                                         SampleCase{"VpTh", 4, 2, 720, 720, 701},
                                         SampleCase{"VpTh2", 3, 2, 720, 360, 702}));

}  // namespace
