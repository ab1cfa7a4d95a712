// Fuzz target of the monochrome mode table: every input is chunk 0 of a
// monochrome colour engine, for two jobs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine_params.h"
#include "mono/mono_colour_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    for (int bits : {1, 2}) {
        MonoToneSettings tone{0, 0, 1, 0, 0, 0, 0, 0, 0};
        EngineParams ep{};
        ep.halftoneType = 1;
        ep.pixelLayout = 1;
        ep.inkSetType = 9;
        ep.resolutionX = 720;
        ep.resolutionY = 720;
        ep.dotBits = bits;
        ColorParams cp{};
        cp.colorMode = 7;
        cp.mediaCode = 101;
        cp.toneSettings = &tone;
        void* engine = nullptr;
        int32_t first = 0;
        if (MonoColorCreate(&cp, &ep, 0, &first, &engine) != 0) continue;
        int32_t next = 0;
        MonoColorInitStep(engine, chunk, &next);
        MonoColorDispose(engine);
    }
    return 0;
}
