#pragma once
// Small data sets for the LUT colour engine's set-up, built with the
// project's writers: a print-mode table of one row, a three-input RGB LUT
// of 3 x 3 x 3 nodes, and the loop that feeds the engine what it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/colour_lut_files.h"
#include "engine/lut_colour_engine.h"
#include "engine/print_mode_table.h"

namespace colour_fixtures {

using DataSet = std::map<int32_t, std::vector<uint8_t>>;

inline std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// C, M, Y from the absence of R, G, B; black from the minimum.
inline LutGridSpec RgbGrid()
{
    LutGridSpec g;
    g.inputs = 3;
    g.channels = 4;
    g.channelIds = {1, 2, 3, 0};
    g.kind = 1;
    const uint8_t levels[3] = {0, 128, 255};
    for (int a = 0; a < 3; ++a) g.positions[a] = {0, 128, 255};
    for (int r = 0; r < 3; ++r)
        for (int gg = 0; gg < 3; ++gg)
            for (int b = 0; b < 3; ++b) {
                const int c = 255 - levels[r], m = 255 - levels[gg], y = 255 - levels[b];
                const int k = std::min({c, m, y});
                g.nodes.insert(g.nodes.end(), {static_cast<uint8_t>(c - k), static_cast<uint8_t>(m - k),
                                               static_cast<uint8_t>(y - k), static_cast<uint8_t>(k)});
            }
    return g;
}

inline TaggedLutSpec RgbLut(int16_t gamma = 150)
{
    TaggedLutSpec s;
    s.clut = RgbGrid();
    s.cdbg = std::array<int16_t, 2>{100, 100};
    // The composite grey of the diagonal as the grid holds it.
    std::vector<uint8_t> grey(12);
    for (size_t i = 0; i < 3; ++i)
        for (size_t c = 0; c < 4; ++c) grey[4 * i + c] = s.clut->nodes[(i * 9 + i * 3 + i) * 4 + c];
    s.cgry = grey;
    s.gama = gamma;
    return s;
}

inline PrintModeTableSpec Modes(int32_t lutId, int32_t rankCurveId, int32_t version = 510)
{
    PrintModeTableSpec t;
    t.version = version;
    PrintModeRowSpec r;
    r.mainLutId = lutId;
    r.rankCurveId = rankCurveId;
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
    t.typeNames = {"NONE", "HYB", "ERR", "ORD"};
    t.mediaNames = {"P000", "P101"};
    t.modeNames = {"M0", "M1", "M2", "M3", "M4"};
    t.clutOffsets = {1, 2, 3};
    return t;
}

struct Params {
    ColorParams cp{};
    EngineParams ep{};
    std::vector<OptionPair> options;
    OptionList list{};
    Params()
    {
        cp.colorMode = 4;
        cp.mediaSelector = 1;
        cp.mediaCode = 1;
        ep.halftoneType = 1;
        ep.pixelLayout = 3;
        ep.inkSetType = 1;
        ep.resolutionX = ep.resolutionY = 720;
        ep.dotBits = 2;
        options.reserve(8);
    }
    void Option(int32_t key, const void* value)
    {
        options.push_back({key, value});
        list = {static_cast<int32_t>(options.size()), options.data()};
        cp.optionList = &list;
    }
};

struct Session {
    LutColorEngine* e = nullptr;
    int status = 0;
    std::vector<int32_t> requests;
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        if (e) {
            EXPECT_EQ(CcLutDispose(e), 0);
        }
    }
    const TableDescriptor& d() { return *CcLutGetDescriptor(e); }
};

// Feeds chunk 0 and then every chunk the engine asks for; a chunk missing
// from the set ends the loop with status -1.
inline void RunSetUp(Session& s, const Params& p, const DataSet& data)
{
    int32_t first = -1;
    s.status = CcLutCreate(&p.cp, &p.ep, 0, &first, &s.e);
    if (s.status != 0) return;
    int32_t request = 0;
    while (request != -1 && s.requests.size() < 12) {
        s.requests.push_back(request);
        const auto it = data.find(request);
        if (it == data.end()) {
            s.status = -1;
            return;
        }
        s.status = CcLutInitStep(s.e, it->second, &request);
        if (s.status != 0) return;
    }
}

}  // namespace colour_fixtures
