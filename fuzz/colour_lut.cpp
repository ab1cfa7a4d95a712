// Fuzz target of the colour LUT readers: every input is read as a fixed or
// tagged colour LUT (as its byte 15 says), as a clut chunk and as a clut-gama
// chunk, for grey, RGB and CMYK jobs; a LUT that reads is then interpolated.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/colour_lut_files.h"
#include "engine/engine_params.h"
#include "engine/lut_colour_engine.h"
#include "engine/print_mode_table.h"

namespace {

void ReadAs(std::span<const uint8_t> chunk, int layout, int inkSet, int colourMode)
{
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

// A print-mode table whose one row names chunk 120 as the colour LUT.
const std::string& OneRowTable()
{
    static const std::string table = [] {
        PrintModeTableSpec t;
        PrintModeRowSpec r;
        r.mainLutId = 120;
        r.halftoneId = 701;
        r.typeName = "HYB";
        r.mediaName = "P101";
        r.resolutionX = r.resolutionY = 720;
        r.modeName = "M4";
        r.mediaSelector = 1;
        t.rows = {r};
        t.typeNames = {"NONE", "HYB"};
        t.mediaNames = {"P000", "P101"};
        t.modeNames = {"M0", "M1", "M2", "M3", "M4"};
        return CcWritePrintModeTable(t);
    }();
    return table;
}

// The whole set-up with the input as the colour LUT, with the density scale
// and the marked-channel options.
void SetUpWith(std::span<const uint8_t> lut, int layout, int colourMode)
{
    static const int32_t scale = 900;
    static const uint8_t clear = 1;
    const OptionPair options[] = {{768, &scale}, {1024, &clear}};
    const OptionList list{2, options};
    ColorParams cp{};
    cp.colorMode = colourMode;
    cp.mediaSelector = 1;
    cp.mediaCode = 1;
    cp.optionList = &list;
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = layout;
    ep.inkSetType = 1;
    ep.resolutionX = ep.resolutionY = 720;
    ep.dotBits = 2;
    LutColorEngine* e = nullptr;
    int32_t next = 0;
    if (CcLutCreate(&cp, &ep, 0, &next, &e) != 0) return;
    const std::string& table = OneRowTable();
    const std::span<const uint8_t> modes(reinterpret_cast<const uint8_t*>(table.data()), table.size());
    if (CcLutInitStep(e, modes, &next) == 0 && next == 120) CcLutInitStep(e, lut, &next);
    CcLutDispose(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    ReadAs(chunk, 0, 0, 0);
    ReadAs(chunk, 3, 1, 2);
    ReadAs(chunk, 4, 1, 4);
    SetUpWith(chunk, 3, 2);
    SetUpWith(chunk, 4, 4);
    return 0;
}
