// Fuzz target of the monochrome colour engine's data chunks after the mode
// table: every input is the tagged data chunk of an engine with tone and
// toning settings (chosen by the first byte), and the grey balance chunk of
// an engine that has read the rest of a sample road.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_params.h"
#include "engine/ic_data_lines.h"
#include "mono/mono_colour_engine.h"
#include "mono/mono_grey_balance.h"
#include "mono/mono_mode_table.h"
#include "mono/mono_tagged_data.h"

namespace {

std::vector<uint8_t> ModeTable()
{
    MonoModeTableSpec t;
    t.columns = {"CMM-ID", "INK-ID", "SMB-ID", "Halftone", "media", "H-RES", "V-RES", "DocType", "subType", "OUT_BIT"};
    t.rows = {{"610", "630", "620", "HYB", "P101", "720", "720", "MONO", "0", "2"}};
    t.halftoneNames = {"NONE", "HYB"};
    t.mediaBase = "100";
    t.mediaNames = {"P100", "P101"};
    t.docTypeNames = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "MONO"};
    return MonoWriteModeTable(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> chunk(data, data ? size : 0);
    const uint8_t pick = size > 0 ? data[0] : 0;
    const MonoToneSettings tones[] = {{0, 0, 1, 0, 0, 0, 0, 0, 0},
                                      {30, -40, 2, 25, -25, 25, -25, -50, 1},
                                      {0, 75, 1, -25, 25, -25, 25, 0, 0},
                                      {-60, 20, 7, 10, 0, 0, 0, -10, 0}};
    MonoToneSettings tone = tones[pick % 4];
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = 1;
    ep.inkSetType = 9;
    ep.resolutionX = 720;
    ep.resolutionY = 720;
    ep.dotBits = 2;
    const std::vector<uint8_t> ids = MonoWriteCwLines('K', {{60, 40, 50, 58, 45, 50, 50, 50}});
    OptionPair pair{eng_option::kPrinterId, ids.data()};
    OptionList list{(pick & 4) ? 1 : 0, &pair};
    ColorParams cp{};
    cp.colorMode = 7;
    cp.mediaCode = 101;
    cp.toneSettings = &tone;
    cp.optionList = &list;
    void* engine = nullptr;
    int32_t first = 0;
    if (MonoColorCreate(&cp, &ep, 0, &first, &engine) != 0) return 0;
    int32_t next = 0;
    if (MonoColorInitStep(engine, ModeTable(), &next) == 0) MonoColorInitStep(engine, chunk, &next);
    MonoColorDispose(engine);

    // The same bytes as grey balance curves, over a table that reaches
    // every amount.
    auto e = std::make_unique<MonoColorEngine>();
    MonoInkDescriptor& d = e->descriptor;
    d.inkCount = 8;
    d.levelCount = 256;
    for (int k = 0; k < 256 * 8; ++k) d.greyTable.amounts[k] = static_cast<uint16_t>(k * 32 + pick);
    IcDataLineRecord& ic = e->icData;
    ic.inkNum = 8;
    ic.rowCount = 1;
    for (int j = 0; j < 8; ++j) {
        ic.firstRefs[j] = j;
        ic.secondRefs[j] = 7 - j;
        ic.idRows[0][j] = 50;
    }
    ic.modeKind = pick % 3;
    for (auto& g : ic.modeGroups) g = {'a', {1, 90, 100, 110}};
    ic.defaultIdStep = 1 + pick % 5;
    ic.defaultRankUpperLimit = 40;
    ic.defaultNcRange = pick % 3;
    e->idLines.lineCount = 1;
    for (int j = 0; j < 8; ++j) e->idLines.lines[0][j] = static_cast<int32_t>(40 + 3 * j);
    for (auto& t : e->dotTables) {
        for (int l = 0; l < 512; ++l) t.level[l][0] = l, t.level[l][1] = 511 - l, t.level[l][2] = l / 2;
    }
    e->dotWeights[0] = 3, e->dotWeights[1] = 5, e->dotWeights[2] = 7;
    MonoGreyBalanceCurves curves{};
    if (MonoReadGreyBalanceChunk(chunk, curves) == 0) MonoApplyGreyBalance(*e, curves);
    return 0;
}
