#pragma once
// Small fixtures of the monochrome colour engine's tests, built with the
// engine's own writers: a job (EngineParams, ColorParams, tone settings,
// options), a one-row mode table and a tagged data chunk around a grey
// table whose amounts are easy to work out by hand.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_params.h"
#include "mono/mono_colour_engine.h"
#include "mono/mono_mode_table.h"
#include "mono/mono_tagged_data.h"

namespace monotest {

inline constexpr std::int32_t kTagged = 610;
inline constexpr std::int32_t kDots = 620;
inline constexpr std::int32_t kBalance = 630;

// 720 x 720 dpi, two-bit dots, hybrid method, media 101, sub type 0.
struct Job {
    EngineParams ep{};
    ColorParams cp{};
    MonoToneSettings tone{0, 0, 1, 0, 0, 0, 0, 0, 0};
    std::vector<OptionPair> pairs;
    OptionList list{};

    Job()
    {
        ep.halftoneType = 1;
        ep.pixelLayout = 1;
        ep.inkSetType = 9;
        ep.resolutionX = 720;
        ep.resolutionY = 720;
        ep.dotBits = 2;
        ep.lineWidth = 64;
        ep.pageHeight = 32;
        cp.colorMode = 7;
        cp.mediaCode = 101;
        cp.mediaSelector = 0;
        cp.toneSettings = &tone;
    }
    // Points ColorParams at the option list (call after filling pairs).
    void UseOptions()
    {
        list = OptionList{static_cast<std::int32_t>(pairs.size()), pairs.data()};
        cp.optionList = &list;
    }
};

inline MonoModeTableSpec OneRowTable(std::int32_t cmm = kTagged)
{
    MonoModeTableSpec t;
    t.columns = {"CMM-ID", "INK-ID",  "SMB-ID",  "Halftone", "media",   "H-RES",
                 "V-RES",  "DocType", "subType", "OUT_BIT",  "ink_set", "Lacet"};
    t.rows = {{std::to_string(cmm), std::to_string(kBalance), std::to_string(kDots), "HYB", "P101", "720", "720",
               "MONO", "0", "2", "K8SET", "W1x1"}};
    t.halftoneNames = {"NONE", "HYB", "ERR", "ORD"};
    t.mediaBase = "100";
    t.mediaNames = {"P100", "P101"};
    t.docTypeNames = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "MONO"};
    return t;
}

// Column inks in the order of the sample data.
inline const std::vector<std::uint8_t> kColumnInks = {0, 1, 2, 3, 4, 5, 7, 11};

// Level L, column j holds L x 16 + j: every amount tells its level and column.
inline MonoMzrkSpec CountingTable(std::vector<std::uint8_t> inks = kColumnInks, int levels = 256)
{
    MonoMzrkSpec g;
    g.inkIds = std::move(inks);
    for (int l = 0; l < levels; ++l) {
        g.pointLevels.push_back(static_cast<std::uint8_t>(l));
        for (std::size_t j = 0; j < g.inkIds.size(); ++j) {
            g.amounts.push_back(static_cast<std::uint16_t>(l * 16 + static_cast<int>(j)));
        }
    }
    return g;
}

// inkd with the total-ink factor (element 12) at factor; fullScale 4080
// gives the limit 4080 x factor / 255 (2550: 40800, above every total of
// the counting table).
inline std::vector<std::uint8_t> InkdBlock(std::int16_t factor = 2550)
{
    std::int16_t values[18] = {};
    values[11] = factor;
    return MonoWriteI16Block("inkd", values);
}

inline std::vector<std::uint8_t> TaggedChunk(const MonoMzrkSpec& grey, std::vector<std::vector<std::uint8_t>> more = {})
{
    std::vector<std::vector<std::uint8_t>> blocks = {InkdBlock(), MonoWriteMzrkBlock(grey)};
    for (auto& b : more) blocks.push_back(std::move(b));
    return MonoWriteTaggedChunk(blocks);
}

struct EngineDeleter {
    void operator()(void* e) const
    {
        if (e != nullptr) MonoColorDispose(e);
    }
};
using EnginePtr = std::unique_ptr<void, EngineDeleter>;

inline EnginePtr Create(const Job& job, int* status = nullptr)
{
    void* engine = nullptr;
    std::int32_t first = -5;
    const int s = MonoColorCreate(&job.cp, &job.ep, 0, &first, &engine);
    if (status != nullptr) *status = s;
    return EnginePtr(engine);
}

inline MonoColorEngine& Of(const EnginePtr& p) { return *static_cast<MonoColorEngine*>(p.get()); }

inline int Step(const EnginePtr& e, const std::vector<std::uint8_t>& chunk, std::int32_t* next)
{
    return MonoColorInitStep(e.get(), chunk, next);
}

// Upper and lower halves of a packed word.
inline std::uint32_t Hi(std::uint32_t w) { return w >> 16; }
inline std::uint32_t Lo(std::uint32_t w) { return w & 0xFFFF; }

}  // namespace monotest
