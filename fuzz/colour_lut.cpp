// Fuzz target of the colour LUT readers: every input is read as a fixed or
// tagged colour LUT (as its byte 15 says), as a clut chunk and as a clut-gama
// chunk, for grey, RGB and CMYK jobs; a LUT that reads is then interpolated.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/colour_lut_files.h"
#include "engine/engine_params.h"
#include "engine/lut_colour_engine.h"

namespace {

void ReadAs(std::span<const uint8_t> chunk, int layout, int inkSet, int colourMode) {
    ColorParams cp{};
    cp.colorMode = colourMode;
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = layout;
    ep.inkSetType = inkSet;
    LutColorEngine* e = nullptr;
    int32_t first = 0;
    if (CcLutCreate(&cp, &ep, 0, &first, &e) != 0) return;
    const bool tagged = chunk.size() > 15 && chunk[15] == kLutFormatTagged;
    const int status = tagged ? CcReadLutTagged(*e, chunk) : CcReadLutFixed(*e, chunk);
    if (status == 0) {
        e->pixelStride = 4;
        e->axisOffset[0] = 1;
        e->axisOffset[1] = 2;
        e->axisOffset[2] = 3;
        CcApplyGreyCurve(*e);
        uint8_t out[kLutMaxChannels];
        CcInterpTetra4(*e->descriptor, 255, 0, 128, 77, out);
        CcInterpTetra3Point(*e->descriptor, 1, 254, 128, out);
    }
    CcReadClutChunk(*e, chunk, *e->clutA);
    CcReadClutGamaChunk(*e, chunk);
    CcLutDispose(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    ReadAs(chunk, 0, 0, 0);
    ReadAs(chunk, 3, 1, 2);
    ReadAs(chunk, 4, 1, 4);
    return 0;
}
