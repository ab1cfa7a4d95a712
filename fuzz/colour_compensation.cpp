// Fuzz target of the colour engine's compensation chunks. The first byte
// picks the chunk the input stands for; the rest is that chunk inside an
// otherwise well-formed set-up: the ink map, the head-ID reference (raw or
// IcData), the head-ID rank curves, the ranked dot table of a dual
// reference, and for the drop-weight linearisation the head layout, the
// weight table and the drop-weight curves. The readers are also called on
// their own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/colour_lut_files.h"
#include "engine/dot_curves.h"
#include "engine/dot_tables.h"
#include "engine/drop_weight.h"
#include "engine/head_id_compensation.h"
#include "engine/head_layout_table.h"
#include "engine/lut_colour_engine.h"
#include "engine/print_mode_table.h"

namespace {

using DataSet = std::map<int32_t, std::vector<uint8_t>>;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The chunks are keyed by the id the engine requests. The set is built on the first call and
// shared afterwards, so a caller copies it before changing a chunk. Ids in the print-mode row must
// match the keys returned below: 120, 801 and 950 do, while 811 and 701 have no entry, so a
// request for either ends the loop in RunSetUp.
const DataSet& BaseSet()
{
    static const DataSet set = [] {
        PrintModeTableSpec t;
        PrintModeRowSpec r;
        r.mainLutId = 120;
        r.rankCurveId = 950;
        r.dotTableIds[0] = 801;
        r.dotTableIds[1] = 811;
        r.halftoneId = 701;
        r.typeName = "HYB";
        r.mediaName = "P101";
        r.resolutionX = r.resolutionY = 720;
        r.modeName = "M4";
        r.mediaSelector = 1;
        r.lacetName = "FINE";
        t.rows = {r};
        t.typeNames = {"NONE", "HYB"};
        t.mediaNames = {"P000", "P101"};
        t.modeNames = {"M0", "M1", "M2", "M3", "M4"};
        LutGridSpec g;
        g.channels = 4;
        g.channelIds = {1, 2, 3, 0};
        for (auto& p : g.positions) p = {0, 255};
        // Emptying the fourth axis leaves three inputs of two nodes each, hence the 2 x 2 x 2 = 8
        // nodes written next, four channel bytes apiece; node 7 is 210, 10, 20, 45.
        g.positions[3].clear();
        for (int n = 0; n < 8; ++n) g.nodes.insert(g.nodes.end(), {uint8_t(n * 30), 10, 20, uint8_t(255 - n * 30)});
        TaggedLutSpec lut;
        lut.clut = g;
        lut.cdbg = std::array<int16_t, 2>{100, 100};
        lut.gama = int16_t{150};
        IcDataSpec ic;
        ic.idRows = {{45, 45, 45, 45}, {45, 45, 45, 45}, {45, 45, 45, 45}};
        ic.modeRows = {{"*", "*", "dual", {{'n', 1}, {'a', 2}, {'m', 3}}, {}}};
        DotTableSingleSpec dots;
        dots.values.levels = 512;
        for (int l = 0; l < 512; ++l) dots.values.rows.push_back({uint16_t(l), uint16_t(l / 2), 0});
        dots.weights = {10, 20, 30};
        HeadLayoutSpec layout;
        HeadLayoutSpec::ChannelSet channels;
        // Yields ink ids 1, 2, 3, 0 for h = 0 to 3, the same order as the LUT's channelIds.
        for (uint8_t h = 0; h < 4; ++h) channels.channels.push_back({uint8_t(h == 3 ? 0 : h + 1), h});
        layout.channelSets = {channels};
        layout.weaves = {{"FINE", 0}};
        std::vector<std::vector<uint8_t>> curves(24, std::vector<uint8_t>(256, 128));
        return DataSet{{0, Bytes(CcWritePrintModeTable(t))},      {120, CcWriteLutTagged(lut)},
                       {980, CcWriteInkMap({{7, {0, 1, 2, 3}}})}, {990, Bytes(CcWriteIcData(ic))},
                       {801, EngWriteDotTableSingle(dots)},       {950, CcWriteRankCurves(curves)},
                       {991, CcWriteHeadLayoutTable(layout)}};
    }();
    return set;
}

// Takes one engine from creation to disposal, answering each request from data until the engine
// asks for -1, an id is absent or a step fails. The caller passes null for the option that its
// compensation does not use.
void RunSetUp(const DataSet& data, const void* printerIds, const void* ranks)
{
    OptionPair pairs[2] = {{512, printerIds}, {514, ranks}};
    OptionList list{2, pairs};
    ColorParams cp{};
    cp.colorMode = 2;
    cp.mediaSelector = 1;
    cp.mediaCode = 1;
    cp.optionList = &list;
    EngineParams ep{};
    ep.halftoneType = 1;
    ep.pixelLayout = 3;
    ep.inkSetType = 1;
    ep.resolutionX = ep.resolutionY = 720;
    ep.dotBits = 2;
    LutColorEngine* e = nullptr;
    int32_t request = 0;
    if (CcLutCreate(&cp, &ep, 0, &request, &e) != 0) return;
    // The limit of twelve steps keeps a chunk that makes the engine ask for the same ids over and
    // over from hanging the run.
    for (int steps = 0; request != -1 && steps < 12; ++steps) {
        const auto it = data.find(request);
        if (it == data.end() || CcLutInitStep(e, it->second, &request) != 0) break;
    }
    // Also reached after a failed step or a missing chunk, so a partly set-up engine is released
    // too.
    CcLutDispose(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::span<const uint8_t> chunk(data + 1, size - 1);
    static const std::vector<uint8_t> ids =
        CcWritePrinterIds({{7, {40, 50, 60, 45}}, {7, {41, 51, 61, 46}}, {7, {42, 52, 62, 47}}});
    static const std::vector<uint8_t> ranks = [] {
        std::vector<uint8_t> b = {32, 13, 0};
        for (int k = 0; k < 12; ++k) b.push_back(uint8_t(40 + 2 * k));
        b.push_back(0);
        return b;
    }();
    // Which chunk the input replaces, and for which compensation.
    const struct {
        int32_t id;
        bool dropWeight;
    } roles[] = {{980, false}, {990, false}, {950, false}, {801, false}, {991, true}, {801, true}, {950, true}};
    // A first byte of 11 gives 11 % 7 = 4, the head layout 991 with drop weights. Ids 801 and 950
    // are listed twice, once for each compensation.
    const auto& role = roles[data[0] % (sizeof roles / sizeof roles[0])];
    DataSet set = BaseSet();
    if (role.dropWeight) {
        // For drop weights, 950 holds a dot curve table keyed by the LUT's four ink ids instead of
        // rank curves. It must go in before the input does, because the last role replaces 950
        // itself.
        DotCurveTableSpec curves;
        for (uint16_t key : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{0}}) {
            DotCurveTableSpec::Entry e;
            e.key = key;
            for (auto& c : e.curves) c.assign(256, 130);
            curves.entries.push_back(e);
        }
        set[950] = EngWriteDotCurveTable(curves);
    }
    set[role.id].assign(chunk.begin(), chunk.end());
    RunSetUp(set, role.dropWeight ? nullptr : ids.data(), role.dropWeight ? ranks.data() : nullptr);

    // The readers on their own.
    HeadLayout layout;
    (void)CcReadHeadLayoutTable(chunk, 1, "", "FINE", layout);
    // These calls take the input whatever its role, so it reaches each reader even if the set-up
    // stopped before asking for it.
    auto weights = std::make_unique<WeightTables>();
    (void)CcReadWeightTable(chunk, *weights);
    auto drops = std::make_unique<DropWeightCurves>();
    (void)CcReadDropWeightCurves(chunk, *drops);
    return 0;
}
