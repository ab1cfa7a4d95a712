// Fuzz target of the print-mode table reader: every input is read as a
// table, matched against a few jobs, and fed to a LUT colour engine as its
// chunk 0.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine_params.h"
#include "engine/lut_colour_engine.h"
#include "engine/print_mode_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    std::vector<PrintModeRow> rows(kPrintModeMaxRows);
    PrintModeTableInfo info{};
    int status = 0;
    const int count = CcReadPrintModeTable(rows, chunk, info, status);
    for (int layout : {0, 3}) {
        EngineParams ep{};
        ep.halftoneType = 1;
        ep.pixelLayout = layout;
        ep.inkSetType = layout ? 1 : 0;
        ep.resolutionX = ep.resolutionY = 720;
        ep.dotBits = 2;
        ColorParams cp{};
        cp.colorMode = 4;
        cp.mediaSelector = 1;
        cp.mediaCode = 101;
        int32_t selector = 4;
        const int match = CcMatchPrintModeRow({rows.data(), static_cast<size_t>(count)}, info, ep, cp, selector);
        if (match >= 0) {
            PrintModeSelection sel{};
            CcTakePrintModeRow(rows[static_cast<size_t>(match)], info, ep, sel);
        }
        LutColorEngine* engine = nullptr;
        int32_t first = 0;
        if (CcLutCreate(&cp, &ep, 0, &first, &engine) != 0) continue;
        int32_t next = 0;
        CcLutInitStep(engine, chunk, &next);
        CcLutDispose(engine);
    }
    return 0;
}
