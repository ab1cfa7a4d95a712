// The engines the library carries open the monochrome colour engine for
// colour mode 7 through the colour facade, from the sample monochrome set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/colour_facade.h"
#include "host/halftone_wrapper.h"
#include "mono/mono_colour_engine.h"
#include "support/test_paths.h"

namespace {

// The digits overwrite the end of the zeros before ".bin": for 12 the position is 11 - 4 - 2 = 5,
// giving Vozo012.bin. Three digits are the most that fit. A file that does not open gives an empty
// vector.
std::vector<std::uint8_t> Chunk(std::int32_t id)
{
    std::string name = "Vozo000.bin";
    if (id != 0) {
        const std::string digits = std::to_string(id);
        name.replace(name.size() - 4 - digits.size(), digits.size(), digits);
    }
    std::ifstream in(vbtest::SampleDir() / "printer" / "VpThM" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MonoColourRoad, DefaultEnginesOpenColourMode7)
{
    const vbhost::HalftoneEngines engines = vbhost::DefaultHalftoneEngines();
    MonoToneSettings tone{0, 0, 1, 0, 0, 0, 0, 0, 0};
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = 1;
    ep.inkSetType = 9;
    ep.resolutionX = 720;
    ep.resolutionY = 720;
    ep.dotBits = 2;
    ColorParams cp{};
    cp.colorMode = 7;
    cp.mediaCode = 101;
    cp.toneSettings = &tone;
    CcHandle* handle = nullptr;
    // A start value that is neither a chunk number nor the closing -1, so the checks show that
    // CcCreate wrote the request.
    std::int32_t request = -5;
    ASSERT_EQ(CcCreate(engines.colour, &cp, &ep, 0, &request, &handle), 0);
    ASSERT_EQ(request, 0);
    int steps = 0;
    // The engine names the next chunk until it answers -1. That test comes first, so the closing
    // pass does not count and two chunks leave steps at 2. The bound of 4 ends a loop that keeps
    // asking.
    while (request != -1 && steps++ < 4) {
        const std::vector<std::uint8_t> chunk = Chunk(request);
        ASSERT_FALSE(chunk.empty()) << request;
        ASSERT_EQ(CcFeedChunk(handle, chunk, &request), 0) << request;
    }
    EXPECT_EQ(steps, 2);  // no identity lines: mode table and tagged data
    const ColorInterface* iface = CcGetInterface(handle);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->kind, kColorKindMono);
    // The cast is valid only for the monochrome kind checked just before.
    const auto* d = static_cast<const MonoInkDescriptor*>(iface->converter);
    EXPECT_EQ(d->inkCount, 8);
    EXPECT_EQ(d->levelCount, 256);
    EXPECT_EQ(CcDispose(handle), 0);

    // The print pipeline hands no tone settings: the engine answers 512.
    cp.toneSettings = nullptr;
    EXPECT_EQ(CcCreate(engines.colour, &cp, &ep, 0, &request, &handle), 512);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
